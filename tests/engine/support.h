// Shared helpers of the engine tests: running tools, writing files, and
// snapshots of folder trees to compare.
#pragma once

#include "engine/extract.h"

#include <QByteArray>
#include <QMap>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>

#include <memory>
#include <optional>

namespace support {

struct Run {
    int code = -1;
    QByteArray out;
    QByteArray err;
};

// Runs program with args (in workdir when given), feeding stdinData.
Run run(const QString &program, const QStringList &args, const QString &workdir = {}, const QByteArray &stdinData = {});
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
    bool operator==(const Node &o) const {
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
// Removes root and everything below it, however deep.
void removeTree(const QString &root);
// Our temporary files anywhere below root.
QStringList leftovers(const QString &root);

// A tree of the usual things: nested folders, an empty one, small and
// larger files, with fixed times and ordinary modes; with a link when asked.
void makeSampleTree(const QString &root, bool withLinks);

// The problem reported for the entry of this name, or nullptr.
const quarrix::archive::EntryProblem *problemFor(const quarrix::archive::Outcome &o, const std::string &name);
// Text of this size that compresses well.
QByteArray bigText(qsizetype size);
// Text that compresses well and differs from seed to seed.
QByteArray seededText(qsizetype size, int seed);
// Bytes that barely compress, the same for the same seed.
QByteArray seededNoise(qsizetype size, quint32 seed);

// A sandbox: dest/ to extract into, outside/ with a precious file next to it.
struct Sandbox {
    enum class Where { Disk, Memory };
    std::unique_ptr<QTemporaryDir> holder;
    QTemporaryDir &dir;
    QString dest, outside;
    Tree before;

    // In Memory, on tmpfs where there is one: for many thousand files.
    explicit Sandbox(Where where = Where::Disk);
    QString archive() const { return dir.filePath("archive.zip"); }
    void remember() { before = outsideTree(); }
    // Everything but dest/ and the archive.
    Tree outsideTree() const;
    quarrix::archive::Outcome extract(const QByteArray &bytes, quarrix::archive::Options options = {});
    // Fails the test when anything outside changed or a temporary file stayed.
    bool clean() const;
};

quarrix::archive::Outcome extract(const QString &archive, const QString &dest, quarrix::archive::Options options = {});
// Extracts the entry f.bin of this method, made of these raw bytes (data
// being what it should decode to), between two ordinary entries first.txt
// and next.txt.
quarrix::archive::Outcome extractBetweenTwo(Sandbox &box, quint16 method, const QByteArray &stream,
                                            const QByteArray &data, std::optional<quint64> declaredSize = {});
// That entry failed, its file is not there, the two others are and nothing else.
bool failedAlone(const Sandbox &box, const quarrix::archive::Outcome &o);
// Entry name -> compression method, read with libzip (for archives it opens).
QMap<QString, int> methods(const QString &archive);
QString describe(const quarrix::archive::Outcome &outcome);

} // namespace support
