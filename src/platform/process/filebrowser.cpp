#include "platform/process/filebrowser.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QStandardPaths>
#include <QTextStream>

#ifdef Q_OS_WIN
#include <windows.h>
#endif

namespace quarrix {

namespace {

bool isExecutableFile(const QString &path) {
    const QFileInfo info(path);
    return info.isFile() && info.isExecutable();
}

QString cleanDir(const QString &dir) { return QDir::cleanPath(QFileInfo(dir).absoluteFilePath()); }

// The program of a desktop entry's Exec line: its first word, without quotes.
QString execProgram(const QString &execLine) {
    const QStringList words = QProcess::splitCommand(execLine);
    return words.isEmpty() ? QString() : words.first();
}

struct DesktopEntry {
    QString name;
    QString exec;
};

DesktopEntry readDesktopEntry(const QString &path) {
    QFile file(path);
    DesktopEntry entry;
    if (!file.open(QIODevice::ReadOnly | QIODevice::Text))
        return entry;
    QTextStream in(&file);
    bool inMainGroup = false;
    while (!in.atEnd()) {
        const QString line = in.readLine().trimmed();
        if (line.startsWith(QLatin1Char('['))) {
            inMainGroup = line == QLatin1String("[Desktop Entry]");
            continue;
        }
        if (!inMainGroup)
            continue;
        if (line.startsWith(QLatin1String("Name=")) && entry.name.isEmpty())
            entry.name = line.mid(5);
        else if (line.startsWith(QLatin1String("Exec=")) && entry.exec.isEmpty())
            entry.exec = line.mid(5);
    }
    return entry;
}

#ifndef Q_OS_WIN
// Asks xdg-mime, taken from the system's own folders only.
QString defaultDirectoryHandler() {
    for (const char *dir : {"/usr/bin", "/bin", "/usr/local/bin"}) {
        const QString xdgMime = QString::fromLatin1(dir) + QLatin1String("/xdg-mime");
        if (!isExecutableFile(xdgMime))
            continue;
        QProcess query;
        query.start(xdgMime, {QStringLiteral("query"), QStringLiteral("default"), QStringLiteral("inode/directory")});
        if (query.waitForFinished(3000) && query.exitCode() == 0)
            return QString::fromLocal8Bit(query.readAllStandardOutput()).trimmed();
        return {};
    }
    return {};
}
#endif

} // namespace

FileBrowser findFileBrowser(const QString &desktopId, const QStringList &applicationDirs, const QStringList &searchPath,
                            const QStringList &excludedDirs) {
    if (desktopId.isEmpty())
        return {};
    DesktopEntry entry;
    for (const QString &dir : applicationDirs) {
        const QString path = QDir(dir).filePath(desktopId);
        if (QFileInfo::exists(path)) {
            entry = readDesktopEntry(path);
            break;
        }
    }
    const QString program = execProgram(entry.exec);
    if (program.isEmpty())
        return {};

    QStringList excluded;
    for (const QString &dir : excludedDirs)
        excluded << cleanDir(dir);

    auto allowed = [&](const QString &absolutePath) {
        return isExecutableFile(absolutePath) && !excluded.contains(cleanDir(QFileInfo(absolutePath).path()));
    };

    FileBrowser browser;
    browser.name = entry.name.isEmpty() ? QFileInfo(program).fileName() : entry.name;
    if (QDir::isAbsolutePath(program)) {
        if (allowed(program))
            browser.program = program;
        return browser;
    }
    if (program.contains(QLatin1Char('/')))
        return {}; // relative to who knows where
    for (const QString &dir : searchPath) {
        // Relative entries of the search path name the current folder.
        if (dir.isEmpty() || !QDir::isAbsolutePath(dir))
            continue;
        const QString candidate = QDir(dir).filePath(program);
        if (allowed(candidate)) {
            browser.program = candidate;
            return browser;
        }
    }
    return {};
}

FileBrowser findFileBrowser() {
#ifdef Q_OS_WIN
    wchar_t windowsDir[MAX_PATH] = {};
    const UINT length = GetWindowsDirectoryW(windowsDir, MAX_PATH);
    if (length == 0 || length >= MAX_PATH)
        return {};
    const QString program =
        QDir::fromNativeSeparators(QString::fromWCharArray(windowsDir, length)) + QLatin1String("/explorer.exe");
    if (!QFileInfo::exists(program))
        return {};
    return {QStringLiteral("Windows Explorer"), program};
#else
    const QStringList excluded = {QDir::currentPath(), QCoreApplication::applicationDirPath()};
    return findFileBrowser(defaultDirectoryHandler(),
                           QStandardPaths::standardLocations(QStandardPaths::ApplicationsLocation),
                           qEnvironmentVariable("PATH").split(QLatin1Char(':')), excluded);
#endif
}

bool startFileBrowser(const FileBrowser &browser) {
    if (!browser.found())
        return false;
    return QProcess::startDetached(browser.program, {}, QDir::homePath());
}

} // namespace quarrix
