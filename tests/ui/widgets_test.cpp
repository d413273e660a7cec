// The Qt glue: placement and refused moves, the picture box's persistent
// bitmap and its release, the file dialog's settings, and the scroll bar's
// Change and Scroll notifications and its look when disabled.
#include <gtest/gtest.h>

#include <QApplication>
#include <QFileDialog>
#include <QStyleOptionSlider>
#include <QTest>
#include <memory>
#include <stdexcept>

#include "platform/gdi.h"
#include "platform/widgets/CommonDialog.h"
#include "platform/widgets/PictureBox.h"
#include "platform/widgets/ScrollBar.h"
#include "ui_test_support.h"

namespace {

using widgets::PictureBox;
using widgets::ScrollBar;

// Qt positions a child from its parent's outer corner, while Left and Top count from inside the
// border. The two systems differ by the frame's contents offset, and this test checks both.
TEST(PictureBoxTest, ChildrenArePlacedInsideTheParentsBorder) {
    QWidget top;
    PictureBox framed(&top, PictureBox::Border::Sunken);
    framed.Move(0, 0, 100, 80);
    PictureBox child(&framed);
    child.Move(3, 4, 10, 20);
    EXPECT_EQ(child.Left(), 3);
    EXPECT_EQ(child.Top(), 4);
    // x() includes the border, so with the contents offset taken away the 3 passed to Move has to
    // come back.
    EXPECT_EQ(child.x() - framed.contentsRect().x(), 3);
    EXPECT_LT(framed.ScaleWidth(), framed.Width());
    // The border takes the same total from both axes, so the losses in width and height have to
    // match.
    EXPECT_EQ(framed.Width() - framed.ScaleWidth(), framed.Height() - framed.ScaleHeight());
}

// The refused calls also pass a new position, (1, 1) instead of (5, 6), so a move applied before
// the size check would show up in the geometry.
TEST(PictureBoxTest, MoveWithANegativeSizeIsRefusedAndKeepsTheGeometry) {
    QWidget top;
    PictureBox box(&top);
    box.Move(5, 6, 30, 40);
    EXPECT_THROW(box.Move(1, 1, -1, 10), std::runtime_error);
    EXPECT_THROW(box.Move(1, 1, 10, -0.6f), std::runtime_error);  // rounds to -1
    EXPECT_EQ(box.geometry(), QRect(5, 6, 30, 40));
    box.Move(-7, 2, 0, 0);  // negative positions are fine, as are empty boxes
    EXPECT_EQ(box.geometry(), QRect(-7, 2, 0, 0));
}

// Follows one bitmap through four stages: the first fill, a pure move, a resize that replaces it,
// and a height of zero that leaves none selected.
TEST(PictureBoxTest, DrawingPersistsUntilTheSizeChangesAndIsThenFilledWithTheBackground) {
    QWidget top;
    PictureBox box(&top);
    box.SetBackColor(QColor(10, 20, 30));
    box.Move(0, 0, 5, 3);
    box.EnablePersistentImage();
    ASSERT_NE(box.hDC(), 0u);
    // (4, 2) is the last pixel of a 5 x 3 bitmap, so the background has to reach the far corner
    // and not just the origin.
    EXPECT_EQ(uitest::SurfacePixel(box.hDC(), 4, 2), QColor(10, 20, 30));

    auto surface = platform::SelectedSurface(box.hDC());
    ASSERT_TRUE(surface);
    EXPECT_EQ(surface->width, 5);
    surface->bits[0] = 200;  // blue of pixel (0, 0)
    box.Move(2, 2, 5, 3);  // a move without a size change keeps the drawing
    EXPECT_EQ(uitest::SurfacePixel(box.hDC(), 0, 0).blue(), 200);
    box.SetWidth(7);
    // The surface is looked up again because the resize selected another bitmap; the earlier
    // result describes the 5-pixel-wide one.
    surface = platform::SelectedSurface(box.hDC());
    ASSERT_TRUE(surface);
    EXPECT_EQ(surface->width, 7);
    // The blue byte set to 200 above is 30 again, which shows that the old drawing was not copied
    // into the wider bitmap.
    EXPECT_EQ(uitest::SurfacePixel(box.hDC(), 0, 0), QColor(10, 20, 30));
    box.SetHeight(0);  // no pixels: the context keeps no bitmap of ours
    EXPECT_FALSE(platform::SelectedSurface(box.hDC()));
}

// A failed resize has to leave both halves as they were: the widget stays 4 x 4 and the context
// still holds the bitmap 4 pixels wide.
TEST(PictureBoxTest, ABitmapThatCannotBeMadeRefusesTheResize) {
    QWidget top;
    PictureBox box(&top);
    box.Move(0, 0, 4, 4);
    box.EnablePersistentImage();
    // Armed only after the first bitmap exists, so that the failure hits the one the resize asks
    // for.
    platform::testing::FailNextCreateDIBSection();
    EXPECT_THROW(box.Move(0, 0, 8, 8), std::runtime_error);
    EXPECT_EQ(box.size(), QSize(4, 4));
    EXPECT_EQ(platform::SelectedSurface(box.hDC())->width, 4);
}

// Counts are compared with a baseline taken at the start, so objects still alive elsewhere in the
// process do not matter.
TEST(PictureBoxTest, ReleasesItsContextAndBitmapWhenDestroyed) {
    const int contexts = platform::LiveDeviceContexts();
    const int bitmaps = platform::LiveBitmaps();
    {
        QWidget top;
        // Declared after its parent, so it is destroyed first and leaves the parent's child list;
        // the parent then never deletes an object on the stack.
        PictureBox box(&top);
        box.Move(0, 0, 9, 9);
        box.EnablePersistentImage();
        box.SetWidth(12);
        EXPECT_EQ(platform::LiveDeviceContexts(), contexts + 1);
        // Still one more than the baseline after the width change, so the 9-pixel bitmap was
        // released when the 12-pixel one took over.
        EXPECT_EQ(platform::LiveBitmaps(), bitmaps + 1);
    }
    EXPECT_EQ(platform::LiveDeviceContexts(), contexts);
    EXPECT_EQ(platform::LiveBitmaps(), bitmaps);
}

// A request's filter alternates label and patterns, separated by bars. Each pair becomes "label
// (patterns)" with spaces for semicolons, and pairs are joined with two semicolons; a label that
// already shows its patterns keeps them.
TEST(CommonDialogTest, FiltersBecomeQtNameFilters) {
    EXPECT_EQ(widgets::ToQtNameFilters("图像文件(*.bmp;*.jpg;*.gif)|*.bmp;*.jpg;*.gif"),
              "图像文件(*.bmp;*.jpg;*.gif) (*.bmp *.jpg *.gif)");
    EXPECT_EQ(widgets::ToQtNameFilters("A|*.a|B|*.b;*.c"), "A (*.a);;B (*.b *.c)");
    EXPECT_EQ(widgets::ToQtNameFilters(""), "");
}

// Both handlers append to the one list of values, so it also records the order in which Change and
// Scroll ran.
struct NotificationLog {
    int changes = 0;
    int scrolls = 0;
    std::vector<int> valuesSeen;
};

// The handlers keep a reference to the log, so the log has to outlive the bar; the tests declare
// it first for that reason. The maximum is set before the handlers are attached and so never
// appears in the log.
std::unique_ptr<ScrollBar> LoggedBar(QWidget* parent, NotificationLog& log) {
    auto bar = std::make_unique<ScrollBar>(Qt::Horizontal, parent);
    bar->SetMax(100);
    // The handlers hold the plain pointer, which stays valid when the unique_ptr is moved out to
    // the caller.
    ScrollBar* raw = bar.get();
    bar->Change = [&log, raw] {
        ++log.changes;
        log.valuesSeen.push_back(raw->Value());
    };
    bar->Scroll = [&log, raw] {
        ++log.scrolls;
        log.valuesSeen.push_back(raw->Value());
    };
    return bar;
}

TEST(ScrollBarTest, AssigningAValueRunsChangeInsideTheAssignmentOnlyWhenItChanges) {
    QWidget top;
    NotificationLog log;
    auto bar = LoggedBar(&top, log);
    bar->SetValue(30);
    EXPECT_EQ(log.changes, 1);  // already done when SetValue returned
    bar->SetValue(30);
    EXPECT_EQ(log.changes, 1);
    // 30 lies outside 0..20, so the value is pulled down to 20 and that counts as a second change.
    bar->SetMax(20);  // the value follows the smaller range
    EXPECT_EQ(bar->Value(), 20);
    EXPECT_EQ(log.changes, 2);
    EXPECT_EQ(log.valuesSeen, (std::vector<int>{30, 20}));
    EXPECT_EQ(log.scrolls, 0);
}

// A page step and then a single step take the value from 0 to 10 and on to 11, each running Change
// once and Scroll not at all.
TEST(ScrollBarTest, UserStepsRunChange) {
    QWidget top;
    NotificationLog log;
    auto bar = LoggedBar(&top, log);
    bar->SetLargeChange(10);
    bar->triggerAction(QAbstractSlider::SliderPageStepAdd);
    bar->triggerAction(QAbstractSlider::SliderSingleStepAdd);
    EXPECT_EQ(log.valuesSeen, (std::vector<int>{10, 11}));
    EXPECT_EQ(log.changes, 2);
}

TEST(ScrollBarTest, DraggingTheThumbRunsScrollAtEachMoveAndChangeOnRelease) {
    QWidget top;
    NotificationLog log;
    auto bar = LoggedBar(&top, log);
    // Stands in for pressing the thumb; until it is let go, position changes count as dragging.
    bar->setSliderDown(true);
    for (int position : {4, 9, 15}) bar->setSliderPosition(position);
    EXPECT_EQ(log.scrolls, 3);
    EXPECT_EQ(log.changes, 0);
    bar->setSliderDown(false);
    EXPECT_EQ(log.changes, 1);
    // 15 appears twice: once from the last Scroll and once from the Change that the release runs.
    EXPECT_EQ(log.valuesSeen, (std::vector<int>{4, 9, 15, 15}));
}

TEST(ScrollBarTest, KeysStepAFocusableBarTheSameWayWhicheverWayItLies) {
    struct KeyCase {
        Qt::Key key;
        int expected;  // from 50, with small change 1 and large change 10 on 0..100
    } const cases[] = {{Qt::Key_Left, 49},     {Qt::Key_Up, 49},       {Qt::Key_Right, 51},
                       {Qt::Key_Down, 51},     {Qt::Key_PageUp, 40},   {Qt::Key_PageDown, 60},
                       {Qt::Key_Home, 0},      {Qt::Key_End, 100}};
    for (Qt::Orientation orientation : {Qt::Horizontal, Qt::Vertical}) {
        QWidget top;
        ScrollBar bar(orientation, &top);
        EXPECT_EQ(bar.focusPolicy(), Qt::StrongFocus);
        bar.SetMax(100);
        bar.SetLargeChange(10);
        int changes = 0;
        bar.Change = [&changes] { ++changes; };
        for (const KeyCase& c : cases) {
            bar.SetValue(50);
            // Moving the value back to 50 runs Change itself, so the counter is cleared afterwards
            // and sees the key press alone.
            changes = 0;
            QTest::keyClick(&bar, c.key);
            EXPECT_EQ(bar.Value(), c.expected) << "key " << c.key << ", orientation " << orientation;
            EXPECT_EQ(changes, 1) << "key " << c.key << ", orientation " << orientation;
        }
    }
}

// 70000 is beyond both 32767 and 65535, so a value squeezed into 16 bits anywhere on the way would
// come back different.
TEST(ScrollBarTest, RangesAreThirtyTwoBit) {
    QWidget top;
    NotificationLog log;
    auto bar = LoggedBar(&top, log);
    bar->SetMax(100000);
    bar->SetValue(70000);
    EXPECT_EQ(bar->Value(), 70000);
    EXPECT_EQ(log.valuesSeen.back(), 70000);
}

// The two flag sets differ only in the overwrite prompt, so that bit alone has to decide the
// option.
TEST(SaveDialogTest, TheQtDialogAsksBeforeReplacingOnlyWhenTheFlagSaysSo) {
    for (int flags : {widgets::OFN_PATHMUSTEXIST | widgets::OFN_HIDEREADONLY | widgets::OFN_OVERWRITEPROMPT,
                      widgets::OFN_PATHMUSTEXIST | widgets::OFN_HIDEREADONLY}) {
        QFileDialog dialog;
        dialog.setAcceptMode(QFileDialog::AcceptSave);
        widgets::ApplyRequest(dialog, widgets::DialogRequest{"", "BMP位图(*.bmp)|*.bmp", flags, ""});
        // Qt's option is the negative of the flag: it is set when the prompt was not asked for.
        EXPECT_EQ(dialog.testOption(QFileDialog::DontConfirmOverwrite), (flags & widgets::OFN_OVERWRITEPROMPT) == 0);
        EXPECT_EQ(dialog.nameFilters(), QStringList{"BMP位图(*.bmp) (*.bmp)"});
    }
}

// Compares a strip of pixels inside the thumb with an equally wide strip at the far end of the
// track: they differ while the bar is enabled and match once it is disabled.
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
    // The thumb's share of the track is page / (range + page), here 100 / (300 + 100).
    option.pageStep = 100;
    option.sliderPosition = 0;
    const QRect thumb = bar.style()->subControlRect(QStyle::CC_ScrollBar, &option, QStyle::SC_ScrollBarSlider, &bar);
    const QRect groove = bar.style()->subControlRect(QStyle::CC_ScrollBar, &option, QStyle::SC_ScrollBarGroove, &bar);
    // The free track has to be wider than the thumb, or the two strips could overlap and the
    // comparison would prove nothing.
    ASSERT_GT(groove.right() - thumb.right(), thumb.width());
    // The middle row through the thumb and through the far end of the track.
    auto middleRow = [&](const QImage& image, int left, int width) {
        std::vector<QRgb> row;
        for (int x = left; x < left + width; ++x) row.push_back(image.pixel(x, thumb.center().y()));
        return row;
    };
    // Two pixels are left out at either end of the thumb, which keeps its edges out of the strip.
    const int width = thumb.width() - 4;
    const QImage enabled = bar.grab().toImage();
    EXPECT_NE(middleRow(enabled, thumb.left() + 2, width), middleRow(enabled, groove.right() - width - 2, width));
    bar.SetEnabled(false);
    const QImage disabled = bar.grab().toImage();
    EXPECT_EQ(middleRow(disabled, thumb.left() + 2, width), middleRow(disabled, groove.right() - width - 2, width));
}

}  // namespace
