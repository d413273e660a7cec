#include "fileio/PictureFile.h"

#include "fileio/AtomicFile.h"

namespace fileio {

bool WritePictureFile(const std::string& path, OutputFormat format, const PixelBuffer& pixels, std::string& error,
                      const EncoderOptions& options) {
    // A size the format cannot hold is refused with its reason before the
    // file is touched.
    if (const auto problem = SizeProblem(format, pixels)) {
        error = *problem;
        return false;
    }
    return WriteFileAtomically(
        path,
        [&](int fd) {
            return EncodePicture(format, options, pixels,
                                 [fd](const std::uint8_t* data, std::size_t size) { return WriteAll(fd, data, size); });
        },
        error);
}

}  // namespace fileio
