/*
 * Builds the metadata of a written picture as one block of JPEG segments or PNG chunks and splices
 * it into the encoder's output. EncodeMetadata first adapts the EXIF and XMP to the result's size
 * and orientation, then the encoder for the format appends each item to the block; one that does
 * not fit is left out with a note and the rest go on. InsertingSink then stands between the
 * picture encoder and the real sink and slips the block in behind the file's header. The block has
 * to be complete before the first picture bytes arrive.
 */
#include "fileio/MetadataInsertion.h"

#include <algorithm>
#include <cstring>
#include <memory>

#include <zlib.h>

#include "platform/picture/ExifRewrite.h"
#include "platform/picture/XmpRewrite.h"

namespace fileio {
namespace {

constexpr std::size_t kJpegSegmentData = 65533;  // a segment's length field counts itself
// Each piece starts with 14 bytes of its own: the 12-byte identifier with its zero, the piece's
// number and the count. That leaves 65519 for the profile.
constexpr std::size_t kIccPieceBytes = kJpegSegmentData - 14;
constexpr std::size_t kPngChunkData = 0x7FFFFFFF;

using Bytes = std::vector<std::uint8_t>;

// `data` must not point into `out`, which may reallocate while it grows.
void Append(Bytes& out, const void* data, std::size_t size) {
    const auto* bytes = static_cast<const std::uint8_t*>(data);
    out.insert(out.end(), bytes, bytes + size);
}

// Writes the lowest `bytes` bytes of `value`, highest first: 0x1234 in 2 bytes gives 12 34. Higher
// bits are dropped silently.
void AppendBigEndian(Bytes& out, std::uint32_t value, int bytes) {
    for (int i = bytes - 1; i >= 0; --i) out.push_back(std::uint8_t(value >> (8 * i)));
}

// A marker segment: FF, the marker, the length, `prefix` and `data`.
void JpegSegment(Bytes& out, std::uint8_t marker, const Bytes& prefix, const std::uint8_t* data, std::size_t size) {
    // The caller makes sure that prefix and data together stay within kJpegSegmentData, since the
    // length is cut to 16 bits here. An EXIF block of 100 bytes gets the length 2 + 6 + 100 = 108;
    // the FF and the marker are not counted.
    out.push_back(0xFF);
    out.push_back(marker);
    AppendBigEndian(out, std::uint32_t(2 + prefix.size() + size), 2);
    Append(out, prefix.data(), prefix.size());
    Append(out, data, size);
}

void PngChunk(Bytes& out, const char* type, const Bytes& data) {
    // The length counts the data alone, while the checksum covers the type and the data but not
    // the length.
    AppendBigEndian(out, std::uint32_t(data.size()), 4);
    Append(out, type, 4);
    uLong crc = crc32(0, reinterpret_cast<const Bytef*>(type), 4);
    for (std::size_t done = 0; done < data.size();) {
        // zlib takes a 32-bit length, so the data is fed in parts of at most 2^30 bytes, each
        // continuing the checksum of the one before.
        const std::size_t part = std::min<std::size_t>(data.size() - done, 1u << 30);
        crc = crc32(crc, data.data() + done, uInt(part));
        done += part;
    }
    Append(out, data.data(), data.size());
    AppendBigEndian(out, std::uint32_t(crc), 4);
}

// A PNG keyword: 1 to 79 printable Latin-1 characters, no leading, trailing
// or double spaces; the default name for anything else.
std::string PngKeyword(const std::string& name) {
    bool valid = !name.empty() && name.size() <= 79 && name.front() != ' ' && name.back() != ' ' &&
                 name.find("  ") == std::string::npos;
    for (const char c : name) {
        // Unsigned, because a plain char may be negative above 127 and would then fail the Latin-1
        // range from 161 up.
        const auto byte = std::uint8_t(c);
        if (!((byte >= 32 && byte <= 126) || byte >= 161)) valid = false;
    }
    return valid ? name : "ICC Profile";
}

void EncodeJpeg(const platform::PictureMetadata& metadata, const Bytes& exif, const Bytes& xmp, Bytes& out,
                std::vector<std::string>& notes) {
    if (!exif.empty()) {
        // The 6 bytes are the "Exif" identifier and its two zeros, which share the segment with
        // the block.
        if (exif.size() + 6 > kJpegSegmentData) {
            notes.push_back("left out the EXIF block: " + std::to_string(exif.size()) +
                            " bytes, more than a JPEG segment holds");
        } else {
            JpegSegment(out, 0xE1, Bytes{'E', 'x', 'i', 'f', 0, 0}, exif.data(), exif.size());
        }
    }
    if (!xmp.empty()) {
        static const char kXmp[] = "http://ns.adobe.com/xap/1.0/";
        // sizeof counts the string's closing zero, which is part of the identifier and has to be
        // written too.
        if (xmp.size() + sizeof kXmp > kJpegSegmentData) {
            notes.push_back("left out the XMP packet: " + std::to_string(xmp.size()) +
                            " bytes, more than a JPEG segment holds");
        } else {
            JpegSegment(out, 0xE1, Bytes(kXmp, kXmp + sizeof kXmp), xmp.data(), xmp.size());
        }
    }
    if (!metadata.icc.empty()) {
        // Rounded up: a profile of 100000 bytes takes 2 pieces, of 65519 and 34481 bytes.
        const std::size_t count = (metadata.icc.size() + kIccPieceBytes - 1) / kIccPieceBytes;
        // The number and the count are one byte each, so 255 pieces is the format's limit.
        // Returning here loses nothing else, as the profile is the last item.
        if (count > 255) {
            notes.push_back("left out the ICC profile: " + std::to_string(metadata.icc.size()) +
                            " bytes, more than 255 JPEG segments hold");
            return;
        }
        for (std::size_t i = 0; i < count; ++i) {
            // Pieces are numbered from 1, and each repeats the total so that a reader can put the
            // profile together.
            Bytes prefix{
                'I', 'C', 'C', '_', 'P', 'R', 'O', 'F', 'I', 'L', 'E', 0, std::uint8_t(i + 1), std::uint8_t(count)};
            const std::size_t at = i * kIccPieceBytes;
            JpegSegment(out, 0xE2, prefix, metadata.icc.data() + at,
                        std::min(kIccPieceBytes, metadata.icc.size() - at));
        }
    }
}

void EncodePng(const platform::PictureMetadata& metadata, const Bytes& exif, const Bytes& xmp, Bytes& out,
               std::vector<std::string>& notes) {
    if (!metadata.icc.empty()) {
        // The worst case for the compressed size. compress2 reads it as the room available and
        // overwrites it with the bytes used, hence the second resize below.
        uLongf packedSize = compressBound(uLong(metadata.icc.size()));
        Bytes chunk;
        const std::string name = PngKeyword(metadata.iccName);
        Append(chunk, name.data(), name.size());
        chunk.push_back(0);  // end of the name
        chunk.push_back(0);  // deflate
        const std::size_t at = chunk.size();
        chunk.resize(at + packedSize);
        if (compress2(chunk.data() + at, &packedSize, metadata.icc.data(), uLong(metadata.icc.size()), 9) == Z_OK) {
            chunk.resize(at + packedSize);
            // The profile has to stand before the palette and the pixel data, which holds because
            // the block goes in right after IHDR.
            PngChunk(out, "iCCP", chunk);
        } else {
            notes.push_back("left out the ICC profile: it could not be compressed");
        }
    }
    const auto fits = [&](const Bytes& data, const char* what) {
        if (data.size() <= kPngChunkData) return true;
        notes.push_back(std::string("left out ") + what + ": more than a PNG chunk holds");
        return false;
    };
    if (!exif.empty() && fits(exif, "the EXIF block")) PngChunk(out, "eXIf", exif);
    if (!xmp.empty()) {
        static const char kKeyword[] = "XML:com.adobe.xmp";
        // The array's closing zero is copied along and ends the keyword.
        Bytes chunk(kKeyword, kKeyword + sizeof kKeyword);
        // Uncompressed, deflate, no language tag, no translated keyword.
        Append(chunk, "\0\0\0\0", 4);
        Append(chunk, xmp.data(), xmp.size());
        // Tested on the whole chunk, since the keyword and the flags count towards the limit as
        // well.
        if (fits(chunk, "the XMP packet")) PngChunk(out, "iTXt", chunk);
    }
    // Text chunks are written with the type and data they came with, after the other items.
    for (const platform::PngTextChunk& text : metadata.pngText) PngChunk(out, text.type, text.data);
}

// Where the metadata goes in a stream that starts with `data`; 0 while more
// bytes are needed to tell.
std::size_t InsertionPoint(OutputFormat format, const std::uint8_t* data, std::size_t size) {
    // 8 bytes of signature and 25 of IHDR: length 4, type 4, data 13, checksum 4.
    if (format == OutputFormat::Png) return size >= 33 ? 33 : 0;  // signature, IHDR
    // SOI, the next marker and that marker's length take 2 bytes each.
    if (size < 6) return 0;
    if (!(data[2] == 0xFF && data[3] == 0xE0)) return 2;  // no APP0: right after SOI
    // The length field starts at offset 4 and counts itself: a length of 16 puts the end at 20.
    // The block goes behind APP0 so that this segment stays directly after SOI.
    const std::size_t end = 4 + (std::size_t(data[4]) << 8 | data[5]);
    return size >= end ? end : 0;
}

}  // namespace

std::vector<std::uint8_t> EncodeMetadata(OutputFormat format, const platform::PictureMetadata& metadata,
                                         std::uint32_t width, std::uint32_t height, std::vector<std::string>& notes) {
    Bytes out;
    // A BMP gets no metadata, and no note says so.
    if (format == OutputFormat::Bmp || metadata.Empty()) return out;
    Bytes exif;
    if (!metadata.exif.empty()) {
        platform::ExifChanges changes;
        changes.width = width;
        changes.height = height;
        changes.resetOrientation = metadata.orientationApplied;
        // The notes are handed on, so the rewriting can add its own to those of the encoders.
        exif = platform::RewriteExif(metadata.exif.data(), metadata.exif.size(), changes, notes);
    }
    // The pixels were turned as the EXIF said: the XMP's orientation now says
    // upright too, as the EXIF's does. (Without EXIF the loader turned
    // nothing, and the XMP's orientation stays as it was.) Its pixel size is
    // the result's, as the EXIF's is.
    Bytes xmp = metadata.xmp;
    if (metadata.orientationApplied && !metadata.exif.empty()) platform::ResetXmpOrientation(xmp);
    platform::SetXmpPixelSize(xmp, width, height);
    if (format == OutputFormat::Jpeg) {
        EncodeJpeg(metadata, exif, xmp, out, notes);
    } else {
        EncodePng(metadata, exif, xmp, out, notes);
    }
    return out;
}

// The returned sink keeps a reference to `inserted`, which must outlive it and stay unchanged
// until the block has gone out. `sink` is copied.
ByteSink InsertingSink(OutputFormat format, const std::vector<std::uint8_t>& inserted, const ByteSink& sink) {
    struct State {
        Bytes held;
        bool done = false;
    };
    // Shared, so that copies of the returned sink go on from the same point and the block is
    // inserted once.
    auto state = std::make_shared<State>();
    return [format, &inserted, sink, state](const std::uint8_t* data, std::size_t size) {
        if (state->done) return sink(data, size);
        // The first bytes usually hold the place; they are held back only when not.
        const bool direct = state->held.empty();
        if (!direct) Append(state->held, data, size);
        const std::uint8_t* head = direct ? data : state->held.data();
        const std::size_t length = direct ? size : state->held.size();
        const std::size_t at = InsertionPoint(format, head, length);
        if (at == 0) {
            // Keeps the bytes for the next call and reports success although nothing has been
            // passed on yet. If a PNG arrives as 20 and then 30 bytes, the first call holds 20;
            // the second finds 50 and sends 33, the block and the remaining 17.
            if (direct) Append(state->held, data, size);
            return true;
        }
        // Set before sending, so a failed write is not followed by a second try at the block.
        state->done = true;
        const bool ok =
            sink(head, at) && sink(inserted.data(), inserted.size()) && (at == length || sink(head + at, length - at));
        // Frees the held bytes only after sending, because `head` may point into them.
        state->held = Bytes();
        return ok;
    };
}

}  // namespace fileio
