// Saving a 24-bit pixel buffer as a picture file: the one entry point that the
// window's save command and imgscale-cli share, so both write the same bytes
// through the same whole-or-nothing file writer (see AtomicFile.h).
#pragma once

#include <string>

#include "fileio/OutputFormat.h"
#include "fileio/PictureEncoders.h"

namespace fileio {

// True when `path` now holds the picture; otherwise false with `error` set to
// a short reason, and `path` left as it was. `options` sets the JPEG quality
// and subsampling and the PNG level and threads; other formats ignore it.
bool WritePictureFile(const std::string& path, OutputFormat format, const PixelBuffer& pixels, std::string& error,
                      const EncoderOptions& options = {});

// The same picture written straight to an open descriptor that cannot be
// replaced, such as standard output; on failure `error` says why and part of
// the picture may have been written.
bool WritePictureToDescriptor(int fd, OutputFormat format, const PixelBuffer& pixels, std::string& error,
                              const EncoderOptions& options = {});

}  // namespace fileio
