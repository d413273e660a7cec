// CommonDialog: the file dialog a window keeps as one of its controls.
//
// It holds the settings of the dialog (InitDir, Filter in the
// "description|patterns|description|patterns" form, Flags with the
// open-file-name flag values, DefaultExt, FileName) and shows it through a
// FileChooser:
// the Qt file dialog in the program, a scripted fake in tests. ShowOpen and
// ShowSave return normally with FileName set when a file was chosen; a cancel
// is reported the way an error is, by throwing DialogCancelled, and leaves
// FileName as it was.
#pragma once

#include <memory>
#include <stdexcept>
#include <string>

class QFileDialog;
class QWidget;

namespace widgets {

constexpr int OFN_OVERWRITEPROMPT = 0x2;
constexpr int OFN_HIDEREADONLY = 0x4;
constexpr int OFN_PATHMUSTEXIST = 0x800;
constexpr int OFN_FILEMUSTEXIST = 0x1000;

struct DialogCancelled : std::runtime_error {
    DialogCancelled() : std::runtime_error("the dialog was cancelled") {}
};

struct DialogRequest {
    std::string InitDir;
    std::string Filter;
    int Flags = 0;
    std::string FileName;
    std::string DefaultExt;
};

class FileChooser {
public:
    virtual ~FileChooser() = default;
    // Return the chosen path; throw (DialogCancelled or any other error) when
    // no file was chosen.
    virtual std::string ChooseFileToOpen(QWidget* owner, const DialogRequest& request) = 0;
    virtual std::string ChooseFileToSave(QWidget* owner, const DialogRequest& request) = 0;
};

// The Qt file dialog, modal over `owner`.
std::shared_ptr<FileChooser> QtFileChooser();

// Sets up a Qt file dialog, whose accept mode is already chosen, for a
// request: folder, filters, preselected file, the extension a typed name
// without one gets (before the dialog checks whether the file exists), and for
// a save dialog whether replacing an existing file asks first
// (OFN_OVERWRITEPROMPT).
void ApplyRequest(QFileDialog& dialog, const DialogRequest& request);

class CommonDialog {
public:
    CommonDialog(QWidget* owner, std::shared_ptr<FileChooser> chooser);

    std::string InitDir;
    std::string Filter;
    int Flags = 0;
    std::string FileName;
    // Without the dot ("bmp"); empty: a name stays as typed.
    std::string DefaultExt;

    void ShowOpen();
    void ShowSave();

    // The chooser this dialog shows itself through, for a dialog of another
    // window that should behave the same.
    const std::shared_ptr<FileChooser>& Chooser() const { return chooser_; }

private:
    DialogRequest Request() const { return DialogRequest{InitDir, Filter, Flags, FileName, DefaultExt}; }

    QWidget* owner_;
    std::shared_ptr<FileChooser> chooser_;
};

// "desc|pat1;pat2|desc2|pat3" as Qt name filters: "desc (pat1 pat2);;desc2 (pat3)".
std::string ToQtNameFilters(const std::string& filter);

}  // namespace widgets
