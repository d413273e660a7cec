/*
 * Converts between positions inside a parent's frame and Qt's widget coordinates. PlacementRect
 * rounds and adds the inner origin, and LeftWithinParent and TopWithinParent subtract it again, so
 * a placed control reads back its rounded position.
 */
#include "platform/widgets/Placement.h"

#include <QFrame>
#include <QWidget>
#include <limits>
#include <stdexcept>

#include "numbers/RoundHalfEven.h"

namespace widgets {

QPoint InnerOrigin(const QWidget* parent) {
    // A null parent fails the cast as well, so a control without one is placed from (0, 0).
    if (const auto* frame = qobject_cast<const QFrame*>(parent)) return frame->contentsRect().topLeft();
    return QPoint(0, 0);
}

QSize InnerSize(const QWidget* widget) {
    if (const auto* frame = qobject_cast<const QFrame*>(widget)) return frame->contentsRect().size();
    return widget->size();
}

int ToPixel(double value) {
    const double rounded = RoundHalfEven(value);
    // Written as a negation so that NaN, which fails both comparisons, throws too instead of
    // reaching the cast.
    if (!(rounded >= std::numeric_limits<int>::min() && rounded <= std::numeric_limits<int>::max())) {
        throw std::overflow_error("value out of the pixel range");
    }
    return static_cast<int>(rounded);
}

QRect PlacementRect(const QWidget* widget, float left, float top, float width, float height) {
    const int w = ToPixel(width);
    const int h = ToPixel(height);
    // Tested after rounding: a width of -0.4 becomes 0 and is accepted.
    if (w < 0 || h < 0) throw std::runtime_error("a control cannot have a negative width or height");
    const QPoint origin = InnerOrigin(widget->parentWidget());
    return QRect(origin.x() + ToPixel(left), origin.y() + ToPixel(top), w, h);
}

int LeftWithinParent(const QWidget* widget) { return widget->x() - InnerOrigin(widget->parentWidget()).x(); }
int TopWithinParent(const QWidget* widget) { return widget->y() - InnerOrigin(widget->parentWidget()).y(); }

}  // namespace widgets
