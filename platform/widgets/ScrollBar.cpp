#include "platform/widgets/ScrollBar.h"

#include "platform/widgets/Placement.h"

namespace widgets {

ScrollBar::ScrollBar(Qt::Orientation orientation, QWidget* parent) : QScrollBar(orientation, parent) {
    setRange(0, 32767);
    setSingleStep(1);
    setPageStep(1);
    setValue(0);
    connect(this, &QScrollBar::valueChanged, this, [this] { OnValueChanged(); });
    connect(this, &QScrollBar::sliderReleased, this, [this] { Notify(Change); });
}

void ScrollBar::OnValueChanged() {
    // The value follows a dragged thumb at every movement (tracking): those
    // moves are Scroll notifications, and the release reports the change.
    if (assigning_) return;
    Notify(isSliderDown() ? Scroll : Change);
}

void ScrollBar::Notify(const std::function<void()>& handler) {
    if (handler) handler();
}

void ScrollBar::SetMin(int value) {
    const int before = this->value();
    assigning_ = true;
    setMinimum(value);
    assigning_ = false;
    if (this->value() != before) Notify(Change);
}

void ScrollBar::SetMax(int value) {
    const int before = this->value();
    assigning_ = true;
    setMaximum(value);
    assigning_ = false;
    if (this->value() != before) Notify(Change);
}

void ScrollBar::SetValue(int value) {
    const int before = this->value();
    assigning_ = true;
    setValue(value);
    assigning_ = false;
    if (this->value() != before) Notify(Change);
}

void ScrollBar::Move(float left, float top, float width, float height) {
    setGeometry(PlacementRect(this, left, top, width, height));
}

int ScrollBar::Left() const { return LeftWithinParent(this); }
int ScrollBar::Top() const { return TopWithinParent(this); }

}  // namespace widgets
