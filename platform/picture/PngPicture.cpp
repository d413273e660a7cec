#include "platform/picture/PngPicture.h"

#include <png.h>

#include <QtGlobal>
#include <cstdio>
#include <cstring>
#include <string>

#include "platform/picture/RasterPicture.h"

namespace platform {
namespace {

// What one run of libpng reads and where its pixels go. Plain data: libpng
// reports errors by a long jump back into Run, which must skip no destructor.
struct PngJob {
    const std::uint8_t* data = nullptr;
    std::size_t size = 0;
    std::size_t position = 0;
    char message[256] = {};
    bool quiet = false;  // the header pass: its warnings come again when the picture is decoded

    // Filled from the header.
    png_uint_32 width = 0, height = 0;
    bool interlaced = false;
    bool alpha = false;  // an alpha channel or a tRNS chunk
    bool grey = false;   // a grey colour type, with or without alpha

    // Where the rows go. Stored: B, G, R (A) rows of 8 bits into `rows`.
    // Drawn (`draw`): onto the bitmap, its top-left pixel at `rows`.
    bool draw = false;
    std::uint8_t* rows = nullptr;
    std::ptrdiff_t stride = 0;
    const Surface* target = nullptr;
    int destX = 0, destY = 0;
    std::uint8_t* scratch = nullptr;  // one decoded row with alpha, to be blended
};

void ReadData(png_structp png, png_bytep into, png_size_t count) {
    PngJob& job = *static_cast<PngJob*>(png_get_io_ptr(png));
    if (count > job.size - job.position) png_error(png, "the PNG data ends early");
    std::memcpy(into, job.data + job.position, count);
    job.position += count;
}

[[noreturn]] void Error(png_structp png, png_const_charp message) {
    PngJob& job = *static_cast<PngJob*>(png_get_error_ptr(png));
    std::snprintf(job.message, sizeof job.message, "%s", message);
    png_longjmp(png, 1);
}

void Warning(png_structp png, png_const_charp message) {
    if (!static_cast<PngJob*>(png_get_error_ptr(png))->quiet) qWarning("libpng: %s", message);
}

// Sets the transformations that give B, G, R (A) rows and reads the header.
void Start(png_structp png, png_infop info, PngJob& job) {
    png_set_user_limits(png, 0x7fffffff, 0x7fffffff);
    png_set_read_fn(png, &job, ReadData);
    // The pixels need none of the metadata chunks (PictureMetadata.h reads
    // them): libpng only checks their CRC, instead of inflating compressed
    // text and profiles or reading an eXIf chunk a byte at a time.
    static const png_byte kMetadataChunks[] = "iCCP\0eXIf\0iTXt\0tEXt\0zTXt";
    png_set_keep_unknown_chunks(png, PNG_HANDLE_CHUNK_NEVER, kMetadataChunks, 5);
    png_read_info(png, info);
    int bitDepth = 0, colourType = 0, interlace = 0;
    png_get_IHDR(png, info, &job.width, &job.height, &bitDepth, &colourType, &interlace, nullptr, nullptr);
    job.interlaced = interlace != PNG_INTERLACE_NONE;
    job.alpha = (colourType & PNG_COLOR_MASK_ALPHA) != 0 || png_get_valid(png, info, PNG_INFO_tRNS) != 0;
    job.grey = (colourType & PNG_COLOR_MASK_COLOR) == 0;
    png_set_expand(png);
    png_set_scale_16(png);
    if ((colourType & PNG_COLOR_MASK_COLOR) == 0) png_set_gray_to_rgb(png);
    png_set_bgr(png);
    if (job.interlaced) png_set_interlace_handling(png);
    png_read_update_info(png, info);
}

void ReadRows(png_structp png, PngJob& job) {
    // Rows are read where they belong, stored ones and drawn ones without
    // alpha (interlaced passes combine there); drawn ones with alpha are
    // blended from a row of their own.
    const bool inPlace = !job.draw || !job.alpha;
    const int passes = job.interlaced ? 7 : 1;
    for (int pass = 0; pass < passes; ++pass) {
        for (png_uint_32 y = 0; y < job.height; ++y) {
            std::uint8_t* row = job.rows + std::ptrdiff_t(y) * job.stride;
            if (inPlace) {
                png_read_row(png, row, nullptr);
                continue;
            }
            png_read_row(png, job.scratch, nullptr);
            const PicturePixels pixels{job.scratch, int(job.width), 1, std::ptrdiff_t(job.width) * 4, true};
            CopyPicturePixels(*job.target, pixels, CopyRegion{job.destX, job.destY + int(y), 0, 0, int(job.width), 1});
        }
    }
}

// One run: the header only when `job.rows` is null, otherwise the pixels too.
// Empty on success, otherwise libpng's reason.
std::string Run(PngJob& job) {
    png_structp png = png_create_read_struct(PNG_LIBPNG_VER_STRING, &job, Error, Warning);
    if (png == nullptr) return "libpng could not start";
    png_infop info = png_create_info_struct(png);
    if (info == nullptr || setjmp(png_jmpbuf(png)) != 0) {
        png_destroy_read_struct(&png, &info, nullptr);
        return job.message[0] != 0 ? job.message : "libpng could not start";
    }
    Start(png, info, job);
    if (job.rows != nullptr) ReadRows(png, job);
    png_destroy_read_struct(&png, &info, nullptr);
    return {};
}

class PngPicture : public RasterPicture {
public:
    PngPicture(std::vector<std::uint8_t> bytes, const PngJob& header)
        : RasterPicture(int(header.width), int(header.height)), bytes_(std::move(bytes)), header_(header) {}

    bool MayHaveAlpha() const override { return header_.alpha; }
    bool IsGrey() const override { return header_.grey; }

protected:
    PicturePixels Pixels() override {
        const int channels = header_.alpha ? 4 : 3;
        const std::ptrdiff_t stride = std::ptrdiff_t(PixelWidth()) * channels;
        if (!decoded_) {
            std::unique_ptr<std::uint8_t[]> rows(new std::uint8_t[std::size_t(stride) * PixelHeight()]);
            PngJob job = Job();
            job.rows = rows.get();
            job.stride = stride;
            Decode(job);
            decoded_ = std::move(rows);
        }
        return PicturePixels{decoded_.get(), PixelWidth(), PixelHeight(), stride, header_.alpha};
    }

    void DrawWhole(const Surface& target, std::int64_t destX, std::int64_t destY) override {
        const CopyRegion region = ClipWholeCopy(PixelWidth(), PixelHeight(), destX, destY, target.width, target.height);
        const bool wholeVisible = region.width == PixelWidth() && region.height == PixelHeight();
        // Interlaced passes with alpha cannot be blended as they come.
        if (wholeVisible && !decoded_ && !(header_.interlaced && header_.alpha)) {
            PngJob job = Job();
            job.draw = true;
            job.target = &target;
            job.destX = region.destX;
            job.destY = region.destY;
            job.rows = target.bits + std::ptrdiff_t(region.destY) * target.stride + std::ptrdiff_t(region.destX) * 3;
            job.stride = target.stride;
            Decode(job);
            return;
        }
        if (region.width > 0) CopyPicturePixels(target, Pixels(), region);
    }

private:
    PngJob Job() const {
        PngJob job;
        job.data = bytes_.data();
        job.size = bytes_.size();
        return job;
    }

    void Decode(PngJob& job) {
        // One decoded row of B, G, R, A.
        std::vector<std::uint8_t> scratch(std::size_t(PixelWidth()) * 4);
        job.scratch = scratch.data();
        const std::string problem = Run(job);
        if (!problem.empty()) throw PictureError("cannot decode the PNG: " + problem);
    }

    std::vector<std::uint8_t> bytes_;
    PngJob header_;
    std::unique_ptr<std::uint8_t[]> decoded_;
};

}  // namespace

std::unique_ptr<Picture> LoadPngPicture(std::vector<std::uint8_t>& bytes) {
    if (bytes.size() < 8 || png_sig_cmp(bytes.data(), 0, 8) != 0) return nullptr;
    PngJob header;
    header.data = bytes.data();
    header.size = bytes.size();
    header.quiet = true;
    const std::string problem = Run(header);
    if (!problem.empty()) throw PictureError("cannot decode the PNG: " + problem);
    CheckPictureSize(header.width, header.height);
    header.data = nullptr;
    header.size = 0;
    header.quiet = false;
    return std::make_unique<PngPicture>(std::move(bytes), header);
}

}  // namespace platform
