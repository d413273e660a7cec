// CompactComboStyle: the application's style with a narrower drop-down arrow
// and side margins for a combo box, so that entries read whole in a narrow
// closed list. Set it on the one combo box; everything else is drawn as the
// application's style draws it.
#pragma once

#include <QProxyStyle>

namespace widgets {

class CompactComboStyle : public QProxyStyle {
    Q_OBJECT
public:
    // Width of the arrow button and of the margin on the text's left.
    static constexpr int kArrowWidth = 12;
    static constexpr int kMargin = 2;

    QRect subControlRect(ComplexControl control, const QStyleOptionComplex* option, SubControl subControl,
                         const QWidget* widget) const override;
};

}  // namespace widgets
