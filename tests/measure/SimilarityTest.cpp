// SSIM against a plain computation of the same definition (a 2-D window
// applied directly, variances about the window's mean), over pictures of
// many sizes, the smallest below the window on either side.
#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <vector>

#include "measure/Similarity.h"
#include "support/SsimReference.h"

namespace {

struct Padded {
    int width, height, stride;
    std::vector<std::uint8_t> bytes;   // rows padded with a marker
    std::vector<std::uint8_t> packed;  // the same pixels without padding
    fileio::PixelBuffer Buffer() const { return {bytes.data(), width, height, stride}; }
};

// Noise about a smooth ramp, so that windows differ in mean and contrast.
Padded Noise(int width, int height, unsigned seed, int spread) {
    Padded p{width, height, (width * 3 + 3) / 4 * 4, {}, {}};
    p.bytes.assign(std::size_t(p.stride) * std::size_t(height), std::uint8_t(0xE0 + seed));
    std::mt19937 random(seed);
    std::uniform_int_distribution<int> noise(-spread, spread);
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width * 3; ++x) {
            const int value = std::clamp(40 + 7 * x / 3 + 5 * y + noise(random), 0, 255);
            p.bytes[std::size_t(y * p.stride + x)] = std::uint8_t(value);
            p.packed.push_back(std::uint8_t(value));
        }
    }
    return p;
}

TEST(MeasureSsim, EqualsThePlainComputationOverManySizes) {
    const int sizes[][2] = {{1, 1}, {3, 2}, {10, 11}, {11, 11}, {12, 30}, {40, 17}, {64, 48}};
    for (const auto& size : sizes) {
        const Padded a = Noise(size[0], size[1], 1, 20);
        const Padded b = Noise(size[0], size[1], 2, 60);
        const double expected = testsupport::ReferenceSsim(size[0], size[1], a.packed.data(), b.packed.data());
        EXPECT_NEAR(measure::MeasureSsim(a.Buffer(), b.Buffer()), expected, 1e-9) << size[0] << "x" << size[1];
        // Symmetric, and the padding never counts.
        EXPECT_NEAR(measure::MeasureSsim(b.Buffer(), a.Buffer()), expected, 1e-9) << size[0] << "x" << size[1];
    }
}

TEST(MeasureSsim, IsOneForIdenticalPicturesAndFallsWithTheNoise) {
    const Padded clean = Noise(32, 24, 7, 0);
    EXPECT_NEAR(measure::MeasureSsim(clean.Buffer(), clean.Buffer()), 1.0, 1e-12);
    double last = 1.0;
    for (const int spread : {4, 16, 64}) {
        const double ssim = measure::MeasureSsim(clean.Buffer(), Noise(32, 24, 9, spread).Buffer());
        EXPECT_LT(ssim, last) << spread;
        last = ssim;
    }
}

}  // namespace
