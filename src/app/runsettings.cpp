/*
 * Keeps four on/off choices of a run in one INI file of the user. Nothing is cached here: each
 * load or store opens its own QSettings on that file. A load gives false while its key is absent,
 * and a store is written out at the latest when its local QSettings is destroyed.
 */
#include "app/runsettings.h"

#include <QSettings>

namespace quarrix {

namespace {
const char *const kEachFolderKey = "run/eachArchiveInOwnFolder";
const char *const kKeepMacFilesKey = "run/keepMacosMetadataFiles";
const char *const kTrashKey = "run/moveUnpackedArchivesToTrash";
const char *const kNestedKey = "run/unpackArchivesInsideArchives";

// QSettings cannot be copied; the returned temporary is built directly in the caller's object.
QSettings settings() {
    return QSettings(QSettings::IniFormat, QSettings::UserScope, QStringLiteral("quarrix"), QStringLiteral("quarrix"));
}
} // namespace

bool loadEachFolderChoice() { return settings().value(kEachFolderKey, false).toBool(); }

void storeEachFolderChoice(bool on) {
    QSettings s = settings();
    s.setValue(kEachFolderKey, on);
}

bool loadKeepMacFilesChoice() { return settings().value(kKeepMacFilesKey, false).toBool(); }

void storeKeepMacFilesChoice(bool on) {
    QSettings s = settings();
    s.setValue(kKeepMacFilesKey, on);
}

bool loadTrashChoice() { return settings().value(kTrashKey, false).toBool(); }

void storeTrashChoice(bool on) {
    QSettings s = settings();
    s.setValue(kTrashKey, on);
}

bool loadNestedChoice() { return settings().value(kNestedKey, false).toBool(); }

void storeNestedChoice(bool on) {
    QSettings s = settings();
    s.setValue(kNestedKey, on);
}

} // namespace quarrix
