// Shared helpers of the engine tests: running tools, writing files, and
// snapshots of folder trees to compare.
#pragma once

#include "platform/archive/engine/extract.h"

#include <QByteArray>
#include <QMap>
#include <QString>
#include <QStringList>

namespace support {

struct Run {
    int code = -1;
    QByteArray out;
    QByteArray err;
};

// Runs program with args (in workdir when given), feeding stdinData.
Run run(const QString &program, const QStringList &args, const QString &workdir = {},
        const QByteArray &stdinData = {});
// Runs a shell command line in workdir; fails the test when it does not exit 0.
bool shell(const QString &command, const QString &workdir, QByteArray *output = nullptr);
bool haveTool(const QString &name);

QString buildDir();
QString driver(); // build/quarrix-extract

bool writeFile(const QString &path, const QByteArray &data);
QByteArray readFile(const QString &path);
void setMtime(const QString &path, qint64 seconds); // without following links

struct Node {
    char type = '?'; // f, d, l
    unsigned mode = 0;
    qint64 mtime = 0;
    QByteArray content; // file bytes or link target
    bool operator==(const Node &o) const
    {
        return type == o.type && mode == o.mode && mtime == o.mtime && content == o.content;
    }
};
using Tree = QMap<QString, Node>;

struct SnapshotFlags {
    bool modes = true;
    bool fileTimes = true;
    bool folderTimes = true;
    bool linkTimes = false;
};
// Everything below root, keyed by relative path; root itself is left out.
Tree snapshot(const QString &root, SnapshotFlags flags = {});
QString diff(const Tree &expected, const Tree &actual); // empty when equal
// Our temporary files anywhere below root.
QStringList leftovers(const QString &root);

// A tree of the usual things: nested folders, an empty one, small and
// larger files, with fixed times and ordinary modes; with a link when asked.
void makeSampleTree(const QString &root, bool withLinks);

quarrix::archive::Outcome extract(const QString &archive, const QString &dest,
                                  quarrix::archive::Options options = {});
// Entry name -> compression method, read with libzip (for archives it opens).
QMap<QString, int> methods(const QString &archive);
QString describe(const quarrix::archive::Outcome &outcome);

} // namespace support
