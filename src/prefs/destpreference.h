// Pref.dat: the default destination folder, one quoted path and CR LF, in the
// program's own folder when that folder can be written (a build tree, a
// portable copy), otherwise in the user's configuration folder. An installed
// program keeps it in the user's folder even where it could write its own
// (run as root): the package manager owns that folder.
#pragma once

#include <QByteArray>
#include <QString>

#include <optional>

namespace quarrix {

// The two folders that may hold the file.
struct DestPreferenceFolders {
    QString program;        // the folder of the program
    QString user;           // $XDG_CONFIG_HOME/quarrix, by default ~/.config/quarrix
    bool installed = false; // the program folder is an installed tree's (bin beside share/quarrix)
};

// Whether folder is the program folder of an installed tree: no help file
// beside the program, but one where the install puts it relative to it (a
// build tree and a portable copy have it beside).
bool isInstalledProgramFolder(const QString &folder);

// This program's folders.
DestPreferenceFolders destPreferenceFolders();

// The user's folder for the file: "quarrix" in the user's configuration
// folder ($XDG_CONFIG_HOME, by default ~/.config).
QString userDestPreferenceFolder();

// The file a store writes: Pref.dat in the program's folder when that folder
// can be written and is not an installed one, otherwise Pref.dat in the
// user's folder.
QString destPreferencePath(const DestPreferenceFolders &folders);

// The file this program's stores write.
QString destPreferencePath();

// The stored folder: the file a store writes first, then the other one (so
// the program folder's file first where it can be written, and a read-only
// or installed program's own file as the default until the user stores
// one); the first of them that holds a field is the one read. Nothing when
// neither does.
std::optional<QString> loadDestPreference(const DestPreferenceFolders &folders);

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
// content. The file's folder is made when it is missing. On failure, error
// (when given) says why in plain words.
bool storeDestPreference(const QString &file, const QString &folder, QString *error = nullptr);

} // namespace quarrix
