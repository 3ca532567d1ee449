#include "app/frmsource.h"
#include "platform/archive/engine/extract.h"

#include <QApplication>
#include <QScreen>
#include <QStyle>

int main(int argc, char **argv) {
    quarrix::archive::prepareProcess();
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Quarrix"));
    QApplication::setApplicationVersion(QStringLiteral("1.00.0001"));
    QApplication::setWindowIcon(QIcon(QStringLiteral(":/images/quarrix.png")));

    quarrix::FrmSource frmSource;
    frmSource.adjustSize();
    frmSource.setGeometry(QStyle::alignedRect(Qt::LeftToRight, Qt::AlignCenter, frmSource.size(),
                                              frmSource.screen()->availableGeometry()));
    frmSource.show();
    return app.exec();
}
