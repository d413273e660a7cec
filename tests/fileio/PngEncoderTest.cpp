// The PNG writer's stream, deflated in pieces on several threads: valid (zlib
// checks the joined adler32), the same bytes at every thread count, the same
// pixels at every level, and as small as one deflate of the whole.
#include <gtest/gtest.h>
#include <zlib.h>

#include <png.h>

#include <optional>
#include <random>

#include "fileio/PngFilter.h"
#include "platform/gdi/BitmapSize.h"
#include "support/EncoderTestSupport.h"

namespace {

using namespace encodertest;
using fileio::OutputFormat;
using fileio::png::RowFilter;

Bytes EncodePng(const Picture& picture, int level, int threads) {
    fileio::EncoderOptions options;
    options.pngLevel = level;
    options.threads = threads;
    return Encode(OutputFormat::Png, options, picture);
}

// A piece holds whole rows and about 256 KiB of filtered data (3 x width + 1
// bytes a row): these sizes cut it at one row, one row more than fills a
// piece, one row per piece with a single row priming the next, two rows.
const struct { int width, height; } kPieceSizes[] = {{300, 1000}, {1, 65537}, {87381, 3}, {87382, 2}, {87380, 5}};

TEST(ParallelPng, SameBytesAtEveryThreadCountAndSamePixelsAtEveryLevel) {
    for (const auto& size : kPieceSizes) {
        const Picture picture = MakePicture(size.width, size.height, Content::Photo);
        for (int level = 0; level <= 9; ++level) {
            SCOPED_TRACE(testing::Message() << size.width << "x" << size.height << ", level " << level);
            const Bytes oneThread = EncodePng(picture, level, 1);
            EXPECT_EQ(InflatePngData(oneThread).size(), std::size_t(size.height) * (3 * size.width + 1));
            EXPECT_EQ(Compare(DecodeWithLibpng(oneThread), picture).largest, 0);
            for (int threads : {2, 3, 8, 0}) EXPECT_EQ(EncodePng(picture, level, threads), oneThread) << threads;
        }
    }
}

// Each piece is primed with the 32 KiB before it, so cutting the data costs
// almost nothing against one deflate of the whole at the same level.
TEST(ParallelPng, PiecesCompressAboutAsWellAsOneStream) {
    const Picture picture = MakePicture(600, 900, Content::Photo);  // 7 pieces
    for (int level : {1, 6, 9}) {
        const Bytes png = EncodePng(picture, level, 0);
        const Bytes filtered = InflatePngData(png);
        uLongf wholeSize = compressBound(uLong(filtered.size()));
        Bytes whole(wholeSize);
        ASSERT_EQ(compress2(whole.data(), &wholeSize, filtered.data(), uLong(filtered.size()), level), Z_OK);
        const double ratio = double(png.size()) / double(wholeSize);
        EXPECT_LT(ratio, 1.002) << "level " << level << ": " << png.size() << " against " << wholeSize;
    }
}

// The row filters as the file stores them: one type byte ahead of each row.
std::vector<RowFilter> FiltersOfRows(const Bytes& png, int width, int height) {
    const Bytes data = InflatePngData(png);
    std::vector<RowFilter> filters;
    if (data.size() != std::size_t(height) * (3 * width + 1)) return filters;
    for (int y = 0; y < height; ++y) filters.push_back(RowFilter(data[std::size_t(y) * (3 * width + 1)]));
    return filters;
}

// Rows that one filter turns into (almost) all zeros, between rows of noise;
// the heuristic must find that filter, and libpng must undo every filter to
// the same pixels.
TEST(ParallelPng, EachRowGetsTheFilterThatFitsIt) {
    constexpr int kWidth = 40;
    std::vector<std::vector<std::uint8_t>> rows;  // red, green, blue as the file has them
    std::uint32_t noise = 88172645u;
    const auto noiseRow = [&] {
        std::vector<std::uint8_t> row(3 * kWidth);
        for (auto& byte : row) {
            noise = noise * 1103515245u + 12345u;
            byte = std::uint8_t(noise >> 23);
        }
        return row;
    };
    std::vector<std::optional<RowFilter>> expected;  // nothing: any filter
    const auto add = [&](std::vector<std::uint8_t> row, std::optional<RowFilter> filter) {
        rows.push_back(std::move(row));
        expected.push_back(filter);
    };
    add(noiseRow(), std::nullopt);
    add(std::vector<std::uint8_t>(3 * kWidth, 0), RowFilter::None);  // all zeros: nothing beats None
    add(noiseRow(), std::nullopt);
    add(rows.back(), RowFilter::Up);                                // the row above again
    add(std::vector<std::uint8_t>(3 * kWidth, 1), RowFilter::Sub);  // one colour
    for (int y = 0; y < 3; ++y) {                                   // a plane: Paeth predicts it exactly
        std::vector<std::uint8_t> row(3 * kWidth);
        for (int i = 0; i < 3 * kWidth; ++i) row[i] = std::uint8_t(3 * (i / 3) + 5 * y + 7 * (i % 3));
        add(row, y == 0 ? std::nullopt : std::optional(RowFilter::Paeth));
    }
    add(noiseRow(), std::nullopt);
    std::vector<std::uint8_t> mean(3 * kWidth);  // each byte the mean of its left and upper neighbours
    for (int i = 0; i < 3 * kWidth; ++i) mean[i] = std::uint8_t(((i >= 3 ? mean[i - 3] : 0) + rows.back()[i]) >> 1);
    add(mean, RowFilter::Average);

    Picture picture{kWidth, int(rows.size()), {}};
    for (const auto& row : rows) {
        for (int x = 0; x < kWidth; ++x) {
            picture.bgr.insert(picture.bgr.end(), {row[3 * x + 2], row[3 * x + 1], row[3 * x]});
        }
    }
    for (int level : {1, 6, 9}) {
        const Bytes png = EncodePng(picture, level, 0);
        const std::vector<RowFilter> filters = FiltersOfRows(png, picture.width, picture.height);
        ASSERT_EQ(filters.size(), expected.size());
        for (std::size_t y = 0; y < filters.size(); ++y) {
            if (expected[y]) {
                EXPECT_EQ(filters[y], *expected[y]) << "level " << level << ", row " << y;
            }
        }
        EXPECT_EQ(Compare(DecodeWithLibpng(png), picture).largest, 0);
        EXPECT_EQ(Compare(DecodeWithQt(png, "PNG"), picture).largest, 0);
    }
    // Stored data gains nothing from filtering.
    EXPECT_EQ(FiltersOfRows(EncodePng(picture, 0, 0), picture.width, picture.height),
              std::vector<RowFilter>(rows.size(), RowFilter::None));
}

}  // namespace

namespace {

// Grey, grey and alpha, and RGBA rows: written with their own colour type,
// each row filtered with the pixel's width as the left distance, read back
// by libpng sample for sample; the padding (marked) never reaches the file.
TEST(ParallelPng, GreyGreyAlphaAndRgbaKeepEverySample) {
    std::mt19937 random(24);
    const struct {
        int channels;
        std::uint8_t colourType;
        png_uint_32 format;
    } kinds[] = {{1, 0, PNG_FORMAT_GRAY}, {2, 4, PNG_FORMAT_GA}, {4, 6, PNG_FORMAT_BGRA}};
    for (const auto& kind : kinds) {
        for (const auto& [width, height] : {std::pair{1, 1}, std::pair{3, 5}, std::pair{7, 2}, std::pair{301, 40},
                                            std::pair{1, 3000}, std::pair{20000, 9}}) {
            SCOPED_TRACE(testing::Message() << kind.channels << " channels, " << width << "x" << height);
            const int stride = int(platform::RowStride(width, kind.channels)) + 4;
            Bytes pixels(std::size_t(stride) * std::size_t(height), 0xA5);
            Bytes samples;
            for (int y = 0; y < height; ++y) {
                for (int i = 0; i < width * kind.channels; ++i) {
                    // Smooth with noise, so that every filter gets chosen somewhere.
                    const std::uint8_t value = std::uint8_t((i / kind.channels + y) * 3 + random() % 8);
                    pixels[std::size_t(y) * std::size_t(stride) + std::size_t(i)] = value;
                    samples.push_back(value);
                }
            }
            const fileio::PixelBuffer buffer{pixels.data(), width, height, stride, kind.channels};
            Bytes file;
            const fileio::ByteSink sink = [&](const std::uint8_t* data, std::size_t size) {
                file.insert(file.end(), data, data + size);
                return true;
            };
            ASSERT_TRUE(fileio::WritePng(buffer, 6, 1, sink));
            ASSERT_EQ(file[25], kind.colourType);
            EXPECT_EQ(InflatePngData(file).size(), std::size_t(height) * (std::size_t(width) * kind.channels + 1));
            const Bytes oneThread = file;
            file.clear();
            ASSERT_TRUE(fileio::WritePng(buffer, 6, 4, sink));
            EXPECT_EQ(file, oneThread);

            png_image image{};
            image.version = PNG_IMAGE_VERSION;
            ASSERT_TRUE(png_image_begin_read_from_memory(&image, file.data(), file.size()));
            image.format = kind.format;
            Bytes decoded(PNG_IMAGE_SIZE(image));
            ASSERT_TRUE(png_image_finish_read(&image, nullptr, decoded.data(), 0, nullptr));
            EXPECT_EQ(decoded, samples);
        }
    }
}

}  // namespace
