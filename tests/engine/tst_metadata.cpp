// Names, times and permissions as the archive states them.
#include "engine/support.h"
#include "engine/zipforge.h"

#include <QDateTime>
#include <QDir>
#include <QTemporaryDir>
#include <QTest>
#include <QTimeZone>

#include <sys/stat.h>

using namespace quarrix::archive;

// Builds small ZIP archives in memory with chosen header bytes, extracts them and compares names,
// times and modes on disk with what the headers state. Most tests come in pairs: a function ending
// in _data fills a table of rows, and its partner turns one row into entries, hands them to
// extractEntries() and looks at the folder that comes back. A temporary directory and a counter
// are shared by the rows, and the counter gives each extraction its own archive and folder. The
// time zone is fixed before the first table is filled, because expected DOS times are worked out
// in local time.
class MetadataTest : public QObject {
    Q_OBJECT

    QTemporaryDir tmp_;
    // Raised once per extraction and used for both names, so the first call makes a1.zip and out1
    // and the second a2.zip and out2. Rows therefore do not meet each other's files.
    int count_ = 0;

    // Extracts entries into a fresh folder and returns it.
    QString extractEntries(const QList<forge::Entry> &entries, Outcome *outcome = nullptr, int threads = 0) {
        // The increment belongs to this statement alone; the folder name on the next line reads
        // the value it left, which keeps archive and folder on the same number.
        const QString archive = tmp_.filePath(QString("a%1.zip").arg(++count_));
        const QString dest = tmp_.filePath(QString("out%1").arg(count_));
        QDir().mkpath(dest);
        support::writeFile(archive, forge::build(entries));
        Options options;
        options.threads = threads;
        const Outcome o = support::extract(archive, dest, options);
        if (outcome)
            *outcome = o;
        return dest;
    }

    static struct stat statOf(const QString &path) {
        // Zeroed first, so a path that cannot be examined yields zeros instead of stray values.
        // lstat() describes a symbolic link itself, not the file it points to.
        struct stat st {};
        ::lstat(QFile::encodeName(path).constData(), &st);
        return st;
    }

private slots:
    void initTestCase() {
        // POSIX writes the offset with its sign reversed, so -05:30 means local time is five and a
        // half hours ahead of UTC. A zone that differs from UTC makes a DOS time wrongly read as
        // UTC show up as a difference of 19800 seconds.
        qputenv("TZ", "QRX-05:30");
        tzset();
        QVERIFY(tmp_.isValid());
    }

    void names_data() {
        QTest::addColumn<QByteArray>("name");
        QTest::addColumn<int>("flags");
        QTest::addColumn<QByteArray>("extra");
        QTest::addColumn<QString>("expected");

        QTest::newRow("UTF-8, flagged") << QByteArray("caf\xc3\xa9.txt") << 0x800 << QByteArray() << "café.txt";
        QTest::newRow("UTF-8, not flagged") << QByteArray("caf\xc3\xa9.txt") << 0 << QByteArray() << "café.txt";
        // A lone 0x82 cannot start a character in UTF-8, so these bytes have to be read as CP437,
        // where 0x82 is é. The row above has no flag either, but its bytes are valid UTF-8 and are
        // expected to be read that way.
        QTest::newRow("CP437") << QByteArray("caf\x82.txt") << 0 << QByteArray() << "café.txt";
        // The literal is split after \x82 because a hex escape takes in as many hex digits as
        // follow, and the next letter, e, is one.
        QTest::newRow("CP437 folders with backslashes") << QByteArray("R\x82sum\x82s\\ann\x82"
                                                                      "e\\x.txt")
                                                        << 0 << QByteArray() << "Résumés/année/x.txt";
        QTest::newRow("backslashes") << QByteArray("dir\\sub\\f.txt") << 0 << QByteArray() << "dir/sub/f.txt";
        QTest::newRow("dot and empty components") << QByteArray("./a/./b//c.txt") << 0 << QByteArray() << "a/b/c.txt";
        QTest::newRow("Unicode path field")
            << QByteArray("x.txt") << 0 << forge::unicodePath("x.txt", "\xc3\xbcn\xc3\xaf.txt") << "ünï.txt";
        // The field carries a CRC of the plain name it belongs to. When that does not match, the
        // name was changed after the field was written, so the plain name x.txt is expected to
        // count.
        QTest::newRow("Unicode path field with a stale CRC")
            << QByteArray("x.txt") << 0 << forge::unicodePath("x.txt", "\xc3\xbcn\xc3\xaf.txt", false) << "x.txt";
    }

    void names() {
        QFETCH(QByteArray, name);
        QFETCH(int, flags);
        QFETCH(QByteArray, extra);
        QFETCH(QString, expected);
        forge::Entry e = forge::unixFile(name, "content");
        e.flags = static_cast<quint16>(flags);
        e.localExtra = e.centralExtra = extra;
        Outcome o;
        const QString dest = extractEntries({e}, &o);
        QVERIFY2(o.ok, qPrintable(support::describe(o)));

        // Adds each parent folder of the expected file: a/b/c.txt brings a/b and then a. The whole
        // listing is compared, so a stray file or an extra folder fails the row too.
        QStringList expectedPaths{expected};
        for (QString p = expected; p.contains('/');) {
            p = p.left(p.lastIndexOf('/'));
            expectedPaths << p;
        }
        QStringList actual = support::snapshot(dest).keys();
        expectedPaths.sort();
        actual.sort();
        QCOMPARE(actual, expectedPaths);
        QCOMPARE(support::readFile(dest + "/" + expected), QByteArray("content"));
    }

    // Names without the UTF-8 flag as the writers of each region store them,
    // several per archive as real ones hold them. "\\" is a folder separator
    // only where it is a character of its own, never as the second byte of
    // a double-byte one (0x5c in "表", "ソ", "功", "許").
    void legacyNames_data() {
        QTest::addColumn<QString>("page"); // what iconv calls it, to make the names
        QTest::addColumn<QStringList>("names");
        QTest::addColumn<QString>("codePage"); // what the outcome reports
        QTest::newRow("Japanese") << "CP932"
                                  << QStringList{"表計算\\ソフト一覧.txt", "予定表.xlsx", "能力評価.doc",
                                                 "写真/旅行.jpg"}
                                  << "CP932";
        // The names are made with GBK, but the outcome reports GB18030, which is a superset of it.
        // That is why the encoding page and the expected code page are separate columns.
        QTest::newRow("Chinese, simplified")
            << "GBK" << QStringList{"财务报表\\二〇二四.xls", "会议记录.docx", "项目计划书.pdf"} << "GB18030";
        QTest::newRow("Chinese, traditional")
            << "BIG5" << QStringList{"功能說明\\許可證.txt", "會議記錄.doc", "年度報告.pdf"} << "BIG5";
        QTest::newRow("Korean") << "CP949"
                                << QStringList{"회의록\\이천이십사년.hwp", "사업계획서.docx", "보고서 최종본.pdf",
                                               "예산안.xlsx", "참석자 명단.txt"}
                                << "CP949";
        QTest::newRow("Russian, DOS") << "CP866"
                                      << QStringList{"Документы\\Отчёт за год.txt", "Список сотрудников.doc",
                                                     "Приказ.rtf"}
                                      << "CP866";
        QTest::newRow("Russian, Windows")
            << "CP1251" << QStringList{"Документы\\Отчет за год.txt", "Список сотрудников.doc", "Приказ.rtf"}
            << "CP1251";
        QTest::newRow("German, DOS") << "CP437" << QStringList{"Übersicht\\Bücher.txt", "Größe.doc", "Straße.txt"}
                                     << "CP437";
    }

    void legacyNames() {
        QFETCH(QString, page);
        QFETCH(QStringList, names);
        QFETCH(QString, codePage);
        QList<forge::Entry> entries;
        for (const QString &name : names) {
            // The name goes in on standard input as UTF-8 and comes out as the raw bytes for the
            // header. A nonzero exit, for instance for a character the page does not have, ends
            // the row before an archive is built from a broken name.
            const support::Run r = support::run("iconv", {"-f", "UTF-8", "-t", page}, {}, name.toUtf8());
            QCOMPARE(r.code, 0);
            entries << forge::unixFile(r.out, name.toUtf8());
        }
        Outcome o;
        const QString dest = extractEntries(entries, &o);
        QVERIFY2(o.ok, qPrintable(support::describe(o)));
        QCOMPARE(QString::fromStdString(o.codePage), codePage);
        for (const QString &name : names) // each file holds its name as the archive meant it
            QCOMPARE(support::readFile(dest + "/" + QString(name).replace('\\', '/')), name.toUtf8());
    }

    void times_data() {
        QTest::addColumn<QByteArray>("centralExtra");
        QTest::addColumn<QByteArray>("localExtra");
        QTest::addColumn<QDate>("dosDay");
        QTest::addColumn<qint64>("seconds");
        QTest::addColumn<long>("nanoseconds");

        // DOS times carry no zone, so this is noon on the local clock, 06:30 UTC with the zone set
        // above, or 1735713000. times() sets only the date of an entry, so the noon here has to
        // agree with the time a forge entry has by default.
        const qint64 dosLocal = QDateTime(QDate(2025, 1, 1), QTime(12, 0, 0)).toSecsSinceEpoch();
        const QByteArray ut = forge::extendedTimestamp(1600000000), ntfs = forge::ntfsTimes(1500000000, 1234567);
        const QByteArray ux = forge::infoZipUnix(1400000000, false), uxLocal = forge::infoZipUnix(1400000000, true);
        const QByteArray none;
        QTest::newRow("DOS time, local") << none << none << QDate(2025, 1, 1) << dosLocal << 0L;
        QTest::newRow("extended timestamp") << ut << ut << QDate(2025, 1, 1) << qint64(1600000000) << 0L;
        QTest::newRow("extended timestamp before 1970")
            << forge::extendedTimestamp(-86400) << forge::extendedTimestamp(-86400) << QDate(2025, 1, 1)
            << qint64(-86400) << 0L;
        // The NTFS field counts in steps of 100 ns, so a fraction of 1234567 becomes 123456700 ns.
        // A result cut to whole seconds or microseconds would fail.
        QTest::newRow("NTFS") << ntfs << ntfs << QDate(2025, 1, 1) << qint64(1500000000) << 123456700L;
        QTest::newRow("old Unix field") << ux << uxLocal << QDate(2025, 1, 1) << qint64(1400000000) << 0L;
        QTest::newRow("NTFS wins over extended timestamp")
            << ntfs + ut << ntfs + ut << QDate(2025, 1, 1) << qint64(1500000000) << 123456700L;
        QTest::newRow("extended timestamp wins over the old Unix field")
            << ux + ut << uxLocal + ut << QDate(2025, 1, 1) << qint64(1600000000) << 0L;
        QTest::newRow("central field wins over the local one")
            << ut << forge::extendedTimestamp(1700000000) << QDate(2025, 1, 1) << qint64(1600000000) << 0L;
        QTest::newRow("extended timestamp in the local header only")
            << none << ut << QDate(2025, 1, 1) << qint64(1600000000) << 0L;
        QTest::newRow("old Unix field in the local header only")
            << none << uxLocal << QDate(2025, 1, 1) << qint64(1400000000) << 0L;
        // Writers past 2038 wrap the 32-bit time; the DOS date tells.
        const qint64 in2040 = QDateTime(QDate(2040, 6, 1), QTime(0, 0), QTimeZone::utc()).toSecsSinceEpoch();
        // The inner cast keeps the low 32 bits and the outer one reads them as signed: 2222121600
        // for 1 June 2040 becomes -2072845696.
        const QByteArray wrapped = forge::extendedTimestamp(static_cast<qint32>(static_cast<quint32>(in2040)));
        QTest::newRow("extended timestamp after 2038") << wrapped << wrapped << QDate(2040, 1, 1) << in2040 << 0L;
        // The limit is 19 January 2038, not the year: a DOS date in 2038 and
        // a time past the limit are the writer's wrap, one before it is as it reads.
        const qint64 mid2038 = QDateTime(QDate(2038, 6, 1), QTime(0, 0), QTimeZone::utc()).toSecsSinceEpoch();
        const QByteArray wrapped2038 = forge::extendedTimestamp(static_cast<qint32>(static_cast<quint32>(mid2038)));
        QTest::newRow("extended timestamp in 2038, past the signed limit")
            << wrapped2038 << wrapped2038 << QDate(2038, 6, 1) << mid2038 << 0L;
        const qint64 end2038 = QDateTime(QDate(2038, 12, 31), QTime(12, 0), QTimeZone::utc()).toSecsSinceEpoch();
        const QByteArray wrappedEnd = forge::extendedTimestamp(static_cast<qint32>(static_cast<quint32>(end2038)));
        QTest::newRow("extended timestamp on 2038-12-31")
            << wrappedEnd << wrappedEnd << QDate(2038, 12, 31) << end2038 << 0L;
        // One hour below 2^31, which is 2147480048, still fits a signed 32-bit value. The DOS year
        // is 2038 here as well, so a rule that went by the year alone would move this time
        // wrongly.
        const qint64 justBefore = (qint64(1) << 31) - 3600;
        QTest::newRow("extended timestamp in 2038, before the signed limit")
            << forge::extendedTimestamp(qint32(justBefore)) << forge::extendedTimestamp(qint32(justBefore))
            << QDate(2038, 1, 19) << justBefore << 0L;
        // The same bytes as in the 2040 row, but with a DOS date of 1980. Nothing points past
        // 2038, so the value stands as the signed number it is, a time in 1904.
        QTest::newRow("extended timestamp before 1970 with an old DOS date")
            << wrapped << wrapped << QDate(1980, 1, 1) << in2040 - (qint64(1) << 32) << 0L;
        // The header of an extra field takes four bytes, an id and a size. Two or three bytes left
        // at the end cannot be another field and must not spoil the timestamp before them.
        QTest::newRow("fill bytes after the fields") << ut + QByteArray("\xff\xff", 2) << ut + QByteArray(3, '\0')
                                                     << QDate(2025, 1, 1) << qint64(1600000000) << 0L;
    }

    void times() {
        QFETCH(QByteArray, centralExtra);
        QFETCH(QByteArray, localExtra);
        QFETCH(QDate, dosDay);
        QFETCH(qint64, seconds);
        QFETCH(long, nanoseconds);
        forge::Entry file = forge::unixFile("f.txt", "x");
        forge::Entry folder = forge::unixFile("d/", {}, 040755);
        for (forge::Entry *e : {&file, &folder}) {
            e->centralExtra = centralExtra;
            e->localExtra = localExtra;
            // The year since 1980 sits from bit 9 up, the month from bit 5 and the day in the low
            // five bits. For 1 January 2025 that is 45 << 9 | 1 << 5 | 1, or 23073.
            e->dosDate = static_cast<quint16>((dosDay.year() - 1980) << 9 | dosDay.month() << 5 | dosDay.day());
        }
        // Creating this file changes the modification time of d, so the check on d holds only if
        // the folder's time is set after the file is made.
        forge::Entry inside = forge::unixFile("d/inner.txt", "written after the folder entry");
        const QString dest = extractEntries({file, folder, inside});
        for (const QString &path : {dest + "/f.txt", dest + "/d"}) {
            const struct stat st = statOf(path);
            QCOMPARE(qint64(st.st_mtim.tv_sec), seconds);
            QCOMPARE(st.st_mtim.tv_nsec, nanoseconds);
        }
    }

    // A folder's time is set after everything inside it is written, deepest first.
    void nestedFolderTimes() {
        auto folder = [](const QByteArray &name, qint32 t) {
            forge::Entry e = forge::unixFile(name, {}, 040755);
            e.centralExtra = forge::extendedTimestamp(t);
            return e;
        };
        // Making a/b changes the time of a, and each file below changes the time of the folder it
        // lands in. With four threads, the folder entries at the front may not be finished off
        // before the last write.
        QList<forge::Entry> entries{folder("a/", 1000000000), folder("a/b/", 1100000000)};
        for (int i = 0; i < 40; ++i)
            entries << forge::unixFile("a/b/f" + QByteArray::number(i), QByteArray(70000, char('a' + i % 26)));
        entries << forge::unixFile("a/g.txt", "late file in a");
        const QString dest = extractEntries(entries, nullptr, 4);
        QCOMPARE(qint64(statOf(dest + "/a").st_mtim.tv_sec), qint64(1000000000));
        QCOMPARE(qint64(statOf(dest + "/a/b").st_mtim.tv_sec), qint64(1100000000));
    }

    void modes_data() {
        QTest::addColumn<QByteArray>("name");
        // The system the entry was made on; 3 stands for Unix in the ZIP format. The stored mode
        // is expected to count only with that value.
        QTest::addColumn<int>("host");
        QTest::addColumn<uint>("stored"); // st_mode in the high half of the external attributes
        QTest::addColumn<uint>("umask");
        QTest::addColumn<uint>("expected");

        QTest::newRow("0755") << QByteArray("f") << 3 << 0100755u << 022u << 0755u;
        QTest::newRow("0600") << QByteArray("f") << 3 << 0100600u << 022u << 0600u;
        // Files are made with their mode: one that its owner cannot write is still written.
        QTest::newRow("0444") << QByteArray("f") << 3 << 0100444u << 022u << 0444u;
        // The file type bit is set here, so the stored value is not zero. This tells a real mode
        // of 0000 from no mode at all, which the row further down expects to fall back to a
        // default.
        QTest::newRow("0000") << QByteArray("f") << 3 << 0100000u << 022u << 0u;
        QTest::newRow("setuid stripped") << QByteArray("f") << 3 << 0104755u << 022u << 0755u;
        QTest::newRow("setgid and sticky stripped") << QByteArray("f") << 3 << 0103777u << 0u << 0777u;
        QTest::newRow("umask respected") << QByteArray("f") << 3 << 0100777u << 027u << 0750u;
        // Without a mode the file is made as 0666 less the umask: 0666 & ~027 is 0640. The next
        // row gets the same treatment and ends at 0644 under 022, although 0700 is stored.
        QTest::newRow("no stored mode") << QByteArray("f") << 3 << 0u << 027u << 0640u;
        QTest::newRow("not made on Unix") << QByteArray("f") << 0 << 0100700u << 022u << 0644u;
        QTest::newRow("folder 0700") << QByteArray("d/") << 3 << 040700u << 022u << 0700u;
        QTest::newRow("folder, umask respected") << QByteArray("d/") << 3 << 040777u << 002u << 0775u;
    }

    void modes() {
        QFETCH(QByteArray, name);
        QFETCH(int, host);
        QFETCH(uint, stored);
        QFETCH(uint, umask);
        QFETCH(uint, expected);
        forge::Entry e = forge::unixFile(name, name.endsWith('/') ? QByteArray() : "data", stored);
        e.host = static_cast<quint8>(host);
        // The umask belongs to the whole process. It is put back before the first comparison,
        // since a failing QCOMPARE returns at once and would leave the row's umask to the tests
        // after it.
        const mode_t old = ::umask(umask);
        const QString dest = extractEntries({e});
        ::umask(old);
        // The mask drops the file type but keeps the setuid, setgid and sticky bits, so a bit that
        // should have been stripped makes the comparison fail.
        QCOMPARE(statOf(dest + "/" + name).st_mode & 07777, expected);
        if (!name.endsWith('/'))
            QCOMPARE(support::readFile(dest + "/" + name), QByteArray("data"));
    }
};

QTEST_GUILESS_MAIN(MetadataTest)
#include "tst_metadata.moc"
