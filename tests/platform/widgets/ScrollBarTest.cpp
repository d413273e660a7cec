// ScrollBar: its Change and Scroll notifications, its keys and 32-bit ranges,
// and its look when disabled.
#include <gtest/gtest.h>

#include <QApplication>
#include <QStyleOptionSlider>
#include <QTest>
#include <memory>
#include <vector>

#include "platform/widgets/ScrollBar.h"
#include "support/UiTestSupport.h"

namespace {

using widgets::ScrollBar;

// Drives a scroll bar through assignments, slider actions, drags and key presses, and records
// which callback ran and what value the bar had at that moment. LoggedBar connects both callbacks
// to a log owned by the test; they hold a reference to it, so the log is declared before the bar.
// Both callbacks append to the same list of values, which therefore shows their order, while the
// two counters tell them apart. The look test uses no callbacks and compares rows of rendered
// pixels instead.
struct NotificationLog {
    int changes = 0;
    int scrolls = 0;
    std::vector<int> valuesSeen;
};

// The bar has both a Qt parent and a unique_ptr as owner, so it must be destroyed before the
// parent, or it would be deleted twice. Tests get this by declaring the parent first.
std::unique_ptr<ScrollBar> LoggedBar(QWidget* parent, NotificationLog& log) {
    auto bar = std::make_unique<ScrollBar>(Qt::Horizontal, parent);
    bar->SetMax(100);
    // The callbacks need a plain pointer because the unique_ptr itself is handed to the caller.
    // They are stored in the bar, so the pointer stays valid as long as they do.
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
    bar->SetMax(20);  // the value follows the smaller range
    EXPECT_EQ(bar->Value(), 20);
    EXPECT_EQ(log.changes, 2);
    EXPECT_EQ(log.valuesSeen, (std::vector<int>{30, 20}));
    EXPECT_EQ(log.scrolls, 0);
}

TEST(ScrollBarTest, UserStepsRunChange) {
    QWidget top;
    NotificationLog log;
    auto bar = LoggedBar(&top, log);
    bar->SetLargeChange(10);
    // The value goes from 0 to 10 by the large change, then to 11 by a small change of 1, which
    // this test leaves at its initial setting.
    bar->triggerAction(QAbstractSlider::SliderPageStepAdd);
    bar->triggerAction(QAbstractSlider::SliderSingleStepAdd);
    EXPECT_EQ(log.valuesSeen, (std::vector<int>{10, 11}));
    EXPECT_EQ(log.changes, 2);
}

TEST(ScrollBarTest, DraggingTheThumbRunsScrollAtEachMoveAndChangeOnRelease) {
    QWidget top;
    NotificationLog log;
    auto bar = LoggedBar(&top, log);
    bar->setSliderDown(true);
    for (int position : {4, 9, 15}) bar->setSliderPosition(position);
    EXPECT_EQ(log.scrolls, 3);
    EXPECT_EQ(log.changes, 0);
    bar->setSliderDown(false);
    EXPECT_EQ(log.changes, 1);
    // The first three values come from Scroll. The second 15 comes from Change on release,
    // although the value did not move at that point.
    EXPECT_EQ(log.valuesSeen, (std::vector<int>{4, 9, 15, 15}));
}

TEST(ScrollBarTest, KeysStepAFocusableBarTheSameWayWhicheverWayItLies) {
    struct KeyCase {
        Qt::Key key;
        int expected;  // from 50, with small change 1 and large change 10 on 0..100
    } const cases[] = {{Qt::Key_Left, 49},   {Qt::Key_Up, 49},       {Qt::Key_Right, 51}, {Qt::Key_Down, 51},
                       {Qt::Key_PageUp, 40}, {Qt::Key_PageDown, 60}, {Qt::Key_Home, 0},   {Qt::Key_End, 100}};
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
            // Putting the value back to 50 runs Change too, for instance from 49 after the left
            // key, so the count is cleared only after that.
            changes = 0;
            QTest::keyClick(&bar, c.key);
            EXPECT_EQ(bar.Value(), c.expected) << "key " << c.key << ", orientation " << orientation;
            EXPECT_EQ(changes, 1) << "key " << c.key << ", orientation " << orientation;
        }
    }
}

TEST(ScrollBarTest, RangesAreThirtyTwoBit) {
    QWidget top;
    NotificationLog log;
    auto bar = LoggedBar(&top, log);
    bar->SetMax(100000);
    // 70000 lies above both 16-bit limits, 32767 signed and 65535 unsigned, so a value cut to 16
    // bits would show.
    bar->SetValue(70000);
    EXPECT_EQ(bar->Value(), 70000);
    EXPECT_EQ(log.valuesSeen.back(), 70000);
}

TEST(ScrollBarLookTest, ADisabledBarDrawsNoThumb) {
    QWidget top;
    top.resize(200, 40);
    widgets::ScrollBar bar(Qt::Horizontal, &top);
    bar.setGeometry(0, 0, 200, 16);
    bar.SetMax(300);
    // The thumb's share is page / (range + page), here 100 / (300 + 100).
    bar.SetLargeChange(100);  // a thumb of a quarter of the track
    top.show();
    // The option repeats the bar's range, page and position by hand so that the style returns the
    // rectangles the bar is drawn with. Changing the setup above means changing these values too.
    QStyleOptionSlider option;
    option.initFrom(&bar);
    option.orientation = Qt::Horizontal;
    option.minimum = 0;
    option.maximum = 300;
    option.pageStep = 100;
    option.sliderPosition = 0;
    const QRect thumb = bar.style()->subControlRect(QStyle::CC_ScrollBar, &option, QStyle::SC_ScrollBarSlider, &bar);
    const QRect groove = bar.style()->subControlRect(QStyle::CC_ScrollBar, &option, QStyle::SC_ScrollBarGroove, &bar);
    // The free track to the right must be longer than the thumb, or the second sample would
    // overlap it and the comparison would mean nothing.
    ASSERT_GT(groove.right() - thumb.right(), thumb.width());
    // The middle row through the thumb and through the far end of the track.
    auto middleRow = [&](const QImage& image, int left, int width) {
        std::vector<QRgb> row;
        for (int x = left; x < left + width; ++x) row.push_back(image.pixel(x, thumb.center().y()));
        return row;
    };
    // Two pixels are left out at either end of the thumb to keep its edges out of the sample.
    const int width = thumb.width() - 4;
    const QImage enabled = bar.grab().toImage();
    EXPECT_NE(middleRow(enabled, thumb.left() + 2, width), middleRow(enabled, groove.right() - width - 2, width));
    bar.SetEnabled(false);
    const QImage disabled = bar.grab().toImage();
    // With no thumb drawn, the place where it was looks the same as the empty end of the track.
    EXPECT_EQ(middleRow(disabled, thumb.left() + 2, width), middleRow(disabled, groove.right() - width - 2, width));
}

}  // namespace
