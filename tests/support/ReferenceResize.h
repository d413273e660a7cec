// Plain reference resamplers for the tests: the nearest-neighbour and bilinear
// formulas written out literally, pixel by pixel and channel by channel, with
// no tables shared with the production code and no attempt at speed.
//
// Both work on raw buffers (top-down rows, 3 bytes per pixel, any stride) so
// that tests can put markers in the padding and compare byte for byte.
#pragma once

#include <cstdint>

namespace reference {

struct Buffer {
    const std::uint8_t* bytes;
    std::int32_t width, height, stride;
};
struct MutableBuffer {
    std::uint8_t* bytes;
    std::int32_t width, height, stride;
};

// Nearest integer, ties to the even one, written out without the library's rounding.
std::int32_t RoundHalfEven(double value);

// Bilinear weight of the second tap for target index i: N((f - floor f) * 2048)
// with f = ((source - 1) * i) / target.
std::int32_t BilinearWeight(std::int64_t i, std::int32_t source, std::int32_t target);

// Computed rows write their 3 x width pixel bytes; a row mapping to the same
// source row as the row above is a copy of the whole previous row, stride bytes.
void Nearest(Buffer source, MutableBuffer target);

// Writes the 3 x width pixel bytes of every row.
void Bilinear(Buffer source, MutableBuffer target);

}  // namespace reference
