#include "fileio/AtomicFile.h"

#include <atomic>
#include <cerrno>
#include <climits>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <new>
#include <random>
#include <vector>

#include <fcntl.h>
#include <pthread.h>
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

std::atomic<bool> namedOnly{false};

// ---- Removing a named temporary file when a signal ends the process ----

constexpr int kCleanupSignals[] = {SIGINT, SIGTERM, SIGHUP};

// Read by the signal handler: the name of the temporary file to remove.
char pendingName[PATH_MAX + 1];
volatile std::sig_atomic_t pendingSet = 0;

extern "C" void RemovePendingAndEnd(int signal) {
    if (pendingSet) ::unlink(pendingName);
    // End of the same signal, as without this handler: the signal is blocked
    // while the handler runs and is delivered, now at its default, on return.
    ::signal(signal, SIG_DFL);
    ::raise(signal);
}

// Blocks the cleanup signals for its lifetime, so that a file is created and
// its name recorded as one step.
class CleanupSignalsBlocked {
public:
    CleanupSignalsBlocked() {
        sigset_t set;
        sigemptyset(&set);
        for (int signal : kCleanupSignals) sigaddset(&set, signal);
        pthread_sigmask(SIG_BLOCK, &set, &previous_);
    }
    ~CleanupSignalsBlocked() { pthread_sigmask(SIG_SETMASK, &previous_, nullptr); }

private:
    sigset_t previous_;
};

// While alive, SIGINT, SIGTERM and SIGHUP remove the tracked file before
// they end the process. Signals with a handler of their own, or ignored, are
// left alone. One tracker at a time in the process.
class RemovedOnSignal {
public:
    RemovedOnSignal() : lock_(mutex_) {
        struct sigaction action {};
        action.sa_handler = RemovePendingAndEnd;
        sigemptyset(&action.sa_mask);
        for (int i = 0; i < kSignalCount; ++i) {
            installed_[i] = ::sigaction(kCleanupSignals[i], nullptr, &previous_[i]) == 0 &&
                            previous_[i].sa_handler == SIG_DFL &&
                            ::sigaction(kCleanupSignals[i], &action, nullptr) == 0;
        }
    }
    ~RemovedOnSignal() {
        Untrack();
        for (int i = 0; i < kSignalCount; ++i) {
            if (installed_[i]) ::sigaction(kCleanupSignals[i], &previous_[i], nullptr);
        }
    }
    RemovedOnSignal(const RemovedOnSignal&) = delete;
    RemovedOnSignal& operator=(const RemovedOnSignal&) = delete;

    // Call with the cleanup signals blocked, right after creating `name`.
    void Track(const char* name) {
        pendingSet = 0;
        std::strncpy(pendingName, name, PATH_MAX);
        pendingName[PATH_MAX] = '\0';
        pendingSet = 1;
    }
    void Untrack() { pendingSet = 0; }

private:
    static constexpr int kSignalCount = int(sizeof kCleanupSignals / sizeof kCleanupSignals[0]);
    static inline std::mutex mutex_;
    std::lock_guard<std::mutex> lock_;
    struct sigaction previous_[kSignalCount] {};
    bool installed_[kSignalCount] = {};
};

// ---- Paths ----

// Follows symbolic links to the file they finally name, which need not exist
// (a dangling link names the file to create). Relative targets are relative to
// the link's folder. False with errno set when that file cannot be reached:
// links that do not end within as many as the system follows (ELOOP), a link
// that cannot be read, or a folder on the way that is not a folder or is
// closed to the user (a missing folder is reported when the file is made).
bool FollowLinks(std::string& path) {
    constexpr int kMostLinks = 40;  // as the kernel follows in one path
    for (int hop = 0; hop <= kMostLinks; ++hop) {
        struct stat info {};
        if (::lstat(path.c_str(), &info) != 0) return errno == ENOENT;  // a name to create, unless a folder is missing
        if (!S_ISLNK(info.st_mode)) return true;
        std::vector<char> target(std::size_t(info.st_size > 0 ? info.st_size : PATH_MAX) + 1);
        const ssize_t length = ::readlink(path.c_str(), target.data(), target.size());
        if (length < 0) return false;
        if (std::size_t(length) >= target.size()) {  // longer than when it was looked at
            errno = ENAMETOOLONG;
            return false;
        }
        const std::string next(target.data(), std::size_t(length));
        const auto slash = path.find_last_of('/');
        path = next.front() == '/' || slash == std::string::npos ? next : path.substr(0, slash + 1) + next;
    }
    errno = ELOOP;
    return false;
}

struct PathParts {
    std::string folder;  // ends in '/', or empty for the current folder
    std::string name;
};

PathParts Split(const std::string& path) {
    const auto slash = path.find_last_of('/');
    if (slash == std::string::npos) return {std::string(), path};
    return {path.substr(0, slash + 1), path.substr(slash + 1)};
}

// A hidden name beside the target that is not in use yet, or empty.
std::string FreshTemporaryName(const PathParts& parts) {
    static std::mt19937_64 random{std::random_device{}() ^ std::uint64_t(::getpid())};
    static std::mutex randomMutex;
    const std::lock_guard<std::mutex> lock(randomMutex);
    char suffix[16];
    std::snprintf(suffix, sizeof suffix, "%06llx", static_cast<unsigned long long>(random() & 0xFFFFFF));
    return parts.folder + "." + parts.name + ".tmp-" + suffix;
}

// ---- Writing ----

std::string Reason(int error) { return std::strerror(error); }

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
    error = errno != 0 ? Reason(errno) : "write failed";
    return false;
}

bool CloseChecked(int fd, bool written, std::string& error) {
    if (::close(fd) != 0 && written) {
        error = Reason(errno);
        return false;
    }
    return written;
}

// Writes straight into something that is not a regular file: it cannot be
// replaced by a rename, only opened and written. A named pipe is opened
// without waiting, so one that no one reads fails at once.
bool WriteInPlace(const std::string& path, bool pipe, const std::function<bool(int fd)>& writeContents,
                  std::string& error) {
    const int fd = ::open(path.c_str(), O_WRONLY | O_CLOEXEC | (pipe ? O_NONBLOCK : 0));
    if (fd < 0) {
        error = pipe && errno == ENXIO ? "it is a named pipe that no one reads" : Reason(errno);
        return false;
    }
    // Once open, wait for the reader as usual.
    if (pipe) ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK);
    return CloseChecked(fd, WriteContents(fd, writeContents, error), error);
}

// A replaced file must have its new bytes on the disk before the rename
// makes them the file, or a crash could leave it empty; a new file needs no
// such wait.
bool SyncIfReplacing(int fd, bool replacing, std::string& error) {
    if (replacing && ::fsync(fd) != 0) {
        error = Reason(errno);
        return false;
    }
    return true;
}

// Gives the unnamed file `fd` the name `path`: directly when the name is free,
// otherwise under a fresh temporary name renamed over the target.
bool LinkIntoPlace(int fd, const std::string& path, std::string& error) {
    const std::string self = "/proc/self/fd/" + std::to_string(fd);
    if (::linkat(AT_FDCWD, self.c_str(), AT_FDCWD, path.c_str(), AT_SYMLINK_FOLLOW) == 0) return true;
    if (errno != EEXIST) {
        error = Reason(errno);
        return false;
    }
    const PathParts parts = Split(path);
    RemovedOnSignal cleanup;
    for (int attempt = 0; attempt < 100; ++attempt) {
        const std::string temporary = FreshTemporaryName(parts);
        bool linked = false;
        {
            const CleanupSignalsBlocked blocked;
            linked = ::linkat(AT_FDCWD, self.c_str(), AT_FDCWD, temporary.c_str(), AT_SYMLINK_FOLLOW) == 0;
            if (linked) cleanup.Track(temporary.c_str());
        }
        if (!linked && errno == EEXIST) continue;
        if (!linked) {
            error = Reason(errno);
            return false;
        }
        if (::rename(temporary.c_str(), path.c_str()) != 0) {
            error = Reason(errno);
            ::unlink(temporary.c_str());
            return false;
        }
        return true;
    }
    error = "no free temporary name";
    return false;
}

// Through an unnamed temporary file; -1 when the folder's file system has
// none (then nothing was written), otherwise 1 or 0 for success or failure.
int WriteThroughUnnamedFile(const std::string& path, const struct stat* existing,
                            const std::function<bool(int fd)>& writeContents, std::string& error) {
    const PathParts parts = Split(path);
    const std::string folder = parts.folder.empty() ? "." : parts.folder;
    // The mode is the usual one for the umask; a replaced file keeps its own.
    const int fd = ::open(folder.c_str(), O_TMPFILE | O_WRONLY | O_CLOEXEC, 0666);
    if (fd < 0) {
        if (errno == EOPNOTSUPP || errno == EISDIR || errno == EINVAL) return -1;
        error = Reason(errno);
        return 0;
    }
    if (existing != nullptr) ::fchmod(fd, existing->st_mode & 07777);
    bool written = WriteContents(fd, writeContents, error) && SyncIfReplacing(fd, existing != nullptr, error) &&
                   LinkIntoPlace(fd, path, error);
    return CloseChecked(fd, written, error) ? 1 : 0;
}

// Through a named hidden temporary file that the cleanup signals remove.
bool WriteThroughNamedFile(const std::string& path, const struct stat* existing,
                           const std::function<bool(int fd)>& writeContents, std::string& error) {
    const PathParts parts = Split(path);
    const std::string pattern = parts.folder + "." + parts.name + ".tmp-XXXXXX";
    std::vector<char> temporary(pattern.begin(), pattern.end());
    temporary.push_back('\0');

    RemovedOnSignal cleanup;
    int fd = -1;
    {
        const CleanupSignalsBlocked blocked;
        fd = ::mkstemp(temporary.data());
        if (fd >= 0) cleanup.Track(temporary.data());
    }
    if (fd < 0) {
        error = Reason(errno);
        return false;
    }
    // mkstemp makes the file readable by its owner only.
    if (existing != nullptr) {
        ::fchmod(fd, existing->st_mode & 07777);
    } else {
        const mode_t mask = ::umask(0);
        ::umask(mask);
        ::fchmod(fd, 0666 & ~mask);
    }
    bool written = WriteContents(fd, writeContents, error) && SyncIfReplacing(fd, existing != nullptr, error);
    written = CloseChecked(fd, written, error);
    if (written && ::rename(temporary.data(), path.c_str()) != 0) {
        written = false;
        error = Reason(errno);
    }
    if (!written) ::unlink(temporary.data());
    return written;
}

bool UnnamedFilesUsable() {
    // Naming an unnamed file goes through /proc/self/fd.
    return !namedOnly.load() && ::access("/proc/self/fd", X_OK) == 0;
}

}  // namespace

bool WriteFileAtomically(const std::string& requestedPath, const std::function<bool(int fd)>& writeContents,
                         std::string& error) {
    // A link that leads nowhere writable is refused with the reason, never
    // replaced by a file of its own name.
    std::string path = requestedPath;
    if (!FollowLinks(path)) {
        error = Reason(errno);
        return false;
    }
    struct stat existing {};
    const bool exists = ::stat(path.c_str(), &existing) == 0;
    if (!exists && errno != ENOENT) {
        error = Reason(errno);
        return false;
    }
    if (exists && S_ISDIR(existing.st_mode)) {
        error = "it is a folder";
        return false;
    }
    if (exists && !S_ISREG(existing.st_mode))
        return WriteInPlace(path, S_ISFIFO(existing.st_mode), writeContents, error);
    // Replacing goes around the file's own permissions, so ask them first,
    // with the effective user's rights as an open would.
    if (exists && ::faccessat(AT_FDCWD, path.c_str(), W_OK, AT_EACCESS) != 0) {
        error = Reason(errno);
        return false;
    }
    const struct stat* replaced = exists ? &existing : nullptr;
    if (UnnamedFilesUsable()) {
        const int result = WriteThroughUnnamedFile(path, replaced, writeContents, error);
        if (result >= 0) return result == 1;
    }
    return WriteThroughNamedFile(path, replaced, writeContents, error);
}

namespace testing {
void UseNamedTemporaryFiles(bool named) { namedOnly.store(named); }

bool SupportsUnnamedTemporaryFiles(const std::string& folder) {
    const int fd = ::open(folder.c_str(), O_TMPFILE | O_WRONLY | O_CLOEXEC, 0600);
    if (fd < 0) return false;
    ::close(fd);
    return ::access("/proc/self/fd", X_OK) == 0;
}
}  // namespace testing

}  // namespace fileio
