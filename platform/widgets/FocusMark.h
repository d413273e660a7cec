// FocusMark: a dotted frame over whichever marked control has the keyboard
// focus, for controls whose style shows no focus of its own (scroll bars,
// picture boxes, a frameless text box).
//
// The frame is a child of the window, stacked above every other child, lets
// the mouse through and shows only while a marked control has the focus. It
// covers the part of the control that the control's parents show, and
// follows the control when it or any parent moves or changes size.
#pragma once

#include <QPointer>
#include <QSet>
#include <QWidget>
#include <vector>

namespace widgets {

class FocusMark : public QWidget {
    Q_OBJECT
public:
    explicit FocusMark(QWidget* window);

    void Mark(QWidget* control) { marked_.insert(control); }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

private:
    void Follow(QWidget* focused);
    void Place();

    QSet<QWidget*> marked_;
    QPointer<QWidget> target_;
    // The target and its parents below the window, whose moves and resizes
    // move the frame.
    std::vector<QPointer<QWidget>> watched_;
};

}  // namespace widgets
