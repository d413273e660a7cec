/*
 * Turns a list of file names, from a file or standard input, into a vector of strings.
 * ReadFileList reads the whole source into memory before SplitFileList cuts it up, so a failed
 * read leaves the caller's names untouched.
 */
#include "cli/FileList.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "cli/CommandLine.h"

namespace cli {

namespace {

std::string ReasonFor(int error) {
    switch (error) {
        case ENOENT: return "the file does not exist";
        case EACCES: return "permission denied";
        case EISDIR: return "it is a folder";
        default: return std::strerror(error);
    }
}

// All of `fd` until its end; false with errno set when a read fails.
bool ReadAll(int fd, std::string& text) {
    char block[65536];
    for (;;) {
        // A read may return less than a full block, so only 0 counts as the end; one interrupted
        // by a signal is tried again.
        const ssize_t got = read(fd, block, sizeof block);
        if (got < 0 && errno == EINTR) continue;
        if (got < 0) return false;
        if (got == 0) return true;
        text.append(block, std::size_t(got));
    }
}

}  // namespace

std::vector<std::string> SplitFileList(std::string_view text, bool nullSeparated) {
    const char separator = nullSeparated ? '\0' : '\n';
    std::vector<std::string> names;
    while (!text.empty()) {
        // Without a separator find gives npos, and min turns that into the rest of the text. For
        // "a\n\nb" the ends are 1, 0 and 1: "a" is kept, the empty name skipped, "b" kept. The
        // second min stops remove_prefix from going past the end.
        const std::size_t end = std::min(text.find(separator), text.size());
        if (end > 0) names.emplace_back(text.substr(0, end));
        text.remove_prefix(std::min(end + 1, text.size()));
    }
    return names;
}

bool ReadFileList(const std::string& path, bool nullSeparated, std::vector<std::string>& names, std::string& error) {
    const bool standardInput = path == kStandardStream;
    const std::string listName = standardInput ? "the list on standard input" : "the list '" + path + "'";
    const int fd = standardInput ? STDIN_FILENO : open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        error = "cannot read " + listName + ": " + ReasonFor(errno);
        return false;
    }
    struct stat status {};
    std::string text;
    bool read = true;
    int readError = 0;
    // Opening a folder read-only succeeds, so it has to be recognised here.
    if (fstat(fd, &status) == 0 && S_ISDIR(status.st_mode)) {
        read = false;
        readError = EISDIR;
    } else if (!ReadAll(fd, text)) {
        read = false;
        // Saved at once, since close below may change errno.
        readError = errno;
    }
    if (!standardInput) close(fd);
    if (!read) {
        error = "cannot read " + listName + ": " + ReasonFor(readError);
        return false;
    }
    names = SplitFileList(text, nullSeparated);
    return true;
}

}  // namespace cli
