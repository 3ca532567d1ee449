#include "app/frmsource.h"
#include "platform/layout/windowplacement.h"
#include "version.h"
#include "zip/zipcomponent.h"

#include <QApplication>

int main(int argc, char **argv) {
    quarrix::ZipComponent::prepareProcess();
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Quarrix"));
    QApplication::setApplicationVersion(QString::fromLatin1(quarrix::kVersionText));
    QApplication::setWindowIcon(QIcon(QStringLiteral(":/images/quarrix.png")));

    quarrix::FrmSource frmSource;
    frmSource.adjustSize();
    quarrix::centreOnScreen(&frmSource);
    frmSource.show();
    return app.exec();
}
