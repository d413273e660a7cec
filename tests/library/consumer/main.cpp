// Uses libimgscale as another program would: lists the catalogue, doubles a
// 3 x 2 picture kept in rows wider than its pixels with nearest neighbour
// and checks every byte, as RGB and as grey (one channel of the same rows);
// resizes RGBA (premultiplied, opaque alpha the RGB result), and checks that
// mistakes come back as values.
// Exits 0 when everything holds; prints what failed otherwise.
#include <imgscale/imgscale.h>

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

namespace {
int failures = 0;
void Expect(bool holds, const char* what) {
    if (!holds) {
        std::printf("FAILED: %s\n", what);
        ++failures;
    }
}
}  // namespace

int main() {
    for (const imgscale::Method& method : imgscale::Methods()) {
        std::printf("%.*s: %.*s\n", int(method.name.size()), method.name.data(), int(method.purpose.size()),
                    method.purpose.data());
    }
    Expect(imgscale::Methods().size() >= 5 && imgscale::Methods()[4].name == "lanczos3", "the catalogue");

    // 3 x 2 RGB pixels in rows of 16 bytes (7 bytes of padding, never read).
    std::vector<std::uint8_t> source(2 * 16, 0xEE);
    for (int y = 0; y < 2; ++y)
        for (int x = 0; x < 3; ++x)
            for (int c = 0; c < 3; ++c) source[y * 16 + x * 3 + c] = std::uint8_t(10 * (y * 3 + x) + c);
    imgscale::SourceView in;
    in.data = source.data();
    in.width = 3;
    in.height = 2;
    in.rowStride = 16;
    in.order = imgscale::ChannelOrder::Rgb;

    std::vector<std::uint8_t> target(4 * 6 * 3, 0);
    imgscale::TargetView out;
    out.data = target.data();
    out.width = 6;
    out.height = 4;
    out.rowStride = 18;
    out.order = imgscale::ChannelOrder::Rgb;
    const imgscale::Result done = imgscale::Resize("nearest", in, out, {.threads = 1});
    Expect(done.ok() && done.message.empty(), "nearest resize");
    bool same = true;
    for (int y = 0; y < 4; ++y)
        for (int x = 0; x < 6; ++x)
            for (int c = 0; c < 3; ++c) same &= target[y * 18 + x * 3 + c] == source[(y / 2) * 16 + (x / 2) * 3 + c];
    Expect(same, "nearest doubles every pixel");

    const imgscale::Result unknown = imgscale::Resize("lanczos", in, out);
    Expect(unknown.status == imgscale::Status::UnknownMethod &&
               unknown.message.starts_with("unknown method 'lanczos' (use nearest, halftone, bilinear, bicubic") &&
               unknown.message.ends_with(" or " + std::string(imgscale::Methods().back().name) + ")"),
           "an unknown method");
    // Grey: the first channel of the same rows, 3 bytes a pixel apart, into a packed 6 x 4.
    imgscale::SourceView grey = in;
    grey.channels = 1;
    std::vector<std::uint8_t> greyTarget(4 * 6, 0);
    const imgscale::TargetView greyOut{greyTarget.data(), 6, 4, 1, 6, 1, 1, imgscale::ChannelOrder::Rgb};
    Expect(imgscale::Resize("nearest", grey, greyOut).ok(), "grey nearest resize");
    same = true;
    for (int y = 0; y < 4; ++y)
        for (int x = 0; x < 6; ++x) same &= greyTarget[y * 6 + x] == source[(y / 2) * 16 + (x / 2) * 3];
    Expect(same, "grey nearest doubles every pixel");
    Expect(imgscale::Resize("nearest", grey, out).status == imgscale::Status::BadArgument, "channels must agree");

    // RGBA: 2 x 2 pixels, one of them clear, doubled by bilinear: the clear
    // pixel's colour (pure red) must not reach the others (premultiplied),
    // the green keeps its value but for rounding, and where the alpha is 0
    // the colour is 0.
    const std::uint8_t rgba[16] = {255, 0, 0, 0, 0, 200, 0, 255, 0, 200, 0, 255, 0, 200, 0, 255};
    const imgscale::SourceView alphaIn{rgba, 2, 2, 4, 8, 4, 1, imgscale::ChannelOrder::Rgb};
    std::vector<std::uint8_t> alphaTarget(4 * 4 * 4, 0);
    const imgscale::TargetView alphaOut{alphaTarget.data(), 4, 4, 4, 16, 4, 1, imgscale::ChannelOrder::Rgb};
    Expect(imgscale::Resize("bilinear", alphaIn, alphaOut).ok(), "rgba bilinear resize");
    bool noRed = true, greenWhereSeen = true;
    for (int p = 0; p < 16; ++p) {
        const std::uint8_t* pixel = &alphaTarget[std::size_t(p) * 4];
        noRed &= pixel[0] == 0 && pixel[2] == 0;
        greenWhereSeen &= pixel[3] == 0 ? pixel[1] == 0 : pixel[1] >= 198 && pixel[1] <= 202;
    }
    Expect(noRed && greenWhereSeen && alphaTarget[3] == 0 && alphaTarget[15 * 4 + 3] > 200, "rgba premultiplied");
    // Opaque everywhere: the colour is the RGB picture's, the alpha 255.
    std::vector<std::uint8_t> opaque(2 * 16, 0), opaqueTarget(4 * 6 * 4, 0), rgbTarget(4 * 6 * 3, 0);
    for (int y = 0; y < 2; ++y)
        for (int x = 0; x < 3; ++x)
            for (int c = 0; c < 4; ++c) opaque[y * 16 + x * 4 + c] = c == 3 ? 255 : source[y * 16 + x * 3 + c];
    const imgscale::SourceView opaqueIn{opaque.data(), 3, 2, 4, 16, 4, 1, imgscale::ChannelOrder::Rgb};
    const imgscale::TargetView opaqueOut{opaqueTarget.data(), 6, 4, 4, 24, 4, 1, imgscale::ChannelOrder::Rgb};
    const imgscale::TargetView rgbOut{rgbTarget.data(), 6, 4, 3, 18, 3, 1, imgscale::ChannelOrder::Rgb};
    Expect(imgscale::Resize("lanczos3", opaqueIn, opaqueOut).ok() && imgscale::Resize("lanczos3", in, rgbOut).ok(),
           "opaque rgba lanczos3 resize");
    same = true;
    for (int p = 0; p < 24; ++p)
        for (int c = 0; c < 4; ++c)
            same &= opaqueTarget[std::size_t(p) * 4 + c] == (c == 3 ? 255 : rgbTarget[std::size_t(p) * 3 + c]);
    Expect(same, "opaque rgba is rgb with alpha 255");
    imgscale::SourceView five = in;
    five.channels = 5;
    Expect(imgscale::Check("nearest", five, 6, 4).status == imgscale::Status::BadArgument, "5 channels refused");
    std::int32_t width = 0, height = 0;
    const imgscale::Result huge = imgscale::ScaledSize(3, 2, 1e9, width, height);
    Expect(huge.status == imgscale::Status::TooLarge && width == 0, "a scale too large");
    Expect(imgscale::ScaledSize(3, 2, 1.5, width, height).ok() && width == 4 && height == 3, "scale 1.5");
    std::printf("%s\n", failures == 0 ? "consumer: all checks hold" : "consumer: checks failed");
    return failures == 0 ? 0 : 1;
}
