#include "engine/mounted_drive.h"
#include "engine/support.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStandardPaths>

#include <unistd.h>

namespace support {
namespace {

// The tool's path, also where PATH leaves out the system's folders.
QString toolPath(const QString &tool) {
    QString found = QStandardPaths::findExecutable(tool);
    if (found.isEmpty())
        found = QStandardPaths::findExecutable(tool, {"/usr/sbin", "/sbin", "/usr/bin", "/bin"});
    return found;
}

QString firstMissing(const QStringList &tools) {
    for (const QString &tool : tools)
        if (toolPath(tool).isEmpty())
            return tool;
    return {};
}

} // namespace

MountedDrive::MountedDrive(Kind kind, qint64 bytes) {
    const bool exfat = kind == Kind::ExFat;
    const QStringList tools =
        exfat ? QStringList{"losetup", "mkfs.exfat", "mount.exfat-fuse"} : QStringList{"losetup", "mkntfs", "ntfs-3g"};
    if (::geteuid() != 0) {
        missing_ = "mounting a drive image needs root";
        return;
    }
    if (!QFileInfo::exists("/dev/fuse") || !QFileInfo::exists("/dev/loop-control")) {
        missing_ = "this machine has no /dev/fuse or no loop devices";
        return;
    }
    if (const QString tool = firstMissing(tools); !tool.isEmpty()) {
        missing_ = tool + " is not installed (scripts/setup installs it)";
        return;
    }
    const QString image = dir_.filePath("drive.img");
    QFile file(image);
    if (!file.open(QIODevice::WriteOnly) || !file.resize(bytes)) {
        missing_ = "cannot make the image";
        return;
    }
    file.close();
    const Run made = exfat ? run(toolPath("mkfs.exfat"), {image}) : run(toolPath("mkntfs"), {"-F", "-q", "-f", image});
    if (made.code != 0) {
        missing_ = "cannot format the image: " + QString::fromLocal8Bit(made.err);
        return;
    }
    const Run loop = run(toolPath("losetup"), {"-f", "--show", image});
    if (loop.code != 0) {
        missing_ = "no loop device: " + QString::fromLocal8Bit(loop.err);
        return;
    }
    device_ = QString::fromLocal8Bit(loop.out).trimmed();
    QDir().mkpath(root());
    const Run mount = exfat ? run(toolPath("mount.exfat-fuse"), {device_, root()})
                            : run(toolPath("ntfs-3g"), {"-o", "windows_names", device_, root()});
    if (mount.code != 0) {
        missing_ = "cannot mount the image: " + QString::fromLocal8Bit(mount.err);
        return;
    }
    mounted_ = true;
}

MountedDrive::~MountedDrive() {
    if (mounted_)
        run(toolPath("umount"), {root()});
    if (!device_.isEmpty())
        run(toolPath("losetup"), {"-d", device_});
}

} // namespace support
