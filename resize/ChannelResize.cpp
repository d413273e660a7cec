#include "resize/ChannelResize.h"

#include <array>
#include <new>
#include <vector>

#include "platform/parallel/Parallel.h"

namespace ImageResize {

namespace {

using platform::ChannelImage;

// Rows at a time on the shared threads, for pictures large enough to pay.
template <typename Work>
void ForEachRow(std::int32_t rows, std::int64_t rowBytes, Work&& work) {
    const bool parallel = std::int64_t(rows) * rowBytes >= (std::int64_t(1) << 20);
    platform::ForEachBand(rows, parallel ? platform::ThreadLimit() : 1, [&](int, int row) { work(row); });
}

// The source's sample of channel `c` at pixel `x` of `row`, premultiplied
// when `premultiply` (colour channels only).
inline std::uint8_t Sample(const std::uint8_t* row, std::int32_t x, int channels, int c, bool premultiply) {
    const std::uint8_t* pixel = row + std::size_t(x) * std::size_t(channels);
    if (!premultiply || c == channels - 1) return pixel[c];
    return Premultiply(pixel[c], pixel[channels - 1]);
}

// The source channel each of a bitmap's blue, green and red holds, for each
// bitmap that a picture of `channels` channels needs.
std::vector<std::array<int, 3>> BitmapGroups(int channels) {
    switch (channels) {
        case 1: return {{0, 0, 0}};
        case 2: return {{0, 1, 1}};
        case 3: return {{0, 1, 2}};
        default: return {{0, 1, 2}, {3, 3, 3}};
    }
}

// Through `resize`: each group of planes as the colour of one bitmap.
void ResizeAsBitmaps(const Method& method, const ChannelImage& source, ChannelImage& target, bool premultiply) {
    const int channels = source.channels;
    for (const std::array<int, 3>& group : BitmapGroups(channels)) {
        CImage packed;
        if (!packed.CreateNewImageForOverwrite(source.width, source.height)) throw std::bad_alloc();
        ForEachRow(source.height, source.stride, [&](std::int32_t y) {
            const std::uint8_t* in = source.Row(y);
            std::uint8_t* out = packed.Pointer() + std::size_t(y) * std::size_t(packed.Stride());
            for (std::int32_t x = 0; x < source.width; ++x, out += 3) {
                for (int slot = 0; slot < 3; ++slot) out[slot] = Sample(in, x, channels, group[slot], premultiply);
            }
        });
        const std::shared_ptr<CImage> result = method.resize(packed, target.width, target.height);
        packed.DisposeResource();
        if (!result || result->Pointer() == nullptr) throw std::bad_alloc();
        // A channel held in several slots comes out the same from each: the
        // first is taken.
        std::array<bool, 3> taken{};
        for (int slot = 0; slot < 3; ++slot) {
            taken[std::size_t(slot)] = true;
            for (int before = 0; before < slot; ++before) {
                if (group[std::size_t(before)] == group[std::size_t(slot)]) taken[std::size_t(slot)] = false;
            }
        }
        ForEachRow(target.height, target.stride, [&](std::int32_t y) {
            const std::uint8_t* in = result->Pointer() + std::size_t(y) * std::size_t(result->Stride());
            std::uint8_t* out = target.Row(y);
            for (std::int32_t x = 0; x < target.width; ++x, in += 3, out += channels) {
                for (int slot = 0; slot < 3; ++slot) {
                    if (taken[std::size_t(slot)]) out[group[std::size_t(slot)]] = in[slot];
                }
            }
        });
    }
}

// Through `resizePlane`: one channel at a time.
void ResizeAsPlanes(const Method& method, const ChannelImage& source, ChannelImage& target, bool premultiply) {
    const int channels = source.channels;
    std::vector<std::uint8_t> from(std::size_t(source.width) * std::size_t(source.height));
    std::vector<std::uint8_t> to(std::size_t(target.width) * std::size_t(target.height));
    for (int c = 0; c < channels; ++c) {
        ForEachRow(source.height, source.width, [&](std::int32_t y) {
            const std::uint8_t* in = source.Row(y);
            std::uint8_t* out = from.data() + std::size_t(y) * std::size_t(source.width);
            for (std::int32_t x = 0; x < source.width; ++x) out[x] = Sample(in, x, channels, c, premultiply);
        });
        method.resizePlane(Plane{from.data(), source.width, source.height, source.width},
                           Plane{to.data(), target.width, target.height, target.width});
        ForEachRow(target.height, target.width, [&](std::int32_t y) {
            const std::uint8_t* in = to.data() + std::size_t(y) * std::size_t(target.width);
            std::uint8_t* out = target.Row(y) + c;
            for (std::int32_t x = 0; x < target.width; ++x, out += channels) *out = in[x];
        });
    }
}

}  // namespace

ChannelImage ResizeChannels(const Method& method, const ChannelImage& source, std::int32_t width, std::int32_t height) {
    ChannelImage target;
    target.Allocate(width, height, source.channels);
    const bool premultiply = source.HasAlpha() && method.premultiplies;
    if (method.resizePlane != nullptr) {
        ResizeAsPlanes(method, source, target, premultiply);
    } else {
        ResizeAsBitmaps(method, source, target, premultiply);
    }
    if (premultiply) {
        const int channels = target.channels;
        ForEachRow(target.height, target.stride, [&](std::int32_t y) {
            std::uint8_t* pixel = target.Row(y);
            for (std::int32_t x = 0; x < target.width; ++x, pixel += channels) {
                const unsigned alpha = pixel[channels - 1];
                for (int c = 0; c < channels - 1; ++c) pixel[c] = Unpremultiply(pixel[c], alpha);
            }
        });
    }
    return target;
}

}  // namespace ImageResize
