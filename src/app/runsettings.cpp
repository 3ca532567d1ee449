#include "app/runsettings.h"

#include <QSettings>

namespace quarrix {

namespace {
const char *const kEachFolderKey = "run/eachArchiveInOwnFolder";
const char *const kKeepMacFilesKey = "run/keepMacosMetadataFiles";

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

} // namespace quarrix
