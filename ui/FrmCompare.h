// FrmCompare: the comparison window. Two resampling methods, A and B, on the
// main window's picture at the slider's factor: side by side, split by a
// divider or as their difference (CompareView), zoomed in step, with each
// method's time and the distance between the two results.
//
// It reads the main window's picture session (PictureSession.h) and nothing
// else of that window. FrmMain's C key makes it (one at a time, a child
// window of FrmMain) and calls Follow, which takes the session's picture and
// factor; A starts on
// the main window's method, B on the method of its previous result (nearest
// neighbour when there is none). Each pane's list holds every method of the
// catalogue (resize/Methods.h). A pane's time is the median of warm runs of
// its method: one run to warm the memory up, then at least kMinRuns and at
// most kMaxRuns timed runs, stopping once kRunBudgetMs have been spent; each
// run is timed as the main window times its one (GetMilliseconds around the
// method's call, target creation included).
//
// Memory: a pane takes the main window's result or previous result when it is
// of the same method and size, or the other pane's when both show one method,
// instead of making it again; a pane's own result is the last of its timed
// runs, each run's target dropped before the next run makes its own. So the
// window holds at most two result-sized bitmaps of its own, besides the
// view's frame of the screen's size. The window keeps its own hold on the
// picture the results were made from until it follows another or closes;
// closing it releases everything.
//
// Keys: 1, 2, 3 switch the view; + and - zoom by factors of 2 about the
// cursor, 0 fits, F shows 1:1; Ctrl+S saves A and Ctrl+Shift+S saves B
// through the main window's save rules (SavePicture.h).
#pragma once

#include <QWidget>
#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "image/CImage.h"
#include "measure/Difference.h"
#include "platform/widgets/CommonDialog.h"
#include "platform/widgets/MessageBox.h"
#include "ui/CompareView.h"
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
    QPushButton* CmdZoomIn;
    QPushButton* CmdZoomOut;
    QPushButton* CmdFit;
    QPushButton* CmdOneToOne;
    QLabel* LblDifference;
    CompareView* View;
    QLabel* LblStatus;
    QLabel* LblZoom;
    widgets::CommonDialog CDlgSave;
    QShortcut* KeySaveA;
    QShortcut* KeySaveB;

    struct Pane {
        std::size_t method = 0;  // position in the method catalogue
        std::shared_ptr<const CImage> image;
        double medianMs = 0.0;
        int runs = 0;
        // Whether the image is one of the main window's results.
        bool fromMainWindow = false;
    };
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
    void UpdateStatus();
    void UpdateZoomText();
    void ShowMode(CompareView::Mode mode);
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
};
