// Every reference picture, when the shared collection is present: valid files
// load, malformed and hostile ones load or fail cleanly. A crash, a hang or a
// runaway allocation ends the test binary, which is the failure this guards
// against; the list of valid files that do not load is printed with reasons.
#include <gtest/gtest.h>

#include <QLoggingCategory>
#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <iterator>
#include <string>
#include <vector>

#include "image/CImage.h"
#include "platform/gdi/Gdi.h"
#include "platform/picture/Picture.h"

namespace {

namespace fs = std::filesystem;

const fs::path kShared = IMGSCALE_SHARED_PICTURES;

std::vector<fs::path> PictureFiles(const fs::path& folder) {
    std::vector<fs::path> files;
    for (const auto& entry : fs::recursive_directory_iterator(folder)) {
        if (entry.is_regular_file()) files.push_back(entry.path());
    }
    std::sort(files.begin(), files.end());
    return files;
}

// Why a file does not load, in the loader's words.
std::string Reason(const fs::path& file) {
    try {
        platform::LoadPicture(file.string());
        return "loads as a picture, but not into an image";
    } catch (const std::exception& error) {
        return error.what();
    }
}

// Valid JPEGs beyond common decoders: lossless frames, or samples of other
// than 8 bits.
bool IsBeyondCommonDecoders(const fs::path& file) {
    std::ifstream in(file, std::ios::binary);
    const std::vector<std::uint8_t> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    if (bytes.size() < 4 || bytes[0] != 0xFF || bytes[1] != 0xD8) return false;
    for (std::size_t pos = 2; pos + 4 < bytes.size();) {
        if (bytes[pos] != 0xFF) return false;
        const std::uint8_t marker = bytes[pos + 1];
        const bool frame = marker >= 0xC0 && marker <= 0xCF && marker != 0xC4 && marker != 0xC8 && marker != 0xCC;
        if (frame) {
            const bool lossless = marker == 0xC3 || marker == 0xC7 || marker == 0xCB || marker == 0xCF;
            return lossless || bytes[pos + 4] != 8;
        }
        pos += 2 + (std::size_t(bytes[pos + 2]) << 8 | bytes[pos + 3]);
    }
    return false;
}

struct SweepResult {
    int loaded = 0;
    std::vector<std::pair<fs::path, std::string>> failed;
};

SweepResult Sweep(const fs::path& folder) {
    // Damaged files make Qt's decoders print a warning each; the sweep's own
    // summary says what matters.
    QLoggingCategory::setFilterRules("qt.gui.imageio*=false");
    SweepResult result;
    for (const fs::path& file : PictureFiles(folder)) {
        if (file.filename() == "README.md" || file.extension() == ".txt") continue;
        CImage image;
        const bool loaded = image.LoadPictureFromFile(file.string());
        EXPECT_EQ(platform::LivePictures(), 0) << file;
        if (loaded) {
            EXPECT_GT(image.Width(), 0) << file;
            EXPECT_NE(image.Pointer(), nullptr) << file;
            ++result.loaded;
        } else {
            // A file can fail after its bitmap was made (pixel data that turns
            // out to be undecodable); the bitmap is then the image's to release.
            result.failed.emplace_back(fs::relative(file, kShared), Reason(file));
        }
    }
    return result;
}

TEST(LoadPictureSweep, ValidReferencePicturesLoad) {
    if (!fs::is_directory(kShared / "real")) GTEST_SKIP() << "no shared pictures at " << kShared;
    const SweepResult result = Sweep(kShared / "real");
    std::cout << "real/: " << result.loaded << " loaded, " << result.failed.size() << " failed\n";
    for (const auto& [file, reason] : result.failed) {
        std::cout << "  " << file.string() << ": " << reason << "\n";
        EXPECT_TRUE(IsBeyondCommonDecoders(kShared / file)) << file << " should load";
    }
    EXPECT_GT(result.loaded, 0);
}

TEST(LoadPictureSweep, MalformedPicturesLoadOrFailCleanly) {
    if (!fs::is_directory(kShared / "bad")) GTEST_SKIP() << "no shared pictures at " << kShared;
    const int bitmaps = platform::LiveBitmaps();
    const SweepResult result = Sweep(kShared / "bad");
    std::cout << "bad/: " << result.loaded << " loaded, " << result.failed.size() << " refused\n";
    EXPECT_EQ(platform::LiveBitmaps(), bitmaps);
}

// The same photo under every EXIF orientation: upright, they all match the
// untagged one (up to JPEG noise).
TEST(LoadPictureSweep, ExifOrientedPhotosAllLoadUpright) {
    const fs::path folder = kShared / "real/jpeg/exif-orientation";
    if (!fs::is_directory(folder)) GTEST_SKIP() << "no shared pictures at " << kShared;
    for (const char* kind : {"Landscape", "Portrait"}) {
        CImage reference;
        ASSERT_TRUE(reference.LoadPictureFromFile((folder / (std::string(kind) + "_0.jpg")).string()));
        for (int orientation = 1; orientation <= 8; ++orientation) {
            const fs::path file = folder / (std::string(kind) + "_" + std::to_string(orientation) + ".jpg");
            if (!fs::exists(file)) continue;
            SCOPED_TRACE(file.filename().string());
            CImage image;
            ASSERT_TRUE(image.LoadPictureFromFile(file.string()));
            ASSERT_EQ(image.Width(), reference.Width());
            ASSERT_EQ(image.Height(), reference.Height());
            std::int64_t difference = 0;
            for (int y = 0; y < image.Height(); ++y)
                for (int i = 0; i < 3 * image.Width(); ++i)
                    difference += std::abs(image.Pointer()[std::ptrdiff_t(y) * image.Stride() + i] -
                                           reference.Pointer()[std::ptrdiff_t(y) * reference.Stride() + i]);
            // A turned or mirrored photo differs by far more than this on average.
            EXPECT_LT(double(difference) / (3.0 * image.Width() * image.Height()), 8.0);
        }
    }
}

// The first frame of each GIF matches its expected rendering, transparent
// parts included (both drawn over the same zero-filled bitmap).
TEST(LoadPictureSweep, GifFirstFramesMatchTheirExpectedRendering) {
    const fs::path folder = kShared / "real/gif/gif-test-suite";
    if (!fs::is_directory(folder)) GTEST_SKIP() << "no shared pictures at " << kShared;
    int compared = 0;
    for (const fs::path& gif : PictureFiles(folder)) {
        const fs::path expected = folder / "expected_frames" / (gif.stem().string() + "-0.png");
        if (gif.extension() != ".gif" || !fs::exists(expected)) continue;
        SCOPED_TRACE(gif.filename().string());
        CImage frame, rendering;
        ASSERT_TRUE(frame.LoadPictureFromFile(gif.string()));
        ASSERT_TRUE(rendering.LoadPictureFromFile(expected.string()));
        ASSERT_EQ(frame.Width(), rendering.Width());
        ASSERT_EQ(frame.Height(), rendering.Height());
        EXPECT_TRUE(std::equal(frame.Pointer(), frame.Pointer() + std::size_t(frame.Stride()) * frame.Height(),
                               rendering.Pointer()));
        ++compared;
    }
    EXPECT_GT(compared, 0);
}

}  // namespace
