#include "prefs/destpreference.h"

#include <QCoreApplication>
#include <QFile>
#include <QSaveFile>

namespace quarrix {

namespace {

// The file's encoding: the ANSI code page on Windows, UTF-8 elsewhere.
QString decode(const QByteArray &bytes) {
#ifdef Q_OS_WIN
    return QString::fromLocal8Bit(bytes);
#else
    return QString::fromUtf8(bytes);
#endif
}

QByteArray encode(const QString &text) {
#ifdef Q_OS_WIN
    return text.toLocal8Bit();
#else
    return text.toUtf8();
#endif
}

bool isBlank(char c) { return c == ' ' || c == '\t'; }

} // namespace

QString destPreferencePath() {
    return QCoreApplication::applicationDirPath() + QLatin1String("/Pref.dat");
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
        return decode(line.mid(start + 1, end - start - 1));
    }
    qsizetype end = line.indexOf(',', start);
    if (end < 0)
        end = line.size();
    while (end > start && isBlank(line.at(end - 1)))
        --end;
    return decode(line.mid(start, end - start));
}

std::optional<QString> loadDestPreference(const QString &file) {
    QFile in(file);
    if (!in.open(QIODevice::ReadOnly))
        return std::nullopt;
    // One record; a larger file is not ours, and only its first line counts.
    return parseDestPreference(in.read(64 * 1024));
}

QByteArray encodeDestPreference(const QString &folder) {
    return '"' + encode(folder) + "\"\r\n";
}

bool storeDestPreference(const QString &file, const QString &folder, QString *error) {
    QSaveFile out(file);
    const QByteArray record = encodeDestPreference(folder);
    if (out.open(QIODevice::WriteOnly) && out.write(record) == record.size() && out.commit())
        return true;
    if (error)
        *error = out.errorString();
    out.cancelWriting();
    return false;
}

} // namespace quarrix
