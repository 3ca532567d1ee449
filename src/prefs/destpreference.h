// Pref.dat: the default destination folder, one quoted path and CR LF, in the
// program's own folder.
#pragma once

#include <QByteArray>
#include <QString>

#include <optional>

namespace quarrix {

// The file's full path: the program's folder joined with "Pref.dat".
QString destPreferencePath();

// The first field of the file's bytes: leading blanks skipped; a quoted field
// runs to the next quote, commas and blanks included; an unquoted one runs to
// the first comma or the end of the line. Nothing when the file holds no field.
std::optional<QString> parseDestPreference(const QByteArray &content);

// The stored folder, or nothing when the file is missing, unreadable or empty.
std::optional<QString> loadDestPreference(const QString &file);

// The bytes the store writes for a folder: quote, path, quote, CR LF.
// Nothing when the path holds characters the file's encoding cannot hold.
std::optional<QByteArray> encodeDestPreference(const QString &folder);

// Replaces the file whole and atomically: a failed store keeps the earlier
// content. On failure, error (when given) says why in plain words.
bool storeDestPreference(const QString &file, const QString &folder, QString *error = nullptr);

} // namespace quarrix
