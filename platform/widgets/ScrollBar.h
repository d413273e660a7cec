// ScrollBar: a scroll bar with Change and Scroll notifications.
//
// Change runs whenever the value changes other than by dragging the thumb: an
// arrow or track click, the keyboard, the release of a dragged thumb, or an
// assignment with SetValue, in which case it runs synchronously inside the
// assignment and only when the value actually changed. Scroll runs at every
// movement of a dragged thumb. The bar takes focus by Tab and by a click;
// focused, Left and Up step it down, Right and Down up, Page Up and Page Down
// by a page, Home and End to its ends, whichever way it lies. Ranges are
// 32-bit. The bar is placed like a picture box's child: relative to its
// parent's inner area, refusing a negative width or height with
// std::runtime_error. A disabled bar draws no thumb: its range may still be
// that of a picture no longer shown.
//
// A bar that scrolls a viewport (SetViewportWheel) moves by the wheel the
// way Qt's scroll areas do: a notch is QApplication::wheelScrollLines() small
// steps of a tenth of the page, at least 16, and finer wheels add up to it.
// Its small change stays what it was set to, for the arrows and keys.
#pragma once

#include <QScrollBar>
#include <functional>

namespace widgets {

class ScrollBar : public QScrollBar {
    Q_OBJECT
public:
    ScrollBar(Qt::Orientation orientation, QWidget* parent);

    std::function<void()> Change;
    std::function<void()> Scroll;

    int Min() const { return minimum(); }
    int Max() const { return maximum(); }
    int Value() const { return value(); }
    int LargeChange() const { return pageStep(); }
    int SmallChange() const { return singleStep(); }
    bool Enabled() const { return isEnabled(); }

    void SetMin(int value);
    void SetMax(int value);
    // Runs Change before returning when the value changes.
    void SetValue(int value);
    void SetLargeChange(int value) { setPageStep(value); }
    void SetSmallChange(int value) { setSingleStep(value); }
    void SetEnabled(bool enabled) { setEnabled(enabled); }

    void SetViewportWheel(bool on) { viewportWheel_ = on; }
    // The value a wheel notch moves a viewport bar by: the wheel lines times
    // a tenth of the page, at least 16.
    int WheelStep() const;
    // Turns a viewport bar by `angleDelta` (eighths of a degree, 120 a notch,
    // positive towards the minimum), through Change. False, and nothing
    // done, when the bar is disabled or does not scroll a viewport.
    bool ScrollByWheel(int angleDelta);

    void Move(float left, float top, float width, float height);
    int Left() const;
    int Top() const;
    int Width() const { return width(); }
    int Height() const { return height(); }

protected:
    void keyPressEvent(QKeyEvent* event) override;
    void wheelEvent(QWheelEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

private:
    void OnValueChanged();
    void Notify(const std::function<void()>& handler);
    void AssignInCode(void (QAbstractSlider::*setter)(int), int value);

    // Set while code assigns the range or value, so that the toolkit's own
    // signal does not raise a second notification.
    bool assigning_ = false;
    bool viewportWheel_ = false;
    // A turn smaller than one value step, in value steps x 120, kept for the
    // next turn in the same direction.
    int wheelRemainder_ = 0;
};

}  // namespace widgets
