// The parts of the smooth row kernels that every instruction set shares: the
// row plan and the plain loops.
#include <algorithm>

#include "resize/SmoothKernels.h"

namespace {
// A byte times a weight has kSmoothWeightBits fractional bits, and this shift leaves
// kSmoothIntermediateBits of them. The second pass multiplies by a weight again, so its shift must
// drop both amounts to reach whole bytes.
constexpr int kFirstPassShift = kSmoothWeightBits - kSmoothIntermediateBits;
constexpr int kSecondPassShift = kSmoothWeightBits + kSmoothIntermediateBits;
// The vector kernels load 16 bytes where a group's six bytes start.
constexpr std::int64_t kLoadBytes = 16;
// The same 16 bytes counted in 16-bit values, because the limits below are compared with positions
// counted in samples.
constexpr std::int64_t kLoadValues = 8;
}  // namespace

namespace {

// The plan of 1, 2 or 4 channels: blocks of eight samples, 8 / channels taps.
void PlanBlocks(const SmoothAxis& columns, SmoothRowPlan& plan) {
    const int channels = plan.channels;
    const std::int32_t blockTaps = 8 / channels;
    // Rounded up, so the last block may have lanes without a tap: 6 taps make one block for one
    // channel, two for two channels and three for four.
    plan.blocks = (columns.taps + blockTaps - 1) / blockTaps;
    const std::int64_t rowSamples = channels * std::int64_t(columns.sourceSize);
    const std::int64_t lastBlock = 8 * std::int64_t(plan.blocks - 1);
    for (std::size_t x = 0; x < columns.first.size(); ++x) {
        plan.start[x] = channels * columns.first[x];
        // A block of bytes is one 16-byte load, one of values eight values.
        if (plan.start[x] + lastBlock + kLoadBytes <= rowSamples) plan.vectorEnd = std::int32_t(x + 1);
        if (plan.start[x] + lastBlock + kLoadValues <= rowSamples) plan.valueVectorEnd = std::int32_t(x + 1);
    }
    plan.groupWeights.assign(std::size_t(columns.targetSize) * std::size_t(plan.blocks) * 8, 0);
    for (std::size_t x = 0; x < std::size_t(columns.targetSize); ++x) {
        const std::int16_t* w = columns.weights.data() + x * std::size_t(plan.taps);
        for (std::int32_t b = 0; b < plan.blocks; ++b) {
            std::int16_t* lanes = plan.groupWeights.data() + (x * std::size_t(plan.blocks) + std::size_t(b)) * 8;
            for (int lane = 0; lane < 8; ++lane) {
                const std::int32_t tap = b * blockTaps + SmoothBlockPick(channels, lane) / channels;
                // A lane past the last tap gets weight 0: the load still reads a sample there, but
                // it adds nothing to the sum.
                lanes[lane] = tap < plan.taps ? w[tap] : std::int16_t(0);
            }
        }
    }
}

}  // namespace

SmoothRowPlan MakeSmoothRowPlan(const SmoothAxis& columns, int channels) {
    SmoothRowPlan plan;
    plan.channels = channels;
    plan.sourceWidth = columns.sourceSize;
    plan.targetWidth = columns.targetSize;
    plan.taps = columns.taps;
    plan.groups = (columns.taps + 1) / 2;
    plan.start.resize(columns.first.size());
    plan.weights = columns.weights;
    if (channels != 3) {
        PlanBlocks(columns, plan);
        return plan;
    }
    const std::int64_t rowBytes = 3 * std::int64_t(columns.sourceSize);
    for (std::size_t x = 0; x < columns.first.size(); ++x) {
        plan.start[x] = 3 * columns.first[x];
        // Starts never decrease, so the pixels whose loads stay inside the row form a prefix.
        if (plan.start[x] + 6 * std::int64_t(plan.groups - 1) + kLoadBytes <= rowBytes) {
            // With 4 taps over 100 source pixels there are two groups in a row of 300 samples:
            // byte loads fit while start + 6 + 16 <= 300, so up to source pixel 92, and value
            // loads up to pixel 95.
            plan.vectorEnd = std::int32_t(x + 1);
        }
        // The same loads of eight 16-bit values.
        if (plan.start[x] + 6 * std::int64_t(plan.groups - 1) + kLoadValues <= rowBytes) {
            plan.valueVectorEnd = std::int32_t(x + 1);
        }
    }
    plan.groupWeights.assign(std::size_t(columns.targetSize) * std::size_t(plan.groups) * 8, 0);
    for (std::size_t x = 0; x < std::size_t(columns.targetSize); ++x) {
        const std::int16_t* w = columns.weights.data() + x * std::size_t(plan.taps);
        for (std::int32_t g = 0; g < plan.groups; ++g) {
            const std::int16_t a = w[2 * g];
            // An odd tap count leaves the last group half filled; reading on would take the next
            // target pixel's first weight.
            const std::int16_t b = 2 * g + 1 < plan.taps ? w[2 * g + 1] : 0;
            std::int16_t* lanes = plan.groupWeights.data() + (x * std::size_t(plan.groups) + std::size_t(g)) * 8;
            // Weights alternate a, b for the three channels. Lanes 6 and 7 keep the 0 from assign,
            // as a group covers two pixels, six of the eight samples.
            for (int c = 0; c < 3; ++c) {
                lanes[2 * c] = a;
                lanes[2 * c + 1] = b;
            }
        }
    }
    return plan;
}

// Eight samples more than the row holds: 308 for 100 pixels of 3 channels. VerticalFirst copies
// only the row's own bytes on into the target.
std::size_t SmoothRowCapacity(std::int32_t width, int channels) {
    return std::size_t(channels) * std::size_t(width) + 8;
}

namespace {

// The value a pass stores: a 16-bit value after the first pass, a byte after the second.
template <class Out>
Out Stored(std::int32_t sum) {
    if constexpr (sizeof(Out) == 1) {
        // Negative weights make sums overshoot, so the clamp comes before the narrowing cast: 260
        // becomes 255 here, where the cast alone would wrap it to 4.
        return Out(std::clamp(sum >> kSecondPassShift, 0, 255));
    } else {
        return Out(std::clamp(sum >> kFirstPassShift, -32768, 32767));
    }
}

// Half of what the shift divides by, added first so that the result is rounded to nearest: with a
// shift of 4, a sum of 24 becomes (24 + 8) >> 4 = 2.
template <class Out>
constexpr std::int32_t kRounding = 1 << ((sizeof(Out) == 1 ? kSecondPassShift : kFirstPassShift) - 1);

// Reads the plan's taps and nothing past them, so it can also do the pixels whose 16-byte loads
// would cross the row's end. plan.start already counts samples, hence no factor of Channels there.
template <int Channels, class In, class Out>
void HorizontalPlainFor(const SmoothRowPlan& plan, const In* row, Out* out, std::int32_t firstPixel) {
    for (std::int32_t x = firstPixel; x < plan.targetWidth; ++x) {
        const In* t = row + plan.start[std::size_t(x)];
        const std::int16_t* w = plan.weights.data() + std::size_t(x) * std::size_t(plan.taps);
        for (int c = 0; c < Channels; ++c) {
            std::int32_t sum = kRounding<Out>;
            for (std::int32_t k = 0; k < plan.taps; ++k) sum += std::int32_t(t[Channels * k + c]) * w[k];
            out[Channels * std::size_t(x) + std::size_t(c)] = Stored<Out>(sum);
        }
    }
}

template <class In, class Out>
void HorizontalPlain(const SmoothRowPlan& plan, const In* row, Out* out, std::int32_t firstPixel) {
    switch (plan.channels) {
        case 1: return HorizontalPlainFor<1>(plan, row, out, firstPixel);
        case 2: return HorizontalPlainFor<2>(plan, row, out, firstPixel);
        case 4: return HorizontalPlainFor<4>(plan, row, out, firstPixel);
        default: return HorizontalPlainFor<3>(plan, row, out, firstPixel);
    }
}

// Needs no channel count, since sample i lines up in all rows. `count` is the end index rather
// than a length: first 16 and count 20 process four samples.
template <class In, class Out>
void VerticalPlain(const In* const* rows, const std::int16_t* weights, std::int32_t taps, std::int64_t first,
                   std::int64_t count, Out* out) {
    for (std::int64_t i = first; i < count; ++i) {
        std::int32_t sum = kRounding<Out>;
        for (std::int32_t k = 0; k < taps; ++k) sum += std::int32_t(rows[k][i]) * weights[k];
        out[i] = Stored<Out>(sum);
    }
}

}  // namespace

void SmoothHorizontalPlain(const SmoothRowPlan& plan, const std::uint8_t* sourceRow, std::int16_t* out,
                           std::int32_t firstPixel) {
    HorizontalPlain(plan, sourceRow, out, firstPixel);
}

void SmoothVerticalPlain(const std::int16_t* const* rows, const std::int16_t* weights, std::int32_t taps,
                         std::int64_t first, std::int64_t count, std::uint8_t* target) {
    VerticalPlain(rows, weights, taps, first, count, target);
}

void SmoothVerticalBytesPlain(const std::uint8_t* const* rows, const std::int16_t* weights, std::int32_t taps,
                              std::int64_t first, std::int64_t count, std::int16_t* out) {
    VerticalPlain(rows, weights, taps, first, count, out);
}

void SmoothHorizontalValuesPlain(const SmoothRowPlan& plan, const std::int16_t* values, std::uint8_t* out,
                                 std::int32_t firstPixel) {
    HorizontalPlain(plan, values, out, firstPixel);
}
