// The load check that fuzz_load and fuzz_tiff_webp share: file bytes into
// CImage::LoadPictureFromFile. Whatever the bytes, the load gives true or
// false, the image is coherent afterwards, no picture object outlives the
// call, and a loaded image can be resized; every bitmap and device context is
// released at the end.
#pragma once

#include <sys/mman.h>
#include <unistd.h>

#include <string>

#include "FuzzSupport.h"
#include "platform/gdi/Gdi.h"
#include "platform/picture/Picture.h"
#include "resize/ImageResize.h"

namespace fuzz {

inline void LoadAndCheck(const std::uint8_t* data, std::size_t size) {
    // The loader reads a path: an in-memory file named through /proc.
    const int fd = memfd_create("fuzz_load", MFD_CLOEXEC);
    FUZZ_CHECK(fd >= 0);
    std::size_t written = 0;
    while (written < size) {
        const ssize_t n = write(fd, data + written, size - written);
        FUZZ_CHECK(n > 0);
        written += std::size_t(n);
    }
    const std::string path = "/proc/self/fd/" + std::to_string(fd);

    const int bitmaps = platform::LiveBitmaps();
    const int contexts = platform::LiveDeviceContexts();
    {
        CImage image;
        const bool loaded = image.LoadPictureFromFile(path);
        FUZZ_CHECK(platform::LivePictures() == 0);
        fuzz::CheckCoherent(image);
        if (loaded) FUZZ_CHECK(image.Pointer() != nullptr);
        // Shrinking a huge picture by halftone visits every source pixel:
        // slow under the sanitizers and no test of the loader.
        if (loaded && std::int64_t(image.Width()) * image.Height() <= (1 << 20)) {
            const std::uint8_t pick = size > 0 ? data[size - 1] : 0;
            const auto resized = ResizeImage(image, 1 + pick % 13, 1 + pick / 13 % 11, pick % 3);
            FUZZ_CHECK(resized != nullptr && resized->Width() == 1 + pick % 13);
            fuzz::CheckCoherent(*resized);
        }
    }
    FUZZ_CHECK(platform::LiveBitmaps() == bitmaps);
    FUZZ_CHECK(platform::LiveDeviceContexts() == contexts);
    close(fd);
}

}  // namespace fuzz
