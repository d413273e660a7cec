// Zero-filled pixel memory for bitmaps.
//
// Small blocks are plain anonymous mappings. Large blocks are placed on 2 MiB
// boundaries and marked for transparent huge pages, then their pages are
// touched by all threads at once (OpenMP's current team size): the kernel's
// page faults and page clearing, which would otherwise fall serially on
// whoever first writes the pixels, are paid in parallel and in 2 MiB units.
// Either way the memory reads as zeros.
#pragma once

#include <cstddef>
#include <cstdint>

namespace platform {

// Returns `bytes` of zero-filled memory, or nullptr when the system refuses.
std::uint8_t* AllocatePixelMemory(std::size_t bytes);
void FreePixelMemory(std::uint8_t* memory, std::size_t bytes);

}  // namespace platform
