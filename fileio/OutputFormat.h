// The picture formats imgscale-cli writes, chosen by the output's extension.
#pragma once

#include <optional>
#include <string>

namespace fileio {

enum class OutputFormat { Bmp, Png };

// .bmp or .png in any letter case; nothing for any other name.
std::optional<OutputFormat> OutputFormatForPath(const std::string& path);

}  // namespace fileio
