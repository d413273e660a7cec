// The TIFF header check and truncation walk: the first directory's size in
// either byte order, an unknown size (no problem) when the directory lies
// beyond the bytes at hand, refusals of damaged directories, every prefix of
// a file reported until it is whole, and damaged bytes safe to walk.
#include <gtest/gtest.h>

#include <random>

#include "platform/picture/PictureStructure.h"
#include "platform/picture/TiffStructure.h"
#include "support/TiffWebpFixtures.h"

using namespace fixtures;

namespace {

std::array<std::uint16_t, 3> Grey(int x, int y) {
    const std::uint16_t v = std::uint16_t((x * 40 + y * 7) * 257 % 65536);
    return {v, v, v};
}

TEST(TiffHeader, GivesTheFirstDirectorysSizeInEitherByteOrder) {
    for (const bool big : {false, true}) {
        const Bytes file = Tiff({TiffPage{321, 17, 8, TiffCompression::None, Grey}}, big);
        const platform::PictureHeader header = platform::InspectPictureHeader(file.data(), file.size(), file.size());
        EXPECT_EQ(header.problem, "") << big;
        EXPECT_EQ(header.width, 321);
        EXPECT_EQ(header.height, 17);
        EXPECT_EQ(header.end, 0u);  // the whole file is read
    }
}

TEST(TiffHeader, ADirectoryBeyondTheHeaderLeavesTheSizeToTheDecoder) {
    // The strips first, then the directory, past the 4 KiB the check sees.
    const Bytes file = Tiff({TiffPage{100, 30, 8, TiffCompression::None, Grey}}, false, false);
    ASSERT_GT(file.size(), 9000u);
    const platform::PictureHeader header = platform::InspectPictureHeader(file.data(), 4096, file.size());
    EXPECT_EQ(header.problem, "");
    EXPECT_EQ(header.width, 0);
    EXPECT_EQ(header.height, 0);
    EXPECT_EQ(platform::InspectPictureHeader(file.data(), file.size(), file.size()).width, 100);
}

TEST(TiffHeader, RefusesWhatCannotBeAFirstPage) {
    const auto header = [](Bytes file, std::uint64_t fileSize = 0) {
        return platform::InspectPictureHeader(file.data(), file.size(), fileSize ? fileSize : file.size()).problem;
    };
    EXPECT_EQ(header({'I', 'I', 43, 0, 8, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}), "a BigTIFF file, which is not read");
    EXPECT_EQ(header({'M', 'M', 0, 42, 0, 0, 0, 4}), "the TIFF file ends before its first directory");
    EXPECT_EQ(header({'I', 'I', 42, 0, 0xf0, 0, 0, 0, 0, 0}), "the TIFF file ends before its first directory");
    EXPECT_EQ(header({'I', 'I', 42, 0, 8, 0, 0, 0, 0, 0}), "the TIFF file's first directory is empty");
    EXPECT_EQ(header({'I', 'I', 42, 0, 8, 0, 0, 0, 200, 0, 0, 0}), "the TIFF file ends inside its first directory");
    EXPECT_EQ(header({'I', 'I', 42, 0}), "the TIFF file ends inside its header");
    // A directory without ImageWidth and ImageLength: Compression alone.
    EXPECT_EQ(header({'I', 'I', 42, 0, 8, 0, 0, 0, 1, 0, 3, 1, 3, 0, 1, 0, 0, 0, 1, 0, 0, 0, 0, 0, 0, 0}),
              "the TIFF file's first directory gives no picture size");
    // A declared size is the caller's to judge against the bitmap limit.
    Bytes file = Tiff({TiffPage{1, 1, 8, TiffCompression::None, Grey}});
    file[8 + 2 + 8] = 0xff, file[8 + 2 + 9] = 0xff, file[8 + 2 + 10] = 0xff;  // width 16777215
    const platform::PictureHeader huge = platform::InspectPictureHeader(file.data(), file.size(), file.size());
    EXPECT_EQ(huge.problem, "");
    EXPECT_EQ(huge.width, 16777215);
}

TEST(TiffStructure, EveryPrefixIsReportedUntilTheFileIsWhole) {
    for (const bool directoryFirst : {true, false}) {
        SCOPED_TRACE(directoryFirst ? "directory first" : "directory last");
        const Bytes file = Tiff({TiffPage{9, 5, 16, TiffCompression::Deflate, Grey}}, false, directoryFirst);
        for (std::size_t size = 4; size < file.size(); ++size) {
            ASSERT_FALSE(platform::DescribeTruncation(file.data(), size).empty()) << size;
        }
        EXPECT_EQ(platform::DescribeTruncation(file.data(), file.size()), "");
    }
}

TEST(TiffStructure, DamagedBytesAreSafeToWalk) {
    std::mt19937 random(19);
    const Bytes starts[] = {Tiff({TiffPage{7, 6, 8, TiffCompression::PackBits, Grey}}, true),
                            Tiff({TiffPage{7, 6, 16, TiffCompression::None, Grey}}, false, false)};
    for (int round = 0; round < 4000; ++round) {
        Bytes bytes = starts[round % 2];
        for (int k = 0; k < 4; ++k) bytes[4 + random() % (bytes.size() - 4)] = std::uint8_t(random());
        bytes.resize(4 + random() % (bytes.size() - 3));
        // An answer in the file's own terms, never a crash or a read out of bounds.
        const platform::PictureHeader header =
            platform::InspectPictureHeader(bytes.data(), bytes.size(), bytes.size() + random() % 100);
        EXPECT_TRUE(header.problem.empty() || header.problem.starts_with("the TIFF file")) << header.problem;
        EXPECT_TRUE(header.width >= 0 && header.width <= UINT32_MAX && header.height >= 0);
        const std::string truncation = platform::DescribeTruncation(bytes.data(), bytes.size());
        EXPECT_TRUE(truncation.empty() || truncation.starts_with("the TIFF file ends")) << truncation;
        // A header that finds the file too short agrees with the whole-file walk.
        const std::string whole = platform::InspectPictureHeader(bytes.data(), bytes.size(), bytes.size()).problem;
        if (whole.find(" ends ") != std::string::npos) {
            EXPECT_EQ(truncation, whole);
        }
    }
}

}  // namespace
