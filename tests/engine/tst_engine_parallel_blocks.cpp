// Entries made of independent pieces decoded on several threads: bzip2
// blocks and streams, xz blocks, Zstandard frames. Every stream decodes to
// the very bytes a serial decode gives, whatever the thread count, the size
// of the chunks it is read in and the memory allowed for pieces in flight;
// bzip2 markers that are only patterns inside a block's coded bits change
// nothing; a damaged byte in any piece fails the entry, serial or not, and
// leaves nothing under its name; and archives with such entries extract whole.
#include "engine/codec/block_decode.h"
#include "engine/io/archive_file.h"
#include "engine/support.h"
#include "engine/zipforge.h"

#include <QDir>
#include <QRandomGenerator>
#include <QTemporaryFile>
#include <QTest>
#include <QtEndian>

#include <bzlib.h>
#include <lzma.h>
#include <zstd.h>

using namespace quarrix::archive;
namespace d = quarrix::archive::detail;

namespace {

// The ZIP numbers of these compression methods. Forged entries carry them in their method field,
// and StreamFile::decode picks the decoder by them.
constexpr quint16 kBzip2 = 12;
constexpr quint16 kZstd = 93;
constexpr quint16 kXz = 95;
// 48 bits each, compared as whole numbers with the 48-bit window in bitsOf. bzip2 does not align
// blocks to bytes, so a marker can start at any bit.
constexpr quint64 kBlockMarker = 0x314159265359ull;
constexpr quint64 kEndMarker = 0x177245385090ull;
// Bytes in a level-1 bzip2 block of data without runs.
constexpr qsizetype kLevel1Block = 100000 - 19;

// ---- data ----

// Random bytes from alphabet, never four equal ones in a row (which
// bzip2 would shorten before its blocks are cut).
QByteArray drawn(const QByteArray &alphabet, qsizetype size, quint32 seed) {
    // The seed alone fixes the sequence, so two calls with the same arguments give equal bytes.
    // The data rows rely on this when they build the stream and the expected data separately.
    QRandomGenerator gen(seed);
    QByteArray out(size, Qt::Uninitialized);
    // After three equal bytes a fourth of the same value is drawn again. The alphabet therefore
    // needs at least two different bytes, or the inner loop would not end.
    for (qsizetype i = 0; i < size; ++i) {
        char c;
        do
            c = alphabet[gen.bounded(int(alphabet.size()))];
        while (i >= 3 && out[i - 1] == c && out[i - 2] == c && out[i - 3] == c);
        out[i] = c;
    }
    return out;
}

QByteArray letters(qsizetype size, quint32 seed) {
    return drawn("abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMN .,\n", size, seed);
}

QByteArray noise(qsizetype size, quint32 seed) {
    QRandomGenerator gen(seed);
    QByteArray out(size, Qt::Uninitialized);
    // Fills whole 32-bit words, so size has to be a multiple of 4. With any other size the last
    // one to three bytes would stay uninitialized and differ from call to call.
    gen.fillRange(reinterpret_cast<quint32 *>(out.data()), size / 4);
    return out;
}

// Data whose every bzip2 block carries marker in its header: a block lists
// the bytes it uses, a bit for each of the 256 (in 16 groups of 16, all of
// them present here), so using exactly the bytes 0x40 + i for the set bits
// i of the marker puts the marker's 48 bits in that list, 185 bits after
// the block's own marker.
QByteArray markerInHeaders(quint64 marker, qsizetype size, quint32 seed) {
    QByteArray alphabet;
    // Bit 0 is the marker's highest. The block marker begins with 0x31, binary 00110001, so bits
    // 2, 3 and 7 are set and the bytes 0x42, 0x43 and 0x47 join the alphabet.
    for (int i = 0; i < 48; ++i)
        if (marker >> (47 - i) & 1)
            alphabet += char(0x40 + i);
    // The marker fills groups 4 to 6. One byte in each other group, 0x05 to 0xF5, keeps all 16
    // lists in the header: 121 bits of marker, CRC, flag, origin pointer and group map, then 64
    // bits for groups 0 to 3, make the 185.
    for (int group = 0; group < 16; ++group)
        if (group < 4 || group > 6)
            alphabet += char(group * 16 + 5);
    // The pattern appears only if a block uses every byte of the alphabet. Random draws over tens
    // of thousands of bytes from some 30 letters make that practically certain.
    return drawn(alphabet, size, seed);
}

// Long runs: a bzip2 block of them decodes to far more than it holds.
QByteArray runs(qsizetype size) {
    QByteArray out(size, '\0');
    for (qsizetype i = 0; i < size; i += 1 << 20)
        out.replace(i, 20, "a short break in runs");
    // The phrase has 21 characters and takes the place of 20, so each round makes the array one
    // byte longer. Cutting to size drops that excess, 12 bytes for 12 MiB.
    return out.left(size);
}

// ---- streams ----

QByteArray bzip2(const QByteArray &data, int level) {
    // Data that does not compress grows by up to about one percent and 600 bytes in bzip2. Two
    // percent and 1000 bytes leave room for that, so the single call below cannot run out of
    // space.
    unsigned size = unsigned(data.size() + data.size() / 50 + 1000);
    QByteArray out(qsizetype(size), Qt::Uninitialized);
    // size goes in as the room in out and comes back as the length written. The level sets the
    // block size in units of 100000 bytes, which decides how many blocks the stream gets.
    const int r = BZ2_bzBuffToBuffCompress(out.data(), &size, const_cast<char *>(data.constData()),
                                           unsigned(data.size()), level, 0, 0);
    if (r != BZ_OK)
        qFatal("bzip2: %d", r);
    out.resize(qsizetype(size));
    return out;
}

// Takes a stream whose encoder is already set up, runs it to its end and releases it, so a caller
// must not use s for coding afterwards.
QByteArray xzCode(lzma_stream &s, const QByteArray &data) {
    // A quarter more than the input plus 64 KiB, because lzma_code is called just once. If the
    // output filled up, it would return something other than LZMA_STREAM_END and the test would
    // abort.
    QByteArray out(data.size() + data.size() / 4 + 65536, Qt::Uninitialized);
    s.next_in = reinterpret_cast<const uint8_t *>(data.constData());
    s.avail_in = size_t(data.size());
    s.next_out = reinterpret_cast<uint8_t *>(out.data());
    s.avail_out = size_t(out.size());
    const lzma_ret r = lzma_code(&s, LZMA_FINISH);
    // Releases the encoder before the result is checked, so it happens on both outcomes. total_out
    // is a plain field of s and keeps its value for the resize below.
    lzma_end(&s);
    if (r != LZMA_STREAM_END)
        qFatal("xz: %d", int(r));
    out.resize(qsizetype(s.total_out));
    return out;
}

// As xz -T writes it: blocks of blockSize with their sizes in their headers.
QByteArray xzBlocks(const QByteArray &data, quint64 blockSize) {
    // Zeroed fields matter here: without a filter chain the preset applies, and without a timeout
    // lzma_code waits for its worker threads, which the single call in xzCode needs.
    lzma_mt mt{};
    mt.threads = 2;
    mt.block_size = blockSize;
    mt.preset = 1;
    mt.check = LZMA_CHECK_CRC32;
    lzma_stream s = LZMA_STREAM_INIT;
    if (lzma_stream_encoder_mt(&s, &mt) != LZMA_OK)
        qFatal("xz encoder");
    return xzCode(s, data);
}

// The single-threaded encoder puts everything in one block and leaves the sizes out of its header,
// so there is nothing to share out among threads. The check is CRC64, unlike the CRC32 of
// xzBlocks.
QByteArray xzOneBlock(const QByteArray &data) {
    lzma_stream s = LZMA_STREAM_INIT;
    if (lzma_easy_encoder(&s, 1, LZMA_CHECK_CRC64) != LZMA_OK)
        qFatal("xz encoder");
    return xzCode(s, data);
}

struct ZstdFrames {
    qsizetype frame = 1 << 20; // decoded bytes per frame
    bool sizes = true;         // decoded size in each frame's header
    bool skippable = false;    // a skippable frame in front of each, as pzstd writes
};

// Cuts data into parts of how.frame bytes and compresses each as a frame of its own. One context
// serves them all, since its parameters stay set from one ZSTD_compress2 call to the next.
QByteArray zstd(const QByteArray &data, ZstdFrames how) {
    ZSTD_CCtx *c = ZSTD_createCCtx();
    ZSTD_CCtx_setParameter(c, ZSTD_c_compressionLevel, 3);
    // Noise is stored nearly as it is, so a flipped bit in it can leave a well-formed frame. The
    // checksum is what makes such damage show in damagedPieceFails.
    ZSTD_CCtx_setParameter(c, ZSTD_c_checksumFlag, 1);
    ZSTD_CCtx_setParameter(c, ZSTD_c_contentSizeFlag, how.sizes ? 1 : 0);
    QByteArray out;
    qsizetype at = 0;
    // The body runs at least once, so empty data gives one empty frame and not an empty stream.
    do {
        const QByteArray part = data.mid(at, how.frame);
        QByteArray f(qsizetype(ZSTD_compressBound(size_t(part.size()))), Qt::Uninitialized);
        const size_t n = ZSTD_compress2(c, f.data(), size_t(f.size()), part.constData(), size_t(part.size()));
        if (ZSTD_isError(n))
            qFatal("zstd");
        f.resize(qsizetype(n));
        // An 8-byte header announces 4 bytes of content, and these hold the compressed size of the
        // frame that follows. It is written after compression because n is not known before.
        if (how.skippable) {
            uchar skip[12];
            qToLittleEndian<quint32>(0x184D2A50u, skip);
            qToLittleEndian<quint32>(4, skip + 4);
            qToLittleEndian<quint32>(quint32(n), skip + 8);
            out.append(reinterpret_cast<const char *>(skip), 12);
        }
        out += f;
        at += how.frame;
    } while (at < data.size());
    ZSTD_freeCCtx(c);
    return out;
}

// Where the 48-bit pattern starts in stream, at any bit offset, read bit by bit.
QList<quint64> bitsOf(const QByteArray &stream, quint64 pattern) {
    QList<quint64> at;
    // Holds the last 48 bits read. Each new bit enters at the low end, and the mask drops the one
    // that leaves at the top.
    quint64 window = 0;
    const quint64 mask = (1ull << 48) - 1;
    for (qsizetype i = 0; i < stream.size(); ++i)
        for (int b = 7; b >= 0; --b) {
            window = (window << 1 | (uchar(stream[i]) >> b & 1)) & mask;
            // The offset of the bit just read, which is the last bit of a match, so the match
            // starts 47 earlier. A first block behind the 4-byte stream header ends its marker at
            // bit 79 and is reported at 32. Below 47 the window is not yet full and the
            // subtraction would wrap.
            const quint64 bit = quint64(i) * 8 + quint64(7 - b);
            if (bit >= 47 && window == pattern)
                at << bit - 47;
        }
    return at;
}

// ---- decoding one stream ----

class Collect final : public d::Output {
public:
    QByteArray bytes;
    // Appends in the order of the calls, so pieces handed over out of order would show as wrong
    // bytes.
    d::Status write(const std::uint8_t *data, std::size_t len) override {
        bytes.append(reinterpret_cast<const char *>(data), qsizetype(len));
        return {};
    }
};

// bytes holds whatever reached the output, also when ok is false. reason is what the damage test
// compares between serial and threaded decodes.
struct Decoded {
    bool ok = false;
    QString reason;
    QByteArray bytes;
};

// The stream in a file of its own, as an entry's data in an archive.
class StreamFile {
public:
    explicit StreamFile(const QByteArray &stream) : size_(quint64(stream.size())) {
        // The flush is needed because archive_ opens the same file by name and would not see bytes
        // still in file_'s buffer.
        if (!file_.open() || file_.write(stream) != stream.size() || !file_.flush())
            qFatal("cannot write the stream");
        if (!archive_.open(file_.fileName().toStdString()).ok())
            qFatal("cannot open the stream");
    }

    // Everything but the opened file is made anew for each call, so one StreamFile can be decoded
    // many times with different settings. chunk is the size of the buffer the stream is read
    // through.
    Decoded decode(quint16 method, quint64 declared, int threads, const d::PieceLimits &limits,
                   std::size_t chunk) const {
        d::ByteBuffer buffer(chunk);
        d::RawReader reader(archive_, 0, size_, buffer);
        Collect out;
        const ProgressCallback none;
        d::ProgressAggregator progress(none, declared);
        const d::StopSignal stop(nullptr);
        d::EntrySink sink(out, declared, progress, "f", stop);
        d::Scratch scratch;
        d::DecodeJob job{reader, sink, scratch, declared, size_, 0, threads};
        // Any method other than bzip2 and Zstandard falls through to the xz decoder.
        d::Status s = method == kBzip2 ? d::decodeBzip2Pieces(job, limits)
            : method == kZstd          ? d::decodeZstdPieces(job, limits)
                                       : d::decodeXzThreads(job, limits);
        // An error the sink recorded takes the place of the decoder's status, so the reason
        // returned is the sink's own and not what the decoder made of it.
        if (!sink.status().ok())
            s = sink.status();
        // Runs only if nothing has failed so far. Its result becomes the final status, so a stream
        // that decoded without an error can still be refused here.
        if (s.ok())
            s = sink.finish(std::nullopt);
        return {s.ok(), QString::fromStdString(s.reason), out.bytes};
    }

private:
    // Declared before archive_ and so destroyed after it: the temporary file is removed once
    // archive_ is gone.
    QTemporaryFile file_;
    d::ArchiveFile archive_;
    quint64 size_;
};

struct Setting {
    const char *name;
    d::PieceLimits limits;
};

// Every entry goes to the threads, however small; and with room held for
// little, pieces take the ways of those too large to hold.
QList<Setting> settings() {
    d::PieceLimits any;
    any.minCompressed = 0;
    // A copy, so minCompressed stays 0 here too. 64 KiB is 65536 bytes, less than the 99981 of a
    // full level-1 bzip2 block of letters and less than the 70000 of the smallest full Zstandard
    // frame in sameAsSerial_data.
    d::PieceLimits little = any;
    little.blockHeld = 64 << 10;
    little.frameHeld = 64 << 10;
    little.frameInput = 200 << 10;
    little.heldTotal = 256 << 10;
    return {{"any size", any}, {"little held", little}};
}

// With two settings and two chunk sizes these four counts make 16 decodes of each stream. The
// count of 1 runs under both sets of limits as well.
const int kThreadCounts[] = {1, 2, 3, 8};
// 4093 is odd and small, so the ends of chunks fall at shifting places inside markers, headers and
// coded data. 1 MiB takes in many of the streams at once.
const std::size_t kChunks[] = {4093, 1 << 20};

struct Row {
    quint16 method;
    QByteArray stream;
    QByteArray data;
};

QByteArray concat(std::initializer_list<QByteArray> parts) {
    QByteArray out;
    for (const QByteArray &p : parts)
        out += p;
    return out;
}

} // namespace

// QTest needs Row as a metatype for addColumn and QFETCH. The macro specializes a Qt template and
// so has to stand outside the unnamed namespace.
Q_DECLARE_METATYPE(Row)

class TestParallelBlocks : public QObject {
    Q_OBJECT

private slots:
    void sameAsSerial_data();
    void sameAsSerial();
    void markersInsideBlocks_data();
    void markersInsideBlocks();
    void damagedPieceFails_data();
    void damagedPieceFails();
    void archivesExtractWhole();
    void sevenZipBzip2();
};

void TestParallelBlocks::sameAsSerial_data() {
    QTest::addColumn<Row>("row");
    // At level 1 this makes 13 blocks: twelve of 99981 bytes take 1199772, and the last holds the
    // remaining 228. At level 9 it makes two.
    const QByteArray text = letters(1200000, 1);
    const QByteArray a = letters(250000, 2), b = support::seededText(180000, 3), c = noise(120000, 4);

    QTest::newRow("bzip2, many blocks") << Row{kBzip2, bzip2(text, 1), text};
    QTest::newRow("bzip2, level 9 blocks") << Row{kBzip2, bzip2(text, 9), text};
    QTest::newRow("bzip2, one block") << Row{kBzip2, bzip2(b, 9), b};
    // bzip2 first packs up to 255 equal bytes into 5, so a level-1 block of zeros can decode to
    // about 5 MB.
    QTest::newRow("bzip2, blocks of runs far larger than held")
        << Row{kBzip2, bzip2(runs(12 << 20), 1), runs(12 << 20)};
    QTest::newRow("bzip2, concatenated streams")
        << Row{kBzip2, concat({bzip2(a, 1), bzip2(b, 2), bzip2(c, 9)}), a + b + c};
    // An empty stream has no block at all: its end marker follows the 4-byte header directly, and
    // the next stream's header comes right after its CRC.
    QTest::newRow("bzip2, an empty stream between two")
        << Row{kBzip2, concat({bzip2(a, 1), bzip2({}, 1), bzip2(c, 1)}), a + c};
    QTest::newRow("bzip2, empty") << Row{kBzip2, bzip2({}, 9), {}};
    // A serial decode stops at the end of the stream that reaches the declared size.
    QTest::newRow("bzip2, a stream after the declared size")
        << Row{kBzip2, concat({bzip2(a, 1), bzip2(b, 1), bzip2(c, 9)}), a};

    QTest::newRow("zstd, frames with sizes") << Row{kZstd, zstd(text, {100000, true, false}), text};
    QTest::newRow("zstd, frames without sizes, skippable frames between")
        << Row{kZstd, zstd(text, {150000, false, true}), text};
    QTest::newRow("zstd, frames of noise")
        << Row{kZstd, zstd(noise(900000, 5), {70000, true, false}), noise(900000, 5)};
    // A frame size of 1 GiB exceeds the data, so all of it lands in one frame.
    QTest::newRow("zstd, one frame") << Row{kZstd, zstd(text, {1 << 30, true, false}), text};
    QTest::newRow("zstd, one frame without its size") << Row{kZstd, zstd(text, {1 << 30, false, false}), text};
    QTest::newRow("zstd, empty") << Row{kZstd, zstd({}, {}), {}};

    QTest::newRow("xz, blocks") << Row{kXz, xzBlocks(text, 100000), text};
    QTest::newRow("xz, blocks of noise") << Row{kXz, xzBlocks(noise(700000, 6), 65536), noise(700000, 6)};
    QTest::newRow("xz, one block") << Row{kXz, xzOneBlock(text), text};
    // The middle stream's block has no sizes in its header, while the blocks of the streams around
    // it do, so one entry holds both kinds.
    QTest::newRow("xz, concatenated streams")
        << Row{kXz, concat({xzBlocks(a, 60000), xzOneBlock(b), xzBlocks(c, 50000)}), a + b + c};
    QTest::newRow("xz, empty") << Row{kXz, xzBlocks({}, 65536), {}};
}

void TestParallelBlocks::sameAsSerial() {
    QFETCH(Row, row);
    const StreamFile file(row.stream);
    const quint64 declared = quint64(row.data.size());
    // One thread and the default limits give the reference. It is checked against the known data
    // first, so a mismatch further down points to the threads, limits or chunks.
    const Decoded serial = file.decode(row.method, declared, 1, d::PieceLimits{}, 1 << 20);
    QVERIFY2(serial.ok, qPrintable(serial.reason));
    QVERIFY(serial.bytes == row.data);
    for (const Setting &s : settings())
        for (const int threads : kThreadCounts)
            for (const std::size_t chunk : kChunks) {
                const Decoded got = file.decode(row.method, declared, threads, s.limits, chunk);
                const QByteArray what = QByteArray(s.name) + ", " + QByteArray::number(threads) + " threads, chunks of "
                    + QByteArray::number(qulonglong(chunk));
                QVERIFY2(got.ok, (what + ": " + got.reason.toUtf8()).constData());
                QVERIFY2(got.bytes == serial.bytes, what.constData());
            }
}

void TestParallelBlocks::markersInsideBlocks_data() {
    QTest::addColumn<quint64>("marker");
    QTest::addColumn<int>("level");
    QTest::addColumn<int>("plainBlocks"); // blocks without the marker in front
    QTest::addColumn<int>("markedBlocks");
    QTest::newRow("block marker, in every block") << kBlockMarker << 1 << 0 << 4;
    QTest::newRow("block marker, after a block") << kBlockMarker << 1 << 1 << 3;
    QTest::newRow("block marker, after blocks") << kBlockMarker << 1 << 3 << 2;
    // Taking this pattern for the real end would stop the stream early and read a stream CRC from
    // the middle of a block's header.
    QTest::newRow("end marker, in every block") << kEndMarker << 1 << 0 << 3;
    QTest::newRow("end marker, after blocks") << kEndMarker << 1 << 2 << 2;
    QTest::newRow("block marker, large blocks") << kBlockMarker << 5 << 1 << 2;
}

void TestParallelBlocks::markersInsideBlocks() {
    QFETCH(quint64, marker);
    QFETCH(int, level);
    QFETCH(int, plainBlocks);
    QFETCH(int, markedBlocks);
    const qsizetype block = level * 100000 - 19;
    // The letters fill whole blocks, so the marked data starts exactly at a block's start. A block
    // with both alphabets would list more bytes and lose the pattern. One plain and three marked
    // level-1 blocks are 99981 letters and 299943 - 33327 = 266616 marked bytes.
    const QByteArray data =
        letters(plainBlocks * block, 8) + markerInHeaders(marker, markedBlocks * block - block / 3, 7);
    const QByteArray one = bzip2(data, level);
    // Real markers are one for each block, or a single end marker. One plain and three marked
    // blocks must show the block marker at least 4 + 3 = 7 times; otherwise the test would prove
    // nothing.
    const qsizetype real = marker == kBlockMarker ? plainBlocks + markedBlocks : 1;
    QVERIFY2(bitsOf(one, marker).size() >= real + markedBlocks, "the marker is not in the blocks' headers");
    // Streams after others, so that the markers fall at other bit offsets.
    QByteArray stream = one, expected = data;
    // At level 1 the cuts are 49991, 99984 and 199967 bytes, which moves the block borders against
    // the data. Every row has at least three blocks and lacks only a third of one, so the last cut
    // still leaves data.
    for (const qsizetype cut : {block / 2 + 1, block + 3, 2 * block + 5}) {
        stream += bzip2(data.mid(cut), level);
        expected += data.mid(cut);
    }

    const StreamFile file(stream);
    for (const Setting &s : settings())
        for (const int threads : kThreadCounts)
            for (const std::size_t chunk : kChunks) {
                const Decoded got = file.decode(kBzip2, quint64(expected.size()), threads, s.limits, chunk);
                QVERIFY2(got.ok, qPrintable(got.reason));
                QVERIFY(got.bytes == expected);
            }
}

void TestParallelBlocks::damagedPieceFails_data() {
    QTest::addColumn<quint16>("method");
    QTest::addColumn<QByteArray>("data");
    QTest::addColumn<QByteArray>("stream");
    QTest::addColumn<qsizetype>("bit"); // flipped; -1: the stream is cut there instead

    // Over 1 MiB of raw bytes each, so that extraction gives them threads too.
    const QByteArray text = letters(1700000, 11);
    const QByteArray bz = bzip2(text, 1);
    QList<quint64> marks = bitsOf(bz, kBlockMarker);
    const QList<quint64> ends = bitsOf(bz, kEndMarker);
    // 1700000 letters make 17 full blocks and one of 323 bytes, so 18 markers. An exact match
    // shows that no pattern turned up by chance, and marks[k] is really where block k starts.
    QCOMPARE(marks.size(), (text.size() + kLevel1Block - 1) / kLevel1Block);
    QCOMPARE(ends.size(), 1);
    // The end marker closes the last block, so marks[k + 1] exists for every k in the loop.
    marks << ends.first();
    for (qsizetype k = 0; k + 1 < marks.size(); ++k) {
        const quint64 at = marks[k];
        const QByteArray block = "bzip2, block " + QByteArray::number(k);
        QTest::newRow((block + ", middle").constData()) << kBzip2 << text << bz << qsizetype((at + marks[k + 1]) / 2);
        // The first two blocks and the last get four more rows each; the others are damaged in the
        // middle only.
        if (k < 2 || k + 2 == marks.size()) {
            // Counted from the block's start, the marker takes bits 0 to 47, the CRC 48 to 79, and
            // the origin pointer 81 to 104. The offsets 20, 60 and 90 hit one of each.
            QTest::newRow((block + ", marker").constData()) << kBzip2 << text << bz << qsizetype(at + 20);
            QTest::newRow((block + ", CRC").constData()) << kBzip2 << text << bz << qsizetype(at + 60);
            QTest::newRow((block + ", first coded bits").constData()) << kBzip2 << text << bz << qsizetype(at + 90);
            // Dividing the sum of two bit offsets by 16 gives their middle in bytes: by 2 for the
            // middle, by 8 for the bytes.
            QTest::newRow((block + ", cut").constData())
                << kBzip2 << text << bz.left(qsizetype(at + marks[k + 1]) / 16) << qsizetype(-1);
        }
    }
    QTest::newRow("bzip2, end marker") << kBzip2 << text << bz << qsizetype(ends.first() + 10);
    QTest::newRow("bzip2, stream CRC") << kBzip2 << text << bz << qsizetype(ends.first() + 70);
    QTest::newRow("bzip2, cut in the stream CRC")
        << kBzip2 << text << bz.left(qsizetype(ends.first() + 60) / 8) << qsizetype(-1);
    // The second stream starts at a whole byte. Bit 200 of it is bit 168 of its first block,
    // behind the 32-bit stream header, and falls in the lists of used bytes.
    const QByteArray twice = bz + bzip2(text.left(5000), 1);
    QTest::newRow("bzip2, second stream")
        << kBzip2 << text + text.left(5000) << twice << qsizetype(bz.size() * 8 + 200);

    const QByteArray raw = noise(1200000, 12);
    const QByteArray zs = zstd(raw, {150000, false, true});
    // Walks from frame to frame. Skippable and data frames alternate, so odd k are the data
    // frames: k = 5 is data frame 2. The flipped bit is the first of the byte in the frame's
    // middle.
    for (qsizetype at = 0, k = 0; at < zs.size(); ++k) {
        const size_t n = ZSTD_findFrameCompressedSize(zs.constData() + at, size_t(zs.size() - at));
        if (k % 2 == 1) // past each skippable frame
            QTest::newRow(("zstd, frame " + QByteArray::number(k / 2)).constData())
                << kZstd << raw << zs << qsizetype(at + qsizetype(n) / 2) * 8;
        at += qsizetype(n);
    }
    QTest::newRow("zstd, cut") << kZstd << raw << zs.left(zs.size() / 2) << qsizetype(-1);

    const QByteArray xz = xzBlocks(raw, 131072);
    // Five places, at 10 to 90 percent. The division by 10 comes before the multiplication by 8,
    // so each offset is the first bit of a byte.
    for (int tenth = 1; tenth < 10; tenth += 2)
        QTest::newRow(("xz, at " + QByteArray::number(tenth * 10) + "%").constData())
            << kXz << raw << xz << xz.size() * tenth / 10 * 8;
    QTest::newRow("xz, cut") << kXz << raw << xz.left(xz.size() * 2 / 3) << qsizetype(-1);
}

void TestParallelBlocks::damagedPieceFails() {
    QFETCH(quint16, method);
    QFETCH(QByteArray, data);
    QFETCH(QByteArray, stream);
    QFETCH(qsizetype, bit);
    // Bits count from the highest of each byte, as bitsOf reports them: bit 13 is in byte 1 under
    // the mask 0x80 >> 5 = 0x04.
    if (bit >= 0)
        stream[bit / 8] = char(stream[bit / 8] ^ (0x80 >> (bit % 8)));

    const StreamFile file(stream);
    const Decoded serial = file.decode(method, quint64(data.size()), 1, d::PieceLimits{}, 1 << 20);
    QVERIFY2(!serial.ok, "a serial decode does not see the damage");
    for (const Setting &s : settings())
        for (const int threads : {2, 5}) {
            const Decoded got = file.decode(method, quint64(data.size()), threads, s.limits, 65521);
            QVERIFY2(!got.ok, s.name);
            // The reason must match too, so what a user is told does not depend on the number of
            // threads.
            QCOMPARE(got.reason, serial.reason);
        }

    // The decoders were called directly so far. Here the same damaged stream goes through a whole
    // extraction as an entry between two others.
    support::Sandbox box;
    box.remember();
    const Outcome o = support::extractBetweenTwo(box, method, stream, data);
    QVERIFY2(support::failedAlone(box, o), qPrintable(support::describe(o)));
}

void TestParallelBlocks::archivesExtractWhole() {
    const QByteArray text = letters(2300000, 21);
    const QByteArray marks = markerInHeaders(kBlockMarker, 2500000, 22);
    const QByteArray raw = noise(1500000, 23);
    // The entry is built from the plain data and then given the finished stream as raw. e.data
    // keeps the plain bytes, which the check after extraction compares with.
    auto entry = [](const QByteArray &name, quint16 method, const QByteArray &stream, const QByteArray &data) {
        forge::Entry e = forge::unixFile(name, data);
        e.method = method;
        e.raw = stream;
        return e;
    };
    const QList<forge::Entry> entries{
        entry("bzip2.txt", kBzip2, bzip2(text, 1), text),
        entry("bzip2-streams.txt", kBzip2, bzip2(text, 9) + bzip2(text.left(400000), 3), text + text.left(400000)),
        entry("bzip2-markers.bin", kBzip2, bzip2(marks, 2), marks),
        entry("bzip2-runs.bin", kBzip2, bzip2(runs(30 << 20), 1), runs(30 << 20)),
        entry("bzip2-small.txt", kBzip2, bzip2(text.left(3000), 9), text.left(3000)),
        entry("zstd.bin", kZstd, zstd(raw, {200000, false, true}), raw),
        entry("zstd-sized.bin", kZstd, zstd(raw, {300000, true, false}), raw),
        entry("xz.bin", kXz, xzBlocks(raw, 200000), raw),
        entry("xz-streams.bin", kXz, xzBlocks(raw, 300000) + xzBlocks(text.left(1000), 65536), raw + text.left(1000)),
        forge::unixFile("plain.txt", "plain"),
    };
    for (const int threads : {1, 2, 4}) {
        support::Sandbox box;
        box.remember();
        Options options;
        options.threads = threads;
        const Outcome o = box.extract(forge::build(entries), options);
        QVERIFY2(o.ok, qPrintable(support::describe(o)));
        for (const forge::Entry &e : entries)
            QVERIFY2(support::readFile(box.dest + "/" + QString::fromUtf8(e.name)) == e.data, e.name.constData());
        QVERIFY(box.clean());
    }
}

// As 7-Zip writes bzip2 into a ZIP, on several threads of its own.
void TestParallelBlocks::sevenZipBzip2() {
    if (!support::haveTool("7z"))
        QSKIP("7z is not installed");
    QTemporaryDir dir;
    const QByteArray text = letters(3000000, 31);
    QVERIFY(support::writeFile(dir.filePath("in/big.txt"), text));
    // Run inside the folder in, so the entry is named big.txt without a path and the archive lands
    // one level up, next to in.
    QVERIFY(support::shell("7z a -tzip -mm=BZip2 -mmt=4 ../a.zip big.txt >/dev/null", dir.filePath("in")));
    // Makes sure that 7z really wrote method 12; with another method the test would pass without
    // touching the bzip2 decoder.
    QCOMPARE(support::methods(dir.filePath("a.zip")).value("big.txt"), 12);
    for (const int threads : {1, 4}) {
        // A folder for each thread count. In a shared one the second round would find the first
        // round's file with the same bytes and could pass without writing anything.
        const QString dest = dir.filePath("out" + QString::number(threads));
        QDir().mkpath(dest);
        Options options;
        options.threads = threads;
        const Outcome o = support::extract(dir.filePath("a.zip"), dest, options);
        QVERIFY2(o.ok, qPrintable(support::describe(o)));
        QVERIFY(support::readFile(dest + "/big.txt") == text);
    }
}

QTEST_GUILESS_MAIN(TestParallelBlocks)
#include "tst_engine_parallel_blocks.moc"
