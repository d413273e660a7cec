// 16-bit BMPs: each channel widened to 8 bits so that a full field gives 255,
// pixel for pixel as Pillow decodes the BMP Suite's 16-bit files.
#include <gtest/gtest.h>

#include <filesystem>

#include "image/CImage.h"
#include "platform/picture/BmpPicture.h"
#include "support/ImagePixels.h"
#include "support/PictureFixtures.h"

using namespace fixtures;

namespace {

namespace fs = std::filesystem;

// The eight-bit levels Pillow gives the 32 values of a 5-bit channel.
constexpr int kPillowFiveBitLevels[32] = {0,   8,   16,  24,  32,  41,  49,  57,  65,  74,  82,
                                          90,  98,  106, 115, 123, 131, 139, 148, 156, 164, 172,
                                          180, 189, 197, 205, 213, 222, 230, 238, 246, 255};

TEST(LoadBmp16, EveryFiveBitLevelWidensAsPillowReadsIt) {
    // Pixel x holds level x in red, 31 - x in green and x in blue (5-5-5).
    std::vector<std::uint16_t> pixels;
    for (int x = 0; x < 32; ++x) pixels.push_back(std::uint16_t(x << 10 | (31 - x) << 5 | x));
    const FixtureFolder folder;
    for (bool topDown : {false, true}) {
        SCOPED_TRACE(topDown ? "top-down" : "bottom-up");
        // Two rows, the second one reversed, to see the row order.
        std::vector<std::uint16_t> rows = pixels;
        rows.insert(rows.end(), pixels.rbegin(), pixels.rend());
        CImage image;
        ASSERT_TRUE(image.LoadPictureFromFile(folder.Write("555.bmp", Bmp16(32, 2, rows, {}, topDown))));
        ASSERT_EQ(image.Width(), 32);
        ASSERT_EQ(image.Height(), 2);
        for (int x = 0; x < 32; ++x) {
            const Rgb expected{std::uint8_t(kPillowFiveBitLevels[x]), std::uint8_t(kPillowFiveBitLevels[31 - x]),
                               std::uint8_t(kPillowFiveBitLevels[x])};
            EXPECT_EQ(PixelAt(image, x, 0), expected) << x;
            EXPECT_EQ(PixelAt(image, 31 - x, 1), expected) << x;
        }
    }
}

TEST(LoadBmp16, BitFieldMasksOfAnyWidthReachFullScale) {
    struct Case {
        const char* name;
        std::vector<std::uint32_t> masks;  // red, green, blue
    };
    const Case cases[] = {
        {"5-6-5", {0xF800, 0x07E0, 0x001F}},
        {"4-4-4", {0x0F00, 0x00F0, 0x000F}},
        {"2-3-1", {0x0030, 0x000E, 0x0001}},
        {"1-9-6", {0x8000, 0x7FC0, 0x003F}},
    };
    const FixtureFolder folder;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Black, white (every mask full), then each channel alone at full scale.
        const std::vector<std::uint16_t> pixels = {0, std::uint16_t(c.masks[0] | c.masks[1] | c.masks[2]),
                                                   std::uint16_t(c.masks[0]), std::uint16_t(c.masks[1]),
                                                   std::uint16_t(c.masks[2])};
        CImage image;
        ASSERT_TRUE(image.LoadPictureFromFile(folder.Write("bf.bmp", Bmp16(5, 1, pixels, c.masks))));
        EXPECT_EQ(PixelAt(image, 0, 0), (Rgb{0, 0, 0}));
        EXPECT_EQ(PixelAt(image, 1, 0), (Rgb{255, 255, 255}));
        EXPECT_EQ(PixelAt(image, 2, 0), (Rgb{255, 0, 0}));
        EXPECT_EQ(PixelAt(image, 3, 0), (Rgb{0, 255, 0}));
        EXPECT_EQ(PixelAt(image, 4, 0), (Rgb{0, 0, 255}));
    }
    // Between the ends, a 6-bit level v gives v x 255 / 63, truncated.
    for (std::uint32_t v = 0; v < 64; ++v) {
        EXPECT_EQ(platform::WidenBmpChannel(v << 5, 0x07E0), v * 255 / 63) << v;
    }
}

TEST(LoadBmp16, BitFieldsWithoutTheirMasksAreRefused) {
    Bytes bmp = Bmp16(2, 2, {1, 2, 3, 4});
    bmp[30] = 3;  // bit fields, but the pixels follow the header at once
    const FixtureFolder folder;
    CImage image;
    EXPECT_FALSE(image.LoadPictureFromFile(folder.Write("nomasks.bmp", bmp)));
}

// FNV-1a 64 of the pixels as R, G, B bytes, top row first.
std::uint64_t RgbHash(const CImage& image) {
    std::uint64_t hash = 0xcbf29ce484222325ull;
    for (int y = 0; y < image.Height(); ++y) {
        for (int x = 0; x < image.Width(); ++x) {
            const Rgb c = PixelAt(image, x, y);
            for (std::uint8_t byte : {c.r, c.g, c.b}) hash = (hash ^ byte) * 0x100000001b3ull;
        }
    }
    return hash;
}

TEST(LoadBmp16, TheBmpSuitesSixteenBitFilesMatchPillowPixelForPixel) {
    const fs::path shared = IMGSCALE_SHARED_PICTURES;
    if (!fs::is_directory(shared / "real/bmp/bmpsuite_g")) GTEST_SKIP() << "no BMP Suite at " << shared;
    // Hashes of Pillow 9.4's RGB decode of each file. The alpha bits of the
    // last two are ignored, as Pillow ignores them.
    struct Reference {
        const char* file;
        int width, height;
        std::uint64_t hash;
    };
    const Reference references[] = {
        {"real/bmp/bmpsuite_g/rgb16.bmp", 127, 64, 0xbbc59bc8b086aec4ull},
        {"real/bmp/bmpsuite_g/rgb16-565.bmp", 127, 64, 0x4e13ed52b57e658cull},
        {"real/bmp/bmpsuite_g/rgb16-565pal.bmp", 127, 64, 0x4e13ed52b57e658cull},
        {"real/bmp/bmpsuite_g/rgb16bfdef.bmp", 127, 64, 0xbbc59bc8b086aec4ull},
        {"bad/bmpsuite_q/rgb16faketrns.bmp", 127, 64, 0xbbc59bc8b086aec4ull},
        {"bad/bmpsuite_q/rgba16-5551.bmp", 127, 64, 0xbbc59bc8b086aec4ull},
    };
    for (const Reference& reference : references) {
        SCOPED_TRACE(reference.file);
        CImage image;
        ASSERT_TRUE(image.LoadPictureFromFile((shared / reference.file).string()));
        ASSERT_EQ(image.Width(), reference.width);
        ASSERT_EQ(image.Height(), reference.height);
        EXPECT_EQ(RgbHash(image), reference.hash);
    }
}

}  // namespace
