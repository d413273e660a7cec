// The JPEG writer: TurboJPEG compresses straight from the buffer's BGR (or grey) rows.
#include <turbojpeg.h>

#include <memory>

#include "fileio/PictureEncoders.h"

namespace fileio {

namespace {

int TurboJpegSubsampling(JpegSubsampling subsampling) {
    switch (subsampling) {
        case JpegSubsampling::S444: return TJSAMP_444;
        case JpegSubsampling::S422: return TJSAMP_422;
        // A value outside the listed ones is written as 4:2:0 too.
        case JpegSubsampling::S420:
        default: return TJSAMP_420;
    }
}

}  // namespace

// Every check runs before the compressor is made, so a refused picture gives the sink nothing. A
// quality out of range is refused, not clamped.
bool WriteJpeg(const PixelBuffer& image, int quality, JpegSubsampling subsampling, const ByteSink& sink) {
    if (image.pixels == nullptr || image.width <= 0 || image.height <= 0) return false;
    if (image.channels != 1 && image.channels != 3) return false;
    const bool grey = image.channels == 1;
    if (quality < kJpegQualityMin || quality > kJpegQualityMax) return false;
    if (SizeProblem(OutputFormat::Jpeg, image)) return false;
    const std::unique_ptr<void, int (*)(tjhandle)> compressor(tjInitCompress(), tjDestroy);
    if (!compressor) return false;
    // A null pointer with size 0 makes TurboJPEG allocate the output itself.
    unsigned char* jpeg = nullptr;
    unsigned long size = 0;
    const int status = tjCompress2(compressor.get(), image.pixels, image.width, image.stride, image.height,
                                   grey ? TJPF_GRAY : TJPF_BGR, &jpeg, &size,
                                   grey ? TJSAMP_GRAY : TurboJpegSubsampling(subsampling), quality, 0);
    // Takes ownership before the status is looked at, so the buffer is released with tjFree on
    // failure as well. The sink gets the whole file in one call and must use the bytes before
    // returning.
    const std::unique_ptr<unsigned char, void (*)(unsigned char*)> owned(jpeg, tjFree);
    return status == 0 && sink(jpeg, size);
}

}  // namespace fileio
