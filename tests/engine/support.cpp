#include "engine/support.h"
#include "engine/zipforge.h"

#include "common/memoryfolder.h"

#include <QCryptographicHash>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QProcess>
#include <QStandardPaths>
#include <QTest>

#include <zip.h>

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace support {

constexpr qint64 kMaxSeedSize = 64 * 1024;

Run run(const QString &program, const QStringList &args, const QString &workdir, const QByteArray &stdinData) {
    QProcess p;
    if (!workdir.isEmpty())
        p.setWorkingDirectory(workdir);
    p.start(program, args);
    Run r;
    if (!p.waitForStarted(10000))
        return r;
    if (!stdinData.isEmpty())
        p.write(stdinData);
    p.closeWriteChannel();
    p.waitForFinished(120000);
    r.code = p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1;
    r.out = p.readAllStandardOutput();
    r.err = p.readAllStandardError();
    return r;
}

bool shell(const QString &command, const QString &workdir, QByteArray *output) {
    const Run r = run("/bin/sh", {"-c", command}, workdir);
    if (output)
        *output = r.out;
    if (r.code != 0)
        qWarning("command failed (%d): %s\n%s", r.code, qPrintable(command), r.err.constData());
    return r.code == 0;
}

bool haveTool(const QString &name) { return !QStandardPaths::findExecutable(name).isEmpty(); }

QString buildDir() { return qEnvironmentVariable("QUARRIX_BUILD_DIR"); }
QString driver() { return buildDir() + "/quarrix-extract"; }

bool writeFile(const QString &path, const QByteArray &data) {
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile f(path);
    return f.open(QIODevice::WriteOnly | QIODevice::Truncate) && f.write(data) == data.size();
}

QByteArray readFile(const QString &path) {
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

void setMtime(const QString &path, qint64 seconds) {
    const timespec t[2] = {{seconds, 0}, {seconds, 0}};
    ::utimensat(AT_FDCWD, QFile::encodeName(path).constData(), t, AT_SYMLINK_NOFOLLOW);
}

namespace {

bool nodeAt(const QString &path, SnapshotFlags flags, Node &n) {
    struct stat st {};
    if (::lstat(QFile::encodeName(path).constData(), &st) != 0)
        return false;
    n.mode = flags.modes ? (st.st_mode & 07777) : 0;
    n.mtime = st.st_mtim.tv_sec;
    if (S_ISLNK(st.st_mode)) {
        n.type = 'l';
        n.mode = 0;
        char buf[4096];
        const ssize_t len = ::readlink(QFile::encodeName(path).constData(), buf, sizeof buf);
        n.content = QByteArray(buf, len > 0 ? len : 0);
        if (!flags.linkTimes)
            n.mtime = 0;
    } else if (S_ISDIR(st.st_mode)) {
        n.type = 'd';
        if (!flags.folderTimes)
            n.mtime = 0;
    } else {
        n.type = 'f';
        n.content = readFile(path);
        if (!flags.fileTimes)
            n.mtime = 0;
    }
    return true;
}

} // namespace

Tree snapshot(const QString &root, SnapshotFlags flags) {
    Tree tree;
    QDirIterator it(root, QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot,
                    QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString path = it.next();
        Node n;
        if (nodeAt(path, flags, n))
            tree.insert(QDir(root).relativeFilePath(path), n);
    }
    return tree;
}

QString diff(const Tree &expected, const Tree &actual) {
    QStringList lines;
    auto show = [](const Node &n) {
        return QString("%1 mode %2 mtime %3 %4 bytes")
            .arg(QChar(n.type))
            .arg(n.mode, 0, 8)
            .arg(n.mtime)
            .arg(n.content.size());
    };
    for (auto it = expected.begin(); it != expected.end(); ++it) {
        if (!actual.contains(it.key()))
            lines << "missing: " + it.key();
        else if (!(actual.value(it.key()) == it.value()))
            lines << "differs: " + it.key() + ": expected " + show(it.value()) + ", got "
                    + show(actual.value(it.key()));
    }
    for (auto it = actual.begin(); it != actual.end(); ++it)
        if (!expected.contains(it.key()))
            lines << "unexpected: " + it.key();
    return lines.join('\n');
}

namespace {

void emptyFolder(int dirFd) {
    DIR *d = ::fdopendir(dirFd);
    if (!d) {
        ::close(dirFd);
        return;
    }
    while (const dirent *e = ::readdir(d)) {
        const QByteArray name = e->d_name;
        if (name == "." || name == "..")
            continue;
        struct stat st {};
        if (::fstatat(dirFd, name.constData(), &st, AT_SYMLINK_NOFOLLOW) == 0 && S_ISDIR(st.st_mode)) {
            ::fchmodat(dirFd, name.constData(), 0700, 0);
            const int sub = ::openat(dirFd, name.constData(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
            if (sub >= 0)
                emptyFolder(sub);
            ::unlinkat(dirFd, name.constData(), AT_REMOVEDIR);
        } else {
            ::unlinkat(dirFd, name.constData(), 0);
        }
    }
    ::closedir(d);
}

} // namespace

void removeTree(const QString &root) {
    const QByteArray path = QFile::encodeName(root);
    const int fd = ::open(path.constData(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (fd >= 0)
        emptyFolder(fd);
    ::rmdir(path.constData());
}

QStringList leftovers(const QString &root) {
    QStringList found;
    QDirIterator it(root, {".quarrix-*"}, QDir::AllEntries | QDir::Hidden | QDir::System, QDirIterator::Subdirectories);
    while (it.hasNext())
        found << it.next();
    return found;
}

void makeSampleTree(const QString &root, bool withLinks) {
    const qint64 t0 = 1700000000;
    QByteArray text;
    for (int i = 0; i < 20000; ++i)
        text += "line " + QByteArray::number(i) + " of some compressible text\n";
    QByteArray noise(300000, '\0');
    quint32 x = 12345;
    for (char &c : noise) {
        x = x * 1103515245u + 12345u;
        c = static_cast<char>(x >> 24);
    }
    writeFile(root + "/readme.txt", "hello\n");
    writeFile(root + "/docs/text.txt", text);
    writeFile(root + "/docs/deeper/noise.bin", noise);
    writeFile(root + "/docs/deeper/empty.txt", {});
    writeFile(root + "/bin/tool.sh", "#!/bin/sh\necho tool\n");
    QDir().mkpath(root + "/empty-folder");
    ::chmod(QFile::encodeName(root + "/bin/tool.sh").constData(), 0755);
    ::chmod(QFile::encodeName(root + "/docs/text.txt").constData(), 0640);
    if (withLinks) {
        ::symlink("../readme.txt", QFile::encodeName(root + "/docs/readme-link").constData());
        ::symlink("docs/deeper", QFile::encodeName(root + "/deeper-link").constData());
    }
    qint64 t = t0;
    QDirIterator it(root, QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden | QDir::System,
                    QDirIterator::Subdirectories);
    QStringList all;
    while (it.hasNext())
        all << it.next();
    std::sort(all.begin(), all.end(), [](const QString &a, const QString &b) { return a.size() > b.size(); });
    for (const QString &p : all)
        setMtime(p, t += 3600);
}

// With QUARRIX_FUZZ_CORPUS set, every archive a test extracts is kept
// there (small ones only) as a seed for the fuzz target.
void keepForCorpus(const QString &archive) {
    const QString corpus = qEnvironmentVariable("QUARRIX_FUZZ_CORPUS");
    // Only archives that are files: reading a FIFO named like one would wait forever.
    const QFileInfo info(archive);
    if (corpus.isEmpty() || !info.isFile() || info.size() > kMaxSeedSize)
        return;
    const QByteArray bytes = readFile(archive);
    const QString name = QCryptographicHash::hash(bytes, QCryptographicHash::Sha1).toHex();
    QDir().mkpath(corpus);
    if (!QFile::exists(corpus + "/" + name))
        writeFile(corpus + "/" + name, bytes);
}

quarrix::archive::Outcome extract(const QString &archive, const QString &dest, quarrix::archive::Options options) {
    keepForCorpus(archive);
    return quarrix::archive::extractArchive(QFile::encodeName(archive).toStdString(),
                                            QFile::encodeName(dest).toStdString(), options);
}

QMap<QString, int> methods(const QString &archive) {
    QMap<QString, int> out;
    int err = 0;
    zip_t *za = zip_open(QFile::encodeName(archive).constData(), ZIP_RDONLY, &err);
    if (!za)
        return out;
    for (zip_int64_t i = 0; i < zip_get_num_entries(za, 0); ++i) {
        zip_stat_t st;
        if (zip_stat_index(za, static_cast<zip_uint64_t>(i), 0, &st) == 0)
            out.insert(QString::fromUtf8(st.name), st.comp_method);
    }
    zip_discard(za);
    return out;
}

QString describe(const quarrix::archive::Outcome &o) {
    QString s = QString("ok=%1 kind=%2 reason=\"%3\" extracted=%4 not=%5")
                    .arg(o.ok)
                    .arg(QString::fromUtf8(quarrix::archive::describe(o.kind)))
                    .arg(QString::fromStdString(o.reason))
                    .arg(o.entriesExtracted)
                    .arg(o.entriesNotExtracted);
    for (const auto &p : o.problems)
        s += QString("\n  %1: %2 (%3)")
                 .arg(QString::fromStdString(p.name), QString::fromStdString(p.reason),
                      QString::fromUtf8(quarrix::archive::describe(p.kind)));
    return s;
}

} // namespace support

namespace support {

const quarrix::archive::EntryProblem *problemFor(const quarrix::archive::Outcome &o, const std::string &name) {
    for (const quarrix::archive::EntryProblem &p : o.problems)
        if (p.name == name)
            return &p;
    return nullptr;
}

QByteArray seededNoise(qsizetype size, quint32 seed) {
    QByteArray out(size, Qt::Uninitialized);
    for (qsizetype i = 0; i < size; ++i) {
        seed = seed * 1664525u + 1013904223u;
        out[i] = static_cast<char>(seed >> 24);
    }
    return out;
}

QByteArray seededText(qsizetype size, int seed) {
    QByteArray out;
    for (int i = seed; out.size() < size; ++i)
        out += "entry " + QByteArray::number(seed) + " line " + QByteArray::number(qint64(i) * 7919 % 100003) + "\n";
    out.truncate(size);
    return out;
}

QByteArray bigText(qsizetype size) {
    QByteArray out;
    for (int i = 0; out.size() < size; ++i)
        out += QByteArray::number(i) + " bottles\n";
    out.truncate(size);
    return out;
}

Sandbox::Sandbox(Where where)
    : holder(where == Where::Memory ? quarrix::test::memoryTemporaryDir() : std::make_unique<QTemporaryDir>()),
      dir(*holder) {
    dest = dir.filePath("dest");
    outside = dir.filePath("outside");
    QDir().mkpath(dest);
    writeFile(outside + "/target.txt", "precious");
}

Tree Sandbox::outsideTree() const {
    // Without descending into dest/, which may be huge.
    Tree t;
    const QStringList names =
        QDir(dir.path()).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot);
    for (const QString &name : names) {
        if (name == "dest" || name == "archive.zip")
            continue;
        Node n;
        if (!nodeAt(dir.filePath(name), {}, n))
            continue;
        t.insert(name, n);
        if (n.type == 'd') {
            const Tree below = snapshot(dir.filePath(name));
            for (auto it = below.begin(); it != below.end(); ++it)
                t.insert(name + "/" + it.key(), it.value());
        }
    }
    return t;
}

quarrix::archive::Outcome Sandbox::extract(const QByteArray &bytes, quarrix::archive::Options options) {
    writeFile(archive(), bytes);
    remember();
    return support::extract(archive(), dest, options);
}

quarrix::archive::Outcome extractBetweenTwo(Sandbox &box, quint16 method, const QByteArray &stream,
                                            const QByteArray &data, std::optional<quint64> declaredSize) {
    forge::Entry e = forge::unixFile("f.bin", data);
    e.method = method;
    e.raw = stream;
    e.declaredSize = declaredSize;
    return box.extract(forge::build({forge::unixFile("first.txt", "first"), e, forge::unixFile("next.txt", "next")}));
}

bool failedAlone(const Sandbox &box, const quarrix::archive::Outcome &o) {
    const quarrix::archive::EntryProblem *p = problemFor(o, "f.bin");
    return !o.ok && p && o.entriesNotExtracted == 1 && box.clean() && !QFile::exists(box.dest + "/f.bin")
        && readFile(box.dest + "/first.txt") == "first" && readFile(box.dest + "/next.txt") == "next"
        && QDir(box.dest).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot).size() == 2;
}

bool Sandbox::clean() const {
    const QString d = diff(before, outsideTree());
    if (!d.isEmpty())
        qWarning("changed outside the destination:\n%s", qPrintable(d));
    const QStringList left = leftovers(dir.path());
    if (!left.isEmpty())
        qWarning("temporary files left: %s", qPrintable(left.join(' ')));
    return d.isEmpty() && left.isEmpty();
}

} // namespace support
