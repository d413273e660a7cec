// Uses libimgscale as another program would: lists the catalogue, doubles a
// 3 x 2 picture kept in rows wider than its pixels with nearest neighbour
// and checks every byte, and checks that mistakes come back as values.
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
    imgscale::SourceView grey = in;
    grey.channels = 1;
    grey.pixelStride = 1;
    Expect(imgscale::Resize("nearest", grey, out).status == imgscale::Status::UnsupportedChannels, "grey refused");
    std::int32_t width = 0, height = 0;
    const imgscale::Result huge = imgscale::ScaledSize(3, 2, 1e9, width, height);
    Expect(huge.status == imgscale::Status::TooLarge && width == 0, "a scale too large");
    Expect(imgscale::ScaledSize(3, 2, 1.5, width, height).ok() && width == 4 && height == 3, "scale 1.5");
    std::printf("%s\n", failures == 0 ? "consumer: all checks hold" : "consumer: checks failed");
    return failures == 0 ? 0 : 1;
}
