// The drives a drive list offers and the current folder of each.
//
// On Windows the drives are the drive letters. Elsewhere they are the mounted
// volumes of real file systems, named by their mount path. A drive's text
// begins with its root: "c:" or "c: [label]"; "/" or "/media/usb [STICK]".
// The label keeps a drive's text apart from the path of its root folder, so
// that a folder list told a drive's text opens the drive's current folder,
// and told the root's path opens the root.
#pragma once

#include <QByteArray>
#include <QList>
#include <QString>
#include <QStringList>

#include <memory>

namespace quarrix {

class DriveTable {
public:
    struct Volume {
        QString rootPath; // absolute, '/' separators, no trailing '/' but at "/" or "c:/"
        QString label;    // may be empty
    };

    // Drives in the given order. Each starts with its root as current folder,
    // except the one that holds the process's current directory, which starts
    // there.
    explicit DriveTable(const QList<Volume> &volumes);
    // Volumes given only by their mount paths; each is labelled with its last
    // path component.
    static QList<Volume> volumesAt(const QStringList &mountPaths);

    // The machine's drives, read once and shared by every list that does not
    // bring its own.
    static std::shared_ptr<DriveTable> system();
    // The machine's drives now: on Linux "/" first, then the other user
    // volumes by mount path.
    static QList<Volume> mountedVolumes();
    // Whether a mounted file system is one a user keeps files on.
    static bool isUserFileSystem(const QByteArray &type, const QString &rootPath);

    int count() const { return int(drives_.size()); }
    QStringList texts() const;
    QString textAt(int index) const;
    int indexOf(const QString &driveText) const;

    // Empty for a text that names no drive.
    QString rootOf(const QString &driveText) const;
    QString currentFolderOf(const QString &driveText) const;
    // The text of the drive that holds a path: the one with the longest root
    // that is a leading part of it, component by component. Empty if none.
    QString driveOf(const QString &path) const;

    // The folder becomes its drive's current folder.
    void setCurrentFolder(const QString &folder);

private:
    struct Drive {
        QString text;
        QString root;
        QString current;
    };
    int indexOfPath(const QString &path) const;
    QList<Drive> drives_;
};

} // namespace quarrix
