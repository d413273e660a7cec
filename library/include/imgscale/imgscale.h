// libimgscale: imgscale's resampling methods for other programs.
//
// The catalogue names every method with what it is for; Resize resamples a
// caller's pixels into a caller's buffer by a method's name, through the same
// catalogue entry as imgscale-cli, so the bytes are the CLI's for the same
// method and size, on every instruction set and thread count. Failures come
// back as a Result with a plain message in the CLI's words; nothing throws,
// short of std::bad_alloc when not even that message can be made.
//
// Pixels are 8-bit channels. A buffer is described by its first pixel's
// first channel and three strides in bytes (row, pixel, channel), each of
// which may be negative, so a crop, a flipped view or an interleaved plane
// of another program's image can be read and written in place.
//
// Channel counts, each resampled as imgscale-cli resamples a picture file
// of those channels: 1 (grey), 2 (grey, alpha), 3 (colour, in the order
// `order` says) and 4 (colour, alpha). Alpha is straight (not
// premultiplied); the methods that mix pixels work on the colour
// premultiplied by it, as imgscale-cli does, and give it back straight.
// An alpha that is 255 everywhere is left out as imgscale-cli's loader
// leaves it out of a file: the colour (or grey) is resampled as an opaque
// picture's, and the result's alpha is 255 everywhere.
//
// Costs of one call: a copy of the source and one of the result in the
// library's own layout (colour in 24-bit rows padded to 4 bytes; grey and
// alpha in rows of their own channels), plus what the method itself
// allocates; a picture with alpha is read once more to see whether it is
// opaque. A call uses at most Options::threads threads.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>

#if defined(IMGSCALE_BUILDING_LIBRARY)
#define IMGSCALE_API __attribute__((visibility("default")))
#else
#define IMGSCALE_API
#endif

namespace imgscale {

// The ABI version, the number in the library's soname (libimgscale.so.0).
inline constexpr int kAbiVersion = 0;

struct Method {
    std::string_view name;     // the word Resize takes: "nearest", "lanczos3"
    std::string_view label;    // the name imgscale's window shows (UTF-8)
    std::string_view purpose;  // what it is good for, one line of English
};

// Every method, in the order imgscale's lists show them.
IMGSCALE_API std::span<const Method> Methods();

enum class Status : int {
    Ok = 0,
    UnknownMethod,        // no method of that name
    BadArgument,          // a size, stride, channel count or thread count out of range
    TooLarge,             // a picture larger than a bitmap may be (2147483647 bytes, or a row of that)
    UnsupportedChannels,  // no longer returned (every count from 1 to 4 is resampled); kept for the numbering
    OutOfMemory,          // memory for the copies or the method's tables could not be had
    MethodUnavailable,    // the method cannot work at all here (superres without intact learned weights)
};

struct Result {
    Status status = Status::Ok;
    std::string message;  // empty when status is Ok
    bool ok() const { return status == Status::Ok; }
};

// The order of the colour channels (alpha, if any, follows them); grey has none.
enum class ChannelOrder : int {
    Bgr = 0,  // blue, green, red: Windows bitmaps, OpenCV
    Rgb = 1,  // red, green, blue: NumPy arrays from Pillow, most files
};

// Pixels of one picture: the byte of channel c of pixel (x, y) is at
// data + y * rowStride + x * pixelStride + c * channelStride. The strides
// are used as given (a stride of 0 repeats a row, pixel or channel); the
// buffer must hold every byte they reach.
template <class Byte>
struct BasicView {
    Byte* data = nullptr;
    std::int32_t width = 0;
    std::int32_t height = 0;
    std::int32_t channels = 3;
    std::ptrdiff_t rowStride = 0;
    std::ptrdiff_t pixelStride = 3;
    std::ptrdiff_t channelStride = 1;
    ChannelOrder order = ChannelOrder::Bgr;
};
using SourceView = BasicView<const std::uint8_t>;
using TargetView = BasicView<std::uint8_t>;

struct Options {
    // 0: the program's thread limit (one thread per core unless the program
    // set another); 1 to 1024: at most that many. The bytes never depend on it.
    int threads = 0;
};

// Whether `method` can resize `source` to width x height with `options`:
// everything Resize checks before it allocates. The Python module calls it
// before it makes the target array.
IMGSCALE_API Result Check(std::string_view method, const SourceView& source, std::int32_t width, std::int32_t height,
                          const Options& options = {});

// Resamples source into target (target's width and height are the new size;
// its channels and order must be the source's). The target is left unchanged
// on any failure found before the work starts; after OutOfMemory it may be
// partly written.
IMGSCALE_API Result Resize(std::string_view method, const SourceView& source, const TargetView& target,
                           const Options& options = {});

// The size `scale` gives a width x height picture, each side rounded to the
// nearest integer (ties to even) and at least 1, as imgscale-cli --scale
// works it out. Fails for a scale that is not positive and finite, or a
// result no bitmap can hold.
IMGSCALE_API Result ScaledSize(std::int32_t width, std::int32_t height, double scale, std::int32_t& newWidth,
                               std::int32_t& newHeight);

}  // namespace imgscale
