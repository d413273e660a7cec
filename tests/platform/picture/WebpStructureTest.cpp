// The WebP header check and truncation walk: the size from a lossless, a
// lossy and an extended file's first chunk, refusals of a short file and of
// a first chunk that is no picture, every prefix reported until the file is
// whole, and damaged bytes safe to walk.
#include <gtest/gtest.h>

#include <random>

#include "platform/picture/PictureStructure.h"
#include "support/TiffWebpFixtures.h"

using namespace fixtures;

namespace {

QImage Gradient(int width, int height, bool alpha) {
    QImage image(width, height, alpha ? QImage::Format_ARGB32 : QImage::Format_RGB32);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) image.setPixel(x, y, qRgba(x * 5, y * 9, 77, alpha ? 20 + x : 255));
    return image;
}

TEST(WebpHeader, GivesTheSizeOfEachKindOfFirstChunk) {
    const struct {
        const char* name;
        Bytes file;
        const char* chunk;
    } cases[] = {
        {"lossless", Webp(Gradient(37, 11, false), 100), "VP8L"},
        {"lossy", Webp(Gradient(37, 11, false), 80), "VP8 "},
        {"lossy with alpha", Webp(Gradient(37, 11, true), 80), "VP8X"},
    };
    for (const auto& c : cases) {
        ASSERT_EQ(std::string(c.file.begin() + 12, c.file.begin() + 16), c.chunk) << c.name;
        const platform::PictureHeader header =
            platform::InspectPictureHeader(c.file.data(), c.file.size(), c.file.size());
        EXPECT_EQ(header.problem, "") << c.name;
        EXPECT_EQ(header.width, 37) << c.name;
        EXPECT_EQ(header.height, 11) << c.name;
    }
}

TEST(WebpHeader, RefusesAShortFileAndAFirstChunkThatIsNoPicture) {
    const Bytes file = Webp(Gradient(8, 8, false), 100);
    EXPECT_EQ(platform::InspectPictureHeader(file.data(), 64, file.size() - 1).problem,
              "the WebP file ends before its last chunk");
    Bytes junk = file;
    std::copy_n("ICCP", 4, junk.begin() + 12);
    EXPECT_EQ(platform::InspectPictureHeader(junk.data(), junk.size(), junk.size()).problem,
              "the WebP file does not start with a picture");
}

TEST(WebpStructure, EveryPrefixIsReportedUntilTheFileIsWhole) {
    for (const Bytes& file : {Webp(Gradient(20, 9, false), 100), Webp(Gradient(20, 9, true), 70)}) {
        for (std::size_t size = 12; size < file.size(); ++size) {
            ASSERT_FALSE(platform::DescribeTruncation(file.data(), size).empty()) << size;
        }
        EXPECT_EQ(platform::DescribeTruncation(file.data(), file.size()), "");
    }
}

TEST(WebpStructure, DamagedBytesAreSafeToWalk) {
    std::mt19937 random(23);
    const Bytes start = Webp(Gradient(9, 9, true), 60);
    for (int round = 0; round < 4000; ++round) {
        Bytes bytes = start;
        for (int k = 0; k < 4; ++k) bytes[12 + random() % (bytes.size() - 12)] = std::uint8_t(random());
        if (round % 3 == 0) bytes[4 + random() % 4] = std::uint8_t(random());  // the RIFF size
        bytes.resize(12 + random() % (bytes.size() - 11));
        // An answer in the file's own terms, never a crash or a read out of bounds.
        const platform::PictureHeader header = platform::InspectPictureHeader(bytes.data(), bytes.size(), bytes.size());
        EXPECT_TRUE(header.problem.empty() || header.problem.starts_with("the WebP file")) << header.problem;
        EXPECT_TRUE(header.width >= 0 && header.width <= (1 << 24) && header.height <= (1 << 24));
        const std::string truncation = platform::DescribeTruncation(bytes.data(), bytes.size());
        EXPECT_TRUE(truncation.empty() || truncation == "the WebP file ends before its last chunk") << truncation;
        // A header that finds the file too short agrees with the whole-file walk.
        const std::string whole = platform::InspectPictureHeader(bytes.data(), bytes.size(), bytes.size()).problem;
        if (whole.find(" ends ") != std::string::npos) {
            EXPECT_EQ(truncation, whole);
        }
    }
}

}  // namespace
