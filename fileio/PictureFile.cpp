#include "fileio/PictureFile.h"

#include "fileio/AtomicFile.h"

namespace fileio {

bool WritePictureFile(const std::string& path, OutputFormat format, const PixelBuffer& pixels, std::string& error) {
    return WriteFileAtomically(
        path,
        [&](int fd) { return format == OutputFormat::Png ? WritePng(fd, pixels) : WriteBmp(fd, pixels); },
        error);
}

}  // namespace fileio
