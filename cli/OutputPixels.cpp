/*
 * Turns a resampled picture into channels its output format can hold, then exposes the bytes to
 * the encoders. FitForFormat drives the work: it flattens transparency first and widens grey for
 * BMP second, replacing the caller's picture. BufferOf has to come after it, because it describes
 * the picture's size, stride and channels as they are at that moment.
 */
#include "cli/OutputPixels.h"

#include <cstdio>
#include <string>

namespace cli {

using platform::ChannelImage;

namespace {

// Adding 127 before the division rounds to nearest: colour 200, alpha 128 over 255 gives (25600 +
// 32385 + 127) / 255 = 227. With bytes as input the sum is at most 65152, so the result stays
// within 255.
inline std::uint8_t Over(unsigned colour, unsigned alpha, unsigned background) {
    return std::uint8_t((colour * alpha + background * (255 - alpha) + 127) / 255);
}

}  // namespace

ChannelImage Flatten(const ChannelImage& picture, Colour background) {
    if (!picture.HasAlpha()) return picture;
    const bool greyBackground = background.red == background.green && background.green == background.blue;
    const bool grey = picture.IsGrey() && greyBackground;
    ChannelImage flat;
    flat.Allocate(picture.width, picture.height, grey ? 1 : 3);
    // Each row starts from its own Row(y), since the two pictures differ in channels and so in row
    // length.
    for (std::int32_t y = 0; y < picture.height; ++y) {
        const std::uint8_t* in = picture.Row(y);
        std::uint8_t* out = flat.Row(y);
        for (std::int32_t x = 0; x < picture.width; ++x) {
            if (picture.channels == 2) {
                const unsigned value = in[0], alpha = in[1];
                in += 2;
                if (grey) {
                    *out++ = Over(value, alpha, background.blue);
                } else {
                    *out++ = Over(value, alpha, background.blue);
                    *out++ = Over(value, alpha, background.green);
                    *out++ = Over(value, alpha, background.red);
                }
            } else {
                const unsigned alpha = in[3];
                *out++ = Over(in[0], alpha, background.blue);
                *out++ = Over(in[1], alpha, background.green);
                *out++ = Over(in[2], alpha, background.red);
                in += 4;
            }
        }
    }
    return flat;
}

ChannelImage GreyAsColour(const ChannelImage& picture) {
    if (picture.channels != 1) return picture;
    ChannelImage colour;
    colour.Allocate(picture.width, picture.height, 3);
    for (std::int32_t y = 0; y < picture.height; ++y) {
        const std::uint8_t* in = picture.Row(y);
        std::uint8_t* out = colour.Row(y);
        for (std::int32_t x = 0; x < picture.width; ++x, out += 3) out[0] = out[1] = out[2] = in[x];
    }
    return colour;
}

bool FitForFormat(ChannelImage& picture, fileio::OutputFormat format, Colour background) {
    if (format == fileio::OutputFormat::Png) return false;
    // Read before Flatten replaces the picture, which then has no alpha left to report.
    const bool flattened = picture.HasAlpha();
    if (flattened) picture = Flatten(picture, background);
    // Must follow the flattening: grey with alpha over a grey background only now has the single
    // channel that GreyAsColour widens.
    if (format == fileio::OutputFormat::Bmp) picture = GreyAsColour(picture);
    return flattened;
}

// The note a run prints once, for the first file whose transparency its
// output format cannot hold.
std::string FlattenNote(Colour background) {
    // Seven characters, such as #ff8000, and the terminating zero.
    char colour[8];
    std::snprintf(colour, sizeof colour, "#%02x%02x%02x", background.red, background.green, background.blue);
    const std::string name = background == Colour{255, 255, 255} ? "white (" + std::string(colour) + ")"
                             : background == Colour{0, 0, 0}     ? "black (" + std::string(colour) + ")"
                                                                 : std::string(colour);
    return std::string("imgscale-cli: ") + "note: transparency flattened over " + name +
           ": JPEG and BMP files hold no alpha (--background sets the colour)\n";
}

// The buffer points into the picture's own bytes, so the picture must outlive it and stay
// unchanged until the encoder is done.
fileio::PixelBuffer BufferOf(const ChannelImage& picture) {
    return fileio::PixelBuffer{picture.bytes.data(), picture.width, picture.height, std::int32_t(picture.stride),
                               picture.channels};
}

}  // namespace cli
