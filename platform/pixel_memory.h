// Zero-filled pixel memory for bitmaps.
//
// Blocks under 1 MiB come from the heap (calloc), which reuses freed memory
// without new page faults. Blocks of 1 MiB and more are mapped in whole 2 MiB
// pages on 2 MiB boundaries, marked for transparent huge pages, and their
// pages are touched at once, by all threads (OpenMP's current team size) when
// there are several huge pages: the kernel's page faults and page clearing,
// which would otherwise fall serially on whoever first writes the pixels, are
// paid in parallel and in 2 MiB units. The slack is under 2 MiB per block.
// Either way the memory reads as zeros. Under the address sanitizer the slack
// of a mapped block is poisoned, so an access past its end is reported as for
// a heap block.
#pragma once

#include <cstddef>
#include <cstdint>

namespace platform {

// Returns `bytes` of zero-filled memory, or nullptr when the system refuses.
std::uint8_t* AllocatePixelMemory(std::size_t bytes);
void FreePixelMemory(std::uint8_t* memory, std::size_t bytes);

}  // namespace platform
