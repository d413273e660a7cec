#include "fileio/OutputFormat.h"

#include <algorithm>
#include <cctype>

namespace fileio {

std::optional<OutputFormat> OutputFormatForPath(const std::string& path) {
    const auto dot = path.find_last_of("./");
    if (dot == std::string::npos || path[dot] != '.') return std::nullopt;
    std::string extension = path.substr(dot + 1);
    std::transform(extension.begin(), extension.end(), extension.begin(),
                   [](unsigned char c) { return char(std::tolower(c)); });
    if (extension == "bmp") return OutputFormat::Bmp;
    if (extension == "png") return OutputFormat::Png;
    return std::nullopt;
}

}  // namespace fileio
