/*
 * Carries a save from dialog to file: the typed name is settled into a path and format before
 * pixels reach the writer, and refusals or write errors come back as text. SavePictureAs sets no
 * dialog options, so PrepareSaveDialog has to run first.
 */
#include "ui/SavePicture.h"

#include "fileio/PictureFile.h"

const char* const kSavePictureFilter = "BMP位图(*.bmp)|*.bmp|PNG图像(*.png)|*.png|JPEG图像(*.jpg;*.jpeg)|*.jpg;*.jpeg";

void PrepareSaveDialog(widgets::CommonDialog& dialog) {
    dialog.Filter = kSavePictureFilter;
    dialog.Flags = widgets::OFN_PATHMUSTEXIST | widgets::OFN_HIDEREADONLY | widgets::OFN_OVERWRITEPROMPT;
    dialog.DefaultExt = "bmp";
}

std::optional<SaveTarget> SaveTargetFor(const std::string& chosen) {
    const std::size_t nameStart = chosen.find_last_of('/') + 1;  // 0 without a folder
    // Searching from nameStart keeps a folder's dot from counting: "/a.b/cat" becomes
    // "/a.b/cat.bmp", while "cat." goes to the format lookup.
    if (chosen.find('.', nameStart) == std::string::npos) return SaveTarget{chosen + ".bmp", fileio::OutputFormat::Bmp};
    const auto format = fileio::OutputFormatForPath(chosen);
    if (!format) return std::nullopt;
    return SaveTarget{chosen, *format};
}

std::string SavePictureAs(widgets::CommonDialog& dialog, const CImage& picture, const std::function<void(bool)>& busy) {
    try {
        dialog.ShowSave();
    } catch (...) {
        return {};  // cancelled or failed: nothing changes
    }
    const std::optional<SaveTarget> target = SaveTargetFor(dialog.FileName);
    if (!target) return "无法保存 " + dialog.FileName + "：只能保存为 .bmp、.png、.jpg 或 .jpeg 文件";
    // Set before the write, so the completed name stays in the dialog even if writing fails.
    dialog.FileName = target->path;
    const fileio::PixelBuffer pixels{picture.Pointer(), picture.Width(), picture.Height(), picture.Stride()};
    std::string error;
    busy(true);
    // Back to idle also when the encoder runs out of memory and throws.
    struct Idle {
        const std::function<void(bool)>& busy;
        ~Idle() { busy(false); }
    } idle{busy};
    const bool written = fileio::WritePictureFile(target->path, target->format, pixels, error);
    // The message is built before idle is destroyed, so busy(false) comes last.
    return written ? std::string() : "无法保存 " + target->path + "：" + error;
}
