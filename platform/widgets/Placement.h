// Placing a child control inside its parent's inner area.
//
// Controls are positioned in whole pixels relative to the inner area of their
// parent: for a framed picture box that is the area inside its border, for
// any other parent its whole client area. Positions and sizes arrive as
// single-precision values and are rounded to the nearest pixel, ties to even.
// A move with a negative width or height is refused with std::runtime_error
// and leaves the control where it was.
#pragma once

#include <QPoint>
#include <QRect>

class QWidget;

namespace widgets {

// Where (0, 0) of `parent`'s inner area lies in its own widget coordinates.
QPoint InnerOrigin(const QWidget* parent);

// The size of `widget`'s inner area (inside its frame, if it has one).
QSize InnerSize(const QWidget* widget);

// Nearest whole pixel, ties to even; throws std::overflow_error outside int32.
int ToPixel(double value);

// The computed rectangle, in widget coordinates of the parent; throws
// std::runtime_error for a negative width or height.
QRect PlacementRect(const QWidget* widget, float left, float top, float width, float height);

// Left and top of `widget` relative to its parent's inner area.
int LeftWithinParent(const QWidget* widget);
int TopWithinParent(const QWidget* widget);

}  // namespace widgets
