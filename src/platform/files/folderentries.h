// What a folder holds, read in one pass: the one place that lists folders.
#pragma once

#include <QString>
#include <QStringList>

#include <optional>

namespace quarrix {

enum class EntryType { File, Folder };

// The visible (not hidden) names of the regular files or of the sub-folders
// of folder, unsorted; links count as what they name. Nullopt when the folder
// cannot be read, with the system's reason in *error when given. The entry
// type comes with the listing; only links and file systems that do not
// report it cost a stat, so a folder of many thousand entries reads at once.
std::optional<QStringList> listFolder(const QString &folder, EntryType type, QString *error = nullptr);

// path made absolute (against the current folder) and cleaned of "." and
// "..", double and trailing slashes.
QString cleanAbsolutePath(const QString &path);

} // namespace quarrix
