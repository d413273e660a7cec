#include "platform/widgets/CommonDialog.h"

#include <QFileDialog>
#include <QString>
#include <QStringList>

namespace widgets {

namespace {

class QtChooser : public FileChooser {
public:
    std::string ChooseFileToOpen(QWidget* owner, const OpenRequest& request) override {
        QFileDialog dialog(owner);
        dialog.setAcceptMode(QFileDialog::AcceptOpen);
        // Only existing files can be chosen to open, whatever the flags say.
        dialog.setFileMode(QFileDialog::ExistingFile);
        // The descriptions already name their patterns.
        dialog.setOption(QFileDialog::HideNameFilterDetails, true);
        if (!request.InitDir.empty()) dialog.setDirectory(QString::fromStdString(request.InitDir));
        if (!request.Filter.empty()) dialog.setNameFilters(QString::fromStdString(ToQtNameFilters(request.Filter)).split(";;"));
        if (!request.FileName.empty()) dialog.selectFile(QString::fromStdString(request.FileName));
        if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty()) throw DialogCancelled();
        return dialog.selectedFiles().first().toStdString();
    }
};

}  // namespace

std::shared_ptr<FileChooser> QtFileChooser() { return std::make_shared<QtChooser>(); }

CommonDialog::CommonDialog(QWidget* owner, std::shared_ptr<FileChooser> chooser)
    : owner_(owner), chooser_(std::move(chooser)) {}

void CommonDialog::ShowOpen() {
    FileName = chooser_->ChooseFileToOpen(owner_, OpenRequest{InitDir, Filter, Flags, FileName});
}

std::string ToQtNameFilters(const std::string& filter) {
    const QStringList parts = QString::fromStdString(filter).split('|');
    QStringList filters;
    for (qsizetype i = 0; i + 1 < parts.size(); i += 2) {
        QString patterns = parts[i + 1];
        patterns.replace(';', ' ');
        filters << parts[i] + " (" + patterns + ")";
    }
    return filters.join(";;").toStdString();
}

}  // namespace widgets
