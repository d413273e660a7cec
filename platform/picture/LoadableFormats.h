// The kinds of picture file the loader reads, by the name Qt's image readers
// give them: BMP, JPEG, GIF, PNG, and through Qt's image format plugins TIFF
// and WebP. Qt's readers of other kinds (XPM, PBM, ICO, ...) are never
// exposed to arbitrary files.
#pragma once

#include <QByteArray>

namespace platform {

// `format` as QImageReader::format() gives it, in any letter case.
bool IsLoadableFormat(const QByteArray& format);

}  // namespace platform
