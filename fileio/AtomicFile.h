// Writing a file so that it appears whole or not at all, and nothing of ours
// is left behind.
//
// The bytes go to an unnamed temporary file in the target's folder (O_TMPFILE),
// which gets its name only once everything is written: a run killed at any
// moment, even by SIGKILL, leaves no file. Where the file system has no
// unnamed files, a hidden named temporary file (".NAME.tmp-XXXXXX") is used,
// and SIGINT, SIGTERM and SIGHUP remove it before the process ends (while
// those signals have their default action).
//
// A new file is linked into place as it is, without waiting for the disk. An
// existing file is replaced by a rename, after the new bytes are synced to the
// disk, so that even after a crash the path holds the old file or the whole
// new one. A replaced file keeps its permissions.
//
// Refused, with the reason and the target untouched: a file the user may not
// write (as `cp` and the shell refuse it), a folder, and a named pipe that no
// one reads (at once, instead of waiting for a reader). A symbolic link is
// followed, a dangling one too (the file it names is created), and stays a
// link. A pipe with a reader or a device is written in place.
#pragma once

#include <functional>
#include <string>

namespace fileio {

// `writeContents` receives an open file descriptor and returns false on failure;
// std::bad_alloc raised by it is a failure too ("not enough memory").
// Returns true when `path` now holds exactly what was written; otherwise false
// with `error` set to a short reason.
bool WriteFileAtomically(const std::string& path, const std::function<bool(int fd)>& writeContents, std::string& error);

// Writes all `size` bytes, retrying short writes and interruptions.
bool WriteAll(int fd, const void* data, std::size_t size);

namespace testing {
// Makes the writer use named temporary files, as on a file system without
// unnamed ones (until called again with false).
void UseNamedTemporaryFiles(bool named);
// Whether `folder` supports unnamed temporary files.
bool SupportsUnnamedTemporaryFiles(const std::string& folder);
}  // namespace testing

}  // namespace fileio
