// The list of inputs that --files-from names: one file name a line, or with
// --null each name ended by a NUL byte (as `find -print0` and `xargs -0`
// write and read them), so that any name a file can have fits in the list.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace cli {

// The names in `text`. Each ends at a newline (at a NUL with
// `nullSeparated`); the last one needs no end. Empty names are skipped, so a
// list may end with its separator or hold blank lines; nothing else is
// changed: spaces, tabs and carriage returns belong to the names.
std::vector<std::string> SplitFileList(std::string_view text, bool nullSeparated);

// Reads the list from the file `path`, or from standard input for "-". False
// with `error` set ("cannot read the list 'a.txt': the file does not exist")
// when it cannot be read.
bool ReadFileList(const std::string& path, bool nullSeparated, std::vector<std::string>& names, std::string& error);

}  // namespace cli
