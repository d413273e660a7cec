// The nearest, bilinear and smooth resizes of pictures of 1, 2 and 4 channels against
// the plain reference applied to each channel on its own, byte for byte (row
// padding included), over many sizes, on every SIMD target compiled in, with
// one, two and many threads and with streaming stores; and the vector unpremultiplying against
// Unpremultiply for every colour and alpha. Sources and targets sit in
// guarded memory, so that a read or write past them crashes the test.
#include <gtest/gtest.h>

#include <hwy/targets.h>

#include <cstring>
#include <random>
#include <vector>

#include "resize/AlphaKernels.h"
#include "resize/BilinearResize.h"
#include "resize/ChannelResize.h"
#include "resize/ImageResize.h"
#include "resize/NearestResize.h"
#include "resize/ResizeMapping.h"
#include "resize/RowSchedule.h"
#include "resize/SmoothResize.h"
#include "support/GuardedBuffer.h"
#include "support/ReferenceResize.h"
#include "support/SmoothReference.h"

namespace {

enum class Method { kNearest, kBilinear, kBicubic, kLanczos3 };

struct SizeCase {
    std::int32_t sourceWidth, sourceHeight, targetWidth, targetHeight;
};

// Sides of one pixel, factors 8 and 1/8 (the vertical pass first, many
// taps), widths around the 16-byte loads of every channel count, and random
// sizes.
std::vector<SizeCase> SizeCases() {
    std::vector<SizeCase> cases = {
        {1, 1, 1, 1},   {1, 1, 7, 5},   {1, 9, 13, 3},    {9, 1, 3, 13},    {1, 17, 1, 40},
        {17, 1, 40, 1}, {2, 2, 3, 3},   {4, 4, 2, 2},     {5, 3, 40, 24},   {40, 24, 5, 3},
        {64, 48, 8, 6}, {8, 6, 64, 48}, {13, 7, 104, 56}, {104, 56, 13, 7}, {33, 33, 33, 33},
        {31, 2, 29, 2}, {2, 31, 2, 29}, {3, 3, 1, 1},     {300, 5, 7, 40},  {7, 40, 300, 5},
    };
    for (std::int32_t width = 1; width <= 40; ++width) cases.push_back({width, 3, 2 * width + 1, 4});
    for (std::int32_t width = 1; width <= 40; ++width) cases.push_back({23, 5, width, 2});
    std::mt19937 random(20261231);
    std::uniform_int_distribution<std::int32_t> side(1, 120);
    for (int i = 0; i < 50; ++i) cases.push_back({side(random), side(random), side(random), side(random)});
    return cases;
}

// A picture of `channels` bytes a pixel in guarded memory with `extra` bytes
// of row padding.
struct Picture {
    Picture(std::int32_t w, std::int32_t h, int c, std::int32_t extra)
        : width(w), height(h), channels(c), stride(c * w + extra), memory(std::size_t(stride) * std::size_t(h)) {}
    std::int32_t width, height;
    int channels;
    std::int32_t stride;
    GuardedBuffer memory;

    std::uint8_t* Sample(std::int32_t x, std::int32_t y, int c) const {
        return memory.data() + std::size_t(y) * std::size_t(stride) + std::size_t(x) * std::size_t(channels) +
               std::size_t(c);
    }
    std::vector<std::uint8_t> Bytes() const { return {memory.data(), memory.data() + memory.size()}; }
    void Assign(const std::vector<std::uint8_t>& bytes) { std::memcpy(memory.data(), bytes.data(), bytes.size()); }
};

// Channel c of every pixel resampled by the plain reference, as the blue,
// green and red of a picture of its own, written into `target`.
void ReferenceChannels(const Picture& source, Picture& target, Method method) {
    const std::int32_t sourceStride = 3 * source.width, targetStride = 3 * target.width;
    std::vector<std::uint8_t> from(std::size_t(sourceStride) * std::size_t(source.height));
    std::vector<std::uint8_t> to(std::size_t(targetStride) * std::size_t(target.height));
    for (int c = 0; c < source.channels; ++c) {
        for (std::int32_t y = 0; y < source.height; ++y) {
            for (std::int32_t x = 0; x < source.width; ++x) {
                for (int k = 0; k < 3; ++k) from[std::size_t(y * sourceStride + 3 * x + k)] = *source.Sample(x, y, c);
            }
        }
        const reference::Buffer in{from.data(), source.width, source.height, sourceStride};
        const reference::MutableBuffer out{to.data(), target.width, target.height, targetStride};
        switch (method) {
            case Method::kNearest: reference::Nearest(in, out); break;
            case Method::kBilinear: reference::Bilinear(in, out); break;
            case Method::kBicubic: reference::Smooth(in, out, SmoothFilter::Bicubic); break;
            case Method::kLanczos3: reference::Smooth(in, out, SmoothFilter::Lanczos3); break;
        }
        for (std::int32_t y = 0; y < target.height; ++y) {
            for (std::int32_t x = 0; x < target.width; ++x) {
                *target.Sample(x, y, c) = to[std::size_t(y * targetStride + 3 * x)];
            }
        }
    }
    // Nearest copies a row that repeats the row above whole, padding included.
    if (method != Method::kNearest) return;
    for (std::int32_t y = 1; y < target.height; ++y) {
        if (NearestSourceIndex(y, source.height, target.height) !=
            NearestSourceIndex(y - 1, source.height, target.height)) {
            continue;
        }
        std::memcpy(target.Sample(0, y, 0), target.Sample(0, y - 1, 0), std::size_t(target.stride));
    }
}

// Every byte 0xCD, the row padding a different marker in every row.
std::vector<std::uint8_t> MarkedTarget(const Picture& target) {
    std::vector<std::uint8_t> bytes(target.memory.size(), 0xCD);
    for (std::int32_t y = 0; y < target.height; ++y) {
        for (std::int32_t i = target.channels * target.width; i < target.stride; ++i) {
            bytes[std::size_t(y) * std::size_t(target.stride) + std::size_t(i)] = std::uint8_t(0x40 + (y * 7 + i) % 97);
        }
    }
    return bytes;
}

void RunProduction(Method method, const Picture& source, const Picture& target) {
    const ResizeGeometry geometry{source.width, source.height, source.stride,
                                  target.width, target.height, target.stride};
    const PixelView from{source.memory.data()}, to{target.memory.data()};
    switch (method) {
        case Method::kNearest: NearestResize(from, to, geometry, source.channels); break;
        case Method::kBilinear: BilinearResize(from, to, geometry, source.channels); break;
        case Method::kBicubic: SmoothResize(from, to, geometry, SmoothFilter::Bicubic, source.channels); break;
        case Method::kLanczos3: SmoothResize(from, to, geometry, SmoothFilter::Lanczos3, source.channels); break;
    }
}

struct Schedule {
    int threads;
    std::int64_t bytesPerThread;  // small values cut even tiny targets into bands
    std::int64_t streamingBytes;  // 1: nearest and bilinear write through streaming stores whatever the size
};
const Schedule kSchedules[] = {{1, 0, 0}, {2, 1, 0}, {7, 1, 1}, {7, 64, 0}};

class ChannelKernels : public ::testing::TestWithParam<Method> {
protected:
    void TearDown() override {
        hwy::SetSupportedTargetsForTest(0);
        ImageResize::SetThreadCount(0);
        ImageResize::testing::SetBytesPerThread(0);
        ImageResize::testing::SetStreamingTargetBytes(0);
    }
};

TEST_P(ChannelKernels, EveryChannelCountTargetAndScheduleMatchesThePlainReferencePerChannel) {
    const Method method = GetParam();
    std::mt19937 random(11);
    const auto targets = hwy::SupportedAndGeneratedTargets();
    ASSERT_FALSE(targets.empty());
    for (int channels : {1, 2, 4}) {
        for (const SizeCase& size : SizeCases()) {
            // Odd and even paddings, none included (the last row then ends at the guard page).
            Picture source(size.sourceWidth, size.sourceHeight, channels, std::int32_t(random() % 6));
            Picture target(size.targetWidth, size.targetHeight, channels, std::int32_t(random() % 6));
            std::vector<std::uint8_t> bytes(source.memory.size());
            for (auto& b : bytes) b = std::uint8_t(random());
            source.Assign(bytes);
            const std::vector<std::uint8_t> marked = MarkedTarget(target);
            target.Assign(marked);
            ReferenceChannels(source, target, method);
            const std::vector<std::uint8_t> expected = target.Bytes();

            for (std::int64_t simdTarget : targets) {
                hwy::SetSupportedTargetsForTest(simdTarget);
                for (const Schedule& schedule : kSchedules) {
                    // Many threads on small pictures: bands of a row or two.
                    const int threads = schedule.threads;
                    ImageResize::SetThreadCount(threads);
                    ImageResize::testing::SetBytesPerThread(schedule.bytesPerThread);
                    ImageResize::testing::SetStreamingTargetBytes(schedule.streamingBytes);
                    target.Assign(marked);
                    RunProduction(method, source, target);
                    ASSERT_EQ(target.Bytes(), expected)
                        << channels << " channels, " << size.sourceWidth << "x" << size.sourceHeight << " (stride "
                        << source.stride << ") -> " << size.targetWidth << "x" << size.targetHeight << " (stride "
                        << target.stride << ") on " << hwy::TargetName(simdTarget) << " with " << threads << " threads"
                        << (schedule.streamingBytes > 0 ? ", streaming" : "");
                }
            }
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Methods, ChannelKernels,
                         ::testing::Values(Method::kNearest, Method::kBilinear, Method::kBicubic, Method::kLanczos3),
                         [](const auto& info) {
                             return info.param == Method::kNearest    ? "nearest"
                                    : info.param == Method::kBilinear ? "bilinear"
                                    : info.param == Method::kBicubic  ? "bicubic"
                                                                      : "lanczos3";
                         });

TEST(UnpremultiplyRow, EveryColourAndAlphaOnEveryTargetMatchesUnpremultiply) {
    // Every (colour, alpha) pair once per colour channel, in rows of every
    // width up to a few vectors past the pair count, so that the vector loop
    // and the plain tail both meet every pair; the row's end is the guard
    // page, so no byte past it is touched.
    for (int channels : {2, 4}) {
        std::vector<std::uint8_t> pixels;
        std::vector<std::uint8_t> expected;
        for (unsigned alpha = 0; alpha < 256; ++alpha) {
            for (unsigned colour = 0; colour < 256; ++colour) {
                for (int c = 0; c < channels - 1; ++c) {
                    const unsigned sample = (colour + 85 * unsigned(c)) % 256;
                    pixels.push_back(std::uint8_t(sample));
                    expected.push_back(ImageResize::Unpremultiply(sample, alpha));
                }
                pixels.push_back(std::uint8_t(alpha));
                expected.push_back(std::uint8_t(alpha));
            }
        }
        const std::int32_t width = std::int32_t(pixels.size() / std::size_t(channels));
        for (std::int64_t simdTarget : hwy::SupportedAndGeneratedTargets()) {
            hwy::SetSupportedTargetsForTest(simdTarget);
            for (std::int32_t drop : {0, 1, 3, 5, 7, 13}) {
                const std::size_t bytes = std::size_t(width - drop) * std::size_t(channels);
                GuardedBuffer row(bytes);
                std::memcpy(row.data(), pixels.data() + std::size_t(drop) * std::size_t(channels), bytes);
                UnpremultiplyRow(row.data(), width - drop, channels);
                ASSERT_EQ(std::vector<std::uint8_t>(row.data(), row.data() + bytes),
                          std::vector<std::uint8_t>(expected.begin() + std::ptrdiff_t(drop) * channels, expected.end()))
                    << channels << " channels, " << drop << " pixels dropped, on " << hwy::TargetName(simdTarget);
            }
        }
        hwy::SetSupportedTargetsForTest(0);
    }
}

}  // namespace
