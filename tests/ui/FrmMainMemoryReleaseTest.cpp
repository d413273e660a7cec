// What the window holds and gives back: the picture, the current and
// previous results and the viewport's bitmap, nothing more; an open gives
// back all the old picture used, memory kept for reuse included; kept
// memory goes back after a few seconds unused. And the messages that say
// what failed: too large, with the size and the limit, apart from out of
// memory.
#include <gtest/gtest.h>

#include <QComboBox>
#include <QFile>
#include <QTest>
#include <cstdint>
#include <functional>
#include <string>

#include "image/CImage.h"
#include "platform/gdi/Gdi.h"
#include "platform/gdi/PixelMemory.h"
#include "platform/widgets/ScrollBar.h"
#include "support/UiTestSupport.h"

namespace {

using uitest::WindowTest;

// 1000 x 600 at 200 %: 2000 x 1200 results of 7.2 MB, large enough for kept blocks.
TEST_F(WindowTest, TheWindowHoldsPictureTwoResultsAndTheViewportAndAnOpenGivesBackAllTheOldOnes) {
    CImage::ReleaseKeptMemory();
    const int bitmaps = platform::LiveBitmaps();  // the viewport's own is there from the start
    OpenFile(Fixture(1000, 600));
    int generates = 0;
    for (int step : {10, 10, 5, 12, 10}) {
        window->SolScale->SetValue(step);
        ClickGenerate();
        ASSERT_TRUE(messages->shown.empty());
        // Source and the results (one after the first generate); what the
        // viewport shows has its own copy.
        EXPECT_EQ(platform::LiveBitmaps(), bitmaps + (++generates == 1 ? 2 : 3)) << "step " << step;
    }
    QTest::keyClick(window.get(), Qt::Key_X);
    ASSERT_TRUE(window->ShowingPreviousResult());
    EXPECT_EQ(platform::LiveBitmaps(), bitmaps + 3);

    OpenFile(Fixture(10, 10));
    EXPECT_EQ(platform::LiveBitmaps(), bitmaps + 1);
    EXPECT_EQ(platform::testing::KeptBlocks(), 0);
    EXPECT_EQ(window->ResultImage->Pointer(), nullptr);
    EXPECT_EQ(window->PreviousResult->Pointer(), nullptr);
}

TEST_F(WindowTest, MemoryKeptForReuseGoesBackAfterAFewSecondsUnused) {
    CImage::ReleaseKeptMemory();
    OpenFile(Fixture(1000, 600));
    ClickGenerate();
    ClickGenerate();
    window->SolScale->SetValue(5);  // smaller results: the rest of larger blocks is kept
    ClickGenerate();
    ASSERT_TRUE(messages->shown.empty());
    ASSERT_GT(platform::testing::KeptBlocks(), 0);
    EXPECT_TRUE(QTest::qWaitFor([] { return platform::testing::KeptBlocks() == 0; }, 20000));
}

TEST_F(WindowTest, ATargetTooLargeForABitmapIsReportedWithItsSizeAndTheLimit) {
    window->SolScale->SetValue(30);
    OpenFile(Fixture(4000, 2800));  // 32000 x 22400: 96000 x 22400 bytes
    ClickGenerate();
    const QString caption = window->windowTitle();
    ASSERT_EQ(messages->shown.size(), 1u);
    EXPECT_EQ(messages->shown[0].text, "结果图像过大：32000x22400 需要 2150400000 字节，上限为 2147483647 字节");
    EXPECT_EQ(messages->shown[0].pointerWhenShown, kPointerDefault);
    EXPECT_EQ(window->ResultImage->Pointer(), nullptr);
    EXPECT_EQ(window->PicData->PictureWidth(), 4000);  // the picture stays shown
    EXPECT_EQ(window->windowTitle(), caption);
}

// A BMP header that declares 30000 x 30000 pixels, and no pixels.
TEST_F(WindowTest, APictureTooLargeToOpenIsReportedWithItsSizeAndTheLimit) {
    std::string header = "BM";
    auto put = [&header](std::uint32_t value, int bytes) {
        for (int i = 0; i < bytes; ++i) header.push_back(char((value >> (8 * i)) & 0xFF));
    };
    for (std::uint32_t value : {0u, 0u, 54u, 40u, 30000u, 30000u}) put(value, 4);
    put(1, 2);
    put(24, 2);
    for (int i = 0; i < 6; ++i) put(0, 4);
    const std::string path = folder.filePath("huge.bmp").toStdString();
    QFile file(QString::fromStdString(path));
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(header.data(), qint64(header.size()));
    file.close();

    OpenFile(path);
    ASSERT_EQ(messages->shown.size(), 1u);
    EXPECT_EQ(messages->shown[0].text, "图像过大：30000x30000 需要 2700000000 字节，上限为 2147483647 字节");
    EXPECT_EQ(window->SourceImage->Pointer(), nullptr);
}

TEST_F(WindowTest, APictureWithoutMemoryToLoadItIsReportedAsSuchNotAsABadFile) {
    OpenFile(Fixture(8, 8));
    const auto source = window->SourceImage;
    platform::testing::FailNextCreateDIBSection();
    OpenFile(Fixture(9, 9));
    ASSERT_EQ(messages->shown.size(), 1u);
    EXPECT_EQ(messages->shown[0].text, "内存不足，无法打开图像");
    EXPECT_EQ(window->SourceImage, source);
}

}  // namespace
