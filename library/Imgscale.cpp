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

// Copies a 3-channel view into the image's blue, green, red rows.
void CopyIn(const SourceView& source, CImage& image) {
    const std::ptrdiff_t px = source.pixelStride, ch = source.channelStride;
    const bool packed = px == 3 && ch == 1 && source.order == ChannelOrder::Bgr;
    // Offsets of blue, green and red from a pixel's first channel.
    const std::ptrdiff_t blue = source.order == ChannelOrder::Bgr ? 0 : 2 * ch, green = ch,
                         red = source.order == ChannelOrder::Bgr ? 2 * ch : 0;
    for (std::int32_t y = 0; y < source.height; ++y) {
        const std::uint8_t* from = source.data + y * source.rowStride;
        std::uint8_t* to = image.Pointer() + std::ptrdiff_t(y) * image.Stride();
        if (packed) {
            std::memcpy(to, from, std::size_t(source.width) * 3);
            continue;
        }
        for (std::int32_t x = 0; x < source.width; ++x, from += px, to += 3) {
            to[0] = from[blue];
            to[1] = from[green];
            to[2] = from[red];
        }
    }
}

void CopyOut(const CImage& image, const TargetView& target) {
    const std::ptrdiff_t px = target.pixelStride, ch = target.channelStride;
    const bool packed = px == 3 && ch == 1 && target.order == ChannelOrder::Bgr;
    const std::ptrdiff_t blue = target.order == ChannelOrder::Bgr ? 0 : 2 * ch, green = ch,
                         red = target.order == ChannelOrder::Bgr ? 2 * ch : 0;
    for (std::int32_t y = 0; y < target.height; ++y) {
        const std::uint8_t* from = image.Pointer() + std::ptrdiff_t(y) * image.Stride();
        std::uint8_t* to = target.data + y * target.rowStride;
        if (packed) {
            std::memcpy(to, from, std::size_t(target.width) * 3);
            continue;
        }
        for (std::int32_t x = 0; x < target.width; ++x, from += 3, to += px) {
            to[blue] = from[0];
            to[green] = from[1];
            to[red] = from[2];
        }
    }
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
    const std::string outOfMemory = "cannot resize to " + SizeText(target.width, target.height) + ": out of memory";
    try {
        CImage image;
        if (!image.CreateNewImageForOverwrite(source.width, source.height)) {
            return Fail(Status::OutOfMemory, outOfMemory);
        }
        CopyIn(source, image);
        std::shared_ptr<CImage> result;
        {
            const platform::ScopedThreadLimit limit(options.threads);
            result =
                ImageResize::Methods()[*ImageResize::FindMethod(method)].resize(image, target.width, target.height);
        }
        // The size was checked, so only memory can be missing (as imgscale-cli reasons).
        if (!result || result->Pointer() == nullptr) return Fail(Status::OutOfMemory, outOfMemory);
        CopyOut(*result, target);
    } catch (const std::bad_alloc&) {
        return Fail(Status::OutOfMemory, outOfMemory);
    } catch (const std::exception& failure) {
        // The methods raise nothing else; should one, it stays a value.
        return Fail(Status::OutOfMemory, outOfMemory + " (" + failure.what() + ")");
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
