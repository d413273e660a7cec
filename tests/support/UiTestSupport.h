// Shared pieces of the window tests: the application object, a scripted file
// dialog, a recording message box, tiny BMP fixtures written byte by byte, and
// a fixture that builds a shown FrmMain around the fakes, and the comparison
// window opened, waited for, clicked and its panes checked pixel by pixel.
#pragma once

#include <gtest/gtest.h>

#include <QColor>
#include <QImage>
#include <QTemporaryDir>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/widgets/CommonDialog.h"
#include "platform/widgets/MessageBox.h"
#include "ui/FrmCompare.h"
#include "ui/FrmMain.h"

namespace uitest {

// Each ShowOpen or ShowSave takes the next scripted answer: a path, or a
// cancel; the requests of each kind are kept in order.
class FakeFileChooser : public widgets::FileChooser {
public:
    struct Answer {
        std::string path;
        bool cancel = false;
    };
    std::deque<Answer> answers;
    std::vector<widgets::DialogRequest> requests;
    std::vector<widgets::DialogRequest> saveRequests;

    void Choose(const std::string& path) { answers.push_back({path, false}); }
    void Cancel() { answers.push_back({"", true}); }
    std::string ChooseFileToOpen(QWidget* owner, const widgets::DialogRequest& request) override;
    std::string ChooseFileToSave(QWidget* owner, const widgets::DialogRequest& request) override;

private:
    std::string NextAnswer();
};

class FakeMessages : public widgets::MessagePresenter {
public:
    struct Shown {
        std::string text;
        int style;
        std::string title;
        int pointerWhenShown;
    };
    std::vector<Shown> shown;
    const FrmMain* window = nullptr;

    void Show(QWidget* owner, const std::string& text, int style, const std::string& title) override;
};

// A 24-bit bottom-up BMP of width x height whose pixel (x, y) has colour(x, y).
void WriteBmp(const std::string& path, int width, int height, const std::function<QColor(int, int)>& colour);
QColor TestColour(int x, int y);

// The colour of pixel (x, y) of the bitmap selected into `dc`.
QColor SurfacePixel(platform::HDC dc, int x, int y);

// C pressed in the main window, with that window in front: the comparison
// window it opened (520 x 360), or null.
FrmCompare* PressC(FrmMain& window);
// Runs the event loop until the comparison window's grid or round-trip
// results are all made; false if they are not within a few minutes.
bool WaitForRuns(FrmCompare& compare);
// Each device pixel of `pane` in `frame` shows the pixel of `expected` the
// view says is there, or the background where it says none is.
::testing::AssertionResult PaneShows(const CompareView& view, const QImage& frame, const QRect& pane,
                                     const CImage& expected);
// A press and release of the left button at `at` without a move.
void ClickView(QWidget* view, QPoint at, Qt::KeyboardModifiers modifiers = Qt::NoModifier);

class WindowTest : public ::testing::Test {
protected:
    void SetUp() override;
    void TearDown() override;

    // Resizes the window's inner area and lets the toolkit deliver the event.
    void ResizeWindow(int width, int height);
    // A w x h BMP fixture in the temporary folder.
    std::string Fixture(int width, int height);
    // Scripts the dialog to return `path` and clicks the open button.
    void OpenFile(const std::string& path);
    void ClickGenerate();

    QTemporaryDir folder;
    std::shared_ptr<FakeFileChooser> dialog = std::make_shared<FakeFileChooser>();
    std::shared_ptr<FakeMessages> messages = std::make_shared<FakeMessages>();
    std::unique_ptr<FrmMain> window;
};

}  // namespace uitest
