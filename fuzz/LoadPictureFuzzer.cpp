// File bytes into CImage::LoadPictureFromFile. Whatever the bytes, the load
// gives true or false, the image is coherent afterwards, no picture object
// outlives the call, and a loaded image can be resized; every bitmap and
// device context is released at the end.
#include <QLoggingCategory>

#include "LoadCheck.h"
#include "resize/ImageResize.h"

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    // Damaged files make Qt's decoders print a warning each.
    QLoggingCategory::setFilterRules("qt.gui.imageio*=false");
    ImageResize::SetThreadCount(1);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    fuzz::LoadAndCheck(data, size);
    return 0;
}
