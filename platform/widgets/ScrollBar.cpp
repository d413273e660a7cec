#include "platform/widgets/ScrollBar.h"

#include "platform/widgets/Placement.h"

namespace widgets {

ScrollBar::ScrollBar(Qt::Orientation orientation, QWidget* parent) : QScrollBar(orientation, parent) {
    setRange(0, 32767);
    setSingleStep(1);
    setPageStep(1);
    setValue(0);
    connect(this, &QScrollBar::valueChanged, this, [this] { OnValueChanged(); });
    connect(this, &QScrollBar::sliderMoved, this, [this] { Notify(Scroll); });
    connect(this, &QScrollBar::sliderReleased, this, [this] { Notify(Change); });
}

void ScrollBar::OnValueChanged() {
    // During a drag the Scroll notifications report the movement; the release
    // reports the final change.
    if (assigning_ || isSliderDown()) return;
    Notify(Change);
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
