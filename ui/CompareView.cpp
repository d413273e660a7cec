/*
 * Shows one or two pictures of equal size side by side, split by a movable divider, or as an
 * amplified difference, with one zoom and position for both. The view's state is the result pixel
 * at a pane's top left corner (origin_) and the device pixels per result pixel (scale_); the
 * geometry is worked out in device pixels, so mouse positions are multiplied by the screen's ratio
 * first. Mouse and wheel input ends in a pan, a zoom or a divider move, which changes that state,
 * asks for a repaint and emits ViewChanged. Whatever alters the scale, the origin, the pane size
 * or the picture size has to call Clamp afterwards. Painting composes the whole frame anew from
 * two offset tables, in bands of rows spread over threads.
 */
#include "ui/CompareView.h"

#include <QMouseEvent>
#include <QPainter>
#include <QWheelEvent>
#include <algorithm>
#include <array>
#include <cmath>
#include <vector>

#include "platform/parallel/Parallel.h"

namespace {

// A wheel notch (120 eighths of a degree) pans a tenth of the pane, at least
// this many device pixels.
constexpr double kMinWheelPan = 16;
// How close to the divider, in device pixels per unit of the screen's scale,
// the left button takes the divider rather than the picture.
constexpr double kDividerGrip = 4;

// Per device column or row of a pane: the byte offset of the result pixel it
// shows (column x 3, or row x stride), or -1 outside the result.
std::vector<std::int64_t> SampleOffsets(int count, double origin, double scale, std::int32_t size,
                                        std::int64_t bytesPerStep) {
    // A negative count becomes an empty table; converted to size_t directly it would ask for an
    // enormous one.
    std::vector<std::int64_t> offsets(std::size_t(std::max(count, 0)));
    for (int i = 0; i < count; ++i) {
        // Samples at the middle of the device pixel. At origin 0 and scale 2, columns 0 to 2 fall
        // on 0.25, 0.75 and 1.25, so they show result pixels 0, 0 and 1. The floor matters for a
        // negative origin: -0.25 becomes -1, outside the picture, where truncation would give 0.
        const double at = std::floor(origin + (i + 0.5) / scale);
        offsets[std::size_t(i)] = at >= 0 && at < size ? std::int64_t(at) * bytesPerStep : -1;
    }
    return offsets;
}

// Packs the bytes as Format_RGB32 stores them, with the unused top byte set to 0xFF.
inline std::uint32_t Opaque(std::uint8_t blue, std::uint8_t green, std::uint8_t red) {
    return 0xFF000000u | std::uint32_t(red) << 16 | std::uint32_t(green) << 8 | blue;
}

// Rows [top, bottom) of the frame's pane `pane`, columns [from, to) of it:
// sample(row, column) gives the colour of the result pixel at those offsets.
struct Band {
    // The references point at locals of RenderFrame and at its frame, so a band may not outlive
    // that call.
    QImage& frame;
    const QRect& pane;
    int top, bottom;
    const std::vector<std::int64_t>& columns;
    const std::vector<std::int64_t>& rows;

    // The pointer is shifted by the pane's left edge, so x counts from the pane and not from the
    // frame.
    std::uint32_t* Row(int y) const {
        return reinterpret_cast<std::uint32_t*>(frame.scanLine(pane.top() + y)) + pane.left();
    }
    // Columns are not checked against the pane: the caller may go past its right edge to paint the
    // gap, but has to stay inside the frame.
    void Fill(int from, int to, std::uint32_t colour) const {
        for (int y = top; y < bottom; ++y) std::fill(Row(y) + from, Row(y) + to, colour);
    }
    template <class Sample>
    void Draw(int from, int to, Sample sample) const {
        for (int y = top; y < bottom; ++y) {
            std::uint32_t* out = Row(y);
            // A row outside the result is filled in one go; after that only the columns need a
            // test per pixel.
            const std::int64_t row = rows[std::size_t(y)];
            if (row < 0) {
                std::fill(out + from, out + to, CompareView::kBackground);
                continue;
            }
            for (int x = from; x < to; ++x) {
                const std::int64_t column = columns[std::size_t(x)];
                out[x] = column < 0 ? CompareView::kBackground : sample(row, column);
            }
        }
    }
    void DrawPicture(int from, int to, const CImage* picture) const {
        if (picture == nullptr) return Fill(from, to, CompareView::kBackground);
        // Row offsets already contain the stride and column offsets the 3 bytes per pixel, so
        // their sum with the base address is the pixel, blue first.
        Draw(from, to, [bytes = picture->Pointer()](std::int64_t row, std::int64_t column) {
            const std::uint8_t* p = bytes + row + column;
            return Opaque(p[0], p[1], p[2]);
        });
    }
};

// Rows of the frame a band of the parallel loop composes.
constexpr int kRowsPerBand = 32;

// Maps a channel difference to a brightness on a logarithmic curve, so that slight differences
// remain visible: 0 stays 0, 1 gives 64, 16 gives 160 and 255 gives 255. Zero is left out of the
// loop because its logarithm is not finite. The table is built once, on first use.
const std::array<std::uint8_t, 256>& DifferenceLevels() {
    static const std::array<std::uint8_t, 256> levels = [] {
        std::array<std::uint8_t, 256> table{};
        for (int d = 1; d < 256; ++d)
            table[std::size_t(d)] = std::uint8_t(std::lround(64 + 191 * std::log(d) / std::log(255)));
        return table;
    }();
    return levels;
}

}  // namespace

CompareView::CompareView(QWidget* parent) : QWidget(parent) {
    // Moves have to arrive with no button held too, for the cursor shape over the divider and for
    // CursorMoved.
    setMouseTracking(true);
    // Qt no longer clears the background before painting, so RenderFrame has to write every pixel
    // of the frame.
    setAttribute(Qt::WA_OpaquePaintEvent);
    setFocusPolicy(Qt::StrongFocus);
    setMinimumSize(64, 64);
}

// Starts afresh at 1:1 from the top left; ReplacePictures alone keeps the current zoom and, as far
// as Clamp allows, the position.
void CompareView::SetPictures(std::shared_ptr<const CImage> a, std::shared_ptr<const CImage> b) {
    ReplacePictures(std::move(a), std::move(b));
    scale_ = 1.0;
    origin_ = QPointF(0, 0);
    Clamp();
    update();
    emit ViewChanged();
}

void CompareView::ReplacePictures(std::shared_ptr<const CImage> a, std::shared_ptr<const CImage> b) {
    // The first picture sets the size and the second does so only when there is no first. A second
    // picture of another size is kept but fails Usable when drawn.
    const CImage* sized = a ? a.get() : b.get();
    width_ = sized ? sized->Width() : 0;
    height_ = sized ? sized->Height() : 0;
    a_ = std::move(a);
    b_ = std::move(b);
    Clamp();
    update();
}

void CompareView::SetMode(Mode mode) {
    if (mode == mode_) return;
    mode_ = mode;
    Clamp();  // the panes change size
    update();
    emit ViewChanged();
}

// The offset tables are built for width_ x height_, so a picture of another size would be read
// outside its pixels. One row table serves both pictures, which also relies on equal widths having
// equal strides.
bool CompareView::Usable(const std::shared_ptr<const CImage>& picture) const {
    return picture && picture->Pointer() != nullptr && picture->Width() == width_ && picture->Height() == height_;
}

// ---------------------------------------------------------------------------
// Geometry

QSize CompareView::DeviceSize() const {
    const double ratio = devicePixelRatioF();
    return QSize(int(std::lround(width() * ratio)), int(std::lround(height() * ratio)));
}

// The two panes are always equally wide, and a leftover column stays at the right. With 801 pixels
// at ratio 1 the gap is 4, each pane is 398 wide, the second starts at 402 and column 800 is left
// over. In the other modes both panes are the whole frame.
QRect CompareView::PaneRect(int pane) const {
    const QSize size = DeviceSize();
    if (mode_ != Mode::SideBySide) return QRect(QPoint(0, 0), size);
    const int gap = int(std::lround(4 * devicePixelRatioF()));
    const int paneWidth = std::max(0, (size.width() - gap) / 2);
    return QRect(pane == 0 ? 0 : paneWidth + gap, 0, paneWidth, size.height());
}

// A point in the gap is treated as belonging to the left pane.
QPointF CompareView::PaneLocal(QPointF device) const {
    const QRect b = PaneRect(1);
    return mode_ == Mode::SideBySide && device.x() >= b.left() ? device - QPointF(b.left(), 0) : device;
}

std::optional<QPoint> CompareView::ResultPixelAt(QPointF device) const {
    if (width_ <= 0 || height_ <= 0) return std::nullopt;
    const QRect a = PaneRect(0), b = PaneRect(1);
    const QPoint pixel(int(std::floor(device.x())), int(std::floor(device.y())));
    if (!a.contains(pixel) && !b.contains(pixel)) return std::nullopt;
    // Uses the middle of the device pixel, as SampleOffsets does, so the pixel reported is the one
    // drawn there, at fractional zooms as well.
    const QPointF local = PaneLocal(QPointF(pixel) + QPointF(0.5, 0.5));
    const double x = std::floor(origin_.x() + local.x() / scale_);
    const double y = std::floor(origin_.y() + local.y() / scale_);
    if (x < 0 || y < 0 || x >= width_ || y >= height_) return std::nullopt;
    return QPoint(int(x), int(y));
}

// The divider is stored as a fraction of the width, so it keeps its relative place when the widget
// is resized.
int CompareView::DividerColumn() const { return int(std::lround(divider_ * DeviceSize().width())); }

bool CompareView::NearDivider(QPointF device) const {
    return mode_ == Mode::Split && std::abs(device.x() - DividerColumn()) <= kDividerGrip * devicePixelRatioF();
}

// Zooms around the last known mouse position, or around the middle of the first pane when the
// mouse is not over the view.
QPointF CompareView::ZoomAnchor() const {
    if (cursor_) return *cursor_;
    const QRect pane = PaneRect(0);
    return QPointF(pane.center()) + QPointF(0.5, 0.5);
}

// ---------------------------------------------------------------------------
// Zoom and position

void CompareView::Clamp() {
    if (width_ <= 0 || height_ <= 0) return;
    const QRect pane = PaneRect(0);
    // A picture smaller than the pane is centred by a negative origin: a 400-pixel pane at scale 2
    // shows 200 result pixels, so a picture of 100 gets origin -50. A picture of 500 may start
    // anywhere from 0 to 300. Handling the small case first also keeps the upper bound of
    // std::clamp from falling below the lower one.
    auto axis = [this](double origin, int paneExtent, std::int32_t size) {
        const double extent = paneExtent / scale_;  // result pixels in view
        if (extent >= size) return -(extent - size) / 2;
        return std::clamp(origin, 0.0, size - extent);
    };
    origin_ = QPointF(axis(origin_.x(), pane.width(), width_), axis(origin_.y(), pane.height(), height_));
}

void CompareView::SetScale(double scale, QPointF anchor) {
    scale = std::clamp(scale, kMinScale, kMaxScale);
    const QPointF local = PaneLocal(anchor);
    // With origin 0 and scale 1, an anchor at 100 lies over result pixel 100; at scale 2 the
    // origin becomes 100 - 50 = 50, which leaves that pixel in place. Clamp may still shift it
    // near the picture's edges.
    const QPointF under = origin_ + local / scale_;  // stays under the anchor
    scale_ = scale;
    origin_ = under - local / scale_;
    Clamp();
    update();
    emit ViewChanged();
}

void CompareView::ZoomStep(int steps, QPointF anchor) {
    // Without this return, a wheel movement of less than a notch would round a fitted zoom to a
    // power of two.
    if (steps == 0) return;
    // From a power of two one factor of 2 a step; from any other zoom (a fit)
    // the first step goes to the next power of two.
    const double exponent = std::log2(scale_);
    // From scale 0.3 (exponent about -1.74), one step in gives 0.5 and one step out 0.25. The 1e-9
    // absorbs rounding in the logarithm: an exponent a hair below 3 would otherwise floor to 2,
    // and a step in would go nowhere.
    const double next = steps > 0 ? std::floor(exponent + 1e-9) + steps : std::ceil(exponent - 1e-9) + steps;
    SetScale(std::exp2(next), anchor);
}

void CompareView::ZoomToFit() {
    if (width_ <= 0 || height_ <= 0) return;
    const QRect pane = PaneRect(0);
    // The smaller ratio lets both sides fit: 1600 x 900 in an 800 x 600 pane gives 0.5, and Clamp
    // then centres the height.
    const double fit = std::min(double(pane.width()) / width_, double(pane.height()) / height_);
    scale_ = std::clamp(fit, kMinScale, kMaxScale);
    Clamp();
    update();
    emit ViewChanged();
}

void CompareView::ZoomOneToOne(QPointF anchor) { SetScale(1.0, anchor); }

void CompareView::PanBy(QPointF delta) {
    // The picture follows the movement, so the origin goes the opposite way: 30 device pixels to
    // the right at scale 2 lower it by 15.
    origin_ -= delta / scale_;
    Clamp();
    update();
    emit ViewChanged();
}

void CompareView::SetDivider(double fraction) {
    divider_ = std::clamp(fraction, 0.0, 1.0);
    update();
    emit ViewChanged();
}

// ---------------------------------------------------------------------------
// Drawing

std::uint8_t CompareView::DifferenceLevel(int d) { return DifferenceLevels()[std::size_t(std::clamp(d, 0, 255))]; }

const QImage& CompareView::RenderFrame() {
    const QSize size = DeviceSize();
    if (frame_.size() != size) frame_ = QImage(size, QImage::Format_RGB32);
    // Set for each frame, since the ratio can change while the size in device pixels stays the
    // same.
    frame_.setDevicePixelRatio(devicePixelRatioF());
    if (size.isEmpty()) return frame_;
    const bool haveA = Usable(a_), haveB = Usable(b_);
    // Raised when a picture is held but can no longer be drawn; it is then left out of this frame
    // as if it were absent.
    if ((a_ && !haveA) || (b_ && !haveB)) emit PicturesLost();
    const CImage* a = haveA ? a_.get() : nullptr;
    const CImage* b = haveB ? b_.get() : nullptr;
    const std::int32_t stride = a ? a->Stride() : b ? b->Stride() : 0;

    const QRect pane = PaneRect(0);
    // The panes have the same size, origin and scale, so one pair of tables serves both and the
    // pictures stay aligned.
    const std::vector<std::int64_t> columns = SampleOffsets(pane.width(), origin_.x(), scale_, width_, 3);
    const std::vector<std::int64_t> rows = SampleOffsets(pane.height(), origin_.y(), scale_, height_, stride);
    const QRect right = PaneRect(1);
    const int divider = std::clamp(DividerColumn(), 0, pane.width());
    const int line = std::max(1, int(std::lround(devicePixelRatioF())));
    const std::array<std::uint8_t, 256>& levels = DifferenceLevels();
    // Bands of rows on the shared threads: a frame of a large view is a few
    // million pixels, each looked up in both tables.
    const int bands = (pane.height() + kRowsPerBand - 1) / kRowsPerBand;
    // Bands cover separate rows and only read the tables and pictures, so the threads need no
    // lock. 100 rows make 4 bands, the last one holding rows 96 to 99.
    platform::ForEachBand(bands, std::min(bands, platform::ThreadLimit()), [&](int, int index) {
        const int top = index * kRowsPerBand, bottom = std::min(pane.height(), top + kRowsPerBand);
        const Band band{frame_, pane, top, bottom, columns, rows};
        switch (mode_) {
            case Mode::SideBySide:
                band.DrawPicture(0, pane.width(), a);
                Band{frame_, right, top, bottom, columns, rows}.DrawPicture(0, pane.width(), b);
                // The gap, and the column an odd width leaves over.
                band.Fill(pane.width(), right.left(), kGap);
                band.Fill(right.left() + right.width(), size.width(), kGap);
                break;
            case Mode::Split:
                band.DrawPicture(0, divider, a);
                band.DrawPicture(divider, pane.width(), b);
                // Drawn last, over the second picture's first columns; with the divider at the
                // right edge the range is empty.
                band.Fill(divider, std::min(divider + line, pane.width()), kDivider);
                break;
            case Mode::Difference:
                // A difference needs both pictures; with one missing the view shows plain
                // background.
                if (a == nullptr || b == nullptr) return band.Fill(0, pane.width(), kBackground);
                band.Draw(0, pane.width(),
                          [pa = a->Pointer(), pb = b->Pointer(), &levels](std::int64_t row, std::int64_t column) {
                              const std::uint8_t* p = pa + row + column;
                              const std::uint8_t* q = pb + row + column;
                              // Each channel is amplified separately, so equal pixels come out
                              // black and a difference in one channel shows in that channel's
                              // colour.
                              return Opaque(levels[std::size_t(std::abs(p[0] - q[0]))],
                                            levels[std::size_t(std::abs(p[1] - q[1]))],
                                            levels[std::size_t(std::abs(p[2] - q[2]))]);
                          });
                break;
        }
    });
    return frame_;
}

void CompareView::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.drawImage(QPointF(0, 0), RenderFrame());
}

void CompareView::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    // The panes have changed size, so the range allowed for the origin has too.
    Clamp();
    emit ViewChanged();
}

// ---------------------------------------------------------------------------
// Mouse

void CompareView::mousePressEvent(QMouseEvent* event) {
    if (event->button() != Qt::LeftButton) return QWidget::mousePressEvent(event);
    const QPointF device = event->position() * devicePixelRatioF();
    // Within the grip the divider wins over the picture. The choice holds until the button is
    // released, however far the mouse travels.
    drag_ = NearDivider(device) ? Drag::Divider : Drag::Pan;
    dragFrom_ = device;
    if (drag_ == Drag::Pan) setCursor(Qt::ClosedHandCursor);
    event->accept();
}

void CompareView::mouseMoveEvent(QMouseEvent* event) {
    const QPointF device = event->position() * devicePixelRatioF();
    if (drag_ == Drag::Pan) {
        PanBy(device - dragFrom_);
        // The start point moves along with the mouse, so movement swallowed at the picture's edge
        // is not saved up: dragging back takes effect at once.
        dragFrom_ = device;
    } else if (drag_ == Drag::Divider) {
        const int width = DeviceSize().width();
        if (width > 0) SetDivider(device.x() / width);
    } else {
        setCursor(NearDivider(device) ? Qt::SplitHCursor : Qt::ArrowCursor);
    }
    // Stored after the pan, so slots on CursorMoved see the new position and the new origin
    // together, while ViewChanged from the pan still sees the previous cursor.
    cursor_ = device;
    emit CursorMoved();
}

void CompareView::mouseReleaseEvent(QMouseEvent* event) {
    if (event->button() != Qt::LeftButton) return QWidget::mouseReleaseEvent(event);
    drag_ = Drag::None;
    setCursor(NearDivider(event->position() * devicePixelRatioF()) ? Qt::SplitHCursor : Qt::ArrowCursor);
}

void CompareView::wheelEvent(QWheelEvent* event) {
    const QPointF device = event->position() * devicePixelRatioF();
    cursor_ = device;
    if (event->modifiers() & Qt::ControlModifier) {
        // Whole notches zoom; a fine wheel adds up to them.
        wheelZoom_ += event->angleDelta().y();
        // Division truncates toward zero and the remainder keeps its sign: three turns of 50 make
        // 150, which is one step with 30 left, and -150 gives -1 and -30.
        const int steps = wheelZoom_ / 120;
        wheelZoom_ -= steps * 120;
        ZoomStep(steps, device);
        event->accept();
        return;
    }
    QPointF delta = event->pixelDelta().isNull() ? QPointF(event->angleDelta()) : QPointF(event->pixelDelta());
    // Shift turns a purely vertical wheel into a sideways pan.
    if ((event->modifiers() & Qt::ShiftModifier) && delta.x() == 0) delta = QPointF(delta.y(), 0);
    if (event->pixelDelta().isNull()) {
        const QRect pane = PaneRect(0);
        const double notchX = std::max(kMinWheelPan, pane.width() / 10.0);
        const double notchY = std::max(kMinWheelPan, pane.height() / 10.0);
        // A full notch of 120 moves a tenth of the pane: 80 pixels when it is 800 wide, but 16
        // when it is 100 wide.
        delta = QPointF(delta.x() * notchX / 120, delta.y() * notchY / 120);
    } else {
        delta *= devicePixelRatioF();
    }
    // Turning away from the user shows what is above: the picture moves down.
    PanBy(delta);
    event->accept();
}

void CompareView::leaveEvent(QEvent* event) {
    QWidget::leaveEvent(event);
    // A drag may go on outside the widget, so the position is kept until it ends. Otherwise it is
    // forgotten, and ZoomAnchor falls back to the pane's middle.
    if (drag_ != Drag::None) return;
    cursor_.reset();
    emit CursorMoved();
}
