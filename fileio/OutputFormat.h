// The picture formats imgscale-cli writes, chosen by the output's extension or
// by name, and the settings of their encoders.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace fileio {

enum class OutputFormat { Bmp, Png, Jpeg };

// .bmp, .png, .jpg or .jpeg in any letter case; nothing for any other name.
std::optional<OutputFormat> OutputFormatForPath(const std::string& path);

// "bmp", "png", "jpeg" or "jpg" in any letter case; nothing for any other word.
std::optional<OutputFormat> OutputFormatForName(const std::string& name);

// Chroma subsampling of a JPEG: full colour resolution, half across, or half
// across and down.
enum class JpegSubsampling { S444, S422, S420 };

// "444", "422" or "420"; nothing for anything else.
std::optional<JpegSubsampling> JpegSubsamplingForName(const std::string& name);

struct EncoderOptions {
    int jpegQuality = 90;  // 1 to 100
    JpegSubsampling jpegSubsampling = JpegSubsampling::S420;
    int pngLevel = 6;  // zlib compression level, 0 (stored) to 9
    int threads = 0;   // threads for the PNG compression; 0: all cores
    // Segments (JPEG) or chunks (PNG) to insert into the file, made by
    // EncodeMetadata (MetadataInsertion.h) for this format; none when null.
    const std::vector<std::uint8_t>* metadata = nullptr;
};

constexpr int kJpegQualityMin = 1;
constexpr int kJpegQualityMax = 100;
constexpr int kPngLevelMin = 0;
constexpr int kPngLevelMax = 9;

}  // namespace fileio
