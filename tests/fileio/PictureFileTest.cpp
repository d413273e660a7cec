// WritePictureFile: the format and the encoder settings reach the file, and a
// size the format cannot hold is refused with its reason before any file is
// made.
#include <gtest/gtest.h>
#include <turbojpeg.h>

#include <filesystem>
#include <fstream>
#include <iterator>

#include <QTemporaryDir>

#include "fileio/PictureFile.h"
#include "platform/gdi/BitmapSize.h"
#include "support/EncoderTestSupport.h"

namespace {

using namespace encodertest;
using fileio::OutputFormat;

Bytes ReadFile(const std::string& path) {
    std::ifstream file(path, std::ios::binary);
    return Bytes(std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>());
}

class PictureFile : public testing::Test {
protected:
    std::string Path(const std::string& name) const {
        return folder.filePath(QString::fromStdString(name)).toStdString();
    }
    QTemporaryDir folder;
};

TEST_F(PictureFile, WritesEachFormatWithItsSettings) {
    const Picture picture = MakePicture(45, 31, Content::Photo);
    const PaddedBuffer buffer(picture);
    fileio::EncoderOptions options;
    options.jpegQuality = 75;
    options.jpegSubsampling = fileio::JpegSubsampling::S422;
    options.pngLevel = 3;
    options.threads = 2;
    const struct {
        const char* name;
        OutputFormat format;
        const char* qtFormat;
    } cases[] = {{"a.bmp", OutputFormat::Bmp, "BMP"},
                 {"a.png", OutputFormat::Png, "PNG"},
                 {"a.jpg", OutputFormat::Jpeg, "JPEG"}};
    for (const auto& c : cases) {
        std::string error;
        ASSERT_TRUE(fileio::WritePictureFile(Path(c.name), c.format, buffer.View(), error, options)) << error;
        const Bytes file = ReadFile(Path(c.name));
        // The file holds exactly what the encoder makes with these settings.
        EXPECT_EQ(file, Encode(c.format, options, picture)) << c.name;
        EXPECT_EQ(DecodeWithQt(file, c.qtFormat).width, picture.width) << c.name;
    }
    // The settings differ from the defaults, so the defaults give other files.
    std::string error;
    ASSERT_TRUE(fileio::WritePictureFile(Path("b.png"), OutputFormat::Png, buffer.View(), error)) << error;
    ASSERT_TRUE(fileio::WritePictureFile(Path("b.jpg"), OutputFormat::Jpeg, buffer.View(), error)) << error;
    EXPECT_EQ(ReadFile(Path("b.png")), Encode(OutputFormat::Png, {}, picture));
    EXPECT_NE(ReadFile(Path("b.png")), ReadFile(Path("a.png")));
    EXPECT_EQ(ReadFile(Path("b.jpg")), Encode(OutputFormat::Jpeg, {}, picture));
    EXPECT_NE(ReadFile(Path("b.jpg")), ReadFile(Path("a.jpg")));
}

// The sizes are refused before a pixel is read, so one byte stands in for
// the pixels of these large pictures.
TEST_F(PictureFile, RefusesASizeTheFormatCannotHold) {
    const std::uint8_t pixel[4] = {};
    const struct {
        OutputFormat format;
        std::int32_t width, height;
        std::string error;
    } cases[] = {
        {OutputFormat::Jpeg, 65501, 2, "a JPEG is at most 65500 pixels wide and high, not 65501x2"},
        {OutputFormat::Jpeg, 3, 70000, "a JPEG is at most 65500 pixels wide and high, not 3x70000"},
        {OutputFormat::Bmp, 40000, 40000, "a BMP file is at most 4 GiB, and 40000x40000 needs 4800000054 bytes"},
    };
    for (const auto& c : cases) {
        std::string error;
        const fileio::PixelBuffer huge{pixel, c.width, c.height, int(platform::BitmapStride(c.width))};
        EXPECT_FALSE(fileio::WritePictureFile(Path("big"), c.format, huge, error));
        EXPECT_EQ(error, c.error);
        EXPECT_TRUE(std::filesystem::is_empty(folder.path().toStdString()));
    }
    // The largest side libjpeg takes is accepted.
    const Picture strip = MakePicture(65500, 1, Content::Smooth);
    std::string error;
    EXPECT_TRUE(fileio::WritePictureFile(Path("strip.jpg"), OutputFormat::Jpeg, PaddedBuffer(strip).View(), error))
        << error;
}

}  // namespace
