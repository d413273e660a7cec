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
// The window holds the opened picture (SourceImage), the last result
// (ResultImage) and the one before it (PreviousResult) from Form_Load to
// Form_Unload, never without an object. A new picture or result becomes the
// window's only once the viewport shows it. A command that fails brings the
// default pointer back and says why in a message box titled with the
// application's title; the window stays usable.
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

#include <QWidget>
#include <cstdint>
#include <memory>
#include <string>

#include "image/CImage.h"
#include "platform/widgets/CommonDialog.h"
#include "platform/widgets/MessageBox.h"
#include "platform/widgets/PictureBox.h"
#include "platform/widgets/ScrollBar.h"

class QComboBox;
class QLineEdit;
class QPushButton;
class QShortcut;

// The window's mouse pointer codes.
constexpr int kPointerDefault = 0;
constexpr int kPointerHourglass = 11;

class FrmMain : public QWidget {
    Q_OBJECT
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

    // Window state.
    std::shared_ptr<CImage> SourceImage;
    std::shared_ptr<CImage> ResultImage;
    // The result before ResultImage; empty after an open and before the second generate.
    std::shared_ptr<CImage> PreviousResult;
    float ScaleFactor = 0.0f;
    bool OpenedOnce = false;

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
    const std::string& ResultMethod() const { return resultNote_.method; }
    const std::string& PreviousResultMethod() const { return previousNote_.method; }

    int MousePointer() const { return mousePointer_; }
    void SetMousePointer(int pointer);

    // The folder that holds the program's executable.
    static std::string ProgramFolder();
    static std::string ApplicationTitle();

protected:
    void resizeEvent(QResizeEvent* event) override;
    void changeEvent(QEvent* event) override;
    void closeEvent(QCloseEvent* event) override;
    void dragEnterEvent(QDragEnterEvent* event) override;
    void dropEvent(QDropEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    // What the caption says about a result.
    struct ResultNote {
        std::string method;
        std::string seconds;
    };

    void UpdateScrollBars();
    void LoadAndShow(const std::string& fileName);
    // Sizes PicData to the picture and draws it there, then fits the bars;
    // `fromTopLeft` scrolls to 0, 0 first. Throws, with nothing changed,
    // when the box's bitmap cannot be made.
    void ShowPicture(const CImage& picture, bool fromTopLeft);
    // Shows PreviousResult (true) or ResultImage (false) with its caption.
    void ShowResult(bool previous);
    // Makes the target, timed; a target that cannot be made, or whose
    // resampling runs out of memory, is tried once more after PreviousResult
    // has been released.
    std::shared_ptr<CImage> MakeResult(std::int32_t width, std::int32_t height, std::int64_t& elapsed);
    // One timed ResizeImage; with `canRetry` running out of memory gives no
    // image instead of std::bad_alloc.
    std::shared_ptr<CImage> TimedResize(std::int32_t width, std::int32_t height, bool canRetry, std::int64_t& elapsed);
    void ReleasePreviousResult();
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
    ResultNote resultNote_;
    ResultNote previousNote_;
    bool showingPrevious_ = false;
    // While the right button is held on the viewport: what was shown before.
    bool holdingRightButton_ = false;
    bool shownBeforeHold_ = false;
};
