/*
 * Builds BMP, GIF, JPEG and PNG files as byte vectors for the loading tests, and a temporary
 * folder to write them to. The BMPs, the GIFs and the flat JPEG are put together byte by byte,
 * which lets a caller choose header fields and data lengths freely; the other pictures come from
 * Qt or TurboJPEG. A BMP builder calls BmpHeaders, appends palette or masks and then pixel data,
 * and calls Finish last, because Finish works the sizes out from the buffer's length. Both GIF
 * builders pack LZW codes with a CodeWriter, flush it and cut its bytes into sub-blocks.
 */
#include "support/PictureFixtures.h"

#include <unistd.h>

#include <turbojpeg.h>
#include <QBuffer>
#include <QImageWriter>
#include <atomic>
#include <fstream>
#include <stdexcept>

namespace fixtures {
namespace {

// Low byte first, as BMP and GIF store numbers. Bits above the sixteenth are dropped.
void Put16(Bytes& out, std::uint32_t v) {
    out.push_back(std::uint8_t(v));
    out.push_back(std::uint8_t(v >> 8));
}
void Put32(Bytes& out, std::uint32_t v) {
    Put16(out, v & 0xFFFF);
    Put16(out, v >> 16);
}

// BITMAPFILEHEADER + BITMAPINFOHEADER; sizes are patched in by Finish.
Bytes BmpHeaders(std::int32_t width, std::int32_t height, int bits, std::uint32_t compression, std::uint32_t colours) {
    Bytes out;
    out.push_back('B');
    out.push_back('M');
    Put32(out, 0);  // file size
    Put32(out, 0);
    // The colour table sits between headers and pixels at 4 bytes an entry, so 4 colours give 14 +
    // 40 + 16 = 70. The caller must append exactly that many entries.
    Put32(out, 14 + 40 + 4 * colours);  // pixel data offset
    Put32(out, 40);
    Put32(out, std::uint32_t(width));
    // A negative height marks a top-down picture; the cast keeps its two's complement bits.
    Put32(out, std::uint32_t(height));
    Put16(out, 1);
    Put16(out, std::uint32_t(bits));
    Put32(out, compression);
    Put32(out, 0);  // image size
    Put32(out, 2835);
    Put32(out, 2835);
    Put32(out, colours);
    Put32(out, 0);
    return out;
}

// Must run after the last pixel byte is appended. For a 2 x 2 picture of 24 bits the buffer holds
// 54 + 2 * 8 = 70 bytes, so 70 goes to offset 2 and 70 - 54 = 16 to offset 34.
void Finish(Bytes& bmp) {
    const std::uint32_t size = std::uint32_t(bmp.size());
    for (int i = 0; i < 4; ++i) bmp[2 + i] = std::uint8_t(size >> (8 * i));
    const std::uint32_t pixels = size - (bmp[10] | bmp[11] << 8 | bmp[12] << 16);
    for (int i = 0; i < 4; ++i) bmp[34 + i] = std::uint8_t(pixels >> (8 * i));
}

// LSB-first bit packer for GIF's LZW codes.
struct CodeWriter {
    Bytes bytes;
    std::uint32_t buffer = 0;
    int bits = 0;
    // New codes go above the bits still waiting. Codes 4, 0, 4 of 3 bits make 4 + (4 << 6) = 260:
    // byte 0x04 leaves and one set bit waits. At most 7 bits wait between calls, so a 12-bit code
    // fits the buffer easily.
    void Put(std::uint32_t code, int width) {
        buffer |= code << bits;
        bits += width;
        while (bits >= 8) {
            bytes.push_back(std::uint8_t(buffer));
            buffer >>= 8;
            bits -= 8;
        }
    }
    // Writes the last partial byte with zeros in its unused high bits. Without this call the final
    // codes would be lost.
    void Flush() {
        if (bits > 0) bytes.push_back(std::uint8_t(buffer));
        buffer = 0;
        bits = 0;
    }
};

// Big-endian JPEG marker segments.
void Segment(Bytes& out, std::uint8_t marker, const Bytes& payload) {
    // The length counts its own two bytes but not the marker: a payload of 65 bytes is stored as
    // 67. It has 16 bits, so a payload can't exceed 65533 bytes.
    out.insert(out.end(), {0xFF, marker, std::uint8_t((payload.size() + 2) >> 8), std::uint8_t(payload.size() + 2)});
    out.insert(out.end(), payload.begin(), payload.end());
}

// A Huffman table with one symbol of a one-bit code.
void OneCodeTable(Bytes& out, int tableClass, std::uint8_t symbol) {
    // The first byte holds the table class and table number 0. Then come 16 counts, one for each
    // code length: a single code of length 1 and none of the other 15. That code is the bit 0.
    Bytes payload = {std::uint8_t(tableClass << 4), 1};
    payload.insert(payload.end(), 15, 0);
    payload.push_back(symbol);
    Segment(out, 0xC4, payload);
}

}  // namespace

// Produces a valid marker structure around almost empty picture data: the entropy-coded bits say
// "no change" for every block, so big dimensions cost few bytes. The shape decides the frame type,
// which scans follow and how long the first one is.
Bytes FlatJpeg(const FlatJpegShape& shape) {
    const int n = shape.components;
    // Three components get 2 x 2 sampling for the first and 1 x 1 for the others; otherwise all
    // are 1 x 1.
    const int hMax = n == 3 ? 2 : 1;
    Bytes out = {0xFF, 0xD8};
    if (n == 4) Segment(out, 0xEE, {'A', 'd', 'o', 'b', 'e', 0, 100, 0, 0, 0, 0, 0});  // no transform: CMYK
    Bytes table = {0};
    table.insert(table.end(), 64, 1);
    Segment(out, 0xDB, table);
    Bytes frame = {8,
                   std::uint8_t(shape.height >> 8),
                   std::uint8_t(shape.height),
                   std::uint8_t(shape.width >> 8),
                   std::uint8_t(shape.width),
                   std::uint8_t(n)};
    long blocks = 0;
    for (int i = 0; i < n; ++i) {
        const int h = i == 0 ? hMax : 1;
        frame.insert(frame.end(), {std::uint8_t(i + 1), std::uint8_t(h << 4 | h), 0});
        // Size of this component in samples, rounded up. With three components a width of 17 gives
        // 17 columns, or 3 blocks, for the first and 9 columns, or 2 blocks, for the others.
        const long columns = (long(shape.width) * h + hMax - 1) / hMax,
                   rows = (long(shape.height) * h + hMax - 1) / hMax;
        blocks += ((columns + 7) / 8) * ((rows + 7) / 8);
    }
    Segment(out, shape.progressive ? 0xC2 : 0xC0, frame);
    OneCodeTable(out, 0, 0);                             // DC: no change
    OneCodeTable(out, 1, shape.progressive ? 0xE0 : 0);  // AC: EOB (a 2^14 EOB run when progressive)
    // A negative component puts all of them in one interleaved scan. The spectral range ends at 63
    // for AC and baseline scans and at 0 for a progressive DC scan.
    auto scan = [&](int from, bool ac, int component) {
        Bytes header = {std::uint8_t(component < 0 ? n : 1)};
        for (int i = 0; i < n; ++i) {
            if (component < 0 || component == i) header.insert(header.end(), {std::uint8_t(i + 1), 0});
        }
        header.insert(header.end(), {std::uint8_t(from), std::uint8_t(ac || !shape.progressive ? 63 : 0), 0});
        Segment(out, 0xDA, header);
    };
    // Zero bits decode as the one-bit codes. An interleaved scan codes whole
    // MCUs, padding blocks included.
    const long mcus = ((shape.width + 8 * hMax - 1) / (8 * hMax)) * ((shape.height + 8 * hMax - 1) / (8 * hMax));
    // An MCU holds hMax * hMax blocks of the first component and one of each other: 4 + 2 = 6 for
    // three components.
    const long coded = n == 1 ? blocks : mcus * (hMax * hMax + n - 1);
    // A baseline block takes two one-bit codes, DC and end of block; a progressive DC scan takes
    // one. A 16 x 16 baseline picture of three components needs 12 bits, so 2 bytes.
    const long enough = ((shape.progressive ? coded : 2 * coded) + 7) / 8;
    if (!shape.progressive || shape.dcScan) {
        scan(0, false, -1);
        // A count of zero or more replaces the computed length, so the scan data can be cut short
        // or made longer than the picture needs.
        out.insert(out.end(), std::size_t(shape.firstScanBytes < 0 ? enough : shape.firstScanBytes), 0);
    }
    for (int s = 0; s < shape.acScans; ++s) {
        // One component a scan; an EOB run of 2^14 + 16383 blocks per code of 15 bits, all ones but the first.
        scan(1, true, s % n);
        Bytes data;
        // Counts the blocks of all components although a scan covers one, so the runs reach at
        // least to the scan's end.
        const long runs = blocks / 32767 + 1;
        std::uint32_t acc = 0;
        int filled = 0;
        for (long r = 0; r < runs * 15; ++r) {
            acc = acc << 1 | (r % 15 == 0 ? 0u : 1u);
            if (++filled == 8) {
                data.push_back(std::uint8_t(acc));
                // A 0xFF byte in scan data would read as the start of a marker, so a zero is
                // stuffed after it.
                if (std::uint8_t(acc) == 0xFF) data.push_back(0);
                acc = 0;
                filled = 0;
            }
        }
        // The last byte is filled up with ones. One run is 15 bits, a zero and fourteen ones,
        // giving 0x7F, then 0xFF, which needs its own stuffed zero: 7F FF 00.
        if (filled > 0) data.push_back(std::uint8_t(acc << (8 - filled) | ((1u << (8 - filled)) - 1)));
        if (data.back() == 0xFF) data.push_back(0);
        out.insert(out.end(), data.begin(), data.end());
    }
    out.insert(out.end(), {0xFF, 0xD9});
    return out;
}

// Every pixel has index 0, so LZW can code ever longer runs: 10 pixels become the codes 0, 6, 7, 8
// for runs of 1, 2, 3 and 4. The file stays small even for very large dimensions.
Bytes FlatGif(int width, int height) {
    Bytes out = {'G', 'I', 'F', '8', '9', 'a'};
    Put16(out, std::uint32_t(width));
    Put16(out, std::uint32_t(height));
    out.insert(out.end(), {0x81, 0, 0, 200, 30, 60, 0, 0, 0, 0, 0, 0, 0, 0, 0});  // 4 colours
    out.push_back(0x2C);
    Put16(out, 0);
    Put16(out, 0);
    Put16(out, std::uint32_t(width));
    Put16(out, std::uint32_t(height));
    out.insert(out.end(), {0, 2});
    constexpr int kClear = 4, kEnd = 5;
    CodeWriter codes;
    int width_ = 3, next = 6;
    codes.Put(kClear, width_);
    long left = long(width) * height, longest = 1;
    while (left > 0) {
        const long length = std::min(longest, left);
        codes.Put(length == 1 ? 0 : std::uint32_t(4 + length), width_);  // "00" is code 6, "000" code 7, ...
        left -= length;
        // Once the table holds 4096 entries nothing grows any more, and the longest run, 4091
        // pixels under code 4095, is repeated.
        if (left > 0 && next < 4096) {
            ++next;
            if (length == longest) ++longest;
            // The decoder adds its entry one code later and then widens.
            if (next - 1 >= (1 << width_) && width_ < 12) ++width_;
        }
    }
    codes.Put(kEnd, width_);
    codes.Flush();
    // GIF data comes in sub-blocks with a length byte in front, at most 255 bytes each: 600 bytes
    // split into 255, 255 and 90. A zero length ends the list.
    for (std::size_t at = 0; at < codes.bytes.size(); at += 255) {
        const std::size_t n = std::min<std::size_t>(255, codes.bytes.size() - at);
        out.push_back(std::uint8_t(n));
        out.insert(out.end(), codes.bytes.begin() + std::ptrdiff_t(at), codes.bytes.begin() + std::ptrdiff_t(at + n));
    }
    out.insert(out.end(), {0, 0x3B});
    return out;
}

// Channels wrap modulo 256 in the casts, so any coordinates work: at (7, 0) blue is 200 - 203 =
// -3, stored as 253.
Rgb Pattern(int x, int y) {
    return Rgb{std::uint8_t(37 * x + 11 * y + 5), std::uint8_t(19 * x + 53 * y + 100),
               std::uint8_t(200 - 29 * x + 7 * y)};
}

Bytes Bmp24(int width, int height, const PixelFunction& pixel, bool topDown) {
    Bytes out = BmpHeaders(width, topDown ? -height : height, 24, 0, 0);
    // Rows are padded to a multiple of 4 bytes. Width 5 has 15 bytes and gets 1; width 4 has 12,
    // and the outer remainder turns 4 into 0.
    const int padding = (4 - (3 * width) % 4) % 4;
    for (int row = 0; row < height; ++row) {
        const int y = topDown ? row : height - 1 - row;
        for (int x = 0; x < width; ++x) {
            const Rgb c = pixel(x, y);
            out.insert(out.end(), {c.b, c.g, c.r});
        }
        // Non-zero padding shows up in the pixels if a reader takes it for picture data.
        out.insert(out.end(), std::size_t(padding), std::uint8_t(0xEE));
    }
    Finish(out);
    return out;
}

// Indices are given top row first, width * height of them, and written bottom-up in either mode.
Bytes Bmp8(int width, int height, const std::vector<Rgb>& palette, const std::vector<std::uint8_t>& indices, bool rle) {
    constexpr std::uint32_t kRle8 = 1;
    Bytes out = BmpHeaders(width, height, 8, rle ? kRle8 : 0, std::uint32_t(palette.size()));
    for (const Rgb& c : palette) out.insert(out.end(), {c.b, c.g, c.r, 0});
    for (int row = height - 1; row >= 0; --row) {  // bottom-up
        const std::uint8_t* line = &indices[std::size_t(row) * width];
        if (!rle) {
            out.insert(out.end(), line, line + width);
            out.insert(out.end(), std::size_t((4 - width % 4) % 4), std::uint8_t(0));
            continue;
        }
        // Encoded mode only: (count, index) runs, then end of line.
        for (int x = 0; x < width;) {
            // The count is one byte, hence the limit of 255. The row 7 7 7 2 becomes 3 7, 1 2,
            // then 0 0 for end of line.
            int run = 1;
            while (x + run < width && run < 255 && line[x + run] == line[x]) ++run;
            out.insert(out.end(), {std::uint8_t(run), line[x]});
            x += run;
        }
        out.insert(out.end(), {0, 0});
    }
    if (rle) out.insert(out.end(), {0, 1});  // end of bitmap
    Finish(out);
    return out;
}

// Without masks the compression field is 0, which BMP defines as 5 bits per channel. With three
// masks the pixel data starts at 54 + 12 = 66.
Bytes Bmp16(int width, int height, const std::vector<std::uint16_t>& pixels, const std::vector<std::uint32_t>& masks,
            bool topDown) {
    constexpr std::uint32_t kBitFields = 3;
    // The masks take the place of three palette entries.
    Bytes out =
        BmpHeaders(width, topDown ? -height : height, 16, masks.empty() ? 0 : kBitFields, std::uint32_t(masks.size()));
    out[46] = 0;  // they are not colours: biClrUsed stays 0
    for (std::uint32_t mask : masks) Put32(out, mask);
    for (int row = 0; row < height; ++row) {
        const int y = topDown ? row : height - 1 - row;
        for (int x = 0; x < width; ++x) Put16(out, pixels[std::size_t(y) * width + x]);
        // Two bytes a pixel leave an odd row 2 bytes short of a multiple of 4.
        if (width % 2) Put16(out, 0);
    }
    Finish(out);
    return out;
}

// The pixel byte count is independent of the dimensions, so the header can promise more data than
// follows.
Bytes BmpHeaderOnly(std::int32_t width, std::int32_t height, std::size_t pixelBytes) {
    Bytes out = BmpHeaders(width, height, 24, 0, 0);
    out.insert(out.end(), pixelBytes, std::uint8_t(0));
    Finish(out);
    return out;
}

Bytes Gif(int width, int height, const std::vector<Rgb>& palette, const std::vector<std::uint8_t>& indices,
          int transparentIndex) {
    if (palette.size() != 4) throw std::invalid_argument("the GIF fixture takes exactly 4 colours");
    Bytes out = {'G', 'I', 'F', '8', '9', 'a'};
    Put16(out, std::uint32_t(width));
    Put16(out, std::uint32_t(height));
    out.insert(out.end(), {0x91, 0, 0});  // global table of 2^(1+1) colours
    for (const Rgb& c : palette) out.insert(out.end(), {c.r, c.g, c.b});
    // The graphic control extension has to precede the image it applies to. A negative index
    // leaves it out, and the picture has no transparency.
    if (transparentIndex >= 0) out.insert(out.end(), {0x21, 0xF9, 4, 1, 0, 0, std::uint8_t(transparentIndex), 0});
    out.push_back(0x2C);
    Put16(out, 0);
    Put16(out, 0);
    Put16(out, std::uint32_t(width));
    Put16(out, std::uint32_t(height));
    out.push_back(0);

    // LZW with 2-bit pixels and 3-bit codes that never grow: a clear code
    // before every two pixels keeps the table from reaching 8 entries.
    constexpr int kMinCodeSize = 2, kClear = 4, kEnd = 5, kWidth = 3;
    out.push_back(kMinCodeSize);
    CodeWriter codes;
    for (std::size_t i = 0; i < indices.size(); ++i) {
        if (i % 2 == 0) codes.Put(kClear, kWidth);
        // Indices must be 0 to 3, since 4 and 5 are the clear and end codes. Pixels 1, 2 are
        // written as 4, 1, 2.
        codes.Put(indices[i], kWidth);
    }
    codes.Put(kEnd, kWidth);
    codes.Flush();
    for (std::size_t at = 0; at < codes.bytes.size(); at += 255) {
        const std::size_t n = std::min<std::size_t>(255, codes.bytes.size() - at);
        out.push_back(std::uint8_t(n));
        out.insert(out.end(), codes.bytes.begin() + std::ptrdiff_t(at), codes.bytes.begin() + std::ptrdiff_t(at + n));
    }
    out.push_back(0);
    out.push_back(0x3B);
    return out;
}

Bytes Jpeg(const QImage& image, int quality, bool progressive) {
    QByteArray data;
    QBuffer buffer(&data);
    buffer.open(QIODevice::WriteOnly);
    QImageWriter writer(&buffer, "jpeg");
    writer.setQuality(quality);
    writer.setProgressiveScanWrite(progressive);
    if (!writer.write(image)) throw std::runtime_error("Qt could not write the JPEG fixture");
    return Bytes(data.begin(), data.end());
}

// One CMYK colour fills the whole picture. The bytes are copied out of TurboJPEG's own buffer,
// which must be released with tjFree.
Bytes CmykJpeg(int width, int height, std::uint8_t c, std::uint8_t m, std::uint8_t y, std::uint8_t k) {
    Bytes cmyk;
    for (int i = 0; i < width * height; ++i) cmyk.insert(cmyk.end(), {c, m, y, k});
    tjhandle compressor = tjInitCompress();
    unsigned char* jpeg = nullptr;
    unsigned long size = 0;
    const int result =
        tjCompress2(compressor, cmyk.data(), width, 0, height, TJPF_CMYK, &jpeg, &size, TJSAMP_444, 95, 0);
    tjDestroy(compressor);
    if (result != 0) throw std::runtime_error("TurboJPEG could not write the CMYK fixture");
    Bytes out(jpeg, jpeg + size);
    tjFree(jpeg);
    return out;
}

Bytes Png(const QImage& image) {
    QByteArray data;
    QBuffer buffer(&data);
    buffer.open(QIODevice::WriteOnly);
    if (!image.save(&buffer, "png")) throw std::runtime_error("Qt could not write the PNG fixture");
    return Bytes(data.begin(), data.end());
}

// The byte order concerns just the TIFF part; the JPEG segment length around it is big-endian
// either way. The input must begin with the two SOI bytes.
Bytes WithExifOrientation(const Bytes& jpeg, int orientation, bool bigEndian) {
    Bytes tiff;
    auto put16 = [&](std::uint32_t v) {
        if (bigEndian) {
            tiff.insert(tiff.end(), {std::uint8_t(v >> 8), std::uint8_t(v)});
        } else {
            tiff.insert(tiff.end(), {std::uint8_t(v), std::uint8_t(v >> 8)});
        }
    };
    auto put32 = [&](std::uint32_t v) {
        if (bigEndian) {
            put16(v >> 16);
            put16(v & 0xFFFF);
        } else {
            put16(v & 0xFFFF);
            put16(v >> 16);
        }
    };
    tiff.push_back(bigEndian ? 'M' : 'I');
    tiff.push_back(bigEndian ? 'M' : 'I');
    put16(42);
    put32(8);  // first directory right after the header
    put16(1);  // one entry: orientation, SHORT, count 1
    put16(0x0112);
    put16(3);
    put32(1);
    put16(std::uint32_t(orientation));
    // The value field is 4 bytes wide and a SHORT fills its first two, so the rest is zero.
    put16(0);
    put32(0);  // no next directory

    Bytes segment = {0xFF, 0xE1};
    // Length field 2, Exif header 6, TIFF data 26: 34 in all.
    const std::size_t length = 2 + 6 + tiff.size();
    segment.push_back(std::uint8_t(length >> 8));
    segment.push_back(std::uint8_t(length));
    segment.insert(segment.end(), {'E', 'x', 'i', 'f', 0, 0});
    segment.insert(segment.end(), tiff.begin(), tiff.end());

    Bytes out(jpeg.begin(), jpeg.begin() + 2);  // SOI
    out.insert(out.end(), segment.begin(), segment.end());
    out.insert(out.end(), jpeg.begin() + 2, jpeg.end());
    return out;
}

// Returns false when a scan, a byte other than 0xFF or the end of the data comes before the wanted
// frame marker; *components is then left alone.
bool HasFrame(const Bytes& jpeg, std::uint8_t sof, int* components) {
    // Walk the marker segments up to the first scan.
    std::size_t pos = 2;
    while (pos + 4 <= jpeg.size() && jpeg[pos] == 0xFF) {
        const std::uint8_t marker = jpeg[pos + 1];
        const std::size_t length = std::size_t(jpeg[pos + 2]) << 8 | jpeg[pos + 3];
        if (marker == sof) {
            // The component count follows marker, length, precision, height and width: 2 + 2 + 1 +
            // 2 + 2 = 9.
            if (components != nullptr && pos + 9 < jpeg.size()) *components = jpeg[pos + 9];
            return true;
        }
        if (marker == 0xDA) return false;
        pos += 2 + length;
    }
    return false;
}

// Red and green on top, blue and white below: four different corners reveal any turn or mirroring.
// For odd sizes the right and bottom parts are larger, so width 5 splits into 2 and 3.
QImage Quadrants(int width, int height) {
    QImage image(width, height, QImage::Format_RGB32);
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            const bool right = x >= width / 2, bottom = y >= height / 2;
            QRgb c =
                !bottom ? (right ? qRgb(0, 255, 0) : qRgb(255, 0, 0)) : (right ? qRgb(255, 255, 255) : qRgb(0, 0, 255));
            image.setPixel(x, y, c);
        }
    }
    return image;
}

// The process id separates test processes running side by side, the counter separates folders
// within one process.
FixtureFolder::FixtureFolder() {
    static std::atomic<int> counter{0};
    folder_ = std::filesystem::temp_directory_path() /
              ("imgscale_load_tests_" + std::to_string(getpid()) + "_" + std::to_string(counter++));
    std::filesystem::create_directories(folder_);
}

// The error_code overload keeps a failed removal from throwing out of the destructor.
FixtureFolder::~FixtureFolder() {
    std::error_code ignored;
    std::filesystem::remove_all(folder_, ignored);
}

std::string FixtureFolder::Path(const std::string& name) const { return (folder_ / name).string(); }

std::string FixtureFolder::Write(const std::string& name, const Bytes& bytes) const {
    const std::string path = Path(name);
    // The temporary stream closes at the end of this statement, so the data is flushed before the
    // path is returned.
    std::ofstream(path, std::ios::binary)
        .write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
    return path;
}

}  // namespace fixtures
