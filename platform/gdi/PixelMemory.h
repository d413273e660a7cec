// Pixel memory for bitmaps.
//
// Blocks under 1 MiB come from the heap (calloc), which reuses freed memory
// without new page faults. Blocks of 1 MiB and more are mapped in whole 2 MiB
// pages on 2 MiB boundaries, marked for transparent huge pages, and their
// pages are touched at once, by up to ThreadLimit() threads when there are
// several huge pages (platform/parallel.h): the kernel's page faults and page
// clearing, which would otherwise fall serially on whoever first writes the
// pixels, are paid in parallel and in 2 MiB units. The slack is under 2 MiB
// per block. Under the address sanitizer the slack of a mapped block is
// poisoned, so an access past its end is reported as for a heap block.
//
// Freed large blocks are kept, at most two and a bounded share of the
// memory, for a later block of the same length: a user comparing methods
// makes the same size again and again, and a kept block needs no page faults.
// A large block of another length gives them all back first.
#pragma once

#include <cstddef>
#include <cstdint>

namespace platform {

// What a new block holds: zeros, or whatever it held before (for a caller
// that writes every byte itself).
enum class PixelFill { Zero, Undefined };

// Returns `bytes` of memory, or nullptr when the system refuses.
std::uint8_t* AllocatePixelMemory(std::size_t bytes, PixelFill fill = PixelFill::Zero);
void FreePixelMemory(std::uint8_t* memory, std::size_t bytes);

namespace testing {
// Fills every block asked for with PixelFill::Undefined with `marker`, so
// that tests see any byte its owner failed to write; -1 stops it.
void SetUndefinedFill(int marker);
// Large blocks kept for reuse now.
int KeptBlocks();
// Whether freed large blocks are kept (on by default; for measurements).
void SetKeepFreedBlocks(bool keep);
}  // namespace testing

}  // namespace platform
