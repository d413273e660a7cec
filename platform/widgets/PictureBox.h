// PictureBox: a box that holds child controls and, optionally, a picture.
//
// Children are placed in pixels relative to the box's inner area (inside its
// border, when it has one), and the box clips them. With a persistent backing
// image the box owns a memory device context, hDC(), with a 24-bit bitmap of
// exactly the box's size selected into it: whatever is drawn there stays until
// the box changes size, which re-creates the bitmap filled with the background
// colour; Refresh() shows it. Without one the box shows its background colour.
// The context and bitmap are released when the box is destroyed.
//
// Positions and sizes are in the desktop's logical pixels, which the
// toolkit scales to the screen. The backing image is in device pixels, one
// bitmap pixel to one screen pixel, never smoothed: SetPictureSize sizes it
// for a picture and gives the box the logical size that covers it. At a
// scale of 1 both are the same pixels.
#pragma once

#include <QColor>
#include <QFrame>

#include "platform/gdi/Gdi.h"

namespace widgets {

class PictureBox : public QFrame {
    Q_OBJECT
public:
    enum class Border { None, Sunken };

    explicit PictureBox(QWidget* parent, Border border = Border::None);
    ~PictureBox() override;

    // Places the box relative to its parent's inner area. A negative width or
    // height is refused with std::runtime_error, as is a size whose backing
    // bitmap cannot be made; either way the box keeps its geometry.
    void Move(float left, float top, float width, float height);
    void SetLeft(float left) { Move(left, float(Top()), float(Width()), float(Height())); }
    void SetTop(float top) { Move(float(Left()), top, float(Width()), float(Height())); }
    void SetWidth(float width) { Move(float(Left()), float(Top()), width, float(Height())); }
    void SetHeight(float height) { Move(float(Left()), float(Top()), float(Width()), height); }

    int Left() const;
    int Top() const;
    int Width() const { return width(); }
    int Height() const { return height(); }
    // The inner area, in which children are placed.
    int ScaleWidth() const;
    int ScaleHeight() const;

    void SetBackColor(const QColor& color);
    QColor BackColor() const { return backColor_; }

    // Gives the box its persistent backing image (only once; it stays for the
    // box's life). Requires a box without a border.
    void EnablePersistentImage();
    // Sizes the backing image to width x height device pixels, the box to
    // the whole logical pixels that cover them; refused as Move is.
    void SetPictureSize(int width, int height);
    // The backing image's size in device pixels.
    int PictureWidth() const { return backingWidth_; }
    int PictureHeight() const { return backingHeight_; }

    // The backing image's context; 0 without a persistent image.
    platform::HDC hDC() const { return dc_; }
    // Repaints the box from its backing image now.
    void Refresh();

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    // Makes a fresh backing bitmap of the given size filled with the
    // background colour; false (nothing changed) when it cannot be made.
    bool RecreateBacking(int width, int height);
    // The device pixels of a logical size, and the logical size covering
    // a number of device pixels.
    int DevicePixels(int logical) const;
    int LogicalPixels(int device) const;
    // Places the box at `target` with a backing image of the given size.
    void Place(const QRect& target, int pixelWidth, int pixelHeight);
    void ReleaseBacking();

    QColor backColor_;
    platform::HDC dc_ = 0;
    platform::HBITMAP bitmap_ = 0;
    platform::HBITMAP stockBitmap_ = 0;
    std::uint8_t* bits_ = nullptr;
    int backingWidth_ = 0;
    int backingHeight_ = 0;
    int backingStride_ = 0;
};

}  // namespace widgets
