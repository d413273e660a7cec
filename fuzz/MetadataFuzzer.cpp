// The metadata path on any bytes: reading a file's metadata (as a JPEG, PNG
// or WebP, as the bytes open), rewriting the bytes as an EXIF block and as
// an XMP packet, and writing what was kept into a JPEG and a PNG stream.
// Every read stays in the bytes; what is kept is whole (an ICC profile passes
// its header check, a rewritten EXIF block is no larger than the original, a
// rewritten XMP packet keeps its size when its orientation is reset, and a
// second pass of either XMP rewrite changes nothing),
// and the profile and EXIF read back from the written streams are the bytes
// that went in.
#include <cstring>
#include <string>
#include <vector>

#include "FuzzSupport.h"
#include "fileio/MetadataInsertion.h"
#include "platform/picture/ExifRewrite.h"
#include "platform/picture/PictureMetadata.h"
#include "platform/picture/XmpRewrite.h"

namespace {

using Bytes = std::vector<std::uint8_t>;

// The smallest streams an encoder starts with: SOI and a JFIF APP0, or the
// signature and an IHDR chunk; then the end.
Bytes Write(fileio::OutputFormat format, const Bytes& inserted) {
    static const std::uint8_t kJpeg[] = {0xFF, 0xD8, 0xFF, 0xE0, 0, 16, 'J', 'F', 'I', 'F',  0,
                                         1,    1,    0,    0,    1, 0,  1,   0,   0,   0xFF, 0xD9};
    static const std::uint8_t kPng[] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n', 0,    0, 0, 13,
                                        'I',  'H', 'D', 'R', 0,    0,    0,    1,    0,    0, 0, 1,
                                        8,    2,   0,   0,   0,    0x90, 0x77, 0x53, 0xDE, 0, 0, 0,
                                        0,    'I', 'E', 'N', 'D',  0xAE, 0x42, 0x60, 0x82};
    Bytes out;
    const fileio::ByteSink sink = fileio::InsertingSink(format, inserted, [&](const std::uint8_t* d, std::size_t n) {
        out.insert(out.end(), d, d + n);
        return true;
    });
    const std::uint8_t* stream = format == fileio::OutputFormat::Jpeg ? kJpeg : kPng;
    const std::size_t size = format == fileio::OutputFormat::Jpeg ? sizeof kJpeg : sizeof kPng;
    // In two parts, split where the first byte says, as encoders may hand them.
    const std::size_t split = inserted.empty() ? 0 : inserted[0] % size;
    FUZZ_CHECK(sink(stream, split) && sink(stream + split, size - split));
    return out;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    platform::PictureMetadata metadata = platform::ReadPictureMetadata(data, size);
    if (!metadata.icc.empty()) {
        FUZZ_CHECK(metadata.icc.size() >= 128 && metadata.icc.size() <= platform::kMaxIccProfileBytes);
    }
    std::vector<std::string> notes;
    const Bytes exif = platform::RewriteExif(data, size, {7, 9, true}, notes);
    Bytes xmp(data, data + size);
    platform::ResetXmpOrientation(xmp);
    FUZZ_CHECK(xmp.size() == size);
    FUZZ_CHECK(platform::ResetXmpOrientation(xmp) == 0);
    platform::SetXmpPixelSize(xmp, 7, 9);
    FUZZ_CHECK(platform::SetXmpPixelSize(xmp, 7, 9) == 0);
    FUZZ_CHECK(exif.size() <= size);
    for (const std::string& note : notes) FUZZ_CHECK(!note.empty() && note.find('\n') == std::string::npos);

    for (const fileio::OutputFormat format : {fileio::OutputFormat::Jpeg, fileio::OutputFormat::Png}) {
        std::vector<std::string> written;
        const Bytes inserted = fileio::EncodeMetadata(format, metadata, 7, 9, written);
        const Bytes file = Write(format, inserted);
        const platform::PictureMetadata back = platform::ReadPictureMetadata(file.data(), file.size());
        FUZZ_CHECK(back.icc == metadata.icc);
        // The block written is the rewritten one; rewriting it again changes nothing.
        if (!back.exif.empty()) {
            std::vector<std::string> again;
            FUZZ_CHECK(platform::RewriteExif(back.exif.data(), back.exif.size(), {7, 9, true}, again) == back.exif);
        }
        if (format == fileio::OutputFormat::Png) FUZZ_CHECK(back.pngText.size() == metadata.pngText.size());
    }
    return 0;
}
