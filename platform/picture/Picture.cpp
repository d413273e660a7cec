#include "platform/picture/Picture.h"

#include <errno.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QBuffer>
#include <QByteArray>
#include <QImage>
#include <QImageReader>
#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstring>
#include <limits>
#include <vector>

#include "platform/gdi/BitmapSize.h"
#include "platform/picture/BmpPicture.h"
#include "platform/picture/JpegPicture.h"
#include "platform/picture/JpegStructure.h"
#include "platform/picture/LoadableFormats.h"
#include "platform/picture/PictureStructure.h"
#include "platform/picture/PngPicture.h"
#include "platform/picture/RasterPicture.h"
#include "platform/picture/TiffGreyAlpha.h"
#include "platform/picture/TiffMessages.h"

namespace platform {
namespace {

std::atomic<int> livePictures{0};
std::atomic<float> twipsPerPixelX{15.0f};
std::atomic<float> twipsPerPixelY{15.0f};
std::atomic<bool> failNextRender{false};

// The largest bitmap holds 2^31 bytes of BGR; decoders that work in 32-bit
// pixels need a third more. Qt's default limit (128 MB) would refuse a
// 6000 x 6000 photo.
constexpr int kDecoderAllocationLimitMB = 3072;

// Qt's GIF reader refuses pictures of 16384 x 16384 pixels or more.
constexpr std::int64_t kLargestGifPixels = std::int64_t(16384) * 16384;

// The first read after the header; each later one doubles what was read.
constexpr std::size_t kFirstStep = 64 * 1024;

// Reads up to `size` bytes at `offset`; fewer only at the end of the file.
std::size_t ReadAt(int fd, std::uint8_t* into, std::size_t size, std::size_t offset, const std::string& fileName) {
    std::size_t done = 0;
    while (done < size) {
        const ssize_t got = ::pread(fd, into + done, size - done, off_t(offset + done));
        if (got < 0 && errno == EINTR) continue;
        if (got < 0) throw PictureError("cannot read " + fileName);
        if (got == 0) break;  // the file shrank while we read it
        done += std::size_t(got);
    }
    return done;
}

// A picture file's bytes, as far as the loader reads them, and for an
// uncompressed BMP the open file, whose rows the picture reads when drawn.
struct PictureFile {
    std::vector<std::uint8_t> bytes;
    int rowsFd = -1;
    PictureFile() = default;
    PictureFile(const PictureFile&) = delete;
    PictureFile& operator=(const PictureFile&) = delete;
    ~PictureFile() {
        if (rowsFd >= 0) ::close(rowsFd);
    }
};

// Reads the file's header first and refuses the file from it (wrong kind,
// impossible BMP header, a size no bitmap holds) before the rest is read. The
// rest is read in growing steps only up to where the picture ends (its
// end-of-image marker, IEND chunk, the end of a GIF's first image), so a long
// tail after the picture is never read; a JPEG found broken on the way is not
// read further either. Of an uncompressed BMP only the header is read.
void ReadPictureFile(const std::string& fileName, PictureFile& file) {
    if (fileName.empty()) throw PictureError("no file name");
    // Non-blocking, so that a named pipe is refused below instead of waiting
    // for a writer; reads from a regular file are not affected.
    const int fd = ::open(fileName.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0) throw PictureError("cannot open " + fileName);
    struct Closer {
        int fd;
        ~Closer() { ::close(fd); }
    } closer{fd};
    struct stat info {};
    if (::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) throw PictureError(fileName + " is not a regular file");
    if (info.st_size == 0) throw PictureError(fileName + " is empty");
    if (info.st_size > kLargestPictureFile) throw PictureError(fileName + " is too large to be a picture");
    std::size_t fileSize = std::size_t(info.st_size);

    std::vector<std::uint8_t> bytes(std::min(fileSize, kPictureHeaderBytes));
    bytes.resize(ReadAt(fd, bytes.data(), bytes.size(), 0, fileName));
    if (bytes.empty()) throw PictureError(fileName + " is empty");
    const PictureHeader header = InspectPictureHeader(bytes.data(), bytes.size(), fileSize);
    if (!header.problem.empty()) throw PictureError(header.problem);
    if (header.width != 0 || header.height != 0) CheckPictureSize(header.width, header.height);

    if (header.end != 0) {
        // Only an uncompressed BMP's header fixes where its data ends.
        file.rowsFd = ::fcntl(fd, F_DUPFD_CLOEXEC, 0);
        if (file.rowsFd < 0) throw PictureError("cannot read " + fileName);
        file.bytes = std::move(bytes);
        return;
    }
    std::size_t end = PictureDataEnd(bytes.data(), bytes.size());
    while (end == 0 && bytes.size() < fileSize) {
        const std::size_t have = bytes.size();
        const std::size_t step = std::min(fileSize - have, std::max<std::size_t>(have, kFirstStep));
        bytes.resize(have + step);
        const std::size_t got = ReadAt(fd, bytes.data() + have, step, have, fileName);
        bytes.resize(have + got);
        if (got < step) break;  // the file shrank while we read it
        end = PictureDataEnd(bytes.data(), bytes.size());
    }
    if (end != 0 && end < bytes.size()) bytes.resize(end);
    bytes.shrink_to_fit();
    file.bytes = std::move(bytes);
}

class QtPicture : public RasterPicture {
public:
    QtPicture(QImage image, bool grey)
        : RasterPicture(image.width(), image.height()), image_(std::move(image)), grey_(grey) {}

    bool MayHaveAlpha() const override { return image_.format() == QImage::Format_ARGB32; }
    bool IsGrey() const override { return grey_; }

protected:
    PicturePixels Pixels() override {
        const bool alpha = image_.format() == QImage::Format_ARGB32;
        return PicturePixels{image_.constBits(), image_.width(), image_.height(), image_.bytesPerLine(), alpha, !alpha};
    }

private:
    // Format_RGB32 (B, G, R, unused bytes), or Format_ARGB32 (B, G, R, A)
    // when it has transparency: Qt's GIF reader makes these, so that no
    // second picture of another format is needed.
    QImage image_;
    bool grey_;  // decoded as grey, or with a palette of greys only
};

// A GIF whose first image covers a small part of its logical screen: only the
// image is decoded, and the rest of the screen is drawn in the colour Qt's
// GIF reader fills it with. Qt decodes the file with its screen made one
// column (or row) larger than the image and the image moved to its corner, so
// the spare column holds that colour. Drawing the whole picture so needs the
// image alone besides the target; any other drawing makes the screen's
// pixels first, as a whole decode would have.
class GifImagePicture : public RasterPicture {
public:
    GifImagePicture(const GifPlacement& placement, QImage image, bool spareColumn)
        : RasterPicture(int(placement.screenWidth), int(placement.screenHeight)),
          placement_(placement),
          image_(std::move(image)) {
        const QPoint spare = spareColumn ? QPoint(int(placement.width), 0) : QPoint(0, int(placement.height));
        const std::uint8_t* pixel = image_.constScanLine(spare.y()) + 4 * spare.x();
        fill_.assign(std::size_t(placement.screenWidth) * 4, 0);
        for (std::size_t i = 0; i < fill_.size(); i += 4) std::memcpy(fill_.data() + i, pixel, 4);
        alpha_ = image_.format() == QImage::Format_ARGB32;
    }

protected:
    PicturePixels Pixels() override {
        if (screen_.isNull()) {
            screen_ = QImage(int(placement_.screenWidth), int(placement_.screenHeight), image_.format());
            if (screen_.isNull()) throw PictureError("not enough memory for the GIF's screen");
            for (int y = 0; y < screen_.height(); ++y) {
                std::memcpy(screen_.scanLine(y), fill_.data(), fill_.size());
            }
            const VisiblePart part = Visible();
            for (int y = 0; y < part.height; ++y) {
                std::memcpy(screen_.scanLine(int(placement_.top) + y) + 4 * placement_.left, image_.constScanLine(y),
                            std::size_t(part.width) * 4);
            }
        }
        return PicturePixels{screen_.constBits(),    screen_.width(), screen_.height(),
                             screen_.bytesPerLine(), alpha_,          !alpha_};
    }

    void DrawWhole(const Surface& target, std::int64_t destX, std::int64_t destY) override {
        const PicturePixels fill{fill_.data(), PixelWidth(), PixelHeight(), 0, alpha_, !alpha_};
        const CopyRegion screen = ClipWholeCopy(PixelWidth(), PixelHeight(), destX, destY, target.width, target.height);
        if (screen.width > 0) CopyPicturePixels(target, fill, screen);
        const VisiblePart part = Visible();
        const PicturePixels image{image_.constBits(), part.width, part.height, image_.bytesPerLine(), alpha_, !alpha_};
        const CopyRegion region = ClipWholeCopy(part.width, part.height, destX + placement_.left,
                                                destY + placement_.top, target.width, target.height);
        if (region.width > 0) CopyPicturePixels(target, image, region);
    }

private:
    struct VisiblePart {
        int width = 0, height = 0;
    };
    // The image clipped to the screen.
    VisiblePart Visible() const {
        VisiblePart part;
        if (placement_.left < placement_.screenWidth && placement_.top < placement_.screenHeight) {
            part.width = int(std::min(placement_.width, placement_.screenWidth - placement_.left));
            part.height = int(std::min(placement_.height, placement_.screenHeight - placement_.top));
        }
        return part;
    }

    GifPlacement placement_;
    QImage image_;                    // the image and the spare column or row, RGB32 or ARGB32
    std::vector<std::uint8_t> fill_;  // a screen's row of the fill colour
    bool alpha_ = false;
    QImage screen_;  // made only when drawn other than whole
};

// The picture of a GIF whose first image covers less than half its screen,
// decoded as GifImagePicture says; nothing for any other GIF.
std::unique_ptr<Picture> LoadSmallGifImage(const std::vector<std::uint8_t>& bytes) {
    const GifPlacement placement = PlaceGifImage(bytes.data(), bytes.size());
    if (!placement.found || placement.screenWidth == 0 || placement.screenHeight == 0) return nullptr;
    if (placement.width == 0 || placement.height == 0) return nullptr;
    const std::uint64_t screen = std::uint64_t(placement.screenWidth) * placement.screenHeight;
    if (screen <= 2 * (std::uint64_t(placement.width) + 1) * (placement.height + 1)) return nullptr;
    CheckPictureSize(placement.screenWidth, placement.screenHeight);
    if (std::int64_t(screen) >= kLargestGifPixels) return nullptr;  // refused as before, with its reason

    const bool spareColumn = placement.width < 0xFFFF;
    std::vector<std::uint8_t> patched(bytes);
    const auto put16 = [&](std::size_t at, std::uint32_t value) {
        patched[at] = std::uint8_t(value);
        patched[at + 1] = std::uint8_t(value >> 8);
    };
    put16(6, placement.width + (spareColumn ? 1 : 0));
    put16(8, placement.height + (spareColumn ? 0 : 1));
    put16(placement.descriptor + 1, 0);
    put16(placement.descriptor + 3, 0);

    QByteArray data = QByteArray::fromRawData(reinterpret_cast<const char*>(patched.data()), qsizetype(patched.size()));
    QBuffer buffer(&data);
    buffer.open(QIODevice::ReadOnly);
    QImageReader reader(&buffer, "gif");
    reader.setAllocationLimit(kDecoderAllocationLimitMB);
    QImage image;
    if (!reader.read(&image) || image.isNull()) {
        throw PictureError("cannot decode the picture: " + reader.errorString().toStdString());
    }
    const QImage::Format pixels = image.hasAlphaChannel() ? QImage::Format_ARGB32 : QImage::Format_RGB32;
    if (image.format() != pixels) image.convertTo(pixels);
    if (image.isNull()) throw PictureError("not enough memory to convert the picture");
    if (std::uint32_t(image.width()) != placement.width + (spareColumn ? 1 : 0) ||
        std::uint32_t(image.height()) != placement.height + (spareColumn ? 0 : 1)) {
        return nullptr;
    }
    return std::make_unique<GifImagePicture>(placement, std::move(image), spareColumn);
}

std::unique_ptr<Picture> LoadQtPicture(const std::vector<std::uint8_t>& bytes) {
    RouteTiffMessagesToQt();
    QByteArray data = QByteArray::fromRawData(reinterpret_cast<const char*>(bytes.data()), qsizetype(bytes.size()));
    QBuffer buffer(&data);
    buffer.open(QIODevice::ReadOnly);
    QImageReader reader(&buffer);
    reader.setDecideFormatFromContent(true);
    reader.setAutoTransform(true);
    reader.setAllocationLimit(kDecoderAllocationLimitMB);

    // Only the kinds this program offers; Qt's readers for other formats
    // (XPM, PBM, ICO, ...) are not exposed to arbitrary files.
    const QByteArray format = reader.format().toLower();
    if (!IsLoadableFormat(format)) throw PictureError(kNotAPicture);
    // Refuse an oversized picture from its header, before the decoder
    // allocates anything for it.
    const QSize declared = reader.size();
    if (declared.isValid()) {
        const bool turned = reader.transformation().testFlag(QImageIOHandler::TransformationRotate90);
        CheckPictureSize(turned ? declared.height() : declared.width(), turned ? declared.width() : declared.height());
        const std::int64_t pixels = std::int64_t(declared.width()) * declared.height();
        if (format == "gif" && pixels >= kLargestGifPixels) {
            throw PictureError("a GIF of " + std::to_string(pixels) +
                               " pixels is beyond the GIF decoder, which takes " +
                               std::to_string(kLargestGifPixels - 1) + " at most");
        }
    }
    if (format == "tiff") {
        if (std::optional<QImage> greyAlpha = ReadGreyAlphaTiff(bytes, kDecoderAllocationLimitMB)) {
            return std::make_unique<QtPicture>(std::move(*greyAlpha), true);
        }
    }
    QImage image;
    if (!reader.read(&image) || image.isNull()) {
        throw PictureError("cannot decode the picture: " + reader.errorString().toStdString());
    }
    CheckPictureSize(image.width(), image.height());
    const QImage::Format decoded = image.format();
    const bool grey =
        decoded == QImage::Format_Grayscale8 || decoded == QImage::Format_Grayscale16 ||
        ((decoded == QImage::Format_Indexed8 || decoded == QImage::Format_Mono || decoded == QImage::Format_MonoLSB) &&
         image.allGray());
    const QImage::Format pixels = image.hasAlphaChannel() ? QImage::Format_ARGB32 : QImage::Format_RGB32;
    if (image.format() != pixels) image.convertTo(pixels);
    if (image.isNull()) throw PictureError("not enough memory to convert the picture");
    return std::make_unique<QtPicture>(std::move(image), grey);
}

}  // namespace

Picture::Picture() { ++livePictures; }
Picture::~Picture() { --livePictures; }

std::unique_ptr<Picture> LoadPicture(const std::string& fileName) {
    PictureFile file;
    ReadPictureFile(fileName, file);
    std::vector<std::uint8_t>& bytes = file.bytes;
    const JpegLayout jpeg = InspectJpeg(bytes.data(), bytes.size());
    if (jpeg.startsLikeJpeg) {
        // A size no bitmap holds is the first thing to say about a picture.
        if (jpeg.width > 0 && jpeg.height > 0) CheckPictureSize(jpeg.width, jpeg.height);
        if (!jpeg.problem.empty()) throw PictureError(jpeg.problem);
        // A JPEG cut short would still decode, grey below the cut; refuse it
        // now rather than show a damaged picture.
        if (!jpeg.complete) throw PictureError("the JPEG data ends before its end-of-image marker");
        // Kinds libjpeg does not decode go to Qt, which refuses them with its reason.
        if (std::unique_ptr<Picture> picture = LoadJpegPicture(bytes, jpeg)) return picture;
    }
    // The rows of an uncompressed BMP were checked against the file's size
    // from its header; the bytes here are only that header.
    if (file.rowsFd < 0) {
        const std::string truncation = DescribeTruncation(bytes.data(), bytes.size());
        if (!truncation.empty()) throw PictureError(truncation);
    }
    const std::string damage = DescribeDamage(bytes.data(), bytes.size());
    if (!damage.empty()) throw PictureError(damage);
    if (std::unique_ptr<Picture> picture = LoadBmpPicture(bytes, file.rowsFd)) return picture;
    if (std::unique_ptr<Picture> picture = LoadPngPicture(bytes)) return picture;
    if (std::unique_ptr<Picture> picture = LoadSmallGifImage(bytes)) return picture;
    return LoadQtPicture(bytes);
}

void CheckPictureSize(std::int64_t width, std::int64_t height) {
    constexpr std::int64_t kMax = std::numeric_limits<std::int32_t>::max();
    if (width <= 0 || height <= 0) throw PictureError("the picture has no pixels");
    if (width > kMax || height > kMax) throw PictureError("the picture is too large");
    if (!BitmapFits(width, height)) throw PictureError("the picture is too large for a bitmap");
    PixelsToHimetric(width);
    PixelsToHimetric(height);
}

std::int32_t PixelsToHimetric(std::int64_t pixels) {
    // 2540 HIMETRIC per inch, 96 pixels per inch; + 48 rounds to nearest.
    constexpr std::int64_t kMax = std::numeric_limits<std::int32_t>::max();
    if (pixels < 0 || pixels > kMax) throw PictureError("length out of range");
    const std::int64_t himetric = (pixels * 2540 + 48) / 96;
    if (himetric > kMax) throw PictureError("the picture is too large to express in HIMETRIC");
    return std::int32_t(himetric);
}

float TwipsPerPixelX() { return twipsPerPixelX.load(); }
float TwipsPerPixelY() { return twipsPerPixelY.load(); }

int LivePictures() { return livePictures.load(); }

void ConsumeRenderFailure() {
    if (failNextRender.exchange(false)) throw PictureError("drawing failure requested by a test");
}

namespace testing {
void SetTwipsPerPixel(float x, float y) {
    twipsPerPixelX.store(x);
    twipsPerPixelY.store(y);
}
void FailNextPictureRender() { failNextRender.store(true); }
}  // namespace testing

}  // namespace platform
