// Dividing premultiplied colour back by its alpha, a row at a time, with the
// best instruction set available now (tests may restrict the choice with
// hwy::SetSupportedTargetsForTest).
//
// Each colour byte p of a pixel with alpha a becomes Unpremultiply(p, a)
// (resize/ChannelResize.h): min(255, (510p + a) / (2a)), 0 where a is 0.
// The vector path takes the reciprocal of 2a in single precision, guesses
// the quotient from it (at most one off) and corrects the guess with integer
// products, so every instruction set gives Unpremultiply's bytes.
#pragma once

#include <cstdint>

// `width` pixels of `channels` (2 or 4) bytes, the alpha last.
void UnpremultiplyRow(std::uint8_t* row, std::int32_t width, int channels);
