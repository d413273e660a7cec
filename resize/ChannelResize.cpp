#include "resize/ChannelResize.h"

#include <sys/mman.h>

#include <array>
#include <memory>
#include <new>
#include <vector>

#include "platform/parallel/Parallel.h"
#include "resize/AlphaKernels.h"

namespace ImageResize {

namespace {

using platform::ChannelImage;

// Rows at a time on the shared threads, for pictures large enough to pay.
template <typename Work>
void ForEachRow(std::int32_t rows, std::int64_t rowBytes, Work&& work) {
    const bool parallel = std::int64_t(rows) * rowBytes >= (std::int64_t(1) << 20);
    platform::ForEachBand(rows, parallel ? platform::ThreadLimit() : 1, [&](int, int row) { work(row); });
}

// Unpremultiply(p, a) for every alpha a and premultiplied colour p, at
// [a][p]: the division costs one load.
const std::array<std::uint8_t, 256 * 256>& UnpremultiplyTable() {
    static const std::array<std::uint8_t, 256 * 256> table = [] {
        std::array<std::uint8_t, 256 * 256> t{};
        for (unsigned a = 0; a < 256; ++a) {
            for (unsigned p = 0; p < 256; ++p) t[a * 256 + p] = Unpremultiply(p, a);
        }
        return t;
    }();
    return table;
}

// The bitmaps a picture of `Channels` channels goes through: colour (or
// grey, its alpha beside it) in the first, the alpha of colour in a second.
// Fill makes a bitmap row from a source row; Take puts a result row back
// into the target row, dividing the colour by the alpha once both are
// there (with the grey, or after the colour).
template <int Channels, bool Premultiplied>
struct Packing {
    static constexpr int kBitmaps = Channels == 4 ? 2 : 1;

    static void Fill(int bitmap, const std::uint8_t* in, std::uint8_t* out, std::int32_t width) {
        for (std::int32_t x = 0; x < width; ++x, in += Channels, out += 3) {
            if constexpr (Channels == 1) {
                out[0] = out[1] = out[2] = in[0];
            } else if constexpr (Channels == 2) {
                const unsigned alpha = in[1];
                out[0] = Premultiplied ? Premultiply(in[0], alpha) : in[0];
                out[1] = out[2] = std::uint8_t(alpha);
            } else if constexpr (Channels == 3) {
                out[0] = in[0], out[1] = in[1], out[2] = in[2];
            } else if (bitmap == 0) {
                const unsigned alpha = in[3];
                for (int c = 0; c < 3; ++c) out[c] = Premultiplied ? Premultiply(in[c], alpha) : in[c];
            } else {
                out[0] = out[1] = out[2] = in[3];
            }
        }
    }

    static void Take(int bitmap, const std::uint8_t* in, std::uint8_t* out, std::int32_t width) {
        const std::uint8_t* divide = UnpremultiplyTable().data();
        for (std::int32_t x = 0; x < width; ++x, in += 3, out += Channels) {
            if constexpr (Channels == 1) {
                out[0] = in[0];
            } else if constexpr (Channels == 2) {
                const unsigned alpha = in[1];
                out[0] = Premultiplied && alpha != 255 ? divide[alpha * 256 + in[0]] : in[0];
                out[1] = std::uint8_t(alpha);
            } else if constexpr (Channels == 3) {
                out[0] = in[0], out[1] = in[1], out[2] = in[2];
            } else if (bitmap == 0) {
                out[0] = in[0], out[1] = in[1], out[2] = in[2];
            } else {
                const unsigned alpha = in[0];
                out[3] = std::uint8_t(alpha);
                // Unpremultiply(p, 255) is p.
                if (Premultiplied && alpha != 255) {
                    const std::uint8_t* row = divide + alpha * 256;
                    out[0] = row[out[0]], out[1] = row[out[1]], out[2] = row[out[2]];
                }
            }
        }
    }
};

// Through `resize`: the planes as the colour of one or two bitmaps.
template <int Channels, bool Premultiplied>
void ResizeAsBitmaps(const Method& method, const ChannelImage& source, ChannelImage& target) {
    using P = Packing<Channels, Premultiplied>;
    for (int bitmap = 0; bitmap < P::kBitmaps; ++bitmap) {
        CImage packed;
        if (!packed.CreateNewImageForOverwrite(source.width, source.height)) throw std::bad_alloc();
        ForEachRow(source.height, source.stride, [&](std::int32_t y) {
            P::Fill(bitmap, source.Row(y), packed.Pointer() + std::size_t(y) * std::size_t(packed.Stride()),
                    source.width);
        });
        const std::shared_ptr<CImage> result = method.resize(packed, target.width, target.height);
        packed.DisposeResource();
        if (!result || result->Pointer() == nullptr) throw std::bad_alloc();
        ForEachRow(target.height, target.stride, [&](std::int32_t y) {
            P::Take(bitmap, result->Pointer() + std::size_t(y) * std::size_t(result->Stride()), target.Row(y),
                    target.width);
        });
    }
}

template <bool Premultiplied>
void ResizeAsBitmaps(const Method& method, const ChannelImage& source, ChannelImage& target) {
    switch (source.channels) {
        case 1: return ResizeAsBitmaps<1, Premultiplied>(method, source, target);
        case 2: return ResizeAsBitmaps<2, Premultiplied>(method, source, target);
        case 3: return ResizeAsBitmaps<3, Premultiplied>(method, source, target);
        default: return ResizeAsBitmaps<4, Premultiplied>(method, source, target);
    }
}

// The source's sample of channel `c` at pixel `x` of `row`, premultiplied
// when `premultiply` (colour channels only).
inline std::uint8_t Sample(const std::uint8_t* row, std::int32_t x, int channels, int c, bool premultiply) {
    const std::uint8_t* pixel = row + std::size_t(x) * std::size_t(channels);
    if (!premultiply || c == channels - 1) return pixel[c];
    return Premultiply(pixel[c], pixel[channels - 1]);
}

// The colour of every pixel of `picture` divided by its alpha.
void DivideByAlpha(ChannelImage& picture) {
    ForEachRow(picture.height, picture.stride,
               [&](std::int32_t y) { UnpremultiplyRow(picture.Row(y), picture.width, picture.channels); });
}

// Through `resizePlane`: one channel at a time, the colour divided by the
// alpha once all are back.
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
    if (premultiply) DivideByAlpha(target);
}

// Through `resizePixels`: the picture as it is, or its colour premultiplied
// into a copy first (rows without padding, in memory the premultiplying
// threads touch first rather than cleared beforehand) and divided back in
// the target.
void ResizeAsPixels(const Method& method, const ChannelImage& source, ChannelImage& target, bool premultiply) {
    Pixels to{target.bytes.data(), target.width, target.height, target.stride, target.channels};
    if (!premultiply) {
        method.resizePixels(Pixels{const_cast<std::uint8_t*>(source.bytes.data()), source.width, source.height,
                                   source.stride, source.channels},
                            to);
        return;
    }
    const int channels = source.channels;
    const std::int64_t rowBytes = channels * std::int64_t(source.width);
    const std::unique_ptr<std::uint8_t[]> copy(new std::uint8_t[std::size_t(rowBytes) * std::size_t(source.height)]);
    ForEachRow(source.height, rowBytes, [&](std::int32_t y) {
        const std::uint8_t* in = source.Row(y);
        std::uint8_t* out = copy.get() + std::size_t(y) * std::size_t(rowBytes);
        // Premultiply's (c x a + 127) / 255 as (v + 1 + (v >> 8)) >> 8, equal for
        // every v = c x a + 127 up to 255 x 255 + 127, and loops the compiler
        // can widen into vectors.
        auto multiply = [](unsigned colour, unsigned alpha) {
            const unsigned v = colour * alpha + 127;
            return std::uint8_t((v + 1 + (v >> 8)) >> 8);
        };
        if (channels == 2) {
            for (std::int32_t x = 0; x < source.width; ++x) {
                out[2 * x] = multiply(in[2 * x], in[2 * x + 1]);
                out[2 * x + 1] = in[2 * x + 1];
            }
            return;
        }
        for (std::int32_t x = 0; x < source.width; ++x) {
            const unsigned alpha = in[4 * x + 3];
            out[4 * x] = multiply(in[4 * x], alpha);
            out[4 * x + 1] = multiply(in[4 * x + 1], alpha);
            out[4 * x + 2] = multiply(in[4 * x + 2], alpha);
            out[4 * x + 3] = std::uint8_t(alpha);
        }
    });
    method.resizePixels(Pixels{copy.get(), source.width, source.height, rowBytes, channels}, to);
    DivideByAlpha(target);
}

// ChannelImage::Allocate in memory marked for transparent huge pages when
// large: its clearing then faults the pages in 2 MiB at a time (measured on
// the development machine, 48 MB took 32 ms in 4 KiB pages and 6 ms so).
// The vector's storage is reserved first and only advised, never touched.
void AllocateTarget(ChannelImage& target, std::int32_t width, std::int32_t height, int channels) {
    constexpr std::uintptr_t kHugePage = std::uintptr_t(1) << 21;
    const std::size_t bytes = std::size_t(platform::RowStride(width, channels)) * std::size_t(height);
    if (bytes >= 4 * kHugePage) {
        target.bytes.reserve(bytes);
        const std::uintptr_t begin = (std::uintptr_t(target.bytes.data()) + kHugePage - 1) & ~(kHugePage - 1);
        const std::uintptr_t end = (std::uintptr_t(target.bytes.data()) + bytes) & ~(kHugePage - 1);
        // Advice only: without huge pages the memory works in small pages.
        if (end > begin) madvise(reinterpret_cast<void*>(begin), end - begin, MADV_HUGEPAGE);
    }
    target.Allocate(width, height, channels);  // within the reserved storage
}

}  // namespace

ChannelImage ResizeChannels(const Method& method, const ChannelImage& source, std::int32_t width, std::int32_t height) {
    ChannelImage target;
    AllocateTarget(target, width, height, source.channels);
    const bool premultiply = source.HasAlpha() && method.premultiplies;
    if (method.resizePixels != nullptr) {
        ResizeAsPixels(method, source, target, premultiply);
    } else if (method.resizePlane != nullptr) {
        ResizeAsPlanes(method, source, target, premultiply);
    } else if (premultiply) {
        ResizeAsBitmaps<true>(method, source, target);
    } else {
        ResizeAsBitmaps<false>(method, source, target);
    }
    return target;
}

}  // namespace ImageResize
