// Zero-filled pixel memory for bitmaps.
#pragma once

#include <cstddef>
#include <cstdint>

namespace platform {

// Returns `bytes` of zero-filled memory, or nullptr when the system refuses.
std::uint8_t* AllocatePixelMemory(std::size_t bytes);
void FreePixelMemory(std::uint8_t* memory, std::size_t bytes);

}  // namespace platform
