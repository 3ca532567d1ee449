#include "platform/widgets/drivetable.h"

#include "platform/files/folderentries.h"

#include <QDir>
#include <QFileInfo>
#include <QStorageInfo>

#include <algorithm>

namespace quarrix {

namespace {

Qt::CaseSensitivity pathCase() {
#ifdef Q_OS_WIN
    return Qt::CaseInsensitive;
#else
    return Qt::CaseSensitive;
#endif
}

// Whether root is path or one of its ancestors, by whole components: "/media/usb"
// holds "/media/usb/a" but not "/media/usb2".
bool holds(const QString &root, const QString &path) {
    if (root.endsWith(QLatin1Char('/')))
        return path.startsWith(root, pathCase()) || path.compare(root.chopped(1), pathCase()) == 0;
    if (!path.startsWith(root, pathCase()))
        return false;
    return path.size() == root.size() || path.at(root.size()) == QLatin1Char('/');
}

QString textFor(const DriveTable::Volume &volume) {
#ifdef Q_OS_WIN
    QString text = volume.rootPath.left(2).toLower();
#else
    QString text = volume.rootPath;
#endif
    if (!volume.label.isEmpty())
        text += QLatin1String(" [") + volume.label + QLatin1Char(']');
    return text;
}

} // namespace

DriveTable::DriveTable(const QList<Volume> &volumes) {
    for (const Volume &v : volumes) {
        const QString root = cleanAbsolutePath(v.rootPath);
        if (std::any_of(drives_.cbegin(), drives_.cend(), [&](const Drive &d) { return d.root == root; }))
            continue; // the same mount listed twice
        drives_.append({textFor({root, v.label}), root, root});
    }
    const QString cwd = cleanAbsolutePath(QDir::currentPath());
    const int here = indexOfPath(cwd);
    if (here >= 0)
        drives_[here].current = cwd;
}

QList<DriveTable::Volume> DriveTable::volumesAt(const QStringList &mountPaths) {
    QList<Volume> out;
    for (const QString &path : mountPaths)
        out.append({path, QFileInfo(QDir::cleanPath(path)).fileName()});
    return out;
}

std::shared_ptr<DriveTable> DriveTable::system() {
    static const std::shared_ptr<DriveTable> table = std::make_shared<DriveTable>(mountedVolumes());
    return table;
}

bool DriveTable::isUserFileSystem(const QByteArray &type, const QString &rootPath) {
    if (rootPath == QLatin1String("/"))
        return true;
    static const QByteArray pseudo[] = {"proc",      "sysfs",      "devtmpfs",  "devpts",      "securityfs",
                                        "pstore",    "bpf",        "tracefs",   "debugfs",     "mqueue",
                                        "hugetlbfs", "fusectl",    "configfs",  "autofs",      "binfmt_misc",
                                        "overlay",   "squashfs",   "rootfs",    "ramfs",       "efivarfs",
                                        "nsfs",      "rpc_pipefs", "selinuxfs", "fuse.portal", "fuse.gvfsd-fuse"};
    for (const QByteArray &p : pseudo)
        if (type == p)
            return false;
    if (type.startsWith("cgroup"))
        return false;
    // A memory file system is a user's place only where removable and
    // hand-made mounts go.
    if (type == "tmpfs") {
        for (const char *place : {"/media/", "/mnt/", "/run/media/"})
            if (rootPath.startsWith(QLatin1String(place)))
                return true;
        return false;
    }
    for (const char *system : {"/proc", "/sys", "/dev", "/run/user", "/snap"})
        if (holds(QLatin1String(system), rootPath))
            return false;
    return true;
}

QList<DriveTable::Volume> DriveTable::mountedVolumes() {
    QList<Volume> out;
#ifdef Q_OS_WIN
    for (const QFileInfo &drive : QDir::drives()) {
        const QString root = drive.absolutePath();
        out.append({root, QStorageInfo(root).name()});
    }
#else
    bool haveRoot = false;
    for (const QStorageInfo &v : QStorageInfo::mountedVolumes()) {
        const QString root = QDir::cleanPath(v.rootPath());
        if (!v.isValid() || !v.isReady() || !isUserFileSystem(v.fileSystemType(), root))
            continue;
        // Containers mount single files (/etc/hosts) from the host's disks.
        if (!QFileInfo(root).isDir())
            continue;
        QString label = v.name();
        if (label.isEmpty()) {
            const QString device = QString::fromLocal8Bit(v.device());
            label = device.startsWith(QLatin1Char('/')) ? QFileInfo(device).fileName() : device;
        }
        // A later mount on the same path covers the earlier one.
        auto same = std::find_if(out.begin(), out.end(), [&](const Volume &o) { return o.rootPath == root; });
        if (same != out.end())
            *same = {root, label};
        else
            out.append({root, label});
        haveRoot = haveRoot || root == QLatin1String("/");
    }
    if (!haveRoot)
        out.append({QStringLiteral("/"), QString()});
    std::sort(out.begin(), out.end(), [](const Volume &a, const Volume &b) {
        if ((a.rootPath == QLatin1String("/")) != (b.rootPath == QLatin1String("/")))
            return a.rootPath == QLatin1String("/");
        return a.rootPath < b.rootPath;
    });
#endif
    return out;
}

QStringList DriveTable::texts() const {
    QStringList out;
    for (const Drive &d : drives_)
        out.append(d.text);
    return out;
}

QString DriveTable::textAt(int index) const {
    return index >= 0 && index < drives_.size() ? drives_.at(index).text : QString();
}

int DriveTable::indexOf(const QString &driveText) const {
    for (int i = 0; i < drives_.size(); ++i)
        if (drives_.at(i).text.compare(driveText, pathCase()) == 0)
            return i;
    return -1;
}

QString DriveTable::rootOf(const QString &driveText) const {
    const int i = indexOf(driveText);
    return i >= 0 ? drives_.at(i).root : QString();
}

QString DriveTable::currentFolderOf(const QString &driveText) const {
    const int i = indexOf(driveText);
    return i >= 0 ? drives_.at(i).current : QString();
}

int DriveTable::indexOfPath(const QString &path) const {
    int best = -1;
    for (int i = 0; i < drives_.size(); ++i)
        if (holds(drives_.at(i).root, path) && (best < 0 || drives_.at(i).root.size() > drives_.at(best).root.size()))
            best = i;
    return best;
}

QString DriveTable::driveOf(const QString &path) const {
    if (path.isEmpty())
        return QString();
    return textAt(indexOfPath(cleanAbsolutePath(path)));
}

void DriveTable::setCurrentFolder(const QString &folder) {
    if (folder.isEmpty())
        return;
    const QString clean = cleanAbsolutePath(folder);
    const int i = indexOfPath(clean);
    if (i >= 0)
        drives_[i].current = clean;
}

} // namespace quarrix
