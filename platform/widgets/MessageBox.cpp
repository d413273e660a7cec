/*
 * Shows a message in a modal Qt box with a single OK button, blocking until it is closed.
 */
#include "platform/widgets/MessageBox.h"

#include <QMessageBox>
#include <QString>

namespace widgets {

namespace {

class QtPresenter : public MessagePresenter {
public:
    void Show(QWidget* owner, const std::string& text, int style, const std::string& title) override {
        QMessageBox box(owner);
        // The mask isolates the icon bits, so other style bits cannot disturb the comparison.
        box.setIcon((style & 0x70) == MB_ICONERROR ? QMessageBox::Critical : QMessageBox::NoIcon);
        box.setWindowTitle(QString::fromStdString(title));
        box.setText(QString::fromStdString(text));
        box.setStandardButtons(QMessageBox::Ok);
        box.exec();
    }
};

}  // namespace

std::shared_ptr<MessagePresenter> QtMessagePresenter() { return std::make_shared<QtPresenter>(); }

}  // namespace widgets
