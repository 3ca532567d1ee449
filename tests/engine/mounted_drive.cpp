#include "engine/mounted_drive.h"
#include "engine/support.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <unistd.h>

namespace support {
namespace {

QString firstOf(const QStringList &tools) {
    for (const QString &tool : tools)
        if (!haveTool(tool) && !QFileInfo::exists("/usr/sbin/" + tool) && !QFileInfo::exists("/sbin/" + tool))
            return tool;
    return {};
}

} // namespace

MountedDrive::MountedDrive(Kind kind, qint64 bytes) {
    const bool exfat = kind == Kind::ExFat;
    const QStringList tools = exfat ? QStringList{"losetup", "mkfs.exfat", "mount.exfat-fuse"}
                                    : QStringList{"losetup", "mkntfs", "ntfs-3g"};
    if (::geteuid() != 0) {
        missing_ = "mounting a drive image needs root";
        return;
    }
    if (!QFileInfo::exists("/dev/fuse") || !QFileInfo::exists("/dev/loop-control")) {
        missing_ = "this machine has no /dev/fuse or no loop devices";
        return;
    }
    if (const QString tool = firstOf(tools); !tool.isEmpty()) {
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
    const Run made = exfat ? run("mkfs.exfat", {image}) : run("mkntfs", {"-F", "-q", "-f", image});
    if (made.code != 0) {
        missing_ = "cannot format the image: " + QString::fromLocal8Bit(made.err);
        return;
    }
    const Run loop = run("losetup", {"-f", "--show", image});
    if (loop.code != 0) {
        missing_ = "no loop device: " + QString::fromLocal8Bit(loop.err);
        return;
    }
    device_ = QString::fromLocal8Bit(loop.out).trimmed();
    QDir().mkpath(root());
    const Run mount = exfat ? run("mount.exfat-fuse", {device_, root()})
                            : run("ntfs-3g", {"-o", "windows_names", device_, root()});
    if (mount.code != 0) {
        missing_ = "cannot mount the image: " + QString::fromLocal8Bit(mount.err);
        return;
    }
    mounted_ = true;
}

MountedDrive::~MountedDrive() {
    if (mounted_)
        run("umount", {root()});
    if (!device_.isEmpty())
        run("losetup", {"-d", device_});
}

} // namespace support
