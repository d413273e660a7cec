// TIFF and WebP loading: bytes that open as neither are made to open as a
// TIFF (either byte order) or a WebP (its RIFF header with the right length),
// as the first byte picks, so that every run reaches libtiff or libwebp
// through Qt's plugins; then the load check of fuzz_load.
#include <QLoggingCategory>
#include <cstring>
#include <vector>

#include "LoadCheck.h"

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    // libtiff's warnings reach Qt's handler, a line for nearly every input.
    qInstallMessageHandler([](QtMsgType, const QMessageLogContext&, const QString&) {});
    QLoggingCategory::setFilterRules("qt.gui.imageio*=false");
    ImageResize::SetThreadCount(1);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 1) return 0;
    const bool tiff = size >= 4 && (std::memcmp(data, "II*", 4) == 0 || std::memcmp(data, "MM\0*", 4) == 0);
    const bool webp = size >= 12 && std::memcmp(data, "RIFF", 4) == 0 && std::memcmp(data + 8, "WEBP", 4) == 0;
    if (tiff || webp) {
        fuzz::LoadAndCheck(data, size);
        return 0;
    }
    std::vector<std::uint8_t> file;
    switch (data[0] % 3) {
        case 0: file = {'I', 'I', 42, 0}; break;
        case 1: file = {'M', 'M', 0, 42}; break;
        default: {
            const std::uint32_t riff = std::uint32_t(size - 1 + 4);
            file = {'R',
                    'I',
                    'F',
                    'F',
                    std::uint8_t(riff),
                    std::uint8_t(riff >> 8),
                    std::uint8_t(riff >> 16),
                    std::uint8_t(riff >> 24),
                    'W',
                    'E',
                    'B',
                    'P'};
        }
    }
    file.insert(file.end(), data + 1, data + size);
    fuzz::LoadAndCheck(file.data(), file.size());
    return 0;
}
