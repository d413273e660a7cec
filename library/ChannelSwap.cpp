/*
 * Compiles one pixel loop for several instruction sets, as Highway includes this source again for
 * each target, and picks a compiled copy at run time. The public functions dispatch to RepackHere,
 * which turns the channel counts and swap flag into template arguments, so the loops don't test
 * them per pixel. RepackPixels then takes whole vectors first and leftover pixels singly.
 */
#include "ChannelSwap.h"

#undef HWY_TARGET_INCLUDE
// Must stay the name of this source and precede foreach_target.h, which includes it by that name.
#define HWY_TARGET_INCLUDE "ChannelSwap.cpp"
#include "hwy/foreach_target.h"  // IWYU pragma: keep

#include "hwy/highway.h"

HWY_BEFORE_NAMESPACE();
namespace imgscale {
namespace HWY_NAMESPACE {
namespace hn = hwy::HWY_NAMESPACE;

template <int From, int To, bool Swap>
void RepackPixels(const std::uint8_t* from, std::uint8_t* to, std::size_t pixels) {
    std::size_t x = 0;
#if HWY_TARGET != HWY_SCALAR
    const hn::ScalableTag<std::uint8_t> d;
    const std::size_t lanes = hn::Lanes(d);
    // Runs only while a full vector of pixels fits, so nothing is read or written past the end:
    // with 16 lanes, 35 pixels give two rounds.
    for (; x + lanes <= pixels; x += lanes) {
        // A 3-byte source never loads fourth, so a 4-byte target stores this 255.
        hn::Vec<decltype(d)> first, second, third, fourth = hn::Set(d, 255);
        if constexpr (From == 3) {
            hn::LoadInterleaved3(d, from + 3 * x, first, second, third);
        } else {
            hn::LoadInterleaved4(d, from + 4 * x, first, second, third, fourth);
        }
        if constexpr (To == 3) {
            Swap ? hn::StoreInterleaved3(third, second, first, d, to + 3 * x)
                 : hn::StoreInterleaved3(first, second, third, d, to + 3 * x);
        } else {
            Swap ? hn::StoreInterleaved4(third, second, first, fourth, d, to + 4 * x)
                 : hn::StoreInterleaved4(first, second, third, fourth, d, to + 4 * x);
        }
    }
#endif
    // Takes the remainder, 3 of those 35 pixels, or all of them on the scalar target.
    for (; x < pixels; ++x) {
        const std::uint8_t* in = from + From * x;
        std::uint8_t* out = to + To * x;
        out[0] = in[Swap ? 2 : 0];
        out[1] = in[1];
        out[2] = in[Swap ? 0 : 2];
        if constexpr (To == 4) out[3] = From == 4 ? in[3] : 255;
    }
}

template <int From, int To>
void RepackPixels(const std::uint8_t* from, std::uint8_t* to, bool swap, std::size_t pixels) {
    swap ? RepackPixels<From, To, true>(from, to, pixels) : RepackPixels<From, To, false>(from, to, pixels);
}

void RepackHere(const std::uint8_t* from, int fromChannels, std::uint8_t* to, int toChannels, bool swap,
                std::size_t pixels) {
    // Any count other than 3 is handled as 4.
    if (fromChannels == 3) {
        toChannels == 3 ? RepackPixels<3, 3>(from, to, swap, pixels) : RepackPixels<3, 4>(from, to, swap, pixels);
    } else {
        toChannels == 3 ? RepackPixels<4, 3>(from, to, swap, pixels) : RepackPixels<4, 4>(from, to, swap, pixels);
    }
}

}  // namespace HWY_NAMESPACE
}  // namespace imgscale
HWY_AFTER_NAMESPACE();

#if HWY_ONCE
namespace imgscale {

HWY_EXPORT(RepackHere);

void SwapOuterChannels(const std::uint8_t* from, std::uint8_t* to, std::size_t pixels) {
    HWY_DYNAMIC_DISPATCH(RepackHere)(from, 3, to, 3, true, pixels);
}

void Repack(const std::uint8_t* from, int fromChannels, std::uint8_t* to, int toChannels, bool swap,
            std::size_t pixels) {
    HWY_DYNAMIC_DISPATCH(RepackHere)(from, fromChannels, to, toChannels, swap, pixels);
}

}  // namespace imgscale
#endif  // HWY_ONCE
