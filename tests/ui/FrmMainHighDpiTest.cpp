// The window at a desktop scale of 2: controls and texts twice as large in
// screen pixels, the picture one pixel to one screen pixel, scroll ranges
// from the picture's size in the desktop's pixels.
//
// The scale is read when the application starts, so the test runs itself
// again in a child process with QT_SCALE_FACTOR=2 and only that test.
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QImage>
#include <QPixmap>
#include <QProcess>
#include <QPushButton>

#include "platform/widgets/ScrollBar.h"
#include "support/UiTestSupport.h"

namespace {

using uitest::WindowTest;

const QColor kWorkspace(0xAB, 0xAB, 0xAB);

bool AtScaleTwo() { return qEnvironmentVariable("QT_SCALE_FACTOR") == "2"; }

TEST(FrmMainHighDpi, AtScaleTwoTheWindowPassesItsChecks) {
    if (AtScaleTwo()) GTEST_SKIP() << "the child itself";
    QProcess child;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert("QT_SCALE_FACTOR", "2");
    environment.insert("QT_QPA_PLATFORM", "offscreen");
    child.setProcessEnvironment(environment);
    child.setProcessChannelMode(QProcess::MergedChannels);
    child.start(QCoreApplication::applicationFilePath(), {"--gtest_filter=FrmMainHighDpiChild.*"});
    ASSERT_TRUE(child.waitForFinished(120000));
    const QString output = QString::fromUtf8(child.readAll());
    EXPECT_EQ(child.exitCode(), 0) << output.toStdString();
    EXPECT_TRUE(output.contains("[  PASSED  ] 2 tests")) << output.toStdString();
}

class FrmMainHighDpiChild : public WindowTest {
protected:
    void SetUp() override {
        if (!AtScaleTwo()) GTEST_SKIP() << "runs in the child at scale 2";
        WindowTest::SetUp();
    }
};

TEST_F(FrmMainHighDpiChild, ControlsScaleAndThePictureIsDrawnPixelForPixel) {
    ASSERT_DOUBLE_EQ(window->devicePixelRatioF(), 2.0);
    EXPECT_EQ(window->CmdOpen->geometry(), QRect(0, 0, 52, 20));  // in the desktop's pixels

    OpenFile(Fixture(5, 3));
    EXPECT_EQ(window->PicData->PictureWidth(), 5);
    EXPECT_EQ(window->PicData->PictureHeight(), 3);
    EXPECT_EQ(window->PicData->Width(), 3);  // covers the 5 screen pixels
    EXPECT_EQ(window->PicData->Height(), 2);

    const QImage shot = window->grab().toImage();
    ASSERT_EQ(shot.width(), 2 * window->width());  // screen pixels
    const QPoint origin = window->PicClip->mapTo(window.get(), QPoint(0, 0)) * 2;
    for (int y = 0; y < 3; ++y) {
        for (int x = 0; x < 5; ++x) {
            ASSERT_EQ(shot.pixelColor(origin + QPoint(x, y)).rgb(), uitest::TestColour(x, y).rgb()) << x << "," << y;
        }
    }
    // Beyond the picture, also within the box's last logical pixel, the workspace.
    for (QPoint p : {QPoint(5, 0), QPoint(5, 2), QPoint(0, 3), QPoint(6, 0), QPoint(0, 4), QPoint(40, 40)}) {
        EXPECT_EQ(shot.pixelColor(origin + p).rgb(), kWorkspace.rgb()) << p.x() << "," << p.y();
    }
}

TEST_F(FrmMainHighDpiChild, ScrollRangesFollowThePictureInTheDesktopsPixels) {
    OpenFile(Fixture(1001, 600));
    ASSERT_EQ(window->PicData->Width(), 501);
    ASSERT_TRUE(window->HSol->Enabled());
    EXPECT_EQ(window->HSol->Max(), 501 - window->PicClip->Width());
    EXPECT_EQ(window->VSol->Max(), 300 - window->PicClip->Height());
    window->HSol->SetValue(window->HSol->Max());
    EXPECT_EQ(window->PicData->Left(), -window->HSol->Max());
}

}  // namespace
