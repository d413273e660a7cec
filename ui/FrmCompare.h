// FrmCompare: the comparison window. Two resampling methods, A and B, on the
// main window's picture at the slider's factor: side by side, split by a
// divider or as their difference (CompareView), zoomed in step, with each
// method's time and the distance between the two results.
//
// It reads the main window's picture session (PictureSession.h) and nothing
// else of that window. FrmMain's C key makes it (one at a time, a child
// window of FrmMain) and calls Follow, which takes the session's picture and
// factor; A starts on the main window's method, B on the method of its
// previous result (nearest neighbour when there is none). Each pane's list holds every method of the
// catalogue (resize/Methods.h). A pane's time is the median of warm runs of
// its method: one run to warm the memory up, then at least kMinRuns and at
// most kMaxRuns timed runs, stopping once kRunBudgetMs have been spent; each
// run is timed as the main window times its one (GetMilliseconds around the
// method's call, target creation included).
//
// Memory: a pane takes the main window's result or previous result when it is
// of the same method and size, or the other pane's when both show one method,
// instead of making it again; a pane's own result is the last of its timed
// runs, each run's target dropped before the next run makes its own. So,
// without the grid and the round trip, the window holds at most two
// result-sized bitmaps of its own, besides the view's frame of the screen's
// size. The window keeps its own hold on the
// picture the results were made from until it follows another or closes;
// closing it releases everything.
//
// All methods and the truth: 4 shows every method of the catalogue in a
// grid (CompareView's), a click on a pane makes its method A's, Shift+click
// B's. R turns the round trip on and off: the picture is reduced by the
// factor with lanczos3 (each side ReducedSide) and every method enlarges it
// back to the picture's size; views 1 to 3 then show A's and B's round-trip
// results, and the grid shows the picture itself first, then the methods
// best first by their PSNR against it, each pane labelled with method, time
// and PSNR. The grid's and the round trip's results are made on a thread of
// their own, one method after another (each run timed once; so are A's and
// B's when the round trip is turned off), the panes
// appearing as they are done and the busy cursor shown meanwhile; the
// window stays usable, and whatever is still running when it follows another
// picture or closes is stopped first. The grid takes A's and B's results
// instead of making them again, and they take its: one result-sized bitmap
// per method of the catalogue (the round trip's of the picture's size; one
// set at a time), given back when the window closes.
//
// Keys (F1 or ? lists them over the view; every button's tooltip names its
// key): 1, 2, 3, 4 switch the view; R the round trip; D the difference
// view's style; + and - zoom by factors of 2 about the cursor, 0 fits, F
// shows 1:1; Ctrl+S saves A and Ctrl+Shift+S saves B through the main
// window's save rules (SavePicture.h).
#pragma once

#include <QWidget>
#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "image/CImage.h"
#include "measure/Difference.h"
#include "platform/widgets/CommonDialog.h"
#include "platform/widgets/MessageBox.h"
#include "ui/CompareView.h"
#include "ui/MethodRuns.h"
#include "ui/PictureSession.h"

class QComboBox;
class QLabel;
class QPushButton;
class QShortcut;

class FrmCompare : public QWidget {
    Q_OBJECT
public:
    static constexpr int kMinRuns = 5;
    static constexpr int kMaxRuns = 25;
    static constexpr double kRunBudgetMs = 1000;

    // `parent` (the main window) holds the window; `session` outlives it.
    FrmCompare(const PictureSession& session, QWidget* parent, std::shared_ptr<widgets::FileChooser> fileChooser,
               std::shared_ptr<widgets::MessagePresenter> messages);
    ~FrmCompare() override;

    // Controls.
    QComboBox* CboMethodA;
    QComboBox* CboMethodB;
    QLabel* LblPaneA;
    QLabel* LblPaneB;
    QPushButton* CmdSideBySide;
    QPushButton* CmdSplit;
    QPushButton* CmdDifference;
    QPushButton* CmdGrid;
    QPushButton* CmdRoundTrip;
    QPushButton* CmdDifferenceStyle;
    QPushButton* CmdKeys;
    QPushButton* CmdZoomIn;
    QPushButton* CmdZoomOut;
    QPushButton* CmdFit;
    QPushButton* CmdOneToOne;
    QLabel* LblDifference;
    // The difference view's scale: the colours from 0 to the largest difference told apart.
    QLabel* LblLegend;
    CompareView* View;
    QLabel* LblStatus;
    QLabel* LblZoom;
    widgets::CommonDialog CDlgSave;
    QShortcut* KeySaveA;
    QShortcut* KeySaveB;
    // The list of keys over the view (F1, ?).
    QLabel* LblKeys;

    struct Pane {
        std::size_t method = 0;  // position in the method catalogue
        std::shared_ptr<const CImage> image;
        double medianMs = 0.0;
        int runs = 0;
        // Whether the image is one of the main window's results.
        bool fromMainWindow = false;
    };
    // One method's result in the grid or the round trip (not done: still
    // being made); A's or B's median when taken from them.
    using Run = MethodRuns::Run;
    const Pane& PaneA() const { return panes_[0]; }
    const Pane& PaneB() const { return panes_[1]; }
    std::int32_t TargetWidth() const { return width_; }
    std::int32_t TargetHeight() const { return height_; }

    // Takes the main window's picture and factor (making both panes again when
    // either changed; the methods chosen here stay), then shows the window in
    // front.
    void Follow();
    // Saves pane 0 (A) or 1 (B) through the save dialog.
    void SavePane(int pane);
    // The distance between A and B, as imgscale-cli compare gives it; nothing
    // while a pane has no result.
    std::optional<measure::Difference> DifferenceFigures();

    // The grid (4), a pane's method to A or (shift) B, the round trip (R)
    // on or off, the next difference style (D), the list of keys (F1).
    void ShowGrid();
    void ChoosePane(int pane, bool shift);
    void SetRoundTrip(bool on);
    bool RoundTrip() const { return roundTrip_; }
    void NextDifferenceStyle();
    void ToggleKeys();
    // The grid's or round trip's results by catalogue position, and whether
    // some are still being made.
    const std::vector<Run>& Runs() const { return runs_; }
    bool RunsBusy() const { return runner_->Busy(); }
    // The method each grid pane shows; -1 for the picture itself.
    const std::vector<int>& GridMethods() const { return gridMethods_; }
    // Every key of the window and what it does, as the list shows them.
    static std::vector<std::pair<QString, QString>> KeyList();

private:
    // Makes pane `index` for its method: taken from elsewhere or timed.
    void MakePane(int index);
    void MethodChosen(int index);
    // The sizes and factor shown, and whether the main window has moved on.
    void UpdateTitle();
    // Remakes panes whose results lost their pixels.
    void Revalidate();
    void UpdatePaneTexts();
    void UpdateDifferenceText();
    void UpdateLegend();
    void UpdateStatus();
    void UpdateZoomText();
    void ShowMode(CompareView::Mode mode);
    // The results views 1 to 3 show for pane 0 (A) or 1 (B): the pane's own,
    // or its method's round trip.
    std::shared_ptr<const CImage> Shown(int pane) const;
    // Gives the view A's and B's pictures and the grid's, with their labels.
    void ShowPictures();
    // The grid's or the round trip's results, made on the worker thread.
    // `all`: every method; otherwise A's and B's alone (whose panes take them).
    void StartRuns(bool all = true);
    void StopRuns();
    void RunFinished(std::size_t method, const Run& run);
    void ShowError(const std::string& text);
    template <typename Handler>
    void RunCommand(Handler handler);

    const PictureSession& session_;
    std::shared_ptr<widgets::MessagePresenter> messages_;
    std::shared_ptr<const CImage> source_;
    float factor_ = 0.0f;
    std::int32_t width_ = 0;
    std::int32_t height_ = 0;
    std::array<Pane, 2> panes_;
    std::optional<measure::Difference> difference_;
    bool revalidating_ = false;
    bool roundTrip_ = false;
    // What runs_ holds: valid for the current picture, size and round trip.
    std::vector<Run> runs_;
    bool runsValid_ = false;
    bool runsAll_ = false;  // every method, not only A's and B's
    bool runsRoundTrip_ = false;
    MethodRuns* runner_ = nullptr;
    std::vector<int> gridMethods_;
};
