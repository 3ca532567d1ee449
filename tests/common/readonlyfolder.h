// Runs a piece of a test against a folder the test's user cannot write to.
// As root no permission bit stops a write, so the piece then runs in a child
// process that has given up root for "nobody".
#pragma once

#include <QFile>
#include <QString>

#include <functional>
#include <sys/wait.h>
#include <unistd.h>

namespace quarrix::test {

// Makes folder read-only for the test's user, runs check (which returns true
// when it saw what it expected), and restores the folder's permissions.
inline bool withReadOnlyFolder(const QString &folder, const std::function<bool()> &check) {
    const auto writable = QFile::permissions(folder);
    bool passed = false;
    if (geteuid() != 0) {
        QFile::setPermissions(folder, QFile::ReadOwner | QFile::ExeOwner);
        passed = check();
    } else {
        // Others may enter and read, but only root may write.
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
    QFile::setPermissions(folder, writable);
    return passed;
}

} // namespace quarrix::test
