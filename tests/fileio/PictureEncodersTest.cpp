// Every writer's output read back by decoders that share no code with it:
// BMP and PNG give back exactly the pixels (the PNG through Qt and through
// libpng), the JPEG stays within a stated distance of them.
#include <gtest/gtest.h>
#include <turbojpeg.h>

#include <algorithm>
#include <cstdlib>

#include "support/EncoderTestSupport.h"

namespace {

using namespace encodertest;
using fileio::EncoderOptions;
using fileio::JpegSubsampling;
using fileio::OutputFormat;

// One pixel, rows whose bytes are not a multiple of 4, tall and wide strips.
const struct {
    int width, height;
} kSizes[] = {{1, 1}, {2, 1}, {1, 2}, {3, 5}, {5, 3}, {7, 2}, {1, 700}, {700, 1}, {257, 13}, {64, 64}};

TEST(EncoderRoundTrip, BmpAndPngKeepEveryPixel) {
    for (const auto& size : kSizes) {
        const Picture picture = MakePicture(size.width, size.height, Content::Photo);
        SCOPED_TRACE(testing::Message() << size.width << "x" << size.height);
        EXPECT_EQ(Compare(DecodeWithQt(Encode(OutputFormat::Bmp, {}, picture), "BMP"), picture).largest, 0);
        const Bytes png = Encode(OutputFormat::Png, {}, picture);
        EXPECT_EQ(Compare(DecodeWithQt(png, "PNG"), picture).largest, 0);
        EXPECT_EQ(Compare(DecodeWithLibpng(png), picture).largest, 0);
    }
}

int SubsamplingInHeader(const Bytes& jpeg) {
    tjhandle decompressor = tjInitDecompress();
    int width = 0, height = 0, subsampling = -1, colourspace = -1;
    const int status =
        tjDecompressHeader3(decompressor, jpeg.data(), jpeg.size(), &width, &height, &subsampling, &colourspace);
    tjDestroy(decompressor);
    return status == 0 ? subsampling : -1;
}

// On gradients, JPEG's error is small everywhere; a swapped channel, a
// shifted row or a wrong stride would be off by tens or hundreds.
TEST(EncoderRoundTrip, JpegStaysCloseToThePicture) {
    const struct {
        int quality;
        JpegSubsampling subsampling;
        int tjSubsampling;
        int largest;  // the most any channel of any pixel may be off
        double mean;  // the most the channels may be off on average
    } cases[] = {
        // Seen: at most 4 and a mean of at most 0.7 in every case.
        {100, JpegSubsampling::S444, TJSAMP_444, 5, 1.0},
        {90, JpegSubsampling::S444, TJSAMP_444, 8, 1.5},
        {90, JpegSubsampling::S422, TJSAMP_422, 8, 1.5},
        {90, JpegSubsampling::S420, TJSAMP_420, 8, 1.5},
    };
    for (const auto& c : cases) {
        for (const auto& size : kSizes) {
            SCOPED_TRACE(testing::Message() << "quality " << c.quality << ", subsampling " << c.tjSubsampling << ", "
                                            << size.width << "x" << size.height);
            const Picture picture = MakePicture(size.width, size.height, Content::Smooth);
            EncoderOptions options;
            options.jpegQuality = c.quality;
            options.jpegSubsampling = c.subsampling;
            const Bytes jpeg = Encode(OutputFormat::Jpeg, options, picture);
            EXPECT_EQ(SubsamplingInHeader(jpeg), c.tjSubsampling);
            const Difference difference = Compare(DecodeWithQt(jpeg, "JPEG"), picture);
            EXPECT_LE(difference.largest, c.largest);
            EXPECT_LE(difference.mean, c.mean);
        }
    }
}

TEST(EncoderRoundTrip, LowerJpegQualityGivesSmallerFilesFurtherFromThePicture) {
    const Picture picture = MakePicture(160, 120, Content::Photo);
    Bytes previous;
    Difference previousDifference;
    for (int quality : {100, 90, 50, 10, 1}) {
        SCOPED_TRACE(testing::Message() << "quality " << quality);
        EncoderOptions options;
        options.jpegQuality = quality;
        const Bytes jpeg = Encode(OutputFormat::Jpeg, options, picture);
        const Difference difference = Compare(DecodeWithQt(jpeg, "JPEG"), picture);
        if (!previous.empty()) {
            EXPECT_LT(jpeg.size(), previous.size());
            EXPECT_GT(difference.mean, previousDifference.mean);
        }
        previous = jpeg;
        previousDifference = difference;
    }
}

}  // namespace

namespace {

// A grey buffer makes a one-component JPEG close to it; the BMP takes
// colour only and the JPEG no alpha, which their callers flatten first.
TEST(EncoderRoundTrip, GreyJpegHasOneComponentAndTheFormatsRefuseWhatTheyCannotHold) {
    const int width = 123, height = 45, stride = 124;
    Bytes grey(std::size_t(stride) * height, 0);
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) grey[std::size_t(y) * stride + std::size_t(x)] = std::uint8_t(x + 2 * y);
    }
    Bytes file;
    const fileio::ByteSink sink = [&](const std::uint8_t* data, std::size_t size) {
        file.insert(file.end(), data, data + size);
        return true;
    };
    ASSERT_TRUE(fileio::WriteJpeg({grey.data(), width, height, stride, 1}, 95, fileio::JpegSubsampling::S420, sink));
    tjhandle decompressor = tjInitDecompress();
    int w = 0, h = 0, subsampling = -1, colourspace = -1;
    ASSERT_EQ(tjDecompressHeader3(decompressor, file.data(), file.size(), &w, &h, &subsampling, &colourspace), 0);
    EXPECT_EQ(subsampling, TJSAMP_GRAY);
    EXPECT_EQ(colourspace, TJCS_GRAY);
    Bytes decoded(std::size_t(width) * height);
    ASSERT_EQ(tjDecompress2(decompressor, file.data(), file.size(), decoded.data(), width, width, height, TJPF_GRAY, 0),
              0);
    tjDestroy(decompressor);
    int largest = 0;
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            largest = std::max(largest, std::abs(int(decoded[std::size_t(y) * width + x]) -
                                                 int(grey[std::size_t(y) * stride + std::size_t(x)])));
        }
    }
    EXPECT_LE(largest, 4);

    Bytes four(std::size_t(width) * 4 * height, 0);
    EXPECT_FALSE(fileio::WriteBmp({grey.data(), width, height, stride, 1}, sink));
    EXPECT_FALSE(fileio::WriteBmp({four.data(), width, height, width * 4, 4}, sink));
    EXPECT_FALSE(
        fileio::WriteJpeg({four.data(), width, height, width * 4, 4}, 90, fileio::JpegSubsampling::S420, sink));
    EXPECT_FALSE(
        fileio::WriteJpeg({four.data(), width, height, width * 2, 2}, 90, fileio::JpegSubsampling::S420, sink));
}

}  // namespace
