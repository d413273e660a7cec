// The file dialog's settings: filters in Qt's form, and the overwrite prompt
// of the save dialog only when its flag asks for it.
#include <gtest/gtest.h>

#include <QFileDialog>

#include "platform/widgets/CommonDialog.h"
#include "support/UiTestSupport.h"

namespace {

TEST(CommonDialogTest, FiltersBecomeQtNameFilters) {
    EXPECT_EQ(widgets::ToQtNameFilters("图像文件(*.bmp;*.jpg;*.gif)|*.bmp;*.jpg;*.gif"),
              "图像文件(*.bmp;*.jpg;*.gif) (*.bmp *.jpg *.gif)");
    EXPECT_EQ(widgets::ToQtNameFilters("A|*.a|B|*.b;*.c"), "A (*.a);;B (*.b *.c)");
    EXPECT_EQ(widgets::ToQtNameFilters(""), "");
}

TEST(SaveDialogTest, TheQtDialogAsksBeforeReplacingOnlyWhenTheFlagSaysSo) {
    for (int flags : {widgets::OFN_PATHMUSTEXIST | widgets::OFN_HIDEREADONLY | widgets::OFN_OVERWRITEPROMPT,
                      widgets::OFN_PATHMUSTEXIST | widgets::OFN_HIDEREADONLY}) {
        QFileDialog dialog;
        dialog.setAcceptMode(QFileDialog::AcceptSave);
        widgets::ApplyRequest(dialog, widgets::DialogRequest{"", "BMP位图(*.bmp)|*.bmp", flags, "", "bmp"});
        EXPECT_EQ(dialog.testOption(QFileDialog::DontConfirmOverwrite), (flags & widgets::OFN_OVERWRITEPROMPT) == 0);
        EXPECT_EQ(dialog.nameFilters(), QStringList{"BMP位图(*.bmp) (*.bmp)"});
        // A name typed without an extension gets it before the dialog looks for the file.
        EXPECT_EQ(dialog.defaultSuffix(), "bmp");
    }
}

}  // namespace
