// Per-target filter kernel of superres. Each patch row is one load of 8 (or
// 16) bytes widened to 16-bit lanes and multiplied-added in pairs with the
// filter row's taps into 32-bit sums; the patch's rows accumulate in one
// vector that is summed across at the end. Integer products and sums (at most
// 121 x 32767 x 255 in magnitude) are exact, so every target gives the plain
// loop's values.
#include "resize/SuperresKernels.h"

// clang-format off
#undef HWY_TARGET_INCLUDE
#define HWY_TARGET_INCLUDE "resize/SuperresKernels.cpp"
#include "hwy/foreach_target.h"  // IWYU pragma: keep
#include "hwy/highway.h"
// clang-format on

HWY_BEFORE_NAMESPACE();
namespace imgscale_superres {
namespace HWY_NAMESPACE {
namespace hn = hwy::HWY_NAMESPACE;

#if HWY_TARGET == HWY_SCALAR

void FilterRowSimd(const SuperresFilterTable& table, const std::uint8_t* const* rows, const std::uint16_t* buckets,
                   std::int32_t count, std::int32_t* sums) {
    SuperresFilterRowPlain(table, rows, buckets, count, sums);
}

#else

void FilterRowSimd(const SuperresFilterTable& table, const std::uint8_t* const* rows, const std::uint16_t* buckets,
                   std::int32_t count, std::int32_t* sums) {
    const hn::FixedTag<std::int16_t, 8> d16;
    const hn::FixedTag<std::uint8_t, 8> d8;
    const hn::FixedTag<std::int32_t, 4> d32;
    const int patch = table.patch, lanes = table.rowLanes;
    const std::size_t filterSize = std::size_t(patch) * std::size_t(lanes);
    for (std::int32_t i = 0; i < count; ++i) {
        const std::int16_t* filter = table.taps.data() + std::size_t(buckets[i]) * filterSize;
        auto sum0 = hn::Zero(d32);
        auto sum1 = hn::Zero(d32);
        for (int r = 0; r < patch; ++r) {
            const std::uint8_t* p = rows[r] + i;
            for (int part = 0; part < lanes; part += 8) {
                const auto pixels =
                    hn::BitCast(d16, hn::PromoteTo(hn::Rebind<std::uint16_t, decltype(d8)>(), hn::LoadU(d8, p + part)));
                const auto taps = hn::LoadU(d16, filter + std::size_t(r) * std::size_t(lanes) + std::size_t(part));
                sum0 = hn::ReorderWidenMulAccumulate(d32, pixels, taps, sum0, sum1);
            }
        }
        sums[i] = hn::GetLane(hn::SumOfLanes(d32, hn::Add(sum0, sum1)));
    }
}

#endif

SuperresKernels KernelsForThisTarget() { return SuperresKernels{&FilterRowSimd}; }

}  // namespace HWY_NAMESPACE
}  // namespace imgscale_superres
HWY_AFTER_NAMESPACE();

#if HWY_ONCE

namespace imgscale_superres {
HWY_EXPORT(KernelsForThisTarget);
}

SuperresKernels ChosenSuperresKernels() { return HWY_DYNAMIC_DISPATCH(imgscale_superres::KernelsForThisTarget)(); }

SuperresFilterTable MakeSuperresFilterTable(const SuperresWeights& w, int set) {
    SuperresFilterTable table;
    table.patch = w.patch;
    table.rowLanes = w.patch <= 8 ? 8 : 16;
    table.taps.assign(std::size_t(w.Buckets()) * std::size_t(w.patch) * std::size_t(table.rowLanes), 0);
    for (int bucket = 0; bucket < w.Buckets(); ++bucket) {
        const std::int16_t* filter = w.Filter(set, bucket);
        for (int r = 0; r < w.patch; ++r) {
            for (int k = 0; k < w.patch; ++k) {
                table.taps[(std::size_t(bucket) * std::size_t(w.patch) + std::size_t(r)) * std::size_t(table.rowLanes) +
                           std::size_t(k)] = filter[r * w.patch + k];
            }
        }
    }
    return table;
}

void SuperresFilterRowPlain(const SuperresFilterTable& table, const std::uint8_t* const* rows,
                            const std::uint16_t* buckets, std::int32_t count, std::int32_t* sums) {
    const std::size_t filterSize = std::size_t(table.patch) * std::size_t(table.rowLanes);
    for (std::int32_t i = 0; i < count; ++i) {
        const std::int16_t* filter = table.taps.data() + std::size_t(buckets[i]) * filterSize;
        std::int32_t sum = 0;
        for (int r = 0; r < table.patch; ++r) {
            for (int k = 0; k < table.patch; ++k) sum += filter[r * table.rowLanes + k] * rows[r][i + k];
        }
        sums[i] = sum;
    }
}

#endif  // HWY_ONCE
