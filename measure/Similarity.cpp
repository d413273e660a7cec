#include "measure/Similarity.h"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <vector>

namespace measure {

namespace {

constexpr int kWindow = 11;
constexpr double kSigma = 1.5;
constexpr double kC1 = (0.01 * 255) * (0.01 * 255);
constexpr double kC2 = (0.03 * 255) * (0.03 * 255);

// The Gaussian weights of a window of `size` taps (at most kWindow), centred
// as the 11-tap window is and cut to `size`, summing to 1.
std::vector<double> Weights(int size) {
    std::vector<double> weights(static_cast<std::size_t>(size));
    const double centre = (size - 1) / 2.0;
    double sum = 0;
    for (int i = 0; i < size; ++i) {
        const double d = i - centre;
        weights[std::size_t(i)] = std::exp(-d * d / (2 * kSigma * kSigma));
        sum += weights[std::size_t(i)];
    }
    for (double& w : weights) w /= sum;
    return weights;
}

// Grey is its own luma; colour is blue, green, red. With alpha (2 or 4
// channels) the luma is that of the colour premultiplied by it, as the
// differences count it.
void Luma(const fileio::PixelBuffer& picture, std::int32_t y, std::vector<double>& out) {
    const std::uint8_t* row = picture.pixels + std::size_t(y) * std::size_t(picture.stride);
    const std::size_t channels = std::size_t(picture.channels);
    const bool alpha = channels == 2 || channels == 4;
    for (std::int32_t x = 0; x < picture.width; ++x) {
        const std::uint8_t* p = row + channels * std::size_t(x);
        const double luma = channels <= 2 ? p[0] : 0.299 * p[2] + 0.587 * p[1] + 0.114 * p[0];
        out[std::size_t(x)] = alpha ? luma * p[channels - 1] / 255.0 : luma;
    }
}

// The five sums a window needs: x, y, x^2, y^2, x y.
constexpr int kSums = 5;

}  // namespace

double MeasureSsim(const fileio::PixelBuffer& a, const fileio::PixelBuffer& b) {
    const int wx = std::min<std::int32_t>(kWindow, a.width);
    const int wy = std::min<std::int32_t>(kWindow, a.height);
    const std::vector<double> across = Weights(wx), down = Weights(wy);
    const std::int32_t outWidth = a.width - wx + 1;
    const std::int32_t outHeight = a.height - wy + 1;
    std::vector<double> lumaA(std::size_t(a.width)), lumaB(std::size_t(a.width));
    // Horizontally filtered rows, a ring of wy of them: row r at r % wy.
    std::vector<double> ring(std::size_t(wy) * kSums * std::size_t(outWidth));
    auto filtered = [&](std::int32_t row, int sum) {
        return ring.data() + (std::size_t(row % wy) * kSums + std::size_t(sum)) * std::size_t(outWidth);
    };
    double total = 0;
    for (std::int32_t y = 0; y < a.height; ++y) {
        Luma(a, y, lumaA);
        Luma(b, y, lumaB);
        double* sx = filtered(y, 0);
        double* sy = filtered(y, 1);
        double* sxx = filtered(y, 2);
        double* syy = filtered(y, 3);
        double* sxy = filtered(y, 4);
        for (std::int32_t x = 0; x < outWidth; ++x) {
            double m[kSums] = {};
            for (int k = 0; k < wx; ++k) {
                const double w = across[std::size_t(k)];
                const double p = lumaA[std::size_t(x + k)], q = lumaB[std::size_t(x + k)];
                m[0] += w * p;
                m[1] += w * q;
                m[2] += w * p * p;
                m[3] += w * q * q;
                m[4] += w * p * q;
            }
            sx[x] = m[0];
            sy[x] = m[1];
            sxx[x] = m[2];
            syy[x] = m[3];
            sxy[x] = m[4];
        }
        if (y < wy - 1) continue;
        // The window rows y - wy + 1 .. y are in the ring.
        const std::int32_t top = y - wy + 1;
        for (std::int32_t x = 0; x < outWidth; ++x) {
            double m[kSums] = {};
            for (int k = 0; k < wy; ++k) {
                const double w = down[std::size_t(k)];
                for (int s = 0; s < kSums; ++s) m[s] += w * filtered(top + k, s)[x];
            }
            const double mx = m[0], my = m[1];
            const double vx = m[2] - mx * mx, vy = m[3] - my * my, cxy = m[4] - mx * my;
            total += (2 * mx * my + kC1) * (2 * cxy + kC2) / ((mx * mx + my * my + kC1) * (vx + vy + kC2));
        }
    }
    return total / (double(outWidth) * double(outHeight));
}

}  // namespace measure
