#include "resize/SmoothAxis.h"

#include <algorithm>
#include <cmath>
#include <numbers>

double SmoothRadius(SmoothFilter filter) { return filter == SmoothFilter::Bicubic ? 2.0 : 3.0; }

double SmoothKernel(SmoothFilter filter, double t) {
    const double x = std::fabs(t);
    if (filter == SmoothFilter::Bicubic) {
        constexpr double a = -0.5;
        if (x < 1.0) return ((a + 2.0) * x - (a + 3.0)) * x * x + 1.0;
        if (x < 2.0) return ((a * x - 5.0 * a) * x + 8.0 * a) * x - 4.0 * a;
        return 0.0;
    }
    if (x == 0.0) return 1.0;
    if (x >= 3.0) return 0.0;
    const double pix = std::numbers::pi * x;
    return 3.0 * std::sin(pix) * std::sin(pix / 3.0) / (pix * pix);
}

namespace {

struct Support {
    double scale;  // source units per target unit
    double width;  // the kernel's widening: the reduction factor, or 1
    double reach;  // radius x width, in source units
};

double Centre(std::int64_t i, const Support& s) { return (double(i) + 0.5) * s.scale - 0.5; }

// Taps strictly inside the support: the kernel is 0 at its ends.
std::int64_t FirstTap(double centre, const Support& s) { return std::int64_t(std::floor(centre - s.reach)) + 1; }
std::int64_t LastTap(double centre, const Support& s) { return std::int64_t(std::ceil(centre + s.reach)) - 1; }

}  // namespace

SmoothAxis MakeSmoothAxis(SmoothFilter filter, std::int32_t sourceSize, std::int32_t targetSize) {
    SmoothAxis axis;
    axis.sourceSize = sourceSize;
    axis.targetSize = targetSize;
    Support s;
    s.scale = double(sourceSize) / double(targetSize);
    s.width = std::max(1.0, s.scale);
    s.reach = SmoothRadius(filter) * s.width;

    std::int64_t support = 1;  // the kernel's taps, before they are folded into the picture
    for (std::int64_t i = 0; i < targetSize; ++i) {
        const double c = Centre(i, s);
        support = std::max(support, LastTap(c, s) - FirstTap(c, s) + 1);
    }
    // Taps beyond an edge stand for the edge pixel: their weight is added to
    // it, so no position needs more taps than the picture has pixels.
    const std::int64_t taps = std::min<std::int64_t>(support, sourceSize);
    axis.taps = std::int32_t(taps);
    axis.first.resize(std::size_t(targetSize));
    axis.weights.resize(std::size_t(targetSize) * std::size_t(taps));

    constexpr double kOne = double(1 << kSmoothWeightBits);
    std::vector<double> exact(static_cast<std::size_t>(taps));
    for (std::int64_t i = 0; i < targetSize; ++i) {
        const double c = Centre(i, s);
        const std::int64_t kernelFirst = FirstTap(c, s);
        const std::int64_t first = std::clamp<std::int64_t>(kernelFirst, 0, sourceSize - taps);
        axis.first[std::size_t(i)] = first;
        std::fill(exact.begin(), exact.end(), 0.0);
        double sum = 0.0;
        for (std::int64_t k = 0; k < support; ++k) {
            const double w = SmoothKernel(filter, (double(kernelFirst + k) - c) / s.width);
            const std::int64_t pixel = std::clamp<std::int64_t>(kernelFirst + k, 0, sourceSize - 1);
            exact[std::size_t(pixel - first)] += w;
            sum += w;
        }
        std::int16_t* w = axis.weights.data() + std::size_t(i) * std::size_t(taps);
        std::int32_t total = 0;
        std::int64_t largest = 0;
        for (std::int64_t k = 0; k < taps; ++k) {
            w[k] = std::int16_t(std::floor(exact[std::size_t(k)] / sum * kOne + 0.5));
            total += w[k];
            if (exact[std::size_t(k)] > exact[std::size_t(largest)]) largest = k;
        }
        w[largest] = std::int16_t(w[largest] + ((1 << kSmoothWeightBits) - total));
    }
    return axis;
}
