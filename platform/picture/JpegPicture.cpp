#include "platform/picture/JpegPicture.h"

// clang-format off
#include <cstdio>  // jpeglib.h needs FILE and size_t first
#include <jpeglib.h>
#include <jerror.h>
// clang-format on

#include <QtGlobal>
#include <algorithm>
#include <csetjmp>
#include <cstring>
#include <string>

#include "platform/picture/RasterPicture.h"

namespace platform {
namespace {

// Where the upright picture goes: its top-left pixel and the distance between rows.
struct Rows {
    std::uint8_t* origin;
    std::ptrdiff_t stride;
};

// One decoding run. libjpeg reports a fatal error by calling error_exit,
// which must not return: it jumps back to Run, which cleans up. The struct is
// plain data so that the jump skips no destructor.
struct Decoder {
    jpeg_decompress_struct info;  // first, so that the callbacks find the rest
    jpeg_error_mgr errors;
    jpeg_progress_mgr progress;
    std::jmp_buf jump;
    char message[JMSG_LENGTH_MAX];
    int maxScans;
    bool quiet;  // the header pass: its warnings come again when the picture is decoded
};

Decoder& Of(j_common_ptr common) { return *reinterpret_cast<Decoder*>(common); }

[[noreturn]] void ErrorExit(j_common_ptr common) {
    Decoder& d = Of(common);
    (*common->err->format_message)(common, d.message);
    std::longjmp(d.jump, 1);
}

// Trace messages are dropped; the first warning goes to Qt's message handler.
// Running out of data is fatal: the decoder would fill the rest of the
// picture with grey.
void EmitMessage(j_common_ptr common, int level) {
    if (level >= 0) return;
    Decoder& d = Of(common);
    if (common->err->msg_code == JWRN_JPEG_EOF) {
        std::snprintf(d.message, sizeof d.message, "the JPEG data ends before its last row");
        std::longjmp(d.jump, 1);
    }
    if (common->err->num_warnings++ == 0 && !d.quiet) {
        char text[JMSG_LENGTH_MAX];
        (*common->err->format_message)(common, text);
        qWarning("libjpeg: %s", text);
    }
}

void OutputMessage(j_common_ptr) {}

void CheckScans(j_common_ptr common) {
    Decoder& d = Of(common);
    const auto* info = reinterpret_cast<j_decompress_ptr>(common);
    if (info->input_scan_number > d.maxScans) {
        std::snprintf(d.message, sizeof d.message, "the JPEG has more than %d scans", d.maxScans);
        std::longjmp(d.jump, 1);
    }
}

void Prepare(Decoder& d, int maxScans) {
    std::memset(&d, 0, sizeof d);
    d.info.err = jpeg_std_error(&d.errors);
    d.errors.error_exit = ErrorExit;
    d.errors.emit_message = EmitMessage;
    d.errors.output_message = OutputMessage;
    d.progress.progress_monitor = CheckScans;
    d.maxScans = maxScans;
}

bool IsCmyk(J_COLOR_SPACE space) { return space == JCS_CMYK || space == JCS_YCCK; }

// The header alone: the stored size. False when libjpeg cannot read it.
bool ReadHeader(Decoder& d, const std::vector<std::uint8_t>& bytes, int& width, int& height, bool& grey) {
    if (setjmp(d.jump) != 0) {
        jpeg_destroy_decompress(&d.info);
        return false;
    }
    jpeg_create_decompress(&d.info);
    jpeg_mem_src(&d.info, bytes.data(), static_cast<unsigned long>(bytes.size()));
    jpeg_read_header(&d.info, TRUE);
    width = int(d.info.image_width);
    height = int(d.info.image_height);
    grey = d.info.jpeg_color_space == JCS_GRAYSCALE;
    const bool supported = d.info.data_precision == 8;
    jpeg_destroy_decompress(&d.info);
    return supported;
}

// The upright position of stored pixel (x, y) of a width x height picture
// under an EXIF orientation; 5 to 8 swap the axes.
inline void Orient(int orientation, int x, int y, int width, int height, int& ux, int& uy) {
    switch (orientation) {
        case 2: ux = width - 1 - x, uy = y; break;
        case 3: ux = width - 1 - x, uy = height - 1 - y; break;
        case 4: ux = x, uy = height - 1 - y; break;
        case 5: ux = y, uy = x; break;
        case 6: ux = height - 1 - y, uy = x; break;
        case 7: ux = height - 1 - y, uy = width - 1 - x; break;
        case 8: ux = y, uy = width - 1 - x; break;
        default: ux = x, uy = y; break;
    }
}

// One decoded pixel as B, G, R: a BGR sample as it is, a CMYK one as the
// usual decoders convert Adobe's inverted CMYK (each of C, M, Y scaled by K).
inline void PutBgr(std::uint8_t* out, const std::uint8_t* in, bool cmyk) {
    if (!cmyk) {
        out[0] = in[0], out[1] = in[1], out[2] = in[2];
        return;
    }
    const unsigned k = in[3];
    out[0] = std::uint8_t(k * in[2] / 255);
    out[1] = std::uint8_t(k * in[1] / 255);
    out[2] = std::uint8_t(k * in[0] / 255);
}

void MirrorRow(std::uint8_t* row, int width) {
    for (int left = 0, right = width - 1; left < right; ++left, --right) {
        std::swap_ranges(row + 3 * left, row + 3 * left + 3, row + 3 * right);
    }
}

// Stored rows decoded at a time where they cannot go straight to their place.
constexpr int kBatchRows = 16;

// Decodes the whole picture upright into `rows`. Empty on success, otherwise
// the decoder's reason. `batch` holds kBatchRows stored rows of 4-byte pixels.
std::string Decode(Decoder& d, const std::vector<std::uint8_t>& bytes, int orientation, int maxScans, Rows rows,
                   std::uint8_t* batch) {
    Prepare(d, maxScans);
    if (setjmp(d.jump) != 0) {
        jpeg_destroy_decompress(&d.info);
        return d.message;
    }
    jpeg_create_decompress(&d.info);
    d.info.progress = &d.progress;
    jpeg_mem_src(&d.info, bytes.data(), static_cast<unsigned long>(bytes.size()));
    jpeg_read_header(&d.info, TRUE);
    const bool cmyk = IsCmyk(d.info.jpeg_color_space);
    d.info.out_color_space = cmyk ? JCS_CMYK : JCS_EXT_BGR;
    jpeg_start_decompress(&d.info);
    const int width = int(d.info.output_width), height = int(d.info.output_height);
    const int bytesPerPixel = d.info.output_components;
    // Upright rows in BGR go straight to their row of the bitmap (mirrored
    // there when need be); CMYK and turned pictures go through the batch.
    const bool direct = !cmyk && orientation <= 4;
    while (int(d.info.output_scanline) < height) {
        const int first = int(d.info.output_scanline);
        if (direct) {
            const int y = orientation >= 3 ? height - 1 - first : first;
            JSAMPROW row = rows.origin + std::ptrdiff_t(y) * rows.stride;
            if (jpeg_read_scanlines(&d.info, &row, 1) != 1) break;
            if (orientation == 2 || orientation == 3) MirrorRow(row, width);
            continue;
        }
        JSAMPROW pointers[kBatchRows];
        const std::ptrdiff_t batchStride = std::ptrdiff_t(width) * bytesPerPixel;
        for (int i = 0; i < kBatchRows; ++i) pointers[i] = batch + i * batchStride;
        int count = 0;
        while (count < kBatchRows && first + count < height) {
            const int got = int(jpeg_read_scanlines(&d.info, pointers + count, JDIMENSION(kBatchRows - count)));
            if (got == 0) break;
            count += got;
        }
        if (count == 0) break;
        // Column by column, so that the rows of a turned picture are written
        // in runs of `count` pixels.
        for (int x = 0; x < width; ++x) {
            for (int i = 0; i < count; ++i) {
                int ux = 0, uy = 0;
                Orient(orientation, x, first + i, width, height, ux, uy);
                PutBgr(rows.origin + std::ptrdiff_t(uy) * rows.stride + std::ptrdiff_t(ux) * 3,
                       pointers[i] + std::ptrdiff_t(x) * bytesPerPixel, cmyk);
            }
        }
    }
    jpeg_destroy_decompress(&d.info);
    return {};
}

class JpegPicture : public RasterPicture {
public:
    JpegPicture(std::vector<std::uint8_t> bytes, int width, int height, int storedWidth, int orientation, int scans,
                bool grey)
        : RasterPicture(width, height),
          bytes_(std::move(bytes)),
          storedWidth_(storedWidth),
          orientation_(orientation),
          scans_(scans),
          grey_(grey) {}

    bool IsGrey() const override { return grey_; }

protected:
    PicturePixels Pixels() override {
        if (!decoded_) {
            const std::size_t pitch = std::size_t(PixelWidth()) * 3;
            std::unique_ptr<std::uint8_t[]> rows(new std::uint8_t[pitch * std::size_t(PixelHeight())]);
            DecodeInto(Rows{rows.get(), std::ptrdiff_t(pitch)});
            decoded_ = std::move(rows);
        }
        return PicturePixels{decoded_.get(), PixelWidth(), PixelHeight(), std::ptrdiff_t(PixelWidth()) * 3, false};
    }

    void DrawWhole(const Surface& target, std::int64_t destX, std::int64_t destY) override {
        const CopyRegion region = ClipWholeCopy(PixelWidth(), PixelHeight(), destX, destY, target.width, target.height);
        const bool wholeVisible = region.width == PixelWidth() && region.height == PixelHeight();
        if (wholeVisible && !decoded_) {
            DecodeInto(
                Rows{target.bits + std::ptrdiff_t(region.destY) * target.stride + std::ptrdiff_t(region.destX) * 3,
                     target.stride});
            return;
        }
        if (region.width > 0) CopyPicturePixels(target, Pixels(), region);
    }

private:
    void DecodeInto(Rows rows) {
        // The decoder's state is large; keep it off the stack.
        const auto decoder = std::make_unique<Decoder>();
        std::vector<std::uint8_t> batch(std::size_t(kBatchRows) * storedWidth_ * 4);
        const std::string problem = Decode(*decoder, bytes_, orientation_, scans_, rows, batch.data());
        if (!problem.empty()) throw PictureError("cannot decode the JPEG: " + problem);
    }

    std::vector<std::uint8_t> bytes_;
    int storedWidth_;
    int orientation_;
    int scans_;
    bool grey_;
    std::unique_ptr<std::uint8_t[]> decoded_;
};

}  // namespace

std::unique_ptr<Picture> LoadJpegPicture(std::vector<std::uint8_t>& bytes, const JpegLayout& layout) {
    const auto decoder = std::make_unique<Decoder>();
    Prepare(*decoder, kMaxJpegScans);
    decoder->quiet = true;
    int width = 0, height = 0;
    bool grey = false;
    if (!ReadHeader(*decoder, bytes, width, height, grey)) return nullptr;
    const bool turned = layout.orientation >= 5;
    CheckPictureSize(turned ? height : width, turned ? width : height);
    // Nothing after the end-of-image marker is ever needed.
    if (layout.end > 0 && layout.end < bytes.size()) {
        bytes.resize(layout.end);
        bytes.shrink_to_fit();
    }
    const int scans = std::clamp(layout.scans, 1, kMaxJpegScans);
    return std::make_unique<JpegPicture>(std::move(bytes), turned ? height : width, turned ? width : height, width,
                                         layout.orientation, scans, grey);
}

}  // namespace platform
