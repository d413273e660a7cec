/*
 * Start-up steps for the Qt application and main window; the file opening is only posted here and
 * runs later.
 */
#include "ui/StartUp.h"

#include <QCoreApplication>
#include <QGuiApplication>
#include <QLibraryInfo>
#include <QMetaObject>
#include <QTranslator>

#include "ui/FrmMain.h"

bool InstallQtChinese(QCoreApplication& application) {
    // Owned by the application, since installTranslator takes no ownership.
    auto* translator = new QTranslator(&application);
    if (!translator->load(QStringLiteral("qtbase_zh_CN"), QLibraryInfo::path(QLibraryInfo::TranslationsPath))) {
        delete translator;
        return false;
    }
    return QCoreApplication::installTranslator(translator);
}

void SetDesktopFileName() { QGuiApplication::setDesktopFileName(QString::fromUtf8(IMGSCALE_APP_ID)); }

void OpenFromCommandLine(FrmMain& window, const QStringList& arguments) {
    if (arguments.size() < 2) return;
    const std::string file = arguments.at(1).toStdString();
    // The lambda copies file, a local gone by the time it runs; with window as context, destroying
    // it drops the call.
    QMetaObject::invokeMethod(
        &window, [&window, file] { window.OpenPictureFile(file); }, Qt::QueuedConnection);
}
