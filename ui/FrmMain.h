// FrmMain: the program's one window.
//
// A top row of five controls (open button, scale slider, percent box, method
// list, generate button) and below it a viewport: the framed box PicRect holds
// the clipping box PicClip with the scroll bars HSol and VSol, and PicClip
// holds PicData, a box exactly as large as the picture shown, which scrolling
// moves about inside PicClip. The handlers are named after control and event
// and run on the user-interface thread; assigning a control's value in code
// runs its Change handler inside the assignment.
//
// The window's picture session (PictureSession.h) holds the opened picture
// (SourceImage), the last result (ResultImage) and the one before it
// (PreviousResult) from Form_Load to Form_Unload, never without an object,
// and the window writes nothing else there: a generate
// releases the previous result before it starts (its memory serves the new
// target), an open gives back all the old picture used. A new result becomes
// the window's only once the viewport shows it; a new picture is opened even
// when the viewport cannot show it. A command that fails brings the default
// pointer back and says why in a message box titled with the application's
// title; the window stays usable.
//
// Beyond the two buttons: Ctrl+S saves ResultImage through CDlgSave (BMP, PNG
// or JPEG by the name given, see SavePicture.h); X (anywhere in the window)
// flips the viewport between ResultImage and PreviousResult, and so does
// holding the right button on the viewport; C opens the comparison window
// (FrmCompare) for the picture at the slider's factor, or brings it to the
// front following them; the
// wheel over the viewport scrolls it through the bars; a picture file dropped
// on the window is opened like one chosen in CDlgOpen.
#pragma once

#include <QPoint>
#include <QWidget>
#include <cstdint>
#include <memory>
#include <string>

#include "image/CImage.h"
#include "platform/widgets/CommonDialog.h"
#include "platform/widgets/MessageBox.h"
#include "platform/widgets/PictureBox.h"
#include "platform/widgets/ScrollBar.h"
#include "ui/PictureSession.h"

class QComboBox;
class QLineEdit;
class QPushButton;
class QShortcut;
class QTimer;

// The window's mouse pointer codes.
constexpr int kPointerDefault = 0;
constexpr int kPointerHourglass = 11;

// Memory kept for the reuse of released bitmaps goes back after this long unused.
constexpr int kUnusedMemoryMilliseconds = 3000;

class FrmMain : public QWidget {
    Q_OBJECT
    // First of the members: the names below refer into it.
    PictureSession session_;

public:
    // The dialog and message box default to Qt's; tests pass fakes.
    explicit FrmMain(std::shared_ptr<widgets::FileChooser> fileChooser = nullptr,
                     std::shared_ptr<widgets::MessagePresenter> messages = nullptr);
    ~FrmMain() override;

    // Controls, in the order of their design.
    QPushButton* CmdOpen;
    widgets::ScrollBar* SolScale;
    QLineEdit* TxtScale;
    QComboBox* CboScale;
    QPushButton* CmdScale;
    widgets::PictureBox* PicRect;
    widgets::PictureBox* PicClip;
    widgets::PictureBox* PicData;
    widgets::ScrollBar* HSol;
    widgets::ScrollBar* VSol;
    widgets::CommonDialog CDlgOpen;
    widgets::CommonDialog CDlgSave;

    // Window-wide keys: Ctrl+S saves the result, X flips to the previous one,
    // C compares methods.
    QShortcut* KeySave;
    QShortcut* KeyFlip;
    QShortcut* KeyCompare;

    // Window state, as the session holds it (written through the session only).
    const std::shared_ptr<CImage>& SourceImage;
    const std::shared_ptr<CImage>& ResultImage;
    // The result before ResultImage; empty after an open and before the second generate.
    const std::shared_ptr<CImage>& PreviousResult;
    const float& ScaleFactor;
    bool OpenedOnce = false;

    // What other windows read of the picture and its results.
    PictureSession& Session() { return session_; }

    // Handlers.
    void Form_Load();
    void Form_Resize();
    void Form_Unload(bool& cancel);
    void CmdOpen_Click();
    void CmdScale_Click();
    void SolScale_Change();
    void SolScale_Scroll();
    void HSol_Change();
    void HSol_Scroll();
    void VSol_Change();
    void VSol_Scroll();
    void KeySave_Activated();
    void KeyFlip_Activated();
    void KeyCompare_Activated();

    // Loads a picture file and shows it, as the open command does once its
    // dialog has returned: for a dropped file and the command line.
    void OpenPictureFile(const std::string& fileName);
    // Whether the viewport shows PreviousResult rather than ResultImage.
    bool ShowingPreviousResult() const { return showingPrevious_; }
    // The method names (as the list shows them) that made ResultImage and
    // PreviousResult; only meaningful while that image holds pixels.
    const std::string& ResultMethod() const { return session_.ResultNote().method; }
    const std::string& PreviousResultMethod() const { return session_.PreviousNote().method; }
    // The resampling time of ResultImage, in the millisecond clock's units.
    std::int64_t ResultElapsed() const { return session_.ResultNote().elapsed; }

    int MousePointer() const { return mousePointer_; }
    void SetMousePointer(int pointer);

    // The folder that holds the program's executable.
    static std::string ProgramFolder();

protected:
    void resizeEvent(QResizeEvent* event) override;
    void changeEvent(QEvent* event) override;
    void closeEvent(QCloseEvent* event) override;
    void dragEnterEvent(QDragEnterEvent* event) override;
    void dropEvent(QDropEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    // The constructor's steps, in order: the window itself, the viewport and
    // the top row at their design geometry (in keyboard tab order), the
    // handlers and window-wide keys, and the focus marks.
    void SetUpWindow();
    void MakeViewport();
    void MakeTopRow();
    void ConnectHandlers();
    void MarkFocus();

    void UpdateScrollBars();
    // Loads a picture and shows it; the old one, both results and memory
    // kept for their reuse are given back.
    void LoadAndShow(const std::string& fileName);
    // Sizes PicData to the picture and draws it there, then fits the bars;
    // `fromTopLeft` scrolls to 0, 0 first. The box's old bitmap is released
    // first; throws when the new one cannot be made, the box then empty.
    void ShowPicture(const CImage& picture, bool fromTopLeft);
    // The same, false instead of throwing.
    bool TryShowPicture(const CImage& picture, bool fromTopLeft);
    // An empty viewport: PicData 0 x 0, the bars fitted.
    void ShowNothing();
    // After a generate that brings no result: ResultImage (or the picture
    // when there is none) is shown again at its place, with its caption.
    void ShowCurrentResultAgain();
    // Shows PreviousResult (true) or ResultImage (false) with its caption,
    // at the scroll position that result was last seen at.
    void ShowResult(bool previous);
    // One timed ResizeImage; running out of memory gives no image.
    std::shared_ptr<CImage> TimedResize(std::int32_t width, std::int32_t height, std::int64_t& elapsed);
    QPoint ScrollPosition() const;
    // Sets both bars as far as their ranges allow.
    void ScrollTo(QPoint position);
    void ScheduleMemoryRelease();
    void ReleaseUnusedMemory();
    std::string ResultCaption() const;
    std::string PreviousResultCaption() const;
    void ShowError(const std::string& text);
    // Runs a command's handler; an error that escapes it is reported instead
    // of ending the program.
    template <typename Handler>
    void RunCommand(Handler handler);

    std::shared_ptr<widgets::MessagePresenter> messages_;
    int mousePointer_ = kPointerDefault;
    bool unloaded_ = false;
    bool showingPrevious_ = false;
    // Where each result was last seen; the one shown is where the bars are.
    QPoint resultScroll_;
    QPoint previousScroll_;
    QTimer* memoryRelease_ = nullptr;
    // While the right button is held on the viewport: what was shown before.
    bool holdingRightButton_ = false;
    bool shownBeforeHold_ = false;
};
