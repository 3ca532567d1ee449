// The File Exists question's details: the size and time of the file there
// and of the archive's, in the user's language.
#pragma once

#include "platform/dialogs/dialogs.h"

#include <QDateTime>
#include <QLocale>
#include <QString>

namespace quarrix {

// A file's modification time as the locale writes a short date and a time,
// always with seconds (two versions of a file are often less than a minute
// apart), without the time zone.
QString fileTimeText(const QDateTime &time, const QLocale &locale);

// "Existing file: 12.4 kB, modified ...", then the same of the new file.
QString existingFilesText(const Dialogs::ExistingPrompt &prompt, const QLocale &locale);

} // namespace quarrix
