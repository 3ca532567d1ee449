// quarrix-extract --trash: which archives go to the trash after the run and
// which stay, which trash they go to (the home one, or the one at the top
// of another file system), what their info files say, names already taken
// in the trash, and a trash that cannot be made. Each row has a trash of
// its own (XDG_DATA_HOME) and, where it needs one, a file system of its
// own (a tmpfs, mounted as root).
#include "common/trashfolder.h"
#include "engine/support.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QtTest>

#include <sys/stat.h>
#include <unistd.h>

using quarrix::test::readTrash;
using quarrix::test::TrashedItem;
using quarrix::test::userId;

namespace {

// A tmpfs mounted for one test, as a second file system.
class Tmpfs {
public:
    explicit Tmpfs(const QString &at) : at_(at) {
        QDir().mkpath(at);
        mounted_ = support::run("mount", {"-t", "tmpfs", "-o", "size=16m,mode=0755", "tmpfs", at}).code == 0;
    }
    ~Tmpfs() {
        if (mounted_)
            support::run("umount", {at_});
    }
    Tmpfs(const Tmpfs &) = delete;
    Tmpfs &operator=(const Tmpfs &) = delete;
    bool mounted() const { return mounted_; }
    bool makeReadOnly() const { return support::run("mount", {"-o", "remount,ro", at_}).code == 0; }

private:
    QString at_;
    bool mounted_ = false;
};

// The environment variable set for one test, and put back after it.
class ScopedEnv {
public:
    ScopedEnv(const char *name, const QByteArray &value)
        : name_(name), had_(qEnvironmentVariableIsSet(name)), old_(qgetenv(name)) {
        qputenv(name, value);
    }
    ~ScopedEnv() {
        if (had_)
            qputenv(name_, old_);
        else
            qunsetenv(name_);
    }
    ScopedEnv(const ScopedEnv &) = delete;
    ScopedEnv &operator=(const ScopedEnv &) = delete;

private:
    const char *name_;
    bool had_;
    QByteArray old_;
};

// An archive of the row, by its recipe: "a.zip" holds from-a.txt ("a", the
// stem's first 32 characters);
// "!bad.zip" is no archive; "crc:c.zip" holds two stored files, the first
// with a byte of its data changed; "split:set.zip" is set.z01 ... set.zip (zip -s).
bool makeArchive(const QString &src, const QString &recipe, const QString &stage) {
    QDir().mkpath(stage);
    if (recipe.startsWith('!'))
        return support::writeFile(src + "/" + recipe.mid(1), "not an archive at all");
    if (recipe.startsWith("split:")) {
        support::writeFile(stage + "/noise.bin", support::seededNoise(300000, 5));
        return support::run("zip", {"-q", "-X", "-s", "64k", src + "/" + recipe.mid(6), "noise.bin"}, stage).code == 0;
    }
    if (recipe.startsWith("crc:")) {
        const QString path = src + "/" + recipe.mid(4);
        support::writeFile(stage + "/c.txt", "hello, world\n");
        support::writeFile(stage + "/good.txt", "extracted all the same\n");
        if (support::run("zip", {"-q", "-X", "-0", path, "c.txt", "good.txt"}, stage).code != 0)
            return false;
        QByteArray bytes = support::readFile(path);
        bytes[30 + 5] = 'H'; // the first byte of the data, after the local header and "c.txt"
        return support::writeFile(path, bytes);
    }
    const QString stem = recipe.section('.', 0, 0).left(32);
    support::writeFile(stage + "/from-" + stem + ".txt", stem.toUtf8());
    return support::run("zip", {"-q", "-X", src + "/" + recipe, "from-" + stem + ".txt"}, stage).code == 0;
}

QStringList sorted(QStringList list) {
    list.sort();
    return list;
}

QStringList linesOf(const QByteArray &text) {
    QStringList lines = QString::fromUtf8(text).split('\n', Qt::SkipEmptyParts);
    lines.sort();
    return lines;
}

QDateTime nowToTheSecond() {
    QDateTime now = QDateTime::currentDateTime();
    return now.addMSecs(-now.time().msec());
}

} // namespace

class TestTrash : public QObject {
    Q_OBJECT
private slots:
    void initTestCase() {
        if (!support::haveTool("zip"))
            QSKIP("zip is not installed");
    }

    void run_data() {
        QTest::addColumn<QString>("where"); // of the source folder and its trash, see run()
        QTest::addColumn<QStringList>("archives");
        QTest::addColumn<QStringList>("args");
        QTest::addColumn<QStringList>("inDest");  // files there before the run: "NAME=CONTENT"
        QTest::addColumn<QStringList>("inTrash"); // there before: "NAME" with its info file, "file:NAME" without
        QTest::addColumn<QStringList>("trashed"); // new in the trash: "NAME=ORIGINAL NAME"
        QTest::addColumn<QStringList>("stay");    // in the source folder after the run
        QTest::addColumn<int>("code");
        QTest::addColumn<QStringList>("said"); // on stderr, sorted; %TRASH% is the trash folder

        const QStringList trash{"--trash"};
        QTest::newRow("a clean archive goes, a failed one stays")
            << "home" << QStringList{"a.zip", "!bad.zip", "crc:c.zip"} << trash << QStringList{} << QStringList{}
            << QStringList{"a.zip=a.zip"} << QStringList{"bad.zip", "c.zip"} << 1
            << QStringList{"a.zip: moved to the trash", "bad.zip: failed: not a ZIP archive",
                           "c.zip: failed: CRC error"};
        QTest::newRow("a split archive goes with all its segments")
            << "home" << QStringList{"split:set.zip"} << trash << QStringList{} << QStringList{}
            << QStringList{"set.z01=set.z01", "set.z02=set.z02", "set.z03=set.z03", "set.z04=set.z04",
                           "set.zip=set.zip"}
            << QStringList{} << 0 << QStringList{"set.zip: moved to the trash"};
        QTest::newRow("a name taken in the trash: the next number")
            << "home" << QStringList{"a.zip"} << trash << QStringList{} << QStringList{"a.zip", "file:a (2).zip"}
            << QStringList{"a (3).zip=a.zip"} << QStringList{} << 0 << QStringList{"a.zip: moved to the trash"};
        // Its info file's name is its name and ".trashinfo", within the 255 bytes of a name.
        const QString longName = QString(248, 'x') + ".zip";
        QTest::newRow("a name too long for its info file: shortened in the trash, whole in Path=")
            << "home" << QStringList{longName} << trash << QStringList{} << QStringList{}
            << QStringList{QString(241, 'x') + ".zip=" + longName} << QStringList{} << 0
            << QStringList{longName + ": moved to the trash"};
        const QString spaced = QString::fromUtf8("Fotos & \u00c4pfel 100%.zip");
        QTest::newRow("a name of spaces, signs and letters beyond ASCII: escaped in Path=")
            << "home" << QStringList{spaced} << trash << QStringList{} << QStringList{}
            << QStringList{spaced + "=" + spaced} << QStringList{} << 0 << QStringList{spaced + ": moved to the trash"};
        QTest::newRow("files skipped, the same or another: the archive still goes")
            << "home" << QStringList{"a.zip", "b.zip"} << QStringList{"--trash", "--existing", "skip"}
            << QStringList{"from-a.txt=a", "from-b.txt=not b's"} << QStringList{}
            << QStringList{"a.zip=a.zip", "b.zip=b.zip"} << QStringList{} << 0
            << QStringList{"a.zip: moved to the trash", "b.zip: from-b.txt skipped: already there",
                           "b.zip: moved to the trash"};
        QTest::newRow("without --trash every archive stays")
            << "home" << QStringList{"a.zip", "split:set.zip"} << QStringList{} << QStringList{} << QStringList{}
            << QStringList{} << QStringList{"a.zip", "set.z01", "set.z02", "set.z03", "set.z04", "set.zip"} << 0
            << QStringList{};
        QTest::newRow("a trash that cannot be made: said, the archive stays, the run succeeds")
            << "read-only" << QStringList{"a.zip"} << trash << QStringList{} << QStringList{} << QStringList{}
            << QStringList{"a.zip"} << 0
            << QStringList{"a.zip: not moved to the trash: cannot make the trash folder %TRASH%: %WHY%"};
        QTest::newRow("another file system: its .Trash-UID, paths from its top")
            << "top" << QStringList{"a.zip", "split:set.zip"} << trash << QStringList{} << QStringList{}
            << QStringList{"a.zip=a.zip",     "set.z01=set.z01", "set.z02=set.z02",
                           "set.z03=set.z03", "set.z04=set.z04", "set.zip=set.zip"}
            << QStringList{} << 0 << QStringList{"a.zip: moved to the trash", "set.zip: moved to the trash"};
        QTest::newRow("the administrator's .Trash with the sticky bit: .Trash/UID")
            << "top, sticky .Trash" << QStringList{"a.zip"} << trash << QStringList{} << QStringList{}
            << QStringList{"a.zip=a.zip"} << QStringList{} << 0 << QStringList{"a.zip: moved to the trash"};
        QTest::newRow("a .Trash without the sticky bit is passed over")
            << "top, plain .Trash" << QStringList{"a.zip"} << trash << QStringList{} << QStringList{}
            << QStringList{"a.zip=a.zip"} << QStringList{} << 0 << QStringList{"a.zip: moved to the trash"};
        QTest::newRow("a .Trash that is a link is passed over")
            << "top, .Trash a link" << QStringList{"a.zip"} << trash << QStringList{} << QStringList{}
            << QStringList{"a.zip=a.zip"} << QStringList{} << 0 << QStringList{"a.zip: moved to the trash"};
    }

    // where: "home", the source beside the home trash; "top...", the source
    // on a file system of its own, with the shared .Trash as said;
    // "read-only", the home trash and the source on a file system that
    // cannot be written (as another user than root: a folder).
    void run() {
        QFETCH(QString, where);
        QFETCH(QStringList, archives);
        QFETCH(QStringList, args);
        QFETCH(QStringList, inDest);
        QFETCH(QStringList, inTrash);
        QFETCH(QStringList, trashed);
        QFETCH(QStringList, stay);
        QFETCH(int, code);
        QFETCH(QStringList, said);

        QTemporaryDir tmp;
        QVERIFY(tmp.isValid());
        const bool root = ::geteuid() == 0;
        const bool onItsOwn = where.startsWith("top") || (where == "read-only" && root);
        if (onItsOwn && !root)
            QSKIP("a file system of its own needs root to mount a tmpfs");
        std::unique_ptr<Tmpfs> mount;
        if (onItsOwn) {
            mount = std::make_unique<Tmpfs>(tmp.filePath("mnt"));
            if (!mount->mounted())
                QSKIP("cannot mount a tmpfs here");
        }
        const QString top = tmp.filePath("mnt");
        const QString src = (onItsOwn ? top : tmp.path()) + "/src";
        const QString data = (where == "read-only" ? src + "/.." : tmp.path()) + "/data";
        const QString dest = tmp.filePath("out");
        for (const QString &folder : {src, data, dest})
            QVERIFY(QDir().mkpath(folder));
        const QString dataHome = QDir::cleanPath(data);
        QString trashFolder = dataHome + "/Trash";
        if (where.startsWith("top"))
            trashFolder = top + "/.Trash-" + userId();
        if (where == "top, sticky .Trash") {
            QVERIFY(QDir().mkdir(top + "/.Trash"));
            QCOMPARE(::chmod(QFile::encodeName(top + "/.Trash").constData(), 01777), 0);
            trashFolder = top + "/.Trash/" + userId();
        } else if (where == "top, plain .Trash") {
            QVERIFY(QDir().mkdir(top + "/.Trash"));
            QCOMPARE(::chmod(QFile::encodeName(top + "/.Trash").constData(), 0777), 0);
        } else if (where == "top, .Trash a link") {
            QVERIFY(QDir().mkdir(tmp.filePath("elsewhere")));
            QCOMPARE(::chmod(QFile::encodeName(tmp.filePath("elsewhere")).constData(), 01777), 0);
            QVERIFY(QFile::link(tmp.filePath("elsewhere"), top + "/.Trash"));
        }

        for (qsizetype i = 0; i < archives.size(); ++i)
            QVERIFY2(makeArchive(src, archives[i], tmp.filePath("stage/" + QString::number(i))),
                     qPrintable(archives[i]));
        for (const QString &file : inDest)
            QVERIFY(support::writeFile(dest + "/" + file.section('=', 0, 0), file.section('=', 1).toUtf8()));
        for (const QString &item : inTrash) {
            const QString name = item.startsWith("file:") ? item.mid(5) : item;
            QVERIFY(QDir().mkpath(trashFolder + "/files") && QDir().mkpath(trashFolder + "/info"));
            QVERIFY(support::writeFile(trashFolder + "/files/" + name, "trashed before"));
            if (!item.startsWith("file:"))
                QVERIFY(support::writeFile(trashFolder + "/info/" + name + ".trashinfo",
                                           "[Trash Info]\nPath=/somewhere/" + name.toUtf8()
                                               + "\nDeletionDate=2020-01-01T00:00:00\n"));
        }
        const QMap<QString, TrashedItem> before = readTrash(trashFolder);
        QString why = "Permission denied";
        if (where == "read-only") {
            if (root) {
                QVERIFY(mount->makeReadOnly());
                why = "Read-only file system";
            } else {
                QVERIFY(QFile::setPermissions(data, QFile::ReadOwner | QFile::ExeOwner));
            }
        }

        const ScopedEnv dataEnv("XDG_DATA_HOME", QFile::encodeName(dataHome));
        QStringList names;
        for (const QString &recipe : archives)
            names << recipe.section(':', -1).remove('!');
        const QDateTime start = nowToTheSecond();
        const support::Run r = support::run(support::driver(), args + QStringList{"-d", dest} + names, src);
        const QDateTime end = QDateTime::currentDateTime();
        QFile::setPermissions(data, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);

        QCOMPARE(r.code, code);
        QStringList expectedSaid;
        for (QString line : said)
            expectedSaid << line.replace("%TRASH%", trashFolder).replace("%WHY%", why);
        QCOMPARE(linesOf(r.err), sorted(expectedSaid));
        QCOMPARE(sorted(QDir(src).entryList(QDir::Files | QDir::Hidden)), stay);

        // What was in the trash is as it was; what came is whole, and says where from and when.
        const QMap<QString, TrashedItem> after = readTrash(trashFolder);
        QStringList added;
        for (auto it = after.begin(); it != after.end(); ++it) {
            if (before.contains(it.key())) {
                QCOMPARE(support::readFile(trashFolder + "/files/" + it.key()), QByteArray("trashed before"));
                continue;
            }
            const TrashedItem &item = it.value();
            QVERIFY2(item.hasFile && item.wellFormed, qPrintable(it.key()));
            const QString from = where.startsWith("top") ? "src/" : src + "/";
            QVERIFY2(item.path.startsWith(from), qPrintable(item.path));
            added << it.key() + "=" + item.path.mid(from.size());
            QVERIFY2(item.deleted >= start && item.deleted <= end, qPrintable(item.deleted.toString(Qt::ISODate)));
        }
        QCOMPARE(sorted(added), trashed);
        if (trashed.isEmpty() && where == "home")
            QVERIFY(!QFileInfo::exists(trashFolder)); // not even made
        if (where == "top, .Trash a link")
            QCOMPARE(QDir(tmp.filePath("elsewhere")).entryList(QDir::AllEntries | QDir::NoDotAndDotDot), QStringList());
        // A file in the trash restores as the archive it was.
        if (added.contains("a.zip=a.zip")) {
            const support::Run again = support::run(support::driver(), {"-d", dest, trashFolder + "/files/a.zip"});
            QCOMPARE(again.code, 0);
        }
    }

    // A split archive one of whose files cannot go stays whole: the
    // segments moved already come back, with no info file left behind.
    void splitArchiveThatCannotGoWhole() {
        if (::geteuid() != 0)
            QSKIP("making a file immutable needs root");
        QTemporaryDir tmp;
        const QString src = tmp.filePath("src"), dest = tmp.filePath("out"), data = tmp.filePath("data");
        for (const QString &folder : {src, dest, data})
            QVERIFY(QDir().mkpath(folder));
        QVERIFY(makeArchive(src, "split:set.zip", tmp.filePath("stage")));
        // The file holding the end records goes last: the segments before it are in the trash by then.
        if (support::run("chattr", {"+i", src + "/set.zip"}).code != 0)
            QSKIP("this file system cannot make a file immutable");
        const ScopedEnv dataEnv("XDG_DATA_HOME", QFile::encodeName(data));
        const support::Run r = support::run(support::driver(), {"--trash", "-d", dest, "set.zip"}, src);
        support::run("chattr", {"-i", src + "/set.zip"});

        QCOMPARE(r.code, 0);
        QCOMPARE(linesOf(r.err),
                 QStringList{"set.zip: not moved to the trash: cannot move set.zip: Operation not permitted"});
        QCOMPARE(sorted(QDir(src).entryList(QDir::Files)),
                 (QStringList{"set.z01", "set.z02", "set.z03", "set.z04", "set.zip"}));
        QCOMPARE(readTrash(data + "/Trash").keys(), QStringList());
    }
};

QTEST_GUILESS_MAIN(TestTrash)
#include "tst_trash.moc"
