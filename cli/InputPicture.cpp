#include "cli/InputPicture.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <optional>

#include <unistd.h>

#include "fileio/AtomicFile.h"
#include "platform/picture/PictureProbe.h"
#include "platform/picture/PictureStructure.h"

namespace cli {

namespace {

// Standard input copied into a temporary file, removed again at the end: the
// loader reads files (and checks their header and size) rather than streams.
class StandardInputCopy {
public:
    // Empty `error` on success.
    explicit StandardInputCopy(std::string& error) {
        const char* folder = std::getenv("TMPDIR");
        path_ = std::string(folder && *folder ? folder : "/tmp") + "/imgscale-cli-stdin-XXXXXX";
        const int fd = ::mkstemp(path_.data());
        if (fd < 0) {
            error = std::string("cannot make a temporary copy: ") + std::strerror(errno);
            path_.clear();
            return;
        }
        char buffer[1 << 16];
        for (;;) {
            const ssize_t got = ::read(STDIN_FILENO, buffer, sizeof buffer);
            if (got < 0 && errno == EINTR) continue;
            if (got < 0) {
                error = std::strerror(errno);
                break;
            }
            if (got == 0) break;
            if (!fileio::WriteAll(fd, buffer, std::size_t(got))) {
                error = std::string("cannot make a temporary copy: ") + std::strerror(errno);
                break;
            }
        }
        ::close(fd);
    }
    ~StandardInputCopy() {
        if (!path_.empty()) ::unlink(path_.c_str());
    }
    StandardInputCopy(const StandardInputCopy&) = delete;
    StandardInputCopy& operator=(const StandardInputCopy&) = delete;
    const std::string& path() const { return path_; }

private:
    std::string path_;
};

// Why the probe refused the file, or empty when it did not.
std::string ProbeProblem(const platform::PictureFileProbe& probe) {
    using platform::PictureFileProblem;
    switch (probe.problem) {
        case PictureFileProblem::None: return {};
        case PictureFileProblem::Missing: return "the file does not exist";
        case PictureFileProblem::Folder: return "it is a folder";
        case PictureFileProblem::PermissionDenied: return "permission denied";
        case PictureFileProblem::NotRegularFile: return "it is not a regular file";
        case PictureFileProblem::Empty: return "the file is empty";
        case PictureFileProblem::NotAPicture:
            return platform::kNotAPicture +
                   (probe.lookalike.empty() ? std::string() : " (it looks like " + probe.lookalike + ")");
        case PictureFileProblem::Unreadable: return probe.systemError;
    }
    return "unreadable";
}

// Why a file the probe accepted still failed to load.
std::string LoadProblem(const std::string& file, const std::string& loaderFailure) {
    std::int64_t fileSize = 0;
    const std::string truncation = platform::DescribeFileTruncation(file, fileSize);
    if (!truncation.empty()) return "truncated after " + std::to_string(fileSize) + " bytes (" + truncation + ")";
    if (!loaderFailure.empty()) return loaderFailure;
    return "the picture cannot be decoded";
}

std::string TargetProblem(const std::string& input, const TargetSize& target) {
    const std::string problem = BitmapSizeProblem(target.width, target.height);
    if (problem.empty()) return {};
    return "cannot resize " + InputName(input) + " to " + SizeText(target.width, target.height) + ": " + problem;
}

}  // namespace

std::string InputName(const std::string& input) {
    return input == kStandardStream ? std::string("standard input") : "'" + input + "'";
}

bool LoadInputPicture(const std::string& input, const SizeChoice& size, CImage& image, TargetSize& target,
                      std::string& error) {
    const std::string cannotRead = "cannot read " + InputName(input) + ": ";
    std::optional<StandardInputCopy> copy;
    std::string file = input;
    if (input == kStandardStream) {
        std::string copyError;
        copy.emplace(copyError);
        if (!copyError.empty()) {
            error = cannotRead + copyError;
            return false;
        }
        file = copy->path();
    }

    const platform::PictureFileProbe probe = platform::ProbePictureFile(file);
    if (const std::string problem = ProbeProblem(probe); !problem.empty()) {
        error = cannotRead + problem;
        return false;
    }
    // From the header alone: refuse what no bitmap can hold before decoding.
    if (probe.width > 0 && probe.height > 0) {
        if (const std::string problem = BitmapSizeProblem(probe.width, probe.height); !problem.empty()) {
            error = cannotRead + "a " + SizeText(probe.width, probe.height) + " picture is " + problem;
            return false;
        }
        target = TargetSizeFor(size, std::int32_t(probe.width), std::int32_t(probe.height));
        if (std::string problem = TargetProblem(input, target); !problem.empty()) {
            error = std::move(problem);
            return false;
        }
    }

    std::string loaderFailure;
    if (!image.LoadPictureFromFile(file, loaderFailure)) {
        error = cannotRead + LoadProblem(file, loaderFailure);
        return false;
    }
    target = TargetSizeFor(size, image.Width(), image.Height());
    if (std::string problem = TargetProblem(input, target); !problem.empty()) {
        error = std::move(problem);
        return false;
    }
    return true;
}

}  // namespace cli
