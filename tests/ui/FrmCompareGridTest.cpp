// The comparison window's grid of every method, choosing A and B from it,
// the round trip against the picture, the difference styles, the list of
// keys and the buttons' tooltips, and the memory the grid gives back.
#include <gtest/gtest.h>

#include <QApplication>
#include <QComboBox>
#include <QLabel>
#include <QMouseEvent>
#include <QPushButton>
#include <QRegularExpression>
#include <QShortcut>
#include <QTest>
#include <algorithm>
#include <cmath>
#include <set>

#include "measure/Difference.h"
#include "platform/gdi/Gdi.h"
#include "resize/Methods.h"
#include "resize/ScaleMath.h"
#include "support/UiTestSupport.h"

namespace {

// Pixels are 3 bytes each, and only the 3 * width colour bytes of a row are compared: 54 for a
// width of 18. Whatever lies between them and the stride is skipped, so padding can't make equal
// pictures differ. Each picture is walked by its own stride. Both must still hold their pixels, as
// Pointer() isn't checked.
bool SameBytes(const CImage& a, const CImage& b) {
    if (a.Width() != b.Width() || a.Height() != b.Height()) return false;
    for (int y = 0; y < a.Height(); ++y) {
        if (!std::equal(a.Pointer() + std::size_t(y) * a.Stride(),
                        a.Pointer() + std::size_t(y) * a.Stride() + 3 * a.Width(),
                        b.Pointer() + std::size_t(y) * b.Stride()))
            return false;
    }
    return true;
}

// Measures with the same function on the same kind of view, pointer, size and stride, so that a
// figure the window reports can be compared with one worked out here.
double Psnr(const CImage& a, const CImage& b) {
    return measure::MeasureDifference({a.Pointer(), a.Width(), a.Height(), a.Stride()},
                                      {b.Pointer(), b.Width(), b.Height(), b.Stride()})
        .psnr;
}

// The tests drive the window by its keys and the mouse, and check it against results they make
// themselves by calling the catalogue's methods directly.
class CompareGridTest : public uitest::WindowTest {
protected:
    // The picture has to be open before C is pressed, as the comparison starts from the main
    // window's picture and factor. A test that needs another factor sets SolScale before calling
    // this. The result may be null, so callers assert on it first.
    FrmCompare* Open(int width, int height) {
        OpenFile(Fixture(width, height));
        return uitest::PressC(*window);
    }
    // Makes the reference result for one method without going through the window. The index isn't
    // checked and must be below Methods().size().
    std::shared_ptr<CImage> Enlarged(std::size_t method, const CImage& from, int width, int height) {
        return ImageResize::Methods()[method].resize(from, width, height);
    }
};

TEST_F(CompareGridTest, FourShowsEveryMethodOfTheCatalogueAndAClickMakesAPaneAOrB) {
    FrmCompare* compare = Open(9, 6);  // A bilinear, B nearest, 18 x 12
    ASSERT_NE(compare, nullptr);
    // Holding a reference keeps A's picture alive, so its address can't be reused by a new one.
    // The pointer comparison further down therefore proves that the very same object is in the
    // grid.
    const std::shared_ptr<const CImage> paneA = compare->PaneA().image;
    QTest::keyClick(compare, Qt::Key_4);
    EXPECT_EQ(compare->View->ViewMode(), CompareView::Mode::Grid);
    EXPECT_TRUE(compare->CmdGrid->isChecked());
    // The grid's results aren't there as soon as the key is handled. Runs() is read only after
    // this wait, and a timeout ends the test here.
    ASSERT_TRUE(uitest::WaitForRuns(*compare));
    const auto methods = ImageResize::Methods();
    CompareView& view = *compare->View;
    ASSERT_EQ(view.PaneCount(), int(methods.size()));
    ASSERT_EQ(compare->GridMethods().size(), methods.size());
    for (std::size_t m = 0; m < methods.size(); ++m) {
        EXPECT_EQ(compare->GridMethods()[m], int(m));  // the catalogue's order
        const auto& run = compare->Runs()[m];
        ASSERT_TRUE(run.done && run.image) << methods[m].name;
        EXPECT_TRUE(SameBytes(*run.image, *Enlarged(m, *window->SourceImage, 18, 12))) << methods[m].name;
        // Compares pointers, not pixels: the view must show the run's own picture, not a copy of
        // it.
        EXPECT_EQ(view.GridPictures()[m], run.image);
    }
    // A's result is shared, not made again.
    EXPECT_EQ(compare->Runs()[compare->PaneA().method].image, paneA);
    // Panes of one size, none overlapping.
    for (int p = 1; p < view.PaneCount(); ++p) {
        EXPECT_EQ(view.PaneRect(p).size(), view.PaneRect(0).size());
        // With q below p, each pair of panes is tried once.
        for (int q = 0; q < p; ++q) EXPECT_FALSE(view.PaneRect(p).intersects(view.PaneRect(q))) << p << " " << q;
    }

    const double ratio = view.devicePixelRatioF();
    // PaneRect is in device pixels, while mouse events take logical ones. At a ratio of 2 a centre
    // of (100, 60) is clicked at (50, 30).
    auto logical = [ratio](QPoint device) { return QPoint(int(device.x() / ratio), int(device.y() / ratio)); };
    uitest::ClickView(&view, logical(view.PaneRect(3).center()));
    EXPECT_EQ(compare->PaneA().method, 3u);
    EXPECT_EQ(compare->CboMethodA->currentIndex(), 3);
    // Shift sends the choice to B. A must keep the 3 it got from the plain click before.
    uitest::ClickView(&view, logical(view.PaneRect(4).center()), Qt::ShiftModifier);
    EXPECT_EQ(compare->PaneB().method, 4u);
    EXPECT_EQ(compare->PaneA().method, 3u);
    EXPECT_EQ(compare->PaneB().image, compare->Runs()[4].image);  // taken from the grid
    // A drag pans and chooses nothing.
    const QPoint from = logical(view.PaneRect(0).center());
    // The drag starts in pane 0, so if it were taken for a click, A would change from 3 to 0 and
    // the check after the release would fail.
    QTest::mousePress(&view, Qt::LeftButton, Qt::NoModifier, from);
    // Built by hand to control both button fields: no button changes during a move, but the left
    // one is reported as held, which is what makes it a drag.
    QMouseEvent move(QEvent::MouseMove, QPointF(from + QPoint(20, 0)), view.mapToGlobal(QPointF(from + QPoint(20, 0))),
                     Qt::NoButton, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(&view, &move);
    QTest::mouseRelease(&view, Qt::LeftButton, Qt::NoModifier, from + QPoint(20, 0));
    EXPECT_EQ(compare->PaneA().method, 3u);

    // The status line gives every pane's values at the pixel under the cursor.
    QMouseEvent hover(QEvent::MouseMove, QPointF(logical(view.PaneRect(1).center())),
                      view.mapToGlobal(QPointF(logical(view.PaneRect(1).center()))), Qt::NoButton, Qt::NoButton,
                      Qt::NoModifier);
    QApplication::sendEvent(&view, &hover);
    // One result pixel serves all panes: the cursor is over pane 1, yet the same coordinates are
    // looked up in every method's picture below.
    const std::optional<QPoint> at = view.ResultPixelAt(*view.CursorPosition());
    ASSERT_TRUE(at);
    const std::string status = compare->LblStatus->text().toStdString();
    for (std::size_t m = 0; m < methods.size(); ++m) {
        const CImage& image = *compare->Runs()[m].image;
        // Bytes lie in the order blue, green, red, so p[2] is written first to give red, green,
        // blue. For pixel (5, 2) the offset is two strides plus 15 bytes.
        const std::uint8_t* p = image.Pointer() + std::size_t(at->y()) * image.Stride() + 3 * std::size_t(at->x());
        const std::string values = std::string(methods[m].name) + " " + std::to_string(p[2]) + "," +
                                   std::to_string(p[1]) + "," + std::to_string(p[0]);
        EXPECT_NE(status.find(values), std::string::npos) << values << " in " << status;
    }

    // Back to side by side: A and B as chosen.
    QTest::keyClick(compare, Qt::Key_1);
    EXPECT_EQ(compare->View->ViewMode(), CompareView::Mode::SideBySide);
    EXPECT_FALSE(compare->CmdGrid->isChecked());
}

TEST_F(CompareGridTest, RTakesEveryMethodOnARoundTripAndRanksItAgainstThePicture) {
    FrmCompare* compare = Open(15, 9);  // 200 %: reduced to 8 x 4 (7.5 and 4.5 to the even side)
    ASSERT_NE(compare, nullptr);
    QTest::keyClick(compare, Qt::Key_R);
    EXPECT_TRUE(compare->RoundTrip());
    EXPECT_TRUE(compare->CmdRoundTrip->isChecked());
    ASSERT_TRUE(uitest::WaitForRuns(*compare));
    const CImage& picture = *window->SourceImage;
    const auto methods = ImageResize::Methods();
    // The reduction is made with lanczos3 whichever method is being ranked. All methods start from
    // the same small picture, and only the way back up differs.
    const std::shared_ptr<CImage> reduced =
        ImageResize::Methods()[*ImageResize::FindMethod("lanczos3")].resize(picture, 8, 4);
    std::vector<std::pair<double, int>> expected;
    for (std::size_t m = 0; m < methods.size(); ++m) {
        const std::shared_ptr<CImage> back = Enlarged(m, *reduced, 15, 9);
        const auto& run = compare->Runs()[m];
        ASSERT_TRUE(run.done && run.image) << methods[m].name;
        EXPECT_TRUE(SameBytes(*run.image, *back)) << methods[m].name;
        EXPECT_DOUBLE_EQ(run.psnr, Psnr(*back, picture)) << methods[m].name;
        // The PSNR is negated so that an ascending sort puts the best first. With 28 dB for method
        // 0 and 31 dB for methods 2 and 5, the pairs sort to (-31, 2), (-31, 5), (-28, 0), giving
        // the order 2, 5, 0.
        expected.push_back({-run.psnr, int(m)});
    }
    std::sort(expected.begin(), expected.end());  // by PSNR, ties by catalogue position
    // If all the figures were equal, the ranking would be the catalogue's order and the checks on
    // it below would prove nothing.
    ASSERT_NE(expected.front().first, expected.back().first) << "the fixture should tell the methods apart";

    // Views 1 to 3 show A's and B's round trips, their labels time and PSNR.
    const QRegularExpression text("^往返 15×9　[0-9,]+\\.[0-9]{3} 毫秒　PSNR [0-9]+\\.[0-9]{2} dB$");
    EXPECT_TRUE(text.match(compare->LblPaneA->text()).hasMatch()) << compare->LblPaneA->text().toStdString();
    EXPECT_TRUE(compare->LblPaneB->text().contains(
        QString::asprintf("PSNR %.2f dB", compare->Runs()[compare->PaneB().method].psnr)));
    // A deep copy, so the pixels stay as they were drawn even if the view renders again.
    const QImage frame = compare->View->RenderFrame().copy();
    EXPECT_TRUE(uitest::PaneShows(*compare->View, frame, compare->View->PaneRect(0),
                                  *compare->Runs()[compare->PaneA().method].image));

    // The grid: the picture itself, then the methods best first.
    QTest::keyClick(compare, Qt::Key_4);
    ASSERT_EQ(compare->GridMethods().size(), methods.size() + 1);
    // -1 marks the pane that belongs to no method. It takes place 0, so the method ranked i stands
    // in pane i + 1.
    EXPECT_EQ(compare->GridMethods()[0], -1);
    EXPECT_EQ(compare->View->GridPictures()[0].get(), window->SourceImage.get());
    for (std::size_t i = 0; i < expected.size(); ++i) EXPECT_EQ(compare->GridMethods()[i + 1], expected[i].second) << i;
    // A click on the picture chooses nothing; on a method it does.
    const double ratio = compare->View->devicePixelRatioF();
    auto centre = [&](int pane) {
        const QPoint c = compare->View->PaneRect(pane).center();
        return QPoint(int(c.x() / ratio), int(c.y() / ratio));
    };
    // Pane 0 has no method to hand to A, so the choice from before the click must survive it.
    const std::size_t before = compare->PaneA().method;
    uitest::ClickView(compare->View, centre(0));
    EXPECT_EQ(compare->PaneA().method, before);
    uitest::ClickView(compare->View, centre(1));
    EXPECT_EQ(int(compare->PaneA().method), expected[0].second);

    // R again: the plain enlargement, at the factor's size.
    QTest::keyClick(compare, Qt::Key_R);
    EXPECT_FALSE(compare->RoundTrip());
    ASSERT_TRUE(uitest::WaitForRuns(*compare));
    // 15 columns at 200 % make 30. The round trip's result was 15 wide, so the width tells which
    // of the two A now shows.
    EXPECT_EQ(compare->PaneA().image->Width(), 30);
    EXPECT_EQ(compare->GridMethods().size(), methods.size());
    EXPECT_TRUE(messages->shown.empty());
}

TEST_F(CompareGridTest, ARoundTripNeedsAFactorThatEnlarges) {
    // Set before the comparison opens, because an open comparison doesn't take up a changed factor
    // until C is pressed again.
    window->SolScale->SetValue(0);  // 100 %
    FrmCompare* compare = Open(6, 4);
    ASSERT_NE(compare, nullptr);
    QTest::keyClick(compare, Qt::Key_R);
    EXPECT_FALSE(compare->RoundTrip());
    EXPECT_FALSE(compare->CmdRoundTrip->isChecked());
    // The key is refused with exactly one message. The mode and its button stay off, and no work
    // is started.
    ASSERT_EQ(messages->shown.size(), 1u);
    EXPECT_NE(messages->shown[0].text.find("往返需要放大的倍数"), std::string::npos);
    EXPECT_FALSE(compare->RunsBusy());
}

TEST_F(CompareGridTest, DCyclesTheDifferenceStylesAndTheFrameFollowsEach) {
    FrmCompare* compare = Open(13, 9);  // bilinear against nearest
    ASSERT_NE(compare, nullptr);
    using Style = CompareView::DifferenceStyle;
    // The first D both enters the difference view and selects Times1; each further press moves on
    // by one style.
    const Style order[] = {Style::Times1,  Style::Times4, Style::Times16,
                           Style::Times64, Style::Heat,   Style::Logarithmic};
    const CImage& a = *compare->PaneA().image;
    const CImage& b = *compare->PaneB().image;
    for (const Style style : order) {
        QTest::keyClick(compare, Qt::Key_D);
        ASSERT_EQ(compare->View->Style(), style);
        EXPECT_EQ(compare->View->ViewMode(), CompareView::Mode::Difference);
        EXPECT_TRUE(compare->LblLegend->isVisible());
        const QImage frame = compare->View->RenderFrame().copy();
        int checked = 0;
        for (int y = 0; y < frame.height(); y += 3) {
            for (int x = 0; x < frame.width(); x += 3) {
                const auto at = compare->View->ResultPixelAt(QPointF(x, y));
                // Points of the frame that show no result pixel are skipped. The count after the
                // loops makes sure that the test didn't skip them all.
                if (!at) continue;
                const std::size_t i = std::size_t(at->y()) * a.Stride() + 3 * std::size_t(at->x());
                int d[3];
                for (int c = 0; c < 3; ++c) d[c] = std::abs(int(a.Pointer()[i + c]) - int(b.Pointer()[i + c]));
                std::uint32_t want = 0;
                if (style == Style::Heat) {
                    // Heat turns the three differences into one colour, where the other styles
                    // treat each channel by itself. The expected value comes from the view's own
                    // function, so this checks only that the frame uses it; the fixed colours at
                    // the end check the function.
                    want = CompareView::DifferenceColour(style, d[0], d[1], d[2]);
                } else {
                    auto level = [style](int v) {
                        // A factor of 0 stands for the logarithmic style, which has no multiplier
                        // and goes through DifferenceLevel.
                        const int factor = style == Style::Times1    ? 1
                                           : style == Style::Times4  ? 4
                                           : style == Style::Times16 ? 16
                                           : style == Style::Times64 ? 64
                                                                     : 0;
                        // Products stop at 255: a difference of 5 gives 80 at 16 times, but 320,
                        // cut to 255, at 64 times.
                        return factor ? std::min(255, v * factor) : int(CompareView::DifferenceLevel(v));
                    };
                    // d follows the byte order blue, green, red, so it is passed in reverse. qRgb
                    // sets alpha to 255, which the comparison with pixel() includes.
                    want = qRgb(level(d[2]), level(d[1]), level(d[0]));
                }
                ASSERT_EQ(frame.pixel(x, y), want)
                    << CompareView::StyleName(style).toStdString() << " at " << x << "," << y;
                ++checked;
            }
        }
        EXPECT_GT(checked, 0);
    }
    QTest::keyClick(compare, Qt::Key_1);
    EXPECT_FALSE(compare->LblLegend->isVisible());  // the legend belongs to the difference view
    // The heat map runs black, blue, ..., white, reaching white at its top.
    EXPECT_EQ(CompareView::DifferenceColour(Style::Heat, 0, 0, 0), 0xFF000000u);
    // A difference in a single channel is enough to reach white, and the next check shows that a
    // full 255 stays white.
    EXPECT_EQ(CompareView::DifferenceColour(Style::Heat, 0, CompareView::kHeatTop, 0), 0xFFFFFFFFu);
    EXPECT_EQ(CompareView::DifferenceColour(Style::Heat, 0, 0, 255), 0xFFFFFFFFu);
}

TEST_F(CompareGridTest, F1ListsEveryKeyOfTheWindowAndEachButtonsTooltipNamesItsKey) {
    FrmCompare* compare = Open(6, 4);
    ASSERT_NE(compare, nullptr);
    EXPECT_FALSE(compare->LblKeys->isVisible());
    QTest::keyClick(compare, Qt::Key_F1);
    EXPECT_TRUE(compare->LblKeys->isVisible());
    QTest::keyClick(compare, Qt::Key_Escape);
    EXPECT_FALSE(compare->LblKeys->isVisible());
    QTest::keyClick(compare, Qt::Key_Question);
    EXPECT_TRUE(compare->LblKeys->isVisible());
    // The question mark both opens and closes the list, while Escape closes the one F1 opened.
    QTest::keyClick(compare, Qt::Key_Question);
    EXPECT_FALSE(compare->LblKeys->isVisible());

    // Every key of the list, each alternative on its own.
    std::set<QString> listed;
    for (const auto& [keys, action] : FrmCompare::KeyList()) {
        // The label holds HTML, so a key with a character such as < or & is found there only in
        // its escaped form.
        EXPECT_TRUE(compare->LblKeys->text().contains(keys.toHtmlEscaped())) << keys.toStdString();
        // The separators include their spaces: "A 或 B" gives A and B, while a key that is itself a
        // slash isn't split.
        for (const QString& key : keys.split(QRegularExpression(" 或 | / "))) listed.insert(key);
    }
    // Every shortcut the window has is in the list (Shift+? is ? typed with Shift).
    for (const QShortcut* shortcut : compare->findChildren<QShortcut*>()) {
        QString key = shortcut->key().toString();
        if (key == "Shift+?") key = "?";
        EXPECT_TRUE(listed.count(key)) << key.toStdString() << " is not listed";
    }
    // Every button says in its tooltip which key does the same.
    for (const QPushButton* button : compare->findChildren<QPushButton*>()) {
        // Captures from after "键 " up to the next space or closing bracket, so "（键 D）" gives D.
        // The same key must be in the list and, in plain brackets, in the button's text.
        const QRegularExpressionMatch match = QRegularExpression("（键 ([^ ）]+)").match(button->toolTip());
        ASSERT_TRUE(match.hasMatch()) << button->text().toStdString() << ": " << button->toolTip().toStdString();
        EXPECT_TRUE(listed.count(match.captured(1))) << match.captured(1).toStdString();
        EXPECT_TRUE(button->text().contains("(" + match.captured(1) + ")")) << button->text().toStdString();
    }
}

TEST_F(CompareGridTest, TheGridAndTheRoundTripGiveTheirBitmapsBackWhenTheWindowCloses) {
    OpenFile(Fixture(40, 30));
    // Counted after the picture is open, so the differences below are the comparison's bitmaps
    // alone.
    const int before = platform::LiveBitmaps();
    FrmCompare* compare = uitest::PressC(*window);
    ASSERT_NE(compare, nullptr);
    QTest::keyClick(compare, Qt::Key_4);
    ASSERT_TRUE(uitest::WaitForRuns(*compare));
    // One per method: A's and B's are the grid's too.
    EXPECT_EQ(platform::LiveBitmaps() - before, int(ImageResize::Methods().size()));
    QTest::keyClick(compare, Qt::Key_R);
    ASSERT_TRUE(uitest::WaitForRuns(*compare));
    // The plain results are gone; one round trip per method.
    EXPECT_EQ(platform::LiveBitmaps() - before, int(ImageResize::Methods().size()));
    // Closed while the next results are being made: stopped and released.
    QTest::keyClick(compare, Qt::Key_R);
    compare->close();
    // Deferred deletions are normally carried out by the event loop, which isn't running here.
    // Without this call the closed window and its bitmaps could still exist when they are counted.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_TRUE(window->findChildren<FrmCompare*>().isEmpty());
    EXPECT_EQ(platform::LiveBitmaps(), before);
    // Closing in the middle of the work must not leave a busy cursor set for the whole
    // application.
    EXPECT_EQ(QApplication::overrideCursor(), nullptr);
}

TEST_F(CompareGridTest, AGridPaneSharedWithTheMainWindowIsMadeAgainWhenItIsReleased) {
    OpenFile(Fixture(10, 6));
    ClickGenerate();  // bilinear, which A takes and the grid shares
    FrmCompare* compare = uitest::PressC(*window);
    ASSERT_NE(compare, nullptr);
    ASSERT_TRUE(compare->PaneA().fromMainWindow);
    QTest::keyClick(compare, Qt::Key_4);
    ASSERT_TRUE(uitest::WaitForRuns(*compare));
    const std::size_t method = compare->PaneA().method;
    // The same object, not an equal one: this sharing is what lets the main window's release reach
    // the grid.
    ASSERT_EQ(compare->Runs()[method].image.get(), window->ResultImage.get());
    // Made now, since opening the next file replaces SourceImage. 10 x 6 at 200 % is 20 x 12.
    const std::shared_ptr<CImage> before = Enlarged(method, *window->SourceImage, 20, 12);
    OpenFile(Fixture(5, 5));       // releases the main window's result's pixels
    compare->View->RenderFrame();  // a paint finds the loss
    // Lets anything the paint has queued start first; otherwise the wait could find nothing
    // running and return too early.
    QCoreApplication::processEvents();
    ASSERT_TRUE(uitest::WaitForRuns(*compare));
    const auto& run = compare->Runs()[method];
    // A released picture can still exist as an object with a null Pointer(), so checking the
    // shared pointer alone wouldn't show that the pixels are back.
    ASSERT_TRUE(run.image && run.image->Pointer() != nullptr);
    EXPECT_TRUE(SameBytes(*run.image, *before));
    EXPECT_EQ(compare->View->GridPictures()[method], run.image);
}

TEST_F(CompareGridTest, TheTitleSaysWhenTheMainWindowsPictureOrFactorMovedOn) {
    FrmCompare* compare = Open(6, 4);
    ASSERT_NE(compare, nullptr);
    EXPECT_FALSE(compare->windowTitle().contains("按 C 跟随"));
    // Moving the slider only marks the title. The comparison keeps its factor until C is pressed,
    // which returns the same window, brought up to date.
    window->SolScale->SetValue(20);
    EXPECT_TRUE(compare->windowTitle().contains("按 C 跟随")) << compare->windowTitle().toStdString();
    EXPECT_EQ(uitest::PressC(*window), compare);
    EXPECT_FALSE(compare->windowTitle().contains("按 C 跟随"));
    // 20 on the slider is 400 %, so the 6 columns become 24.
    EXPECT_EQ(compare->TargetWidth(), 24);
}

}  // namespace
