/*
 * Gates both loading and probing by one fixed list of format names.
 */
#include "platform/picture/LoadableFormats.h"

namespace platform {

bool IsLoadableFormat(const QByteArray& format) {
    // Entries must be lower case: only the argument is lowered before comparing.
    static const QByteArray kFormats[] = {"bmp", "jpeg", "jpg", "gif", "png", "tiff", "tif", "webp"};
    const QByteArray name = format.toLower();
    for (const QByteArray& known : kFormats) {
        if (name == known) return true;
    }
    return false;
}

}  // namespace platform
