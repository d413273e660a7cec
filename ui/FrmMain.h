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
// The window holds the opened picture (SourceImage) and the last result
// (ResultImage) from Form_Load to Form_Unload, never without an object. A
// command that fails brings the default pointer back and says why in a
// message box titled with the application's title; the window stays usable.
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

    // Window state.
    std::shared_ptr<CImage> SourceImage;
    std::shared_ptr<CImage> ResultImage;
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

    int MousePointer() const { return mousePointer_; }
    void SetMousePointer(int pointer);

    // The folder that holds the program's executable.
    static std::string ProgramFolder();
    static std::string ApplicationTitle();

protected:
    void resizeEvent(QResizeEvent* event) override;
    void changeEvent(QEvent* event) override;
    void closeEvent(QCloseEvent* event) override;

private:
    void UpdateScrollBars();
    void ShowError(const std::string& text);
    // Runs a command's handler; an error that escapes it is reported instead
    // of ending the program.
    template <typename Handler>
    void RunCommand(Handler handler);

    std::shared_ptr<widgets::MessagePresenter> messages_;
    int mousePointer_ = kPointerDefault;
    bool unloaded_ = false;
};
