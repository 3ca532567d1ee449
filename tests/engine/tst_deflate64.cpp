// Deflate64 (method 9): archives that 7-Zip writes, hand-made streams for
// what it never writes (long lengths of code 285, the farthest distance,
// odd codes), and damaged data, which fails and leaves nothing behind.
#include "engine/support.h"
#include "engine/zipforge.h"

#include <QDir>
#include <QRandomGenerator>
#include <QSet>
#include <QTest>
#include <QtEndian>

using namespace quarrix::archive;
using Files = QMap<QString, QByteArray>;

namespace {

constexpr quint16 kDeflate64 = 9;

QByteArray randomBytes(qsizetype size, quint32 seed) {
    QRandomGenerator gen(seed);
    QByteArray out(size, Qt::Uninitialized);
    for (char &c : out)
        c = char(gen.generate());
    return out;
}

// The compressed bytes of an archive's first entry, found through its central record.
QByteArray firstEntryData(const QByteArray &zip) {
    const qsizetype eocd = zip.lastIndexOf("PK\x05\x06");
    if (eocd < 0)
        return {};
    const uchar *z = reinterpret_cast<const uchar *>(zip.constData());
    const quint32 central = qFromLittleEndian<quint32>(z + eocd + 16);
    const quint32 compSize = qFromLittleEndian<quint32>(z + central + 20);
    const quint32 local = qFromLittleEndian<quint32>(z + central + 42);
    const quint32 start =
        local + 30 + qFromLittleEndian<quint16>(z + local + 26) + qFromLittleEndian<quint16>(z + local + 28);
    return zip.mid(start, compSize);
}

// Writes Deflate64 streams symbol by symbol and keeps what they decode to.
class StreamWriter {
public:
    struct Code {
        quint32 bits = 0;
        int len = 0;
    };

    QByteArray expected;

    QByteArray stream() const { return out_; }

    // Bits least significant first, as deflate packs its fields.
    void bits(quint32 value, int n) {
        for (int i = 0; i < n; ++i) {
            if (used_ == 0)
                out_.append('\0');
            if (value >> i & 1)
                out_[out_.size() - 1] = char(out_.back() | 1 << used_);
            used_ = (used_ + 1) & 7;
        }
    }
    // Huffman codes go most significant bit first.
    void code(Code c) {
        for (int i = c.len - 1; i >= 0; --i)
            bits(c.bits >> i & 1, 1);
    }

    void fixedBlock(bool last) {
        header(last, 1);
        QList<int> lit(288, 8);
        for (int s = 144; s < 256; ++s)
            lit[s] = 9;
        for (int s = 256; s < 280; ++s)
            lit[s] = 7;
        lit_ = canonical(lit);
        dist_ = canonical(QList<int>(32, 5));
    }

    void storedHeader(bool last, quint32 len, quint32 nlen) {
        header(last, 0);
        used_ = 0; // to the byte boundary
        bits(len, 16);
        bits(nlen, 16);
    }
    void storedBlock(const QByteArray &data, bool last) {
        storedHeader(last, quint32(data.size()), ~quint32(data.size()) & 0xffff);
        out_ += data;
        expected += data;
    }

    // A dynamic block's header as it is written: the code length code's
    // lengths (in symbol order), then the code length symbols with their
    // extra bits, which encode nlit + ndist lengths.
    void dynamicHeader(bool last, int nlit, int ndist, const QList<int> &codeLenLens,
                       const QList<QPair<int, int>> &symbols) {
        static const int order[19] = {16, 17, 18, 0, 8, 7, 9, 6, 10, 5, 11, 4, 12, 3, 13, 2, 14, 1, 15};
        header(last, 2);
        bits(quint32(nlit - 257), 5);
        bits(quint32(ndist - 1), 5);
        bits(19 - 4, 4);
        for (int s : order)
            bits(quint32(codeLenLens[s]), 3);
        const QList<Code> codes = canonical(codeLenLens);
        for (const auto &[sym, extra] : symbols) {
            code(codes[sym]);
            if (sym >= 16)
                bits(quint32(extra), sym == 16 ? 2 : sym == 17 ? 3 : 7);
        }
    }
    // A complete code length code: 13 codes of 4 bits, 6 of 5.
    static QList<int> codeLenLens() {
        QList<int> lens(19, 4);
        for (int s = 13; s < 19; ++s)
            lens[s] = 5;
        return lens;
    }
    // Every length sent as it is, without repeats.
    void dynamicBlock(bool last, const QList<int> &litLens, const QList<int> &distLens) {
        QList<QPair<int, int>> symbols;
        for (int len : litLens + distLens)
            symbols.append({len, 0});
        dynamicHeader(last, int(litLens.size()), int(distLens.size()), codeLenLens(), symbols);
        lit_ = canonical(litLens);
        dist_ = canonical(distLens);
    }
    // A complete literal/length code of 286 symbols: literals of 9 bits,
    // end of block and length 3 of 5 bits, the other lengths of 6.
    static QList<int> litLens() {
        QList<int> lens(286, 6);
        std::fill(lens.begin(), lens.begin() + 256, 9);
        lens[256] = lens[257] = 5;
        return lens;
    }

    void literals(const QByteArray &text) {
        for (char c : text) {
            code(lit_[uchar(c)]);
            expected += c;
        }
    }
    void symbol(int s) { code(lit_[s]); }
    void end() { symbol(256); }
    // Lengths from 258 on, and any when asked, take code 285: base 3 and 16 extra bits.
    void length(int len, bool code285 = false) {
        static const int base[] = {3,  4,  5,  6,  7,  8,  9,  10, 11, 13,  15,  17,  19,  23,
                                   27, 31, 35, 43, 51, 59, 67, 83, 99, 115, 131, 163, 195, 227};
        if (code285 || len >= 258) {
            symbol(285);
            bits(quint32(len - 3), 16);
            return;
        }
        int i = 27;
        while (base[i] > len)
            --i;
        symbol(257 + i);
        bits(quint32(len - base[i]), extraOfLength(i));
    }
    void distance(int dist) {
        int s = 31;
        while (distBase(s) > dist)
            --s;
        code(dist_[s]);
        bits(quint32(dist - distBase(s)), distExtra(s));
    }
    void match(int len, int dist, bool code285 = false) {
        length(len, code285);
        distance(dist);
        for (int i = 0; i < len; ++i)
            expected += expected.at(expected.size() - dist);
    }

private:
    static int extraOfLength(int i) { return i < 8 ? 0 : (i - 4) / 4; }
    static int distExtra(int s) { return s < 4 ? 0 : s / 2 - 1; }
    static int distBase(int s) { return s < 4 ? s + 1 : (2 + (s & 1)) << distExtra(s) | 1; }

    void header(bool last, quint32 type) {
        bits(last, 1);
        bits(type, 2);
    }

    // Deflate's canonical code for these lengths.
    static QList<Code> canonical(const QList<int> &lens) {
        int count[16] = {};
        for (int len : lens)
            ++count[len];
        count[0] = 0;
        quint32 next[16] = {};
        quint32 c = 0;
        for (int len = 1; len < 16; ++len) {
            c = (c + quint32(count[len - 1])) << 1;
            next[len] = c;
        }
        QList<Code> codes(lens.size());
        for (qsizetype s = 0; s < lens.size(); ++s)
            if (lens[s])
                codes[s] = {next[lens[s]]++, lens[s]};
        return codes;
    }

    QByteArray out_;
    int used_ = 0; // bits used of the last byte
    QList<Code> lit_, dist_;
};

} // namespace

class Deflate64Test : public QObject {
    Q_OBJECT

    QTemporaryDir tmp_;
    int count_ = 0;
    QByteArray text_; // several MiB, with its stream as 7-Zip writes it
    QByteArray stream_;

    QString newFolder() {
        const QString d = tmp_.filePath(QString("d%1").arg(++count_));
        QDir().mkpath(d);
        return d;
    }

private slots:
    void initTestCase() {
        QVERIFY(tmp_.isValid());
        if (!support::haveTool("7z"))
            return;
        // Its stream is over 1 MiB: it crosses the reader's chunks.
        text_ = support::seededText(6 << 20, 3);
        const QString src = newFolder();
        QVERIFY(support::writeFile(src + "/text.txt", text_));
        QVERIFY(support::shell("7z a -tzip -mm=Deflate64 -mx=1 a.zip text.txt >/dev/null", src));
        stream_ = firstEntryData(support::readFile(src + "/a.zip"));
        QVERIFY(stream_.size() > 1 << 20);
    }

    void from7z_data() {
        QTest::addColumn<Files>("files");
        QTest::addColumn<int>("level");
        QTest::addColumn<QStringList>("deflated"); // entries 7-Zip must have given method 9

        // Repeats reach back 60000 bytes (distance code 31), also once the
        // window has slid.
        const QByteArray repeats = randomBytes(60000, 1).repeated(30);
        const QByteArray runs = QByteArray(200000, 'a') + QByteArray(70000, 'b') + QByteArray("xy").repeated(50000);
        const QByteArray text = support::seededText(6 << 20, 5);
        // The random part makes stored blocks, some across the reader's chunks.
        const QByteArray mixed = text.left(1 << 20) + randomBytes(2 << 20, 2) + text.mid(1 << 20, 1 << 20);
        const QByteArray small = QByteArray("hello hello hello world, hello again\n").repeated(3);
        for (int level : {1, 9}) {
            QTest::addRow("distances near 64 KiB, -mx=%d", level)
                << Files{{"f.bin", repeats}} << level << QStringList{"f.bin"};
            QTest::addRow("long runs, -mx=%d", level) << Files{{"f.bin", runs}} << level << QStringList{"f.bin"};
            QTest::addRow("stored blocks among others, -mx=%d", level)
                << Files{{"f.bin", mixed}} << level << QStringList{"f.bin"};
        }
        QTest::newRow("6 MiB of text, -mx=9") << Files{{"f.txt", text}} << 9 << QStringList{"f.txt"};
        QTest::newRow("small text: a fixed block") << Files{{"f.txt", small}} << 9 << QStringList{"f.txt"};
        // 7-Zip stores the empty, tiny and random files.
        QTest::newRow("several entries")
            << Files{{"a.txt", text.left(300000)},           {"empty", {}},          {"tiny", "x"},
                     {"random.bin", randomBytes(100000, 3)}, {"sub/b.bin", repeats}, {"sub/c.txt", small}}
            << 5 << QStringList{"a.txt", "sub/b.bin", "sub/c.txt"};
    }

    void from7z() {
        QFETCH(Files, files);
        QFETCH(int, level);
        QFETCH(QStringList, deflated);
        if (!support::haveTool("7z"))
            QSKIP("7z is not installed");
        const QString src = newFolder();
        for (auto it = files.begin(); it != files.end(); ++it)
            QVERIFY(support::writeFile(src + "/" + it.key(), it.value()));
        const QString archive = tmp_.filePath(QString("a%1.zip").arg(++count_));
        QVERIFY(
            support::shell(QString("7z a -tzip -mm=Deflate64 -mx=%1 '%2' . >/dev/null").arg(level).arg(archive), src));
        const QMap<QString, int> methods = support::methods(archive);
        for (const QString &name : deflated)
            QVERIFY2(methods.value(name) == kDeflate64, qPrintable(name));

        const QString dest = newFolder();
        const Outcome o = support::extract(archive, dest);
        QVERIFY2(o.ok, qPrintable(support::describe(o)));
        for (auto it = files.begin(); it != files.end(); ++it)
            QVERIFY2(support::readFile(dest + "/" + it.key()) == it.value(), qPrintable(it.key()));
        QSet<QString> folders;
        for (const QString &name : files.keys())
            if (name.contains('/'))
                folders.insert(name.section('/', 0, 0));
        QCOMPARE(o.entriesExtracted, std::uint64_t(files.size() + folders.size()));
    }

    // Streams made symbol by symbol. reason: empty when the stream is
    // valid and decodes to what the writer kept, else part of the failure's.
    void handMade_data() {
        QTest::addColumn<QByteArray>("stream");
        QTest::addColumn<QByteArray>("data");
        QTest::addColumn<QString>("reason");
        const QString invalid = "invalid Deflate64 data";
        const QString cutShort = "Deflate64 data cut short";
        auto row = [](const char *name, const StreamWriter &w, const QString &reason = {}) {
            QTest::newRow(name) << w.stream() << w.expected << reason;
        };
        const QByteArray history = randomBytes(65536, 4);
        const QList<int> fullDist(32, 5);

        {
            StreamWriter w;
            w.fixedBlock(true);
            w.end();
            row("empty: a fixed block with nothing but its end", w);
        }
        {
            StreamWriter w;
            w.fixedBlock(true);
            w.literals("tiny\n");
            w.end();
            row("tiny: literals of a fixed block", w);
        }
        {
            // Deflate's code 285 is length 258; here it is 3 plus its extra bits.
            StreamWriter w;
            w.fixedBlock(true);
            w.literals("abc");
            w.match(3, 3, true);
            w.match(258, 6, true);
            w.literals("!");
            w.end();
            row("code 285 with extra bits 0 and 255", w);
        }
        {
            StreamWriter w;
            w.fixedBlock(true);
            w.literals("x");
            w.match(65538, 1);
            w.literals("abcde");
            w.match(65538, 5);
            w.literals("0123456789");
            w.match(65000, 10);
            w.end();
            row("code 285: longest matches, short distances", w);
        }
        {
            // 65536 bytes in two stored blocks, then matches from them.
            StreamWriter w;
            w.storedBlock(history.left(65535), false);
            w.storedBlock(history.mid(65535), false);
            w.fixedBlock(true);
            w.match(300, 65536);
            w.match(65538, 65536);
            w.match(1000, 40000);
            w.match(70, 50000);
            w.match(4, 32769);
            w.end();
            row("distances of 65536 and of codes 30 and 31", w);
        }
        {
            StreamWriter w;
            w.fixedBlock(false);
            w.literals("fixed ");
            w.end();
            w.storedBlock("stored ", false);
            w.storedBlock({}, false);
            w.dynamicBlock(false, StreamWriter::litLens(), fullDist);
            w.literals("dynamic ");
            w.match(20, 8);
            w.end();
            w.fixedBlock(false);
            w.literals("x");
            w.end();
            w.storedBlock("last", true);
            row("blocks of each type, stored ones at odd bit positions", w);
        }
        {
            // A single distance code takes one bit, the other one-bit code unused.
            StreamWriter w;
            w.dynamicBlock(true, StreamWriter::litLens(), {0, 0, 0, 0, 0, 0, 1}); // distances 9..12
            w.literals("abcdefghij");
            w.match(100, 10);
            w.end();
            row("dynamic block with one distance code", w);
        }
        {
            StreamWriter w;
            w.dynamicBlock(true, StreamWriter::litLens(), {0});
            w.literals("only literals");
            w.end();
            row("dynamic block without distance codes", w);
        }
        {
            StreamWriter w;
            w.fixedBlock(true);
            w.literals("done");
            w.end();
            QByteArray stream = w.stream() + "junk after the end";
            QTest::newRow("bytes after the final block") << stream << w.expected << QString();
        }

        {
            StreamWriter w;
            w.fixedBlock(true);
            w.literals("ab");
            w.match(3, 3);
            w.end();
            row("distance before the start", w, invalid);
        }
        {
            StreamWriter w;
            w.storedBlock(history.left(65535), false);
            w.fixedBlock(true);
            w.length(10);
            w.distance(65536);
            w.end();
            row("distance of 65536 after 65535 bytes", w, invalid);
        }
        {
            StreamWriter w;
            w.bits(1, 1);
            w.bits(3, 2);
            w.bits(0, 16);
            row("block type 3", w, invalid);
        }
        {
            StreamWriter w;
            w.storedHeader(true, 5, 5);
            QTest::newRow("stored length and complement disagree")
                << w.stream() + "hello" << QByteArray("hello") << invalid;
        }
        {
            StreamWriter w;
            w.fixedBlock(true);
            w.literals("a");
            w.symbol(286);
            w.end();
            row("length symbol 286", w, invalid);
        }
        {
            QList<int> lens = StreamWriter::litLens();
            lens[258] = 5;
            StreamWriter w;
            w.dynamicBlock(true, lens, fullDist);
            row("over-subscribed literal/length code", w, invalid);
        }
        {
            QList<int> lens = StreamWriter::litLens();
            lens[285] = 0;
            StreamWriter w;
            w.dynamicBlock(true, lens, fullDist);
            row("incomplete literal/length code", w, invalid);
        }
        {
            // Complete, but without symbol 256.
            QList<int> lens(286, 6);
            std::fill(lens.begin(), lens.begin() + 256, 9);
            lens[256] = 0;
            lens[257] = lens[258] = lens[259] = 5;
            StreamWriter w;
            w.dynamicBlock(true, lens, fullDist);
            row("no end of block code", w, invalid);
        }
        {
            StreamWriter w;
            w.dynamicBlock(true, StreamWriter::litLens(), {1, 2});
            w.literals("abc");
            w.match(3, 1);
            w.end();
            row("incomplete distance code of two codes", w, invalid);
        }
        {
            StreamWriter w;
            w.dynamicBlock(true, StreamWriter::litLens(), {1});
            w.literals("abc");
            w.length(3);
            w.bits(1, 1); // the unused code
            w.end();
            row("the unused code of a single distance code", w, invalid);
        }
        {
            StreamWriter w;
            w.dynamicBlock(true, StreamWriter::litLens(), {0});
            w.literals("abc");
            w.length(3);
            w.bits(0, 8);
            row("a match without distance codes", w, invalid);
        }
        {
            StreamWriter w;
            w.dynamicHeader(true, 286, 32, StreamWriter::codeLenLens(), {{16, 0}});
            row("repeat of a previous length at the start", w, invalid);
        }
        {
            QList<QPair<int, int>> symbols;
            for (int len : StreamWriter::litLens())
                symbols.append({len, 0});
            symbols.append({5, 0});
            symbols.append({18, 127}); // 138 zeros for 31 lengths
            StreamWriter w;
            w.dynamicHeader(true, 286, 32, StreamWriter::codeLenLens(), symbols);
            row("code lengths past their count", w, invalid);
        }
        {
            QList<QPair<int, int>> symbols;
            for (int len : StreamWriter::litLens() + fullDist)
                symbols.append({len, 0});
            StreamWriter w;
            w.dynamicHeader(true, 286, 32, QList<int>(19, 4), symbols);
            row("over-subscribed code length code", w, invalid);
        }

        {
            StreamWriter w;
            w.fixedBlock(false);
            w.literals("more to come");
            w.end();
            row("no final block", w, cutShort);
        }
        {
            StreamWriter w;
            w.fixedBlock(true);
            w.literals("no end"); // 51 bits: too few left in the last byte for the 7-bit end code
            row("final block without its end", w, cutShort);
        }
        {
            StreamWriter w;
            w.storedHeader(true, 100, ~100u & 0xffff);
            QTest::newRow("inside a stored block") << w.stream() + history.left(50) << history.left(100) << cutShort;
        }
        {
            StreamWriter w;
            w.dynamicBlock(true, StreamWriter::litLens(), fullDist);
            w.literals("x");
            w.end();
            QTest::newRow("inside a dynamic block's code lengths") << w.stream().left(40) << w.expected << cutShort;
        }
    }

    void handMade() {
        QFETCH(QByteArray, stream);
        QFETCH(QByteArray, data);
        QFETCH(QString, reason);
        support::Sandbox box;
        const Outcome o = support::extractBetweenTwo(box, kDeflate64, stream, data);
        if (reason.isEmpty()) {
            QVERIFY2(o.ok, qPrintable(support::describe(o)));
            QVERIFY(support::readFile(box.dest + "/f.bin") == data);
            QVERIFY(box.clean());
            return;
        }
        QVERIFY2(support::failedAlone(box, o), qPrintable(support::describe(o)));
        const EntryProblem *p = support::problemFor(o, "f.bin");
        QCOMPARE(p->kind, FailureKind::Damaged);
        QVERIFY2(QString::fromStdString(p->reason).contains(reason), p->reason.c_str());
    }

    // 7-Zip's stream of several MiB of text, damaged; reason: part of the
    // failure's, or empty where any failure will do (a flipped byte shows
    // as invalid data, a wrong size or a wrong CRC).
    void damaged_data() {
        QTest::addColumn<QByteArray>("stream");
        QTest::addColumn<qint64>("declaredSize"); // -1: the true one
        QTest::addColumn<QString>("reason");
        if (stream_.isEmpty())
            QSKIP("7z is not installed");
        const QByteArray s = stream_;
        auto flipped = [&s](const QList<qsizetype> &at) {
            QByteArray out = s;
            for (qsizetype i : at)
                out[i] = char(out[i] ^ 0x5a);
            return out;
        };
        QTest::newRow("flipped: first byte") << flipped({0}) << qint64(-1) << QString();
        QTest::newRow("flipped: a byte early on") << flipped({40}) << qint64(-1) << QString();
        QTest::newRow("flipped: a byte in the middle") << flipped({s.size() / 2}) << qint64(-1) << QString();
        QTest::newRow("flipped: a byte near the end") << flipped({s.size() - 10}) << qint64(-1) << QString();
        QList<qsizetype> many;
        for (qsizetype i = 100; i < s.size(); i += 50000)
            many << i;
        QTest::newRow("flipped: bytes all through") << flipped(many) << qint64(-1) << QString();
        for (int cut : {1, 4, 20, 100000})
            QTest::addRow("%d bytes short", cut) << s.left(s.size() - cut) << qint64(-1) << "Deflate64 data cut short";
        QTest::newRow("half of it") << s.left(s.size() / 2) << qint64(-1) << "Deflate64 data cut short";
        const qint64 size = text_.size();
        QTest::newRow("declared size one byte small") << s << size - 1 << "more data than declared";
        QTest::newRow("declared size far too small") << s << qint64(1000) << "more data than declared";
        QTest::newRow("declared size one byte large") << s << size + 1 << "less data than declared";
    }

    void damaged() {
        QFETCH(QByteArray, stream);
        QFETCH(qint64, declaredSize);
        QFETCH(QString, reason);
        support::Sandbox box;
        const Outcome o = support::extractBetweenTwo(
            box, kDeflate64, stream, text_, declaredSize < 0 ? std::nullopt : std::optional<quint64>(declaredSize));
        QVERIFY2(support::failedAlone(box, o), qPrintable(support::describe(o)));
        const EntryProblem *p = support::problemFor(o, "f.bin");
        QVERIFY2(QString::fromStdString(p->reason).contains(reason), p->reason.c_str());
    }

    // The stream itself, undamaged, in the same setting.
    void intactStream() {
        if (stream_.isEmpty())
            QSKIP("7z is not installed");
        support::Sandbox box;
        const Outcome o = support::extractBetweenTwo(box, kDeflate64, stream_, text_);
        QVERIFY2(o.ok, qPrintable(support::describe(o)));
        QVERIFY(support::readFile(box.dest + "/f.bin") == text_);
    }
};

QTEST_GUILESS_MAIN(Deflate64Test)
#include "tst_deflate64.moc"
