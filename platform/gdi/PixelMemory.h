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
// Freed large blocks are kept, at most four and, but for the newest, a
// bounded share of the memory, for a later block: a kept block needs no page faults, so making a
// bitmap from one costs the same small amount whatever ran before. A block
// is served by the smallest kept block that holds it, whose rest is kept on
// as a block of its own; a large block that no kept block holds gives them
// all back first. The owner of the process gives back the blocks left unused
// for a while (GiveBackUnusedPixelMemory) or all of them.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>

namespace platform {

// What a new block holds: zeros, or whatever it held before (for a caller
// that writes every byte itself).
enum class PixelFill { Zero, Undefined };

// Returns `bytes` of memory, or nullptr when the system refuses.
std::uint8_t* AllocatePixelMemory(std::size_t bytes, PixelFill fill = PixelFill::Zero);
void FreePixelMemory(std::uint8_t* memory, std::size_t bytes);

// Makes sure that the next AllocatePixelMemory(bytes) is served by a kept
// block, mapping and touching one when none holds it (giving back those too
// small first); that block then counts as used now. False when no block can
// be made or kept; the allocation then maps its own.
bool PreparePixelMemory(std::size_t bytes);
// Gives back the kept blocks unused for `unusedFor` or longer; returns how
// many are kept still.
int GiveBackUnusedPixelMemory(std::chrono::milliseconds unusedFor);
// Gives back every kept block.
void GiveBackKeptPixelMemory();

namespace testing {
// Fills every block asked for with PixelFill::Undefined with `marker`, so
// that tests see any byte its owner failed to write; -1 stops it.
void SetUndefinedFill(int marker);
// Large blocks kept for reuse now.
int KeptBlocks();
// Whether freed large blocks are kept (on by default; for measurements).
void SetKeepFreedBlocks(bool keep);
// Whether new large blocks are marked for huge pages, and whether their
// pages are touched on several threads (both on by default; for measurements).
void SetHugePages(bool advise);
void SetParallelTouch(bool parallel);
}  // namespace testing

}  // namespace platform
