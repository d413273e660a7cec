/*
 * Shows the Qt file dialog for a request and turns its outcome into a path or an exception.
 * CommonDialog packs its settings into a request and hands it to its chooser; the Qt chooser
 * builds a fresh dialog per call, ApplyRequest configures it, and the accepted path travels back
 * into FileName.
 */
#include "platform/widgets/CommonDialog.h"

#include <QFileDialog>
#include <QString>
#include <QStringList>

namespace widgets {

namespace {

std::string Choose(QWidget* owner, const DialogRequest& request, QFileDialog::AcceptMode mode) {
    QFileDialog dialog(owner);
    // Set before ApplyRequest, which expects the accept mode to be chosen already.
    dialog.setAcceptMode(mode);
    // Only existing files can be chosen to open, whatever the flags say.
    dialog.setFileMode(mode == QFileDialog::AcceptOpen ? QFileDialog::ExistingFile : QFileDialog::AnyFile);
    ApplyRequest(dialog, request);
    // exec blocks until the dialog closes. An accepted dialog with no selection counts as
    // cancelled, so first() below never meets an empty list.
    if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty()) throw DialogCancelled();
    return dialog.selectedFiles().first().toStdString();
}

class QtChooser : public FileChooser {
public:
    std::string ChooseFileToOpen(QWidget* owner, const DialogRequest& request) override {
        return Choose(owner, request, QFileDialog::AcceptOpen);
    }
    std::string ChooseFileToSave(QWidget* owner, const DialogRequest& request) override {
        return Choose(owner, request, QFileDialog::AcceptSave);
    }
};

}  // namespace

std::shared_ptr<FileChooser> QtFileChooser() { return std::make_shared<QtChooser>(); }

void ApplyRequest(QFileDialog& dialog, const DialogRequest& request) {
    // The descriptions already name their patterns.
    dialog.setOption(QFileDialog::HideNameFilterDetails, true);
    // The sense is inverted: Qt asks by default, so the option is switched on when the prompt flag
    // is missing.
    dialog.setOption(QFileDialog::DontConfirmOverwrite, (request.Flags & OFN_OVERWRITEPROMPT) == 0);
    if (!request.InitDir.empty()) dialog.setDirectory(QString::fromStdString(request.InitDir));
    if (!request.Filter.empty())
        dialog.setNameFilters(QString::fromStdString(ToQtNameFilters(request.Filter)).split(";;"));
    dialog.setDefaultSuffix(QString::fromStdString(request.DefaultExt));
    // Follows setDirectory, so that a bare name is taken relative to that folder.
    if (!request.FileName.empty()) dialog.selectFile(QString::fromStdString(request.FileName));
}

CommonDialog::CommonDialog(QWidget* owner, std::shared_ptr<FileChooser> chooser)
    : owner_(owner), chooser_(std::move(chooser)) {}

// The assignment runs only after the chooser returns, so an exception leaves the old name in
// place.
void CommonDialog::ShowOpen() { FileName = chooser_->ChooseFileToOpen(owner_, Request()); }

void CommonDialog::ShowSave() { FileName = chooser_->ChooseFileToSave(owner_, Request()); }

std::string ToQtNameFilters(const std::string& filter) {
    const QStringList parts = QString::fromStdString(filter).split('|');
    QStringList filters;
    // Takes parts in pairs; a last description without patterns is dropped, and an empty filter
    // yields an empty string.
    for (qsizetype i = 0; i + 1 < parts.size(); i += 2) {
        QString patterns = parts[i + 1];
        patterns.replace(';', ' ');
        filters << parts[i] + " (" + patterns + ")";
    }
    return filters.join(";;").toStdString();
}

}  // namespace widgets
