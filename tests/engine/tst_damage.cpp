// Entry data that is damaged where only the decoder or the final checks
// can tell: a compressed stream cut short inside an otherwise intact
// archive, a wrong CRC, a size that lies; and failures while a file is put
// in place. None of them leaves a file, a temporary file or a folder
// behind, whether files are written without a name first (O_TMPFILE) or
// under a temporary name of their own.
#include "engine/support.h"
#include "engine/zipforge.h"

#include <QDir>
#include <QTest>

#include <QtEndian>

using namespace quarrix::archive;
using EntryList = QList<forge::Entry>;
Q_DECLARE_METATYPE(EntryList)
Q_DECLARE_METATYPE(quarrix::archive::FailureKind)

namespace {

using support::Sandbox;

forge::Entry file(const QByteArray &name, const QByteArray &data) { return forge::unixFile(name, data); }

// Bytes at the end of an xz stream after its last block: the index and
// the 12-byte footer, whose backward size gives the index's length.
qsizetype xzTrailerSize(const QByteArray &stream) {
    const quint32 backward = qFromLittleEndian<quint32>(stream.constData() + stream.size() - 8);
    return 12 + (qsizetype(backward) + 1) * 4;
}

// Paths below root with their kind and contents, to compare before and after.
QStringList listing(const QString &root) {
    QStringList out;
    const support::Tree tree = support::snapshot(root, {false, false, false, false});
    for (auto it = tree.begin(); it != tree.end(); ++it)
        out << it.key() + " " + QChar(it->type) + " " + QString::number(qHash(it->content));
    return out;
}

const char *wayOfWriting(bool named) { return named ? "named temporary files" : "unnamed temporary files"; }

} // namespace

class DamageTest : public QObject {
    Q_OBJECT

private slots:
    // The records keep the entry's true sizes and CRC, and the compressed
    // size is that of the bytes that are there, so the archive is intact and
    // only the decoder sees that its stream ends too early.
    void cutStreams_data() {
        QTest::addColumn<int>("method");
        QTest::addColumn<QByteArray>("data");
        QTest::addColumn<QByteArray>("stream");
        QTest::addColumn<int>("cut"); // bytes taken off the end of the stream
        QTest::addColumn<FailureKind>("kind");
        QTest::addColumn<QString>("reason"); // part of the entry's reason

        struct Method {
            const char *name;
            int method;
            QByteArray data;
        };
        const QByteArray text = support::seededText(300000, 7);
        // Past the size the engine inflates in one call: the streaming inflater.
        const QByteArray large = support::seededText(5 << 20, 8);
        const Method methods[] = {
            {"deflate, streamed", 8, large}, {"bzip2", 12, text}, {"LZMA", 14, text}, {"xz", 95, text},
            {"Zstandard", 93, text},
        };
        const FailureKind damaged = FailureKind::Damaged;
        for (const Method &m : methods) {
            const QByteArray stream = forge::compress(quint16(m.method), m.data);
            for (int cut : {1, 4, 20})
                QTest::addRow("%s, %d bytes short", m.name, cut)
                    << m.method << m.data << stream << cut << damaged << "cut short";
            QTest::addRow("%s, half of it", m.name)
                << m.method << m.data << stream << int(stream.size() / 2) << damaged << "cut short";
        }
        // Entries inflated in one call: libdeflate reads past the end of its
        // input as zero bits, which decode to something (more than declared,
        // or invalid data); the stream cut short is what the reason names.
        const QByteArray stream = forge::compress(8, text);
        for (int cut : {1, 4, 20})
            QTest::addRow("deflate in one call, %d bytes short", cut)
                << 8 << text << stream << cut << damaged << "deflate data cut short";
        QTest::newRow("deflate in one call, half of it")
            << 8 << text << stream << int(stream.size() / 2) << damaged << "deflate data cut short";
        // Trailers that hold no data: with them gone every byte has been
        // decoded and matches the CRC; only the end of the stream is missing.
        const QByteArray xz = forge::compress(95, text);
        QTest::newRow("xz, footer") << 95 << text << xz << 12 << damaged << "cut short";
        QTest::newRow("xz, index and footer") << 95 << text << xz << int(xzTrailerSize(xz)) << damaged << "cut short";
        const QByteArray checked = forge::zstdWithChecksum(text);
        QTest::newRow("Zstandard, checksum") << 93 << text << checked << 4 << damaged << "cut short";
        QTest::newRow("Zstandard, part of the checksum") << 93 << text << checked << 1 << damaged << "cut short";
    }

    void cutStreams() {
        QFETCH(int, method);
        QFETCH(QByteArray, data);
        QFETCH(QByteArray, stream);
        QFETCH(int, cut);
        QFETCH(FailureKind, kind);
        QFETCH(QString, reason);
        forge::Entry damaged = file("f.bin", data);
        damaged.method = quint16(method);
        damaged.raw = stream.left(stream.size() - cut);
        const QByteArray bytes = forge::build({file("first.txt", "first"), damaged, file("next.txt", "next")});

        for (bool named : {false, true}) {
            Sandbox box;
            support::writeFile(box.dest + "/old.txt", "old");
            Options options;
            options.namedTemporaryFiles = named;
            const Outcome o = box.extract(bytes, options);
            const QString how = wayOfWriting(named);
            QVERIFY2(box.clean(), qPrintable(how));
            QVERIFY2(!o.ok && o.entriesNotExtracted == 1, qPrintable(how + ": " + support::describe(o)));
            const EntryProblem *p = support::problemFor(o, "f.bin");
            QVERIFY2(p, qPrintable(how + ": " + support::describe(o)));
            QVERIFY2(p->kind == kind && QString::fromStdString(p->reason).contains(reason),
                     qPrintable(how + ": " + support::describe(o)));
            QCOMPARE(listing(box.dest),
                     (QStringList{"first.txt f " + QString::number(qHash(QByteArray("first"))),
                                  "next.txt f " + QString::number(qHash(QByteArray("next"))),
                                  "old.txt f " + QString::number(qHash(QByteArray("old")))}));
        }
    }

    // Each way an entry can fail after its temporary file exists: the file
    // goes, under whichever name it had, and what was there stays.
    void failuresLeaveNoTemporaryFile_data() {
        QTest::addColumn<EntryList>("entries");
        QTest::addColumn<QByteArray>("failing");
        QTest::addColumn<FailureKind>("kind");
        QTest::addColumn<bool>("cancel");       // cancelled once the failing entry is half written
        QTest::addColumn<QStringList>("after"); // what the destination holds besides old.txt

        const QByteArray text = support::seededText(200000, 3);
        forge::Entry wrongCrc = file("new/f.bin", text);
        wrongCrc.method = 8;
        wrongCrc.crc = 0x12345678;
        forge::Entry longer = file("new/f.bin", text);
        longer.method = 8;
        longer.declaredSize = text.size() - 1;
        forge::Entry shorter = file("new/f.bin", text);
        shorter.method = 93;
        shorter.declaredSize = text.size() + 1;
        forge::Entry cut = file("new/f.bin", text);
        cut.method = 12;
        cut.raw = forge::compress(12, text).chopped(20);
        forge::Entry big = file("new/f.bin", support::seededText(4 << 20, 4));

        const QStringList newFolder{"new", "new/ok.txt"};
        const forge::Entry ok = file("new/ok.txt", "ok");
        const FailureKind crc = FailureKind::CrcError;
        QTest::newRow("wrong CRC") << EntryList{ok, wrongCrc} << QByteArray("new/f.bin") << crc << false << newFolder;
        QTest::newRow("more data than declared")
            << EntryList{ok, longer} << QByteArray("new/f.bin") << crc << false << newFolder;
        QTest::newRow("less data than declared")
            << EntryList{ok, shorter} << QByteArray("new/f.bin") << crc << false << newFolder;
        QTest::newRow("stream cut short")
            << EntryList{ok, cut} << QByteArray("new/f.bin") << FailureKind::Damaged << false << newFolder;
        // The folder is new, so the engine does not look for anything in the
        // file's way before writing it: putting it in place is what fails.
        QTest::newRow("a folder in the way inside a new folder")
            << EntryList{ok, file("new/x", text), file("new/x/inner.txt", "inner")} << QByteArray("new/x")
            << FailureKind::CannotWrite << false << QStringList{newFolder + QStringList{"new/x", "new/x/inner.txt"}};
        QTest::newRow("a file and a folder of one name in a new folder")
            << EntryList{ok, file("new/x", text), forge::unixFile("new/x/", {}, 040755)} << QByteArray("new/x")
            << FailureKind::CannotWrite << false << QStringList{newFolder + QStringList{"new/x"}};
        QTest::newRow("cancelled") << EntryList{ok, big} << QByteArray("new/f.bin") << FailureKind::Cancelled << true
                                   << newFolder;
        // Large stored entries are read straight into the buffers that a
        // thread of their own writes.
        const QByteArray large = support::seededText(6 << 20, 5);
        forge::Entry storedWrongCrc = file("new/f.bin", large);
        storedWrongCrc.crc = 0x12345678;
        forge::Entry storedLonger = file("new/f.bin", large);
        storedLonger.declaredSize = large.size() - 1;
        forge::Entry storedShorter = file("new/f.bin", large);
        storedShorter.declaredSize = large.size() + 1;
        QTest::newRow("stored, large, wrong CRC")
            << EntryList{ok, storedWrongCrc} << QByteArray("new/f.bin") << crc << false << newFolder;
        QTest::newRow("stored, large, more data than declared")
            << EntryList{ok, storedLonger} << QByteArray("new/f.bin") << crc << false << newFolder;
        QTest::newRow("stored, large, less data than declared")
            << EntryList{ok, storedShorter} << QByteArray("new/f.bin") << crc << false << newFolder;
        QTest::newRow("stored, large, cancelled") << EntryList{ok, file("new/f.bin", large)} << QByteArray("new/f.bin")
                                                  << FailureKind::Cancelled << true << newFolder;
    }

    void failuresLeaveNoTemporaryFile() {
        QFETCH(EntryList, entries);
        QFETCH(QByteArray, failing);
        QFETCH(FailureKind, kind);
        QFETCH(bool, cancel);
        QFETCH(QStringList, after);
        const QByteArray bytes = forge::build(entries);
        after << "old.txt";
        after.sort();

        for (bool named : {false, true}) {
            Sandbox box;
            support::writeFile(box.dest + "/old.txt", "old");
            std::atomic<bool> stop{false};
            QStringList whileWritten; // temporary files as the cancel comes
            Options options;
            options.threads = 1; // ok.txt first, so that a cancel finds it whole
            options.namedTemporaryFiles = named;
            options.cancel = &stop;
            if (cancel)
                options.progress = [&](const Progress &p) {
                    if (!stop && p.entryName == failing.toStdString() && p.entryBytesDone * 2 >= p.entryBytesTotal) {
                        whileWritten = support::leftovers(box.dest);
                        stop = true;
                    }
                };
            const Outcome o = box.extract(bytes, options);
            const QString how = wayOfWriting(named);
            QVERIFY2(box.clean(), qPrintable(how));
            const EntryProblem *p = support::problemFor(o, failing.toStdString());
            QVERIFY2(p && p->kind == kind, qPrintable(how + ": " + support::describe(o)));
            QStringList present = support::snapshot(box.dest).keys();
            present.sort();
            QCOMPARE(present, after);
            QCOMPARE(support::readFile(box.dest + "/new/ok.txt"), QByteArray("ok"));
            if (cancel) // the file being written had a name only when asked to
                QCOMPARE(whileWritten.size(), named ? 1 : 0);
        }
    }
};

QTEST_GUILESS_MAIN(DamageTest)
#include "tst_damage.moc"
