#include "app/runsettings.h"

#include <QSettings>

namespace quarrix {

namespace {
const char *const kEachFolderKey = "run/eachArchiveInOwnFolder";
const char *const kNestedKey = "run/unpackArchivesInsideArchives";

QSettings settings() {
    return QSettings(QSettings::IniFormat, QSettings::UserScope, QStringLiteral("quarrix"), QStringLiteral("quarrix"));
}
} // namespace

bool loadEachFolderChoice() { return settings().value(kEachFolderKey, false).toBool(); }

void storeEachFolderChoice(bool on) {
    QSettings s = settings();
    s.setValue(kEachFolderKey, on);
}

bool loadNestedChoice() { return settings().value(kNestedKey, false).toBool(); }

void storeNestedChoice(bool on) {
    QSettings s = settings();
    s.setValue(kNestedKey, on);
}

} // namespace quarrix
