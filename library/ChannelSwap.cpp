#include "ChannelSwap.h"

#undef HWY_TARGET_INCLUDE
#define HWY_TARGET_INCLUDE "ChannelSwap.cpp"
#include "hwy/foreach_target.h"  // IWYU pragma: keep

#include "hwy/highway.h"

HWY_BEFORE_NAMESPACE();
namespace imgscale {
namespace HWY_NAMESPACE {
namespace hn = hwy::HWY_NAMESPACE;

void SwapOuterChannelsHere(const std::uint8_t* from, std::uint8_t* to, std::size_t pixels) {
    std::size_t x = 0;
#if HWY_TARGET != HWY_SCALAR
    const hn::ScalableTag<std::uint8_t> d;
    const std::size_t lanes = hn::Lanes(d);
    for (; x + lanes <= pixels; x += lanes) {
        hn::Vec<decltype(d)> first, second, third;
        hn::LoadInterleaved3(d, from + 3 * x, first, second, third);
        hn::StoreInterleaved3(third, second, first, d, to + 3 * x);
    }
#endif
    for (; x < pixels; ++x) {
        const std::uint8_t a = from[3 * x], b = from[3 * x + 1], c = from[3 * x + 2];
        to[3 * x] = c;
        to[3 * x + 1] = b;
        to[3 * x + 2] = a;
    }
}

}  // namespace HWY_NAMESPACE
}  // namespace imgscale
HWY_AFTER_NAMESPACE();

#if HWY_ONCE
namespace imgscale {

HWY_EXPORT(SwapOuterChannelsHere);

void SwapOuterChannels(const std::uint8_t* from, std::uint8_t* to, std::size_t pixels) {
    HWY_DYNAMIC_DISPATCH(SwapOuterChannelsHere)(from, to, pixels);
}

}  // namespace imgscale
#endif  // HWY_ONCE
