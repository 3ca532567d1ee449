// The records of an archive as the common tools write them, including the
// odd ones all of them read; records that tell two stories, which none may
// read one way; and split archives.
#include "engine/support.h"
#include "engine/zipforge.h"

#include <QDir>
#include <QFileInfo>
#include <QStorageInfo>
#include <QTest>
#include <QtEndian>

#include <libdeflate.h>

#include <functional>

using namespace quarrix::archive;
using support::Sandbox;

namespace {

forge::Entry file(const QByteArray &name, const QByteArray &data) { return forge::unixFile(name, data); }

void patch16(QByteArray &a, qsizetype at, quint16 v) { qToLittleEndian(v, a.data() + at); }
void patch32(QByteArray &a, qsizetype at, quint32 v) { qToLittleEndian(v, a.data() + at); }

// Field offsets within the records, as the format lays them out.
qsizetype endRecord(const QByteArray &a) { return a.lastIndexOf(QByteArray("PK\x05\x06", 4)); }
qsizetype zip64Record(const QByteArray &a) { return a.lastIndexOf(QByteArray("PK\x06\x06", 4)); }
qsizetype zip64Locator(const QByteArray &a) { return a.lastIndexOf(QByteArray("PK\x06\x07", 4)); }

QByteArray twoFiles(const forge::Options &options = {}) {
    return forge::build({file("a.txt", "first file"), file("dir/b.txt", "second file")}, options);
}

QByteArray zip64Field(std::initializer_list<quint64> values) {
    QByteArray f(4, '\0');
    patch16(f, 0, 1);
    patch16(f, 2, static_cast<quint16>(values.size() * 8));
    for (quint64 v : values) {
        QByteArray b(8, '\0');
        qToLittleEndian(v, b.data());
        f += b;
    }
    return f;
}

// A raw deflate stream of `size` zero bytes in one fixed-Huffman block: a
// literal, then matches of 258 bytes at distance 1. Small for any size.
QByteArray deflatedZeros(quint64 size) {
    QByteArray out;
    quint64 bits = 0;
    int count = 0;
    auto put = [&](quint32 value, int n) { // LSB first
        bits |= quint64(value) << count;
        count += n;
        while (count >= 8) {
            out.append(static_cast<char>(bits & 0xff));
            bits >>= 8;
            count -= 8;
        }
    };
    auto code = [&](quint32 c, int n) { // Huffman codes go most significant bit first
        quint32 reversed = 0;
        for (int i = 0; i < n; ++i)
            reversed |= ((c >> i) & 1) << (n - 1 - i);
        put(reversed, n);
    };
    put(1, 1);     // final block
    put(1, 2);     // fixed codes
    code(0x30, 8); // literal 0
    quint64 left = size - 1;
    out.reserve(static_cast<qsizetype>(left / 258 * 13 / 8 + 16));
    for (; left >= 258; left -= 258) {
        code(0xc5, 8); // length code 285: 258
        code(0, 5);    // distance code 0: 1
    }
    for (; left >= 3; left -= std::min<quint64>(left, 10)) {
        // Lengths 3..10 have codes 257..264, 7 bits from 0000001, no extra bits.
        code(static_cast<quint32>(std::min<quint64>(left, 10) - 3 + 1), 7);
        code(0, 5);
    }
    for (; left > 0; --left)
        code(0x30, 8);
    code(0, 7); // end of block
    put(0, 7);  // flush
    return out;
}

quint32 crcOfZeros(quint64 size) {
    static const QByteArray zeros(1 << 20, '\0');
    quint32 crc = 0;
    for (quint64 left = size; left > 0;) {
        const auto n = static_cast<size_t>(std::min<quint64>(left, zeros.size()));
        crc = libdeflate_crc32(crc, zeros.constData(), n);
        left -= n;
    }
    return crc;
}

} // namespace

using Mutation = std::function<void(QByteArray &)>;
Q_DECLARE_METATYPE(Mutation)
Q_DECLARE_METATYPE(forge::Entry)

class RecordsTest : public QObject {
    Q_OBJECT

private slots:
    // Archives whose records every common reader takes, though they bend the
    // format: each must extract whole.
    void lenient_data() {
        QTest::addColumn<QByteArray>("archive");
        QTest::addColumn<QStringList>("files");
        const QStringList both{"a.txt", "dir/b.txt"};
        forge::Options locatorLike;
        locatorLike.beforeEnd = QByteArray("PK\x06\x07", 4) + QByteArray(16, '\x01');
        QTest::newRow("locator-like bytes before a plain end record") << twoFiles(locatorLike) << both;
        forge::Options zip64;
        zip64.zip64 = true;
        QTest::newRow("zip64 end records for two entries") << twoFiles(zip64) << both;
        forge::Entry padded = file("padded.txt", "padded");
        padded.centralExtra = forge::extendedTimestamp(1600000000) + QByteArray("\xff\xff\xff", 3);
        padded.localExtra = QByteArray(2, '\0');
        QTest::newRow("extra fields ending in fill bytes") << forge::build({padded}) << QStringList{"padded.txt"};
        forge::Entry dosFolder = forge::unixFile("folder", {});
        dosFolder.host = forge::kHostDos;
        dosFolder.externalAttributes = 0x10;
        QTest::newRow("a folder by its DOS attribute, without a slash")
            << forge::build({dosFolder, file("folder/in.txt", "in")}) << QStringList{"folder", "folder/in.txt"};
    }

    void lenient() {
        QFETCH(QByteArray, archive);
        QFETCH(QStringList, files);
        Sandbox box;
        const Outcome o = box.extract(archive);
        QVERIFY2(o.ok, qPrintable(support::describe(o)));
        QStringList actual = support::snapshot(box.dest).keys();
        actual.removeAll("dir");
        QCOMPARE(actual, files);
        if (files.contains("folder"))
            QVERIFY(QFileInfo(box.dest + "/folder").isDir());
        QVERIFY(box.clean());
    }

    // Records that disagree with each other, or ask for what no single
    // reading can give: the archive is refused and nothing is written.
    void refused_data() {
        QTest::addColumn<QByteArray>("base");
        QTest::addColumn<Mutation>("mutate");
        QTest::addColumn<FailureKind>("kind");
        QTest::addColumn<QString>("reason");
        forge::Options zip64;
        zip64.zip64 = true;
        const QString disagree = "damaged archive: its end records disagree";
        QTest::newRow("entries on this disk differ from the total")
            << twoFiles() << Mutation([](QByteArray &a) { patch16(a, endRecord(a) + 8, 1); }) << FailureKind::Damaged
            << disagree;
        QTest::newRow("zip64 entries on this disk differ from the total")
            << twoFiles(zip64) << Mutation([](QByteArray &a) { patch32(a, zip64Record(a) + 24, 1); })
            << FailureKind::Damaged << disagree;
        QTest::newRow("end record and zip64 end record name other counts")
            << twoFiles(zip64) << Mutation([](QByteArray &a) {
                   patch16(a, endRecord(a) + 8, 1);
                   patch16(a, endRecord(a) + 10, 1);
               })
            << FailureKind::Damaged << disagree;
        QTest::newRow("end record and zip64 end record name other directories")
            << twoFiles(zip64) << Mutation([](QByteArray &a) { patch32(a, endRecord(a) + 16, 0); })
            << FailureKind::Damaged << disagree;
        QTest::newRow("the directory on another disk of a single-disk archive")
            << twoFiles() << Mutation([](QByteArray &a) { patch16(a, endRecord(a) + 6, 1); }) << FailureKind::Damaged
            << disagree;
        QTest::newRow("two zip64 end records, one named by the locator and one just before it")
            << twoFiles(zip64) << Mutation([](QByteArray &a) {
                   const qsizetype record = zip64Record(a), locator = zip64Locator(a);
                   QByteArray second = a.mid(record, locator - record);
                   patch32(second, 24, 0); // no entries: a reader that takes this one sees nothing to check
                   patch32(second, 32, 0);
                   a.insert(locator, second);
                   patch32(a, record + 4, static_cast<quint32>(44 + second.size())); // the first one spans both
               })
            << FailureKind::Damaged << "damaged archive: two ZIP64 end records";
        QTest::newRow("markers with no zip64 end record behind the locator")
            << twoFiles(zip64) << Mutation([](QByteArray &a) {
                   const qsizetype record = zip64Record(a);
                   a[record] = 'X';
               })
            << FailureKind::Damaged << "damaged archive: ZIP64 end record not found";
        QTest::newRow("an encrypted central directory") << twoFiles(zip64) << Mutation([](QByteArray &a) {
            patch16(a, zip64Record(a) + 14, 62); // version needed: 6.2, central directory encryption
            const qsizetype cd = a.indexOf(QByteArray("PK\x01\x02", 4));
            for (qsizetype i = cd; i < zip64Record(a); ++i)
                a[i] = static_cast<char>(a[i] ^ 0x5a);
        }) << FailureKind::Encrypted << "encrypted central directory (not supported)";
    }

    void refused() {
        QFETCH(QByteArray, base);
        QFETCH(Mutation, mutate);
        QFETCH(FailureKind, kind);
        QFETCH(QString, reason);
        {
            Sandbox plain; // the unchanged archive extracts: the mutation is what is refused
            QVERIFY2(plain.extract(base).ok, "the base archive");
        }
        mutate(base);
        Sandbox box;
        const Outcome o = box.extract(base);
        QVERIFY(!o.ok);
        QCOMPARE(o.kind, kind);
        QCOMPARE(QString::fromStdString(o.reason), reason);
        QCOMPARE(support::snapshot(box.dest).size(), 0);
        QVERIFY(box.clean());
    }

    // Entries that fail on their own, each with a reason of its own, while
    // the others of the archive are extracted.
    void refusedEntries_data() {
        QTest::addColumn<forge::Entry>("entry");
        QTest::addColumn<FailureKind>("kind");
        QTest::addColumn<QString>("reason");
        forge::Entry empty = file("", "data with no name");
        QTest::newRow("empty name") << empty << FailureKind::Damaged << "damaged archive: entry without a name";
        QTest::newRow("a name that names no file")
            << file("./", "data") << FailureKind::Damaged << "damaged archive: the name \"./\" names no file";
        QTest::newRow("a dot for a name")
            << file(".", "data") << FailureKind::Damaged << "damaged archive: the name \".\" names no file";
        forge::Entry aes = file("aes.bin", "x");
        aes.method = 99;
        aes.raw = QByteArray(32, 'x');
        aes.flags = 0x0001;
        aes.centralExtra = aes.localExtra = QByteArray("\x01\x99\x07\x00\x02\x00"
                                                       "AE\x03\x08\x00",
                                                       11);
        QTest::newRow("AES") << aes << FailureKind::Encrypted << "encrypted with AES (password needed)";
        forge::Entry strong = file("strong.bin", "x");
        strong.raw = QByteArray(32, 'x');
        strong.flags = 0x0041;
        QTest::newRow("strong encryption") << strong << FailureKind::Encrypted << "strong encryption (not supported)";
        forge::Entry impossible = file("huge.bin", "x");
        impossible.declaredSize = 0xffffffffu;
        impossible.centralExtra = zip64Field({0x8000000000000005ull});
        QTest::newRow("impossible zip64 size")
            << impossible << FailureKind::Damaged << "damaged archive: impossible ZIP64 size";
    }

    void refusedEntries() {
        QFETCH(forge::Entry, entry);
        QFETCH(FailureKind, kind);
        QFETCH(QString, reason);
        Sandbox box;
        const Outcome o = box.extract(forge::build({file("ok.txt", "fine"), entry}));
        QVERIFY(!o.ok);
        QCOMPARE(o.kind, kind);
        QCOMPARE(QString::fromStdString(o.reason), reason);
        QCOMPARE(o.entriesNotExtracted, 1u);
        QCOMPARE(support::snapshot(box.dest).keys(), QStringList{"ok.txt"});
        QVERIFY(box.clean());
    }

    // Go's writer stores an entry of exactly 4 GiB - 1 bytes without a zip64
    // field: the 32-bit sizes hold the marker value as the real size.
    void fourGiBMinusOneWithoutZip64() {
        const quint64 size = 0xffffffffull;
        Sandbox box(Sandbox::Where::Memory);
        if (QStorageInfo(box.dest).bytesAvailable() < qint64(size + (256ll << 20)))
            QSKIP("no room for a 4 GiB file here");
        forge::Entry e = file("zeros.bin", {});
        e.method = 8;
        e.raw = deflatedZeros(size);
        e.declaredSize = size;
        e.crc = crcOfZeros(size);
        const Outcome o = box.extract(forge::build({e}));
        QVERIFY2(o.ok, qPrintable(support::describe(o)));
        QCOMPARE(QFileInfo(box.dest + "/zeros.bin").size(), qint64(size));
        QVERIFY(box.clean());
    }

    // Info-ZIP's zip -s writes NAME.z01, NAME.z02, ... and NAME.zip, whose
    // central directory counts the disks; with -fz, in zip64 records.
    void splitArchives_data() {
        QTest::addColumn<QString>("options");
        QTest::newRow("split") << "-s 64k";
        QTest::newRow("split, zip64") << "-fz -s 64k";
    }

    void splitArchives() {
        QFETCH(QString, options);
        if (!support::haveTool("zip"))
            QSKIP("zip is not installed");
        QTemporaryDir tmp;
        const QString src = tmp.filePath("src");
        support::makeSampleTree(src, false);
        support::writeFile(src + "/more/noise.bin", support::seededText(200000, 7) + QByteArray(90000, 'z'));
        support::setMtime(src + "/more/noise.bin", 1700000000); // even: -X leaves DOS times of 2 s steps
        QVERIFY(support::shell("zip -q -r -X " + options + " ../set.zip .", src));
        const QStringList segments = QDir(tmp.path()).entryList({"set.z*"}, QDir::Files, QDir::Name);
        QVERIFY2(segments.size() >= 4, qPrintable(segments.join(' ')));

        const QString dest = tmp.filePath("out");
        QDir().mkpath(dest);
        const Outcome o = support::extract(tmp.filePath("set.zip"), dest);
        QVERIFY2(o.ok, qPrintable(support::describe(o)));
        const QString d = support::diff(support::snapshot(src, {true, true, false, false}),
                                        support::snapshot(dest, {true, true, false, false}));
        QVERIFY2(d.isEmpty(), qPrintable(d));

        // A segment gone: the archive says which, and of the rest writes
        // only what the segment before it holds whole (tst_salvage.cpp).
        QVERIFY(QFile::remove(tmp.filePath("set.z02")));
        const QString dest2 = tmp.filePath("out2");
        QDir().mkpath(dest2);
        const Outcome missing = support::extract(tmp.filePath("set.zip"), dest2);
        QVERIFY(!missing.ok);
        QVERIFY2(QString::fromStdString(missing.reason).startsWith("cut short: segment set.z02 is missing; "),
                 missing.reason.c_str());
        const support::Tree saved = support::snapshot(dest2, {false, false, false, false});
        const support::Tree all = support::snapshot(src, {false, false, false, false});
        for (auto it = saved.begin(); it != saved.end(); ++it)
            QVERIFY2(all.value(it.key()) == *it, qPrintable(it.key()));
        QVERIFY(saved.size() < all.size());
    }

    // A segment shorter than the set says: that one is named, not the
    // entries that then seem to lie over each other.
    void splitSegmentCutShort_data() {
        QTest::addColumn<QString>("segment");
        QTest::addColumn<int>("cut"); // bytes off its end; 0: half of it
        QTest::newRow("the second, by one byte") << "set.z02" << 1;
        QTest::newRow("the second, by 1000 bytes") << "set.z02" << 1000;
        QTest::newRow("the second, by half") << "set.z02" << 0;
        QTest::newRow("the first, by 5000 bytes") << "set.z01" << 5000;
    }

    void splitSegmentCutShort() {
        QFETCH(QString, segment);
        QFETCH(int, cut);
        if (!support::haveTool("zip"))
            QSKIP("zip is not installed");
        QTemporaryDir tmp;
        const QString src = tmp.filePath("src");
        support::makeSampleTree(src, false);
        QVERIFY(support::shell("zip -q -r -X -s 64k ../set.zip .", src));
        QFile part(tmp.filePath(segment));
        QVERIFY(part.exists());
        QVERIFY(part.resize(cut > 0 ? part.size() - cut : part.size() / 2));
        const QString dest = tmp.filePath("out");
        QDir().mkpath(dest);
        const Outcome o = support::extract(tmp.filePath("set.zip"), dest);
        QVERIFY(!o.ok);
        QCOMPARE(QString::fromStdString(o.reason), "split archive: " + segment + " is cut short");
    }
};

QTEST_GUILESS_MAIN(RecordsTest)
#include "tst_records.moc"
