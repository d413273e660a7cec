// Writing a file so that it appears whole or not at all.
//
// The bytes go to a fresh temporary file in the same folder as the target,
// which is renamed over the target only after everything was written and
// flushed. On any failure the temporary file is removed and the target is left
// as it was (absent, or its previous contents). A replaced file keeps its
// permissions; a symbolic link is followed, so the file it names is replaced
// and the link stays. A path naming a pipe or device is opened and written in
// place, since it cannot be replaced; a folder is refused.
#pragma once

#include <functional>
#include <string>

namespace fileio {

// `writeContents` receives an open file descriptor and returns false on failure;
// std::bad_alloc raised by it is a failure too ("not enough memory").
// Returns true when `path` now holds exactly what was written; otherwise false
// with `error` set to a short reason.
bool WriteFileAtomically(const std::string& path, const std::function<bool(int fd)>& writeContents,
                         std::string& error);

// Writes all `size` bytes, retrying short writes and interruptions.
bool WriteAll(int fd, const void* data, std::size_t size);

}  // namespace fileio
