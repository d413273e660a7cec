// The folder that --output-dir names, made when it is missing.
#pragma once

#include <string>

namespace cli {

// True when `folder` is a folder now; otherwise false with `error` set to the
// whole message, e.g. "cannot make the folder 'out': Permission denied".
bool MakeOutputFolder(const std::string& folder, std::string& error);

}  // namespace cli
