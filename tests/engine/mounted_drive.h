// A real file system of another kind, made in a temporary image and
// mounted for one test as a Linux desktop mounts such a drive: exFAT
// through exfat-fuse, NTFS through ntfs-3g with Windows' rules on names.
// Needs root, loop devices and /dev/fuse; without them it says why, and
// the test is skipped with that message.
#pragma once

#include <QString>
#include <QTemporaryDir>

namespace support {

class MountedDrive {
public:
    enum class Kind { ExFat, Ntfs };

    explicit MountedDrive(Kind kind, qint64 bytes = 256ll << 20);
    ~MountedDrive();
    MountedDrive(const MountedDrive &) = delete;
    MountedDrive &operator=(const MountedDrive &) = delete;

    bool mounted() const { return mounted_; }
    // Why the drive could not be mounted; empty when it is.
    const QString &missing() const { return missing_; }
    // The mounted drive's root.
    QString root() const { return dir_.filePath("mnt"); }

private:
    QTemporaryDir dir_;
    QString device_;
    QString missing_;
    bool mounted_ = false;
};

} // namespace support
