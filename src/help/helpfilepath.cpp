#include "help/helpfilepath.h"

#include "installpaths.h"

#include <QDir>
#include <QFileInfo>

namespace quarrix {

QString HelpFilePath;

QString findHelpFile(const QString &programFolder) {
    const QLatin1String name("quarrix.hlp");
    const QString beside = QDir(programFolder).filePath(name);
    const QString candidates[] = {
        beside,
        QDir::cleanPath(QDir(programFolder).filePath(QString::fromUtf8(kHelpFolderFromProgram)) + QLatin1Char('/')
                        + name),
        QDir(QString::fromUtf8(kInstalledHelpFolder)).filePath(name),
    };
    for (const QString &candidate : candidates) {
        if (QFileInfo(candidate).isFile())
            return candidate;
    }
    return beside;
}

} // namespace quarrix
