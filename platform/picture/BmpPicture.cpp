#include "platform/picture/BmpPicture.h"

#include <errno.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <string>

#include "platform/picture/PictureStructure.h"
#include "platform/picture/RasterPicture.h"

namespace platform {
namespace {

std::uint32_t Le16(const std::uint8_t* p) { return std::uint32_t(p[0]) | std::uint32_t(p[1]) << 8; }
std::uint32_t Le32(const std::uint8_t* p) { return Le16(p) | Le16(p + 2) << 16; }

struct Bgr {
    std::uint8_t b = 0, g = 0, r = 0;
};

// Everything a decode needs, read from the headers once.
struct BmpLayout {
    int width = 0, height = 0;
    bool topDown = false;
    int bits = 0;
    std::uint32_t compression = kRgb;
    bool bitFields = false;
    std::uint32_t masks[4] = {0, 0, 0, 0};  // red, green, blue, alpha
    bool alpha = false;                     // 32-bit pixels with an alpha mask
    Bgr palette[256];                       // entries beyond the file's are black
    std::uint64_t dataStart = 0;            // the first row, or the run-length codes
    std::uint64_t rowBytes = 0;             // a stored row with its padding
};

// Reads the run of bytes at `offset`; fewer only where the file ends.
std::size_t ReadAt(int fd, std::uint8_t* into, std::size_t size, std::uint64_t offset) {
    std::size_t done = 0;
    while (done < size) {
        const ssize_t got = ::pread(fd, into + done, size - done, off_t(offset + done));
        if (got < 0 && errno == EINTR) continue;
        if (got < 0) throw PictureError("cannot read the BMP's rows");
        if (got == 0) break;
        done += std::size_t(got);
    }
    return done;
}

// One stored row as B, G, R (A) pixels.
void ConvertRow(const BmpLayout& bmp, const std::uint8_t* in, std::uint8_t* out) {
    const int width = bmp.width;
    auto putIndex = [&](int x, unsigned index) {
        const Bgr& c = bmp.palette[index];
        out[3 * x] = c.b, out[3 * x + 1] = c.g, out[3 * x + 2] = c.r;
    };
    switch (bmp.bits) {
        case 1:
            for (int x = 0; x < width; ++x) putIndex(x, (in[x >> 3] >> (7 - (x & 7))) & 1);
            break;
        case 4:
            for (int x = 0; x < width; ++x) putIndex(x, (in[x >> 1] >> ((x & 1) ? 0 : 4)) & 15);
            break;
        case 8:
            for (int x = 0; x < width; ++x) putIndex(x, in[x]);
            break;
        case 16:
            for (int x = 0; x < width; ++x) {
                const std::uint32_t pixel = Le16(in + 2 * x);
                out[3 * x] = WidenBmpChannel(pixel, bmp.masks[2]);
                out[3 * x + 1] = WidenBmpChannel(pixel, bmp.masks[1]);
                out[3 * x + 2] = WidenBmpChannel(pixel, bmp.masks[0]);
            }
            break;
        case 24: std::memcpy(out, in, std::size_t(width) * 3); break;
        default:  // 32
            if (!bmp.alpha && bmp.masks[0] == 0x00FF0000 && bmp.masks[1] == 0x0000FF00 && bmp.masks[2] == 0x000000FF) {
                for (int x = 0; x < width; ++x) {
                    out[3 * x] = in[4 * x], out[3 * x + 1] = in[4 * x + 1], out[3 * x + 2] = in[4 * x + 2];
                }
                break;
            }
            for (int x = 0; x < width; ++x) {
                const std::uint32_t pixel = Le32(in + 4 * x);
                std::uint8_t* o = out + (bmp.alpha ? 4 : 3) * x;
                o[0] = WidenBmpChannel(pixel, bmp.masks[2]);
                o[1] = WidenBmpChannel(pixel, bmp.masks[1]);
                o[2] = WidenBmpChannel(pixel, bmp.masks[0]);
                if (bmp.alpha) o[3] = WidenBmpChannel(pixel, bmp.masks[3]);
            }
            break;
    }
}

// Where decoded rows go: stored into a buffer of B, G, R (A) rows, or drawn
// onto a bitmap (blended there when the pixels have alpha).
struct RowSink {
    std::uint8_t* origin = nullptr;  // the picture's top-left pixel
    std::ptrdiff_t stride = 0;
    const Surface* target = nullptr;  // drawing: the bitmap, the picture at destX, destY
    int destX = 0, destY = 0;
    std::uint8_t* Row(int y) const { return origin + std::ptrdiff_t(y) * stride; }
};

class BmpPicture : public RasterPicture {
public:
    BmpPicture(const BmpLayout& layout, std::vector<std::uint8_t> codes, int fd)
        : RasterPicture(layout.width, layout.height), layout_(layout), codes_(std::move(codes)), fd_(fd) {}
    ~BmpPicture() override {
        if (fd_ >= 0) ::close(fd_);
    }

    bool MayHaveAlpha() const override { return layout_.alpha; }
    // Many writers of 32-bit BMPs leave the fourth byte 0.
    bool ZeroAlphaIsUnset() const override { return true; }
    // A palette of greys only (entries the file leaves out are black).
    bool IsGrey() const override {
        if (layout_.bits > 8) return false;
        for (int i = 0; i < (1 << layout_.bits); ++i) {
            const Bgr& c = layout_.palette[i];
            if (c.b != c.g || c.g != c.r) return false;
        }
        return true;
    }

protected:
    PicturePixels Pixels() override {
        const int channels = layout_.alpha ? 4 : 3;
        const std::ptrdiff_t stride = std::ptrdiff_t(PixelWidth()) * channels;
        if (!decoded_) {
            std::unique_ptr<std::uint8_t[]> rows(new std::uint8_t[std::size_t(stride) * PixelHeight()]);
            Decode(RowSink{rows.get(), stride});
            decoded_ = std::move(rows);
        }
        return PicturePixels{decoded_.get(), PixelWidth(), PixelHeight(), stride, layout_.alpha};
    }

    void DrawWhole(const Surface& target, std::int64_t destX, std::int64_t destY) override {
        const CopyRegion region = ClipWholeCopy(PixelWidth(), PixelHeight(), destX, destY, target.width, target.height);
        const bool wholeVisible = region.width == PixelWidth() && region.height == PixelHeight();
        if (wholeVisible && !decoded_) {
            RowSink sink{target.bits + std::ptrdiff_t(region.destY) * target.stride + std::ptrdiff_t(region.destX) * 3,
                         target.stride, &target, region.destX, region.destY};
            Decode(sink);
            return;
        }
        if (region.width > 0) CopyPicturePixels(target, Pixels(), region);
    }

private:
    void Decode(const RowSink& sink) {
        if (layout_.compression == kRle8 || layout_.compression == kRle4) {
            DecodeRunLengths(sink);
        } else {
            DecodeRows(sink);
        }
    }

    // Uncompressed rows, read a block at a time in the file's order.
    void DecodeRows(const RowSink& sink) {
        const std::size_t rowBytes = std::size_t(layout_.rowBytes);
        const int blockRows = int(std::max<std::size_t>(1, (std::size_t(1) << 20) / rowBytes));
        std::vector<std::uint8_t> block(rowBytes * std::size_t(std::min(blockRows, layout_.height)));
        // Drawing pixels with alpha: one converted row, blended onto the bitmap.
        std::vector<std::uint8_t> blended(sink.target != nullptr && layout_.alpha ? std::size_t(layout_.width) * 4 : 0);
        for (int first = 0; first < layout_.height; first += blockRows) {
            const int count = std::min(blockRows, layout_.height - first);
            const std::size_t want = rowBytes * std::size_t(count);
            const std::uint64_t offset = layout_.dataStart + std::uint64_t(first) * rowBytes;
            std::size_t got = 0;
            if (fd_ >= 0) {
                got = ReadAt(fd_, block.data(), want, offset);
            } else if (offset < codes_.size()) {
                got = std::min<std::size_t>(want, codes_.size() - std::size_t(offset));
                std::memcpy(block.data(), codes_.data() + offset, got);
            }
            // Only the last row's padding may be missing (the header check
            // saw to that); a file cut since is an error.
            if (want - got >= rowBytes) throw PictureError("the BMP file ends before its last row");
            std::memset(block.data() + got, 0, want - got);
            for (int i = 0; i < count; ++i) {
                const int stored = first + i;
                const int y = layout_.topDown ? stored : layout_.height - 1 - stored;
                const std::uint8_t* in = block.data() + rowBytes * std::size_t(i);
                if (blended.empty()) {
                    ConvertRow(layout_, in, sink.Row(y));
                    continue;
                }
                ConvertRow(layout_, in, blended.data());
                const PicturePixels row{blended.data(), layout_.width, 1, std::ptrdiff_t(blended.size()), true};
                CopyPicturePixels(*sink.target, row, CopyRegion{sink.destX, sink.destY + y, 0, 0, layout_.width, 1});
            }
        }
    }

    // RLE8 and RLE4 codes. Pixels the codes skip are black.
    void DecodeRunLengths(const RowSink& sink) {
        const bool fourBit = layout_.compression == kRle4;
        const int width = layout_.width, height = layout_.height;
        for (int y = 0; y < height; ++y) std::memset(sink.Row(y), 0, std::size_t(width) * 3);
        const std::uint8_t* data = codes_.data();
        const std::size_t size = codes_.size();
        std::size_t pos = std::size_t(std::min<std::uint64_t>(layout_.dataStart, size));
        int x = 0, line = 0;  // line 0 is the bottom row (the top one when stored top-down)
        auto put = [&](unsigned index) {
            if (x < width && line < height) {
                const int y = layout_.topDown ? line : height - 1 - line;
                const Bgr& c = layout_.palette[index];
                std::uint8_t* p = sink.Row(y) + 3 * x;
                p[0] = c.b, p[1] = c.g, p[2] = c.r;
            }
            ++x;
        };
        while (line < height && pos + 2 <= size) {
            const unsigned count = data[pos], code = data[pos + 1];
            pos += 2;
            if (count != 0) {  // a run of `count` pixels of one index, or two alternating ones
                for (unsigned i = 0; i < count; ++i) put(fourBit ? (i & 1 ? code & 15 : code >> 4) : code);
            } else if (code == 0) {  // end of line
                x = 0;
                ++line;
            } else if (code == 1) {  // end of bitmap
                break;
            } else if (code == 2) {  // delta: move right and up
                if (pos + 2 > size) break;
                x += data[pos];
                line += data[pos + 1];
                pos += 2;
            } else {  // `code` literal pixels, padded to a whole 16-bit word
                std::size_t bytes = fourBit ? (code + 1) / 2 : code;
                if (bytes > size - pos) break;
                for (unsigned i = 0; i < code; ++i) {
                    put(fourBit ? (i & 1 ? data[pos + i / 2] & 15 : data[pos + i / 2] >> 4) : data[pos + i]);
                }
                bytes += bytes & 1;
                pos += std::min(bytes, size - pos);
            }
        }
    }

    BmpLayout layout_;
    std::vector<std::uint8_t> codes_;  // the whole file when run-length coded, else its first bytes
    int fd_;                           // reads the rows of an uncompressed file; -1 when `codes_` has them
    std::unique_ptr<std::uint8_t[]> decoded_;
};

std::string Unsupported(const BmpLayout& bmp) {
    return "a BMP of " + std::to_string(bmp.bits) + " bits per pixel with compression " +
           std::to_string(bmp.compression) + " is not a kind the decoder reads";
}

}  // namespace

std::uint8_t WidenBmpChannel(std::uint32_t pixel, std::uint32_t mask) {
    if (mask == 0) return 0;
    int shift = 0;
    while (((mask >> shift) & 1) == 0) ++shift;
    const std::uint64_t max = mask >> shift;
    return std::uint8_t(std::uint64_t((pixel & mask) >> shift) * 255 / max);
}

std::unique_ptr<Picture> LoadBmpPicture(std::vector<std::uint8_t>& bytes, int fd) {
    if (bytes.size() < 2 || bytes[0] != 'B' || bytes[1] != 'M') return nullptr;
    std::uint64_t fileSize = bytes.size();
    struct stat info {};
    if (fd >= 0 && ::fstat(fd, &info) == 0) fileSize = std::uint64_t(info.st_size);
    const BmpHeader header = ReadBmpHeader(bytes.data(), bytes.size(), fileSize);
    if (!header.problem.empty()) throw PictureError(header.problem);

    BmpLayout bmp;
    bmp.width = int(header.width);
    bmp.topDown = header.height < 0;
    bmp.height = int(bmp.topDown ? -header.height : header.height);
    bmp.bits = int(header.bits);
    bmp.compression = header.compression;
    const std::uint32_t headerSize = header.headerSize;
    // The OS/2 2.x header's compression 3 and 4 mean Huffman and RLE24 coding.
    const bool os2 = headerSize == 64;
    bmp.bitFields = !os2 && (bmp.compression == kBitFields || bmp.compression == kAlphaBitFields);
    const bool runLengths = (bmp.bits == 8 && bmp.compression == kRle8) || (bmp.bits == 4 && bmp.compression == kRle4);
    const bool plain = bmp.compression == kRgb && (bmp.bits == 1 || bmp.bits == 4 || bmp.bits == 8 || bmp.bits == 16 ||
                                                   bmp.bits == 24 || bmp.bits == 32);
    if (!plain && !runLengths && !(bmp.bitFields && (bmp.bits == 16 || bmp.bits == 32))) {
        throw PictureError(Unsupported(bmp));
    }
    const std::uint32_t planes = Le16(bytes.data() + (headerSize == 12 ? 22 : 26));
    if (planes != 1) {
        throw PictureError("the BMP header is broken: it gives " + std::to_string(planes) + " colour planes");
    }
    CheckPictureSize(bmp.width, bmp.height);

    // Bit-field masks follow a 40-byte header and sit inside the longer ones.
    std::uint64_t tableStart = 14 + headerSize;
    if (bmp.bitFields) {
        constexpr std::size_t kMasks = 14 + 40;
        const std::size_t maskCount = bmp.compression == kAlphaBitFields || headerSize >= 108 ? 4 : 3;
        if (bytes.size() < kMasks + 4 * maskCount || header.pixelOffset < kMasks + 12) {
            throw PictureError("the BMP file has no colour masks");
        }
        for (std::size_t i = 0; i < maskCount; ++i) bmp.masks[i] = Le32(bytes.data() + kMasks + 4 * i);
        if (headerSize == 40) tableStart += 4 * maskCount;
        if (bmp.bits == 16) {
            for (std::uint32_t& mask : bmp.masks) mask &= 0xFFFF;
        }
    } else if (bmp.bits == 16) {
        bmp.masks[0] = 0x7C00, bmp.masks[1] = 0x03E0, bmp.masks[2] = 0x001F;  // 5 bits each
    } else if (bmp.bits == 32) {
        // Fixed bytes, and the alpha mask of a version 4 or 5 header.
        bmp.bitFields = true;
        bmp.masks[0] = 0x00FF0000, bmp.masks[1] = 0x0000FF00, bmp.masks[2] = 0x000000FF;
        if (headerSize >= 108 && bytes.size() >= 70) bmp.masks[3] = Le32(bytes.data() + 66);
    }
    // 16-bit pixels are opaque whatever their masks say.
    bmp.alpha = bmp.bits == 32 && bmp.masks[3] != 0;
    std::uint64_t tableEnd = tableStart;
    if (bmp.bits <= 8) {
        const std::uint32_t used = headerSize >= 40 && bytes.size() >= 50 ? Le32(bytes.data() + 46) : 0;
        std::uint64_t colours = used != 0 ? used : 1u << bmp.bits;
        if (colours > 256) throw PictureError("the BMP's palette has " + std::to_string(colours) + " colours");
        const std::size_t entry = headerSize == 12 ? 3 : 4;
        tableEnd = tableStart + colours * entry;
        // The OS/2 core header cannot say how many colours it has: a
        // palette shorter than its depth's ends where the pixels start.
        if (headerSize == 12 && header.pixelOffset >= tableStart && header.pixelOffset < tableEnd) {
            colours = (header.pixelOffset - tableStart) / entry;
            tableEnd = tableStart + colours * entry;
        }
        if (tableEnd > bytes.size()) throw PictureError("the BMP file ends inside its palette");
        for (std::uint64_t i = 0; i < colours; ++i) {
            const std::uint8_t* p = bytes.data() + tableStart + i * entry;
            bmp.palette[i] = Bgr{p[0], p[1], p[2]};
        }
    }
    // An offset pointing back into the headers or the palette is not
    // followed: the rows then start right after the palette.
    bmp.dataStart = std::max<std::uint64_t>(header.pixelOffset, tableEnd);
    bmp.rowBytes = (std::uint64_t(bmp.width) * bmp.bits + 31) / 32 * 4;
    if (!runLengths) {
        const std::uint64_t lastRow = (std::uint64_t(bmp.width) * bmp.bits + 7) / 8;
        const std::uint64_t needed = (std::uint64_t(bmp.height) - 1) * bmp.rowBytes + lastRow;
        if (bmp.dataStart > fileSize || needed > fileSize - bmp.dataStart) {
            throw PictureError("the BMP file ends before its last row");
        }
    }
    // The rows are read from the file when drawn; keep it open for them.
    int rowsFd = -1;
    if (!runLengths && fd >= 0) {
        rowsFd = ::fcntl(fd, F_DUPFD_CLOEXEC, 0);
        if (rowsFd < 0) throw PictureError("cannot keep the BMP file open");
        bytes.resize(std::min<std::size_t>(bytes.size(), std::size_t(tableEnd)));
    }
    return std::make_unique<BmpPicture>(bmp, std::move(bytes), rowsFd);
}

}  // namespace platform
