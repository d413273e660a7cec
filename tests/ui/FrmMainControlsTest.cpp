// How the window's controls read: whole method names in the closed list and
// a visible focus on every control that takes it.
#include <gtest/gtest.h>

#include <QApplication>
#include <QComboBox>
#include <QImage>
#include <QLineEdit>
#include <QPixmap>
#include <QPushButton>
#include <QStyleOptionComboBox>
#include <QTest>

#include "support/UiTestSupport.h"

namespace {

using uitest::WindowTest;

TEST_F(WindowTest, EveryMethodNameFitsTheClosedListsTextArea) {
    QComboBox* list = window->CboScale;
    EXPECT_EQ(list->geometry(), QRect(254, 0, 84, 20));
    QStyleOptionComboBox option;
    option.initFrom(list);
    option.editable = false;
    option.frame = true;
    option.subControls = QStyle::SC_All;
    // The label is drawn one pixel inside the edit field on either side.
    const QRect field = list->style()->subControlRect(QStyle::CC_ComboBox, &option, QStyle::SC_ComboBoxEditField, list);
    const int room = field.width() - 2;
    for (int i = 0; i < list->count(); ++i) {
        const QString name = list->itemText(i);
        EXPECT_LE(list->fontMetrics().horizontalAdvance(name), room) << name.toStdString();
        EXPECT_LE(list->fontMetrics().height(), field.height()) << name.toStdString();
    }
    const QRect arrow = list->style()->subControlRect(QStyle::CC_ComboBox, &option, QStyle::SC_ComboBoxArrow, list);
    EXPECT_FALSE(arrow.intersects(field));
    EXPECT_GE(arrow.width(), 10);
}

// The pixels of `control`'s area and a 2-pixel margin around it, as the
// window shows them.
QImage AroundControl(FrmMain& window, QWidget* control) {
    const QRect area(control->mapTo(&window, QPoint(0, 0)), control->size());
    return window.grab().toImage().copy(area.adjusted(-2, -2, 2, 2));
}

TEST_F(WindowTest, FocusShowsOnEveryControlThatTakesIt) {
    OpenFile(Fixture(600, 500));  // bars enabled, so that they take the focus
    window->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(window.get()));
    window->CmdScale->setFocus();
    // Round the tab order once, as a user does with the keyboard.
    const std::vector<QWidget*> controls = {window->PicRect,  window->VSol,    window->HSol,     window->PicClip,
                                            window->PicData,  window->CmdOpen, window->SolScale, window->TxtScale,
                                            window->CboScale, window->CmdScale};
    for (QWidget* control : controls) {
        const QImage before = AroundControl(*window, control);
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
        ASSERT_EQ(QApplication::focusWidget(), control) << control->metaObject()->className();
        EXPECT_NE(AroundControl(*window, control), before) << control->metaObject()->className();
    }
}

TEST_F(WindowTest, TheFocusOnThePictureMarksThePartTheViewportShows) {
    OpenFile(Fixture(600, 500));
    window->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(window.get()));
    window->PicData->setFocus();
    window->HSol->SetValue(100);  // the picture's own left edge is now out of sight
    const QImage shot = window->grab().toImage();
    const QPoint clip = window->PicClip->mapTo(window.get(), QPoint(0, 0));
    int marked = 0;
    for (int y = clip.y(); y < clip.y() + window->PicClip->Height(); ++y) {
        const QColor seen = shot.pixelColor(clip.x(), y);
        if (seen == QColor(Qt::black) || seen == QColor(Qt::white)) ++marked;
    }
    EXPECT_EQ(marked, window->PicClip->Height());
    window->CmdOpen->setFocus();
    EXPECT_NE(window->grab().toImage().pixelColor(clip), QColor(Qt::black));
}

}  // namespace
