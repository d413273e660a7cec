// Start-up of the window program: Qt's own texts in Chinese, and a file
// named on the command line.
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QGuiApplication>

#include "support/UiTestSupport.h"
#include "ui/StartUp.h"

namespace {

using uitest::WindowTest;

TEST(TranslationTest, QtsOwnTextsReadInChinese) {
    ASSERT_TRUE(InstallQtChinese(*QCoreApplication::instance()));
    EXPECT_EQ(QCoreApplication::translate("QPlatformTheme", "Cancel"), "取消");
    EXPECT_EQ(QCoreApplication::translate("QPlatformTheme", "Open"), "打开");
    // translate() returns the source text when it finds no translation, so inequality shows that
    // one was found without fixing its wording.
    EXPECT_NE(QCoreApplication::translate("QFileDialog", "Look in:"), "Look in:");
    EXPECT_NE(QCoreApplication::translate("QFileDialog", "Files of type:"), "Files of type:");
}

TEST(DesktopFileNameTest, IsTheInstalledMenuEntrysId) {
    SetDesktopFileName();
    EXPECT_EQ(QGuiApplication::desktopFileName(), "org.imgscale.imgscale");
}

// The steps share one window and build on each other: the failed open must leave the first picture
// in place, and the last step counts messages from the one before.
TEST_F(WindowTest, AFileOnTheCommandLineOpensOnceTheEventLoopRuns) {
    OpenFromCommandLine(*window, {"imgscale", QString::fromStdString(Fixture(8, 6))});
    // Still null because the open waits for the event loop; processEvents() below lets it run.
    EXPECT_EQ(window->SourceImage->Pointer(), nullptr);  // not yet: the window is shown first
    QCoreApplication::processEvents();
    EXPECT_EQ(window->SourceImage->Width(), 8);
    EXPECT_EQ(window->PicData->Width(), 8);
    EXPECT_FALSE(window->OpenedOnce);
    EXPECT_TRUE(dialog->requests.empty());

    OpenFromCommandLine(*window, {"imgscale", folder.filePath("missing.bmp")});
    QCoreApplication::processEvents();
    // Fatal, so that shown[0] is not read from an empty list.
    ASSERT_EQ(messages->shown.size(), 1u);
    EXPECT_EQ(messages->shown[0].text, "错误的图像文件");
    EXPECT_EQ(window->SourceImage->Width(), 8);

    OpenFromCommandLine(*window, {"imgscale"});  // no file: nothing happens
    QCoreApplication::processEvents();
    // Still the one message from the missing file; the call without a file added none.
    EXPECT_EQ(messages->shown.size(), 1u);
}

}  // namespace
