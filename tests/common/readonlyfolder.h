// Runs a piece of a test against a folder the test's user cannot write to.
// As root no permission bit stops a write, so the piece then runs in a child
// process that has given up root for "nobody".
#pragma once

#include <QFile>
#include <QString>
#include <QStringList>

#include <functional>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace quarrix::test {

// Makes folders read-only for the test's user, runs check (which returns true
// when it saw what it expected), and restores the folders' permissions.
inline bool withReadOnlyFolders(const QStringList &folders, const std::function<bool()> &check) {
    std::vector<QFileDevice::Permissions> writable;
    for (const QString &folder : folders)
        writable.push_back(QFile::permissions(folder));
    bool passed = false;
    if (geteuid() != 0) {
        for (const QString &folder : folders)
            QFile::setPermissions(folder, QFile::ReadOwner | QFile::ExeOwner);
        passed = check();
    } else {
        // Others may enter and read, but only root may write.
        for (const QString &folder : folders)
            QFile::setPermissions(
                folder, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner | QFile::ReadOther | QFile::ExeOther);
        const pid_t child = fork();
        if (child == 0) {
            const bool dropped = setgid(65534) == 0 && setuid(65534) == 0;
            _exit(dropped && check() ? 0 : 1);
        }
        int status = 0;
        passed = child > 0 && waitpid(child, &status, 0) == child && WIFEXITED(status) && WEXITSTATUS(status) == 0;
    }
    for (std::size_t i = 0; i < writable.size(); ++i)
        QFile::setPermissions(folders[static_cast<qsizetype>(i)], writable[i]);
    return passed;
}

inline bool withReadOnlyFolder(const QString &folder, const std::function<bool()> &check) {
    return withReadOnlyFolders(QStringList{folder}, check);
}

} // namespace quarrix::test
