#include "platform/widgets/ScrollBar.h"

#include <QKeyEvent>

#include "platform/widgets/Placement.h"

namespace widgets {

ScrollBar::ScrollBar(Qt::Orientation orientation, QWidget* parent) : QScrollBar(orientation, parent) {
    setRange(0, 32767);
    setSingleStep(1);
    setPageStep(1);
    setValue(0);
    // Qt's scroll bars never take focus; these are tab stops.
    setFocusPolicy(Qt::StrongFocus);
    connect(this, &QScrollBar::valueChanged, this, [this] { OnValueChanged(); });
    connect(this, &QScrollBar::sliderReleased, this, [this] { Notify(Change); });
}

void ScrollBar::OnValueChanged() {
    // The value follows a dragged thumb at every movement (tracking): those
    // moves are Scroll notifications, and the release reports the change.
    if (assigning_) return;
    Notify(isSliderDown() ? Scroll : Change);
}

void ScrollBar::keyPressEvent(QKeyEvent* event) {
    // Qt's own mapping turns Right into a step down on a horizontal bar.
    SliderAction action = SliderNoAction;
    switch (event->key()) {
        case Qt::Key_Left:
        case Qt::Key_Up: action = SliderSingleStepSub; break;
        case Qt::Key_Right:
        case Qt::Key_Down: action = SliderSingleStepAdd; break;
        case Qt::Key_PageUp: action = SliderPageStepSub; break;
        case Qt::Key_PageDown: action = SliderPageStepAdd; break;
        case Qt::Key_Home: action = SliderToMinimum; break;
        case Qt::Key_End: action = SliderToMaximum; break;
        default: QScrollBar::keyPressEvent(event); return;
    }
    triggerAction(action);
    event->accept();
}

void ScrollBar::Notify(const std::function<void()>& handler) {
    if (handler) handler();
}

// Changes a property from code: Qt's own notification is held back, and
// Change runs once, here, if the value moved.
void ScrollBar::AssignInCode(void (QAbstractSlider::*setter)(int), int value) {
    const int before = this->value();
    assigning_ = true;
    (this->*setter)(value);
    assigning_ = false;
    if (this->value() != before) Notify(Change);
}

void ScrollBar::SetMin(int value) { AssignInCode(&QAbstractSlider::setMinimum, value); }

void ScrollBar::SetMax(int value) { AssignInCode(&QAbstractSlider::setMaximum, value); }

void ScrollBar::SetValue(int value) { AssignInCode(&QAbstractSlider::setValue, value); }

void ScrollBar::Move(float left, float top, float width, float height) {
    setGeometry(PlacementRect(this, left, top, width, height));
}

int ScrollBar::Left() const { return LeftWithinParent(this); }
int ScrollBar::Top() const { return TopWithinParent(this); }

}  // namespace widgets
