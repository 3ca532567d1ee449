#include "prefs/destpreference.h"

#include "installpaths.h"
#include "platform/files/systemencoding.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>
#include <QStandardPaths>

namespace quarrix {

namespace {

bool isBlank(char c) { return c == ' ' || c == '\t'; }

const QLatin1String kFileName("/Pref.dat");

} // namespace

QString userDestPreferenceFolder() {
    // GenericConfigLocation is $XDG_CONFIG_HOME when that is an absolute path,
    // otherwise ~/.config.
    return QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation) + QLatin1String("/quarrix");
}

bool isInstalledProgramFolder(const QString &folder) {
    const QLatin1String help("quarrix.hlp");
    const QDir program(folder);
    return !program.exists(help) && QDir(program.filePath(QString::fromUtf8(kHelpFolderFromProgram))).exists(help);
}

DestPreferenceFolders destPreferenceFolders() {
    const QString program = QCoreApplication::applicationDirPath();
    return {program, userDestPreferenceFolder(), isInstalledProgramFolder(program)};
}

QString destPreferencePath(const DestPreferenceFolders &folders) {
    // Whether this user may make and replace files there (access(2), so root
    // may everywhere but on a read-only file system).
    const QFileInfo program(folders.program);
    if (!folders.installed && program.isDir() && program.isWritable())
        return folders.program + kFileName;
    return folders.user + kFileName;
}

QString destPreferencePath() { return destPreferencePath(destPreferenceFolders()); }

std::optional<QString> loadDestPreference(const DestPreferenceFolders &folders) {
    const QString stored = destPreferencePath(folders);
    const QString other =
        stored == folders.program + kFileName ? folders.user + kFileName : folders.program + kFileName;
    if (std::optional<QString> value = loadDestPreference(stored))
        return value;
    return loadDestPreference(other);
}

std::optional<QString> parseDestPreference(const QByteArray &content) {
    if (content.isEmpty())
        return std::nullopt;
    qsizetype lineEnd = content.indexOf('\n');
    if (lineEnd < 0)
        lineEnd = content.size();
    QByteArray line = content.left(lineEnd);
    if (line.endsWith('\r'))
        line.chop(1);

    qsizetype start = 0;
    while (start < line.size() && isBlank(line.at(start)))
        ++start;

    if (start < line.size() && line.at(start) == '"') {
        const qsizetype close = line.indexOf('"', start + 1);
        const qsizetype end = close < 0 ? line.size() : close;
        return fromSystemEncoding(line.mid(start + 1, end - start - 1));
    }
    qsizetype end = line.indexOf(',', start);
    if (end < 0)
        end = line.size();
    while (end > start && isBlank(line.at(end - 1)))
        --end;
    return fromSystemEncoding(line.mid(start, end - start));
}

std::optional<QString> loadDestPreference(const QString &file) {
    QFile in(file);
    if (!in.open(QIODevice::ReadOnly))
        return std::nullopt;
    // One record; a larger file is not ours, and only its first line counts.
    return parseDestPreference(in.read(64 * 1024));
}

std::optional<QByteArray> encodeDestPreference(const QString &folder) {
    const std::optional<QByteArray> path = toSystemEncoding(folder);
    if (!path)
        return std::nullopt;
    return '"' + *path + "\"\r\n";
}

bool storeDestPreference(const QString &file, const QString &folder, QString *error) {
    const std::optional<QByteArray> encoded = encodeDestPreference(folder);
    if (!encoded) {
        if (error)
            *error = QCoreApplication::translate("quarrix::DestPreference",
                                                 "The folder's name cannot be written in the file's encoding.");
        return false;
    }
    const QByteArray &record = *encoded;
    const QString parent = QFileInfo(file).absolutePath();
    if (!QDir().mkpath(parent)) {
        if (error)
            *error =
                QCoreApplication::translate("quarrix::DestPreference", "The folder %1 cannot be made.").arg(parent);
        return false;
    }
    QSaveFile out(file);
    if (out.open(QIODevice::WriteOnly) && out.write(record) == record.size() && out.commit())
        return true;
    if (error)
        *error = out.errorString();
    out.cancelWriting();
    return false;
}

} // namespace quarrix
