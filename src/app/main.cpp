#include "app/frmsource.h"
#include "app/translations.h"
#include "platform/layout/windowplacement.h"
#include "version.h"
#include "zip/zipcomponent.h"

#include <QApplication>
#include <QLocale>

int main(int argc, char **argv) {
    quarrix::ZipComponent::prepareProcess();
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Quarrix"));
    QApplication::setApplicationVersion(QString::fromLatin1(quarrix::kVersionText));
    // The desktop entry's name: the window's application id on Wayland, and
    // what a desktop matches the window to its launcher by.
    QGuiApplication::setDesktopFileName(QStringLiteral("org.quarrix.Quarrix"));
    QApplication::setWindowIcon(QIcon(QStringLiteral(":/images/quarrix.png")));
    quarrix::installTranslations(app, QLocale::system());

    quarrix::FrmSource frmSource;
    frmSource.adjustSize();
    quarrix::centreOnScreen(&frmSource);
    frmSource.show();
    return app.exec();
}
