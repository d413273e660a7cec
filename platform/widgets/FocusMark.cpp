/*
 * Keeps a dotted frame on the focused control if it is marked. A focus change runs Follow, which
 * picks the target and watches it and its parents; their moves and resizes reach eventFilter,
 * which calls Place to fit the frame again.
 */
#include "platform/widgets/FocusMark.h"

#include <QApplication>
#include <QEvent>
#include <QPainter>
#include <QPen>

namespace widgets {

FocusMark::FocusMark(QWidget* window) : QWidget(window) {
    setAttribute(Qt::WA_TransparentForMouseEvents);
    setFocusPolicy(Qt::NoFocus);
    hide();
    connect(qApp, &QApplication::focusChanged, this, [this](QWidget*, QWidget* now) { Follow(now); });
}

void FocusMark::Follow(QWidget* focused) {
    // Drops the filters of the previous target first; widgets destroyed meanwhile read as null and
    // are skipped.
    for (const QPointer<QWidget>& widget : watched_) {
        if (widget) widget->removeEventFilter(this);
    }
    watched_.clear();
    target_ = marked_.contains(focused) ? focused : nullptr;
    inset_ = marked_.value(focused, 0);
    if (!target_) {
        hide();
        return;
    }
    for (QWidget* widget = target_; widget != nullptr && widget != parentWidget(); widget = widget->parentWidget()) {
        widget->installEventFilter(this);
        watched_.emplace_back(widget);
    }
    Place();
}

void FocusMark::Place() {
    if (!target_) return;
    QWidget* window = parentWidget();
    QRect shown(target_->mapTo(window, QPoint(0, 0)), target_->size());
    // Clips to every parent below the window, so a control scrolled partly out of view is framed
    // only where it shows.
    for (QWidget* parent = target_->parentWidget(); parent != nullptr && parent != window;
         parent = parent->parentWidget()) {
        shown &= QRect(parent->mapTo(window, QPoint(0, 0)), parent->size());
    }
    if (shown.isEmpty() || !target_->isVisible()) {
        hide();
        return;
    }
    setGeometry(shown);
    raise();
    show();
    update();
}

bool FocusMark::eventFilter(QObject* watched, QEvent* event) {
    if (event->type() == QEvent::Move || event->type() == QEvent::Resize) Place();
    return QWidget::eventFilter(watched, event);
}

void FocusMark::paintEvent(QPaintEvent*) {
    // Black dots on white read on any picture and any control colour.
    QPainter painter(this);
    // The extra -1 is needed because drawRect with a one-pixel pen paints one pixel beyond the
    // given width and height.
    const QRect frame = rect().adjusted(inset_, inset_, -1 - inset_, -1 - inset_);
    painter.setPen(QPen(Qt::white, 1));
    painter.drawRect(frame);
    painter.setPen(QPen(Qt::black, 1, Qt::DotLine));
    painter.drawRect(frame);
}

}  // namespace widgets
