#include "platform/stretch.h"

#include <algorithm>
#include <cmath>
#include <vector>

namespace platform {
namespace {

// One axis of a stretch: for each destination index inside the target, the
// source interval it covers in source pixel units.
struct AxisMap {
    int destStart = 0;  // first destination index drawn (clipped)
    int destEnd = 0;    // one past the last
    double origin = 0;  // source coordinate of destination index 0's leading edge
    double step = 0;    // source units per destination pixel (signed)
};

AxisMap MapAxis(int destPos, int destExtent, int srcPos, int srcExtent, int targetSize) {
    // Normalise so the destination runs forwards; a sign difference mirrors.
    double d0 = destPos, d1 = double(destPos) + destExtent;
    double s0 = srcPos, s1 = double(srcPos) + srcExtent;
    if (d1 < d0) {
        std::swap(d0, d1);
        std::swap(s0, s1);
    }
    AxisMap map;
    map.destStart = int(std::max(0.0, d0));
    map.destEnd = int(std::min<double>(targetSize, d1));
    map.step = (s1 - s0) / (d1 - d0);
    map.origin = s0 - d0 * map.step;
    return map;
}

}  // namespace

void StretchPixels(const Surface& target, StretchRect dest, const Surface& source, StretchRect src,
                   bool halftone) {
    if (dest.width == 0 || dest.height == 0 || src.width == 0 || src.height == 0) return;
    const AxisMap mx = MapAxis(dest.x, dest.width, src.x, src.width, target.width);
    const AxisMap my = MapAxis(dest.y, dest.height, src.y, src.height, target.height);
    for (int dy = my.destStart; dy < my.destEnd; ++dy) {
        double ya = my.origin + dy * my.step, yb = ya + my.step;
        if (yb < ya) std::swap(ya, yb);
        for (int dx = mx.destStart; dx < mx.destEnd; ++dx) {
            double xa = mx.origin + dx * mx.step, xb = xa + mx.step;
            if (xb < xa) std::swap(xa, xb);
            std::uint8_t* out = target.bits + std::size_t(dy) * target.stride + 3 * std::size_t(dx);
            if (!halftone) {
                const int sx = int(std::floor((xa + xb) / 2)), sy = int(std::floor((ya + yb) / 2));
                if (sx < 0 || sy < 0 || sx >= source.width || sy >= source.height) continue;
                const std::uint8_t* in = source.bits + std::size_t(sy) * source.stride + 3 * std::size_t(sx);
                std::copy(in, in + 3, out);
                continue;
            }
            double sum[3] = {0, 0, 0}, area = 0;
            const int x0 = std::max(0, int(std::floor(xa))), x1 = std::min(source.width, int(std::ceil(xb)));
            const int y0 = std::max(0, int(std::floor(ya))), y1 = std::min(source.height, int(std::ceil(yb)));
            for (int sy = y0; sy < y1; ++sy) {
                const double wy = std::min<double>(yb, sy + 1) - std::max<double>(ya, sy);
                for (int sx = x0; sx < x1; ++sx) {
                    const double w = wy * (std::min<double>(xb, sx + 1) - std::max<double>(xa, sx));
                    const std::uint8_t* in = source.bits + std::size_t(sy) * source.stride + 3 * std::size_t(sx);
                    for (int c = 0; c < 3; ++c) sum[c] += w * in[c];
                    area += w;
                }
            }
            if (area <= 0) continue;
            for (int c = 0; c < 3; ++c) out[c] = std::uint8_t(std::lround(sum[c] / area));
        }
    }
}

}  // namespace platform
