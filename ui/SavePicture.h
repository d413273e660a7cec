// Saving a result from a window: the save dialog's settings, the rule that
// turns the typed name into a file and a format, and the save itself through
// the writer imgscale-cli uses (fileio/PictureFile.h), so both windows write
// the bytes `imgscale-cli resize` writes for the same picture and name.
//
// The rule: a name without an extension gets ".bmp"; a name ending in .bmp,
// .png, .jpg or .jpeg (any letter case) is written in that format with the
// encoders' defaults (JPEG quality 90, 4:2:0; PNG level 6); any other
// extension is refused with a message, since the file would not hold what its
// name says.
#pragma once

#include <functional>
#include <optional>
#include <string>

#include "fileio/OutputFormat.h"
#include "image/CImage.h"
#include "platform/widgets/CommonDialog.h"

// BMP first, then PNG and JPEG.
extern const char* const kSavePictureFilter;

// Filter, flags (asks before replacing a file) and ".bmp" for a name typed
// without an extension.
void PrepareSaveDialog(widgets::CommonDialog& dialog);

struct SaveTarget {
    std::string path;
    fileio::OutputFormat format;
};

// Where and how a chosen name is written; nothing for an extension that names
// no format we write.
std::optional<SaveTarget> SaveTargetFor(const std::string& chosen);

// Shows `dialog` and writes `picture` under the chosen name; `busy` is called
// with true before the write and with false after it. Returns what to tell
// the user: empty when the picture was saved or the dialog cancelled.
std::string SavePictureAs(widgets::CommonDialog& dialog, const CImage& picture, const std::function<void(bool)>& busy);
