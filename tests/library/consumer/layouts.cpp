// Every channel count (1 to 4, alpha translucent and opaque, both orders)
// read and written through views of many layouts: pixels with gaps, rows
// and pixels in reverse (negative strides), each in a buffer that ends at
// its last byte, so that a sanitizer build sees any byte read or written
// beyond it. Every result must be the bytes of the packed call. Exits 0
// when all hold.
#include <imgscale/imgscale.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <random>
#include <string_view>
#include <vector>

namespace {

// The default values describe a packed view. A gap is added after each pixel and once more at the
// end of each row.
struct Layout {
    int gap = 0;  // bytes between pixels
    bool flipRows = false;
    bool flipPixels = false;
};

// A view of width x height pixels of `channels` in `buffer`, which it fills
// exactly (no byte after the last pixel's last channel).
template <class View>
View Place(std::vector<std::uint8_t>& buffer, std::int32_t width, std::int32_t height, int channels,
           imgscale::ChannelOrder order, const Layout& layout) {
    // With 3 channels, a gap of 3 and a width of 5, a pixel step is 6 bytes and a row step 33.
    const std::ptrdiff_t pixel = channels + layout.gap, row = pixel * width + layout.gap;
    // The last row counts only up to its last pixel's channels, so no trailing gap hides an
    // overrun. In the example above, a height of 2 gives 33 + 24 + 3 = 60 bytes.
    buffer.assign(std::size_t(row) * std::size_t(height - 1) + std::size_t(pixel) * std::size_t(width - 1) +
                      std::size_t(channels),
                  0);
    View view{buffer.data(), width, height, channels, row, pixel, 1, order};
    // The start moves to the last row before the stride turns negative, so row 0 lies at the
    // buffer's end and the view still covers the same bytes. Both flips can combine, as each moves
    // the start along its own axis.
    if (layout.flipRows) view.data += (height - 1) * row, view.rowStride = -row;
    if (layout.flipPixels) view.data += (width - 1) * pixel, view.pixelStride = -pixel;
    return view;
}

// Coordinates are the view's own, so callers need not know about gaps or flips: a negative stride
// walks back from the moved start.
std::uint8_t& At(const imgscale::TargetView& view, std::int32_t x, std::int32_t y, int c) {
    return view.data[y * view.rowStride + x * view.pixelStride + c * view.channelStride];
}

}  // namespace

int main() {
    // A fixed seed gives the same sizes and pixels on each run, so a failure can be repeated.
    std::mt19937 random(7);
    const std::span<const imgscale::Method> methods = imgscale::Methods();
    int cases = 0, failures = 0;
    for (int trial = 0; trial < 240; ++trial) {
        // The divisors 4, 12 and 24 step through channels, opacity and order independently: 24
        // combinations, ten times each in 240 trials. Trial 17 has 2 channels, varied alpha and
        // Rgb order.
        const int channels = 1 + trial % 4;
        const bool opaque = (trial / 4) % 3 == 0;
        const auto order = (trial / 12) % 2 ? imgscale::ChannelOrder::Rgb : imgscale::ChannelOrder::Bgr;
        const std::string_view method = methods[std::size_t(trial) % methods.size()].name;
        // Sizes start at 1, which Place relies on when it subtracts 1 from width and height.
        const std::int32_t width = 1 + std::int32_t(random() % 70), height = 1 + std::int32_t(random() % 40);
        const std::int32_t newWidth = 1 + std::int32_t(random() % 90), newHeight = 1 + std::int32_t(random() % 50);

        std::vector<std::uint8_t> packed(std::size_t(width) * std::size_t(height) * std::size_t(channels));
        for (std::size_t i = 0; i < packed.size(); ++i) {
            // With 2 or 4 channels the last one is alpha: for 4 channels, byte 7 is the second
            // pixel's alpha.
            const bool alpha = channels % 2 == 0 && i % std::size_t(channels) == std::size_t(channels - 1);
            packed[i] = alpha && opaque ? 255 : std::uint8_t(random());
        }
        const imgscale::SourceView in{packed.data(), width, height, channels, width * channels, channels, 1, order};
        std::vector<std::uint8_t> expected(std::size_t(newWidth) * std::size_t(newHeight) * std::size_t(channels));
        const imgscale::TargetView out{expected.data(),     newWidth, newHeight, channels,
                                       newWidth * channels, channels, 1,         order};
        if (!imgscale::Resize(method, in, out).ok()) {
            std::printf("FAILED: packed %d channels\n", channels);
            ++failures;
            continue;
        }
        // The bits of index choose the layout: 5 is gaps plus reversed pixels, with rows in order.
        // Index 0 repeats the packed layout.
        for (int index = 0; index < 8; ++index) {
            const Layout layout{index & 1 ? 3 : 0, (index & 2) != 0, (index & 4) != 0};
            std::vector<std::uint8_t> from, to;
            // The source is first a writable view so that At can fill it; the read-only view below
            // shares its buffer.
            imgscale::TargetView source = Place<imgscale::TargetView>(from, width, height, channels, order, layout);
            for (std::int32_t y = 0; y < height; ++y)
                for (std::int32_t x = 0; x < width; ++x)
                    for (int c = 0; c < channels; ++c)
                        At(source, x, y, c) = packed[std::size_t((y * width + x) * channels + c)];
            const imgscale::SourceView view{
                source.data, source.width, source.height, source.channels, source.rowStride, source.pixelStride,
                1,           order};
            const imgscale::TargetView target =
                Place<imgscale::TargetView>(to, newWidth, newHeight, channels, order, layout);
            ++cases;
            // Threads run from 1 to 3 with the index, so the result must not depend on the thread
            // count either.
            if (!imgscale::Resize(method, view, target, {.threads = 1 + index % 3}).ok()) {
                std::printf("FAILED: layout %d of %d channels\n", index, channels);
                ++failures;
                continue;
            }
            bool same = true;
            for (std::int32_t y = 0; y < newHeight; ++y)
                for (std::int32_t x = 0; x < newWidth; ++x)
                    for (int c = 0; c < channels; ++c)
                        same &= At(target, x, y, c) == expected[std::size_t((y * newWidth + x) * channels + c)];
            if (!same) {
                // A string_view need not end in a zero byte, so its length is passed along.
                std::printf("FAILED: %.*s, %d channels, layout %d differs from packed\n", int(method.size()),
                            method.data(), channels, index);
                ++failures;
            }
        }
    }
    std::printf("layouts: %d cases, %s\n", cases, failures == 0 ? "all hold" : "checks failed");
    return failures == 0 ? 0 : 1;
}
