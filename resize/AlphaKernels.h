// Dividing premultiplied colour back by its alpha, a row at a time, with the
// best instruction set available now (tests may restrict the choice with
// hwy::SetSupportedTargetsForTest).
//
// Each colour byte p of a pixel with alpha a becomes Unpremultiply(p, a)
// (resize/ChannelResize.h): min(255, (510p + a) / (2a)), 0 where a is 0.
// The vector path divides in single precision: 510p + a and 2a are exact
// there, the quotient is correctly rounded, and a true quotient that is not
// a whole number lies at least 1 / (2a) below the next one, far more than
// the rounding can cross, so truncating it gives the integer quotient.
#pragma once

#include <cstdint>

// `width` pixels of `channels` (2 or 4) bytes, the alpha last.
void UnpremultiplyRow(std::uint8_t* row, std::int32_t width, int channels);
