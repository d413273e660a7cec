// The library's entry points: arguments are checked here, once, then the
// caller's pixels are copied into a CImage (colour) or a ChannelImage (grey,
// alpha), resampled by the catalogue entry imgscale-cli uses, the way
// imgscale-cli resamples a picture of those channels, and copied out into
// the caller's buffer.
#include "imgscale/imgscale.h"

#include <algorithm>
#include <array>
#include <atomic>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <exception>
#include <memory>
#include <new>
#include <optional>

#include "ChannelSwap.h"
#include "image/CImage.h"
#include "platform/gdi/BitmapSize.h"
#include "platform/gdi/ChannelImage.h"
#include "platform/parallel/Parallel.h"
#include "resize/ChannelResize.h"
#include "resize/ImageResize.h"
#include "resize/Methods.h"
#include "resize/ScaleMath.h"
#include "resize/SuperresWeights.h"

namespace imgscale {
namespace {

// The catalogue's entries as the public type; built once from resize/Methods.
const std::span<const Method> kCatalogue = [] {
    static std::array<Method, 64> methods{};
    const auto core = ImageResize::Methods();
    const std::size_t count = std::min(core.size(), methods.size());
    for (std::size_t i = 0; i < count; ++i) methods[i] = Method{core[i].name, core[i].label, core[i].purpose};
    return std::span<const Method>(methods.data(), count);
}();

Result Fail(Status status, std::string message) { return Result{status, std::move(message)}; }

std::string SizeText(std::int64_t width, std::int64_t height) {
    return std::to_string(width) + "x" + std::to_string(height);
}

// imgscale-cli's words for a size no bitmap can hold (cli/TargetSize.cpp,
// BitmapSizeProblem): the Python tests compare the two.
std::string SizeProblem(std::int64_t width, std::int64_t height) {
    using platform::kLargestBitmapBytes;
    if (width < 1 || height < 1) return "it has no pixels";
    const std::optional<std::uint64_t> bytes = platform::BitmapBytes(width, height);
    if (!bytes) {
        return "too large (a side of " + std::to_string(std::max(width, height)) + " pixels; the limit is " +
               std::to_string(kLargestBitmapBytes) + " bytes)";
    }
    if (*bytes <= std::uint64_t(kLargestBitmapBytes)) return {};
    return "too large (" + std::to_string(*bytes) + " bytes, the limit is " + std::to_string(kLargestBitmapBytes) + ")";
}

std::string MethodWords() {
    std::string words;
    for (std::size_t i = 0; i < kCatalogue.size(); ++i) {
        if (i > 0) words += i + 1 == kCatalogue.size() ? " or " : ", ";
        words += kCatalogue[i].name;
    }
    return words;
}

template <class Byte>
Result CheckView(const BasicView<Byte>& view, const char* what) {
    if (view.channels < 1 || view.channels > 4) {
        return Fail(Status::BadArgument,
                    std::string("channels must be 1, 2, 3 or 4, not ") + std::to_string(view.channels));
    }
    if (view.order != ChannelOrder::Bgr && view.order != ChannelOrder::Rgb) {
        return Fail(Status::BadArgument, std::string("the ") + what + "'s channel order must be BGR or RGB");
    }
    if (view.data == nullptr) return Fail(Status::BadArgument, std::string("the ") + what + " has no pixel buffer");
    return {};
}

Result CheckThreads(const Options& options) {
    if (options.threads < 0) return Fail(Status::BadArgument, "threads must be 0 (all cores) or more");
    if (options.threads > ImageResize::kMaxThreadCount) {
        return Fail(Status::BadArgument, "threads must be at most " + std::to_string(ImageResize::kMaxThreadCount));
    }
    return {};
}

// Where a picture is kept while the method works on it: a CImage's blue,
// green, red rows or a ChannelImage's (grey; grey, alpha; blue, green, red,
// alpha), `channels` bytes a pixel.
struct Inside {
    std::uint8_t* data;
    std::ptrdiff_t stride;
    int channels;
};

// Where each of the inside's channels is in a pixel of the view: blue,
// green, red as the view's order says, grey first, alpha last.
template <class Byte>
std::array<std::ptrdiff_t, 4> Offsets(const BasicView<Byte>& view) {
    const std::ptrdiff_t ch = view.channelStride;
    if (view.channels <= 2) return {0, ch, 0, 0};
    const bool bgr = view.order == ChannelOrder::Bgr;
    return {bgr ? 0 : 2 * ch, ch, bgr ? 2 * ch : 0, 3 * ch};
}

// Copies rows [begin, end) between a view and the inside's `Channels`
// channels, either way (In: view to inside). An alpha the inside left out
// (255 everywhere) is written back as 255. Packed views (channels adjacent)
// are copied whole rows at a time: in the inside's order with memcpy, colour
// swapped or alpha dropped or set with vectors; any other layout pixel by
// pixel.
template <bool In, int Channels, class Byte>
void CopyRows(const BasicView<Byte>& view, const Inside& inside, std::int32_t begin, std::int32_t end) {
    const bool bgr = view.order == ChannelOrder::Bgr || Channels <= 2;
    const bool packed = view.pixelStride == view.channels && view.channelStride == 1;
    const bool copied = packed && view.channels == Channels && bgr;
    const bool repacked = packed && !copied && Channels >= 3;
    const std::ptrdiff_t px = view.pixelStride;
    const std::array<std::ptrdiff_t, 4> at = Offsets(view);
    const std::ptrdiff_t alpha = std::ptrdiff_t(view.channels - 1) * view.channelStride;
    const bool fillAlpha = view.channels > Channels;
    const std::size_t width = std::size_t(view.width);
    for (std::int32_t y = begin; y < end; ++y) {
        Byte* outside = view.data + y * view.rowStride;
        std::uint8_t* in = inside.data + std::ptrdiff_t(y) * inside.stride;
        if (copied) {
            if constexpr (In) {
                std::memcpy(in, outside, width * Channels);
            } else {
                std::memcpy(outside, in, width * Channels);
            }
            continue;
        }
        if (repacked) {
            if constexpr (In) {
                Repack(outside, view.channels, in, Channels, !bgr, width);
            } else {
                Repack(in, Channels, outside, view.channels, !bgr, width);
            }
            continue;
        }
        for (std::size_t x = 0; x < width; ++x, outside += px, in += Channels) {
            for (int c = 0; c < Channels; ++c) {
                if constexpr (In) {
                    in[c] = outside[at[std::size_t(c)]];
                } else {
                    outside[at[std::size_t(c)]] = in[c];
                }
            }
            if constexpr (!In) {
                if (fillAlpha) outside[alpha] = 255;
            }
        }
    }
}

// Rows of about 256 KiB, for work split into bands on the thread limit.
std::int32_t RowsPerBand(std::int32_t width, std::int32_t height, int channels) {
    return std::int32_t(std::clamp<std::int64_t>((256 << 10) / (std::int64_t(width) * channels + 1), 1, height));
}

// The rows in bands, on the calling thread's thread limit.
template <bool In, class Byte>
void Copy(const BasicView<Byte>& view, const Inside& inside) {
    const std::int32_t rowsPerBand = RowsPerBand(view.width, view.height, view.channels);
    const int bands = int((std::int64_t(view.height) + rowsPerBand - 1) / rowsPerBand);
    platform::ForEachBand(bands, platform::ThreadLimit(), [&](int, int band) {
        const std::int32_t begin = band * rowsPerBand, end = std::min(view.height, begin + rowsPerBand);
        switch (inside.channels) {
            case 1: return CopyRows<In, 1>(view, inside, begin, end);
            case 2: return CopyRows<In, 2>(view, inside, begin, end);
            case 3: return CopyRows<In, 3>(view, inside, begin, end);
            default: return CopyRows<In, 4>(view, inside, begin, end);
        }
    });
}

// Whether the alpha of a view with one (2 or 4 channels) is 255 everywhere.
bool OpaqueEverywhere(const SourceView& view) {
    const std::ptrdiff_t alpha = std::ptrdiff_t(view.channels - 1) * view.channelStride;
    const std::int32_t rowsPerBand = RowsPerBand(view.width, view.height, view.channels);
    const int bands = int((std::int64_t(view.height) + rowsPerBand - 1) / rowsPerBand);
    std::atomic<bool> opaque{true};
    platform::ForEachBand(bands, platform::ThreadLimit(), [&](int, int band) {
        const std::int32_t begin = band * rowsPerBand, end = std::min(view.height, begin + rowsPerBand);
        for (std::int32_t y = begin; y < end && opaque.load(std::memory_order_relaxed); ++y) {
            const std::uint8_t* pixel = view.data + y * view.rowStride + alpha;
            unsigned all = 255;
            if (view.pixelStride == view.channels) {
                // Packed: a constant stride the compiler can turn into vectors.
                for (std::int32_t x = 0; x < view.width; ++x) all &= pixel[std::ptrdiff_t(x) * view.channels];
            } else {
                for (std::int32_t x = 0; x < view.width; ++x, pixel += view.pixelStride) all &= *pixel;
            }
            if (all != 255) opaque.store(false, std::memory_order_relaxed);
        }
    });
    return opaque.load();
}

}  // namespace

std::span<const Method> Methods() { return kCatalogue; }

Result Check(std::string_view method, const SourceView& source, std::int32_t width, std::int32_t height,
             const Options& options) {
    if (!ImageResize::FindMethod(method)) {
        return Fail(Status::UnknownMethod, "unknown method '" + std::string(method) + "' (use " + MethodWords() + ")");
    }
    if (Result threads = CheckThreads(options); !threads.ok()) return threads;
    if (source.width < 1 || source.height < 1) {
        return Fail(Status::BadArgument, "a " + SizeText(source.width, source.height) + " picture has no pixels");
    }
    if (const std::string problem = SizeProblem(source.width, source.height); !problem.empty()) {
        return Fail(Status::TooLarge, "a " + SizeText(source.width, source.height) + " picture is " + problem);
    }
    if (const std::string problem = SizeProblem(width, height); !problem.empty()) {
        return Fail(width < 1 || height < 1 ? Status::BadArgument : Status::TooLarge,
                    "cannot resize to " + SizeText(width, height) + ": " + problem);
    }
    if (Result view = CheckView(source, "source"); !view.ok()) return view;
    // Four bytes a pixel: a row that a bitmap holds may still be too long (as imgscale-cli refuses it).
    if (const std::int64_t row = platform::RowStride(width, source.channels); row > platform::kLargestBitmapBytes) {
        return Fail(Status::TooLarge, "cannot resize to " + SizeText(width, height) + ": too large (a row of " +
                                          std::to_string(row) + " bytes; the limit is " +
                                          std::to_string(platform::kLargestBitmapBytes) + ")");
    }
    return {};
}

Result Resize(std::string_view method, const SourceView& source, const TargetView& target, const Options& options) {
    if (Result checked = Check(method, source, target.width, target.height, options); !checked.ok()) return checked;
    if (Result view = CheckView(target, "target"); !view.ok()) return view;
    if (target.channels != source.channels) {
        return Fail(Status::BadArgument, "the target has " + std::to_string(target.channels) +
                                             " channels, the source " + std::to_string(source.channels));
    }
    // Made only when needed: the message is the one allocation left on a failed call.
    const auto outOfMemory = [&](std::string detail = {}) {
        return Fail(Status::OutOfMemory,
                    "cannot resize to " + SizeText(target.width, target.height) + ": out of memory" + detail);
    };
    try {
        const platform::ScopedThreadLimit limit(options.threads);
        const ImageResize::Method& entry = ImageResize::Methods()[*ImageResize::FindMethod(method)];
        // An alpha that is 255 everywhere is left out, as imgscale-cli's
        // loader leaves it out of a file: the colour (or grey) goes through
        // the method as an opaque picture's would, and the alpha comes back 255.
        const bool hasAlpha = source.channels == 2 || source.channels == 4;
        const int channels = source.channels - (hasAlpha && OpaqueEverywhere(source) ? 1 : 0);
        if (channels == 3) {
            CImage image;
            if (!image.CreateNewImageForOverwrite(source.width, source.height)) return outOfMemory();
            Copy<true>(source, Inside{image.Pointer(), image.Stride(), 3});
            const std::shared_ptr<CImage> result = entry.resize(image, target.width, target.height);
            // The size was checked, so only memory can be missing (as imgscale-cli reasons).
            if (!result || result->Pointer() == nullptr) return outOfMemory();
            image.DisposeResource();
            Copy<false>(target, Inside{result->Pointer(), result->Stride(), 3});
        } else {
            platform::ChannelImage picture;
            picture.Allocate(source.width, source.height, channels);
            Copy<true>(source, Inside{picture.bytes.data(), std::ptrdiff_t(picture.stride), channels});
            platform::ChannelImage result = ImageResize::ResizeChannels(entry, picture, target.width, target.height);
            picture = {};
            Copy<false>(target, Inside{result.bytes.data(), std::ptrdiff_t(result.stride), channels});
        }
    } catch (const SuperresUnavailable& unavailable) {
        return Fail(Status::MethodUnavailable, std::string("cannot resize: ") + unavailable.what());
    } catch (const std::bad_alloc&) {
        return outOfMemory();
    } catch (const std::exception& failure) {
        // Besides the above the methods raise nothing but the standard
        // library's length errors of the same cause; should one, it stays a value.
        return outOfMemory(std::string(" (") + failure.what() + ")");
    }
    return {};
}

Result ScaledSize(std::int32_t width, std::int32_t height, double scale, std::int32_t& newWidth,
                  std::int32_t& newHeight) {
    if (!std::isfinite(scale) || scale <= 0.0) {
        char text[32];
        std::snprintf(text, sizeof text, "%.17g", scale);
        return Fail(Status::BadArgument, std::string("scale must be a positive finite number, not ") + text);
    }
    if (width < 1 || height < 1) {
        return Fail(Status::BadArgument, "a " + SizeText(width, height) + " picture has no pixels");
    }
    const std::int32_t w = TargetSide(width, scale), h = TargetSide(height, scale);
    if (const std::string problem = SizeProblem(w, h); !problem.empty()) {
        return Fail(Status::TooLarge, "cannot resize to " + SizeText(w, h) + ": " + problem);
    }
    newWidth = w;
    newHeight = h;
    return {};
}

}  // namespace imgscale
