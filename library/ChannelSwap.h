// Repacking 3- and 4-byte pixels (RGB to BGR and back, alpha dropped or set
// to 255), with the vectors of the best instruction set of the machine
// (Highway's dispatch, chosen on the first call).
#pragma once

#include <cstddef>
#include <cstdint>

namespace imgscale {

// `to` gets the `pixels` pixels of `from` with their outer channels swapped.
// The two may not overlap.
void SwapOuterChannels(const std::uint8_t* from, std::uint8_t* to, std::size_t pixels);

// `to` (pixels of `toChannels` bytes, 3 or 4) gets the first three channels
// of the `pixels` pixels of `from` (pixels of `fromChannels` bytes, 3 or 4),
// the first and third swapped when `swap`; a fourth channel is copied from
// `from` when it has one, else set to 255. The two may not overlap.
void Repack(const std::uint8_t* from, int fromChannels, std::uint8_t* to, int toChannels, bool swap,
            std::size_t pixels);

}  // namespace imgscale
