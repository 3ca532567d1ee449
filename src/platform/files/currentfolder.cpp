#include "platform/files/currentfolder.h"

#include <QFile>

#include <cerrno>
#include <cstring>
#include <unistd.h>

namespace quarrix {

bool setCurrentFolder(const QString &folder, QString *error) {
    if (::chdir(QFile::encodeName(folder).constData()) == 0)
        return true;
    if (error)
        *error = QString::fromLocal8Bit(std::strerror(errno));
    return false;
}

} // namespace quarrix
