// CompareView: the picture area of the comparison window, showing results of
// one size, two (A and B) or a grid of any number, through one zoom and one
// position.
//
// Four modes: side by side (A in the left pane, B in the right, each pane
// showing the same part of its result), split (one pane; A left of a vertical
// divider that the left button drags, B right of it), difference (one pane
// showing |A - B| in one of the DifferenceStyles) and grid (every picture
// given to SetGrid in panes of one size, rows filled left to right, laid out
// so that the pictures are shown as large as they can be). The zoom, Scale(),
// is in device pixels per result pixel, from 1/8 to 32, the same in every
// pane, as is the place shown; the steps go by factors of 2. Every device
// pixel shows the result pixel under its centre, so zoomed pixels are crisp
// squares; at 1 one result pixel is one device pixel, whatever the screen's
// scale. From kValuesScale on, each result pixel also shows its red, green
// and blue values inside it, in every pane (drawn over the frame, never in
// it). A click (a press and release without a drag) on a pane tells its owner
// through PaneClicked.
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
#include <QString>
#include <QWidget>
#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

#include "image/CImage.h"

class QPainter;

class CompareView : public QWidget {
    Q_OBJECT
public:
    enum class Mode { SideBySide, Split, Difference, Grid };
    // How the difference view shows |A - B|: each colour byte's difference
    // on a logarithmic scale (DifferenceLevel), or multiplied by 1, 4, 16 or
    // 64 (clipped at 255), or the largest of the three as a heat colour
    // (black, blue, magenta, red, yellow, white) reaching white at kHeatTop.
    enum class DifferenceStyle { Logarithmic, Times1, Times4, Times16, Times64, Heat };
    static constexpr int kHeatTop = 64;
    // From this zoom on, each pixel shows its values.
    static constexpr double kValuesScale = 16;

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
    // The grid's pictures (all of the results' size, any may be null while
    // it is being made) and the label drawn in each pane; the place shown
    // is kept.
    void SetGrid(std::vector<std::shared_ptr<const CImage>> pictures, std::vector<QString> labels);
    const std::vector<std::shared_ptr<const CImage>>& GridPictures() const { return grid_; }
    // The size of the results when no picture gives it (all being made).
    void SetResultSize(std::int32_t width, std::int32_t height);
    void SetDifferenceStyle(DifferenceStyle style);
    DifferenceStyle Style() const { return style_; }
    // What a style does to a difference d (0 to 255) of one colour byte, as
    // drawn: a byte for the per-byte styles, a colour for the heat map.
    static std::uint32_t DifferenceColour(DifferenceStyle style, int blue, int green, int red);
    // The largest difference the style still tells apart from larger ones.
    static int DifferenceTop(DifferenceStyle style);
    static QString StyleName(DifferenceStyle style);
    // The legend's bar: differences from 0 (left) to DifferenceTop (right;
    // 255 for the logarithm) as the style draws them.
    static QImage LegendBar(DifferenceStyle style, int width, int height);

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
    // The panes in device pixels: side by side A (0) and B (1); the grid's
    // in its order; otherwise both are the whole view.
    QRect PaneRect(int pane) const;
    // How many panes the mode shows.
    int PaneCount() const;
    // The pane whose rectangle holds `device`; nothing in the gaps.
    std::optional<int> PaneAt(QPointF device) const;
    // The picture pane `pane` shows at `device` (for the split view, the
    // side of the divider); null for the difference view and empty panes.
    const CImage* PictureAt(int pane, QPointF device) const;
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
    // A click without a drag on pane `pane`, Shift held or not.
    void PaneClicked(int pane, bool shift);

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
    // The grid's columns for the view's size.
    int GridColumns() const;
    // Over the frame: the pixels' values and the grid's labels.
    void PaintOverlays(QPainter& painter);

    std::shared_ptr<const CImage> a_;
    std::shared_ptr<const CImage> b_;
    std::vector<std::shared_ptr<const CImage>> grid_;
    std::vector<QString> gridLabels_;
    DifferenceStyle style_ = DifferenceStyle::Logarithmic;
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
    QPointF pressedAt_;
    bool dragged_ = false;
    int wheelZoom_ = 0;  // eighths of a degree turned with Ctrl, not yet a step
};
