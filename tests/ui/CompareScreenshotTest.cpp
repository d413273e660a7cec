// What the comparison window's grid and round trip put on the screen: every
// pane shows its result pixel for pixel at 1:1 and as crisp squares at 16x,
// where each pixel's values are drawn over it.
//
// With IMGSCALE_SCREENSHOTS=DIR set, it also writes screenshots of the window
// into DIR for looking at (grid.png, roundtrip.png, values16.png and
// values.png at 16x and 32x, heat.png, keys.png), of IMGSCALE_SCREENSHOT_PHOTO
// when given (else a fixture), with a command line such as
//   IMGSCALE_SCREENSHOTS=/tmp/shots IMGSCALE_SCREENSHOT_PHOTO=photo.jpg
//   xvfb-run -s "-screen 0 1400x900x24" build/ui_tests --gtest_filter='CompareScreenshot*'
// (one line).
#include <gtest/gtest.h>

#include <QApplication>
#include <QDir>
#include <QLabel>
#include <QTest>
#include <cstdlib>

#include "resize/Methods.h"
#include "resize/ScaleMath.h"
#include "support/UiTestSupport.h"

namespace {

class CompareScreenshot : public uitest::WindowTest {
protected:
    FrmCompare* OpenGrid(const std::string& picture) {
        OpenFile(picture);
        FrmCompare* compare = uitest::PressC(*window);
        if (compare == nullptr) return nullptr;
        QTest::keyClick(compare, Qt::Key_4);
        EXPECT_TRUE(uitest::WaitForRuns(*compare));
        return compare;
    }
};

TEST_F(CompareScreenshot, GridPanesShowTheirResultsPixelForPixelAtOneToOneAndAsCrispSquaresAt16x) {
    FrmCompare* compare = OpenGrid(Fixture(11, 7));  // 22 x 14 at 200 %
    ASSERT_NE(compare, nullptr);
    CompareView& view = *compare->View;
    const auto methods = ImageResize::Methods();
    ASSERT_EQ(view.PaneCount(), int(methods.size()));
    for (const bool roundTrip : {false, true}) {
        if (roundTrip) {
            QTest::keyClick(compare, Qt::Key_R);
            ASSERT_TRUE(uitest::WaitForRuns(*compare));
            ASSERT_EQ(view.PaneCount(), int(methods.size()) + 1);  // the picture first
        }
        QTest::keyClick(compare, Qt::Key_F);
        const QImage frame = view.RenderFrame().copy();
        for (int pane = 0; pane < view.PaneCount(); ++pane) {
            const int method = compare->GridMethods()[std::size_t(pane)];
            const CImage& expected = method < 0 ? *window->SourceImage : *compare->Runs()[std::size_t(method)].image;
            EXPECT_TRUE(uitest::PaneShows(view, frame, view.PaneRect(pane), expected))
                << "pane " << pane << (roundTrip ? " of the round trip" : "");
        }
    }

    // 16x about the middle of pane 0: each result pixel a 16 x 16 square of
    // its colour in the frame, in every pane the same pixel at the same place.
    const QRect first = view.PaneRect(0);
    for (int step = 0; step < 4; ++step) view.ZoomStep(1, QPointF(first.center()));
    ASSERT_EQ(view.Scale(), 16.0);
    const QImage frame = view.RenderFrame().copy();
    for (int pane = 0; pane < view.PaneCount(); ++pane) {
        const int method = compare->GridMethods()[std::size_t(pane)];
        const CImage& expected = method < 0 ? *window->SourceImage : *compare->Runs()[std::size_t(method)].image;
        const QRect rect = view.PaneRect(pane);
        EXPECT_TRUE(uitest::PaneShows(view, frame, rect, expected)) << "pane " << pane;
        const QPoint probe = rect.topLeft() + (first.center() - first.topLeft());
        EXPECT_EQ(view.ResultPixelAt(QPointF(probe)), view.ResultPixelAt(QPointF(first.center())));
        const QPoint pixel = *view.ResultPixelAt(QPointF(probe));
        int run = 0;
        for (int x = probe.x() - 20; x <= probe.x() + 20; ++x)
            run += view.ResultPixelAt(QPointF(x, probe.y())) == pixel;
        EXPECT_EQ(run, 16) << "pane " << pane;
    }
    // On the screen each square also carries its values: more than one colour
    // inside a square that the frame fills with one.
    const QImage screen = view.grab().toImage();
    const std::optional<QPoint> pixel = view.ResultPixelAt(QPointF(first.center()));
    ASSERT_TRUE(pixel);
    QRgb frameColour = 0;
    int frameColours = 0, differing = 0;
    for (int y = first.top(); y <= first.bottom(); ++y) {
        for (int x = first.left(); x <= first.right(); ++x) {
            if (view.ResultPixelAt(QPointF(x, y)) != pixel) continue;
            if (frameColours++ == 0) frameColour = frame.pixel(x, y);
            EXPECT_EQ(frame.pixel(x, y), frameColour);
            differing += screen.pixel(x, y) != frameColour;
        }
    }
    EXPECT_EQ(frameColours, 256);
    EXPECT_GT(differing, 0) << "no values drawn in the square";
    EXPECT_LT(differing, 256);
}

TEST_F(CompareScreenshot, SavesScreenshotsWhenAsked) {
    const char* folder = std::getenv("IMGSCALE_SCREENSHOTS");
    if (folder == nullptr) GTEST_SKIP() << "IMGSCALE_SCREENSHOTS not set";
    const char* photo = std::getenv("IMGSCALE_SCREENSHOT_PHOTO");
    window->SolScale->SetValue(10);
    FrmCompare* compare = OpenGrid(photo != nullptr ? photo : Fixture(120, 80));
    ASSERT_NE(compare, nullptr);
    compare->resize(1280, 800);
    QCoreApplication::processEvents();
    const QDir out(folder);
    ASSERT_TRUE(out.mkpath(".")) << folder;
    auto save = [&](const char* name) {
        QTest::qWait(200);
        EXPECT_TRUE(compare->grab().save(out.filePath(name))) << name;
    };
    QTest::keyClick(compare, Qt::Key_0);
    save("grid.png");
    QTest::keyClick(compare, Qt::Key_R);
    ASSERT_TRUE(uitest::WaitForRuns(*compare));
    QTest::keyClick(compare, Qt::Key_0);
    save("roundtrip.png");
    const QPointF middle = QPointF(compare->View->PaneRect(0).center());
    compare->View->ZoomOneToOne(middle);
    for (int step = 0; step < 4; ++step) compare->View->ZoomStep(1, middle);
    QTest::mouseMove(compare->View, compare->View->PaneRect(1).center());
    save("values16.png");
    compare->View->ZoomStep(1, middle);
    save("values.png");
    QTest::keyClick(compare, Qt::Key_3);
    compare->View->ZoomToFit();
    while (compare->View->Style() != CompareView::DifferenceStyle::Heat) QTest::keyClick(compare, Qt::Key_D);
    save("heat.png");
    QTest::keyClick(compare, Qt::Key_F1);
    save("keys.png");
}

}  // namespace
