/*
 * Decodes one TIFF layout, 8-bit grey with a single alpha sample in top-down strips, into a
 * straight-alpha QImage. Decode opens the bytes through libtiff's client callbacks, checks the
 * tags, and gives nullopt for other layouts or when reading fails, so the caller can turn to
 * another reader. libtiff's messages gather in a list owned by ReadGreyAlphaTiff and are passed on
 * only when a picture results.
 */
#include "platform/picture/TiffGreyAlpha.h"

#include <tiffio.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <string>

#include "platform/picture/Picture.h"
#include "platform/picture/TiffMessages.h"

namespace platform {
namespace {

// libtiff reads the file from memory through these.
struct MemoryFile {
    // A reference, not a copy: the caller's bytes must outlive the open TIFF.
    const std::vector<std::uint8_t>& bytes;
    toff_t at = 0;
};

tmsize_t Read(thandle_t handle, void* buffer, tmsize_t size) {
    auto* file = static_cast<MemoryFile*>(handle);
    // Seek may leave the position past the end; testing that first keeps the subtraction below
    // from wrapping round.
    if (size <= 0 || file->at >= file->bytes.size()) return 0;
    const toff_t count = std::min<toff_t>(toff_t(size), file->bytes.size() - file->at);
    std::memcpy(buffer, file->bytes.data() + file->at, count);
    file->at += count;
    return tmsize_t(count);
}

tmsize_t Write(thandle_t, void*, tmsize_t) { return 0; }

// Positions are unsigned, so a negative relative offset works by wrapping round. The result is not
// held to the file's size; Read then returns 0.
toff_t Seek(thandle_t handle, toff_t offset, int whence) {
    auto* file = static_cast<MemoryFile*>(handle);
    const toff_t base = whence == SEEK_CUR ? file->at : whence == SEEK_END ? file->bytes.size() : 0;
    file->at = base + offset;
    return file->at;
}

int Close(thandle_t) { return 0; }
toff_t Size(thandle_t handle) { return static_cast<MemoryFile*>(handle)->bytes.size(); }
// Returning 0 tells libtiff that the file cannot be mapped.
int Map(thandle_t, void**, toff_t*) { return 0; }
void Unmap(thandle_t, void*, toff_t) {}

// libtiff's messages about this file, held until it is known who reads it.
int Hold(TIFF*, void* held, const char* module, const char* format, va_list arguments) {
    static_cast<std::vector<std::string>*>(held)->push_back(FormatTiffMessage(module, format, arguments));
    return 1;  // not passed on to the global handlers
}

struct TiffCloser {
    void operator()(TIFF* tiff) const { TIFFClose(tiff); }
};

// T must be the exact type libtiff stores for the tag, since it writes through an untyped variadic
// pointer: 16 bits for the sample counts, 32 for width and height.
template <typename T>
T Field(TIFF* tiff, ttag_t tag, T fallback) {
    T value = fallback;
    return TIFFGetFieldDefaulted(tiff, tag, &value) == 1 ? value : fallback;
}

// Premultiplied grey back to straight: the nearest grey that gives it again.
std::uint8_t Unpremultiply(std::uint8_t grey, std::uint8_t alpha) {
    if (alpha == 0) return 0;
    // Grey 50 at alpha 100 gives (12750 + 50) / 100 = 128, and 128 x 100 / 255 rounds back to 50.
    // A grey above its alpha, which proper premultiplied data lacks, would exceed 255 and is
    // capped.
    return std::uint8_t(std::min(255, (grey * 255 + alpha / 2) / alpha));
}

std::optional<QImage> Decode(const std::vector<std::uint8_t>& bytes, int allocationLimitMB,
                             std::vector<std::string>& messages) {
    // Declared before the TIFF handle so that it is destroyed after it: libtiff may still use it
    // while closing.
    MemoryFile file{bytes};
    std::unique_ptr<TIFFOpenOptions, void (*)(TIFFOpenOptions*)> options(TIFFOpenOptionsAlloc(), TIFFOpenOptionsFree);
    if (!options) return std::nullopt;
    // The handlers belong to this one handle, so other users of libtiff keep theirs.
    TIFFOpenOptionsSetWarningHandlerExtR(options.get(), Hold, &messages);
    TIFFOpenOptionsSetErrorHandlerExtR(options.get(), Hold, &messages);
    // "m": no memory mapping; the bytes are read through Read.
    std::unique_ptr<TIFF, TiffCloser> tiff(
        TIFFClientOpenExt("picture", "rm", &file, Read, Write, Seek, Close, Size, Map, Unmap, options.get()));
    if (!tiff) return std::nullopt;
    TIFF* t = tiff.get();

    const auto samples = Field<std::uint16_t>(t, TIFFTAG_SAMPLESPERPIXEL, 1);
    const auto bits = Field<std::uint16_t>(t, TIFFTAG_BITSPERSAMPLE, 1);
    const auto photometric = Field<std::uint16_t>(t, TIFFTAG_PHOTOMETRIC, PHOTOMETRIC_RGB);
    const auto planar = Field<std::uint16_t>(t, TIFFTAG_PLANARCONFIG, PLANARCONFIG_CONTIG);
    const auto orientation = Field<std::uint16_t>(t, TIFFTAG_ORIENTATION, ORIENTATION_TOPLEFT);
    std::uint16_t extraCount = 0;
    const std::uint16_t* extra = nullptr;
    // The array belongs to libtiff and is valid only while the file is open. A count of 0 keeps
    // extra[0] from being read.
    if (TIFFGetField(t, TIFFTAG_EXTRASAMPLES, &extraCount, &extra) != 1) extraCount = 0;
    const bool alpha = extraCount == 1 && (extra[0] == EXTRASAMPLE_ASSOCALPHA || extra[0] == EXTRASAMPLE_UNASSALPHA);
    if (samples != 2 || bits != 8 || photometric != PHOTOMETRIC_MINISBLACK || !alpha || planar != PLANARCONFIG_CONTIG ||
        orientation != ORIENTATION_TOPLEFT || TIFFIsTiled(t)) {
        return std::nullopt;
    }
    const auto width = Field<std::uint32_t>(t, TIFFTAG_IMAGEWIDTH, 0);
    const auto height = Field<std::uint32_t>(t, TIFFTAG_IMAGELENGTH, 0);
    // Raises PictureError for an unusable size instead of returning nullopt, and comes before the
    // casts to int below.
    CheckPictureSize(width, height);
    // Counts the output's four bytes per pixel: with a limit of 256, 8192 x 8192 is exactly 256
    // MiB and still passes.
    if (std::uint64_t(width) * height * 4 > (std::uint64_t(allocationLimitMB) << 20)) return std::nullopt;
    // TIFFReadScanline is not told the buffer's size, so a scanline must be exactly the two bytes
    // per pixel that `row` holds.
    if (TIFFScanlineSize64(t) != std::uint64_t(width) * 2) return std::nullopt;

    QImage image(int(width), int(height), QImage::Format_ARGB32);
    if (image.isNull()) throw PictureError("not enough memory for the picture");
    std::vector<std::uint8_t> row(std::size_t(width) * 2);
    const bool premultiplied = extra[0] == EXTRASAMPLE_ASSOCALPHA;
    for (std::uint32_t y = 0; y < height; ++y) {
        // One unreadable row gives up the whole picture, so no partly filled image is returned.
        if (TIFFReadScanline(t, row.data(), y) != 1) return std::nullopt;
        auto* out = reinterpret_cast<QRgb*>(image.scanLine(int(y)));
        for (std::uint32_t x = 0; x < width; ++x) {
            const std::uint8_t a = row[2 * x + 1];
            // Format_ARGB32 holds straight alpha, so associated alpha has to be divided out first.
            const std::uint8_t level = premultiplied ? Unpremultiply(row[2 * x], a) : row[2 * x];
            out[x] = qRgba(level, level, level, a);
        }
    }
    return image;
}

}  // namespace

std::optional<QImage> ReadGreyAlphaTiff(const std::vector<std::uint8_t>& bytes, int allocationLimitMB) {
    // Qt's reader says the same again of a file left to it: this reading's
    // messages reach Qt only when it gives the picture.
    std::vector<std::string> messages;
    // A PictureError from Decode passes straight through, and the held messages go with it.
    std::optional<QImage> image = Decode(bytes, allocationLimitMB, messages);
    if (image) {
        for (const std::string& line : messages) PassTiffMessageToQt(line);
    }
    return image;
}

}  // namespace platform
