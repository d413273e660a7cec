// CommonDialog: the file dialog a window keeps as one of its controls.
//
// It holds the settings of the dialog (InitDir, Filter in the
// "description|patterns|description|patterns" form, Flags with the
// open-file-name flag values, FileName) and shows it through a FileChooser:
// the Qt file dialog in the program, a scripted fake in tests. ShowOpen
// returns normally with FileName set when a file was chosen; a cancel is
// reported the way an error is, by throwing DialogCancelled, and leaves
// FileName as it was.
#pragma once

#include <memory>
#include <stdexcept>
#include <string>

class QWidget;

namespace widgets {

constexpr int OFN_OVERWRITEPROMPT = 0x2;
constexpr int OFN_HIDEREADONLY = 0x4;
constexpr int OFN_PATHMUSTEXIST = 0x800;
constexpr int OFN_FILEMUSTEXIST = 0x1000;

struct DialogCancelled : std::runtime_error {
    DialogCancelled() : std::runtime_error("the dialog was cancelled") {}
};

struct OpenRequest {
    std::string InitDir;
    std::string Filter;
    int Flags = 0;
    std::string FileName;
};

class FileChooser {
public:
    virtual ~FileChooser() = default;
    // Returns the chosen path; throws (DialogCancelled or any other error)
    // when no file was chosen.
    virtual std::string ChooseFileToOpen(QWidget* owner, const OpenRequest& request) = 0;
};

// The Qt file dialog, modal over `owner`.
std::shared_ptr<FileChooser> QtFileChooser();

class CommonDialog {
public:
    CommonDialog(QWidget* owner, std::shared_ptr<FileChooser> chooser);

    std::string InitDir;
    std::string Filter;
    int Flags = 0;
    std::string FileName;

    void ShowOpen();

private:
    QWidget* owner_;
    std::shared_ptr<FileChooser> chooser_;
};

// "desc|pat1;pat2|desc2|pat3" as Qt name filters: "desc (pat1 pat2);;desc2 (pat3)".
std::string ToQtNameFilters(const std::string& filter);

}  // namespace widgets
