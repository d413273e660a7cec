#include "cli/AtomicFile.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <vector>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace cli {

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

bool WriteFileAtomically(const std::string& path, const std::function<bool(int fd)>& writeContents,
                         std::string& error) {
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
    // mkstemp creates the file for its owner only; give it the usual mode.
    const mode_t mask = ::umask(0);
    ::umask(mask);
    ::fchmod(fd, 0666 & ~mask);

    errno = 0;
    bool written = writeContents(fd);
    if (!written && error.empty()) error = errno != 0 ? std::strerror(errno) : "write failed";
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

}  // namespace cli
