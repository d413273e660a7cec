// What the window program does at start-up besides showing FrmMain.
#pragma once

#include <QStringList>

class FrmMain;
class QCoreApplication;

// Qt's own texts (file dialogs, standard buttons, message boxes) in Chinese,
// to match the window: loads qtbase_zh_CN from Qt's translations folder.
// False, with nothing installed, when that file is not there.
bool InstallQtChinese(QCoreApplication& application);

// Names the installed menu entry, org.imgscale.imgscale.desktop, as the
// application's desktop file: Wayland compositors take it as the window's
// app id, by which docks find the entry's name and icon.
void SetDesktopFileName();

// `imgscale FILE`: once the event loop runs, opens FILE in `window` as a file
// chosen in the open dialog would be (without touching the dialog). The
// arguments are the application's, program name first; further ones are
// ignored.
void OpenFromCommandLine(FrmMain& window, const QStringList& arguments);
