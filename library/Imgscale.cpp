// The library's entry points: arguments are checked here, once, then the
// caller's pixels are copied into a CImage, resampled by the catalogue entry
// imgscale-cli uses and copied out into the caller's buffer.
#include "imgscale/imgscale.h"

#include <algorithm>
#include <array>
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
#include "platform/parallel/Parallel.h"
#include "resize/ImageResize.h"
#include "resize/Methods.h"
#include "resize/ScaleMath.h"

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

// Copies rows [begin, end) of a 3-channel view and the image's blue, green,
// red rows, either way (In: view to image). Packed views (pixels 3 bytes
// apart, channels adjacent) are copied or swapped whole rows at a time; any
// other layout pixel by pixel.
template <bool In, class Byte>
void CopyRows(const BasicView<Byte>& view, const CImage& image, std::int32_t begin, std::int32_t end) {
    const bool bgr = view.order == ChannelOrder::Bgr;
    const bool packed = view.pixelStride == 3 && view.channelStride == 1;
    const std::ptrdiff_t px = view.pixelStride, ch = view.channelStride;
    // Offsets of blue, green and red from a pixel's first channel.
    const std::ptrdiff_t blue = bgr ? 0 : 2 * ch, green = ch, red = bgr ? 2 * ch : 0;
    const std::size_t width = std::size_t(view.width);
    for (std::int32_t y = begin; y < end; ++y) {
        Byte* outside = view.data + y * view.rowStride;
        std::uint8_t* inside = image.Pointer() + std::ptrdiff_t(y) * image.Stride();
        if (packed) {
            if constexpr (In) {
                bgr ? void(std::memcpy(inside, outside, width * 3)) : SwapOuterChannels(outside, inside, width);
            } else {
                bgr ? void(std::memcpy(outside, inside, width * 3)) : SwapOuterChannels(inside, outside, width);
            }
            continue;
        }
        for (std::size_t x = 0; x < width; ++x, outside += px, inside += 3) {
            if constexpr (In) {
                inside[0] = outside[blue];
                inside[1] = outside[green];
                inside[2] = outside[red];
            } else {
                outside[blue] = inside[0];
                outside[green] = inside[1];
                outside[red] = inside[2];
            }
        }
    }
}

// The rows in bands of about 256 KiB, on the calling thread's thread limit.
template <bool In, class Byte>
void Copy(const BasicView<Byte>& view, const CImage& image) {
    const std::int32_t rowsPerBand =
        std::int32_t(std::clamp<std::int64_t>((256 << 10) / (std::int64_t(view.width) * 3 + 1), 1, view.height));
    const int bands = int((std::int64_t(view.height) + rowsPerBand - 1) / rowsPerBand);
    platform::ForEachBand(bands, platform::ThreadLimit(), [&](int, int band) {
        const std::int32_t begin = band * rowsPerBand;
        CopyRows<In>(view, image, begin, std::min(view.height, begin + rowsPerBand));
    });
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
    if (source.channels != 3) {
        const std::string count =
            source.channels == 1 ? "1 channel is" : std::to_string(source.channels) + " channels are";
        return Fail(Status::UnsupportedChannels, count + " not supported yet (only 3, colour, for now)");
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
        CImage image;
        if (!image.CreateNewImageForOverwrite(source.width, source.height)) {
            return outOfMemory();
        }
        Copy<true>(source, image);
        const std::shared_ptr<CImage> result =
            ImageResize::Methods()[*ImageResize::FindMethod(method)].resize(image, target.width, target.height);
        // The size was checked, so only memory can be missing (as imgscale-cli reasons).
        if (!result || result->Pointer() == nullptr) return outOfMemory();
        Copy<false>(target, *result);
    } catch (const std::bad_alloc&) {
        return outOfMemory();
    } catch (const std::exception& failure) {
        // The methods raise nothing but std::bad_alloc (and the standard
        // library's length errors of the same cause); should one, it stays a value.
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
