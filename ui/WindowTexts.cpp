/*
 * Builds the window's user-facing strings. OpenFailureText picks the cause of a failed open in
 * order: memory, then a picture over the bitmap limit, worded by TooLargeText, then a bad file.
 */
#include "ui/WindowTexts.h"

#include <QCoreApplication>

#include "platform/gdi/BitmapSize.h"
#include "platform/picture/PictureProbe.h"

// Labels and patterns alternate between bars, so an entry needs both halves.
const char* const kOpenFilter =
    "图像文件(*.bmp;*.jpg;*.gif)|*.bmp;*.jpg;*.gif"
    "|所有图像(*.bmp;*.dib;*.jpg;*.jpeg;*.jpe;*.gif;*.png;*.tif;*.tiff;*.webp)"
    "|*.bmp;*.dib;*.jpg;*.jpeg;*.jpe;*.gif;*.png;*.tif;*.tiff;*.webp"
    "|所有文件 (*)|*";

namespace {

// What the loader says when the memory ran out.
const char* const kOutOfMemory = "out of memory";

}  // namespace

std::string ApplicationTitle() { return QCoreApplication::applicationName().toStdString(); }

std::string SizeText(std::int64_t width, std::int64_t height) {
    return std::to_string(width) + "x" + std::to_string(height);
}

std::string TooLargeText(const std::string& what, std::int64_t width, std::int64_t height) {
    return what + "过大：" + SizeText(width, height) + " 需要 " +
           std::to_string(platform::BitmapBytes(width, height).value_or(0)) + " 字节，上限为 " +
           std::to_string(platform::kLargestBitmapBytes) + " 字节";
}

std::string OpenFailureText(const std::string& fileName, const std::string& failure) {
    // An exact match, so this constant must stay identical to the loader's wording.
    if (failure == kOutOfMemory) return "内存不足，无法打开图像";
    const platform::PictureFileProbe probe = platform::ProbePictureFile(fileName);
    // A probe giving 0x0 skips the size message and falls through to the bad-file text.
    if (probe.width > 0 && probe.height > 0 && !platform::BitmapFits(probe.width, probe.height)) {
        return TooLargeText("图像", probe.width, probe.height);
    }
    return "错误的图像文件";
}
