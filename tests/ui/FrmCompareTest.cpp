// The comparison window as the user meets it through the main window: opened
// with C, its panes' methods, pixels, times and reuse of the main window's
// results, zoom and pan in step, the split divider, the difference view and
// its figures, the status line, saving either pane, and a pane made again
// when the main window releases the result it shared.
#include <gtest/gtest.h>

#include <QApplication>
#include <QComboBox>
#include <QFile>
#include <QLabel>
#include <QPushButton>
#include <QRegularExpression>
#include <QTest>
#include <QWheelEvent>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <limits>

#include "fileio/PictureFile.h"
#include "platform/gdi/Gdi.h"
#include "resize/ImageResize.h"
#include "resize/Methods.h"
#include "support/UiTestSupport.h"
#include "ui/FrmCompare.h"

namespace {

// Gives the expected colour in the form QImage::pixel returns, so the two compare directly. A
// pixel takes three bytes in blue, green, red order, hence red from p[2], and row y starts y *
// Stride() bytes after Pointer(). Pixel (2, 1) with a stride of 80 is at byte 80 + 6 = 86. There
// is no bounds check: `at` must lie inside the image and its pixels must still be held.
QRgb PixelOf(const CImage& image, QPoint at) {
    const std::uint8_t* p = image.Pointer() + std::size_t(at.y()) * image.Stride() + 3 * std::size_t(at.x());
    return qRgb(p[2], p[1], p[0]);
}

// A file that cannot be opened gives an empty array, the same as an empty file. Callers must
// therefore check for emptiness before comparing two results, or two missing files would count as
// equal.
QByteArray FileBytes(const QString& path) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) return {};
    return file.readAll();
}

// Each device pixel of `pane` in `frame` shows the pixel of `expected` the view
// says is there, or the background where it says none is.
::testing::AssertionResult PaneShows(const CompareView& view, const QImage& frame, const QRect& pane, int fromX,
                                     int toX, const CImage& expected) {
    // Counts device pixels that showed a result pixel. Without it a pane that is background
    // throughout, with a view that reports no pixel anywhere, would pass.
    int shown = 0;
    for (int y = pane.top(); y <= pane.bottom(); ++y) {
        // fromX and toX are offsets from the pane's left edge, with toX excluded, so the split
        // view's two sides can be checked as 0 to 100 and 101 to the width. The row loop uses <=
        // because QRect::bottom() is the last row inside.
        for (int x = pane.left() + fromX; x < pane.left() + toX; ++x) {
            // The view's own mapping picks the pixel to expect, so this proves that painting and
            // ResultPixelAt agree, not that the mapping itself is right. Tests that depend on the
            // mapping check its positions separately.
            const std::optional<QPoint> at = view.ResultPixelAt(QPointF(x, y));
            const QRgb want = at ? PixelOf(expected, *at) : CompareView::kBackground;
            if (frame.pixel(x, y) != want) {
                return ::testing::AssertionFailure() << "device pixel " << x << "," << y << " shows " << std::hex
                                                     << frame.pixel(x, y) << ", not " << want;
            }
            shown += at.has_value();
        }
    }
    if (shown == 0) return ::testing::AssertionFailure() << "the pane shows no result pixel";
    return ::testing::AssertionSuccess();
}

// The mouse moved over `widget` to `at`, no button held.
void Hover(QWidget* widget, QPoint at) {
    // The event is built by hand and handed straight to the widget, so the handler has run when
    // this returns and the real pointer's place does not matter. With no button in it, it reads as
    // a hover and not as a drag.
    QMouseEvent event(QEvent::MouseMove, QPointF(at), widget->mapToGlobal(QPointF(at)), Qt::NoButton, Qt::NoButton,
                      Qt::NoModifier);
    QApplication::sendEvent(widget, &event);
}

void Wheel(QWidget* widget, QPointF at, QPoint angle, Qt::KeyboardModifiers modifiers) {
    // `angle` is in Qt's eighths of a degree, where 120 is one notch of a common wheel. The pixel
    // delta stays empty, so a handler has just the angle to go by.
    QWheelEvent event(at, widget->mapToGlobal(at), QPoint(), angle, Qt::NoButton, modifiers, Qt::NoScrollPhase, false);
    QApplication::sendEvent(widget, &event);
}

// Drives the comparison window through the main window that WindowTest builds. The comparison
// window is a child of FrmMain and belongs to it, so the helpers hand out plain pointers, which
// dangle once that window has been closed and its deletion delivered.
class CompareTest : public uitest::WindowTest {
protected:
    // Opens a w x h fixture, generates `methods` in turn, selects `selected`
    // in the main window and presses C there.
    FrmCompare* OpenCompare(int width, int height, std::initializer_list<int> methods = {}, int selected = 2) {
        // The picture comes first, since the methods run on it, and the selection comes last,
        // because pane A starts on whatever method is selected when C is pressed. With the default
        // arguments nothing has been generated, so A starts on method 2, B on method 0, and both
        // panes make their own bitmaps.
        OpenFile(Fixture(width, height));
        for (const int method : methods) {
            window->CboScale->setCurrentIndex(method);
            ClickGenerate();
        }
        window->CboScale->setCurrentIndex(selected);
        return PressC();
    }
    FrmCompare* PressC() {
        // C is the main window's key: pressed there, with that window in front.
        QApplication::setActiveWindow(window.get());
        QTest::keyClick(window.get(), Qt::Key_C);
        // Finds the window whether this key press made it or an earlier one did, and gives null
        // when C opened nothing. Tests assert on the pointer before using it.
        FrmCompare* compare = window->findChild<FrmCompare*>();
        if (compare != nullptr) {
            // A fixed size keeps the fixtures in proportion to the panes: a 74 x 46 result fits in
            // one, a 600 x 400 result does not. The events are run here so that the resize has
            // been delivered before a test reads PaneRect or DeviceSize.
            compare->resize(520, 360);
            QCoreApplication::processEvents();
        }
        return compare;
    }
    // Runs the catalogue's method afresh on the main window's present picture at the comparison's
    // target size, so the reference does not come from the bitmap a pane holds. After another
    // picture is opened it no longer describes panes made from the earlier one. `method` must be a
    // valid index into Methods().
    std::shared_ptr<CImage> Expected(const FrmCompare& compare, std::size_t method) {
        return ImageResize::Methods()[method].resize(*window->SourceImage, compare.TargetWidth(),
                                                     compare.TargetHeight());
    }
    // QComboBox emits activated for a choice made by the user, not for setCurrentIndex. The signal
    // is sent by hand so that the window reacts as it would to a click in the list.
    static void Choose(QComboBox* list, int index) {
        list->setCurrentIndex(index);
        emit list->activated(index);
    }
    // Grabbing makes the view paint at once, so this also serves to force a paint. The image is
    // indexed in device pixels, the unit PaneRect and ResultPixelAt work in.
    static QImage Frame(FrmCompare& compare) { return compare.View->grab().toImage(); }
    std::string Target(const char* name) { return folder.filePath(name).toStdString(); }
};

// ---------------------------------------------------------------------------
// Opening

TEST_F(CompareTest, WithoutAPictureCSaysOpenOneAndOpensNothing) {
    EXPECT_EQ(PressC(), nullptr);
    ASSERT_EQ(messages->shown.size(), 1u);
    EXPECT_EQ(messages->shown[0].text, "请打开图片");
    EXPECT_EQ(messages->shown[0].style, widgets::MB_OK | widgets::MB_ICONERROR);
}

TEST_F(CompareTest, COpensOneWindowAtTheSlidersFactorAndAgainFollowsPictureAndFactor) {
    FrmCompare* compare = OpenCompare(20, 10);
    ASSERT_NE(compare, nullptr);
    EXPECT_TRUE(compare->isVisible());
    EXPECT_TRUE(compare->windowTitle().startsWith("方法比较")) << compare->windowTitle().toStdString();
    EXPECT_EQ(compare->TargetWidth(), 40);
    EXPECT_EQ(compare->TargetHeight(), 20);
    EXPECT_EQ(compare->View->Scale(), 1.0);  // opens at 1:1

    // The window is already open, so the new factor takes effect at the next C: 20 x 4 = 80 wide.
    // The same pointer coming back shows that the window was reused and not replaced.
    window->SolScale->SetValue(20);  // 400 %
    EXPECT_EQ(PressC(), compare);
    EXPECT_EQ(window->findChildren<FrmCompare*>().size(), 1);
    EXPECT_EQ(compare->TargetWidth(), 80);
    EXPECT_EQ(compare->PaneA().image->Width(), 80);

    // The factor stays at 400 %, so 7 x 5 becomes 28 x 20.
    OpenFile(Fixture(7, 5));
    EXPECT_EQ(PressC(), compare);
    EXPECT_EQ(compare->TargetWidth(), 28);
    EXPECT_EQ(compare->PaneB().image->Height(), 20);
    EXPECT_TRUE(messages->shown.empty());

    // Closed, it is gone with its results; C makes a new one.
    compare->close();
    // The closed window is deleted through a posted DeferredDelete event, which processEvents does
    // not deliver here. Sending it explicitly ends the window's life before the children are
    // counted.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_TRUE(window->findChildren<FrmCompare*>().isEmpty());
    EXPECT_NE(PressC(), nullptr);
}

// One starting situation and the methods it must lead to. `a` equals `selected` in each row. `b`
// is the method generated just before the latest one, or 0 where fewer than two were generated:
// {1, 2} gives 1 and {2, 0, 1} gives 0.
struct StartCase {
    const char* name;
    std::vector<int> generated;  // methods generated in the main window, in turn
    int selected;                // the main window's method when C is pressed
    std::size_t a, b;            // the panes' methods
};

class CompareStartTest : public CompareTest, public ::testing::WithParamInterface<StartCase> {};

TEST_P(CompareStartTest, AStartsOnTheMainWindowsMethodAndBOnThePreviousResults) {
    const StartCase& c = GetParam();
    OpenFile(Fixture(9, 6));
    for (const int method : c.generated) {
        window->CboScale->setCurrentIndex(method);
        ClickGenerate();
    }
    window->CboScale->setCurrentIndex(c.selected);
    FrmCompare* compare = PressC();
    ASSERT_NE(compare, nullptr);
    EXPECT_EQ(compare->PaneA().method, c.a);
    EXPECT_EQ(compare->PaneB().method, c.b);
    EXPECT_EQ(std::size_t(compare->CboMethodA->currentIndex()), c.a);
    EXPECT_EQ(std::size_t(compare->CboMethodB->currentIndex()), c.b);
    // Every method of the catalogue, in its order, in both lists.
    const auto methods = ImageResize::Methods();
    // An assertion and not an expectation, so that a list of another length stops the test before
    // the labels are compared index by index.
    ASSERT_EQ(std::size_t(compare->CboMethodB->count()), methods.size());
    for (std::size_t i = 0; i < methods.size(); ++i) {
        EXPECT_EQ(compare->CboMethodA->itemText(int(i)).toStdString(), methods[i].label);
        EXPECT_EQ(compare->CboMethodB->itemText(int(i)).toStdString(), methods[i].label);
    }
}

INSTANTIATE_TEST_SUITE_P(Starts, CompareStartTest,
                         ::testing::Values(StartCase{"NoResult", {}, 2, 2, 0}, StartCase{"OneResult", {1}, 1, 1, 0},
                                           StartCase{"TwoResults", {1, 2}, 0, 0, 1},
                                           StartCase{"ThreeResults", {2, 0, 1}, 2, 2, 0}),
                         [](const auto& info) { return std::string(info.param.name); });

// ---------------------------------------------------------------------------
// Panes

TEST_F(CompareTest, PanesTakeTheMainWindowsResultsOfTheirMethodAndSizeAndTimeTheirRuns) {
    // At 200 % both results are 24 x 16, the comparison's target size, so both panes can use them.
    // The raw pointers are compared below because equal pixels alone would not tell sharing from
    // copying.
    FrmCompare* compare = OpenCompare(12, 8, {1, 2}, 2);  // result bilinear, previous halftone
    ASSERT_NE(compare, nullptr);
    EXPECT_EQ(compare->PaneA().image.get(), window->ResultImage.get());
    EXPECT_EQ(compare->PaneB().image.get(), window->PreviousResult.get());
    EXPECT_TRUE(compare->PaneA().fromMainWindow);
    EXPECT_TRUE(compare->PaneB().fromMainWindow);
    // Matches the whole label: the size, the median time in milliseconds with optional thousands
    // commas and three decimals, then the number of runs, which is captured. The time differs from
    // machine to machine, so just its form is checked, while the run count must lie between
    // kMinRuns and kMaxRuns.
    const QRegularExpression timeText("^24×16　[0-9,]+\\.[0-9]{3} 毫秒（([0-9]+) 次的中位数）$");
    for (QLabel* label : {compare->LblPaneA, compare->LblPaneB}) {
        const QRegularExpressionMatch match = timeText.match(label->text());
        ASSERT_TRUE(match.hasMatch()) << label->text().toStdString();
        EXPECT_GE(match.captured(1).toInt(), FrmCompare::kMinRuns);
        EXPECT_LE(match.captured(1).toInt(), FrmCompare::kMaxRuns);
    }
    EXPECT_GE(compare->PaneA().runs, FrmCompare::kMinRuns);

    // A method of neither result is made and kept by the pane; one method in
    // both panes is one bitmap.
    Choose(compare->CboMethodA, 0);
    EXPECT_EQ(compare->PaneA().method, 0u);
    EXPECT_FALSE(compare->PaneA().fromMainWindow);
    EXPECT_NE(compare->PaneA().image.get(), window->ResultImage.get());
    // Pane A already holds method 0 at this size, so B must take that very bitmap. Comparing the
    // shared pointers proves it.
    Choose(compare->CboMethodB, 0);
    EXPECT_EQ(compare->PaneB().image, compare->PaneA().image);

    // Another factor: nothing of the main window fits.
    window->SolScale->SetValue(0);
    PressC();
    EXPECT_FALSE(compare->PaneA().fromMainWindow);
    EXPECT_EQ(compare->PaneA().image->Width(), 12);
}

TEST_F(CompareTest, TheWindowHoldsAtMostTwoResultBitmapsOfItsOwnAndClosingGivesThemBack) {
    OpenFile(Fixture(30, 20));
    ClickGenerate();
    window->SolScale->SetValue(5);  // no result of the main window at this factor
    // Read after the main window has made its own bitmaps and after the slider has moved, so the
    // differences below count just what the comparison window adds.
    const int before = platform::LiveBitmaps();
    FrmCompare* compare = PressC();
    ASSERT_NE(compare, nullptr);
    EXPECT_EQ(platform::LiveBitmaps() - before, 2);
    // Each change must release the bitmap it replaces. The order ends with A on 0 and B on 1, two
    // different methods, so exactly two bitmaps are due; one more would mean that an old result
    // was still held.
    Choose(compare->CboMethodB, 1);
    Choose(compare->CboMethodA, 0);
    EXPECT_EQ(platform::LiveBitmaps() - before, 2);
    Choose(compare->CboMethodA, 1);  // both halftone: one bitmap
    EXPECT_EQ(platform::LiveBitmaps() - before, 1);
    compare->close();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_EQ(platform::LiveBitmaps(), before);
}

// The methods for panes A and B. Over the three rows below each of the methods 0, 1 and 2 appears
// once in A and once in B, so a mix-up of the panes shows for any of them.
struct PairCase {
    const char* name;
    int a, b;
};

class ComparePixelsTest : public CompareTest, public ::testing::WithParamInterface<PairCase> {};

TEST_P(ComparePixelsTest, AtOneToOneThePanesShowResizeImagesResultsPixelForPixel) {
    FrmCompare* compare = OpenCompare(37, 23);  // 74 x 46: smaller than a pane, centred in it
    ASSERT_NE(compare, nullptr);
    Choose(compare->CboMethodA, GetParam().a);
    Choose(compare->CboMethodB, GetParam().b);
    const CompareView& view = *compare->View;
    const QImage frame = Frame(*compare);
    // PaneShows and the gap check index the frame with the view's device coordinates, which holds
    // only if the two sizes agree.
    ASSERT_EQ(frame.size(), view.DeviceSize());
    for (int pane = 0; pane < 2; ++pane) {
        const int method = pane == 0 ? GetParam().a : GetParam().b;
        const QRect rect = view.PaneRect(pane);
        EXPECT_TRUE(PaneShows(view, frame, rect, 0, rect.width(), *Expected(*compare, std::size_t(method))))
            << "pane " << pane;
        // One result pixel to one device pixel, the whole result in view.
        const QPoint first = rect.topLeft() + QPoint((rect.width() - 74) / 2, (rect.height() - 46) / 2);
        // These positions are worked out from the centring and not from the view, which ties
        // ResultPixelAt to fixed places: the first pixel, its right-hand neighbour, and the last
        // one, (73, 45) of 74 x 46. A scale other than 1:1 would miss the last.
        for (const QPoint step : {QPoint(0, 0), QPoint(1, 0), QPoint(73, 45)}) {
            EXPECT_EQ(view.ResultPixelAt(QPointF(first + step)), step) << "pane " << pane;
        }
    }
    // The gap between the panes shows neither.
    EXPECT_EQ(frame.pixel(view.PaneRect(1).left() - 1, 10), CompareView::kGap);
}

INSTANTIATE_TEST_SUITE_P(Methods, ComparePixelsTest,
                         ::testing::Values(PairCase{"BilinearNearest", 2, 0}, PairCase{"HalftoneBilinear", 1, 2},
                                           PairCase{"NearestHalftone", 0, 1}),
                         [](const auto& info) { return std::string(info.param.name); });

// ---------------------------------------------------------------------------
// Zoom and pan

TEST_F(CompareTest, PlusAndMinusZoomByFactorsOfTwoFromAnEighthTo32AboutTheCursor) {
    FrmCompare* compare = OpenCompare(300, 200);  // 600 x 400, larger than a pane
    ASSERT_NE(compare, nullptr);
    CompareView& view = *compare->View;
    // Whole-number offsets, so toPoint() in the next step loses nothing and the cursor the view
    // records can equal this point exactly. The zoom keys work about that recorded position, hence
    // the assertion on it.
    const QPointF cursor = QPointF(view.PaneRect(0).topLeft()) + QPointF(61, 47);
    Hover(&view, cursor.toPoint());
    ASSERT_EQ(view.CursorPosition(), cursor);
    const std::optional<QPoint> under = view.ResultPixelAt(cursor);
    ASSERT_TRUE(under);
    // The sixth press asks for 64 and must stay at 32. The result pixel under the cursor is
    // compared after every step, so drift cannot build up unnoticed across several zooms.
    for (const double expected : {2.0, 4.0, 8.0, 16.0, 32.0, 32.0}) {
        QTest::keyClick(compare, Qt::Key_Plus);
        EXPECT_EQ(view.Scale(), expected);
        EXPECT_EQ(view.ResultPixelAt(cursor), under) << "at " << expected;
    }
    EXPECT_EQ(compare->LblZoom->text(), "缩放 3200%");
    QTest::keyClick(compare, Qt::Key_F);
    EXPECT_EQ(view.Scale(), 1.0);
    EXPECT_EQ(view.ResultPixelAt(cursor), under);
    // Starting from 1:1, the fourth press would give 0.0625 and must stay at 0.125, the lower
    // limit.
    for (const double expected : {0.5, 0.25, 0.125, 0.125}) {
        QTest::keyClick(compare, Qt::Key_Minus);
        EXPECT_EQ(view.Scale(), expected);
    }
    EXPECT_EQ(compare->LblZoom->text(), "缩放 12.5%");

    // Ctrl+wheel, a notch a step, about the cursor too.
    QTest::keyClick(compare, Qt::Key_F);
    Wheel(&view, cursor, QPoint(0, 120), Qt::ControlModifier);
    EXPECT_EQ(view.Scale(), 2.0);
    EXPECT_EQ(view.ResultPixelAt(cursor), under);
    // Parts of a notch add up: 60 changes nothing, the next 60 completes 120 and gives one step to
    // 4. The -240 that follows is two whole notches in a single event, so the scale goes from 4 to
    // 1.
    Wheel(&view, cursor, QPoint(0, 60), Qt::ControlModifier);
    EXPECT_EQ(view.Scale(), 2.0);  // half a notch: not yet
    Wheel(&view, cursor, QPoint(0, 60), Qt::ControlModifier);
    EXPECT_EQ(view.Scale(), 4.0);
    Wheel(&view, cursor, QPoint(0, -240), Qt::ControlModifier);
    EXPECT_EQ(view.Scale(), 1.0);
}

TEST_F(CompareTest, ZeroFitsTheWholeResultInAPaneAndAnyZoomDrawsCrispSquares) {
    FrmCompare* compare = OpenCompare(150, 100);
    ASSERT_NE(compare, nullptr);
    CompareView& view = *compare->View;
    QTest::keyClick(compare, Qt::Key_0);
    const QRect pane = view.PaneRect(0);
    // The result is 300 x 200, and the smaller of the two ratios is the largest scale at which
    // both sides fit. The outcome need not be a power of two, unlike the scales the zoom keys
    // reach from 1:1.
    EXPECT_DOUBLE_EQ(view.Scale(), std::min(pane.width() / 300.0, pane.height() / 200.0));
    const QImage fitted = Frame(*compare);
    EXPECT_TRUE(PaneShows(view, fitted, pane, 0, pane.width(), *compare->PaneA().image));
    // Both corners of the result are on screen.
    bool topLeft = false, bottomRight = false;
    // Asks the mapping at each device pixel of the pane. When the fit is below 1:1 some result
    // pixels get no device pixel of their own, so finding both (0, 0) and (299, 199) shows that
    // the edges are neither cut off nor skipped.
    for (int y = pane.top(); y <= pane.bottom(); ++y) {
        for (int x = pane.left(); x <= pane.right(); ++x) {
            const auto at = view.ResultPixelAt(QPointF(x, y));
            topLeft |= at == QPoint(0, 0);
            bottomRight |= at == QPoint(299, 199);
        }
    }
    EXPECT_TRUE(topLeft && bottomRight);

    // At 4x each result pixel is a 4 x 4 square of its own colour.
    QTest::keyClick(compare, Qt::Key_F);
    QTest::keyClick(compare, Qt::Key_Plus);
    QTest::keyClick(compare, Qt::Key_Plus);
    const QImage zoomed = Frame(*compare);
    EXPECT_TRUE(PaneShows(view, zoomed, pane, 0, pane.width(), *compare->PaneA().image));
    const QPoint start = pane.topLeft() + QPoint(40, 40);
    const QPoint pixel = *view.ResultPixelAt(QPointF(start));
    int square = 0;
    // Looks at 16 columns, from 8 left of `start` to 7 right of it. A square 4 wide that contains
    // `start` reaches at most 3 columns to either side, so it lies wholly within the range and the
    // count must be 4.
    for (int x = start.x() - 8; x < start.x() + 8; ++x) square += view.ResultPixelAt(QPointF(x, start.y())) == pixel;
    EXPECT_EQ(square, 4);
}

TEST_F(CompareTest, DraggingAndTheWheelPanBothPanesInStep) {
    FrmCompare* compare = OpenCompare(150, 100);
    ASSERT_NE(compare, nullptr);
    CompareView& view = *compare->View;
    QTest::keyClick(compare, Qt::Key_Plus);  // 2x
    const QPointF start = view.Origin();
    const QPoint from = view.PaneRect(0).topLeft() + QPoint(100, 80);
    QTest::mousePress(&view, Qt::LeftButton, Qt::NoModifier, from);
    QTest::mouseMove(&view, from + QPoint(-30, -20));
    QTest::mouseRelease(&view, Qt::LeftButton, Qt::NoModifier, from + QPoint(-30, -20));
    // 30 x 20 device pixels at 2x: 15 x 10 result pixels further on.
    EXPECT_EQ(view.Origin(), start + QPointF(15, 10));

    // The distance of a wheel pan is left open and just its direction is checked. With Shift the
    // same turn must move x alone, which is why y is compared for equality with the position
    // before it.
    Wheel(&view, QPointF(from), QPoint(0, -120), Qt::NoModifier);  // towards the user: further down
    EXPECT_GT(view.Origin().y(), start.y() + 10);
    const QPointF afterWheel = view.Origin();
    Wheel(&view, QPointF(from), QPoint(0, -120), Qt::ShiftModifier);  // sideways
    EXPECT_EQ(view.Origin().y(), afterWheel.y());
    EXPECT_GT(view.Origin().x(), afterWheel.x());

    // The same place of the result in both panes, each pane its own result.
    const QRect a = view.PaneRect(0), b = view.PaneRect(1);
    // The same offset from each pane's top-left corner must map to the same result pixel,
    // including the last device pixel of pane A. That is what keeps the two panes in step after
    // both kinds of pan.
    for (const QPoint p : {QPoint(3, 4), QPoint(77, 51), QPoint(a.width() - 1, a.height() - 1)}) {
        EXPECT_EQ(view.ResultPixelAt(QPointF(a.topLeft() + p)), view.ResultPixelAt(QPointF(b.topLeft() + p)));
    }
    const QImage frame = Frame(*compare);
    EXPECT_TRUE(PaneShows(view, frame, a, 0, a.width(), *Expected(*compare, compare->PaneA().method)));
    EXPECT_TRUE(PaneShows(view, frame, b, 0, b.width(), *Expected(*compare, compare->PaneB().method)));
}

// ---------------------------------------------------------------------------
// Split and difference views

TEST_F(CompareTest, TheSplitViewShowsALeftOfTheDividerAndBRightOfItAndTheDividerFollowsTheMouse) {
    FrmCompare* compare = OpenCompare(600, 200);  // wider than the window
    ASSERT_NE(compare, nullptr);
    CompareView& view = *compare->View;
    // The keys are the window's, whatever control has the focus.
    QTest::keyClick(compare->CboMethodA, Qt::Key_2);
    EXPECT_EQ(view.ViewMode(), CompareView::Mode::Split);
    EXPECT_TRUE(compare->CmdSplit->isChecked());
    const QRect whole = view.PaneRect(0);
    EXPECT_EQ(whole, QRect(QPoint(0, 0), view.DeviceSize()));

    const int y = whole.height() / 2;
    // Pressed two columns beside the divider, which still counts as grabbing it. The divider then
    // goes to the mouse's own column, 100, with the two columns of offset dropped.
    QTest::mousePress(&view, Qt::LeftButton, Qt::NoModifier, QPoint(view.DividerColumn() + 2, y));
    QTest::mouseMove(&view, QPoint(100, y));
    QTest::mouseRelease(&view, Qt::LeftButton, Qt::NoModifier, QPoint(100, y));
    EXPECT_EQ(view.DividerColumn(), 100);
    // Read after the divider was moved, as the base for the pan below. At 1:1 a drag of 10 device
    // pixels to the left moves the origin 10 result pixels to the right.
    const QPointF origin = view.Origin();  // the picture stayed

    const QImage frame = Frame(*compare);
    // Columns 0 to 99 belong to A, column 100 is the divider itself, and B starts at 101. Each
    // side is compared over the full height.
    EXPECT_TRUE(PaneShows(view, frame, whole, 0, 100, *compare->PaneA().image));
    EXPECT_EQ(frame.pixel(100, y), CompareView::kDivider);
    EXPECT_TRUE(PaneShows(view, frame, whole, 101, whole.width(), *compare->PaneB().image));

    // Away from the divider the left button pans.
    QTest::mousePress(&view, Qt::LeftButton, Qt::NoModifier, QPoint(200, y));
    QTest::mouseMove(&view, QPoint(190, y));
    QTest::mouseRelease(&view, Qt::LeftButton, Qt::NoModifier, QPoint(190, y));
    EXPECT_EQ(view.DividerColumn(), 100);
    EXPECT_EQ(view.Origin(), origin + QPointF(10, 0));
}

TEST_F(CompareTest, TheDifferenceViewAmplifiesEachBytesDifferenceAndGivesTheCommandLinesFigures) {
    FrmCompare* compare = OpenCompare(13, 9);  // nearest against bilinear at 200 %
    ASSERT_NE(compare, nullptr);
    Choose(compare->CboMethodA, 0);
    Choose(compare->CboMethodB, 2);
    EXPECT_TRUE(compare->LblDifference->text().isEmpty());  // measured for the difference view only
    QTest::keyClick(compare, Qt::Key_3);
    ASSERT_EQ(compare->View->ViewMode(), CompareView::Mode::Difference);

    const std::shared_ptr<CImage> a = Expected(*compare, 0), b = Expected(*compare, 2);
    // The plain figures over the colour bytes.
    int largest = 0;
    // Each row is walked for its 26 x 3 = 78 colour bytes and not for its stride, so padding at
    // the end of a row cannot enter the sums. Rows are found through each image's own stride.
    std::uint64_t sum = 0, squares = 0;
    for (int y = 0; y < 18; ++y) {
        for (int x = 0; x < 26 * 3; ++x) {
            const int d = std::abs(a->Pointer()[y * a->Stride() + x] - b->Pointer()[y * b->Stride() + x]);
            largest = std::max(largest, d);
            sum += std::uint64_t(d);
            squares += std::uint64_t(d * d);
        }
    }
    // Equal results would give a mean square of zero and a division by zero in the PSNR below. The
    // check also makes sure that the picture really brings out a difference between the two
    // methods.
    ASSERT_GT(largest, 0);
    const double count = 26.0 * 3 * 18;
    char expected[160];
    // PSNR is 10 log10(255² / mean square error): a mean square of 65.025 gives 65025 / 65.025 =
    // 1000, so 30.00 dB. The means are taken over all 26 x 3 x 18 = 1404 bytes, the three channels
    // together.
    std::snprintf(expected, sizeof expected, "|A − B|：最大差 %d　平均差 %.4f　PSNR %.2f dB", largest,
                  double(sum) / count, 10 * std::log10(255.0 * 255.0 / (double(squares) / count)));
    EXPECT_EQ(compare->LblDifference->text().toStdString(), expected);

    const CompareView& view = *compare->View;
    const QImage frame = Frame(*compare);
    // At 1:1 the whole 26 x 18 result fits in the view, so exactly 468 device pixels must show it.
    // The count catches a cropped result, which the pixel-by-pixel comparison alone would let
    // through.
    int pixels = 0;
    for (int y = 0; y < frame.height(); ++y) {
        for (int x = 0; x < frame.width(); ++x) {
            const std::optional<QPoint> at = view.ResultPixelAt(QPointF(x, y));
            if (!at) {
                ASSERT_EQ(frame.pixel(x, y), CompareView::kBackground);
                continue;
            }
            const QRgb p = PixelOf(*a, *at), q = PixelOf(*b, *at);
            // Each channel is amplified by itself, so the colour of a difference shows which
            // channels differ.
            const QRgb want = qRgb(CompareView::DifferenceLevel(std::abs(qRed(p) - qRed(q))),
                                   CompareView::DifferenceLevel(std::abs(qGreen(p) - qGreen(q))),
                                   CompareView::DifferenceLevel(std::abs(qBlue(p) - qBlue(q))));
            ASSERT_EQ(frame.pixel(x, y), want) << x << "," << y;
            ++pixels;
        }
    }
    EXPECT_EQ(pixels, 26 * 18);

    // Equal results: no difference shows, and the figures say so.
    Choose(compare->CboMethodB, 0);
    EXPECT_EQ(compare->LblDifference->text().toStdString(),
              "|A − B|：最大差 0　平均差 0.0000　PSNR 无穷大（两结果相同）");
    EXPECT_EQ(Frame(*compare).pixel(view.DeviceSize().width() / 2, view.DeviceSize().height() / 2), qRgb(0, 0, 0));
}

TEST(DifferenceLevel, ZeroStaysBlackOneIsPlainlyVisibleAndLargerDifferencesAreNoDarker) {
    EXPECT_EQ(CompareView::DifferenceLevel(0), 0);
    EXPECT_EQ(CompareView::DifferenceLevel(1), 64);
    EXPECT_EQ(CompareView::DifferenceLevel(255), 255);
    // Stops at 254 because it looks one ahead, up to 255. Equal neighbours are allowed here, so
    // the check after it is needed to show that differences of 1 and 2 can be told apart.
    for (int d = 1; d < 255; ++d) EXPECT_LE(CompareView::DifferenceLevel(d), CompareView::DifferenceLevel(d + 1)) << d;
    EXPECT_LT(CompareView::DifferenceLevel(1), CompareView::DifferenceLevel(2));
}

// ---------------------------------------------------------------------------
// Status line

TEST_F(CompareTest, TheStatusLineGivesTheResultPixelUnderTheCursorAndBothValuesThere) {
    FrmCompare* compare = OpenCompare(300, 200);
    ASSERT_NE(compare, nullptr);
    CompareView& view = *compare->View;
    // At 2x device and result coordinates differ, so a status line that gave the cursor's device
    // position would fail.
    QTest::keyClick(compare, Qt::Key_Plus);
    const std::shared_ptr<CImage> a = Expected(*compare, compare->PaneA().method);
    const std::shared_ptr<CImage> b = Expected(*compare, compare->PaneB().method);
    auto channels = [](QRgb c) {
        return "红 " + std::to_string(qRed(c)) + " 绿 " + std::to_string(qGreen(c)) + " 蓝 " + std::to_string(qBlue(c));
    };
    // The same result pixel whichever pane the cursor is over.
    for (const int pane : {0, 1}) {
        const QPoint cursor = view.PaneRect(pane).topLeft() + QPoint(45, 33);
        Hover(&view, cursor);
        const QPoint at = *view.ResultPixelAt(QPointF(cursor));
        EXPECT_EQ(compare->LblStatus->text().toStdString(),
                  "位置 (" + std::to_string(at.x()) + ", " + std::to_string(at.y()) + ")　A：" +
                      channels(PixelOf(*a, at)) + "　B：" + channels(PixelOf(*b, at)));
    }
    // Another method for B: its values, the cursor where it was.
    const QPoint at = *view.ResultPixelAt(*view.CursorPosition());
    // Always a method other than B's present one, so the values are worked out anew. The cursor
    // has not moved since the loop, so the text must change without a new mouse event.
    const std::size_t other = compare->PaneB().method == 2 ? 0 : 2;
    Choose(compare->CboMethodB, int(other));
    EXPECT_TRUE(compare->LblStatus->text().endsWith(
        QString::fromStdString("　B：" + channels(PixelOf(*Expected(*compare, other), at)))))
        << compare->LblStatus->text().toStdString();

    QEvent leave(QEvent::Leave);
    QApplication::sendEvent(&view, &leave);
    EXPECT_TRUE(compare->LblStatus->text().isEmpty());
}

// ---------------------------------------------------------------------------
// Saving

TEST_F(CompareTest, CtrlSSavesAAndCtrlShiftSSavesBAsTheNameSays) {
    FrmCompare* compare = OpenCompare(11, 7);
    ASSERT_NE(compare, nullptr);
    Choose(compare->CboMethodA, 2);
    Choose(compare->CboMethodB, 0);
    // `typed` is the name the dialog returns and `written` the file that must appear. "a" gains
    // .bmp, while a name with an extension keeps it as typed, capitals included, and the extension
    // decides the format.
    struct Case {
        const char* typed;
        const char* written;
        bool paneB;
        fileio::OutputFormat format;
    };
    for (const Case& c :
         {Case{"a", "a.bmp", false, fileio::OutputFormat::Bmp}, Case{"b.PNG", "b.PNG", true, fileio::OutputFormat::Png},
          Case{"c.jpeg", "c.jpeg", false, fileio::OutputFormat::Jpeg},
          Case{"d.jpg", "d.jpg", true, fileio::OutputFormat::Jpeg}}) {
        // The answer has to be queued before the key press, because the save dialog takes it while
        // the key is being handled.
        dialog->Choose(Target(c.typed));
        QTest::keyClick(compare, Qt::Key_S, c.paneB ? Qt::ControlModifier | Qt::ShiftModifier : Qt::ControlModifier);
        ASSERT_TRUE(messages->shown.empty()) << messages->shown.front().text;
        const CImage& image = *(c.paneB ? compare->PaneB() : compare->PaneA()).image;
        const std::string reference = Target("reference");
        std::string error;
        // Encodes the pane's bitmap directly in the expected format, overwriting the same
        // reference file each time. Comparing whole files then checks the pane, the format and the
        // encoder's settings together.
        ASSERT_TRUE(fileio::WritePictureFile(reference, c.format,
                                             {image.Pointer(), image.Width(), image.Height(), image.Stride()}, error));
        const QByteArray written = FileBytes(QString::fromStdString(Target(c.written)));
        EXPECT_FALSE(written.isEmpty()) << c.written;
        EXPECT_EQ(written, FileBytes(QString::fromStdString(reference))) << c.written;
    }
    ASSERT_EQ(dialog->saveRequests.size(), 4u);
    EXPECT_EQ(dialog->saveRequests[0].Filter, window->CDlgSave.Filter);
    EXPECT_EQ(dialog->saveRequests[0].Flags, window->CDlgSave.Flags);
    EXPECT_EQ(dialog->saveRequests[0].DefaultExt, "bmp");
}

// ---------------------------------------------------------------------------
// A shared result released by the main window

TEST_F(CompareTest, APaneWhoseSharedResultTheMainWindowReleasedIsMadeAgainFromItsPicture) {
    FrmCompare* compare = OpenCompare(10, 6, {2}, 2);
    ASSERT_NE(compare, nullptr);
    ASSERT_TRUE(compare->PaneA().fromMainWindow);
    // Must be taken before the next file is opened. Expected reads the main window's picture,
    // which would then be the 5 x 5 one, while the pane has to be made again from the 10 x 6
    // picture it was opened with.
    const std::shared_ptr<CImage> before = Expected(*compare, 2);
    OpenFile(Fixture(5, 5));  // releases the main window's result's pixels
    // The pane still owns a share of the image object, but its pixels are gone. Whoever holds a
    // shared result must therefore check Pointer() and not just the shared pointer.
    ASSERT_EQ(compare->PaneA().image->Pointer(), nullptr);
    Frame(*compare);  // a paint finds the loss
    // The paint notices the loss, and the new bitmap is expected only once pending events have
    // run. The frame compared below is therefore grabbed afresh after this.
    QCoreApplication::processEvents();
    ASSERT_NE(compare->PaneA().image->Pointer(), nullptr);
    EXPECT_FALSE(compare->PaneA().fromMainWindow);
    const QImage frame = Frame(*compare);
    EXPECT_TRUE(
        PaneShows(*compare->View, frame, compare->View->PaneRect(0), 0, compare->View->PaneRect(0).width(), *before));
}

}  // namespace
