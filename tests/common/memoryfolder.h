// A temporary folder in memory (tmpfs) where the machine has one, for the
// fixtures of many thousand files: made and removed there in a fraction of
// the time a disk takes, which keeps the suite fast on a small machine.
#pragma once

#include <QDir>
#include <QFileInfo>
#include <QTemporaryDir>

#include <memory>

namespace quarrix::test {

inline std::unique_ptr<QTemporaryDir> memoryTemporaryDir() {
    const QFileInfo shm(QStringLiteral("/dev/shm"));
    if (shm.isDir() && shm.isWritable()) {
        auto dir = std::make_unique<QTemporaryDir>(QStringLiteral("/dev/shm/quarrix-test-XXXXXX"));
        if (dir->isValid())
            return dir;
    }
    return std::make_unique<QTemporaryDir>();
}

} // namespace quarrix::test
