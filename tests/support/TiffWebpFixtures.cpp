/*
 * Builds TIFF files byte by byte in either byte order, and leaves LZW TIFF and WebP to Qt's image
 * writer. Each page's samples are cut into strips, the strips are compressed, and their final
 * sizes fix every offset before the directory is written. Pages form a chain: appending one
 * patches its directory's position into the pointer left by the header or the page before, so
 * pages must be appended in order. Failures in zlib or Qt throw std::runtime_error.
 */
#include "support/TiffWebpFixtures.h"

#include <zlib.h>

#include <QBuffer>
#include <QImageWriter>
#include <array>
#include <stdexcept>

namespace fixtures {

namespace {

// Holds the file's byte order, so the layout code is the same for both. U16 keeps only the low 16
// bits of its argument; U32 is two U16 halves, so 0x11223344 becomes 44 33 22 11 in little-endian.
class Writer {
public:
    explicit Writer(bool bigEndian) : big_(bigEndian) {}
    void U16(Bytes& out, std::uint32_t v) const {
        if (big_) {
            out.insert(out.end(), {std::uint8_t(v >> 8), std::uint8_t(v)});
        } else {
            out.insert(out.end(), {std::uint8_t(v), std::uint8_t(v >> 8)});
        }
    }
    void U32(Bytes& out, std::uint32_t v) const {
        if (big_) {
            U16(out, v >> 16);
            U16(out, v & 0xffff);
        } else {
            U16(out, v & 0xffff);
            U16(out, v >> 16);
        }
    }
    // Overwrites four bytes that must already exist; the file doesn't grow.
    void Patch32(Bytes& out, std::size_t at, std::uint32_t v) const {
        Bytes four;
        U32(four, v);
        std::copy(four.begin(), four.end(), out.begin() + std::ptrdiff_t(at));
    }

private:
    bool big_;
};

// Literal runs of at most 128 bytes, and runs of equal bytes as repeats.
void PackBitsRow(const std::uint8_t* data, std::size_t size, Bytes& out) {
    std::size_t i = 0;
    while (i < size) {
        std::size_t run = 1;
        while (i + run < size && run < 128 && data[i + run] == data[i]) ++run;
        if (run >= 3) {
            // A repeat's control byte is 1 - run as a signed byte: 5 equal bytes give 252, the
            // longest run of 128 gives 129.
            out.push_back(std::uint8_t(257 - run));
            out.push_back(data[i]);
            i += run;
            continue;
        }
        // A literal doesn't stop at a run that begins inside it: 1 2 7 7 7 7 goes out as control
        // byte 5 and all six bytes. That costs size, not correctness.
        const std::size_t literal = std::min<std::size_t>(128, size - i);
        out.push_back(std::uint8_t(literal - 1));
        out.insert(out.end(), data + i, data + i + literal);
        i += literal;
    }
}

// Each row on its own, as TIFF readers expect.
Bytes PackBits(const Bytes& data, std::size_t rowBytes) {
    Bytes out;
    // The data must be a whole number of rows, since every step reads rowBytes bytes.
    for (std::size_t row = 0; row < data.size(); row += rowBytes) PackBitsRow(data.data() + row, rowBytes, out);
    return out;
}

// Any compression other than PackBits and None takes the zlib path; rowBytes matters only to
// PackBits.
Bytes Compress(const Bytes& data, TiffCompression compression, std::size_t rowBytes) {
    if (compression == TiffCompression::PackBits) return PackBits(data, rowBytes);
    if (compression == TiffCompression::None) return data;
    // Starts as the worst-case size, and compress2 replaces it with the real one, to which the
    // buffer is then cut.
    uLongf size = compressBound(uLong(data.size()));
    Bytes out(size);
    if (compress2(out.data(), &size, data.data(), uLong(data.size()), 6) != Z_OK) {
        throw std::runtime_error("zlib could not compress a TIFF strip");
    }
    out.resize(size);
    return out;
}

// A grey-alpha page uses the first two of the three values its sample function returns, an RGB
// page all three.
std::size_t SamplesPerPixel(const TiffPage& page) { return page.greyAlpha == TiffAlpha::None ? 3 : 2; }

std::vector<Bytes> Strips(const TiffPage& page, const Writer& writer) {
    const std::size_t samples = SamplesPerPixel(page);
    std::vector<Bytes> strips;
    for (int top = 0; top < page.height; top += page.rowsPerStrip) {
        Bytes raw;
        // The last strip may be shorter: 10 rows at 4 per strip give 4, 4 and 2.
        for (int y = top; y < std::min(page.height, top + page.rowsPerStrip); ++y) {
            for (int x = 0; x < page.width; ++x) {
                const std::array<std::uint16_t, 3> pixel = page.sample(x, y);
                for (std::size_t i = 0; i < samples; ++i) {
                    const std::uint16_t sample = pixel[i];
                    if (page.bits == 16) {
                        writer.U16(raw, sample);
                    } else {
                        // Samples are 16-bit at the source; an 8-bit page keeps the high byte, so
                        // 0xABCD becomes 0xAB.
                        raw.push_back(std::uint8_t(sample >> 8));
                    }
                }
            }
        }
        strips.push_back(
            Compress(raw, page.compression, std::size_t(page.width) * samples * std::size_t(page.bits / 8)));
    }
    return strips;
}

// Appends one page at the end of `file`; returns where the offset of the
// next directory is, to be patched when another page follows.
std::size_t AppendPage(Bytes& file, const TiffPage& page, const Writer& writer, bool directoryFirst,
                       std::size_t directoryPointer) {
    const std::vector<Bytes> strips = Strips(page, writer);
    const std::uint32_t count = std::uint32_t(strips.size());
    const bool greyAlpha = page.greyAlpha != TiffAlpha::None;
    const std::uint32_t entries = greyAlpha ? 11 : 10;
    // Entry count, 12 bytes per entry and the next-directory pointer: 126 bytes for RGB, 138 for
    // grey-alpha.
    const std::uint32_t directorySize = 2 + entries * 12 + 4;
    // Values that do not fit in an entry follow the directory; two bit
    // depths fit in one.
    const std::uint32_t bitsSize = greyAlpha ? 0 : 6, offsetsSize = count > 1 ? 4 * count : 0, countsSize = offsetsSize;
    const std::uint32_t blockSize = directorySize + bitsSize + offsetsSize + countsSize;
    std::uint32_t stripsSize = 0;
    for (const Bytes& strip : strips) stripsSize += std::uint32_t(strip.size());

    const std::uint32_t start = std::uint32_t(file.size());
    // With an RGB page of one 300-byte strip starting at 8, directory first puts the directory at
    // 8 and the strip at 8 + 132 = 140; strips first puts the strip at 8 and the directory at 308.
    const std::uint32_t directoryAt = directoryFirst ? start : start + stripsSize;
    std::uint32_t stripAt = directoryFirst ? start + blockSize : start;
    std::vector<std::uint32_t> offsets;
    for (const Bytes& strip : strips) {
        offsets.push_back(stripAt);
        stripAt += std::uint32_t(strip.size());
    }
    // Links this page into the chain; the pointer lies in bytes written earlier, by the header or
    // the previous page.
    writer.Patch32(file, directoryPointer, directoryAt);

    Bytes block;
    const std::uint32_t bitsAt = directoryAt + directorySize, offsetsAt = bitsAt + bitsSize,
                        countsAt = offsetsAt + offsetsSize;
    writer.U16(block, entries);
    const auto entry = [&](std::uint16_t tag, std::uint16_t type, std::uint32_t n, std::uint32_t value) {
        writer.U16(block, tag);
        writer.U16(block, type);
        writer.U32(block, n);
        // A big-endian U32 would put the value in the last two bytes, where a reader of a SHORT
        // doesn't look.
        if (type == 3 && n == 1) {  // a SHORT sits in the entry's first two bytes
            writer.U16(block, value);
            writer.U16(block, 0);
        } else if (type == 3 && n == 2) {  // two SHORTs fill the entry
            writer.U16(block, value);
            writer.U16(block, value);
        } else {
            writer.U32(block, value);
        }
    };
    // TIFF wants entries in ascending tag order, and their number must match `entries`, on which
    // the offsets above rest.
    entry(256, 4, 1, std::uint32_t(page.width));
    entry(257, 4, 1, std::uint32_t(page.height));
    if (greyAlpha) {
        entry(258, 3, 2, std::uint32_t(page.bits));
    } else {
        // Three SHORTs take 6 bytes, more than the entry's 4, so the entry holds their position
        // instead.
        entry(258, 3, 3, bitsAt);
    }
    // The enumerator's numeric value goes into the file as it is, so it has to be the TIFF code
    // for that compression.
    entry(259, 3, 1, std::uint32_t(page.compression));
    entry(262, 3, 1, greyAlpha ? 1 : 2);  // black is zero, or RGB
    // A single strip's offset fits in the entry itself; several need the array behind the
    // directory. The byte counts below work the same way.
    entry(273, 4, count, count > 1 ? offsetsAt : offsets[0]);
    entry(277, 3, 1, std::uint32_t(SamplesPerPixel(page)));
    entry(278, 4, 1, std::uint32_t(page.rowsPerStrip));
    entry(279, 4, count, count > 1 ? countsAt : std::uint32_t(strips[0].size()));
    entry(284, 3, 1, 1);  // samples interleaved
    // The extra sample is alpha: premultiplied (1) or straight (2).
    if (greyAlpha) entry(338, 3, 1, page.greyAlpha == TiffAlpha::Premultiplied ? 1 : 2);
    // Taken before the pointer is appended, so it is the pointer's own position: for RGB with the
    // directory at 8, 8 + 2 + 120 = 130.
    const std::size_t nextPointer = directoryAt + block.size();
    // Zero ends the chain, and stays unless another page patches it.
    writer.U32(block, 0);
    // Three depths for RGB, none for grey-alpha. Depths, offsets and counts must follow in the
    // order assumed by bitsAt, offsetsAt and countsAt.
    for (std::uint32_t i = 0; i < bitsSize / 2; ++i) writer.U16(block, std::uint32_t(page.bits));
    if (count > 1) {
        for (const std::uint32_t offset : offsets) writer.U32(block, offset);
        for (const Bytes& strip : strips) writer.U32(block, std::uint32_t(strip.size()));
    }

    if (directoryFirst) file.insert(file.end(), block.begin(), block.end());
    for (const Bytes& strip : strips) file.insert(file.end(), strip.begin(), strip.end());
    if (!directoryFirst) file.insert(file.end(), block.begin(), block.end());
    return nextPointer;
}

// A negative quality or compression leaves the writer's default in place.
Bytes WithQt(const QImage& image, const char* format, int quality, int compression) {
    QByteArray data;
    QBuffer buffer(&data);
    buffer.open(QIODevice::WriteOnly);
    QImageWriter writer(&buffer, format);
    if (quality >= 0) writer.setQuality(quality);
    if (compression >= 0) writer.setCompression(compression);
    if (!writer.write(image)) {
        throw std::runtime_error(std::string("Qt could not write the ") + format +
                                 " fixture: " + writer.errorString().toStdString());
    }
    return Bytes(data.begin(), data.end());
}

}  // namespace

Bytes Tiff(const std::vector<TiffPage>& pages, bool bigEndian, bool directoryFirst) {
    const Writer writer(bigEndian);
    Bytes file = bigEndian ? Bytes{'M', 'M', 0, 42} : Bytes{'I', 'I', 42, 0};
    writer.U32(file, 0);
    // The header's first-directory pointer sits at byte 4, after the byte-order mark and 42. It
    // stays zero when there are no pages.
    std::size_t pointer = 4;
    for (const TiffPage& page : pages) pointer = AppendPage(file, page, writer, directoryFirst, pointer);
    return file;
}

Bytes QtTiffLzw(const QImage& image) { return WithQt(image, "tiff", -1, 1); }

Bytes Webp(const QImage& image, int quality) { return WithQt(image, "webp", quality, -1); }

}  // namespace fixtures
