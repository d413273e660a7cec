// How the window's controls read: whole method names in the closed list, a
// visible focus on every control that takes it, no thumb on a disabled
// viewport bar, Qt's own texts in Chinese, and the save dialog's settings.
#include <gtest/gtest.h>

#include <QApplication>
#include <QComboBox>
#include <QFileDialog>
#include <QImage>
#include <QLineEdit>
#include <QPixmap>
#include <QPushButton>
#include <QStyleOptionComboBox>
#include <QStyleOptionSlider>
#include <QTest>

#include "platform/widgets/CommonDialog.h"
#include "ui/StartUp.h"
#include "ui_test_support.h"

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
    const std::vector<QWidget*> controls = {window->PicRect, window->VSol,     window->HSol,     window->PicClip,
                                            window->PicData, window->CmdOpen,  window->SolScale, window->TxtScale,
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

TEST(ScrollBarLookTest, ADisabledBarDrawsNoThumb) {
    QWidget top;
    top.resize(200, 40);
    widgets::ScrollBar bar(Qt::Horizontal, &top);
    bar.setGeometry(0, 0, 200, 16);
    bar.SetMax(300);
    bar.SetLargeChange(100);  // a thumb of a quarter of the track
    top.show();
    QStyleOptionSlider option;
    option.initFrom(&bar);
    option.orientation = Qt::Horizontal;
    option.minimum = 0;
    option.maximum = 300;
    option.pageStep = 100;
    option.sliderPosition = 0;
    const QRect thumb = bar.style()->subControlRect(QStyle::CC_ScrollBar, &option, QStyle::SC_ScrollBarSlider, &bar);
    const QRect groove = bar.style()->subControlRect(QStyle::CC_ScrollBar, &option, QStyle::SC_ScrollBarGroove, &bar);
    ASSERT_GT(groove.right() - thumb.right(), thumb.width());
    // The middle row through the thumb and through the far end of the track.
    auto middleRow = [&](const QImage& image, int left, int width) {
        std::vector<QRgb> row;
        for (int x = left; x < left + width; ++x) row.push_back(image.pixel(x, thumb.center().y()));
        return row;
    };
    const int width = thumb.width() - 4;
    const QImage enabled = bar.grab().toImage();
    EXPECT_NE(middleRow(enabled, thumb.left() + 2, width), middleRow(enabled, groove.right() - width - 2, width));
    bar.SetEnabled(false);
    const QImage disabled = bar.grab().toImage();
    EXPECT_EQ(middleRow(disabled, thumb.left() + 2, width), middleRow(disabled, groove.right() - width - 2, width));
}

TEST(TranslationTest, QtsOwnTextsReadInChinese) {
    ASSERT_TRUE(InstallQtChinese(*QCoreApplication::instance()));
    EXPECT_EQ(QCoreApplication::translate("QPlatformTheme", "Cancel"), "取消");
    EXPECT_EQ(QCoreApplication::translate("QPlatformTheme", "Open"), "打开");
    EXPECT_NE(QCoreApplication::translate("QFileDialog", "Look in:"), "Look in:");
    EXPECT_NE(QCoreApplication::translate("QFileDialog", "Files of type:"), "Files of type:");
}

TEST(SaveDialogTest, TheQtDialogAsksBeforeReplacingOnlyWhenTheFlagSaysSo) {
    for (int flags : {widgets::OFN_PATHMUSTEXIST | widgets::OFN_HIDEREADONLY | widgets::OFN_OVERWRITEPROMPT,
                      widgets::OFN_PATHMUSTEXIST | widgets::OFN_HIDEREADONLY}) {
        QFileDialog dialog;
        dialog.setAcceptMode(QFileDialog::AcceptSave);
        widgets::ApplyRequest(dialog, widgets::DialogRequest{"", "BMP位图(*.bmp)|*.bmp", flags, ""});
        EXPECT_EQ(dialog.testOption(QFileDialog::DontConfirmOverwrite), (flags & widgets::OFN_OVERWRITEPROMPT) == 0);
        EXPECT_EQ(dialog.nameFilters(), QStringList{"BMP位图(*.bmp) (*.bmp)"});
    }
}

}  // namespace
