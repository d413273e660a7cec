#include "cli/InputPicture.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <filesystem>
#include <memory>
#include <new>
#include <optional>

#include <fcntl.h>
#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <vector>

#include "fileio/AtomicFile.h"
#include "image/LoadPicture.h"
#include "platform/gdi/BitmapSize.h"
#include "platform/picture/Picture.h"
#include "platform/picture/PictureProbe.h"
#include "platform/picture/PictureStructure.h"
#include "platform/picture/RasterPicture.h"

namespace cli {

namespace {

std::string ProbeProblem(const platform::PictureFileProbe& probe);

// Standard input held in an unnamed temporary file, in $TMPDIR or, where
// that file system has no unnamed files, in memory: it ends with the process,
// however the process ends. The loader reads it through /proc/self/fd like
// any file. Its header is read first and checked as a file's is, so a stream
// that holds no picture is refused without reading on; no more is read than
// the largest file the loader takes, and of an uncompressed BMP nothing after
// its last row.
class StandardInputCopy {
public:
    StandardInputCopy() = default;
    ~StandardInputCopy() {
        if (fd_ >= 0) ::close(fd_);
    }
    StandardInputCopy(const StandardInputCopy&) = delete;
    StandardInputCopy& operator=(const StandardInputCopy&) = delete;

    // Makes the temporary file and copies the header into it; false with
    // `error` set on failure.
    bool ReadHeader(std::string& error) {
        const char* folder = std::getenv("TMPDIR");
        fd_ = ::open(folder && *folder ? folder : "/tmp", O_TMPFILE | O_RDWR | O_CLOEXEC, 0600);
        if (fd_ < 0) fd_ = ::memfd_create("imgscale-cli-stdin", MFD_CLOEXEC);
        if (fd_ < 0) {
            error = std::string("cannot make a temporary copy: ") + std::strerror(errno);
            return false;
        }
        std::vector<std::uint8_t> head(platform::kPictureHeaderBytes);
        if (!Copy(head.data(), head.size(), error)) return false;
        head.resize(std::size_t(copied_));
        // The stream's length is not known yet: only the largest file bounds it.
        const std::uint64_t length = ended_ ? std::uint64_t(copied_) : std::uint64_t(platform::kLargestPictureFile);
        const platform::PictureHeader header = platform::InspectPictureHeader(head.data(), head.size(), length);
        end_ = header.end;
        if (!header.problem.empty() && copied_ > 0) {
            // The kind is told as a file's would be; other problems as the loader words them.
            const platform::PictureFileProbe probe = platform::ProbePictureFile(path());
            error = probe.problem != platform::PictureFileProblem::None ? ProbeProblem(probe) : header.problem;
            return false;
        }
        return true;
    }

    // Copies the rest, up to the end of the picture when its header fixes it.
    bool ReadRest(std::string& error) {
        const std::int64_t limit = end_ != 0 ? std::int64_t(end_) : platform::kLargestPictureFile;
        std::vector<std::uint8_t> buffer(std::size_t(1) << 16);
        while (!ended_ && copied_ < limit) {
            if (!Copy(buffer.data(), std::size_t(std::min<std::int64_t>(std::int64_t(buffer.size()), limit - copied_)),
                      error)) {
                return false;
            }
        }
        if (!ended_ && end_ == 0) {
            // One byte more tells a stream of exactly the largest size from a longer one.
            std::uint8_t extra;
            if (!Copy(&extra, 1, error)) return false;
            if (!ended_) {
                error = "more than " + std::to_string(platform::kLargestPictureFile >> 30) +
                        " GiB, larger than any picture file that can be read";
                return false;
            }
        }
        return true;
    }

    std::string path() const { return "/proc/self/fd/" + std::to_string(fd_); }

private:
    // Reads up to `size` bytes (fewer only at the end of the stream) into
    // `into`, appending each part to the copy as it comes.
    bool Copy(std::uint8_t* into, std::size_t size, std::string& error) {
        std::size_t done = 0;
        while (done < size) {
            const ssize_t got = ::read(STDIN_FILENO, into + done, size - done);
            if (got < 0 && errno == EINTR) continue;
            if (got < 0) {
                error = std::strerror(errno);
                return false;
            }
            if (got == 0) {
                ended_ = true;
                break;
            }
            if (!fileio::WriteAll(fd_, into + done, std::size_t(got))) {
                error = std::string("cannot make a temporary copy: ") + std::strerror(errno);
                return false;
            }
            done += std::size_t(got);
            copied_ += got;
        }
        return true;
    }

    int fd_ = -1;
    std::int64_t copied_ = 0;
    bool ended_ = false;
    std::uint64_t end_ = 0;  // where the picture ends, when its header says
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

namespace {

// Decodes `file` into `image`, or into `channels` when `keepChannels` and
// the picture is grey or has transparency. False with `failure` set to the
// loader's reason.
bool DecodePicture(const std::string& file, bool keepChannels, CImage& image, platform::ChannelImage& channels,
                   std::string& failure) {
    if (!keepChannels) return image.LoadPictureFromFile(file, failure);
    try {
        const std::unique_ptr<platform::Picture> picture = platform::LoadPicture(file);
        auto* raster = dynamic_cast<platform::RasterPicture*>(picture.get());
        if (raster == nullptr || (!raster->MayHaveAlpha() && !raster->IsGrey())) {
            return DrawPictureIntoImage(image, *picture, failure);
        }
        platform::ChannelImage decoded = raster->DecodeChannels();
        if (decoded.channels != 3) {
            channels = std::move(decoded);
            return true;
        }
        // Transparency that is opaque everywhere: the bitmap the window
        // would draw, pixel for pixel.
        if (!image.CreateNewImageForOverwrite(decoded.width, decoded.height)) {
            failure = "out of memory";
            return false;
        }
        for (std::int32_t y = 0; y < decoded.height; ++y) {
            std::memcpy(image.Pointer() + std::size_t(y) * std::size_t(image.Stride()), decoded.Row(y),
                        std::size_t(decoded.width) * 3);
        }
        return true;
    } catch (const std::bad_alloc&) {
        failure = "out of memory";
    } catch (const std::exception& problem) {
        failure = problem.what();
    }
    return false;
}

bool LoadInput(const std::string& input, const SizeChoice& size, bool keepChannels, CImage& image,
               platform::ChannelImage& channels, TargetSize& target, std::string& error,
               platform::PictureMetadata* metadata);

}  // namespace

bool LoadInputPicture(const std::string& input, const SizeChoice& size, CImage& image, TargetSize& target,
                      std::string& error) {
    platform::ChannelImage unused;
    return LoadInput(input, size, false, image, unused, target, error, nullptr);
}

bool LoadInputPicture(const std::string& input, const SizeChoice& size, CImage& image, platform::ChannelImage& channels,
                      TargetSize& target, std::string& error, platform::PictureMetadata* metadata) {
    return LoadInput(input, size, true, image, channels, target, error, metadata);
}

namespace {

bool LoadInput(const std::string& input, const SizeChoice& size, bool keepChannels, CImage& image,
               platform::ChannelImage& channels, TargetSize& target, std::string& error,
               platform::PictureMetadata* metadata) {
    const std::string cannotRead = "cannot read " + InputName(input) + ": ";
    std::optional<StandardInputCopy> copy;
    std::string file = input;
    if (input == kStandardStream) {
        std::string copyError;
        copy.emplace();
        if (!copy->ReadHeader(copyError) || !copy->ReadRest(copyError)) {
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
    if (!DecodePicture(file, keepChannels, image, channels, loaderFailure)) {
        error = cannotRead + LoadProblem(file, loaderFailure);
        return false;
    }
    const bool inChannels = channels.channels != 0;
    target =
        TargetSizeFor(size, inChannels ? channels.width : image.Width(), inChannels ? channels.height : image.Height());
    if (std::string problem = TargetProblem(input, target); !problem.empty()) {
        error = std::move(problem);
        return false;
    }
    // Four bytes a pixel: a row that a bitmap holds may still be too long.
    const std::int64_t row = inChannels ? platform::RowStride(target.width, channels.channels) : 0;
    if (row > platform::kLargestBitmapBytes) {
        error = "cannot resize " + InputName(input) + " to " + SizeText(target.width, target.height) +
                ": too large (a row of " + std::to_string(row) + " bytes; the limit is " +
                std::to_string(platform::kLargestBitmapBytes) + ")";
        return false;
    }
    // Read while a copy of standard input still exists.
    if (metadata != nullptr) *metadata = platform::ReadPictureMetadata(file);
    return true;
}

}  // namespace

}  // namespace cli
