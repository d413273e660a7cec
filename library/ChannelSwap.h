// Swapping the first and third byte of 3-byte pixels (RGB to BGR and back),
// with the vectors of the best instruction set of the machine (Highway's
// dispatch, chosen on the first call).
#pragma once

#include <cstddef>
#include <cstdint>

namespace imgscale {

// `to` gets the `pixels` pixels of `from` with their outer channels swapped.
// The two may not overlap.
void SwapOuterChannels(const std::uint8_t* from, std::uint8_t* to, std::size_t pixels);

}  // namespace imgscale
