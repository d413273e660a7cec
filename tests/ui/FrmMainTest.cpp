// FrmMain driven through its real widgets: start-up state, the scale slider,
// the layout that follows the window, the scroll bars, the open and generate
// commands, the release of every context and bitmap, and what the viewport
// shows on screen.
#include <gtest/gtest.h>

#include <QApplication>
#include <QComboBox>
#include <QImage>
#include <QLineEdit>
#include <QPixmap>
#include <QPushButton>
#include <QRegularExpression>
#include <QTest>
#include <bit>
#include <cstring>

#include "platform/gdi/Gdi.h"
#include "resize/ScaleMath.h"
#include "support/TestNames.h"
#include "support/UiTestSupport.h"

namespace {

using uitest::WindowTest;

// Operates the window's real controls and reads the effect back from their geometry, the images it
// holds, the viewport's drawing surface and a grab of the screen. Most checks follow one path: the
// slider sets a factor, an open loads a picture, a generate makes a target from it, and the
// viewport and its bars adapt to what is shown. Failures are provoked through an observer on the
// drawing calls, which is global and has to be cleared after use. Counts of live contexts and
// bitmaps are compared with a count taken earlier in the same test, so that other live objects do
// not matter.
const QColor kWorkspace(0xAB, 0xAB, 0xAB);

// The position is relative to the parent control, so the picture's is relative to the viewport and
// turns negative when it is scrolled.
QRect Placement(const widgets::PictureBox* box) { return QRect(box->Left(), box->Top(), box->Width(), box->Height()); }
QRect Placement(const widgets::ScrollBar* bar) { return QRect(bar->Left(), bar->Top(), bar->Width(), bar->Height()); }

// ---------------------------------------------------------------------------
// Start-up

TEST_F(WindowTest, StartsWithTheSliderAtTenBilinearChosenAndAFittingViewport) {
    EXPECT_EQ(window->SolScale->Value(), 10);
    // Step 10 gives exactly 2, a value that single precision holds without error, so a plain
    // comparison is right here.
    EXPECT_EQ(window->ScaleFactor, 2.0f);
    EXPECT_EQ(window->TxtScale->text(), "200.00%");
    EXPECT_TRUE(window->TxtScale->isReadOnly());
    ASSERT_EQ(window->CboScale->count(), 3);
    EXPECT_EQ(window->CboScale->itemText(0), "最邻近插值");
    EXPECT_EQ(window->CboScale->itemText(1), "StretchBlt");
    EXPECT_EQ(window->CboScale->itemText(2), "双线性内插值");
    EXPECT_EQ(window->CboScale->currentIndex(), 2);
    EXPECT_FALSE(window->CboScale->isEditable());
    EXPECT_EQ(window->windowTitle(), "kronastul图像平滑放大");
    EXPECT_EQ(window->CmdOpen->text(), "打开(&O)");
    EXPECT_EQ(window->CmdScale->text(), "生成(&c)");
    EXPECT_EQ(window->CmdOpen->shortcut(), QKeySequence(Qt::ALT | Qt::Key_O));  // access keys
    EXPECT_EQ(window->CmdScale->shortcut(), QKeySequence(Qt::ALT | Qt::Key_C));
    EXPECT_EQ(window->size(), QSize(392, 293));
    EXPECT_EQ(window->windowIcon().availableSizes(), QList<QSize>{QSize(16, 16)});

    EXPECT_FALSE(window->HSol->Enabled());
    EXPECT_FALSE(window->VSol->Enabled());
    EXPECT_EQ(window->HSol->Value(), 0);
    EXPECT_EQ(window->VSol->Value(), 0);
    EXPECT_EQ(Placement(window->PicData), QRect(0, 0, 16, 16));
    // The last pixel of the 16 x 16 surface is read, so a surface that is smaller or was not
    // filled to its corner would be noticed.
    EXPECT_EQ(uitest::SurfacePixel(window->PicData->hDC(), 15, 15), QApplication::palette().color(QPalette::Window));
    EXPECT_EQ(window->PicClip->BackColor(), kWorkspace);

    // Both image objects exist from the start and are merely empty. Code that asks for Pointer()
    // therefore does not have to look for a missing object first; that changes when the window is
    // closed.
    ASSERT_TRUE(window->SourceImage && window->ResultImage);
    EXPECT_EQ(window->SourceImage->Pointer(), nullptr);
    EXPECT_EQ(window->ResultImage->Pointer(), nullptr);
    EXPECT_FALSE(window->OpenedOnce);
    EXPECT_EQ(window->CDlgOpen.Filter,
              "图像文件(*.bmp;*.jpg;*.gif)|*.bmp;*.jpg;*.gif"
              "|所有图像(*.bmp;*.dib;*.jpg;*.jpeg;*.jpe;*.gif;*.png;*.tif;*.tiff;*.webp)"
              "|*.bmp;*.dib;*.jpg;*.jpeg;*.jpe;*.gif;*.png;*.tif;*.tiff;*.webp"
              "|所有文件 (*)|*");
    EXPECT_EQ(window->CDlgOpen.Flags, 4100);
    EXPECT_EQ(window->CDlgSave.Filter, "BMP位图(*.bmp)|*.bmp|PNG图像(*.png)|*.png|JPEG图像(*.jpg;*.jpeg)|*.jpg;*.jpeg");
    EXPECT_EQ(window->CDlgSave.Flags, 2054);
    EXPECT_EQ(window->CDlgSave.DefaultExt, "bmp");
}

TEST_F(WindowTest, TopRowKeepsItsDesignGeometryAndTabOrderFollowsTheDesign) {
    EXPECT_EQ(window->CmdOpen->geometry(), QRect(0, 0, 52, 20));
    EXPECT_EQ(window->SolScale->geometry(), QRect(106, 2, 100, 16));
    EXPECT_EQ(window->TxtScale->geometry(), QRect(206, 1, 48, 18));
    EXPECT_EQ(window->CboScale->geometry(), QRect(254, 0, 84, 20));
    EXPECT_EQ(window->CmdScale->geometry(), QRect(340, 0, 52, 20));
    EXPECT_EQ(window->SolScale->Min(), -30);
    EXPECT_EQ(window->SolScale->Max(), 30);
    EXPECT_EQ(window->SolScale->LargeChange(), 10);
    EXPECT_EQ(window->SolScale->SmallChange(), 1);

    const std::vector<QWidget*> expected = {window->PicRect,  window->VSol,    window->HSol,     window->PicClip,
                                            window->PicData,  window->CmdOpen, window->SolScale, window->TxtScale,
                                            window->CboScale, window->CmdScale};
    std::vector<QWidget*> chain;
    QWidget* next = window->PicRect;
    // The focus chain is a ring that can also hold widgets not listed here, so it is walked from
    // PicRect and filtered. The guard ends the walk after 200 steps if a listed control is not in
    // the ring. The order is compared, not the distance between controls.
    for (int guard = 0; guard < 200 && chain.size() < expected.size(); ++guard, next = next->nextInFocusChain()) {
        if (std::find(expected.begin(), expected.end(), next) != expected.end()) chain.push_back(next);
    }
    EXPECT_EQ(chain, expected);
}

TEST_F(WindowTest, TabReachesTheScaleSliderAndItsKeysStepTheFactor) {
    window->CmdOpen->setFocus();
    ASSERT_EQ(window->focusWidget(), window->CmdOpen);
    QTest::keyClick(window->CmdOpen, Qt::Key_Tab);
    ASSERT_EQ(window->focusWidget(), window->SolScale);
    QTest::keyClick(window->SolScale, Qt::Key_Right);
    EXPECT_EQ(window->SolScale->Value(), 11);
    EXPECT_EQ(window->TxtScale->text(), "214.35%");
    // Page Down adds the large change of 10 to step 11, and step 21 is a factor of about 4.2871.
    // The key raises the value, as it does on a scroll bar.
    QTest::keyClick(window->SolScale, Qt::Key_PageDown);
    EXPECT_EQ(window->TxtScale->text(), "428.71%");
}

TEST_F(WindowTest, TabReachesTheViewportsBarsOnceThePictureOverflows) {
    // The picture is larger than the 372 x 253 viewport both ways, which enables both bars. A
    // disabled bar would be passed over by Tab.
    OpenFile(Fixture(600, 500));
    window->PicRect->setFocus();
    QTest::keyClick(window->PicRect, Qt::Key_Tab);
    ASSERT_EQ(window->focusWidget(), window->VSol);
    QTest::keyClick(window->VSol, Qt::Key_Down);
    EXPECT_EQ(window->PicData->Top(), -1);
    QTest::keyClick(window->VSol, Qt::Key_Tab);
    ASSERT_EQ(window->focusWidget(), window->HSol);
    QTest::keyClick(window->HSol, Qt::Key_End);
    // End moves the bar to its maximum of 600 - 372 = 228, which puts the picture's right edge on
    // the viewport's.
    EXPECT_EQ(window->PicData->Left(), window->PicClip->Width() - 600);
}

// ---------------------------------------------------------------------------
// Scale slider

struct SliderCase {
    int step;
    std::uint32_t factorBits;  // the single-precision ScaleFactor, exactly
    const char* text;
};

class SliderTest : public WindowTest, public ::testing::WithParamInterface<SliderCase> {};

TEST_P(SliderTest, StepGivesFactorAndPercentText) {
    const SliderCase& c = GetParam();
    window->SolScale->SetValue(c.step);
    // The bits are compared, but the message prints both as numbers, since raw bits would be hard
    // to read.
    EXPECT_EQ(std::bit_cast<std::uint32_t>(window->ScaleFactor), c.factorBits)
        << c.step << ": " << window->ScaleFactor << " vs " << std::bit_cast<float>(c.factorBits);
    EXPECT_EQ(window->TxtScale->text().toStdString(), c.text);
}

// The rows follow 2^(step / 10): step 5 gives the square root of 2, so 1.4142135 and 141.42%, and
// step -30 gives 1/8. The two ends of the slider, the steps around 0 and several exact powers of
// two are included.
INSTANTIATE_TEST_SUITE_P(Steps, SliderTest,
                         ::testing::Values(SliderCase{-30, std::bit_cast<std::uint32_t>(0.125f), "12.50%"},
                                           SliderCase{-29, std::bit_cast<std::uint32_t>(0.13397168f), "13.40%"},
                                           SliderCase{-20, std::bit_cast<std::uint32_t>(0.25f), "25.00%"},
                                           SliderCase{-10, std::bit_cast<std::uint32_t>(0.5f), "50.00%"},
                                           SliderCase{-5, std::bit_cast<std::uint32_t>(0.70710677f), "70.71%"},
                                           SliderCase{-2, std::bit_cast<std::uint32_t>(0.8705506f), "87.06%"},
                                           SliderCase{-1, std::bit_cast<std::uint32_t>(0.933033f), "93.30%"},
                                           SliderCase{0, std::bit_cast<std::uint32_t>(1.0f), "100.00%"},
                                           SliderCase{1, std::bit_cast<std::uint32_t>(1.0717734f), "107.18%"},
                                           SliderCase{5, std::bit_cast<std::uint32_t>(1.4142135f), "141.42%"},
                                           SliderCase{11, std::bit_cast<std::uint32_t>(2.1435468f), "214.35%"},
                                           SliderCase{20, std::bit_cast<std::uint32_t>(4.0f), "400.00%"},
                                           SliderCase{29, std::bit_cast<std::uint32_t>(7.464264f), "746.43%"},
                                           SliderCase{30, std::bit_cast<std::uint32_t>(8.0f), "800.00%"}),
                         [](const auto& info) { return "Step_" + TestNamePart(std::to_string(info.param.step)); });

TEST_F(WindowTest, SliderPageAndArrowStepsDoubleAndNudgeTheFactor) {
    // A page step goes from 10 to 20, which doubles the factor to 4. The slider is then put back
    // to 10, so that the single step is measured from the same start.
    window->SolScale->triggerAction(QAbstractSlider::SliderPageStepAdd);
    EXPECT_EQ(window->TxtScale->text(), "400.00%");
    window->SolScale->SetValue(10);
    window->SolScale->triggerAction(QAbstractSlider::SliderSingleStepAdd);
    EXPECT_EQ(window->TxtScale->text(), "214.35%");
}

TEST_F(WindowTest, DraggingTheSliderUpdatesTheTextAtEveryPosition) {
    std::vector<QString> seen;
    widgets::ScrollBar* slider = window->SolScale;
    // Marks the thumb as held, so the moves below count as a drag. The texts are collected before
    // the release, which shows that the factor does not wait for it.
    slider->setSliderDown(true);
    for (int position : {11, 12, 13}) {
        slider->setSliderPosition(position);
        seen.push_back(window->TxtScale->text());
    }
    slider->setSliderDown(false);
    EXPECT_EQ(seen, (std::vector<QString>{"214.35%", "229.74%", "246.23%"}));
    EXPECT_EQ(window->TxtScale->text(), "246.23%");
    EXPECT_EQ(window->ScaleFactor, ScaleFactorForStep(13, 10));
}

// ---------------------------------------------------------------------------
// Layout

void ExpectViewportLayout(const FrmMain& w) {
    const int W = w.width(), H = w.height(), T = w.CmdOpen->height();
    EXPECT_EQ(Placement(w.PicRect), QRect(0, T, W, H - T));
    const int inner = w.PicRect->ScaleWidth(), innerHeight = w.PicRect->ScaleHeight();
    EXPECT_EQ(Placement(w.PicClip), QRect(0, 0, inner - 16, innerHeight - 16));
    EXPECT_EQ(Placement(w.HSol), QRect(0, innerHeight - 16, inner - 16, 16));
    EXPECT_EQ(Placement(w.VSol), QRect(inner - 16, 0, 16, innerHeight - 16));
}

TEST_F(WindowTest, ViewportFollowsTheWindowSize) {
    // The sizes include ones narrower than the top row. The generate button must keep its place at
    // 340 even when that is outside the window, while the viewport goes on shrinking.
    for (QSize size : {QSize(392, 293), QSize(640, 480), QSize(300, 150), QSize(120, 60)}) {
        ResizeWindow(size.width(), size.height());
        ASSERT_EQ(window->size(), size);
        ExpectViewportLayout(*window);
        EXPECT_EQ(window->CmdScale->geometry(), QRect(340, 0, 52, 20));
    }
}

TEST_F(WindowTest, MaximizeAndRestoreLayOutAgain) {
    window->showMaximized();
    // The new size arrives as an event, so events have to be processed before the layout is read.
    QCoreApplication::processEvents();
    EXPECT_GT(window->width(), 392);
    ExpectViewportLayout(*window);
    window->showNormal();
    ResizeWindow(392, 293);
    ExpectViewportLayout(*window);
}

TEST_F(WindowTest, MinimizedWindowIsNotLaidOutUntilRestored) {
    const QRect before = Placement(window->PicRect);
    window->setWindowState(Qt::WindowMinimized);
    // The size changes while the window is minimized and the frame must not follow. The restore
    // has to do the layout that was left out, and the check uses the window's size at that time.
    ResizeWindow(500, 400);
    EXPECT_EQ(Placement(window->PicRect), before);
    window->setWindowState(Qt::WindowNoState);
    QCoreApplication::processEvents();
    ExpectViewportLayout(*window);
}

TEST_F(WindowTest, WindowTooSmallForTheLayoutKeepsTheLastGeometryOfRefusedControls) {
    const QRect clipBefore = Placement(window->PicClip);
    const QRect hsolBefore = Placement(window->HSol);
    ResizeWindow(392, 30);  // the frame's inner height is 6: no room for a 16-pixel bar
    EXPECT_EQ(Placement(window->PicRect), QRect(0, 20, 392, 10));
    // Its height would be 6 - 16 = -10. A negative size is refused, and the control keeps the
    // place it had in the larger window.
    EXPECT_EQ(Placement(window->PicClip), clipBefore);
    EXPECT_EQ(Placement(window->HSol), hsolBefore);  // computed from the unchanged PicClip
    EXPECT_TRUE(messages->shown.empty());

    ResizeWindow(392, 10);  // PicRect itself would be negative
    // The frame's height would be 10 - 20 = -10, so it keeps the 10 pixels from the step before,
    // not the height it started with.
    EXPECT_EQ(Placement(window->PicRect), QRect(0, 20, 392, 10));

    // A refused placement must leave nothing behind: with enough room the whole layout is computed
    // from the window again.
    ResizeWindow(500, 300);
    ExpectViewportLayout(*window);
}

// ---------------------------------------------------------------------------
// Scroll bars

struct ScrollCase {
    const char* name;
    int extraWidth;  // picture width minus the viewport's
    int extraHeight;
    bool horizontalEnabled;
    int horizontalMax;
    bool verticalEnabled;
    int verticalMax;
};

class ScrollFitTest : public WindowTest, public ::testing::WithParamInterface<ScrollCase> {};

TEST_P(ScrollFitTest, BarsFitThePictureToTheViewport) {
    const ScrollCase& c = GetParam();
    const int viewWidth = window->PicClip->Width(), viewHeight = window->PicClip->Height();
    OpenFile(Fixture(viewWidth + c.extraWidth, viewHeight + c.extraHeight));
    ASSERT_EQ(window->PicData->Width(), viewWidth + c.extraWidth);
    EXPECT_EQ(window->HSol->Enabled(), c.horizontalEnabled);
    EXPECT_EQ(window->VSol->Enabled(), c.verticalEnabled);
    EXPECT_EQ(window->HSol->Value(), 0);
    EXPECT_EQ(window->VSol->Value(), 0);
    if (c.horizontalEnabled) {
        EXPECT_EQ(window->HSol->Max(), c.horizontalMax);
        // A page is one full viewport, so paging moves on to the part not seen yet.
        EXPECT_EQ(window->HSol->LargeChange(), viewWidth);
    }
    if (c.verticalEnabled) {
        EXPECT_EQ(window->VSol->Max(), c.verticalMax);
        EXPECT_EQ(window->VSol->LargeChange(), viewHeight);
    }
    EXPECT_EQ(window->PicData->Left(), 0);
    EXPECT_EQ(window->PicData->Top(), 0);
}

// The limit lies between equal size and one pixel more. A picture one pixel too tall must not
// enable the horizontal bar as well: the bars' space is set aside beforehand, so showing one takes
// no room from the other direction.
INSTANTIATE_TEST_SUITE_P(Sizes, ScrollFitTest,
                         ::testing::Values(ScrollCase{"Smaller", -10, -10, false, 0, false, 0},
                                           ScrollCase{"ExactlyAsLarge", 0, 0, false, 0, false, 0},
                                           ScrollCase{"OnePixelWider", 1, 0, true, 1, false, 0},
                                           ScrollCase{"OnePixelTaller", -3, 1, false, 0, true, 1},
                                           ScrollCase{"LargerBothWays", 150, 90, true, 150, true, 90}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(WindowTest, ScrollingMovesThePictureToMinusTheValue) {
    OpenFile(Fixture(600, 500));
    window->HSol->SetValue(37);
    window->VSol->SetValue(12);
    EXPECT_EQ(window->PicData->Left(), -37);
    EXPECT_EQ(window->PicData->Top(), -12);
    window->HSol->setSliderDown(true);
    // Within the range of 600 - 372 = 228. The position is checked while the thumb is held and
    // again after the release, which must not move the picture.
    window->HSol->setSliderPosition(80);  // follows the thumb during the drag
    EXPECT_EQ(window->PicData->Left(), -80);
    window->HSol->setSliderDown(false);
    EXPECT_EQ(window->PicData->Left(), -80);
}

TEST_F(WindowTest, EnlargingAndShrinkingTheWindowRefitsTheBars) {
    OpenFile(Fixture(600, 500));
    window->HSol->SetValue(window->HSol->Max());
    const int maxBefore = window->HSol->Max();

    // The viewport grows from 372 to 472 and the maximum falls from 228 to 128. The value stood at
    // the old maximum, so it is pulled in, and the picture moves along until its right edge meets
    // the viewport's again.
    ResizeWindow(392 + 100, 293);  // still does not fit: the value drops to the new maximum
    EXPECT_EQ(window->HSol->Max(), maxBefore - 100);
    EXPECT_EQ(window->HSol->Value(), window->HSol->Max());
    EXPECT_EQ(window->PicData->Left() + window->PicData->Width(), window->PicClip->Width());

    window->HSol->SetValue(50);
    // The viewport narrows to 322 and the maximum rises to 278. The value 50 remains valid and
    // must not be scaled to the new range.
    ResizeWindow(392 - 50, 293);  // shrinking: the maximum grows, value and position stay
    EXPECT_EQ(window->HSol->Max(), 600 - window->PicClip->Width());
    EXPECT_EQ(window->HSol->Value(), 50);
    EXPECT_EQ(window->PicData->Left(), -50);

    // The viewport is now 680 x 560, larger than the picture. A value left at 50 would keep the
    // left part hidden with no enabled bar to bring it back.
    ResizeWindow(700, 600);  // fits: back to the left edge, bar disabled
    EXPECT_FALSE(window->HSol->Enabled());
    EXPECT_EQ(window->HSol->Value(), 0);
    EXPECT_EQ(window->PicData->Left(), 0);
}

TEST_F(WindowTest, ResultsFarLargerThanTheViewportStillScroll) {
    window->SolScale->SetValue(30);  // x8
    OpenFile(Fixture(4200, 2));
    ClickGenerate();
    ASSERT_TRUE(messages->shown.empty()) << messages->shown.front().text;
    ASSERT_EQ(window->PicData->Width(), 33600);
    EXPECT_TRUE(window->HSol->Enabled());
    EXPECT_EQ(window->HSol->Max(), 33600 - window->PicClip->Width());
    // The maximum is 33600 - 372 = 33228, beyond what a signed 16-bit number holds. The position
    // set below, 33000, is also beyond it, so both the range and the placement are tested there.
    EXPECT_GT(window->HSol->Max(), 32767);
    window->HSol->SetValue(33000);
    EXPECT_EQ(window->PicData->Left(), -33000);
}

// ---------------------------------------------------------------------------
// Open command

TEST_F(WindowTest, OpeningShowsThePictureAtTheTopLeftAndEmptiesTheResult) {
    OpenFile(Fixture(600, 500));
    window->SolScale->SetValue(0);
    ClickGenerate();
    // Moves the bars away from 0 first; otherwise the check after the second open could not tell a
    // reset from bars that were left alone.
    window->HSol->SetValue(40);
    window->VSol->SetValue(30);
    const std::shared_ptr<CImage> resultObject = window->ResultImage;

    OpenFile(Fixture(7, 5));
    ASSERT_TRUE(messages->shown.empty());
    EXPECT_EQ(window->SourceImage->Width(), 7);
    EXPECT_EQ(window->SourceImage->Height(), 5);
    EXPECT_EQ(window->ResultImage, resultObject);  // the same object, emptied
    EXPECT_EQ(window->ResultImage->Pointer(), nullptr);
    EXPECT_EQ(Placement(window->PicData), QRect(0, 0, 7, 5));
    EXPECT_EQ(window->HSol->Value(), 0);
    EXPECT_EQ(window->VSol->Value(), 0);
    EXPECT_FALSE(window->HSol->Enabled());
    // Reads the viewport's own surface, not the screen, so the pixels are checked without the
    // scroll position or the window's painting playing a part.
    for (int y = 0; y < 5; ++y) {
        for (int x = 0; x < 7; ++x)
            ASSERT_EQ(uitest::SurfacePixel(window->PicData->hDC(), x, y), uitest::TestColour(x, y));
    }
}

TEST_F(WindowTest, OpeningTheSameFileTwiceLoadsAFreshImage) {
    const std::string path = Fixture(9, 4);
    OpenFile(path);
    // Holding the first image keeps its memory in use. The second one cannot get the same address,
    // so different pointers do prove a new object.
    const std::shared_ptr<CImage> first = window->SourceImage;
    OpenFile(path);
    EXPECT_NE(window->SourceImage, first);
    EXPECT_EQ(window->SourceImage->Width(), 9);
}

TEST_F(WindowTest, AFileThatIsNoPictureIsReportedAndChangesNothing) {
    OpenFile(Fixture(600, 500));
    ClickGenerate();
    window->HSol->SetValue(25);
    const auto source = window->SourceImage;
    const auto result = window->ResultImage;
    const QRect view = Placement(window->PicData);
    const QString caption = window->windowTitle();
    // Taken after the first generate, when the source, the result and the viewport have what they
    // need. A failed open must bring both counts back to these numbers.
    const int contexts = platform::LiveDeviceContexts(), bitmaps = platform::LiveBitmaps();

    const std::string bad = folder.filePath("not_a_picture.bmp").toStdString();
    {
        QFile file(QString::fromStdString(bad));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write("this is text, not a picture");
    }
    // One file exists but holds no picture, the other does not exist. Both give the same message
    // and must leave the same state, and the second pass also shows that the first did no harm.
    for (const std::string& path : {bad, folder.filePath("missing.gif").toStdString()}) {
        messages->shown.clear();
        OpenFile(path);
        ASSERT_EQ(messages->shown.size(), 1u) << path;
        EXPECT_EQ(messages->shown[0].text, "错误的图像文件");
        EXPECT_EQ(messages->shown[0].style, widgets::MB_ICONERROR);
        EXPECT_EQ(messages->shown[0].title, QCoreApplication::applicationName().toStdString());
        EXPECT_EQ(window->SourceImage, source);
        EXPECT_EQ(window->ResultImage, result);
        EXPECT_NE(window->ResultImage->Pointer(), nullptr);
        EXPECT_EQ(Placement(window->PicData), view);
        EXPECT_EQ(window->HSol->Value(), 25);
        EXPECT_EQ(window->windowTitle(), caption);
        EXPECT_EQ(platform::LiveDeviceContexts(), contexts);  // the failed image left nothing behind
        EXPECT_EQ(platform::LiveBitmaps(), bitmaps);
    }
    messages->shown.clear();
    ClickGenerate();  // still works on the picture opened before
    EXPECT_TRUE(messages->shown.empty());
    // The picture opened first is 600 wide, and step 10 doubles it. A source replaced or emptied
    // by the failed opens would give another width or a message.
    EXPECT_EQ(window->ResultImage->Width(), 1200);
}

// A series of clicks on the open button. The three lists run in parallel with one entry per click,
// so they must have the same length: what the dialog does, whether it is offered the program's
// folder, and OpenedOnce after it returns.
struct DialogScript {
    const char* name;
    std::vector<bool> cancels;  // per click: true = the dialog is cancelled
    std::vector<bool> programFolderShown;
    std::vector<bool> openedOnceAfter;
};

class InitDirTest : public WindowTest, public ::testing::WithParamInterface<DialogScript> {};

TEST_P(InitDirTest, TheProgramsFolderIsOfferedUntilTheDialogFirstReturnsNormally) {
    const DialogScript& script = GetParam();
    const std::string picture = Fixture(3, 3);
    for (std::size_t click = 0; click < script.cancels.size(); ++click) {
        if (script.cancels[click])
            dialog->Cancel();
        else
            dialog->Choose(picture);
        // Clicked directly, since the chooser has been told above what to do and a cancel has no
        // path to pass.
        window->CmdOpen->click();
        ASSERT_EQ(dialog->requests.size(), click + 1);
        EXPECT_EQ(dialog->requests[click].InitDir, script.programFolderShown[click] ? FrmMain::ProgramFolder() : "")
            << "click " << click;
        EXPECT_EQ(window->OpenedOnce, script.openedOnceAfter[click]) << "click " << click;
        // Ties the two states together: the start folder is cleared when OpenedOnce is set and not
        // before. In the case that starts with a cancel, the second click is still offered the
        // folder and the third is not.
        EXPECT_EQ(window->CDlgOpen.InitDir, window->OpenedOnce ? "" : FrmMain::ProgramFolder());
    }
    EXPECT_FALSE(FrmMain::ProgramFolder().empty());
    // The first entry, the dialog's default, is the picture filter of old.
    EXPECT_TRUE(dialog->requests[0].Filter.starts_with("图像文件(*.bmp;*.jpg;*.gif)|*.bmp;*.jpg;*.gif|"));
    EXPECT_EQ(dialog->requests[0].Flags, 4100);
    EXPECT_TRUE(messages->shown.empty());
}

INSTANTIATE_TEST_SUITE_P(
    Clicks, InitDirTest,
    ::testing::Values(DialogScript{"ChooseThenChoose", {false, false}, {true, false}, {true, true}},
                      DialogScript{"CancelThenChoose", {true, false, false}, {true, true, false}, {false, true, true}},
                      DialogScript{"ChooseThenCancel", {false, true}, {true, false}, {true, true}}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(WindowTest, CancellingTheDialogChangesNothing) {
    OpenFile(Fixture(20, 10));
    const auto source = window->SourceImage;
    dialog->Cancel();
    window->CmdOpen->click();
    EXPECT_EQ(window->SourceImage, source);
    EXPECT_EQ(Placement(window->PicData), QRect(0, 0, 20, 10));
    EXPECT_TRUE(messages->shown.empty());
}

// ---------------------------------------------------------------------------
// Generate command

TEST_F(WindowTest, GenerateBeforeAnyOpenAsksForAPicture) {
    ClickGenerate();
    ASSERT_EQ(messages->shown.size(), 1u);
    EXPECT_EQ(messages->shown[0].text, "请打开图片");
    EXPECT_EQ(messages->shown[0].style, widgets::MB_ICONERROR);
    EXPECT_EQ(messages->shown[0].title, QCoreApplication::applicationName().toStdString());
    EXPECT_EQ(messages->shown[0].pointerWhenShown, kPointerDefault);
    EXPECT_EQ(window->windowTitle(), "kronastul图像平滑放大");
    EXPECT_EQ(window->ResultImage->Pointer(), nullptr);
    EXPECT_EQ(Placement(window->PicData), QRect(0, 0, 16, 16));
}

// A slider step, a picture width and the width expected for the result. The height is 3 in all
// cases and is compared with TargetSide instead of a number.
struct TargetCase {
    int step;
    int side;
    int expected;
};

class TargetSizeTest : public WindowTest, public ::testing::WithParamInterface<TargetCase> {};

TEST_P(TargetSizeTest, SidesAreRoundedHalfToEvenAndAtLeastOne) {
    const TargetCase& c = GetParam();
    window->SolScale->SetValue(c.step);
    OpenFile(Fixture(c.side, 3));
    ClickGenerate();
    ASSERT_TRUE(messages->shown.empty());
    EXPECT_EQ(window->ResultImage->Width(), c.expected);
    EXPECT_EQ(window->PicData->Width(), c.expected);
    EXPECT_EQ(window->ResultImage->Height(), TargetSide(3, window->ScaleFactor));
}

// At step -30 the sides 12 and 20 give 1.5 and 2.5, and both round to 2, the even neighbour. Side
// 4 gives 0.5, which rounds to 0 and is raised to 1. At step -10 side 5 gives 2.5 and so 2, while
// 7 gives 3.5 and so 4. Step 1 turns 640 into 685.9, rounded to 686.
INSTANTIATE_TEST_SUITE_P(Sides, TargetSizeTest,
                         ::testing::Values(TargetCase{-30, 4, 1}, TargetCase{-30, 12, 2}, TargetCase{-30, 20, 2},
                                           TargetCase{-10, 5, 2}, TargetCase{-10, 7, 4}, TargetCase{1, 640, 686},
                                           TargetCase{1, 100, 107}, TargetCase{10, 3, 6}),
                         [](const auto& info) {
                             // A step can be negative, and a minus sign is not allowed in a test's
                             // name, so the number goes through TestNamePart.
                             return "Step_" + TestNamePart(std::to_string(info.param.step)) + "_side_" +
                                    std::to_string(info.param.side);
                         });

TEST_F(WindowTest, GenerateShowsTheResultAndTheTimeInTheCaption) {
    OpenFile(Fixture(6, 4));
    for (int method : {0, 1, 2}) {
        window->CboScale->setCurrentIndex(method);
        ClickGenerate();
        ASSERT_TRUE(messages->shown.empty());
        // The pattern allows groups of three digits split by commas, so a run of a thousand
        // seconds or more would match too. Three decimals are required.
        EXPECT_TRUE(
            QRegularExpression("^    处理时间：\\d{1,3}(,\\d{3})*\\.\\d{3}秒$").match(window->windowTitle()).hasMatch())
            << window->windowTitle().toStdString();
        EXPECT_EQ(window->MousePointer(), kPointerDefault);
        // Stays 12 in all three passes. Had a pass worked from the result before it, the second
        // would give 24.
        ASSERT_EQ(window->ResultImage->Width(), 12);
        EXPECT_EQ(Placement(window->PicData), QRect(0, 0, 12, 8));
        // What the viewport holds is the result, pixel for pixel.
        const CImage& result = *window->ResultImage;
        for (int y = 0; y < 8; ++y) {
            const std::uint8_t* row = result.Pointer() + std::size_t(y) * result.Stride();
            for (int x = 0; x < 12; ++x) {
                ASSERT_EQ(uitest::SurfacePixel(window->PicData->hDC(), x, y),
                          QColor(row[3 * x + 2], row[3 * x + 1], row[3 * x]))
                    << "method " << method;
            }
        }
    }
    EXPECT_EQ(window->SourceImage->Width(), 6);  // always from the opened picture
}

TEST_F(WindowTest, TheHourglassShowsUntilTheResultIsOnTheScreen) {
    OpenFile(Fixture(6, 4));
    const platform::HDC viewport = window->PicData->hDC();
    for (int method : {0, 1, 2}) {
        window->CboScale->setCurrentIndex(method);
        std::vector<int> pointerMakingTheTarget, pointerShowingIt;
        // Sorts the calls by context: a bitmap made for another context than the viewport's is the
        // target, and the viewport's own bitmap or StretchBlt is the showing. The StretchBlt
        // method draws into the target, so its call is not mistaken for the showing.
        platform::testing::SetCallObserver([&](std::string_view call, platform::HANDLE_VALUE handle) {
            if (call == "CreateDIBSection") {
                (handle == viewport ? pointerShowingIt : pointerMakingTheTarget).push_back(window->MousePointer());
            }
            if (call == "StretchBlt" && handle == viewport) pointerShowingIt.push_back(window->MousePointer());
        });
        ClickGenerate();
        // The observer refers to the two lists of this pass, so it must be gone before they are.
        platform::testing::SetCallObserver({});
        ASSERT_TRUE(messages->shown.empty());
        // Compares the whole list, so it also checks that a single target was made for the click.
        EXPECT_EQ(pointerMakingTheTarget, std::vector<int>{kPointerHourglass}) << "method " << method;
        // Without this the loop below would pass on an empty list, that is when the viewport was
        // not seen to draw at all.
        ASSERT_FALSE(pointerShowingIt.empty()) << "method " << method;
        for (int pointer : pointerShowingIt) EXPECT_EQ(pointer, kPointerHourglass) << "method " << method;
        EXPECT_EQ(window->MousePointer(), kPointerDefault);
    }
}

TEST_F(WindowTest, ScrollPositionsStayAcrossGeneratesAsFarAsTheNewRangesAllow) {
    window->SolScale->SetValue(0);
    OpenFile(Fixture(600, 500));
    window->HSol->SetValue(200);
    window->VSol->SetValue(100);
    ClickGenerate();  // same size: both stay
    EXPECT_EQ(window->HSol->Value(), 200);
    EXPECT_EQ(window->VSol->Value(), 100);
    EXPECT_EQ(window->PicData->Left(), -200);

    window->SolScale->SetValue(-1);  // 560 x 467: the horizontal range shrinks below 200
    ClickGenerate();
    EXPECT_EQ(window->HSol->Max(), 560 - window->PicClip->Width());
    // The maximum is 560 - 372 = 188, so the value drops from 200 to 188. The vertical range is
    // 467 - 253 = 214 and still holds 100, which stays.
    EXPECT_EQ(window->HSol->Value(), std::min(200, window->HSol->Max()));
    EXPECT_EQ(window->VSol->Value(), 100);

    OpenFile(Fixture(600, 500));  // opening starts at 0, 0
    EXPECT_EQ(window->HSol->Value(), 0);
    EXPECT_EQ(window->VSol->Value(), 0);
    EXPECT_EQ(window->PicData->Left(), 0);
}

TEST_F(WindowTest, ATargetThatCannotBeMadeIsReportedAndKeepsTheLastResult) {
    OpenFile(Fixture(10, 10));
    ClickGenerate();
    const auto result = window->ResultImage;
    const QString caption = window->windowTitle();
    const int contexts = platform::LiveDeviceContexts(), bitmaps = platform::LiveBitmaps();

    // The target is refused, and again after the kept memory is given back.
    const platform::HDC viewport = window->PicData->hDC();
    int refused = 0;
    platform::testing::SetCallObserver([&](std::string_view call, platform::HANDLE_VALUE handle) {
        if (call == "CreateDIBSection" && handle != viewport) {
            // Arms the failure anew at each attempt, since one arming refuses one bitmap. The
            // count then tells how often the target was tried, and 2 also rules out a loop that
            // goes on trying.
            ++refused;
            platform::testing::FailNextCreateDIBSection();
        }
    });
    ClickGenerate();
    platform::testing::SetCallObserver({});
    EXPECT_EQ(refused, 2);
    ASSERT_EQ(messages->shown.size(), 1u);
    EXPECT_EQ(messages->shown[0].text, "内存不足，无法生成 20x20 的结果图像");
    EXPECT_EQ(messages->shown[0].style, widgets::MB_ICONERROR);
    EXPECT_EQ(messages->shown[0].title, QCoreApplication::applicationName().toStdString());
    EXPECT_EQ(messages->shown[0].pointerWhenShown, kPointerDefault);
    EXPECT_EQ(window->MousePointer(), kPointerDefault);
    EXPECT_EQ(window->ResultImage, result);
    EXPECT_EQ(window->windowTitle(), caption);
    // The last result is 20 x 20 like the refused one, so the caption and the image object above
    // are what show that nothing was replaced.
    EXPECT_EQ(Placement(window->PicData), QRect(0, 0, 20, 20));
    EXPECT_EQ(platform::LiveDeviceContexts(), contexts);  // the failed target left nothing behind
    EXPECT_EQ(platform::LiveBitmaps(), bitmaps);

    messages->shown.clear();
    ClickGenerate();  // and the window goes on working
    EXPECT_TRUE(messages->shown.empty());
    // The old result is still held by this test, so a different pointer means that a new image was
    // made.
    EXPECT_NE(window->ResultImage, result);
}

TEST_F(WindowTest, AnErrorWhileShowingTheResultIsReportedAndTheWindowStaysUsable) {
    OpenFile(Fixture(10, 10));
    // Refuse the viewport's own bitmap for the new result size.
    const platform::HDC viewport = window->PicData->hDC();
    platform::testing::SetCallObserver([viewport](std::string_view call, platform::HANDLE_VALUE handle) {
        // Stays installed for the whole click, so an attempt to show another picture is refused as
        // well. The target is made normally, which is why the message can give its size and time.
        if (call == "CreateDIBSection" && handle == viewport) platform::testing::FailNextCreateDIBSection();
    });
    ClickGenerate();
    platform::testing::SetCallObserver({});
    ASSERT_EQ(messages->shown.size(), 1u);
    EXPECT_TRUE(QRegularExpression("^已生成 20x20 的结果图像（处理时间：\\d+\\.\\d{3}秒），但内存不足，无法显示$")
                    .match(QString::fromStdString(messages->shown[0].text))
                    .hasMatch())
        << messages->shown[0].text;
    EXPECT_EQ(messages->shown[0].style, widgets::MB_ICONERROR);
    EXPECT_EQ(messages->shown[0].pointerWhenShown, kPointerDefault);
    EXPECT_EQ(window->MousePointer(), kPointerDefault);

    messages->shown.clear();
    // The same size is asked for again, now without refusals. It shows that the failed attempt
    // left the viewport able to take a new bitmap.
    ClickGenerate();
    EXPECT_TRUE(messages->shown.empty());
    EXPECT_EQ(Placement(window->PicData), QRect(0, 0, 20, 20));
}

// ---------------------------------------------------------------------------
// Life cycle and screen

TEST(WindowLifeTest, ClosingReleasesEveryContextAndBitmap) {
    // Taken before the window exists, so the counts after the block can be compared with a state
    // without it.
    const int contexts = platform::LiveDeviceContexts(), bitmaps = platform::LiveBitmaps();
    QTemporaryDir folder;
    const std::string path = folder.filePath("p.bmp").toStdString();
    uitest::WriteBmp(path, 30, 20, uitest::TestColour);
    auto dialog = std::make_shared<uitest::FakeFileChooser>();
    auto messages = std::make_shared<uitest::FakeMessages>();
    {
        FrmMain window(dialog, messages);
        window.show();
        dialog->Choose(path);
        window.CmdOpen->click();
        window.CmdScale->click();
        ASSERT_TRUE(messages->shown.empty());
        // Source, result and the viewport's own bitmap.
        EXPECT_EQ(platform::LiveDeviceContexts(), contexts + 3);
        EXPECT_EQ(platform::LiveBitmaps(), bitmaps + 3);
        EXPECT_TRUE(window.close());
        // Closing lets go of the image objects themselves, whereas an open merely empties the
        // result. Code that runs after a close can therefore not rely on them being there.
        EXPECT_EQ(window.SourceImage, nullptr);
        EXPECT_EQ(window.ResultImage, nullptr);
        // The viewport's context belongs to the control and lives until the window is destroyed at
        // the end of the block. The other two go with the images at the close.
        EXPECT_EQ(platform::LiveDeviceContexts(), contexts + 1);
        // The button still exists after the close, and with no images left the click must neither
        // work on them nor ask for a picture.
        window.CmdScale->click();  // nothing runs after the window is unloaded
        EXPECT_TRUE(messages->shown.empty());
    }
    EXPECT_EQ(platform::LiveDeviceContexts(), contexts);
    EXPECT_EQ(platform::LiveBitmaps(), bitmaps);
}

TEST_F(WindowTest, TheScreenShowsThePictureAtTheTopLeftOfTheWorkspace) {
    OpenFile(Fixture(5, 3));
    // Grabs the whole window as painted, so this covers the way from the viewport's surface to the
    // screen that the surface checks leave out.
    const QImage shot = window->grab().toImage();
    const QPoint origin = window->PicClip->mapTo(window.get(), QPoint(0, 0));
    for (int y = 0; y < 3; ++y) {
        for (int x = 0; x < 5; ++x) {
            ASSERT_EQ(shot.pixelColor(origin + QPoint(x, y)).rgb(), uitest::TestColour(x, y).rgb()) << x << "," << y;
        }
    }
    // The first three points touch the picture's right edge, bottom edge and corner from outside,
    // where a picture drawn one pixel too large would show. The last lies well inside the empty
    // part of the viewport.
    for (QPoint p : {QPoint(5, 0), QPoint(0, 3), QPoint(5, 3), QPoint(100, 100)}) {
        EXPECT_EQ(shot.pixelColor(origin + p).rgb(), kWorkspace.rgb()) << p.x() << "," << p.y();
    }
}

}  // namespace
