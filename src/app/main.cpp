#include "app/frmsource.h"
#include "platform/archive/engine/extract.h"
#include "platform/layout/windowplacement.h"

#include <QApplication>

int main(int argc, char **argv) {
    quarrix::archive::prepareProcess();
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Quarrix"));
    QApplication::setApplicationVersion(QStringLiteral("1.00.0001"));
    QApplication::setWindowIcon(QIcon(QStringLiteral(":/images/quarrix.png")));

    quarrix::FrmSource frmSource;
    frmSource.adjustSize();
    quarrix::centreOnScreen(&frmSource);
    frmSource.show();
    return app.exec();
}
