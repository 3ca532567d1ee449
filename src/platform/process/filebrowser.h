// The system's file browser, found the way the desktop finds it and started
// by absolute path, so that a program of the same name in the current or the
// program's own folder is never started in its place.
#pragma once

#include <QString>
#include <QStringList>

namespace quarrix {

struct FileBrowser {
    QString name;    // what users call it: "Files", "Thunar", "Windows Explorer"
    QString program; // absolute path; empty when none was found

    bool found() const { return !program.isEmpty(); }
};

// The desktop's default file manager (Linux: the desktop entry that handles
// inode/directory; Windows: explorer.exe in the Windows folder).
FileBrowser findFileBrowser();

// The lookup itself, with every input given: the desktop entry's id, the
// folders that hold desktop entries, the program search path, and folders
// whose programs must never be taken.
FileBrowser findFileBrowser(const QString &desktopId, const QStringList &applicationDirs, const QStringList &searchPath,
                            const QStringList &excludedDirs);

// Starts the browser detached, without arguments, in the user's home folder.
bool startFileBrowser(const FileBrowser &browser);

} // namespace quarrix
