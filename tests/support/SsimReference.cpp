/*
 * Converts both pictures to luma, then slides one Gaussian window over them a pixel at a time.
 * Each position takes two passes, because the variances and covariance are measured around the
 * means of the first. The result is the plain average over all positions.
 */
#include "support/SsimReference.h"

#include <algorithm>
#include <cmath>
#include <vector>

namespace testsupport {

// Width and height must be at least 1. The window then never exceeds the picture, so at least one
// position is counted; identical pictures give 1.
double ReferenceSsim(int width, int height, const std::uint8_t* a, const std::uint8_t* b) {
    auto luma = [&](const std::uint8_t* bgr) {
        std::vector<double> y(std::size_t(width) * std::size_t(height));
        for (std::size_t i = 0; i < y.size(); ++i)
            y[i] = 0.299 * bgr[3 * i + 2] + 0.587 * bgr[3 * i + 1] + 0.114 * bgr[3 * i];
        return y;
    };
    const std::vector<double> x = luma(a), y = luma(b);
    const int wx = std::min(11, width), wy = std::min(11, height);
    // The window's weights as one 2-D table, normalised as a whole.
    std::vector<double> weight(std::size_t(wx) * std::size_t(wy));
    double weightSum = 0;
    for (int j = 0; j < wy; ++j) {
        for (int i = 0; i < wx; ++i) {
            // Distances run from the window's middle: 5 for 11 pixels, 1.5 for 4, so even sizes
            // stay symmetric.
            const double di = i - (wx - 1) / 2.0, dj = j - (wy - 1) / 2.0;
            weight[std::size_t(j * wx + i)] = std::exp(-(di * di + dj * dj) / (2 * 1.5 * 1.5));
            weightSum += weight[std::size_t(j * wx + i)];
        }
    }
    // 6.5025 and 58.5225 for 8-bit values; they keep the quotient defined where a window is black
    // or flat.
    const double c1 = std::pow(0.01 * 255, 2), c2 = std::pow(0.03 * 255, 2);
    double total = 0;
    int windows = 0;
    // A 16x16 picture has 6x6 = 36 positions.
    for (int top = 0; top + wy <= height; ++top) {
        for (int left = 0; left + wx <= width; ++left) {
            double mx = 0, my = 0;
            for (int j = 0; j < wy; ++j)
                for (int i = 0; i < wx; ++i) {
                    const double w = weight[std::size_t(j * wx + i)] / weightSum;
                    const std::size_t at = std::size_t(top + j) * std::size_t(width) + std::size_t(left + i);
                    mx += w * x[at];
                    my += w * y[at];
                }
            double vx = 0, vy = 0, cxy = 0;
            for (int j = 0; j < wy; ++j)
                for (int i = 0; i < wx; ++i) {
                    const double w = weight[std::size_t(j * wx + i)] / weightSum;
                    const std::size_t at = std::size_t(top + j) * std::size_t(width) + std::size_t(left + i);
                    vx += w * (x[at] - mx) * (x[at] - mx);
                    vy += w * (y[at] - my) * (y[at] - my);
                    cxy += w * (x[at] - mx) * (y[at] - my);
                }
            total += (2 * mx * my + c1) * (2 * cxy + c2) / ((mx * mx + my * my + c1) * (vx + vy + c2));
            ++windows;
        }
    }
    return total / windows;
}

}  // namespace testsupport
