// imgscale-cli on TIFF and WebP input: resized and compared like the other
// kinds, an oversized TIFF refused from its header with its size, and
// libtiff's messages shown only with --verbose.
#include <gtest/gtest.h>

#include <regex>

#include "support/CliTestSupport.h"
#include "support/TiffWebpFixtures.h"

namespace {

using namespace clitest;

// Multiplying by 257 repeats a byte in both halves of a 16-bit sample: 50 becomes 12850, or
// 0x3232. Reduced to 8 bits it is exactly 50 again, so no rounding enters the comparison. For the
// 5x4 pictures the largest values are 200, 180 and 140, all within a byte.
std::array<std::uint16_t, 3> Samples(int x, int y) {
    return {std::uint16_t((x * 50) * 257), std::uint16_t((y * 60) * 257), std::uint16_t(((x + y) * 20) * 257)};
}

// The 8-bit pixel the samples give, in a Picture's blue, green, red order.
std::array<std::uint8_t, 3> Bgr(int x, int y) {
    const auto s = Samples(x, y);
    return {std::uint8_t(s[2] / 257), std::uint8_t(s[1] / 257), std::uint8_t(s[0] / 257)};
}

QImage Image(int width, int height) {
    QImage image(width, height, QImage::Format_RGB32);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
            // qRgb takes red, green, blue while Bgr gives blue first, hence the reversed indexes.
            const auto p = Bgr(x, y);
            image.setPixel(x, y, qRgb(p[2], p[1], p[0]));
        }
    return image;
}

// This holds for the nearest method only: at twice the size, target pixels 0 and 1 both come from
// source pixel 0, which the integer division by 2 gives.
void ExpectDoubled(const Picture& result, int width, int height) {
    ASSERT_EQ(result.width, 2 * width);
    ASSERT_EQ(result.height, 2 * height);
    for (int y = 0; y < result.height; ++y)
        for (int x = 0; x < result.width; ++x) {
            const auto p = Bgr(x / 2, y / 2);
            // Comparing the three channels as vectors makes a failure print the whole pixel.
            ASSERT_EQ(std::vector<std::uint8_t>(result.At(x, y), result.At(x, y) + 3),
                      std::vector<std::uint8_t>(p.begin(), p.end()))
                << x << "," << y;
        }
}

TEST(CliTiffWebp, ResizesAndComparesLikeTheOtherKinds) {
    ScratchFolder folder;
    const fixtures::TiffPage page{5, 4, 16, fixtures::TiffCompression::Deflate, Samples};
    WriteBytes(folder.Path("scan.tif"), fixtures::Tiff({page}, true, false));
    // ExpectDoubled allows no difference, so the WebP has to hold the pixels without loss.
    WriteBytes(folder.Path("web.webp"), fixtures::Webp(Image(5, 4), 100));
    for (const char* name : {"scan.tif", "web.webp"}) {
        SCOPED_TRACE(name);
        const CliRun run = RunCli({"resize", folder.Path(name), folder.Path("out.bmp"), "--method", "nearest"});
        ASSERT_EQ(run.exitCode, 0) << run.err;
        EXPECT_TRUE(run.out.starts_with("5x4 -> 10x8 nearest ")) << run.out;
        ExpectDoubled(ReadBmpFile(folder.Path("out.bmp")), 5, 4);
        const CliRun compare = RunCli({"compare", folder.Path(name), "--json"});
        EXPECT_EQ(compare.exitCode, 0) << compare.err;
        EXPECT_NE(compare.out.find("\"bilinear\""), std::string::npos) << compare.out;
    }
}

TEST(CliTiffWebp, AnOversizedTiffIsRefusedWithItsSize) {
    ScratchFolder folder;
    // The file holds the data of a single pixel; only its header is changed below to claim more.
    fixtures::Bytes tiff = fixtures::Tiff({fixtures::TiffPage{1, 1, 8, fixtures::TiffCompression::None, Samples, 1}});
    // The first two entries are ImageWidth and ImageLength, LONG values.
    for (const std::size_t at : {8 + 2 + 8, 8 + 2 + 12 + 8}) {
        tiff[at] = 0xa0, tiff[at + 1] = 0x86, tiff[at + 2] = 0x01, tiff[at + 3] = 0;  // 100000
    }
    WriteBytes(folder.Path("huge.tif"), tiff);
    const CliRun run = RunCli({"resize", folder.Path("huge.tif"), folder.Path("out.bmp")});
    EXPECT_EQ(run.exitCode, 1);
    // A row takes 3 x 100000 = 300000 bytes, already a multiple of 4, and 100000 rows make the
    // 30000000000 in the message.
    EXPECT_EQ(run.err, "imgscale-cli: cannot read '" + folder.Path("huge.tif") +
                           "': a 100000x100000 picture is too large (30000000000 bytes, the limit is 2147483647)\n");
}

TEST(CliTiffWebp, LibtiffsMessagesShowOnlyWithVerbose) {
    ScratchFolder folder;
    fixtures::Bytes tiff = fixtures::Tiff({fixtures::TiffPage{3, 2, 8, fixtures::TiffCompression::None, Samples}});
    // The last entry, PlanarConfiguration (284), becomes a tag libtiff does not know.
    const std::size_t last = 8 + 2 + 9 * 12;
    // This makes sure that the tenth entry really is the one meant before it is overwritten; a
    // change in the fixture's entries would stop the test here.
    ASSERT_EQ(tiff[last] | tiff[last + 1] << 8, 284);
    // TIFF entries are sorted by tag, and 65000 is above 284, so the order still holds. Without
    // PlanarConfiguration the default applies, samples stored together, and the picture still
    // decodes.
    tiff[last] = 0xe8, tiff[last + 1] = 0xfd;  // 65000
    WriteBytes(folder.Path("odd.tif"), tiff);
    const CliRun quiet = RunCli({"resize", folder.Path("odd.tif"), folder.Path("quiet.bmp")});
    const CliRun verbose = RunCli({"resize", folder.Path("odd.tif"), folder.Path("verbose.bmp"), "--verbose"});
    EXPECT_EQ(quiet.exitCode, 0) << quiet.err;
    EXPECT_EQ(verbose.exitCode, 0) << verbose.err;
    EXPECT_EQ(quiet.err, "");
    // One or more lines may come, but each must carry the prefix and name the tag.
    EXPECT_TRUE(std::regex_match(verbose.err, std::regex("(imgscale-cli: qt: [^\n]*65000[^\n]*\n)+"))) << verbose.err;
    EXPECT_EQ(ReadFileBytes(folder.Path("quiet.bmp")), ReadFileBytes(folder.Path("verbose.bmp")));
}

}  // namespace
