#include "platform/widgets/ScrollBar.h"

#include <QApplication>
#include <QKeyEvent>
#include <QPainter>
#include <QStyleOptionSlider>
#include <QWheelEvent>
#include <algorithm>
#include <cstdlib>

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

int ScrollBar::WheelStep() const { return QApplication::wheelScrollLines() * std::max(pageStep() / 10, 16); }

bool ScrollBar::ScrollByWheel(int angleDelta) {
    if (!viewportWheel_ || !isEnabled() || angleDelta == 0) return false;
    if ((wheelRemainder_ < 0) != (angleDelta < 0)) wheelRemainder_ = 0;  // a turn back starts afresh
    const long long turned = static_cast<long long>(angleDelta) * WheelStep() + wheelRemainder_;
    const long long steps = turned / 120;  // whole value steps, toward zero
    wheelRemainder_ = static_cast<int>(turned % 120);
    // Turning away from the user (a positive delta) moves towards the minimum.
    const long long target = std::clamp<long long>(value() - steps, minimum(), maximum());
    SetValue(static_cast<int>(target));
    return true;
}

void ScrollBar::wheelEvent(QWheelEvent* event) {
    if (!viewportWheel_) {
        QScrollBar::wheelEvent(event);
        return;
    }
    // As Qt's own bars: the stronger of the two axes turns the bar, whichever way it lies.
    const QPoint delta = event->angleDelta();
    const int turn = std::abs(delta.x()) > std::abs(delta.y()) ? delta.x() : delta.y();
    if (ScrollByWheel(turn))
        event->accept();
    else
        event->ignore();
}

void ScrollBar::paintEvent(QPaintEvent* event) {
    if (isEnabled()) {
        QScrollBar::paintEvent(event);
        return;
    }
    QStyleOptionSlider option;
    initStyleOption(&option);
    option.subControls = QStyle::SubControls(QStyle::SC_All) & ~QStyle::SubControls(QStyle::SC_ScrollBarSlider);
    QPainter painter(this);
    style()->drawComplexControl(QStyle::CC_ScrollBar, &option, &painter, this);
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
