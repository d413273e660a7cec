// Reading metadata from a file's bytes, for the kinds the command-line tests
// do not reach: WebP chunks, a compressed XMP iTXt, a second EXIF segment.
#include "platform/picture/PictureMetadata.h"

#include <gtest/gtest.h>
#include <zlib.h>

#include <cstring>
#include <string>

namespace {

using Bytes = std::vector<std::uint8_t>;

// Builds the least an ICC profile needs to be recognised: its own size, big-endian, in bytes 0 to
// 3 (301 gives 00 00 01 2D) and the signature "acsp" at byte 36. The rest is filler. `size` must
// be at least 40, or the copy writes past the end.
Bytes Icc(std::size_t size) {
    Bytes icc(size, 0x5A);
    for (int i = 0; i < 4; ++i) icc[std::size_t(i)] = std::uint8_t(size >> (24 - 8 * i));
    std::memcpy(icc.data() + 36, "acsp", 4);
    return icc;
}

// The size field is little-endian and leaves out the padding byte: 301 bytes of data are stored as
// size 301 but take up 302, so that the next chunk starts at an even offset.
void RiffChunk(Bytes& out, const char* type, const Bytes& data) {
    out.insert(out.end(), type, type + 4);
    for (int i = 0; i < 4; ++i) out.push_back(std::uint8_t(data.size() >> (8 * i)));
    out.insert(out.end(), data.begin(), data.end());
    if (data.size() % 2 == 1) out.push_back(0);
}

TEST(PictureMetadata, WebpChunksGiveTheProfileExifAndXmp) {
    const Bytes icc = Icc(301);  // odd: the chunk is padded
    // The explicit length 6 keeps the prefix's two NULs, which a plain C string would lose.
    const std::string exif = std::string("Exif\0\0", 6) + "II*\0";
    const std::string xmp = "<x:xmpmeta/>";
    Bytes body = {'W', 'E', 'B', 'P'};
    // The ten bytes include the VP8X flags, all zero here, so the profile, EXIF and XMP must be
    // found by their chunks and not by flags announcing them.
    RiffChunk(body, "VP8X", Bytes(10, 0));
    RiffChunk(body, "ICCP", icc);
    RiffChunk(body, "VP8L", Bytes(5, 0));
    RiffChunk(body, "EXIF", Bytes(exif.begin(), exif.end()));
    RiffChunk(body, "XMP ", Bytes(xmp.begin(), xmp.end()));
    Bytes file = {'R', 'I', 'F', 'F'};
    // The RIFF size counts everything after itself, so the form type WEBP, already in `body`, is
    // included.
    for (int i = 0; i < 4; ++i) file.push_back(std::uint8_t(body.size() >> (8 * i)));
    file.insert(file.end(), body.begin(), body.end());
    const platform::PictureMetadata metadata = platform::ReadPictureMetadata(file.data(), file.size());
    EXPECT_EQ(metadata.icc, icc);
    EXPECT_EQ(std::string(metadata.exif.begin(), metadata.exif.end()), "II*\0");  // without its prefix
    EXPECT_EQ(std::string(metadata.xmp.begin(), metadata.xmp.end()), xmp);
    EXPECT_FALSE(metadata.orientationApplied);
    EXPECT_TRUE(metadata.notes.empty());
}

// The big-endian length counts the data alone, while the CRC runs over the type and then the data,
// continuing from the first result.
Bytes PngChunk(const char* type, const Bytes& data) {
    Bytes c;
    for (int i = 3; i >= 0; --i) c.push_back(std::uint8_t(data.size() >> (8 * i)));
    c.insert(c.end(), type, type + 4);
    c.insert(c.end(), data.begin(), data.end());
    const uLong crc = crc32(crc32(0, reinterpret_cast<const Bytef*>(type), 4), data.data(), uInt(data.size()));
    for (int i = 3; i >= 0; --i) c.push_back(std::uint8_t(crc >> (8 * i)));
    return c;
}

TEST(PictureMetadata, ACompressedXmpITxtIsInflatedAndOtherTextKeptAsStored) {
    const std::string xmp(5000, 'x');
    uLongf size = compressBound(uLong(xmp.size()));
    Bytes packed(size);
    compress2(packed.data(), &size, reinterpret_cast<const Bytef*>(xmp.data()), uLong(xmp.size()), 9);
    // compressBound gave a worst-case size; compress2 has since set `size` to the bytes really
    // written, so the unused tail is cut.
    packed.resize(size);
    // 17 characters of keyword and its NUL, compression flag 1, method 0, then an empty language
    // and an empty translated keyword, each ended by a NUL: 22 bytes.
    const std::string head("XML:com.adobe.xmp\0\1\0\0\0", 22);
    Bytes itxt(head.begin(), head.end());
    itxt.insert(itxt.end(), packed.begin(), packed.end());
    const std::string title("Title\0\0\0en\0Titel\0a title", 24);
    // Opens with the NUL that ends the keyword, so the keyword is empty.
    const std::string bad("\0no keyword", 11);
    Bytes file = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
    for (const Bytes& c :
         {PngChunk("IHDR", Bytes(13, 0)), PngChunk("iTXt", itxt), PngChunk("iTXt", Bytes(title.begin(), title.end())),
          PngChunk("tEXt", Bytes(bad.begin(), bad.end())), PngChunk("IEND", {})}) {
        file.insert(file.end(), c.begin(), c.end());
    }
    const platform::PictureMetadata metadata = platform::ReadPictureMetadata(file.data(), file.size());
    EXPECT_EQ(metadata.xmp.size(), xmp.size());
    // Compared inside EXPECT_TRUE, so a mismatch does not print two 5000-character strings.
    EXPECT_TRUE(std::string(metadata.xmp.begin(), metadata.xmp.end()) == xmp);
    // Only the title remains: the XMP chunk went to `xmp` and the one without a keyword became a
    // note.
    ASSERT_EQ(metadata.pngText.size(), 1u);
    EXPECT_EQ(std::string(metadata.pngText[0].type), "iTXt");
    EXPECT_EQ(std::string(metadata.pngText[0].data.begin(), metadata.pngText[0].data.end()), title);
    ASSERT_EQ(metadata.notes.size(), 1u);
    EXPECT_EQ(metadata.notes[0], "dropped a PNG tEXt chunk: it has no keyword of 1 to 79 bytes");
}

TEST(PictureMetadata, TheFirstExifSegmentIsTheOneTheLoaderTurnsBy) {
    const auto segment = [](const std::string& tiff) {
        const std::string payload = std::string("Exif\0\0", 6) + tiff;
        // The length after the APP1 marker is big-endian and counts its own two bytes: a payload
        // of 9 gives 00 0B.
        const std::string s =
            std::string("\xFF\xE1") + char((payload.size() + 2) >> 8) + char(payload.size() + 2) + payload;
        return Bytes(s.begin(), s.end());
    };
    Bytes file = {0xFF, 0xD8};
    for (const Bytes& s : {segment("II*\0first"), segment("II*\0second")}) file.insert(file.end(), s.begin(), s.end());
    file.insert(file.end(), {0xFF, 0xD9});
    const platform::PictureMetadata metadata = platform::ReadPictureMetadata(file.data(), file.size());
    EXPECT_EQ(std::string(metadata.exif.begin(), metadata.exif.end()), "II*\0first");
    EXPECT_TRUE(metadata.orientationApplied);
}

}  // namespace
