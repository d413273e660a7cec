/*
 * Shows a box that may keep its picture in a 24-bit bitmap, and paints straight from that bitmap's
 * memory. Move and SetPictureSize work out a logical rectangle and a device pixel size and hand
 * both to Place, which replaces the bitmap before it changes the geometry; resizeEvent catches up
 * with sizes set in other ways. A nonzero dc_ marks a box with a persistent image, while bits_ is
 * also null when that image has no pixels, so painting tests bits_.
 */
#include "platform/widgets/PictureBox.h"

#include <QApplication>
#include <QImage>
#include <QPaintEvent>
#include <QPainter>
#include <QResizeEvent>
#include <cmath>
#include <cstring>
#include <stdexcept>

#include "platform/gdi/BitmapSize.h"
#include "platform/widgets/Placement.h"

namespace widgets {

PictureBox::PictureBox(QWidget* parent, Border border) : QFrame(parent) {
    if (border == Border::Sunken) {
        setFrameStyle(QFrame::Panel | QFrame::Sunken);
        setLineWidth(2);
    } else {
        setFrameStyle(QFrame::NoFrame);
    }
    setAutoFillBackground(true);
    // The toolkit's default box colour, not one inherited from the parent box.
    SetBackColor(QApplication::palette().color(QPalette::Window));
}

PictureBox::~PictureBox() { ReleaseBacking(); }

void PictureBox::Move(float left, float top, float width, float height) {
    const QRect target = PlacementRect(this, left, top, width, height);
    // A backing image that covers the new size exactly stays as it is.
    const bool covered =
        target.width() == LogicalPixels(backingWidth_) && target.height() == LogicalPixels(backingHeight_);
    // At a ratio of 1.5 a picture 100 pixels wide covers 67 logical pixels, which convert back to
    // 101. Keeping the backing size when it already covers the target lets a plain move leave the
    // drawing alone.
    Place(target, covered ? backingWidth_ : DevicePixels(target.width()),
          covered ? backingHeight_ : DevicePixels(target.height()));
}

void PictureBox::SetPictureSize(int width, int height) {
    const QRect target =
        PlacementRect(this, float(Left()), float(Top()), float(LogicalPixels(width)), float(LogicalPixels(height)));
    Place(target, width, height);
}

void PictureBox::Place(const QRect& target, int pixelWidth, int pixelHeight) {
    // An equal pixel size keeps the bitmap and what is drawn on it. A failure throws before
    // setGeometry, so the box stays as it was.
    if (dc_ != 0 && (pixelWidth != backingWidth_ || pixelHeight != backingHeight_)) {
        if (!RecreateBacking(pixelWidth, pixelHeight)) throw std::runtime_error("内存不足，无法显示图像");
    }
    setGeometry(target);
}

int PictureBox::DevicePixels(int logical) const {
    const double ratio = devicePixelRatioF();
    return ratio == 1.0 ? logical : int(std::lround(logical * ratio));
}

int PictureBox::LogicalPixels(int device) const {
    const double ratio = devicePixelRatioF();
    // The small margin keeps a whole quotient whole despite rounding.
    return ratio == 1.0 ? device : int(std::ceil(device / ratio - 1e-9));
}

int PictureBox::Left() const { return LeftWithinParent(this); }
int PictureBox::Top() const { return TopWithinParent(this); }
int PictureBox::ScaleWidth() const { return InnerSize(this).width(); }
int PictureBox::ScaleHeight() const { return InnerSize(this).height(); }

// The colour fills bitmaps made from now on; one that already exists keeps its pixels.
void PictureBox::SetBackColor(const QColor& color) {
    backColor_ = color;
    QPalette colors = palette();
    colors.setColor(QPalette::Window, color);
    setPalette(colors);
}

void PictureBox::EnablePersistentImage() {
    if (dc_ != 0) return;
    const platform::HDC screen = platform::GetDC(0);
    dc_ = platform::CreateCompatibleDC(screen);
    platform::ReleaseDC(0, screen);
    if (dc_ == 0) throw std::runtime_error("no device context for the picture box");
    if (!RecreateBacking(DevicePixels(width()), DevicePixels(height()))) {
        platform::DeleteDC(dc_);
        // Back to 0, so that the other methods see a box without an image and a later call can try
        // again.
        dc_ = 0;
        throw std::runtime_error("内存不足，无法显示图像");
    }
}

// Finishes the new bitmap before touching the old one, so a failed creation leaves the context,
// bitmap and sizes unchanged.
bool PictureBox::RecreateBacking(int width, int height) {
    platform::HBITMAP fresh = 0;
    void* bits = nullptr;
    int stride = 0;
    if (width > 0 && height > 0) {
        platform::BITMAPINFOHEADER header;
        header.biSize = sizeof(header);
        header.biWidth = width;
        // A negative height stores the top row first, the order in which the QImage in paintEvent
        // reads the memory.
        header.biHeight = -height;
        header.biPlanes = 1;
        header.biBitCount = 24;
        header.biCompression = platform::BI_RGB;
        // Every byte is written below, the padding included.
        fresh = platform::CreateDIBSection(dc_, &header, platform::DIB_RGB_COLORS, &bits, 0, 0,
                                           platform::BitmapFill::PaddingOnly);
        if (fresh == 0) return false;
        stride = int(platform::BitmapStride(width));
        auto* pixels = static_cast<std::uint8_t*>(bits);
        const std::uint8_t bgr[3] = {std::uint8_t(backColor_.blue()), std::uint8_t(backColor_.green()),
                                     std::uint8_t(backColor_.red())};
        for (int x = 0; x < width; ++x) std::memcpy(pixels + 3 * x, bgr, 3);
        // The first row serves as the pattern; the others are copies of its whole stride.
        for (int y = 1; y < height; ++y) std::memcpy(pixels + std::size_t(y) * stride, pixels, std::size_t(stride));
    }
    // With no pixels (a 0-wide or 0-high box) the context keeps its stock bitmap.
    const platform::HBITMAP previous = fresh != 0 ? platform::SelectObject(dc_, fresh) : 0;
    // GDI does not delete a bitmap that is still selected into a context, so the old one is
    // displaced first, by the fresh bitmap or by the stock one. Only when the box had no bitmap of
    // its own is the displaced one the stock bitmap to remember.
    if (bitmap_ != 0) {
        if (fresh == 0) platform::SelectObject(dc_, stockBitmap_);
        platform::DeleteObject(bitmap_);
    } else if (fresh != 0) {
        stockBitmap_ = previous;
    }
    bitmap_ = fresh;
    bits_ = static_cast<std::uint8_t*>(bits);
    backingWidth_ = width;
    backingHeight_ = height;
    backingStride_ = stride;
    return true;
}

void PictureBox::ReleaseBacking() {
    if (dc_ == 0) return;
    // The bitmap leaves the context before it is deleted; the cleared dc_ makes a second call do
    // nothing.
    if (bitmap_ != 0) platform::SelectObject(dc_, stockBitmap_);
    platform::DeleteDC(dc_);
    if (bitmap_ != 0) platform::DeleteObject(bitmap_);
    dc_ = 0;
    bitmap_ = 0;
    bits_ = nullptr;
}

void PictureBox::Refresh() { repaint(); }

void PictureBox::resizeEvent(QResizeEvent* event) {
    QFrame::resizeEvent(event);
    // Size changes that did not come through Move still get a matching image.
    if (dc_ != 0 && (width() != LogicalPixels(backingWidth_) || height() != LogicalPixels(backingHeight_))) {
        RecreateBacking(DevicePixels(width()), DevicePixels(height()));
    }
}

void PictureBox::paintEvent(QPaintEvent* event) {
    QFrame::paintEvent(event);
    if (bits_ == nullptr) return;
    // The bitmap's own memory, shown without a copy, one bitmap pixel to one
    // device pixel.
    QImage image(bits_, backingWidth_, backingHeight_, backingStride_, QImage::Format_BGR888);
    const double ratio = devicePixelRatioF();
    QPainter painter(this);
    if (ratio == 1.0) {
        const QRect exposed = event->rect().intersected(QRect(0, 0, backingWidth_, backingHeight_));
        painter.drawImage(exposed, image, exposed);
        return;
    }
    image.setDevicePixelRatio(ratio);
    painter.setRenderHint(QPainter::SmoothPixmapTransform, false);
    // The box covers the picture in whole logical pixels; the sliver beyond
    // its last device pixel shows what lies behind the box.
    const QRectF pictureArea(0, 0, backingWidth_ / ratio, backingHeight_ / ratio);
    if (parentWidget() != nullptr) {
        const QColor behind = parentWidget()->palette().color(QPalette::Window);
        // At a ratio of 1.5 a picture 100 pixels wide ends at about 66.67 in a box of 67. The
        // right strip takes the full height and the lower one stops at the picture's right edge,
        // so they do not overlap.
        painter.fillRect(QRectF(pictureArea.right(), 0, width() - pictureArea.right(), height()), behind);
        painter.fillRect(QRectF(0, pictureArea.bottom(), pictureArea.right(), height() - pictureArea.bottom()), behind);
    }
    const QRectF exposed =
        QRectF(event->rect()).intersected(QRectF(0, 0, backingWidth_ / ratio, backingHeight_ / ratio));
    // The target is in logical pixels, the source in bitmap pixels: x = 20 at a ratio of 1.5 reads
    // from 30.
    painter.drawImage(
        exposed, image,
        QRectF(exposed.x() * ratio, exposed.y() * ratio, exposed.width() * ratio, exposed.height() * ratio));
}

}  // namespace widgets
