// Reads a trash folder as the desktop's file manager does, to check what a
// run put there: every file of files/ with its info file of info/, where it
// came from (Path=, percent-decoded) and when (DeletionDate=).
#pragma once

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QMap>
#include <QRegularExpression>
#include <QString>
#include <QUrl>

#include <unistd.h>

namespace quarrix::test {

struct TrashedItem {
    bool hasFile = false;    // files/NAME
    bool wellFormed = false; // info/NAME.trashinfo: the header, one Path= and one DeletionDate=, nothing else
    // As Path= says (escaped as in URLs, all but letters, digits, "-._~/"),
    // decoded: absolute, or relative to the top of the file's file system.
    QString path;
    QDateTime deleted; // local time, to the second
};

// The trash's items by name; an item with no info file or no file is there
// too, so that a test sees it.
inline QMap<QString, TrashedItem> readTrash(const QString &trash) {
    QMap<QString, TrashedItem> items;
    for (const QString &name :
         QDir(trash + "/files").entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden | QDir::System))
        items[name].hasFile = true;
    static const QRegularExpression info(QStringLiteral(
        "\\A\\[Trash "
        "Info\\]\nPath=([A-Za-z0-9%._~/-]+)\nDeletionDate=(\\d{4}-\\d\\d-\\d\\dT\\d\\d:\\d\\d:\\d\\d)\n\\z"));
    const QStringList infos = QDir(trash + "/info").entryList({"*.trashinfo"}, QDir::Files | QDir::Hidden);
    for (const QString &file : infos) {
        TrashedItem &item = items[file.chopped(QStringLiteral(".trashinfo").size())];
        QFile f(trash + "/info/" + file);
        if (!f.open(QIODevice::ReadOnly))
            continue;
        const QRegularExpressionMatch m = info.match(QString::fromUtf8(f.readAll()));
        item.wellFormed = m.hasMatch();
        item.path = QUrl::fromPercentEncoding(m.captured(1).toLatin1());
        item.deleted = QDateTime::fromString(m.captured(2), Qt::ISODate);
    }
    return items;
}

// "1000": what the trash folders of the user running the test are named by.
inline QString userId() { return QString::number(::getuid()); }

} // namespace quarrix::test
