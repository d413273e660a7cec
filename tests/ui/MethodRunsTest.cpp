// MethodRuns: each wanted method delivered once, in the catalogue's order,
// with the catalogue's own result; a stop drops what was not yet delivered
// and gives the cursor back.
#include <gtest/gtest.h>

#include <QApplication>
#include <QElapsedTimer>
#include <QThread>
#include <algorithm>
#include <vector>

#include "resize/Methods.h"
#include "support/UiTestSupport.h"
#include "ui/MethodRuns.h"

namespace {

// The inner loop counts bytes, not pixels: x runs to 3 * width and the value wraps at 256, so byte
// 38 of row 6 is 38 * 7 + 6 * 13 = 344, stored as 88. Neighbouring bytes and rows differ, so a
// shifted or swapped row would show.
std::shared_ptr<const CImage> Picture(int width, int height) {
    auto image = std::make_shared<CImage>();
    image->CreateNewImage(width, height);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < 3 * width; ++x) image->Pointer()[y * image->Stride() + x] = std::uint8_t(x * 7 + y * 13);
    return image;
}

// Pumps the event loop for at most 300000 ms, so a run that hangs fails the test instead of
// blocking it. The last processEvents hands over what is still queued once Busy turns false.
bool WaitUntilIdle(const MethodRuns& runs) {
    QElapsedTimer timer;
    timer.start();
    while (runs.Busy() && timer.elapsed() < 300000) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        QThread::msleep(1);
    }
    QCoreApplication::processEvents();
    return !runs.Busy();
}

TEST(MethodRuns, DeliversEachWantedMethodOnceInOrderAndAStopDropsTheRest) {
    const auto methods = ImageResize::Methods();
    const std::shared_ptr<const CImage> picture = Picture(13, 7);
    MethodRuns runs;
    std::vector<std::size_t> delivered;
    int done = 0;
    QObject::connect(&runs, &MethodRuns::Finished, [&](std::size_t method, const MethodRuns::Run& run) {
        delivered.push_back(method);
        // A failed ASSERT here leaves only this lambda, so the method is recorded first and the
        // order check below still sees it.
        ASSERT_TRUE(run.done && run.image);
        const auto expected = methods[method].resize(*picture, 26, 14);
        // Compares the 3 * 26 = 78 pixel bytes of each row and leaves out any stride padding,
        // whose content is not part of the result.
        for (int y = 0; y < 14; ++y) {
            EXPECT_TRUE(std::equal(run.image->Pointer() + y * run.image->Stride(),
                                   run.image->Pointer() + y * run.image->Stride() + 3 * 26,
                                   expected->Pointer() + y * expected->Stride()))
                << methods[method].name << " row " << y;
        }
    });
    QObject::connect(&runs, &MethodRuns::Done, [&] { ++done; });

    std::vector<bool> wanted(methods.size(), true);
    // Leaving out a method near the front shows that a skipped one neither arrives nor shifts the
    // indices of those after it.
    wanted[1] = false;
    runs.Start({picture, false, 26, 14, 2.0, wanted});
    // Checked before any event is processed: Start itself must set the busy state and the cursor.
    EXPECT_TRUE(runs.Busy());
    EXPECT_NE(QApplication::overrideCursor(), nullptr);
    ASSERT_TRUE(WaitUntilIdle(runs));
    std::vector<std::size_t> expected;
    for (std::size_t m = 0; m < methods.size(); ++m)
        if (wanted[m]) expected.push_back(m);
    // Comparing whole vectors catches a missing, repeated or misplaced method at once.
    EXPECT_EQ(delivered, expected);
    EXPECT_EQ(done, 1);
    EXPECT_EQ(QApplication::overrideCursor(), nullptr);

    // Stopped before the event loop runs again: nothing of it arrives.
    delivered.clear();
    runs.Start({Picture(400, 300), true, 0, 0, 2.0, std::vector<bool>(methods.size(), true)});
    runs.Stop();
    EXPECT_FALSE(runs.Busy());
    EXPECT_EQ(QApplication::overrideCursor(), nullptr);
    QCoreApplication::processEvents();
    EXPECT_TRUE(delivered.empty());
    // Still 1 from the first run: a stopped run does not send Done either.
    EXPECT_EQ(done, 1);
}

}  // namespace
