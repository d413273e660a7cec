#include "platform/picture/PictureProbe.h"

#include <cerrno>
#include <cstring>
#include <vector>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QFile>
#include <QImage>
#include <QImageReader>

#include "platform/picture/JpegStructure.h"
#include "platform/picture/LoadableFormats.h"
#include "platform/picture/PictureStructure.h"
#include "platform/picture/TiffMessages.h"

namespace platform {
namespace {

struct Signature {
    std::size_t offset;
    const char* bytes;
    std::size_t length;
    const char* lookalike;
};

// Common files that people mistake for pictures we read, by their leading bytes.
constexpr Signature kSignatures[] = {
    {0, "%PDF", 4, "a PDF document"},        {0, "PK\3\4", 4, "a ZIP archive"},
    {0, "\x1f\x8b", 2, "a gzip archive"},    {4, "ftypavif", 8, "an AVIF picture"},
    {4, "ftypheic", 8, "a HEIF picture"},    {4, "ftypheix", 8, "a HEIF picture"},
    {4, "ftypmif1", 8, "a HEIF picture"},    {0, "\0\0\0\x0cJXL ", 8, "a JPEG XL picture"},
    {0, "\xff\x0a", 2, "a JPEG XL picture"}, {0, "8BPS", 4, "a Photoshop picture"},
    {0, "<svg", 4, "an SVG picture"},        {0, "<?xml", 5, "an XML document"},
};

// Printable ASCII, tabs and line breaks, and bytes of UTF-8 sequences.
bool LooksLikeText(const std::uint8_t* data, std::size_t size) {
    for (std::size_t i = 0; i < size; ++i) {
        const std::uint8_t c = data[i];
        if (c < 0x20 && c != '\t' && c != '\n' && c != '\r') return false;
        if (c == 0x7f) return false;
    }
    return size > 0;
}

std::string Lookalike(const std::uint8_t* head, std::size_t size, const QByteArray& qtFormat) {
    for (const Signature& s : kSignatures) {
        if (size >= s.offset + s.length && std::memcmp(head + s.offset, s.bytes, s.length) == 0) return s.lookalike;
    }
    // Qt may know the kind even though we do not decode it. The article
    // follows the sound of the name's first letter ("an XPM", "a PBM").
    if (!qtFormat.isEmpty()) {
        const std::string name = qtFormat.toUpper().toStdString();
        const bool vowelSound = std::strchr("AEFHILMNORSX", name[0]) != nullptr;
        return (vowelSound ? "an " : "a ") + name + " picture";
    }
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

std::uint32_t Le16(const std::uint8_t* p) { return std::uint32_t(p[0]) | std::uint32_t(p[1]) << 8; }
std::uint32_t Le32(const std::uint8_t* p) { return Le16(p) | Le16(p + 2) << 16; }
std::uint32_t Be32(const std::uint8_t* p) {
    return std::uint32_t(p[0]) << 24 | std::uint32_t(p[1]) << 16 | std::uint32_t(p[2]) << 8 | p[3];
}

// The pixel size written in a BMP, PNG or GIF header, which sits at a fixed
// place (Qt's readers may decline to say for a picture they would refuse).
// False for other kinds and for a header too short to hold it.
bool FixedHeaderSize(const std::uint8_t* head, std::size_t size, std::int64_t& width, std::int64_t& height) {
    if (size >= 26 && head[0] == 'B' && head[1] == 'M') {
        const std::uint32_t headerSize = Le32(head + 14);
        if (headerSize == 12) {  // the OS/2 core header: 16-bit sides
            width = Le16(head + 18);
            height = Le16(head + 20);
            return true;
        }
        if (headerSize < 16) return false;
        width = std::int32_t(Le32(head + 18));
        height = std::int32_t(Le32(head + 22));
        if (height < 0) height = -height;  // rows stored top-down
        return true;
    }
    if (size >= 24 && std::memcmp(head, "\x89PNG\r\n\x1a\n", 8) == 0 && std::memcmp(head + 12, "IHDR", 4) == 0) {
        width = Be32(head + 16);
        height = Be32(head + 20);
        return true;
    }
    if (size >= 10 && std::memcmp(head, "GIF8", 4) == 0) {
        width = Le16(head + 6);
        height = Le16(head + 8);
        return true;
    }
    return false;
}

// The bytes a pixel of a PNG takes once loaded, from its colour type and
// whether a tRNS chunk comes before the pixel data within `head` (when the
// chunks run past `head` first, transparency counts as possible).
int PngChannels(const std::uint8_t* head, std::size_t size) {
    if (size < 26) return 4;
    bool transparency = true;
    for (std::size_t at = 8; at + 8 <= size;) {
        const std::uint32_t length = Be32(head + at);
        if (std::memcmp(head + at + 4, "tRNS", 4) == 0) break;
        if (std::memcmp(head + at + 4, "IDAT", 4) == 0) {
            transparency = false;
            break;
        }
        if (length > size) break;
        at += std::size_t(length) + 12;
    }
    switch (head[25]) {
        case 0: return transparency ? 2 : 1;  // grey
        case 4: return 2;                     // grey and alpha
        case 2:                               // colour
        case 3: return transparency ? 4 : 3;  // palette
        default: return 4;
    }
}

// The same for a BMP, a GIF and what Qt's reader says of other kinds.
int HeaderChannels(const std::uint8_t* head, std::size_t size, const QImageReader& reader) {
    if (size >= 26 && std::memcmp(head, "\x89PNG\r\n\x1a\n", 8) == 0) return PngChannels(head, size);
    if (size >= 2 && head[0] == 'B' && head[1] == 'M') return size >= 30 && Le16(head + 28) == 32 ? 4 : 3;
    if (size >= 4 && std::memcmp(head, "GIF8", 4) == 0) return 4;  // transparency is declared per frame
    switch (reader.imageFormat()) {
        case QImage::Format_Invalid: return 4;
        case QImage::Format_Grayscale8:
        case QImage::Format_Grayscale16: return 1;
        default: return QImage::toPixelFormat(reader.imageFormat()).alphaUsage() == QPixelFormat::UsesAlpha ? 4 : 3;
    }
}

struct Descriptor {
    int fd;
    ~Descriptor() {
        if (fd >= 0) ::close(fd);
    }
};

thread_local int probing = 0;

struct ProbingScope {
    ProbingScope() { ++probing; }
    ~ProbingScope() { --probing; }
};

}  // namespace

bool ProbingOnThisThread() { return probing > 0; }

PictureFileProbe ProbePictureFile(const std::string& fileName) {
    const ProbingScope scope;
    RouteTiffMessagesToQt();
    PictureFileProbe probe;
    auto fail = [&](int error) {
        probe.problem = ProblemForErrno(error);
        if (probe.problem == PictureFileProblem::Unreadable) probe.systemError = std::strerror(error);
        return probe;
    };
    if (fileName.empty()) return fail(ENOENT);
    struct stat info {};
    if (::stat(fileName.c_str(), &info) != 0) return fail(errno);
    if (S_ISDIR(info.st_mode)) return fail(EISDIR);
    if (!S_ISREG(info.st_mode)) {
        probe.problem = PictureFileProblem::NotRegularFile;
        return probe;
    }
    const Descriptor file{::open(fileName.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK)};
    if (file.fd < 0) return fail(errno);

    std::uint8_t head[4096];
    const ssize_t got = ::pread(file.fd, head, sizeof head, 0);
    if (got < 0) return fail(errno);
    if (got == 0) {
        probe.problem = PictureFileProblem::Empty;
        return probe;
    }

    QFile device;
    if (!device.open(file.fd, QIODevice::ReadOnly, QFileDevice::DontCloseHandle)) return fail(EIO);
    QImageReader reader(&device);
    reader.setDecideFormatFromContent(true);
    const QByteArray format = reader.format().toLower();
    if (!IsLoadableFormat(format)) {
        probe.problem = PictureFileProblem::NotAPicture;
        probe.lookalike = Lookalike(head, std::size_t(got), format);
        return probe;
    }
    if (FixedHeaderSize(head, std::size_t(got), probe.width, probe.height)) {
        probe.channels = HeaderChannels(head, std::size_t(got), reader);
        return probe;
    }
    // A JPEG's size comes after tables of any length; its EXIF orientation
    // may turn it.
    const QSize size = reader.size();
    if (size.isValid()) {
        const bool turned = reader.transformation().testFlag(QImageIOHandler::TransformationRotate90);
        probe.width = turned ? size.height() : size.width();
        probe.height = turned ? size.width() : size.height();
    } else {
        // A TIFF or WebP reader may decline to size a picture it would refuse.
        const PictureHeader header = InspectPictureHeader(head, std::size_t(got), std::uint64_t(info.st_size));
        probe.width = header.width;
        probe.height = header.height;
    }
    probe.channels = HeaderChannels(head, std::size_t(got), reader);
    return probe;
}

std::string DescribeFileTruncation(const std::string& fileName, std::int64_t& fileSize) {
    QFile file(QString::fromStdString(fileName));
    // Beyond 4 GiB the loader refuses a file before reading it.
    if (!file.open(QIODevice::ReadOnly) || file.size() <= 0 || file.size() > (qint64(4) << 30)) return {};
    // Mapped rather than read: the walks touch only the pages they inspect,
    // and a huge file costs no heap.
    const std::uint8_t* data = file.map(0, file.size());
    if (data == nullptr) return {};
    const std::size_t size = std::size_t(file.size());
    fileSize = std::int64_t(size);
    const JpegLayout jpeg = InspectJpeg(data, size);
    if (jpeg.startsLikeJpeg) {
        return jpeg.complete || !jpeg.problem.empty() ? "" : "the JPEG data ends before its end-of-image marker";
    }
    return DescribeTruncation(data, size);
}

}  // namespace platform
