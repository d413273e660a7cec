/*
 * Draws one or two pictures, their difference, or a grid of pictures into a widget at a shared
 * zoom and position, and turns mouse input into changes of that view. The view is `scale_`, in
 * device pixels per result pixel, and `origin_`, the result position at a pane's top left corner;
 * setters change them, run Clamp, then request a repaint. Painting goes through RenderFrame, which
 * composes `frame_` in device pixels from per-column and per-row offset tables, and then
 * PaintOverlays, which reads that finished frame. Pictures are read only after Usable has matched
 * them to `width_` and `height_`, because the offsets are computed from that size. Mouse positions
 * arrive in logical pixels and are multiplied by the device pixel ratio before any geometry is
 * done.
 */
#include "ui/CompareView.h"

#include <QLineF>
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
    std::vector<std::int64_t> offsets(std::size_t(std::max(count, 0)));
    for (int i = 0; i < count; ++i) {
        // Samples at the centre of the device pixel. With origin 0 and scale 2, columns 0 to 3
        // give 0, 0, 1, 1; with scale 0.5, columns 0 and 1 give 1 and 3. Floor rather than a plain
        // cast keeps -0.5 at -1, outside the result, instead of pulling it into pixel 0.
        const double at = std::floor(origin + (i + 0.5) / scale);
        offsets[std::size_t(i)] = at >= 0 && at < size ? std::int64_t(at) * bytesPerStep : -1;
    }
    return offsets;
}

// Packs in the 0xAARRGGBB layout of QImage::Format_RGB32. The parameters run blue, green, red to
// match the byte order in which picture pixels are read.
inline std::uint32_t Opaque(std::uint8_t blue, std::uint8_t green, std::uint8_t red) {
    return 0xFF000000u | std::uint32_t(red) << 16 | std::uint32_t(green) << 8 | blue;
}

// Rows [top, bottom) of the frame's pane `pane`, columns [from, to) of it:
// sample(row, column) gives the colour of the result pixel at those offsets.
struct Band {
    // The members are references, so a Band must not outlive the frame, rectangle and tables it
    // was made from. Bands running in parallel write disjoint rows, so they need no lock.
    QImage& frame;
    const QRect& pane;
    int top, bottom;
    const std::vector<std::int64_t>& columns;
    const std::vector<std::int64_t>& rows;

    // `y` counts from the pane's top, and the returned pointer is already shifted to the pane's
    // left edge, so callers index it with pane columns.
    std::uint32_t* Row(int y) const {
        return reinterpret_cast<std::uint32_t*>(frame.scanLine(pane.top() + y)) + pane.left();
    }
    // `from` must not exceed `to`; equal values fill nothing.
    void Fill(int from, int to, std::uint32_t colour) const {
        for (int y = top; y < bottom; ++y) std::fill(Row(y) + from, Row(y) + to, colour);
    }
    // `sample` is called only when both offsets are inside the result, so it can read memory
    // without checks of its own.
    template <class Sample>
    void Draw(int from, int to, Sample sample) const {
        for (int y = top; y < bottom; ++y) {
            std::uint32_t* out = Row(y);
            const std::int64_t row = rows[std::size_t(y)];
            // A row outside the result has no valid offset for any column, so the whole span is
            // filled without looking at the columns.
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
        // A null picture is how callers pass on an absent or unusable one; its pane becomes plain
        // background.
        if (picture == nullptr) return Fill(from, to, CompareView::kBackground);
        Draw(from, to, [bytes = picture->Pointer()](std::int64_t row, std::int64_t column) {
            const std::uint8_t* p = bytes + row + column;
            return Opaque(p[0], p[1], p[2]);
        });
    }
};

// Rows of the frame a band of the parallel loop composes.
constexpr int kRowsPerBand = 32;

// Byte tables of the per-byte difference styles, by DifferenceStyle.
const std::array<std::uint8_t, 256>& ByteLevels(CompareView::DifferenceStyle style);

// The heat map's colour for the largest byte difference m, 0 to 255.
std::uint32_t HeatColour(int m) {
    // Built on the first call. Initialisation of a local static is thread-safe in C++, which
    // matters because the parallel bands of RenderFrame call this.
    static const std::array<std::uint32_t, 256> colours = [] {
        // Black, blue, magenta, red, yellow, white at equal steps up to kHeatTop.
        const int stops[6][3] = {{0, 0, 0}, {0, 0, 255}, {255, 0, 255}, {255, 0, 0}, {255, 255, 0}, {255, 255, 255}};
        std::array<std::uint32_t, 256> table{};
        for (int d = 0; d < 256; ++d) {
            // `t` runs from 0 to 5 over the five gaps between stops. For t = 2.5, `low` is 2 and
            // `f` is 0.5, halfway from magenta to red: (255, 0, 128). At t = 5 `low` is held at 4
            // with f = 1, which gives the last stop without reading past the array.
            const double t = std::min(1.0, double(d) / CompareView::kHeatTop) * 5;
            const int low = std::min(4, int(t));
            const double f = t - low;
            int rgb[3];
            for (int c = 0; c < 3; ++c)
                rgb[c] = int(std::lround(stops[low][c] + (stops[low + 1][c] - stops[low][c]) * f));
            // `rgb` is red first while Opaque takes blue first, hence the reversed indices.
            table[std::size_t(d)] = Opaque(std::uint8_t(rgb[2]), std::uint8_t(rgb[1]), std::uint8_t(rgb[0]));
        }
        return table;
    }();
    return colours[std::size_t(std::clamp(m, 0, 255))];
}

const std::array<std::uint8_t, 256>& DifferenceLevels() {
    static const std::array<std::uint8_t, 256> levels = [] {
        std::array<std::uint8_t, 256> table{};
        // Starts at 1 because the logarithm of 0 is not finite; entry 0 stays 0, so equal bytes
        // are black. A difference of 1 already gives 64, 16 gives 160 and 255 gives 255, so small
        // differences stand out clearly from none.
        for (int d = 1; d < 256; ++d)
            table[std::size_t(d)] = std::uint8_t(std::lround(64 + 191 * std::log(d) / std::log(255)));
        return table;
    }();
    return levels;
}

// The returned reference is to a static table, so callers may keep it across a whole frame. Heat
// has no byte table and falls to the logarithmic one; drawing code tests for Heat separately.
const std::array<std::uint8_t, 256>& ByteLevels(CompareView::DifferenceStyle style) {
    using Style = CompareView::DifferenceStyle;
    static const std::array<std::array<std::uint8_t, 256>, 4> times = [] {
        std::array<std::array<std::uint8_t, 256>, 4> tables{};
        // Products saturate at 255 instead of wrapping in the byte: with factor 16, a difference
        // of 15 gives 240 and 16 gives 255. The order of the factors must match the indices in the
        // switch below.
        const int factors[4] = {1, 4, 16, 64};
        for (std::size_t t = 0; t < 4; ++t)
            for (int d = 0; d < 256; ++d) tables[t][std::size_t(d)] = std::uint8_t(std::min(255, d * factors[t]));
        return tables;
    }();
    switch (style) {
        case Style::Times1: return times[0];
        case Style::Times4: return times[1];
        case Style::Times16: return times[2];
        case Style::Times64: return times[3];
        default: return DifferenceLevels();
    }
}

}  // namespace

CompareView::CompareView(QWidget* parent) : QWidget(parent) {
    // Without tracking, moves would arrive only while a button is held, and neither the cursor
    // position nor the divider's cursor shape would follow the mouse.
    setMouseTracking(true);
    // Tells Qt not to erase the background first; paintEvent must therefore cover the whole
    // widget, which it does by drawing a frame of the widget's full size.
    setAttribute(Qt::WA_OpaquePaintEvent);
    setFocusPolicy(Qt::StrongFocus);
    setMinimumSize(64, 64);
}

// Unlike ReplacePictures, this resets the view to 1:1 at the top left and reports the change.
void CompareView::SetPictures(std::shared_ptr<const CImage> a, std::shared_ptr<const CImage> b) {
    ReplacePictures(std::move(a), std::move(b));
    scale_ = 1.0;
    origin_ = QPointF(0, 0);
    // A second Clamp is needed because the one inside ReplacePictures worked on the old zoom and
    // origin. It also centres a picture smaller than its pane.
    Clamp();
    update();
    emit ViewChanged();
}

void CompareView::ReplacePictures(std::shared_ptr<const CImage> a, std::shared_ptr<const CImage> b) {
    // The size comes from `a` if there is one, else from `b`, and must be read before the moves
    // below empty both pointers. With neither, the size is 0 x 0 and the geometry functions take
    // their early exits.
    const CImage* sized = a ? a.get() : b.get();
    width_ = sized ? sized->Width() : 0;
    height_ = sized ? sized->Height() : 0;
    a_ = std::move(a);
    b_ = std::move(b);
    Clamp();
    update();
}

void CompareView::SetGrid(std::vector<std::shared_ptr<const CImage>> pictures, std::vector<QString> labels) {
    grid_ = std::move(pictures);
    gridLabels_ = std::move(labels);
    // Keeps one label per picture, filling up with empty strings, because PaintOverlays indexes
    // the labels by pane.
    gridLabels_.resize(grid_.size());
    // An existing result size is kept, so grid pictures of another size will not be Usable. Only
    // when there is none does the first non-null picture supply it.
    if (width_ <= 0 || height_ <= 0) {
        for (const auto& picture : grid_) {
            if (picture) {
                width_ = picture->Width();
                height_ = picture->Height();
                break;
            }
        }
    }
    Clamp();
    update();
}

// Pictures already held are not touched. Those of another size stop being Usable, and the next
// RenderFrame reports them through PicturesLost.
void CompareView::SetResultSize(std::int32_t width, std::int32_t height) {
    width_ = width;
    height_ = height;
    Clamp();
    update();
}

void CompareView::SetDifferenceStyle(DifferenceStyle style) {
    style_ = style;
    update();
    emit ViewChanged();
}

// Uses the same tables as RenderFrame, so a legend made from it matches the drawn differences.
// Values outside 0 to 255 are clamped before the lookup.
std::uint32_t CompareView::DifferenceColour(DifferenceStyle style, int blue, int green, int red) {
    if (style == DifferenceStyle::Heat) return HeatColour(std::max({blue, green, red}));
    const std::array<std::uint8_t, 256>& levels = ByteLevels(style);
    auto at = [&levels](int d) { return levels[std::size_t(std::clamp(d, 0, 255))]; };
    return Opaque(at(blue), at(green), at(red));
}

// For the multiplying styles this is the smallest difference that reaches full brightness: at ×4,
// 63 gives 252 and 64 gives 255. It has to change together with the factors in ByteLevels.
int CompareView::DifferenceTop(DifferenceStyle style) {
    switch (style) {
        case DifferenceStyle::Times1: return 255;
        case DifferenceStyle::Times4: return 64;
        case DifferenceStyle::Times16: return 16;
        case DifferenceStyle::Times64: return 4;
        case DifferenceStyle::Heat: return kHeatTop;
        default: return 255;
    }
}

QImage CompareView::LegendBar(DifferenceStyle style, int width, int height) {
    QImage bar(width, height, QImage::Format_RGB32);
    const int top = DifferenceTop(style);
    for (int x = 0; x < width; ++x) {
        // Left to right the differences 0 to the style's top (to 255 for the logarithm).
        const int span = style == DifferenceStyle::Logarithmic ? 255 : top;
        // Dividing by width - 1 puts the top value exactly on the last column; a bar one pixel
        // wide would divide by zero and shows 0 instead. For ×4 and width 101, column 50 stands
        // for 32.
        const int d = width > 1 ? int(std::lround(double(x) * span / (width - 1))) : 0;
        const QRgb colour = DifferenceColour(style, d, d, d);
        for (int y = 0; y < height; ++y) bar.setPixel(x, y, colour);
    }
    return bar;
}

QString CompareView::StyleName(DifferenceStyle style) {
    switch (style) {
        case DifferenceStyle::Times1: return QStringLiteral("×1");
        case DifferenceStyle::Times4: return QStringLiteral("×4");
        case DifferenceStyle::Times16: return QStringLiteral("×16");
        case DifferenceStyle::Times64: return QStringLiteral("×64");
        case DifferenceStyle::Heat: return QStringLiteral("热图");
        default: return QStringLiteral("对数");
    }
}

void CompareView::SetMode(Mode mode) {
    // Setting the current mode again neither repaints nor emits a signal.
    if (mode == mode_) return;
    mode_ = mode;
    Clamp();  // the panes change size
    update();
    emit ViewChanged();
}

// Every read of picture bytes depends on this check: offsets are bounded by `width_` and
// `height_`, so a picture of another size could be read outside its memory.
bool CompareView::Usable(const std::shared_ptr<const CImage>& picture) const {
    return picture && picture->Pointer() != nullptr && picture->Width() == width_ && picture->Height() == height_;
}

// ---------------------------------------------------------------------------
// Geometry

QSize CompareView::DeviceSize() const {
    const double ratio = devicePixelRatioF();
    return QSize(int(std::lround(width() * ratio)), int(std::lround(height() * ratio)));
}

int CompareView::GridColumns() const {
    const int count = std::max<int>(1, int(grid_.size()));
    // With no result size there is no scale to compare, so the grid is made roughly square: 5
    // pictures get 3 columns.
    if (width_ <= 0 || height_ <= 0) return int(std::ceil(std::sqrt(double(count))));
    // The columns that show the pictures largest.
    const QSize size = DeviceSize();
    const int gap = int(std::lround(4 * devicePixelRatioF()));
    int best = 1;
    double bestScale = -1;
    for (int columns = 1; columns <= count; ++columns) {
        // Division rounded up: 5 pictures in 3 columns need 2 rows.
        const int rows = (count + columns - 1) / columns;
        const double w = double(size.width() - (columns - 1) * gap) / columns;
        const double h = double(size.height() - (rows - 1) * gap) / rows;
        const double scale = std::min(w / width_, h / height_);
        // The small margin makes ties, including those off by rounding, keep the smaller number of
        // columns. Two 100 x 100 pictures in a 1000 x 400 view with a gap of 4 reach scale 1.98 in
        // one column and 4 in two, so two win.
        if (scale > bestScale + 1e-9) {
            bestScale = scale;
            best = columns;
        }
    }
    return best;
}

int CompareView::PaneCount() const {
    switch (mode_) {
        case Mode::SideBySide: return 2;
        // An empty grid has no panes, although PaneRect still lays out one so that Clamp has an
        // extent to work with.
        case Mode::Grid: return int(grid_.size());
        default: return 1;
    }
}

QRect CompareView::PaneRect(int pane) const {
    const QSize size = DeviceSize();
    const int gap = int(std::lround(4 * devicePixelRatioF()));
    if (mode_ == Mode::Grid) {
        const int count = std::max<int>(1, int(grid_.size()));
        const int columns = GridColumns();
        const int rows = (count + columns - 1) / columns;
        // Integer division makes all panes equally large, which lets one origin and one pair of
        // offset tables serve every pane. Pixels left over stay at the right and bottom edges.
        const int w = std::max(0, (size.width() - (columns - 1) * gap) / columns);
        const int h = std::max(0, (size.height() - (rows - 1) * gap) / rows);
        // Panes run row by row: with 3 columns, pane 4 is in column 1 of row 1.
        return QRect((pane % columns) * (w + gap), (pane / columns) * (h + gap), w, h);
    }
    if (mode_ != Mode::SideBySide) return QRect(QPoint(0, 0), size);
    // With width 801 and a gap of 4, both panes are 398 wide, the right one starts at 402, and
    // column 800 is left over for RenderFrame to fill.
    const int paneWidth = std::max(0, (size.width() - gap) / 2);
    return QRect(pane == 0 ? 0 : paneWidth + gap, 0, paneWidth, size.height());
}

std::optional<int> CompareView::PaneAt(QPointF device) const {
    const QPoint pixel(int(std::floor(device.x())), int(std::floor(device.y())));
    for (int pane = 0; pane < PaneCount(); ++pane) {
        if (PaneRect(pane).contains(pixel)) return pane;
    }
    return std::nullopt;
}

// Returns null for Difference, where a point belongs to both pictures, and for any picture that is
// not Usable. In Split the side is chosen with the same DividerColumn that RenderFrame draws with.
const CImage* CompareView::PictureAt(int pane, QPointF device) const {
    const std::shared_ptr<const CImage>* picture = nullptr;
    switch (mode_) {
        case Mode::SideBySide: picture = pane == 0 ? &a_ : &b_; break;
        case Mode::Split: picture = device.x() < DividerColumn() ? &a_ : &b_; break;
        case Mode::Grid:
            if (pane >= 0 && pane < int(grid_.size())) picture = &grid_[std::size_t(pane)];
            break;
        case Mode::Difference: break;
    }
    return picture != nullptr && Usable(*picture) ? picture->get() : nullptr;
}

QPointF CompareView::PaneLocal(QPointF device) const {
    if (mode_ != Mode::SideBySide && mode_ != Mode::Grid) return device;
    const std::optional<int> pane = PaneAt(device);
    // Outside every pane (in a gap): relative to the nearest pane to its left.
    const QRect rect = PaneRect(pane.value_or(mode_ == Mode::SideBySide && device.x() >= PaneRect(1).left() ? 1 : 0));
    return device - QPointF(rect.topLeft());
}

std::optional<QPoint> CompareView::ResultPixelAt(QPointF device) const {
    if (width_ <= 0 || height_ <= 0) return std::nullopt;
    const QPoint pixel(int(std::floor(device.x())), int(std::floor(device.y())));
    if (!PaneAt(QPointF(pixel) + QPointF(0.5, 0.5))) return std::nullopt;
    // Takes the centre of the device pixel, as SampleOffsets does, so the answer is the result
    // pixel actually drawn there even when zoomed out.
    const QPointF local = PaneLocal(QPointF(pixel) + QPointF(0.5, 0.5));
    const double x = std::floor(origin_.x() + local.x() / scale_);
    const double y = std::floor(origin_.y() + local.y() / scale_);
    // The range is tested on the doubles, before the conversion to int.
    if (x < 0 || y < 0 || x >= width_ || y >= height_) return std::nullopt;
    return QPoint(int(x), int(y));
}

// The divider is stored as a fraction of the width, so it keeps its relative place when the widget
// is resized.
int CompareView::DividerColumn() const { return int(std::lround(divider_ * DeviceSize().width())); }

bool CompareView::NearDivider(QPointF device) const {
    return mode_ == Mode::Split && std::abs(device.x() - DividerColumn()) <= kDividerGrip * devicePixelRatioF();
}

QPointF CompareView::ZoomAnchor() const {
    // The last known mouse position wins; without one, zooming holds the middle of the first pane.
    // The added half moves from the pixel's corner to its centre.
    if (cursor_) return *cursor_;
    const QRect pane = PaneRect(0);
    return QPointF(pane.center()) + QPointF(0.5, 0.5);
}

// ---------------------------------------------------------------------------
// Zoom and position

void CompareView::Clamp() {
    if (width_ <= 0 || height_ <= 0) return;
    const QRect pane = PaneRect(0);
    auto axis = [this](double origin, int paneExtent, std::int32_t size) {
        // For a pane of 800 at scale 2, 400 result pixels are in view. A result of 1000 then
        // allows origins from 0 to 600, while one of 300 is centred at -50, leaving 50 result
        // pixels of margin on each side.
        const double extent = paneExtent / scale_;  // result pixels in view
        if (extent >= size) return -(extent - size) / 2;
        return std::clamp(origin, 0.0, size - extent);
    };
    origin_ = QPointF(axis(origin_.x(), pane.width(), width_), axis(origin_.y(), pane.height(), height_));
}

void CompareView::SetScale(double scale, QPointF anchor) {
    scale = std::clamp(scale, kMinScale, kMaxScale);
    const QPointF local = PaneLocal(anchor);
    // Must be computed with the old scale, before the assignment below. With origin 100 and the
    // anchor 200 into the pane, going from scale 1 to 2 gives under = 300 and a new origin of 200.
    // Clamp may still shift the point under the anchor near the result's edges.
    const QPointF under = origin_ + local / scale_;  // stays under the anchor
    scale_ = scale;
    origin_ = under - local / scale_;
    Clamp();
    update();
    emit ViewChanged();
}

void CompareView::ZoomStep(int steps, QPointF anchor) {
    if (steps == 0) return;
    // From a power of two one factor of 2 a step; from any other zoom (a fit)
    // the first step goes to the next power of two.
    const double exponent = std::log2(scale_);
    // From scale 0.7, whose exponent is about -0.51, a step up gives 1 and a step down 0.5. The
    // 1e-9 guards against a power of two whose logarithm lands slightly off a whole number, which
    // would otherwise cost or add a step.
    const double next = steps > 0 ? std::floor(exponent + 1e-9) + steps : std::ceil(exponent - 1e-9) + steps;
    SetScale(std::exp2(next), anchor);
}

void CompareView::ZoomToFit() {
    if (width_ <= 0 || height_ <= 0) return;
    const QRect pane = PaneRect(0);
    const double fit = std::min(double(pane.width()) / width_, double(pane.height()) / height_);
    // No origin is set here: Clamp centres the result on each axis that fits. If the minimum scale
    // applies instead, the result can still exceed the pane, and Clamp just keeps the origin in
    // range.
    scale_ = std::clamp(fit, kMinScale, kMaxScale);
    Clamp();
    update();
    emit ViewChanged();
}

void CompareView::ZoomOneToOne(QPointF anchor) { SetScale(1.0, anchor); }

void CompareView::PanBy(QPointF delta) {
    // `delta` is in device pixels and describes the picture's movement, so the origin goes the
    // other way: 10 pixels to the right at scale 2 lower it by 5.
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

// Returns a reference to the member image, which the next call overwrites.
const QImage& CompareView::RenderFrame() {
    const QSize size = DeviceSize();
    // The image is allocated again only when the device size changes; otherwise its memory is
    // reused and each pixel drawn over.
    if (frame_.size() != size) frame_ = QImage(size, QImage::Format_RGB32);
    // Makes QPainter draw the image at the widget's logical size, one image pixel per device
    // pixel.
    frame_.setDevicePixelRatio(devicePixelRatioF());
    if (size.isEmpty()) return frame_;
    const bool haveA = Usable(a_), haveB = Usable(b_);
    // Lost means a picture is held but no longer Usable; an empty pointer does not count.
    bool lost = (a_ && !haveA) || (b_ && !haveB);
    for (const auto& picture : grid_) lost = lost || (picture && !Usable(picture));
    if (lost) emit PicturesLost();
    const CImage* a = haveA ? a_.get() : nullptr;
    const CImage* b = haveB ? b_.get() : nullptr;
    // Pictures of one width share one stride.
    std::int32_t stride = a ? a->Stride() : b ? b->Stride() : 0;
    for (const auto& picture : grid_) {
        // Falls back to the first usable grid picture when neither `a` nor `b` gave a stride. If
        // it stays 0, there is no usable picture, and only background is drawn.
        if (stride == 0 && Usable(picture)) stride = picture->Stride();
    }

    const QRect pane = PaneRect(0);
    const std::vector<std::int64_t> columns = SampleOffsets(pane.width(), origin_.x(), scale_, width_, 3);
    const std::vector<std::int64_t> rows = SampleOffsets(pane.height(), origin_.y(), scale_, height_, stride);
    // Rounded up so the last, shorter band is included: 100 rows make 4 bands, the last holding
    // rows 96 to 99.
    const int bands = (pane.height() + kRowsPerBand - 1) / kRowsPerBand;
    const int threads = std::min(bands, platform::ThreadLimit());

    if (mode_ == Mode::Grid) {
        // The gaps, then each pane in bands of rows on the shared threads.
        frame_.fill(kGap);
        for (int cell = 0; cell < PaneCount(); ++cell) {
            const QRect rect = PaneRect(cell);
            const CImage* picture = Usable(grid_[std::size_t(cell)]) ? grid_[std::size_t(cell)].get() : nullptr;
            // The lambda captures locals by reference, so this relies on ForEachBand returning
            // only after all bands are done.
            platform::ForEachBand(bands, threads, [&](int, int index) {
                const int top = index * kRowsPerBand, bottom = std::min(pane.height(), top + kRowsPerBand);
                Band{frame_, rect, top, bottom, columns, rows}.DrawPicture(0, rect.width(), picture);
            });
        }
        return frame_;
    }

    const QRect right = PaneRect(1);
    // Clamped because it is used directly as a column bound in the fills below.
    const int divider = std::clamp(DividerColumn(), 0, pane.width());
    // One logical pixel wide, and at least one device pixel.
    const int line = std::max(1, int(std::lround(devicePixelRatioF())));
    const std::array<std::uint8_t, 256>& levels = ByteLevels(style_);
    const bool heat = style_ == DifferenceStyle::Heat;
    // Bands of rows on the shared threads: a frame of a large view is a few
    // million pixels, each looked up in both tables.
    platform::ForEachBand(bands, threads, [&](int, int index) {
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
                // Drawn after both pictures, over the first columns of `b`, and cut at the pane's
                // edge; with the divider fully right nothing is drawn.
                band.Fill(divider, std::min(divider + line, pane.width()), kDivider);
                break;
            case Mode::Difference:
                // A difference needs both pictures; with either missing the band is plain
                // background.
                if (a == nullptr || b == nullptr) return band.Fill(0, pane.width(), kBackground);
                band.Draw(0, pane.width(),
                          [pa = a->Pointer(), pb = b->Pointer(), &levels, heat](std::int64_t row, std::int64_t column) {
                              // One pair of offsets serves both pictures because both have the
                              // result's width and therefore the same stride.
                              const std::uint8_t* p = pa + row + column;
                              const std::uint8_t* q = pb + row + column;
                              const int d0 = std::abs(p[0] - q[0]), d1 = std::abs(p[1] - q[1]),
                                        d2 = std::abs(p[2] - q[2]);
                              if (heat) return HeatColour(std::max({d0, d1, d2}));
                              return Opaque(levels[std::size_t(d0)], levels[std::size_t(d1)], levels[std::size_t(d2)]);
                          });
                break;
            case Mode::Grid: break;
        }
    });
    return frame_;
}

// Needs the frame RenderFrame has just composed, since text colours are picked from it. Geometry
// is worked out in device pixels and divided by the ratio, because the painter uses logical ones.
void CompareView::PaintOverlays(QPainter& painter) {
    const double ratio = devicePixelRatioF();
    QFont small = font();
    small.setPixelSize(12);
    // The panes' labels, top left in each, on a dark band.
    auto label = [&](const QRect& device, const QString& text) {
        if (text.isEmpty()) return;
        painter.setFont(small);
        const QRectF pane(device.left() / ratio, device.top() / ratio, device.width() / ratio, device.height() / ratio);
        const QRectF box = painter.boundingRect(pane.adjusted(4, 3, -4, -3), Qt::AlignLeft | Qt::AlignTop, text);
        painter.fillRect(box.adjusted(-3, -2, 3, 2), QColor(0, 0, 0, 170));
        painter.setPen(Qt::white);
        painter.drawText(box, Qt::AlignLeft | Qt::AlignTop, text);
    };
    // Each result pixel's values inside it, once a pixel is large enough.
    if (scale_ >= kValuesScale && width_ > 0 && height_ > 0) {
        QFont tiny = font();
        // Three lines of a third of the pixel each: 5 device pixels at 16x.
        tiny.setPixelSize(std::max(5, int(scale_ * 0.31 / ratio)));
        tiny.setStyleStrategy(QFont::PreferAntialias);
        painter.setFont(tiny);
        for (int index = 0; index < PaneCount(); ++index) {
            const QRect pane = PaneRect(index);
            const int firstX = std::max(0, int(std::floor(origin_.x())));
            const int firstY = std::max(0, int(std::floor(origin_.y())));
            // The last visible index, limited to the result. It can be one past the pane when the
            // edge falls exactly between pixels; the centre test below drops such a cell.
            const int lastX = std::min(width_ - 1, int(std::floor(origin_.x() + pane.width() / scale_)));
            const int lastY = std::min(height_ - 1, int(std::floor(origin_.y() + pane.height() / scale_)));
            for (int y = firstY; y <= lastY; ++y) {
                for (int x = firstX; x <= lastX; ++x) {
                    const QRectF cell((x - origin_.x()) * scale_ + pane.left(), (y - origin_.y()) * scale_ + pane.top(),
                                      scale_, scale_);
                    const QPointF centre = cell.center();
                    // A pixel cut by the pane's edge gets its values only if its centre is inside,
                    // which keeps text from being centred in a gap or a neighbouring pane.
                    if (!pane.contains(centre.toPoint())) continue;
                    int rgb[3];
                    if (mode_ == Mode::Difference) {
                        if (!Usable(a_) || !Usable(b_)) continue;
                        const std::size_t at = std::size_t(y) * std::size_t(a_->Stride()) + 3 * std::size_t(x);
                        // Bytes are stored blue first and the text lists red first, so `at + 2 -
                        // c` reads them backwards. The raw differences are shown, not the levels
                        // the style turns them into.
                        for (int c = 0; c < 3; ++c)
                            rgb[c] = std::abs(int(a_->Pointer()[at + 2 - c]) - int(b_->Pointer()[at + 2 - c]));
                    } else {
                        // In Split the cell's centre decides which picture's values appear when
                        // the divider crosses a pixel.
                        const CImage* picture = PictureAt(index, centre);
                        if (picture == nullptr) continue;
                        const std::uint8_t* p =
                            picture->Pointer() + std::size_t(y) * std::size_t(picture->Stride()) + 3 * std::size_t(x);
                        rgb[0] = p[2], rgb[1] = p[1], rgb[2] = p[0];
                    }
                    // Dark text on light pixels, light on dark, as drawn in the frame.
                    const QRgb shown = frame_.pixel(std::clamp(int(centre.x()), 0, frame_.width() - 1),
                                                    std::clamp(int(centre.y()), 0, frame_.height() - 1));
                    const double luma = 0.299 * qRed(shown) + 0.587 * qGreen(shown) + 0.114 * qBlue(shown);
                    painter.setPen(luma > 128 ? QColor(0, 0, 0) : QColor(255, 255, 255));
                    const QRectF logical(cell.left() / ratio, cell.top() / ratio, cell.width() / ratio,
                                         cell.height() / ratio);
                    for (int line = 0; line < 3; ++line) {
                        const QRectF third(logical.left(), logical.top() + line * logical.height() / 3, logical.width(),
                                           logical.height() / 3);
                        // TextDontClip lets numbers wider or taller than their third be drawn
                        // whole.
                        painter.drawText(third, Qt::AlignCenter | Qt::TextDontClip, QString::number(rgb[line]));
                    }
                }
            }
        }
    }
    if (mode_ == Mode::Grid) {
        for (int index = 0; index < PaneCount(); ++index) label(PaneRect(index), gridLabels_[std::size_t(index)]);
    }
}

void CompareView::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    // The frame must be rendered and drawn before the overlays, which lie on top of it and read
    // its pixels.
    painter.drawImage(QPointF(0, 0), RenderFrame());
    PaintOverlays(painter);
}

void CompareView::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    // Pane sizes have changed, so the origin is limited or centred again; Qt itself schedules the
    // repaint after a resize.
    Clamp();
    emit ViewChanged();
}

// ---------------------------------------------------------------------------
// Mouse

void CompareView::mousePressEvent(QMouseEvent* event) {
    if (event->button() != Qt::LeftButton) return QWidget::mousePressEvent(event);
    const QPointF device = event->position() * devicePixelRatioF();
    drag_ = NearDivider(device) ? Drag::Divider : Drag::Pan;
    // `dragFrom_` advances with each move to give the next pan step, while `pressedAt_` stays put
    // to measure the distance from the press.
    dragFrom_ = device;
    pressedAt_ = device;
    dragged_ = false;
    if (drag_ == Drag::Pan) setCursor(Qt::ClosedHandCursor);
    event->accept();
}

void CompareView::mouseMoveEvent(QMouseEvent* event) {
    const QPointF device = event->position() * devicePixelRatioF();
    // More than 3 logical pixels from the press makes it a drag, and it stays one even if the
    // mouse returns. Smaller movements still pan, but the release then counts as a click.
    if (drag_ != Drag::None && QLineF(device, pressedAt_).length() > 3 * devicePixelRatioF()) dragged_ = true;
    if (drag_ == Drag::Pan) {
        PanBy(device - dragFrom_);
        dragFrom_ = device;
    } else if (drag_ == Drag::Divider) {
        const int width = DeviceSize().width();
        if (width > 0) SetDivider(device.x() / width);
    } else {
        setCursor(NearDivider(device) ? Qt::SplitHCursor : Qt::ArrowCursor);
    }
    cursor_ = device;
    emit CursorMoved();
}

void CompareView::mouseReleaseEvent(QMouseEvent* event) {
    if (event->button() != Qt::LeftButton) return QWidget::mouseReleaseEvent(event);
    // Must be worked out before `drag_` is reset. A press that took the divider is never a click.
    const bool click = drag_ == Drag::Pan && !dragged_;
    drag_ = Drag::None;
    if (click) {
        // The pane is the one under the release point; a release in a gap emits nothing.
        const std::optional<int> pane = PaneAt(event->position() * devicePixelRatioF());
        if (pane) emit PaneClicked(*pane, event->modifiers() & Qt::ShiftModifier);
    }
    setCursor(NearDivider(event->position() * devicePixelRatioF()) ? Qt::SplitHCursor : Qt::ArrowCursor);
}

void CompareView::wheelEvent(QWheelEvent* event) {
    const QPointF device = event->position() * devicePixelRatioF();
    cursor_ = device;
    if (event->modifiers() & Qt::ControlModifier) {
        // Whole notches zoom; a fine wheel adds up to them.
        wheelZoom_ += event->angleDelta().y();
        // Division truncates toward zero, so the remainder keeps its sign: an accumulated -150
        // gives one step out and leaves -30. With 0 steps ZoomStep does nothing.
        const int steps = wheelZoom_ / 120;
        wheelZoom_ -= steps * 120;
        ZoomStep(steps, device);
        event->accept();
        return;
    }
    // Devices that report exact pixel distances use those; others give angles, which are converted
    // to a share of the pane below.
    QPointF delta = event->pixelDelta().isNull() ? QPointF(event->angleDelta()) : QPointF(event->pixelDelta());
    // Shift turns a vertical wheel into sideways panning, unless the event already carries a
    // horizontal part.
    if ((event->modifiers() & Qt::ShiftModifier) && delta.x() == 0) delta = QPointF(delta.y(), 0);
    if (event->pixelDelta().isNull()) {
        const QRect pane = PaneRect(0);
        const double notchX = std::max(kMinWheelPan, pane.width() / 10.0);
        const double notchY = std::max(kMinWheelPan, pane.height() / 10.0);
        // One notch of 120 in a pane 800 high pans 80 device pixels; in a pane 100 high the
        // minimum of 16 applies.
        delta = QPointF(delta.x() * notchX / 120, delta.y() * notchY / 120);
    } else {
        // Pixel deltas are in logical pixels, while PanBy expects device pixels.
        delta *= devicePixelRatioF();
    }
    // Turning away from the user shows what is above: the picture moves down.
    PanBy(delta);
    event->accept();
}

void CompareView::leaveEvent(QEvent* event) {
    QWidget::leaveEvent(event);
    // During a drag the cursor position is kept, as moves go on arriving from outside the widget
    // while the button is held.
    if (drag_ != Drag::None) return;
    cursor_.reset();
    emit CursorMoved();
}
