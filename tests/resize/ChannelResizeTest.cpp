// ResizeChannels against a plain reference: every channel resampled on its
// own by the method's plain reference (premultiplied by the alpha with the
// rounding written out in floating point, for every method but nearest, and
// divided back the same way), byte for byte, over many sizes, on every SIMD
// target compiled in and with one, two and many threads.
#include <gtest/gtest.h>

#include <hwy/targets.h>

#include <algorithm>
#include <cmath>
#include <random>
#include <vector>

#include "image/CImage.h"
#include "resize/ChannelResize.h"
#include "resize/ImageResize.h"
#include "resize/Methods.h"
#include "resize/RowSchedule.h"
#include "resize/SmoothAxis.h"
#include "resize/Superres.h"
#include "support/ReferenceResize.h"
#include "support/SmoothReference.h"
#include "support/StretchReference.h"

namespace {

using platform::ChannelImage;

struct SizeCase {
    std::int32_t sourceWidth, sourceHeight, targetWidth, targetHeight;
};

// The fixed list covers one-pixel sides, equal sizes, whole factors such as 13x7 to 104x56 and
// long thin shapes that grow on one axis while they shrink on the other. The generator's seed is
// fixed, so a run sees the same sizes as the last one and a failure can be repeated.
std::vector<SizeCase> SizeCases() {
    std::vector<SizeCase> cases = {{1, 1, 1, 1},     {1, 1, 7, 5},   {1, 9, 13, 3},   {9, 1, 3, 13},  {2, 2, 3, 3},
                                   {4, 4, 2, 2},     {5, 3, 40, 24}, {40, 24, 5, 3},  {64, 48, 8, 6}, {13, 7, 104, 56},
                                   {33, 33, 33, 33}, {31, 2, 29, 2}, {300, 5, 7, 40}, {7, 40, 300, 5}};
    // Source widths 1 to 20 become target widths 3 to 41, so row lengths fall on both sides of the
    // usual vector lengths and leave tails of many sizes for the SIMD code to finish.
    for (std::int32_t width = 1; width <= 20; ++width) cases.push_back({width, 3, 2 * width + 1, 4});
    std::mt19937 random(20261231);
    std::uniform_int_distribution<std::int32_t> side(1, 90);
    // Braced initialisers are evaluated from left to right, so the four draws reach the four
    // fields in a set order. Passed as plain function arguments they could be drawn in another
    // order.
    for (int i = 0; i < 40; ++i) cases.push_back({side(random), side(random), side(random), side(random)});
    return cases;
}

// Random samples; alphas 0 and 255 each in about a quarter of the pixels,
// so that hidden colour, opaque colour and everything between all occur.
ChannelImage RandomPicture(std::int32_t width, std::int32_t height, int channels, std::mt19937& random) {
    // The generator comes in by reference, so each call continues its sequence. An added or
    // dropped call changes the pictures of the calls after it.
    ChannelImage picture;
    picture.Allocate(width, height, channels);
    const bool alpha = picture.HasAlpha();
    for (std::int32_t y = 0; y < height; ++y) {
        std::uint8_t* pixel = picture.Row(y);
        for (std::int32_t x = 0; x < width; ++x, pixel += channels) {
            for (int c = 0; c < channels; ++c) pixel[c] = std::uint8_t(random());
            if (alpha) {
                // Kinds 2 and 3 keep the random alpha drawn above, which is how the values between
                // 0 and 255 come about. The colour bytes under an alpha of 0 stay random, so a
                // resize that let them through would show.
                const unsigned kind = random() % 4;
                if (kind == 0) pixel[channels - 1] = 0;
                if (kind == 1) pixel[channels - 1] = 255;
            }
        }
    }
    return picture;
}

// Rounds to the nearest byte with halves going up. Colour 200 at alpha 128 gives 25600 / 255 =
// 100.39, plus 0.5 and floored, so 100.
std::uint8_t PlainPremultiply(unsigned colour, unsigned alpha) {
    return std::uint8_t(std::floor(colour * alpha / 255.0 + 0.5));
}

// The inverse of the step above up to rounding: 100 at alpha 128 gives 199.22, so 199 and not the
// 200 it started from. Alpha 0 returns early because it would divide by zero. The upper bound is
// needed because colour and alpha are resampled separately and a colour can end up above its
// alpha: 130 at alpha 128 would give 259, which does not fit a byte.
std::uint8_t PlainUnpremultiply(unsigned colour, unsigned alpha) {
    if (alpha == 0) return 0;
    return std::uint8_t(std::min(255.0, std::floor(colour * 255.0 / alpha + 0.5)));
}

// One plane (width x height bytes) resampled by the plain reference of the
// catalogue's method `index`, as the three colour bytes of a picture.
std::vector<std::uint8_t> ReferencePlane(std::size_t index, const std::vector<std::uint8_t>& plane,
                                         const SizeCase& size) {
    stretch_test::Picture source(size.sourceWidth, size.sourceHeight);
    stretch_test::Picture target(size.targetWidth, size.targetHeight);
    for (std::int32_t y = 0; y < size.sourceHeight; ++y) {
        for (std::int32_t x = 0; x < size.sourceWidth; ++x) {
            std::uint8_t* pixel = source.at(x, y);
            // The references work on three-byte pixels, so the plane's value goes into all three
            // bytes as a grey. The plane is packed, with a row every sourceWidth bytes, while the
            // picture has a stride of its own.
            pixel[0] = pixel[1] = pixel[2] = plane[std::size_t(y) * std::size_t(size.sourceWidth) + std::size_t(x)];
        }
    }
    // Both buffers are views onto the pictures above. What a reference writes through `to` lands
    // in target, which is read back at the end.
    const reference::Buffer from{source.bytes.data(), source.width, source.height, source.stride};
    const reference::MutableBuffer to{target.bytes.data(), target.width, target.height, target.stride};
    const std::string_view name = ImageResize::Methods()[index].name;
    // The choice goes by name, and these branches are the only places that write target. A
    // catalogue entry with a new name needs a branch of its own here, or its expected plane would
    // be a picture that no method has filled.
    if (name == "nearest") reference::Nearest(from, to);
    if (name == "halftone") {
        stretch_test::FixedPointHalftone(target, {0, 0, size.targetWidth, size.targetHeight}, source,
                                         {0, 0, size.sourceWidth, size.sourceHeight});
    }
    if (name == "bilinear") reference::Bilinear(from, to);
    if (name == "bicubic") reference::Smooth(from, to, SmoothFilter::Bicubic);
    if (name == "lanczos3") reference::Smooth(from, to, SmoothFilter::Lanczos3);
    if (name == "superres") {
        // Its plain scalar path, on the plane as grey.
        CImage grey;
        EXPECT_TRUE(grey.CreateNewImageForOverwrite(source.width, source.height));
        for (std::int32_t y = 0; y < source.height; ++y) {
            // Rows are copied one at a time, 3 x width bytes each, because the two pictures can
            // have different strides.
            std::copy_n(source.bytes.data() + std::size_t(y) * std::size_t(source.stride), 3 * source.width,
                        grey.Pointer() + std::size_t(y) * std::size_t(grey.Stride()));
        }
        const std::shared_ptr<CImage> enlarged =
            ResizeImageSuperres(grey, target.width, target.height, ActiveSuperresWeights(), SuperresPath::Reference);
        for (std::int32_t y = 0; y < target.height; ++y) {
            std::copy_n(enlarged->Pointer() + std::size_t(y) * std::size_t(enlarged->Stride()), 3 * target.width,
                        target.bytes.data() + std::size_t(y) * std::size_t(target.stride));
        }
    }
    std::vector<std::uint8_t> result;
    for (std::int32_t y = 0; y < size.targetHeight; ++y) {
        // Only byte 0 of each pixel is kept, which turns the grey result back into a packed plane
        // with a row every targetWidth bytes.
        for (std::int32_t x = 0; x < size.targetWidth; ++x) result.push_back(target.at(x, y)[0]);
    }
    return result;
}

// Splits the source into one plane per channel, resamples each through ReferencePlane and weaves
// the results together again. Alpha goes through as a plane like the others.
ChannelImage Reference(std::size_t index, const ChannelImage& source, const SizeCase& size) {
    const int channels = source.channels;
    // Nearest copies pixels without mixing them, so it needs no weighting by alpha. Weighting
    // would also cost it the colour under alpha 0, which would come back as 0.
    const bool premultiply = source.HasAlpha() && ImageResize::Methods()[index].name != "nearest";
    ChannelImage target;
    target.Allocate(size.targetWidth, size.targetHeight, channels);
    for (int c = 0; c < channels; ++c) {
        std::vector<std::uint8_t> plane;
        for (std::int32_t y = 0; y < source.height; ++y) {
            for (std::int32_t x = 0; x < source.width; ++x) {
                const std::uint8_t* pixel = source.Row(y) + std::size_t(x) * std::size_t(channels);
                // The last channel is never multiplied. In a picture with alpha it is the alpha
                // itself, and without alpha premultiply is false, so the flag has no effect.
                const bool colour = c < channels - 1;
                plane.push_back(premultiply && colour ? PlainPremultiply(pixel[c], pixel[channels - 1]) : pixel[c]);
            }
        }
        const std::vector<std::uint8_t> resampled = ReferencePlane(index, plane, size);
        for (std::int32_t y = 0; y < target.height; ++y) {
            for (std::int32_t x = 0; x < target.width; ++x) {
                target.Row(y)[std::size_t(x) * std::size_t(channels) + std::size_t(c)] =
                    resampled[std::size_t(y) * std::size_t(target.width) + std::size_t(x)];
            }
        }
    }
    // This has to wait until every channel is resampled, since the divisor is the resampled alpha
    // and not the source's. The inner loop stops before the alpha, so that byte stays intact while
    // the colours are divided by it.
    if (premultiply) {
        for (std::int32_t y = 0; y < target.height; ++y) {
            std::uint8_t* pixel = target.Row(y);
            for (std::int32_t x = 0; x < target.width; ++x, pixel += channels) {
                for (int c = 0; c < channels - 1; ++c) pixel[c] = PlainUnpremultiply(pixel[c], pixel[channels - 1]);
            }
        }
    }
    return target;
}

// The parameter is an index into the method catalogue, so a failing instance points at one method.
class ChannelDifferential : public ::testing::TestWithParam<std::size_t> {
protected:
    // The SIMD target, the thread count and the bytes per thread are settings that outlive a test.
    // A failed ASSERT leaves the test body at once, so they are reset here, which still runs then,
    // and not at the end of the body.
    void TearDown() override {
        hwy::SetSupportedTargetsForTest(0);
        ImageResize::SetThreadCount(0);
        ImageResize::testing::SetBytesPerThread(0);
    }
};

TEST_P(ChannelDifferential, EveryChannelCountTargetAndThreadCountMatchesThePlainReference) {
    const std::size_t index = GetParam();
    const ImageResize::Method& method = ImageResize::Methods()[index];
    // The seed depends only on the index, so a method gets the same pictures whether it runs alone
    // or after the others.
    std::mt19937 random(std::uint32_t(31 + index));
    const auto targets = hwy::SupportedAndGeneratedTargets();
    // With no targets the innermost checks would never run and the test would pass without
    // comparing anything.
    ASSERT_FALSE(targets.empty());
    for (int channels : {1, 2, 3, 4}) {
        for (const SizeCase& size : SizeCases()) {
            const ChannelImage source = RandomPicture(size.sourceWidth, size.sourceHeight, channels, random);
            // The expected picture is built once per source and serves every target and thread
            // count, so two runs that differ from each other cannot both pass.
            const ChannelImage expected = Reference(index, source, size);
            for (std::int64_t simdTarget : targets) {
                hwy::SetSupportedTargetsForTest(simdTarget);
                for (int threads : {1, 2, 7}) {
                    // Many threads on small pictures: bands of a row or two.
                    ImageResize::SetThreadCount(threads);
                    // Threads are normally given out by the amount of work, and the sizes here are
                    // too small for a second one: 90x90 with four channels is 32400 bytes. One
                    // byte per thread lifts that limit, so the setting of 2 or 7 takes effect as
                    // far as the rows allow.
                    ImageResize::testing::SetBytesPerThread(threads > 1 ? 1 : 0);
                    const ChannelImage result =
                        ImageResize::ResizeChannels(method, source, size.targetWidth, size.targetHeight);
                    ASSERT_EQ(result.channels, channels);
                    ASSERT_EQ(result.bytes, expected.bytes)
                        << method.name << ", " << channels << " channels, " << size.sourceWidth << "x"
                        << size.sourceHeight << " -> " << size.targetWidth << "x" << size.targetHeight << " on "
                        << hwy::TargetName(simdTarget) << " with " << threads << " threads";
                }
            }
        }
    }
}

// The range is half open and gives indices 0 to 5, so a seventh method needs a larger end. The
// method names become parts of test names, where googletest accepts only letters, digits and
// underscores.
INSTANTIATE_TEST_SUITE_P(Methods, ChannelDifferential, ::testing::Range<std::size_t>(0, 6),
                         [](const auto& info) { return std::string(ImageResize::Methods()[info.param].name); });

// A red disc on transparent green, enlarged and reduced: wherever a result
// pixel shows anything, it is pure red; resampling straight colour would
// mix the hidden green into the edge.
TEST(ChannelResize, HiddenColourNeverBleedsIntoTheEdge) {
    ChannelImage disc;
    disc.Allocate(40, 30, 4);
    for (std::int32_t y = 0; y < disc.height; ++y) {
        for (std::int32_t x = 0; x < disc.width; ++x) {
            std::uint8_t* pixel = disc.Row(y) + 4 * x;
            // (19.5, 14.5) is the centre of the 40x30 picture in pixel coordinates, so the disc is
            // symmetric on both axes.
            const double dx = x - 19.5, dy = y - 14.5, distance = std::sqrt(dx * dx + dy * dy);
            // Cover is 1 up to distance 9 and falls to 0 at distance 10, a soft rim one pixel
            // wide. At 9.5 it is 0.5, stored as alpha 128.
            const double cover = std::clamp(10.0 - distance, 0.0, 1.0);
            pixel[0] = 0, pixel[1] = 255, pixel[2] = 0, pixel[3] = std::uint8_t(std::lround(255 * cover));
            // The test is on the stored alpha and not on cover. A rim pixel whose cover rounds to
            // alpha 0 therefore stays green, and every pixel that shows at all is pure red.
            if (pixel[3] > 0) pixel[1] = 0, pixel[2] = 255;
        }
    }
    for (const ImageResize::Method& method : ImageResize::Methods()) {
        for (const auto& [width, height] : {std::pair{173, 101}, std::pair{13, 9}}) {
            const ChannelImage result = ImageResize::ResizeChannels(method, disc, width, height);
            int visible = 0, partial = 0;
            for (std::int32_t y = 0; y < height; ++y) {
                for (std::int32_t x = 0; x < width; ++x) {
                    const std::uint8_t* pixel = result.Row(y) + 4 * x;
                    // Under alpha 0 the colour is free. Nearest, for one, copies the hidden green
                    // along with its alpha.
                    if (pixel[3] == 0) continue;
                    ++visible;
                    if (pixel[3] < 255) ++partial;
                    // Exact equality is fair here. Red is 255 wherever alpha is above 0, so
                    // premultiplied red equals alpha in every source pixel, both planes resample
                    // to the same bytes, and a x 255 / a is 255. Premultiplied green is 0
                    // everywhere.
                    ASSERT_EQ(pixel[2], 255) << method.name << " at " << x << ", " << y;
                    ASSERT_EQ(pixel[1], 0) << method.name << " at " << x << ", " << y;
                    ASSERT_EQ(pixel[0], 0) << method.name << " at " << x << ", " << y;
                }
            }
            // Guards against a fully transparent result, which the loop above would skip pixel by
            // pixel and accept.
            EXPECT_GT(visible, 0) << method.name;
            if (method.name != "nearest") {
                EXPECT_GT(partial, 0) << method.name << ": the edge is smooth";
            }
        }
    }
}

// A method with a plane entry gets every channel through it, one plane at a
// time, premultiplied as through its bitmap entry: the nearest neighbour as
// a plane method gives the bitmap path's bytes.
void NearestPlane(const ImageResize::Plane& source, const ImageResize::Plane& target) {
    for (std::int32_t y = 0; y < target.height; ++y) {
        // The division rounds down, so the largest row, (target.height - 1) x source.height /
        // target.height, stays below source.height. The product is taken in 64 bits, which keeps
        // large sides from overflowing.
        const std::int64_t sy = std::int64_t(y) * source.height / target.height;
        for (std::int32_t x = 0; x < target.width; ++x) {
            const std::int64_t sx = std::int64_t(x) * source.width / target.width;
            target.data[y * target.stride + x] = source.data[sy * source.stride + sx];
        }
    }
}

TEST(ChannelResize, APlaneEntryTakesEveryChannelOnItsOwn) {
    // The test relies on entry 0 being nearest and on its formula, hence the check of the name
    // before its bitmap entry is borrowed.
    const ImageResize::Method& nearest = ImageResize::Methods()[0];
    ASSERT_EQ(nearest.name, "nearest");
    std::mt19937 random(5);
    for (bool premultiplies : {false, true}) {
        // The two methods differ only in resizePlane, which the second leaves at its default, and
        // in their names. Any difference in the bytes must then come from the route through single
        // planes.
        const ImageResize::Method planes{.name = "planes",
                                         .label = "planes",
                                         .resize = nearest.resize,
                                         .premultiplies = premultiplies,
                                         .resizePlane = NearestPlane};
        const ImageResize::Method bitmaps{
            .name = "bitmaps", .label = "bitmaps", .resize = nearest.resize, .premultiplies = premultiplies};
        for (int channels : {1, 2, 3, 4}) {
            // Whole factors, where the two nearest formulas agree.
            const ChannelImage source = RandomPicture(23, 17, channels, random);
            // 69 is 3 x 23 and 34 is 2 x 17, so target column 7 reads source column 7 x 23 / 69 =
            // 2, the third block of three.
            EXPECT_EQ(ImageResize::ResizeChannels(planes, source, 69, 34).bytes,
                      ImageResize::ResizeChannels(bitmaps, source, 69, 34).bytes)
                << channels << " channels, premultiplied " << premultiplies;
        }
    }
}

}  // namespace
