// The main window's folder pickers, its two exits and the commands that open
// the other windows.
#include "app/frmsource.h"
#include "app/runsettings.h"

#include "help/frmnfo.h"
#include "help/helpcommand.h"
#include "platform/dialogs/dialogs.h"
#include "platform/files/currentfolder.h"
#include "platform/widgets/dirlistbox.h"
#include "platform/widgets/drivelistbox.h"
#include "prefs/frmpref.h"

#include <QApplication>

namespace quarrix {

namespace {

void tellDriveNotReady(QWidget *parent, const QString &drive) {
    Dialogs::instance().message(
        parent,
        QCoreApplication::translate("quarrix::FrmSource",
                                    "The drive %1 cannot be read. The folder list stays where it was.")
            .arg(drive),
        QStringLiteral("Quarrix"), Dialogs::Icon::Warning);
}

} // namespace

void FrmSource::drvDrive_Change() {
    if (!dirDir->setPath(drvDrive->drive())) {
        tellDriveNotReady(this, drvDrive->drive());
        drvDrive->showDriveOf(dirDir->path());
    }
    SourcePath = dirDir->path();
    makeCurrentDirectory(dirDir->path());
}

void FrmSource::dirDir_Change() { SourcePath = dirDir->path(); }

void FrmSource::drvDrv2_Change() {
    if (!dirDir2->setPath(drvDrv2->drive())) {
        tellDriveNotReady(this, drvDrv2->drive());
        drvDrv2->showDriveOf(dirDir2->path());
    }
    DestPath = dirDir2->path();
}

void FrmSource::dirDir2_Change() { DestPath = dirDir2->path(); }

void FrmSource::cmdExit_Click() { endProgram(); }

void FrmSource::Exit_Click() {
    QApplication::beep();
    endProgram();
}

void FrmSource::mnuPref_Click() { FrmPref::open(this); }

void FrmSource::mnuEachFolder_Click(bool checked) {
    Zip->setOwnFolders(checked);
    storeEachFolderChoice(checked);
}

void FrmSource::mnuKeepMacFiles_Click(bool checked) {
    Zip->setKeepMacMetadata(checked);
    storeKeepMacFilesChoice(checked);
}

void FrmSource::mnuTrash_Click(bool checked) {
    Zip->setTrashArchives(checked);
    storeTrashChoice(checked);
}

void FrmSource::mnuNested_Click(bool checked) {
    Zip->setNested(checked);
    storeNestedChoice(checked);
}

void FrmSource::mnuHelpContents_Click() { runHelpCommand(this); }

void FrmSource::cmdNfo_Click() { FrmNfo::showInstance(); }

// Making a folder current also makes it its drive's current folder, which is
// what a drive's text opens in the folder lists.
bool FrmSource::makeCurrentDirectory(const QString &folder, QString *error) {
    if (!setCurrentFolder(folder, error))
        return false;
    drvDrive->setCurrentFolder(folder); // the drives are shared by every list
    return true;
}

} // namespace quarrix
