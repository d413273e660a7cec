#include "fileio/AtomicFile.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <new>
#include <vector>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace fileio {

bool WriteAll(int fd, const void* data, std::size_t size) {
    const auto* bytes = static_cast<const char*>(data);
    while (size > 0) {
        const ssize_t written = ::write(fd, bytes, size);
        if (written < 0) {
            if (errno == EINTR) continue;
            return false;
        }
        bytes += written;
        size -= std::size_t(written);
    }
    return true;
}

namespace {

// Runs the caller's writer on `fd`; false with `error` set when it fails or
// runs out of memory (a large picture's row blocks or encoder state).
bool WriteContents(int fd, const std::function<bool(int fd)>& writeContents, std::string& error) {
    errno = 0;
    try {
        if (writeContents(fd)) return true;
    } catch (const std::bad_alloc&) {
        error = "not enough memory";
        return false;
    }
    error = errno != 0 ? std::strerror(errno) : "write failed";
    return false;
}

// Writes straight into something that is not a regular file (a pipe, a
// device): it cannot be replaced by a rename, only opened and written.
bool WriteInPlace(const std::string& path, const std::function<bool(int fd)>& writeContents, std::string& error) {
    const int fd = ::open(path.c_str(), O_WRONLY | O_CLOEXEC);
    if (fd < 0) {
        error = std::strerror(errno);
        return false;
    }
    bool written = WriteContents(fd, writeContents, error);
    if (::close(fd) != 0 && written) {
        written = false;
        error = std::strerror(errno);
    }
    return written;
}

}  // namespace

bool WriteFileAtomically(const std::string& requestedPath, const std::function<bool(int fd)>& writeContents,
                         std::string& error) {
    // A symbolic link is written through: the file it points to is replaced
    // and the link stays a link.
    std::string path = requestedPath;
    struct stat existing {};
    const bool exists = ::stat(path.c_str(), &existing) == 0;
    struct stat link {};
    if (exists && ::lstat(path.c_str(), &link) == 0 && S_ISLNK(link.st_mode)) {
        if (char* resolved = ::realpath(path.c_str(), nullptr)) {
            path = resolved;
            std::free(resolved);
        }
    }
    if (exists && S_ISDIR(existing.st_mode)) {
        error = "it is a folder";
        return false;
    }
    if (exists && !S_ISREG(existing.st_mode)) return WriteInPlace(path, writeContents, error);

    // The temporary lives beside the target so that the rename stays inside one
    // file system; the leading dot keeps it out of ordinary listings meanwhile.
    const auto slash = path.find_last_of('/');
    const std::string folder = slash == std::string::npos ? std::string() : path.substr(0, slash + 1);
    const std::string name = slash == std::string::npos ? path : path.substr(slash + 1);
    std::string pattern = folder + "." + name + ".tmp-XXXXXX";
    std::vector<char> temporary(pattern.begin(), pattern.end());
    temporary.push_back('\0');

    const int fd = ::mkstemp(temporary.data());
    if (fd < 0) {
        error = std::strerror(errno);
        return false;
    }
    // mkstemp makes the file readable by its owner only. A replaced file keeps
    // its permissions; a new one gets the usual mode for the umask.
    if (exists) {
        ::fchmod(fd, existing.st_mode & 07777);
    } else {
        const mode_t mask = ::umask(0);
        ::umask(mask);
        ::fchmod(fd, 0666 & ~mask);
    }

    bool written = WriteContents(fd, writeContents, error);
    if (written && ::fsync(fd) != 0) {
        written = false;
        error = std::strerror(errno);
    }
    if (::close(fd) != 0 && written) {
        written = false;
        error = std::strerror(errno);
    }
    if (written && ::rename(temporary.data(), path.c_str()) != 0) {
        written = false;
        error = std::strerror(errno);
    }
    if (!written) ::unlink(temporary.data());
    return written;
}

}  // namespace fileio
