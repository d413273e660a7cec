// The folder that --output-dir names, made when it is missing.
#pragma once

#include <string>
#include <vector>

namespace cli {

// True when `folder` is a folder now; otherwise false with `error` set to the
// whole message, e.g. "cannot make the folder 'out': Permission denied".
bool MakeOutputFolder(const std::string& folder, std::string& error);

// The names --output-dir makes never write over an input: the first of
// `outputs` that is one of `inputs` (the same file by device and inode, so
// also through symbolic and hard links) gives the whole message, e.g.
// "--output-dir would write over the input 'a.bmp': 'out/a.bmp' is that
// file"; empty when none is. Inputs that do not exist are passed over.
std::string OutputOverAnInput(const std::vector<std::string>& inputs, const std::vector<std::string>& outputs);

}  // namespace cli
