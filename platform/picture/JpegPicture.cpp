#include "platform/picture/JpegPicture.h"

#include <turbojpeg.h>

#include "platform/picture/RasterPicture.h"

namespace platform {
namespace {

struct TurboHandle {
    tjhandle handle = tjInitDecompress();
    ~TurboHandle() {
        if (handle != nullptr) tjDestroy(handle);
    }
};

class JpegPicture : public RasterPicture {
public:
    JpegPicture(std::vector<std::uint8_t> bytes, int width, int height)
        : RasterPicture(width, height), bytes_(std::move(bytes)) {}

protected:
    PicturePixels Pixels() override {
        if (!decoded_) {
            const std::size_t pitch = std::size_t(PixelWidth()) * 3;
            std::unique_ptr<std::uint8_t[]> rows(new std::uint8_t[pitch * std::size_t(PixelHeight())]);
            Decode(rows.get(), pitch);
            decoded_ = std::move(rows);
        }
        return PicturePixels{decoded_.get(), PixelWidth(), PixelHeight(), std::ptrdiff_t(PixelWidth()) * 3, false};
    }

    void DrawWhole(const Surface& target, std::int64_t destX, std::int64_t destY) override {
        const CopyRegion region = ClipWholeCopy(PixelWidth(), PixelHeight(), destX, destY, target.width, target.height);
        const bool wholeVisible = region.width == PixelWidth() && region.height == PixelHeight();
        if (wholeVisible && !decoded_) {
            Decode(target.bits + std::ptrdiff_t(region.destY) * target.stride + std::ptrdiff_t(region.destX) * 3,
                   std::size_t(target.stride));
            return;
        }
        if (region.width > 0) CopyPicturePixels(target, Pixels(), region);
    }

private:
    // Decodes the whole picture as BGR rows `pitch` bytes apart. Warnings
    // (corrupt but decodable entropy data) still give a picture, as in any
    // viewer; only a fatal error raises.
    void Decode(std::uint8_t* rows, std::size_t pitch) {
        TurboHandle turbo;
        if (turbo.handle == nullptr) throw PictureError("TurboJPEG could not start");
        const int result = tjDecompress2(turbo.handle, bytes_.data(), static_cast<unsigned long>(bytes_.size()), rows,
                                         PixelWidth(), int(pitch), PixelHeight(), TJPF_BGR, 0);
        if (result != 0 && tjGetErrorCode(turbo.handle) != TJERR_WARNING) {
            throw PictureError(tjGetErrorStr2(turbo.handle));
        }
    }

    std::vector<std::uint8_t> bytes_;
    std::unique_ptr<std::uint8_t[]> decoded_;
};

}  // namespace

std::unique_ptr<Picture> LoadTurboJpegPicture(std::vector<std::uint8_t>& bytes) {
    TurboHandle turbo;
    if (turbo.handle == nullptr) return nullptr;
    int width = 0, height = 0, subsampling = 0, colorspace = 0;
    if (tjDecompressHeader3(turbo.handle, bytes.data(), static_cast<unsigned long>(bytes.size()), &width, &height,
                            &subsampling, &colorspace) != 0) {
        return nullptr;
    }
    if (colorspace == TJCS_CMYK || colorspace == TJCS_YCCK) return nullptr;
    CheckPictureSize(width, height);
    return std::make_unique<JpegPicture>(std::move(bytes), width, height);
}

}  // namespace platform
