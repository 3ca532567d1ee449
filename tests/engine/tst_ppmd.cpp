// PPMd (method 98) as 7-Zip writes it: every model order, small and large
// model memories, both ways of carrying on when the memory is full (restart
// and cut-off), text and binary contents over several chunks, several
// entries; and streams that are damaged, cut short, go on past their size,
// have a size that lies, bad parameters or are garbage, which fail alone and
// leave nothing behind.
#include "engine/support.h"
#include "engine/zipforge.h"

#include <QDir>
#include <QRandomGenerator>
#include <QTest>
#include <QtEndian>

using namespace quarrix::archive;

namespace {

constexpr quint16 kPpmd = 98;

// The parameter word in front of the range coder's bytes.
struct Params {
    int order = 0;
    int memMiB = 0;
    int restore = 0; // 0 restart, 1 cut-off
};

Params params(const QByteArray &stream) {
    const unsigned word = qFromLittleEndian<quint16>(stream.constData());
    return {int(word & 0xf) + 1, int((word >> 4) & 0xff) + 1, int(word >> 12)};
}

QByteArray withParams(QByteArray stream, unsigned word) {
    stream[0] = char(word & 0xff);
    stream[1] = char(word >> 8);
    return stream;
}

// The compressed bytes of the entry with this name, through its central record.
QByteArray entryData(const QByteArray &zip, const QByteArray &name) {
    const uchar *z = reinterpret_cast<const uchar *>(zip.constData());
    const qsizetype eocd = zip.lastIndexOf("PK\x05\x06");
    if (eocd < 0)
        return {};
    quint32 at = qFromLittleEndian<quint32>(z + eocd + 16);
    for (unsigned n = qFromLittleEndian<quint16>(z + eocd + 10); n > 0; --n) {
        const quint16 nameLen = qFromLittleEndian<quint16>(z + at + 28);
        if (zip.mid(at + 46, nameLen) == name) {
            const quint32 compSize = qFromLittleEndian<quint32>(z + at + 20);
            const quint32 local = qFromLittleEndian<quint32>(z + at + 42);
            const quint32 start =
                local + 30 + qFromLittleEndian<quint16>(z + local + 26) + qFromLittleEndian<quint16>(z + local + 28);
            return zip.mid(start, compSize);
        }
        at += 46 + nameLen + qFromLittleEndian<quint16>(z + at + 30) + qFromLittleEndian<quint16>(z + at + 32);
    }
    return {};
}

// Words drawn at random from a vocabulary: text whose contexts keep
// growing, so that a small model memory fills up again and again.
QByteArray wordText(qsizetype size, quint32 seed) {
    QRandomGenerator g(seed);
    QList<QByteArray> words;
    for (int i = 0; i < 4000; ++i) {
        QByteArray w;
        for (int n = 2 + g.bounded(8); n > 0; --n)
            w += char('a' + g.bounded(26));
        words << w;
    }
    QByteArray out;
    out.reserve(size + 16);
    while (out.size() < size)
        out += words[g.bounded(words.size())] + (g.bounded(12) == 0 ? "\n" : " ");
    out.truncate(size);
    return out;
}

// All 256 byte values, low ones more often, so that 7-Zip keeps it compressed.
QByteArray skewedBytes(qsizetype size, quint32 seed) {
    QRandomGenerator g(seed);
    QByteArray out(size, Qt::Uninitialized);
    for (qsizetype i = 0; i < size; ++i)
        out[i] = char(g.bounded(256) & g.bounded(256));
    return out;
}

// Little-endian records of a counter and a hash of it.
QByteArray records(int count) {
    QByteArray out;
    for (quint32 i = 0; i < quint32(count); ++i) {
        const quint32 v[2] = {qToLittleEndian(i), qToLittleEndian(i * 2654435761u % 4099)};
        out.append(reinterpret_cast<const char *>(v), sizeof v);
    }
    return out;
}

QByteArray randomBytes(qsizetype size, quint32 seed) {
    QRandomGenerator g(seed);
    QByteArray out(size, Qt::Uninitialized);
    for (qsizetype i = 0; i < size; ++i)
        out[i] = char(g.bounded(256));
    return out;
}

using Files = QMap<QString, QByteArray>;

} // namespace

Q_DECLARE_METATYPE(Files)

class PpmdTest : public QObject {
    Q_OBJECT

    QTemporaryDir tmp_;
    int count_ = 0;
    QByteArray text_;        // several MiB of text
    QByteArray stream_;      // as 7-Zip writes it: order 6, 16 MiB, restart
    QByteArray cutText_;     // text that fills a 1 MiB model many times
    QByteArray cutStream_;   // order 16, 1 MiB, cut-off
    QByteArray shortText_;   // a few hundred bytes
    QByteArray shortStream_; // order 2

    QString newFolder() {
        const QString d = tmp_.filePath(QString("d%1").arg(++count_));
        QDir().mkpath(d);
        return d;
    }

    QByteArray compress(const QByteArray &data, const QString &switches) {
        const QString src = newFolder();
        if (!support::writeFile(src + "/f", data)
            || !support::shell("7z a -tzip -mm=PPMd " + switches + " a.zip f >/dev/null", src))
            return {};
        return entryData(support::readFile(src + "/a.zip"), "f");
    }

    static bool damagedOrCrc(const Outcome &o) {
        const EntryProblem *p = support::problemFor(o, "f.bin");
        return p && (p->kind == FailureKind::Damaged || p->kind == FailureKind::CrcError);
    }

private slots:
    void initTestCase() {
        QVERIFY(tmp_.isValid());
        if (!support::haveTool("7z"))
            return;
        text_ = wordText(3 << 20, 1);
        stream_ = compress(text_, "-mo=6 -mmem=16m");
        QCOMPARE(params(stream_).restore, 0);
        cutText_ = wordText(2 << 20, 2);
        cutStream_ = compress(cutText_, "-mx=9 -mo=16 -mmem=1m");
        QCOMPARE(params(cutStream_).restore, 1);
        shortText_ = wordText(600, 3);
        shortStream_ = compress(shortText_, "-mo=2");
        QCOMPARE(params(shortStream_).order, 2);
    }

    void from7z_data() {
        QTest::addColumn<Files>("files");
        QTest::addColumn<QString>("switches");
        QTest::addColumn<QStringList>("packed"); // entries 7-Zip must have given method 98
        QTest::addColumn<int>("order");
        QTest::addColumn<int>("memMiB"); // 0: whatever 7-Zip chose for the input's size
        QTest::addColumn<int>("restore");

        // Over 1 MiB compressed and decoded: crosses the reader's and the writer's chunks.
        const Files text{{"text.txt", wordText(5 << 20, 3)}};
        const Files small{{"text.txt", wordText(400000, 4)}};
        const QStringList one{"text.txt"};
        QTest::newRow("order 6, 16 MiB, text over several chunks") << text << "-mo=6 -mmem=16m" << one << 6 << 16 << 0;
        QTest::newRow("order 2") << small << "-mo=2" << one << 2 << 0 << 0;
        QTest::newRow("order 3") << small << "-mo=3" << one << 3 << 0 << 0;
        QTest::newRow("order 8") << small << "-mo=8" << one << 8 << 0 << 0;
        QTest::newRow("order 16") << small << "-mo=16" << one << 16 << 0 << 0;
        // The model fills its memory many times over and starts afresh.
        QTest::newRow("order 6, 1 MiB, restarts") << text << "-mo=6 -mmem=1m" << one << 6 << 1 << 0;
        QTest::newRow("order 16, 1 MiB, restarts") << text << "-mo=16 -mmem=1m" << one << 16 << 1 << 0;
        // ... or cuts off its youngest contexts and carries on.
        QTest::newRow("order 4, 1 MiB, cut-off") << text << "-mx=9 -mo=4 -mmem=1m" << one << 4 << 1 << 1;
        QTest::newRow("order 8, 1 MiB, cut-off") << text << "-mx=9 -mo=8 -mmem=1m" << one << 8 << 1 << 1;
        QTest::newRow("order 16, 2 MiB, cut-off") << text << "-mx=9 -mo=16 -mmem=2m" << one << 16 << 2 << 1;

        const Files binary{{"skewed.bin", skewedBytes(2 << 20, 5)}};
        QTest::newRow("binary, every byte value") << binary << "-mo=6" << QStringList{"skewed.bin"} << 6 << 0 << 0;
        QTest::newRow("binary, every byte value, cut-off")
            << binary << "-mx=9 -mo=12 -mmem=1m" << QStringList{"skewed.bin"} << 12 << 1 << 1;
        QTest::newRow("binary records, 1 MiB, restarts")
            << Files{{"records.bin", records(400000)}} << "-mo=8 -mmem=1m" << QStringList{"records.bin"} << 8 << 1 << 0;
        // Text and binary in turns in a full model: state lists of every
        // size are freed and taken again, and escapes end in contexts of all
        // 256 symbols.
        const Files turns{{"turns.bin",
                           wordText(300000, 8) + skewedBytes(300000, 9) + wordText(300000, 10) + randomBytes(200000, 11)
                               + wordText(300000, 12)}};
        QTest::newRow("text and binary in turns, order 16, 1 MiB, cut-off")
            << turns << "-mx=9 -mo=16 -mmem=1m" << QStringList{"turns.bin"} << 16 << 1 << 1;
        QTest::newRow("text and binary in turns, order 3, 1 MiB, restarts")
            << turns << "-mo=3 -mmem=1m" << QStringList{"turns.bin"} << 3 << 1 << 0;

        const Files several{{"a/text.txt", wordText(700000, 6)},
                            {"a/b/skewed.bin", skewedBytes(300000, 7)},
                            {"records.bin", records(100000)},
                            {"tiny.txt", "x"},
                            {"empty.txt", ""}};
        QTest::newRow("several entries") << several << "-mo=6 -mmem=4m"
                                         << QStringList{"a/text.txt", "a/b/skewed.bin", "records.bin"} << 6 << 4 << 0;
    }

    void from7z() {
        QFETCH(Files, files);
        QFETCH(QString, switches);
        QFETCH(QStringList, packed);
        QFETCH(int, order);
        QFETCH(int, memMiB);
        QFETCH(int, restore);
        if (!support::haveTool("7z"))
            QSKIP("7z is not installed");
        const QString src = newFolder();
        for (auto it = files.begin(); it != files.end(); ++it)
            QVERIFY(support::writeFile(src + "/" + it.key(), it.value()));
        const QString archive = tmp_.filePath(QString("a%1.zip").arg(++count_));
        QVERIFY(support::shell("7z a -tzip -mm=PPMd " + switches + " '" + archive + "' . >/dev/null", src));

        const QByteArray zip = support::readFile(archive);
        const auto methods = support::methods(archive);
        for (const QString &name : packed) {
            QCOMPARE(methods.value(name), int(kPpmd));
            const Params p = params(entryData(zip, name.toUtf8()));
            QCOMPARE(p.order, order);
            if (memMiB)
                QCOMPARE(p.memMiB, memMiB);
            QCOMPARE(p.restore, restore);
        }
        const QString dest = newFolder();
        const Outcome o = support::extract(archive, dest);
        QVERIFY2(o.ok, qPrintable(support::describe(o)));
        Files got;
        const support::Tree tree = support::snapshot(dest, {false, false, false, false});
        for (auto it = tree.begin(); it != tree.end(); ++it)
            if (it->type == 'f')
                got.insert(it.key(), it->content);
        QCOMPARE(got.keys(), files.keys());
        for (auto it = files.begin(); it != files.end(); ++it)
            QVERIFY2(got.value(it.key()) == it.value(), qPrintable(it.key()));
    }

    // Streams of exactly the declared size, which ends wherever it falls in
    // the output chunks.
    void endsAtDeclaredSize_data() {
        QTest::addColumn<bool>("cutOff");
        QTest::addColumn<int>("size");
        QTest::newRow("one output chunk less a byte") << false << (1 << 20) - 1;
        QTest::newRow("one output chunk") << false << (1 << 20);
        QTest::newRow("one output chunk and a byte") << false << (1 << 20) + 1;
        QTest::newRow("cut-off model, past its first cut") << true << (3 << 19) + 7;
    }

    void endsAtDeclaredSize() {
        QFETCH(bool, cutOff);
        QFETCH(int, size);
        if (!support::haveTool("7z"))
            QSKIP("7z is not installed");
        const QByteArray data = (cutOff ? cutText_ : text_).left(size);
        const QByteArray stream = compress(data, cutOff ? "-mx=9 -mo=16 -mmem=1m" : "-mo=6 -mmem=16m");
        QCOMPARE(params(stream).restore, cutOff ? 1 : 0);
        support::Sandbox box;
        const Outcome o = support::extractBetweenTwo(box, kPpmd, stream, data);
        QVERIFY2(o.ok, qPrintable(support::describe(o)));
        QVERIFY(support::readFile(box.dest + "/f.bin") == data);
    }

    // The stream goes on past the declared size. After the last byte only
    // 7-Zip's end mark and the range coder's last bytes may follow: bytes
    // added after them, or symbols of the stream itself, fail the entry as
    // holding more than it declares, as 7z fails it too.
    void dataPastTheEnd_data() {
        QTest::addColumn<QByteArray>("stream");
        QTest::addColumn<QByteArray>("data"); // as declared
        QTest::addColumn<bool>("passes");
        const QByteArray noise = randomBytes(1000, 21);
        struct Model {
            const char *name;
            QByteArray text, stream;
        };
        const Model models[] = {{"restart", text_, stream_},
                                {"cut-off", cutText_, cutStream_},
                                {"order 2, short", shortText_, shortStream_}};
        for (const Model &m : models) {
            QTest::addRow("%s, as written", m.name) << m.stream << m.text << true;
            QTest::addRow("%s, a zero byte added", m.name) << m.stream + QByteArray(1, '\0') << m.text << false;
            QTest::addRow("%s, 16 bytes added", m.name) << m.stream + noise.left(16) << m.text << false;
            QTest::addRow("%s, 1000 bytes added", m.name) << m.stream + noise << m.text << false;
            if (m.stream != stream_) // the restart model's in sizeLies
                QTest::addRow("%s, declares a byte less", m.name) << m.stream << m.text.chopped(1) << false;
        }
        QTest::newRow("restart, declares one byte") << stream_ << text_.left(1) << false;
        QTest::newRow("restart, declares one output chunk") << stream_ << text_.left(1 << 20) << false;
        // An empty entry, with bytes after the range coder's first four.
        QTest::newRow("empty, 1000 bytes added")
            << QByteArray("\x75\x00\x00\x00\x00\x00", 6) + noise << QByteArray() << false;
    }

    void dataPastTheEnd() {
        QFETCH(QByteArray, stream);
        QFETCH(QByteArray, data);
        QFETCH(bool, passes);
        if (!support::haveTool("7z"))
            QSKIP("7z is not installed");
        support::Sandbox box;
        const Outcome o = support::extractBetweenTwo(box, kPpmd, stream, data);
        QVERIFY2((support::run("7z", {"t", box.archive(), "f.bin"}).code == 0) == passes, "7z sees it otherwise");
        if (passes) {
            QVERIFY2(o.ok, qPrintable(support::describe(o)));
            QVERIFY(support::readFile(box.dest + "/f.bin") == data);
            return;
        }
        QVERIFY2(support::failedAlone(box, o), qPrintable(support::describe(o)));
        const EntryProblem *p = support::problemFor(o, "f.bin");
        QCOMPARE(p->kind, FailureKind::CrcError);
        QCOMPARE(p->reason, std::string("size mismatch (more data than declared)"));
    }

    // An empty entry needs no range coder bytes, nor even the parameter word.
    void emptyEntries_data() {
        QTest::addColumn<QByteArray>("stream");
        QTest::newRow("no data") << QByteArray();
        QTest::newRow("parameter word alone") << QByteArray("\x75\x00", 2);
        QTest::newRow("parameter word and range coder bytes") << QByteArray("\x75\x00\x00\x00\x00\x00", 6);
    }

    void emptyEntries() {
        QFETCH(QByteArray, stream);
        support::Sandbox box;
        const Outcome o = support::extractBetweenTwo(box, kPpmd, stream, {});
        QVERIFY2(o.ok, qPrintable(support::describe(o)));
        QVERIFY(QFile::exists(box.dest + "/f.bin"));
        QCOMPARE(QFileInfo(box.dest + "/f.bin").size(), 0);
    }

    void badParameters_data() {
        QTest::addColumn<unsigned>("word");
        QTest::addColumn<bool>("empty"); // also refused for an empty entry
        QTest::newRow("order 1") << 0x00f0u << false;
        QTest::newRow("restoration method 2") << 0x20f5u << false;
        QTest::newRow("restoration method 15") << 0xf0f5u << false;
        QTest::newRow("order 1, empty entry") << 0x00f0u << true;
    }

    void badParameters() {
        QFETCH(unsigned, word);
        QFETCH(bool, empty);
        if (!empty && !support::haveTool("7z"))
            QSKIP("7z is not installed");
        support::Sandbox box;
        const QByteArray stream = empty ? withParams(QByteArray(2, 0), word) : withParams(stream_, word);
        const Outcome o = support::extractBetweenTwo(box, kPpmd, stream, empty ? QByteArray() : text_);
        QVERIFY2(support::failedAlone(box, o), qPrintable(support::describe(o)));
        const EntryProblem *p = support::problemFor(o, "f.bin");
        QCOMPARE(p->kind, FailureKind::Damaged);
        QVERIFY2(QString::fromStdString(p->reason).contains("invalid PPMd data"), p->reason.c_str());
    }

    // A changed byte throws the model off; whatever it decodes then, the
    // entry fails by its CRC or as invalid data, and leaves nothing.
    void flippedBytes_data() {
        QTest::addColumn<bool>("cutOff");
        QTest::addColumn<double>("where"); // share of the stream; < 0: that many bytes from the start
        for (bool cutOff : {false, true}) {
            const char *model = cutOff ? "cut-off" : "restart";
            QTest::addRow("%s, model memory in the parameter word", model) << cutOff << -1.0;
            QTest::addRow("%s, first range coder byte", model) << cutOff << -2.0;
            QTest::addRow("%s, fifth range coder byte", model) << cutOff << -6.0;
            QTest::addRow("%s, a third in", model) << cutOff << 0.33;
            QTest::addRow("%s, most of the way", model) << cutOff << 0.9;
        }
    }

    void flippedBytes() {
        QFETCH(bool, cutOff);
        QFETCH(double, where);
        if (!support::haveTool("7z"))
            QSKIP("7z is not installed");
        QByteArray stream = cutOff ? cutStream_ : stream_;
        const qsizetype at = where < 0 ? qsizetype(-where) : qsizetype(where * double(stream.size()));
        stream[at] = char(stream[at] ^ 0x24);
        support::Sandbox box;
        const Outcome o = support::extractBetweenTwo(box, kPpmd, stream, cutOff ? cutText_ : text_);
        QVERIFY2(support::failedAlone(box, o), qPrintable(support::describe(o)));
        QVERIFY2(damagedOrCrc(o), qPrintable(support::describe(o)));
    }

    // The compressed size covers only the bytes that are there. 7-Zip ends
    // its streams with an end mark and the coder's last bytes, which the
    // declared size never reaches: cuts go past them.
    void cutShort_data() {
        QTest::addColumn<bool>("cutOff");
        QTest::addColumn<int>("keep"); // bytes of the stream kept; < 0: that many taken off its end
        QTest::newRow("8 bytes short") << false << -8;
        QTest::newRow("1000 bytes short") << false << -1000;
        QTest::newRow("cut-off model, 1000 bytes short") << true << -1000;
        QTest::newRow("half of it") << false << 0;
        QTest::newRow("parameter word and two coder bytes") << false << 4;
        QTest::newRow("parameter word alone") << false << 2;
        QTest::newRow("half the parameter word") << false << 1;
    }

    void cutShort() {
        QFETCH(bool, cutOff);
        QFETCH(int, keep);
        if (!support::haveTool("7z"))
            QSKIP("7z is not installed");
        const QByteArray &full = cutOff ? cutStream_ : stream_;
        const qsizetype n = keep < 0 ? full.size() + keep : keep == 0 ? full.size() / 2 : keep;
        support::Sandbox box;
        const Outcome o = support::extractBetweenTwo(box, kPpmd, full.left(n), cutOff ? cutText_ : text_);
        QVERIFY2(support::failedAlone(box, o), qPrintable(support::describe(o)));
        const EntryProblem *p = support::problemFor(o, "f.bin");
        QCOMPARE(p->kind, FailureKind::Damaged);
        QVERIFY2(QString::fromStdString(p->reason).contains("cut short"), p->reason.c_str());
    }

    // Past the true size the decoder meets 7-Zip's end mark and stops; short
    // of it, the stream goes on past the declared size.
    void sizeLies_data() {
        QTest::addColumn<qint64>("change");
        QTest::addColumn<QString>("reason");
        QTest::newRow("a byte more") << qint64(1) << "size mismatch";
        QTest::newRow("a MiB more") << qint64(1 << 20) << "size mismatch";
        QTest::newRow("twice as much") << qint64(3 << 20) << "size mismatch";
        QTest::newRow("a byte less") << qint64(-1) << "more data than declared";
        QTest::newRow("half as much") << -qint64(3 << 19) << "more data than declared";
    }

    void sizeLies() {
        QFETCH(qint64, change);
        QFETCH(QString, reason);
        if (!support::haveTool("7z"))
            QSKIP("7z is not installed");
        support::Sandbox box;
        const Outcome o = support::extractBetweenTwo(box, kPpmd, stream_, text_, quint64(text_.size() + change));
        QVERIFY2(support::failedAlone(box, o), qPrintable(support::describe(o)));
        const EntryProblem *p = support::problemFor(o, "f.bin");
        QCOMPARE(p->kind, FailureKind::CrcError);
        QVERIFY2(QString::fromStdString(p->reason).contains(reason), p->reason.c_str());
    }

    // Valid parameters, then bytes no encoder wrote: the model takes in
    // whatever they decode to, fills its memory, restarts or cuts itself
    // down, until the input runs out or a count is out of range.
    void garbage_data() {
        QTest::addColumn<unsigned>("word");
        QTest::addColumn<QByteArray>("body");
        const QByteArray random = randomBytes(300000, 11);
        QTest::newRow("order 2, 1 MiB, restart") << 0x0001u << random;
        QTest::newRow("order 6, 1 MiB, restart") << 0x0005u << randomBytes(300000, 12);
        QTest::newRow("order 16, 1 MiB, restart") << 0x000fu << randomBytes(300000, 13);
        QTest::newRow("order 3, 1 MiB, cut-off") << 0x1002u << randomBytes(300000, 14);
        QTest::newRow("order 16, 1 MiB, cut-off") << 0x100fu << random;
        QTest::newRow("order 16, 256 MiB, cut-off") << 0x1fffu << randomBytes(100000, 15);
        QTest::newRow("all zero bytes") << 0x1005u << QByteArray(100000, '\0');
        QTest::newRow("all 0xff bytes") << 0x1005u << QByteArray(100000, '\xff');
    }

    void garbage() {
        QFETCH(unsigned, word);
        QFETCH(QByteArray, body);
        support::Sandbox box;
        // The CRC and declared size of data the stream cannot hold.
        const Outcome o =
            support::extractBetweenTwo(box, kPpmd, withParams(QByteArray(2, 0), word) + body, "x", quint64(64) << 20);
        QVERIFY2(support::failedAlone(box, o), qPrintable(support::describe(o)));
        QVERIFY2(damagedOrCrc(o), qPrintable(support::describe(o)));
    }

    // Many entries that each declare the largest model, on many threads:
    // they share one budget of model memory, wait their turn, and all come
    // out whole. (Small inputs never fill a model, so the larger size
    // declared here decodes to the same bytes.)
    void manyLargeModelsAtOnce() {
        if (!support::haveTool("7z"))
            QSKIP("7z is not installed");
        QTemporaryDir dir;
        const QString src = dir.filePath("src");
        QStringList names;
        for (int i = 0; i < 12; ++i) {
            names << QString("f%1.txt").arg(i);
            QVERIFY(support::writeFile(src + "/" + names.last(), support::seededText(200000, i)));
        }
        QVERIFY(support::shell("7z a -tzip -mm=PPMd -bd -bso0 ../many.zip " + names.join(' '), src));
        QByteArray bytes = support::readFile(dir.filePath("many.zip"));
        int patched = 0;
        for (qsizetype at = bytes.indexOf("PK\x03\x04"); at >= 0; at = bytes.indexOf("PK\x03\x04", at + 4)) {
            const auto u16 = [&](qsizetype o) { return quint16(quint8(bytes[o]) | quint8(bytes[o + 1]) << 8); };
            const qsizetype data = at + 30 + u16(at + 26) + u16(at + 28);
            const quint16 word = quint16((u16(data) & ~0x0ff0) | 0xff << 4); // 256 MiB
            bytes[data] = char(word & 0xff);
            bytes[data + 1] = char(word >> 8);
            ++patched;
        }
        QCOMPARE(patched, 12);
        QVERIFY(support::writeFile(dir.filePath("many.zip"), bytes));
        const QString dest = dir.filePath("out");
        QDir().mkpath(dest);
        Options options;
        options.threads = 8;
        const Outcome o = support::extract(dir.filePath("many.zip"), dest, options);
        QVERIFY2(o.ok, qPrintable(support::describe(o)));
        for (const QString &n : names)
            QCOMPARE(support::readFile(dest + "/" + n), support::readFile(src + "/" + n));
    }
};

QTEST_GUILESS_MAIN(PpmdTest)
#include "tst_ppmd.moc"
