// What imgscale-cli resize carries from its input's metadata into PNG and
// JPEG results (profile, EXIF, XMP, PNG text), what --strip and the BMP leave
// out, and how damaged metadata is dropped with a note while the picture is
// still written. Fixtures are made here: a JPEG or PNG with segments or
// chunks put in after SOI or IHDR.
#include <gtest/gtest.h>
#include <zlib.h>

#include <QImage>
#include <filesystem>
#include <sstream>

#include "platform/picture/PictureMetadata.h"
#include "support/CliTestSupport.h"
#include "support/PictureFixtures.h"

namespace {

using namespace clitest;
using Bytes = std::vector<std::uint8_t>;

// Low byte first, to match the "II" mark Exif() opens with. The casts keep 16 bits, so anything
// above them in v is dropped.
void Put16(Bytes& b, std::uint32_t v) { b.insert(b.end(), {std::uint8_t(v), std::uint8_t(v >> 8)}); }
void Put32(Bytes& b, std::uint32_t v) {
    Put16(b, v & 0xFFFF);
    Put16(b, v >> 16);
}
// One directory entry is 12 bytes (2 + 2 + 4 + 4), the step that Tag() and NextDirectory() count
// in. A 16-bit value can go through the 32-bit field too: its low bytes come first, which is where
// a reader of type 3 looks.
void Entry(Bytes& b, std::uint16_t tag, std::uint16_t type, std::uint32_t count, std::uint32_t value) {
    Put16(b, tag);
    Put16(b, type);
    Put32(b, count);
    Put32(b, value);
}

// A little-endian EXIF block: IFD0 (Make inline, Orientation, Artist out of
// line, a link to the EXIF directory), the EXIF directory (DateTimeOriginal,
// PixelXDimension, PixelYDimension) and IFD1 with a thumbnail "THUMBNAIL!".
Bytes Exif(int orientation) {
    // The offsets in this block are written by hand and depend on each other: a change in a
    // string's length or in the number of entries moves what follows and needs the links changed
    // with it. The damaged cases further down also patch bytes at fixed positions in this layout.
    Bytes b = {'I', 'I', 42, 0};
    Put32(b, 8);
    // IFD0 at 8: 4 entries -> 8 + 2 + 48 + 4 = 62
    Put16(b, 4);
    // Four bytes fit the value field, so the text stands in the entry itself, with 'C' in the
    // lowest byte to come first in the file.
    Entry(b, 0x010F, 2, 4, 'C' | 'a' << 8 | 'm' << 16);  // "Cam\0"
    Entry(b, 0x0112, 3, 1, std::uint32_t(orientation));
    // Eleven letters and the closing zero make the count of 12, and 62 + 12 = 74 is where the EXIF
    // directory starts.
    Entry(b, 0x013B, 2, 12, 62);  // Artist at 62: "Jane Doe 42\0"
    Entry(b, 0x8769, 4, 1, 74);   // EXIF directory at 74
    Put32(b, 140);                // IFD1 at 140
    for (char c : std::string("Jane Doe 42")) b.push_back(std::uint8_t(c));
    b.push_back(0);
    // EXIF directory at 74: 3 entries -> 74 + 2 + 36 + 4 = 116
    Put16(b, 3);
    // 19 characters and a zero, placed right after this directory, at 116 to 135.
    Entry(b, 0x9003, 2, 20, 116);
    // 1000 x 500 is deliberately not the size of the test picture, so a value copied unchanged
    // into a result shows up.
    Entry(b, 0xA002, 4, 1, 1000);
    Entry(b, 0xA003, 4, 1, 500);
    Put32(b, 0);
    for (char c : std::string("2024:05:06 07:08:09")) b.push_back(std::uint8_t(c));
    b.push_back(0);
    // The date ends at 136; four zero bytes bring the block to 140, where IFD0's link says IFD1
    // begins.
    b.resize(140, 0);
    // IFD1 at 140: the thumbnail's offset and length -> 140 + 2 + 24 + 4 = 170
    Put16(b, 2);
    Entry(b, 0x0201, 4, 1, 170);
    Entry(b, 0x0202, 4, 1, 10);
    Put32(b, 0);
    for (char c : std::string("THUMBNAIL!")) b.push_back(std::uint8_t(c));
    return b;
}

// A profile of `size` bytes whose header gives its length and signature.
Bytes Icc(std::size_t size) {
    // The size must be at least 40, since the signature takes bytes 36 to 39.
    Bytes icc(size);
    // The bytes run in a pattern of period 256. The pieces are cut at multiples of 65499, which
    // 256 does not divide, so pieces joined in the wrong order do not compare equal.
    for (std::size_t i = 0; i < size; ++i) icc[i] = std::uint8_t(i * 7 + 3);
    // High byte first: 150000 gives 00 02 49 F0. The "short profile" case relies on this length
    // disagreeing with the data.
    for (int i = 0; i < 4; ++i) icc[std::size_t(i)] = std::uint8_t(size >> (24 - 8 * i));
    std::memcpy(icc.data() + 36, "acsp", 4);
    return icc;
}

// A JPEG segment. Its length is high byte first and counts its own two bytes, the prefix and the
// data, but not the marker, so prefix and data together may hold at most 65533 bytes; beyond that
// the casts would cut the length.
Bytes Segment(std::uint8_t marker, const std::string& prefix, const Bytes& data) {
    Bytes s = {0xFF, marker, std::uint8_t((2 + prefix.size() + data.size()) >> 8),
               std::uint8_t(2 + prefix.size() + data.size())};
    s.insert(s.end(), prefix.begin(), prefix.end());
    s.insert(s.end(), data.begin(), data.end());
    return s;
}

// Takes the half-open range [from, to) of the profile; sequence numbers start at 1. The explicit
// length 12 keeps the zero that ends the name. With the two number bytes the prefix is 14 bytes,
// so a piece of 65499 gives a segment length of 2 + 14 + 65499 = 65515, within the 16-bit field.
Bytes IccPiece(const Bytes& icc, std::size_t from, std::size_t to, int sequence, int count) {
    Bytes data(icc.begin() + std::ptrdiff_t(from), icc.begin() + std::ptrdiff_t(to));
    return Segment(0xE2, std::string("ICC_PROFILE\0", 12) + char(sequence) + char(count), data);
}

Bytes WithSegments(Bytes jpeg, const std::vector<Bytes>& segments) {
    std::size_t at = 2;
    for (const Bytes& s : segments) {
        jpeg.insert(jpeg.begin() + std::ptrdiff_t(at), s.begin(), s.end());
        // Moving past each inserted segment keeps them in the order of the list; inserting at 2
        // every time would reverse them.
        at += s.size();
    }
    return jpeg;
}

// The length field counts the data alone, while the CRC covers type and data. With goodCrc false
// one bit of the CRC is flipped and the rest of the chunk stays well formed, so the CRC is the
// only thing wrong with it.
Bytes PngChunk(const char* type, const Bytes& data, bool goodCrc = true) {
    Bytes c;
    for (int i = 3; i >= 0; --i) c.push_back(std::uint8_t(data.size() >> (8 * i)));
    c.insert(c.end(), type, type + 4);
    c.insert(c.end(), data.begin(), data.end());
    // The CRC of the type is the starting value for the data, which gives the same result as one
    // pass over both.
    uLong crc = crc32(crc32(0, reinterpret_cast<const Bytef*>(type), 4), data.data(), uInt(data.size()));
    if (!goodCrc) crc ^= 1;
    for (int i = 3; i >= 0; --i) c.push_back(std::uint8_t(crc >> (8 * i)));
    return c;
}

Bytes WithChunks(Bytes png, const std::vector<Bytes>& chunks) {
    // The 8-byte signature and the IHDR chunk of 25 bytes (length 4, type 4, data 13, CRC 4).
    std::size_t at = 33;
    for (const Bytes& c : chunks) {
        png.insert(png.begin() + std::ptrdiff_t(at), c.begin(), c.end());
        at += c.size();
    }
    return png;
}

Bytes Deflated(const Bytes& data) {
    // Room for the worst case; compress2 then sets size to the bytes really written, and the
    // resize cuts the rest off.
    uLongf size = compressBound(uLong(data.size()));
    Bytes out(size);
    compress2(out.data(), &size, data.data(), uLong(data.size()), 9);
    out.resize(size);
    return out;
}

// The value of `tag` in the directory at `offset` of a little-endian block; -1 when absent.
long long Tag(const Bytes& exif, std::size_t offset, std::uint16_t tag) {
    if (offset + 2 > exif.size()) return -1;
    const auto u16 = [&](std::size_t at) { return exif[at] | exif[at + 1] << 8; };
    const auto u32 = [&](std::size_t at) { return std::uint32_t(u16(at) | u16(at + 2) << 16); };
    for (int i = 0; i < u16(offset); ++i) {
        const std::size_t at = offset + 2 + 12 * std::size_t(i);
        // Type 3 is a 16-bit value and is read as such; other types give the whole field. For a
        // text too long for the field that is its offset, not its content. The first entry with
        // the tag wins.
        if (u16(at) == tag) return u16(at + 2) == 3 ? u16(at + 8) : u32(at + 8);
    }
    return -1;
}
// The link stands behind the last entry; 0 means no directory follows. In Exif()'s IFD0 it is at 8
// + 2 + 48 = 58 and holds 140.
long long NextDirectory(const Bytes& exif, std::size_t offset) {
    const std::size_t at = offset + 2 + 12 * std::size_t(exif[offset] | exif[offset + 1] << 8);
    // The top byte is made unsigned before the shift, so a link with its highest bit set does not
    // come out negative.
    return exif[at] | exif[at + 1] << 8 | exif[at + 2] << 16 | std::uint32_t(exif[at + 3]) << 24;
}

bool Contains(const Bytes& haystack, const std::string& needle) {
    return std::search(haystack.begin(), haystack.end(), needle.begin(), needle.end()) != haystack.end();
}

// Gives each test a folder of its own, made in SetUp and removed with all its files in TearDown.
// Path() only names a file in it; Write() also creates the file.
class ResizeMetadata : public ::testing::Test {
protected:
    std::string Path(const std::string& name) const { return (folder_ / name).string(); }
    std::string Write(const std::string& name, const Bytes& bytes) const {
        WriteBytes(Path(name), bytes);
        return Path(name);
    }
    void SetUp() override {
        // The process id and the test's name keep tests that run at the same time out of each
        // other's files.
        folder_ =
            std::filesystem::temp_directory_path() / ("imgscale-metadata-" + std::to_string(::getpid()) + "-" +
                                                      ::testing::UnitTest::GetInstance()->current_test_info()->name());
        std::filesystem::create_directories(folder_);
    }
    void TearDown() override { std::filesystem::remove_all(folder_); }
    std::filesystem::path folder_;
};

const QImage& Photo() {
    // Built on first use and shared. The sides differ, so a quarter turn can be told from the
    // result's width.
    static const QImage image = fixtures::Quadrants(32, 16);
    return image;
}

TEST_F(ResizeMetadata, JpegProfileExifAndXmpAreCarriedIntoPngAndJpegForEveryOrientation) {
    // Cut as 65499 + 65499 + 19002 bytes.
    const Bytes icc = Icc(150000);  // three APP2 pieces
    // The XMP's own orientation, as the EXIF's, says upright once the pixels
    // are, and its pixel size is the result's.
    const auto xmpOf = [](int orientation, int width, int height) {
        return "<x:xmpmeta xmlns:x='adobe:ns:meta/'><rdf:Description xmlns:tiff='http://ns.adobe.com/tiff/1.0/' "
               "xmlns:exif='http://ns.adobe.com/exif/1.0/' tiff:Orientation='" +
               std::to_string(orientation) + "' exif:PixelXDimension='" + std::to_string(width) +
               "' exif:PixelYDimension='" + std::to_string(height) + "'>kept</rdf:Description></x:xmpmeta>";
    };
    const Bytes plain = fixtures::Jpeg(Photo(), 90, false);
    for (int orientation = 1; orientation <= 8; ++orientation) {
        const std::string xmp = xmpOf(orientation, 32, 16);
        // The pieces out of order: their numbers put them together.
        const Bytes input = WithSegments(
            plain,
            {Segment(0xE1, std::string("Exif\0\0", 6), Exif(orientation)),
             Segment(0xE1, std::string("http://ns.adobe.com/xap/1.0/\0", 29), Bytes(xmp.begin(), xmp.end())),
             IccPiece(icc, 130998, 150000, 3, 3), IccPiece(icc, 0, 65499, 1, 3), IccPiece(icc, 65499, 130998, 2, 3)});
        const std::string in = Write("in.jpg", input);
        for (const char* extension : {"png", "jpg"}) {
            SCOPED_TRACE(::testing::Message() << "orientation " << orientation << " to " << extension);
            const std::string out = Path(std::string("out.") + extension);
            // Step -10 halves the picture, 32 x 16 to 16 x 8. The run is verbose so that the empty
            // error output checked below also proves that nothing was dropped with a note.
            const CliRun run = RunCli({"resize", in, out, "--step", "-10", "--verbose"});
            ASSERT_EQ(run.exitCode, 0) << run.err;
            EXPECT_EQ(run.err, "");
            const QImage written(QString::fromStdString(out));
            ASSERT_FALSE(written.isNull());
            // Orientations 5 to 8 swap width and height: the upright result is 8 x 16.
            const bool turned = orientation >= 5;
            EXPECT_EQ(written.width(), turned ? 8 : 16);
            const platform::PictureMetadata kept = platform::ReadPictureMetadata(out);
            EXPECT_EQ(kept.icc, icc);
            EXPECT_EQ(std::string(kept.xmp.begin(), kept.xmp.end()), xmpOf(1, written.width(), written.height()));
            const Bytes& exif = kept.exif;
            ASSERT_FALSE(exif.empty());
            // The pixels are written upright, so the old value would make a viewer turn them a
            // second time.
            EXPECT_EQ(Tag(exif, 8, 0x0112), 1);
            EXPECT_EQ(Tag(exif, 8, 0x010F), 'C' | 'a' << 8 | 'm' << 16);
            EXPECT_TRUE(Contains(exif, "Jane Doe 42"));
            const long long exifIfd = Tag(exif, 8, 0x8769);
            // Has to stop the test here: an absent link is -1, which is no usable offset for the
            // two lookups that follow.
            ASSERT_GT(exifIfd, 0);
            EXPECT_EQ(Tag(exif, std::size_t(exifIfd), 0xA002), written.width());
            EXPECT_EQ(Tag(exif, std::size_t(exifIfd), 0xA003), written.height());
            EXPECT_TRUE(Contains(exif, "2024:05:06 07:08:09"));
            // IFD1 described the input's thumbnail, so the result's chain must end at IFD0.
            EXPECT_EQ(NextDirectory(exif, 8), 0);
            // Searches the whole file, not just the EXIF block, so thumbnail bytes left behind
            // without a link are found too.
            EXPECT_FALSE(Contains(ReadFileBytes(out), "THUMBNAIL!"));
        }
    }
}

TEST_F(ResizeMetadata, StripAndBmpWriteTheBytesOfAPictureWithoutMetadata) {
    const Bytes plain = fixtures::Jpeg(Photo(), 90, false);
    // Orientation 1 leaves the pixels as they are, so metadata is the only difference between the
    // two inputs.
    const Bytes rich =
        WithSegments(plain, {Segment(0xE1, std::string("Exif\0\0", 6), Exif(1)), IccPiece(Icc(300), 0, 300, 1, 1)});
    const std::string bare = Write("bare.jpg", plain), full = Write("full.jpg", rich);
    for (const char* extension : {"png", "jpg", "bmp"}) {
        SCOPED_TRACE(extension);
        const std::string a = Path(std::string("a.") + extension), b = Path(std::string("b.") + extension);
        ASSERT_EQ(RunCli({"resize", bare, a}).exitCode, 0);
        const bool bmp = std::string(extension) == "bmp";
        // The BMP gets no --strip: the format alone must leave the metadata out.
        const std::vector<std::string> strip = bmp ? std::vector<std::string>{} : std::vector<std::string>{"--strip"};
        std::vector<std::string> arguments{"resize", full, b};
        arguments.insert(arguments.end(), strip.begin(), strip.end());
        ASSERT_EQ(RunCli(arguments).exitCode, 0);
        EXPECT_EQ(ReadFileBytes(a), ReadFileBytes(b));
        // And without --strip the metadata is there.
        if (!bmp) {
            // Without this check the comparison above would also pass if metadata were never
            // carried at all.
            ASSERT_EQ(RunCli({"resize", full, b}).exitCode, 0);
            EXPECT_EQ(platform::ReadPictureMetadata(b).icc, Icc(300));
        }
    }
}

TEST_F(ResizeMetadata, PngProfileExifAndTextAreCarriedAndTheOrientationKept) {
    const Bytes icc = Icc(4000);
    // An iCCP chunk holds the profile's name, a zero, the compression method 0 and then the
    // deflated profile.
    Bytes iccp = {'s', 'R', 'G', 'B', ' ', 'x', 0, 0};
    const Bytes packed = Deflated(icc);
    iccp.insert(iccp.end(), packed.begin(), packed.end());
    const std::string text = std::string("Comment\0", 8) + "made by a test";
    const std::string xmp = "<d xmlns:tiff='http://ns.adobe.com/tiff/1.0/' tiff:Orientation='6'/>";
    // The keyword has 17 letters. The five zeros end it, give the compression flag and method, and
    // end an empty language tag and an empty translated keyword, so the XMP itself is
    // uncompressed.
    const std::string itxt = std::string("XML:com.adobe.xmp\0\0\0\0\0", 22) + xmp;
    const Bytes input = WithChunks(fixtures::Png(Photo()), {PngChunk("iCCP", iccp), PngChunk("eXIf", Exif(6)),
                                                            PngChunk("tEXt", Bytes(text.begin(), text.end())),
                                                            PngChunk("iTXt", Bytes(itxt.begin(), itxt.end()))});
    const std::string in = Write("in.png", input);
    const std::string out = Path("out.png");
    ASSERT_EQ(RunCli({"resize", in, out}).exitCode, 0);
    const platform::PictureMetadata kept = platform::ReadPictureMetadata(out);
    EXPECT_EQ(kept.icc, icc);
    EXPECT_EQ(kept.iccName, "sRGB x");
    // The PNG's pixels are not turned by its EXIF, so its orientation still holds.
    EXPECT_EQ(Tag(kept.exif, 8, 0x0112), 6);
    EXPECT_EQ(std::string(kept.xmp.begin(), kept.xmp.end()), xmp);
    // One, not two: the iTXt chunk comes back as XMP and is not listed among the texts. This also
    // guards the index below.
    ASSERT_EQ(kept.pngText.size(), 1u);
    EXPECT_EQ(std::string(kept.pngText[0].data.begin(), kept.pngText[0].data.end()), text);
}

TEST_F(ResizeMetadata, DamagedMetadataIsDroppedWithANoteAndThePictureWritten) {
    const Bytes icc = Icc(150000);
    Bytes loop = Exif(1);
    // Byte 54 is the low byte of the fourth entry's value; 74 becomes 8, the upper bytes being
    // zero already.
    loop[8 + 2 + 36 + 8] = 8;  // the EXIF directory link points back at IFD0
    Bytes wild = Exif(1);
    // Bytes 38 to 41 hold the third entry's count: 0C 00 00 00 becomes FF 00 00 10, or 268435711.
    wild[8 + 2 + 24 + 4] = 0xFF, wild[8 + 2 + 24 + 7] = 0x10;  // Artist: a count of 268 million
    Bytes wildCount = Exif(1);
    wildCount[8] = 0xFF, wildCount[9] = 0xFF;  // IFD0: 65535 entries
    const Bytes plain = fixtures::Jpeg(Photo(), 90, false);
    struct Case {
        const char* name;
        Bytes input;
        std::string note;
        // False where the item is dropped and also where the input never had it, such as the
        // profile in "EXIF wild count".
        bool exifKept, iccKept;
    };
    // 64 MiB of one letter deflates to a tiny part of that, so the chunk is small and only
    // inflating it shows its size.
    const Bytes bomb = Deflated(Bytes(64 << 20, 'a'));
    Bytes ztxt = {'B', 'o', 'm', 'b', 0, 0};
    ztxt.insert(ztxt.end(), bomb.begin(), bomb.end());
    Bytes iccp = {'p', 0, 0};
    const Bytes packed = Deflated(Icc(300));
    iccp.insert(iccp.end(), packed.begin(), packed.end());
    // Each note is a part of the expected line, not all of it. Two cases add a sound profile
    // beside the damage, "EXIF loop" and "PNG text bomb", to show that dropping one item leaves
    // the others alone. "short profile" is a complete set of one piece, so only the length in its
    // header gives it away.
    const std::vector<Case> cases = {
        {"missing piece", WithSegments(plain, {IccPiece(icc, 0, 65499, 1, 3), IccPiece(icc, 130998, 150000, 3, 3)}),
         "dropped the ICC profile (JPEG APP2): piece 2 of 3 is missing", false, false},
        {"repeated piece", WithSegments(plain, {IccPiece(icc, 0, 65499, 1, 2), IccPiece(icc, 0, 65499, 1, 2)}),
         "piece 1 of 2 comes twice", false, false},
        {"two counts", WithSegments(plain, {IccPiece(icc, 0, 65499, 1, 2), IccPiece(icc, 65499, 130998, 2, 3)}),
         "its pieces give counts of 2 and 3", false, false},
        {"short profile", WithSegments(plain, {IccPiece(icc, 0, 65499, 1, 1)}),
         "its header gives 150000 bytes, its data holds 65499", false, false},
        {"EXIF loop",
         WithSegments(plain, {Segment(0xE1, std::string("Exif\0\0", 6), loop), IccPiece(Icc(300), 0, 300, 1, 1)}),
         "dropped the EXIF EXIF directory: its EXIF directory overlaps the IFD0 directory", true, true},
        {"EXIF wild count", WithSegments(plain, {Segment(0xE1, std::string("Exif\0\0", 6), wild)}),
         "with values past the block's end", true, false},
        {"EXIF directory too long", WithSegments(plain, {Segment(0xE1, std::string("Exif\0\0", 6), wildCount)}),
         "dropped the EXIF block: its IFD0 directory claims 65535 entries", false, false},
        {"PNG bad CRC", WithChunks(fixtures::Png(Photo()), {PngChunk("iCCP", iccp, false)}),
         "dropped a PNG iCCP chunk: its CRC does not match", false, false},
        {"PNG text bomb", WithChunks(fixtures::Png(Photo()), {PngChunk("zTXt", ztxt), PngChunk("iCCP", iccp)}),
         "dropped a PNG zTXt chunk: its compressed text is damaged or inflates beyond", false, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // 0x89 is the first byte of the PNG signature; a JPEG starts with 0xFF.
        const bool png = c.input[0] == 0x89;
        const std::string in = Write(png ? "in.png" : "in.jpg", c.input);
        for (const char* extension : {"png", "jpg"}) {
            const std::string out = Path(std::string("out.") + extension);
            // Without --verbose the damage must pass in silence. The verbose run then writes the
            // same output again, and that file is the one examined below.
            const CliRun quiet = RunCli({"resize", in, out});
            ASSERT_EQ(quiet.exitCode, 0) << quiet.err;
            EXPECT_EQ(quiet.err, "");
            const CliRun verbose = RunCli({"resize", in, out, "--verbose"});
            ASSERT_EQ(verbose.exitCode, 0) << verbose.err;
            EXPECT_NE(verbose.err.find(c.note), std::string::npos) << verbose.err;
            // One line of ours; the decoders' own warnings (qt:) may come besides.
            std::size_t notes = 0;
            std::istringstream lines(verbose.err);
            // Adds 1 for each line that does not start with the qt prefix; a line without the
            // prefix anywhere gives npos, which is not 0 either, and counts.
            for (std::string line; std::getline(lines, line);) notes += line.find("imgscale-cli: qt: ") != 0;
            EXPECT_EQ(notes, 1u) << verbose.err;
            EXPECT_FALSE(QImage(QString::fromStdString(out)).isNull());
            const platform::PictureMetadata kept = platform::ReadPictureMetadata(out);
            EXPECT_EQ(!kept.exif.empty(), c.exifKept);
            EXPECT_EQ(!kept.icc.empty(), c.iccKept);
            EXPECT_TRUE(kept.pngText.empty());
        }
    }
}

}  // namespace
