// "New &Dir": makes a folder inside the open destination folder and opens it.
#include "app/frmsource.h"

#include "platform/dialogs/dialogs.h"
#include "platform/widgets/dirlistbox.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>

#include <cerrno>
#include <cstring>
#include <sys/stat.h>

namespace quarrix {

namespace {

// Why a folder could not be made, in the user's words.
QString whyNotMade(int error, const QString &name) {
    switch (error) {
    case EEXIST:
        return QCoreApplication::translate("quarrix::FrmSource", "A folder or file named \"%1\" exists already.")
            .arg(name);
    case ENOENT:
        return QCoreApplication::translate("quarrix::FrmSource",
                                           "The name \"%1\" names a folder below one that does not exist.")
            .arg(name);
    case ENAMETOOLONG:
        return QCoreApplication::translate("quarrix::FrmSource", "The name \"%1\" is too long for the file system.")
            .arg(name);
    case EACCES:
    case EPERM:
    case EROFS:
        return QCoreApplication::translate("quarrix::FrmSource", "The destination folder does not allow new folders.");
    default:
        return QCoreApplication::translate("quarrix::FrmSource", "The file system refuses the name \"%1\": %2.")
            .arg(name, QString::fromLocal8Bit(std::strerror(error)));
    }
}

} // namespace

void FrmSource::cmdMakeNew_Click() {
    if (running_)
        return;
    const std::optional<QString> name =
        Dialogs::instance().askText(this, tr("Enter the name of the new directory:"), tr("Make a New Directory"));
    if (!name || name->isEmpty())
        return; // Cancel, or nothing entered: nothing to make
    // At the root the join holds "//", which the file system reads as one.
    const QString folder = DestPath + QLatin1Char('/') + *name;
    int error = 0;
    if (name->contains(QChar(0)))
        error = EINVAL;
    else if (::mkdir(QFile::encodeName(folder).constData(), 0777) != 0)
        error = errno;
    if (error != 0) {
        Dialogs::instance().message(this, tr("The new folder could not be made.\n%1").arg(whyNotMade(error, *name)),
                                    tr("Make a New Directory"), Dialogs::Icon::Warning);
        return;
    }
    dirDir2->setPath(QDir::cleanPath(folder));
    dirDir2->refresh();
}

} // namespace quarrix
