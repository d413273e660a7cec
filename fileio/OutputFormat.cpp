/*
 * Turns words and paths into output formats and chroma subsamplings, with nullopt for what is not
 * recognised. A path is cut down to its extension and looked up as a name.
 */
#include "fileio/OutputFormat.h"

#include <algorithm>
#include <cctype>

namespace fileio {

namespace {

std::string Lowercase(std::string text) {
    std::transform(text.begin(), text.end(), text.begin(), [](unsigned char c) { return char(std::tolower(c)); });
    return text;
}

}  // namespace

std::optional<OutputFormat> OutputFormatForName(const std::string& name) {
    const std::string word = Lowercase(name);
    if (word == "bmp") return OutputFormat::Bmp;
    if (word == "png") return OutputFormat::Png;
    if (word == "jpeg" || word == "jpg") return OutputFormat::Jpeg;
    return std::nullopt;
}

std::optional<OutputFormat> OutputFormatForPath(const std::string& path) {
    // Searching for both characters keeps a dot in a folder name from counting: "out.png/picture"
    // stops at the slash and gives nothing.
    const auto dot = path.find_last_of("./");
    if (dot == std::string::npos || path[dot] != '.') return std::nullopt;
    return OutputFormatForName(path.substr(dot + 1));
}

std::optional<JpegSubsampling> JpegSubsamplingForName(const std::string& name) {
    if (name == "444") return JpegSubsampling::S444;
    if (name == "422") return JpegSubsampling::S422;
    if (name == "420") return JpegSubsampling::S420;
    return std::nullopt;
}

}  // namespace fileio
