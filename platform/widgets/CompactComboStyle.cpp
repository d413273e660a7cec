/*
 * Narrows the arrow of a combo box and gives the freed width to its text, leaving all other
 * geometry to the base style.
 */
#include "platform/widgets/CompactComboStyle.h"

#include <QStyleOptionComplex>

namespace widgets {

QRect CompactComboStyle::subControlRect(ComplexControl control, const QStyleOptionComplex* option,
                                        SubControl subControl, const QWidget* widget) const {
    if (control != CC_ComboBox) return QProxyStyle::subControlRect(control, option, subControl, widget);
    const QRect box = option->rect;
    QRect area;
    switch (subControl) {
        // QRect::right() is left + width - 1, hence the + 1: a box spanning 0 to 99 gets its arrow
        // at 88 to 99.
        case SC_ComboBoxArrow: area = QRect(box.right() - kArrowWidth + 1, box.top(), kArrowWidth, box.height()); break;
        case SC_ComboBoxEditField:
            area = QRect(box.left() + kMargin, box.top() + kMargin, box.width() - kArrowWidth - 2 * kMargin,
                         box.height() - 2 * kMargin);
            break;
        default: return QProxyStyle::subControlRect(control, option, subControl, widget);
    }
    // Mirrors the area within the box for right-to-left layouts.
    return visualRect(option->direction, box, area);
}

}  // namespace widgets
