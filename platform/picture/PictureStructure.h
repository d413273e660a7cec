// Checks of a picture file's structure before it is decoded.
//
// The header check runs on the first bytes of a file alone, before the rest is
// read: it names the kind, and a BMP header must be one of the layouts the
// decoder reads, give a size, and leave room in the file for the pixels it
// announces, so a few bytes of garbage never make the loader read a huge file
// or a decoder invent a picture.
//
// Decoders are lenient with files that end early: they fill the missing rows
// with a background and report success, so a half-downloaded file would show
// as a damaged picture. These walks over the file's structure (no pixel
// decoding) find such files first. They read only within the given bytes.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace platform {

// The refusal of a file of any other kind.
inline constexpr const char* kNotAPicture = "not a BMP, JPEG, GIF, PNG, TIFF or WebP picture";

struct PictureHeader {
    std::string problem;  // empty when the file may be read on
    // The picture's size when the header states it (BMP, PNG, WebP, a TIFF
    // whose first directory is within the header); 0 otherwise.
    std::int64_t width = 0, height = 0;
    // Where the picture's data ends when the header fixes it (an uncompressed
    // BMP); anything after it is never read. 0: the whole file is needed.
    std::uint64_t end = 0;
};

// The fields of a BMP file header and of the info header after it.
struct BmpHeader {
    std::string problem;     // set when the header itself is unusable
    bool truncated = false;  // `problem` is that the file ends too early
    std::uint32_t headerSize = 0, pixelOffset = 0;
    std::int64_t width = 0, height = 0;  // height < 0: rows run top-down
    std::uint32_t bits = 0, compression = 0;
    std::uint64_t end = 0;  // where uncompressed pixel data ends; 0 when unknown
};
constexpr std::uint32_t kRgb = 0, kRle8 = 1, kRle4 = 2, kBitFields = 3, kAlphaBitFields = 6;

// Reads the header of a BMP file from `data` (its first `size` bytes) and
// checks it against the file's `fileSize` bytes.
BmpHeader ReadBmpHeader(const std::uint8_t* data, std::size_t size, std::uint64_t fileSize);

// `head` holds the first `size` bytes of a file of `fileSize` bytes (at least
// the first 64 bytes, when the file has them). Only BMP, JPEG, GIF, PNG,
// TIFF and WebP files pass.
PictureHeader InspectPictureHeader(const std::uint8_t* head, std::size_t size, std::uint64_t fileSize);

// Empty when the bytes are not a truncated BMP, GIF, PNG, TIFF or WebP file
// (other kinds pass unchecked); otherwise what is missing.
std::string DescribeTruncation(const std::uint8_t* data, std::size_t size);

// Where the picture in the first `size` bytes of a file ends: just past a
// JPEG's end-of-image marker (or where its walk found it broken), a PNG's
// IEND chunk, a GIF's first image and the byte after it. 0 while the bytes
// do not tell yet (or for other kinds).
std::size_t PictureDataEnd(const std::uint8_t* data, std::size_t size);

// Empty unless a whole PNG, GIF or TIFF file cannot hold the picture it declares
// (a TIFF: uncompressed strips shorter than its rows, TiffStructure.h):
// its compressed data is shorter than any encoder could make it (PNG: the
// rows' bytes over 1032, deflate's largest ratio; GIF: as many pixels as LZW
// codes of the data's bits can give), or a GIF's first image is offset along
// a side its logical screen leaves at 0. A decoder would fill such a picture
// with background.
std::string DescribeDamage(const std::uint8_t* data, std::size_t size);

// Where a GIF's first image lies on its logical screen, and where its image
// descriptor starts in the file (`found` false when the walk does not reach it).
struct GifPlacement {
    bool found = false;
    std::size_t descriptor = 0;  // the offset of its 0x2C byte
    std::uint32_t screenWidth = 0, screenHeight = 0;
    std::uint32_t left = 0, top = 0, width = 0, height = 0;
};
GifPlacement PlaceGifImage(const std::uint8_t* data, std::size_t size);

}  // namespace platform
