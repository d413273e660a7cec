// CompareView: the picture area of the comparison window, showing two results
// of one size, A and B, through one zoom and one position.
//
// Three modes: side by side (A in the left pane, B in the right, each pane
// showing the same part of its result), split (one pane; A left of a vertical
// divider that the left button drags, B right of it) and difference (one pane
// showing |A - B| per colour byte, amplified so that a difference of 1 shows:
// DifferenceLevel). The zoom, Scale(), is in device pixels per result pixel,
// from 1/8 to 32; the steps go by factors of 2. Every device pixel shows the
// result pixel under its centre, so zoomed pixels are crisp squares; at 1 one
// result pixel is one device pixel, whatever the screen's scale.
//
// Cost: a frame is composed into one view-sized image that is kept from frame
// to frame and touches only the device pixels on screen, whatever the zoom;
// nothing result-sized is made. The view shares the results, never copies
// them, and draws the background where a result has lost its pixels (another
// window released them), telling its owner through PicturesLost.
#pragma once

#include <QImage>
#include <QPointF>
#include <QRect>
#include <QWidget>
#include <cstdint>
#include <memory>
#include <optional>

#include "image/CImage.h"

class CompareView : public QWidget {
    Q_OBJECT
public:
    enum class Mode { SideBySide, Split, Difference };

    static constexpr double kMinScale = 1.0 / 8;
    static constexpr double kMaxScale = 32;
    // Where no result is: the main window's workspace colour; between the panes
    // a darker gap; the divider of the split view.
    static constexpr std::uint32_t kBackground = 0xFFABABAB;
    static constexpr std::uint32_t kGap = 0xFF404040;
    static constexpr std::uint32_t kDivider = 0xFFFFD800;

    explicit CompareView(QWidget* parent);

    // The results, both width x height (either may be null); shows them at
    // 1:1 from their top-left corner.
    void SetPictures(std::shared_ptr<const CImage> a, std::shared_ptr<const CImage> b);
    // The same results' place kept: for a pane whose result was made again.
    void ReplacePictures(std::shared_ptr<const CImage> a, std::shared_ptr<const CImage> b);
    void SetMode(Mode mode);
    Mode ViewMode() const { return mode_; }

    double Scale() const { return scale_; }
    // The result coordinate at the top-left corner of each pane.
    QPointF Origin() const { return origin_; }
    // Zooms by `steps` factors of 2 (to the next power of two), keeping the
    // result point under `anchor` (device pixels in the view) in place.
    void ZoomStep(int steps, QPointF anchor);
    void ZoomToFit();
    void ZoomOneToOne(QPointF anchor);
    // Moves the picture by `delta` device pixels.
    void PanBy(QPointF delta);
    // The divider's place as a fraction of the view's width.
    double Divider() const { return divider_; }
    void SetDivider(double fraction);
    // The device column where B starts in the split view (the divider line).
    int DividerColumn() const;

    // The view's size in device pixels.
    QSize DeviceSize() const;
    // The panes in device pixels: side by side A (0) and B (1); otherwise
    // both are the whole view.
    QRect PaneRect(int pane) const;
    // The result pixel shown at `device` (device pixels in the view); nothing
    // outside the results and in the gap between the panes.
    std::optional<QPoint> ResultPixelAt(QPointF device) const;
    // The last position of the mouse over the view, in device pixels; nothing
    // while it is outside.
    std::optional<QPointF> CursorPosition() const { return cursor_; }
    // Where a key's zoom is centred: the cursor, or the middle of the view.
    QPointF ZoomAnchor() const;

    // Composes the frame the view shows, device pixel for device pixel.
    const QImage& RenderFrame();

    // The colour byte of the difference view for a difference d of 0 to 255:
    // 0 stays black, 1 gives 64, and the rest rise by the logarithm to 255.
    static std::uint8_t DifferenceLevel(int d);

signals:
    // The zoom, the position or the divider changed.
    void ViewChanged();
    // The mouse moved over the view or left it.
    void CursorMoved();
    // A result lost its pixels; the owner should make it again.
    void PicturesLost();

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void wheelEvent(QWheelEvent* event) override;
    void leaveEvent(QEvent* event) override;

private:
    // Keeps the picture in view: centred on an axis where it fits the pane,
    // otherwise with no background beyond its edges.
    void Clamp();
    void SetScale(double scale, QPointF anchor);
    // `device` relative to the pane it lies in.
    QPointF PaneLocal(QPointF device) const;
    bool Usable(const std::shared_ptr<const CImage>& picture) const;
    bool NearDivider(QPointF device) const;

    std::shared_ptr<const CImage> a_;
    std::shared_ptr<const CImage> b_;
    std::int32_t width_ = 0;
    std::int32_t height_ = 0;
    Mode mode_ = Mode::SideBySide;
    double scale_ = 1.0;
    QPointF origin_;
    double divider_ = 0.5;
    QImage frame_;

    std::optional<QPointF> cursor_;
    enum class Drag { None, Pan, Divider } drag_ = Drag::None;
    QPointF dragFrom_;
    int wheelZoom_ = 0;  // eighths of a degree turned with Ctrl, not yet a step
};
