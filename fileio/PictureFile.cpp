/*
 * Both functions first refuse a size the format cannot hold, then have EncodePicture push bytes
 * through a sink over a descriptor, which comes from the atomic writer in one and from the caller
 * in the other.
 */
#include "fileio/PictureFile.h"

#include <cerrno>
#include <cstring>
#include <new>

#include "fileio/AtomicFile.h"

namespace fileio {

namespace {

// The sink copies the descriptor number and never closes it, so it must not outlive the open
// descriptor.
ByteSink DescriptorSink(int fd) {
    return [fd](const std::uint8_t* data, std::size_t size) { return WriteAll(fd, data, size); };
}

}  // namespace

bool WritePictureFile(const std::string& path, OutputFormat format, const PixelBuffer& pixels, std::string& error,
                      const EncoderOptions& options) {
    // A size the format cannot hold is refused with its reason before the
    // file is touched.
    if (const auto problem = SizeProblem(format, pixels)) {
        error = *problem;
        return false;
    }
    return WriteFileAtomically(
        path, [&](int fd) { return EncodePicture(format, options, pixels, DescriptorSink(fd)); }, error);
}

bool WritePictureToDescriptor(int fd, OutputFormat format, const PixelBuffer& pixels, std::string& error,
                              const EncoderOptions& options) {
    if (const auto problem = SizeProblem(format, pixels)) {
        error = *problem;
        return false;
    }
    // An encoder can fail with no system call failing, as WritePng does on a level out of range;
    // without this reset, a stale errno would be reported as the reason.
    errno = 0;
    try {
        if (EncodePicture(format, options, pixels, DescriptorSink(fd))) return true;
    } catch (const std::bad_alloc&) {
        error = "not enough memory";
        return false;
    }
    error = errno != 0 ? std::strerror(errno) : "write failed";
    return false;
}

}  // namespace fileio
