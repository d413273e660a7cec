/*
 * Finds out what a path holds before anything is decoded. ProbePictureFile narrows it down in
 * steps: stat for the kind of file, a short read for the leading bytes, then Qt's own detection on
 * the same descriptor for format and size. The first step that fails decides the reported problem,
 * and content in a format not accepted here gets a name from Lookalike. DescribeFileTruncation
 * works separately and reads the whole file into memory.
 */
#include "platform/picture_probe.h"

#include <cerrno>
#include <cstring>
#include <vector>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QFile>
#include <QImageReader>

#include "platform/jpeg_structure.h"
#include "platform/picture_structure.h"

namespace platform {
namespace {

// The length is explicit because some signatures contain zero bytes, at which a string function
// would stop.
struct Signature {
    std::size_t offset;
    const char* bytes;
    std::size_t length;
    const char* lookalike;
};

// Common files that people mistake for pictures we read, by their leading bytes.
constexpr Signature kSignatures[] = {
    {0, "II*\0", 4, "a TIFF picture"},
    {0, "MM\0*", 4, "a TIFF picture"},
    {0, "%PDF", 4, "a PDF document"},
    {0, "PK\3\4", 4, "a ZIP archive"},
    {0, "\x1f\x8b", 2, "a gzip archive"},
    {8, "WEBP", 4, "a WebP picture"},
    {4, "ftypavif", 8, "an AVIF picture"},
    {4, "ftypheic", 8, "a HEIF picture"},
    {4, "ftypheix", 8, "a HEIF picture"},
    {4, "ftypmif1", 8, "a HEIF picture"},
    {0, "\0\0\0\x0cJXL ", 8, "a JPEG XL picture"},
    {0, "\xff\x0a", 2, "a JPEG XL picture"},
    {0, "8BPS", 4, "a Photoshop picture"},
    {0, "<svg", 4, "an SVG picture"},
    {0, "<?xml", 5, "an XML document"},
};

// Printable ASCII, tabs and line breaks, and bytes of UTF-8 sequences.
bool LooksLikeText(const std::uint8_t* data, std::size_t size) {
    // Bytes from 0x80 up pass without a check that they form valid UTF-8.
    for (std::size_t i = 0; i < size; ++i) {
        const std::uint8_t c = data[i];
        if (c < 0x20 && c != '\t' && c != '\n' && c != '\r') return false;
        if (c == 0x7f) return false;
    }
    return size > 0;
}

std::string Lookalike(const std::uint8_t* head, std::size_t size, const QByteArray& qtFormat) {
    // The table comes before the text test because some entries, such as "<svg", are themselves
    // printable. The size test keeps memcmp within head: "WEBP" at offset 8 needs 12 bytes.
    for (const Signature& s : kSignatures) {
        if (size >= s.offset + s.length && std::memcmp(head + s.offset, s.bytes, s.length) == 0) return s.lookalike;
    }
    // Qt may know the kind even though we do not decode it.
    if (!qtFormat.isEmpty()) return "a " + qtFormat.toUpper().toStdString() + " picture";
    if (LooksLikeText(head, size)) return "text";
    return {};
}

PictureFileProblem ProblemForErrno(int error) {
    switch (error) {
        case ENOENT:
        case ENOTDIR: return PictureFileProblem::Missing;
        case EACCES:
        case EPERM: return PictureFileProblem::PermissionDenied;
        case EISDIR: return PictureFileProblem::Folder;
        default: return PictureFileProblem::Unreadable;
    }
}

// Owns the descriptor and closes it on every return path; a copy would close it twice.
struct Descriptor {
    int fd;
    ~Descriptor() {
        if (fd >= 0) ::close(fd);
    }
};

}  // namespace

PictureFileProbe ProbePictureFile(const std::string& fileName) {
    PictureFileProbe probe;
    auto fail = [&](int error) {
        probe.problem = ProblemForErrno(error);
        // The system's own wording is kept just for errors that have no category of their own.
        if (probe.problem == PictureFileProblem::Unreadable) probe.systemError = std::strerror(error);
        return probe;
    };
    if (fileName.empty()) return fail(ENOENT);
    struct stat info {};
    if (::stat(fileName.c_str(), &info) != 0) return fail(errno);
    // Reported by hand, since opening a folder read-only would succeed.
    if (S_ISDIR(info.st_mode)) return fail(EISDIR);
    if (!S_ISREG(info.st_mode)) {
        probe.problem = PictureFileProblem::NotRegularFile;
        return probe;
    }
    // O_NONBLOCK keeps the open from hanging if the path has become a FIFO since the stat call.
    const Descriptor file{::open(fileName.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK)};
    if (file.fd < 0) return fail(errno);

    std::uint8_t head[64];
    // pread leaves the file position at 0, so Qt below still reads from the first byte.
    const ssize_t got = ::pread(file.fd, head, sizeof head, 0);
    if (got < 0) return fail(errno);
    if (got == 0) {
        probe.problem = PictureFileProblem::Empty;
        return probe;
    }

    QFile device;
    // Descriptor remains the owner, hence DontCloseHandle. It is declared before the device and so
    // is destroyed after it.
    if (!device.open(file.fd, QIODevice::ReadOnly, QFileDevice::DontCloseHandle)) return fail(EIO);
    QImageReader reader(&device);
    reader.setDecideFormatFromContent(true);
    const QByteArray format = reader.format().toLower();
    if (format != "bmp" && format != "jpeg" && format != "gif" && format != "png") {
        probe.problem = PictureFileProblem::NotAPicture;
        probe.lookalike = Lookalike(head, std::size_t(got), format);
        return probe;
    }
    const QSize size = reader.size();
    // Without a valid size the probe still reports no problem and leaves width and height as they
    // were.
    if (size.isValid()) {
        // The flag is also part of the 270-degree and the mirrored quarter turns, so a stored 4000
        // x 3000 picture is reported as 3000 x 4000 for each of them.
        const bool turned = reader.transformation().testFlag(QImageIOHandler::TransformationRotate90);
        probe.width = turned ? size.height() : size.width();
        probe.height = turned ? size.width() : size.height();
    }
    return probe;
}

std::string DescribeFileTruncation(const std::string& fileName, std::int64_t& fileSize) {
    QFile file(QString::fromStdString(fileName));
    // An empty result can also mean that the file could not be opened; fileSize is then left
    // unchanged.
    if (!file.open(QIODevice::ReadOnly)) return {};
    const QByteArray bytes = file.readAll();
    const auto* data = reinterpret_cast<const std::uint8_t*>(bytes.constData());
    const std::size_t size = std::size_t(bytes.size());
    fileSize = std::int64_t(size);
    const JpegLayout jpeg = InspectJpeg(data, size);
    if (jpeg.startsLikeJpeg) return jpeg.complete ? "" : "the JPEG data ends before its end-of-image marker";
    return DescribeTruncation(data, size);
}

}  // namespace platform
