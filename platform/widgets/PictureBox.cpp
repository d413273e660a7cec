#include "platform/widgets/PictureBox.h"

#include <QApplication>
#include <QImage>
#include <QPaintEvent>
#include <QPainter>
#include <QResizeEvent>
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
    if (dc_ != 0 && (target.width() != backingWidth_ || target.height() != backingHeight_)) {
        if (!RecreateBacking(target.width(), target.height())) {
            throw std::runtime_error("内存不足，无法显示图像");
        }
    }
    setGeometry(target);
}

int PictureBox::Left() const { return LeftWithinParent(this); }
int PictureBox::Top() const { return TopWithinParent(this); }
int PictureBox::ScaleWidth() const { return InnerSize(this).width(); }
int PictureBox::ScaleHeight() const { return InnerSize(this).height(); }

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
    if (!RecreateBacking(width(), height())) {
        platform::DeleteDC(dc_);
        dc_ = 0;
        throw std::runtime_error("内存不足，无法显示图像");
    }
}

bool PictureBox::RecreateBacking(int width, int height) {
    platform::HBITMAP fresh = 0;
    void* bits = nullptr;
    int stride = 0;
    if (width > 0 && height > 0) {
        platform::BITMAPINFOHEADER header;
        header.biSize = sizeof(header);
        header.biWidth = width;
        header.biHeight = -height;
        header.biPlanes = 1;
        header.biBitCount = 24;
        header.biCompression = platform::BI_RGB;
        fresh = platform::CreateDIBSection(dc_, &header, platform::DIB_RGB_COLORS, &bits, 0, 0);
        if (fresh == 0) return false;
        stride = int(platform::BitmapStride(width));
        auto* pixels = static_cast<std::uint8_t*>(bits);
        const std::uint8_t bgr[3] = {std::uint8_t(backColor_.blue()), std::uint8_t(backColor_.green()),
                                     std::uint8_t(backColor_.red())};
        for (int x = 0; x < width; ++x) std::memcpy(pixels + 3 * x, bgr, 3);
        for (int y = 1; y < height; ++y) std::memcpy(pixels + std::size_t(y) * stride, pixels, std::size_t(stride));
    }
    // With no pixels (a 0-wide or 0-high box) the context keeps its stock bitmap.
    const platform::HBITMAP previous = fresh != 0 ? platform::SelectObject(dc_, fresh) : 0;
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
    if (dc_ != 0 && (width() != backingWidth_ || height() != backingHeight_)) RecreateBacking(width(), height());
}

void PictureBox::paintEvent(QPaintEvent* event) {
    QFrame::paintEvent(event);
    if (bits_ == nullptr) return;
    // The bitmap's own memory, shown without a copy.
    const QImage image(bits_, backingWidth_, backingHeight_, backingStride_, QImage::Format_BGR888);
    QPainter painter(this);
    const QRect exposed = event->rect().intersected(QRect(0, 0, backingWidth_, backingHeight_));
    painter.drawImage(exposed, image, exposed);
}

}  // namespace widgets
