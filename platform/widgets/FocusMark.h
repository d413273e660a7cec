// FocusMark: a dotted frame over whichever marked control has the keyboard
// focus, for controls whose style shows no focus of its own (scroll bars,
// picture boxes, a frameless text box).
//
// The frame is a child of the window, stacked above every other child, lets
// the mouse through and shows only while a marked control has the focus. It
// covers the part of the control that the control's parents show, and
// follows the control when it or any parent moves or changes size. A control
// whose child may cover it whole (a picture box holding the picture) is marked
// with an inset, so that the two marks tell apart.
#pragma once

#include <QHash>
#include <QPointer>
#include <QWidget>
#include <vector>

namespace widgets {

class FocusMark : public QWidget {
    Q_OBJECT
public:
    explicit FocusMark(QWidget* window);

    // The frame is drawn `inset` pixels inside the control's shown part.
    void Mark(QWidget* control, int inset = 0) { marked_.insert(control, inset); }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

private:
    void Follow(QWidget* focused);
    void Place();

    QHash<QWidget*, int> marked_;
    int inset_ = 0;
    QPointer<QWidget> target_;
    // The target and its parents below the window, whose moves and resizes
    // move the frame.
    std::vector<QPointer<QWidget>> watched_;
};

}  // namespace widgets
