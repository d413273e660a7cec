// CImage::LoadPictureFromFile failures: each gives false, releases the picture
// object, and leaves an image decoded before the new bitmap exists exactly as
// it was: same size, memory, handles and pixels.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <iostream>

#include "image/CImage.h"
#include "platform/gdi/Gdi.h"
#include "platform/picture/Picture.h"
#include "support/ImagePixels.h"
#include "support/PictureFixtures.h"

using namespace fixtures;

namespace {

struct Snapshot {
    std::int32_t width, height, stride;
    platform::HDC hdc;
    platform::HBITMAP handle;
    std::uint8_t* pointer;
    std::vector<std::uint8_t> bytes;
    bool operator==(const Snapshot&) const = default;
};

Snapshot Take(const CImage& image) {
    return {image.Width(),  image.Height(),  image.Stride(), image.Hdc(),
            image.Handle(), image.Pointer(), AllBytes(image)};
}

Bytes Cut(Bytes bytes, double keep) {
    bytes.resize(std::size_t(double(bytes.size()) * keep));
    return bytes;
}

// A JPEG whose frame header claims width x height.
Bytes JpegClaiming(std::uint16_t width, std::uint16_t height) {
    Bytes jpeg = Jpeg(Quadrants(16, 16), 90, false);
    for (std::size_t i = 2; i + 9 < jpeg.size(); ++i) {
        if (jpeg[i] == 0xFF && jpeg[i + 1] == 0xC0) {
            jpeg[i + 5] = std::uint8_t(height >> 8);
            jpeg[i + 6] = std::uint8_t(height);
            jpeg[i + 7] = std::uint8_t(width >> 8);
            jpeg[i + 8] = std::uint8_t(width);
            break;
        }
    }
    return jpeg;
}

Bytes PpmBytes() {
    const std::string header = "P6\n2 2\n255\n";
    Bytes ppm(header.begin(), header.end());
    ppm.insert(ppm.end(), 12, std::uint8_t(200));
    return ppm;
}

const std::vector<Rgb> kFour = {{1, 2, 3}, {4, 5, 6}, {7, 8, 9}, {0, 0, 0}};

// The same BMP with other sizes in its header.
Bytes Resized(Bytes bmp, std::int32_t width, std::int32_t height) {
    for (int i = 0; i < 4; ++i) {
        bmp[18 + i] = std::uint8_t(std::uint32_t(width) >> (8 * i));
        bmp[22 + i] = std::uint8_t(std::uint32_t(height) >> (8 * i));
    }
    return bmp;
}

// The same BMP with one of its 32-bit header fields set to `value`.
Bytes WithField(Bytes bmp, std::size_t offset, std::uint32_t value) {
    for (int i = 0; i < 4; ++i) bmp[offset + i] = std::uint8_t(value >> (8 * i));
    return bmp;
}
constexpr std::size_t kPixelOffsetField = 10, kHeaderSizeField = 14;

// A 44-byte BMP whose header size is none of the known layouts and whose pixel
// offset lies beyond its end; read with the 16-bit core layout its size fields
// give 8193 x 27931 pixels, which a lenient decoder fills with background.
Bytes OddHeaderBmp(std::uint32_t headerSize) {
    Bytes bmp = WithField(BmpHeaderOnly(4, 4, 0), kHeaderSizeField, headerSize);
    bmp.resize(44, 0);
    bmp = WithField(bmp, 18, 0x6D1B2001);  // 8193 x 27931 as two 16-bit fields
    return WithField(bmp, kPixelOffsetField, 0x10000);
}

std::uint32_t Crc32(const std::uint8_t* data, std::size_t size) {
    std::uint32_t crc = 0xFFFFFFFFu;
    for (std::size_t i = 0; i < size; ++i) {
        crc ^= data[i];
        for (int bit = 0; bit < 8; ++bit) crc = (crc >> 1) ^ (0xEDB88320u & (0u - (crc & 1)));
    }
    return ~crc;
}

// The same PNG with other sizes in its IHDR chunk (checksum renewed).
Bytes PngClaiming(Bytes png, std::uint32_t width, std::uint32_t height) {
    constexpr std::size_t kIhdrType = 12, kIhdrData = 16, kIhdrCrc = 29;
    for (int i = 0; i < 4; ++i) {
        png[kIhdrData + i] = std::uint8_t(width >> (24 - 8 * i));
        png[kIhdrData + 4 + i] = std::uint8_t(height >> (24 - 8 * i));
    }
    const std::uint32_t crc = Crc32(&png[kIhdrType], 4 + 13);
    for (int i = 0; i < 4; ++i) png[kIhdrCrc + i] = std::uint8_t(crc >> (24 - 8 * i));
    return png;
}

struct FailureCase {
    const char* name;
    std::string path;
    // For headers that claim too much: the loader must refuse them from the
    // header alone, for this reason, before any decoder allocates pixels.
    const char* reason = nullptr;
};

std::string LoaderReason(const std::string& path) {
    try {
        platform::LoadPicture(path);
    } catch (const platform::PictureError& error) {
        return error.what();
    }
    return "loaded";
}

TEST(LoadPictureFromFileFailures, EveryFailureLeavesTheImageUnchanged) {
    const FixtureFolder folder;
    const std::vector<std::uint8_t> palette = {0, 1, 2, 3};
    const std::string text = "This is not a picture.\n";
    // Opening a named pipe for reading waits for a writer unless the loader
    // refuses it first: a hang here is the fault.
    const std::string pipe = folder.Path("pipe.bmp");
    ASSERT_EQ(mkfifo(pipe.c_str(), 0600), 0);
    const FailureCase cases[] = {
        {"a named pipe named .bmp", pipe, "not a regular file"},
        {"missing file", folder.Path("does_not_exist.bmp")},
        {"empty name", ""},
        {"a folder", folder.Path("")},
        {"empty file", folder.Write("empty.bmp", {})},
        {"text named .bmp", folder.Write("text.bmp", Bytes(text.begin(), text.end()))},
        {"text named .jpg", folder.Write("text.jpg", Bytes(text.begin(), text.end()))},
        {"a PPM picture, not a kind we offer", folder.Write("p.bmp", PpmBytes())},
        {"BMP cut in half", folder.Write("cut.bmp", Cut(Bmp24(40, 30, Pattern), 0.5))},
        {"BMP cut inside its header", folder.Write("cuthead.bmp", Cut(Bmp24(40, 30, Pattern), 0.01))},
        {"JPEG cut in half", folder.Write("cut.jpg", Cut(Jpeg(Quadrants(64, 64), 90, false), 0.5))},
        {"progressive JPEG cut short", folder.Write("cutp.jpg", Cut(Jpeg(Quadrants(64, 64), 90, true), 0.8))},
        {"GIF cut short", folder.Write("cut.gif", Cut(Gif(40, 30, kFour, Bytes(1200, 2), -1), 0.5))},
        {"PNG cut short", folder.Write("cut.png", Cut(Png(Quadrants(64, 64)), 0.7))},
        {"BMP header claiming 100000 x 100000", folder.Write("huge.bmp", BmpHeaderOnly(100000, 100000, 64)),
         "ends before"},
        // Within Qt's allocation limit, beyond a bitmap's 2^31 bytes.
        {"BMP header claiming 27000 x 27000", folder.Write("large.bmp", BmpHeaderOnly(27000, 27000, 64)),
         "ends before"},
        // Run-length and deflated data can be short for any size: only header checks stop these.
        {"RLE8 BMP claiming 27000 x 27000",
         folder.Write("large_rle.bmp", Resized(Bmp8(1, 1, kFour, {0}, true), 27000, 27000))},
        {"PNG claiming 27000 x 27000", folder.Write("large.png", PngClaiming(Png(Quadrants(4, 4)), 27000, 27000)),
         "too large"},
        {"BMP header claiming 0 x 10", folder.Write("zero.bmp", BmpHeaderOnly(0, 10, 64)), "header is broken"},
        {"BMP with a 13-byte header", folder.Write("h13.bmp", OddHeaderBmp(13)), "unknown size"},
        {"BMP with a 15-byte header", folder.Write("h15.bmp", OddHeaderBmp(15)), "unknown size"},
        {"BMP with a 16-byte header", folder.Write("h16.bmp", OddHeaderBmp(16)), "unknown size"},
        {"BMP with a 52-byte header", folder.Write("h52.bmp", OddHeaderBmp(52)), "unknown size"},
        {"BMP with a 66-byte header", folder.Write("h66.bmp", OddHeaderBmp(66)), "unknown size"},
        {"BMP with a 0-byte header", folder.Write("h0.bmp", OddHeaderBmp(0)), "unknown size"},
        {"BMP whose pixels start beyond its end",
         folder.Write("offset.bmp", WithField(Bmp24(4, 4, Pattern), kPixelOffsetField, 5000)), "before its pixels"},
        {"RLE8 BMP whose pixels start beyond its end",
         folder.Write("offset_rle.bmp", WithField(Bmp8(2, 2, kFour, {0, 1, 2, 3}, true), kPixelOffsetField, 5000)),
         "before its pixels"},
        {"JPEG header claiming 65000 x 65000", folder.Write("huge.jpg", JpegClaiming(65000, 65000)), "too large"},
    };
    for (const FailureCase& c : cases) {
        SCOPED_TRACE(c.name);
        CImage image;
        ASSERT_TRUE(image.CreateNewImage(7, 5));
        for (int i = 0; i < image.Stride() * image.Height(); ++i) image.Pointer()[i] = std::uint8_t(i * 7);
        const Snapshot before = Take(image);
        const int bitmaps = platform::LiveBitmaps();
        EXPECT_FALSE(image.LoadPictureFromFile(c.path));
        EXPECT_TRUE(Take(image) == before);
        EXPECT_EQ(platform::LivePictures(), 0);
        EXPECT_EQ(platform::LiveBitmaps(), bitmaps);
        if (c.reason != nullptr) {
            EXPECT_NE(LoaderReason(c.path).find(c.reason), std::string::npos) << LoaderReason(c.path);
        }
    }
}

TEST(LoadPictureFromFileFailures, ADrawingErrorKeepsTheNewBuffer) {
    const FixtureFolder folder;
    const std::string path = folder.Write("a.bmp", Bmp24(6, 4, Pattern));
    CImage image;
    ASSERT_TRUE(image.CreateNewImage(3, 3));
    platform::testing::FailNextPictureRender();
    EXPECT_FALSE(image.LoadPictureFromFile(path));
    EXPECT_EQ(image.Width(), 6);
    EXPECT_EQ(image.Height(), 4);
    EXPECT_NE(image.Handle(), 0u);
    EXPECT_EQ(platform::LivePictures(), 0);
    // The hook fires once: the next load succeeds.
    EXPECT_TRUE(image.LoadPictureFromFile(path));
    EXPECT_EQ(PixelAt(image, 5, 3), Pattern(5, 3));
}

TEST(LoadPictureFromFileFailures, AFailedBitmapLeavesTheImageHalfBuilt) {
    const FixtureFolder folder;
    const std::string path = folder.Write("a.bmp", Bmp24(6, 4, Pattern));
    CImage image;
    ASSERT_TRUE(image.CreateNewImage(3, 3));
    const int bitmaps = platform::LiveBitmaps();
    platform::testing::FailNextCreateDIBSection();
    EXPECT_FALSE(image.LoadPictureFromFile(path));
    EXPECT_EQ(image.Handle(), 0u);
    EXPECT_EQ(image.Pointer(), nullptr);
    EXPECT_NE(image.Hdc(), 0u);
    EXPECT_EQ(image.Width(), 0);
    EXPECT_EQ(platform::LiveBitmaps(), bitmaps - 1);  // the old bitmap was released first
    EXPECT_EQ(platform::LivePictures(), 0);
}

// Whatever is raised inside the load, not only standard exceptions, becomes
// a false result, and the picture object is still released. The drawing
// layer's call observer stands in for a platform call that raises.
TEST(LoadPictureFromFileFailures, AnyErrorRaisedInsideGivesFalse) {
    const FixtureFolder folder;
    const std::string path = folder.Write("a.bmp", Bmp24(6, 4, Pattern));
    struct NotAStandardException {};
    const int contexts = platform::LiveDeviceContexts();
    const int bitmaps = platform::LiveBitmaps();
    for (const char* failingCall : {"CreateCompatibleDC", "CreateDIBSection", "SelectObject"}) {
        CImage image;
        platform::testing::SetCallObserver([&](std::string_view call, platform::HANDLE_VALUE) {
            if (call == failingCall) throw NotAStandardException{};
        });
        bool loaded = true;
        EXPECT_NO_THROW(loaded = image.LoadPictureFromFile(path)) << failingCall;
        platform::testing::SetCallObserver({});
        EXPECT_FALSE(loaded) << failingCall;
        EXPECT_EQ(platform::LivePictures(), 0) << failingCall;
    }
    // Each half-made image released what it had at its end.
    EXPECT_EQ(platform::LiveDeviceContexts(), contexts);
    EXPECT_EQ(platform::LiveBitmaps(), bitmaps);
}

}  // namespace

namespace {

// Resident memory in kB: the current amount, and the peak since the last reset.
long StatusKilobytes(const char* field) {
    std::ifstream status("/proc/self/status");
    std::string line;
    const std::string prefix = std::string(field) + ":";
    while (std::getline(status, line)) {
        if (line.rfind(prefix, 0) == 0) return std::stol(line.substr(prefix.size()));
    }
    return -1;
}

// Files of 4 GiB (sparse, so they take no disk space) whose first bytes are
// garbage are refused from them, and a small BMP with 4 GiB of trailing bytes
// loads without them: the loader never reads or holds the whole file. The
// peak resident memory while loading stays within a few MB of where it started.
TEST(LoadPictureFromFileFailures, AHugeFileIsJudgedFromItsHeader) {
    const FixtureFolder folder;
    struct Case {
        const char* name;
        Bytes start;
        bool loads = false;
    };
    const Case cases[] = {
        {"zeros", {}},
        {"BM and zeros", {'B', 'M'}},
        {"BM and a 40-byte header of zeros", {'B', 'M', 0, 0, 0, 0, 0, 0, 0, 0, 54, 0, 0, 0, 40}},
        {"a 4 x 4 24-bit BMP with 4 GiB after it", Bmp24(4, 4, Pattern), true},
        {"text", Bytes(4096, 'x')},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string path = folder.Write("huge.bin", c.start);
        ASSERT_EQ(::truncate(path.c_str(), off_t(4) << 30), 0);
        // Writing 5 resets the peak resident size of this process.
        { std::ofstream("/proc/self/clear_refs") << "5"; }
        const long before = StatusKilobytes("VmRSS");
        const auto start = std::chrono::steady_clock::now();
        CImage image;
        EXPECT_EQ(image.LoadPictureFromFile(path), c.loads);
        if (c.loads) {
            EXPECT_EQ(image.Width(), 4);
        }
        const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        const long peak = StatusKilobytes("VmHWM");
        ASSERT_GT(before, 0);
        EXPECT_LT(peak - before, 8 * 1024) << "kB more at the peak";
        std::cout << c.name << (c.loads ? ": loaded in " : ": refused in ") << seconds << " s, peak +"
                  << (peak - before) << " kB\n";
    }
}

}  // namespace
