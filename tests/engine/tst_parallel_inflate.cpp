// One Deflate stream inflated on several threads gives byte for byte what
// zlib gives inflating it in one go: streams of every kind of block, cut
// into chunks of many sizes (inside stored blocks and long matches, at
// stored data that looks like a block header), on several thread counts.
// Damage anywhere fails the entry as serial decoding does, and a large
// entry fails on cancel, write errors, sizes and CRCs as it did before it
// was decoded and written on threads of its own.
#include "engine/batch.h"
#include "engine/codec/inflate_parallel.h"
#include "engine/io/entry_io.h"
#include "engine/io/memory_budget.h"
#include "engine/io/progress.h"
#include "engine/support.h"
#include "engine/zipforge.h"

#include <QDir>
#include <QTemporaryDir>
#include <QTest>

#include <dirent.h>
#include <fcntl.h>
#include <sys/mount.h>
#include <unistd.h>
#include <zlib.h>

#include <atomic>
#include <cstring>
#include <map>
#include <mutex>
#include <optional>

using namespace quarrix::archive;
using namespace quarrix::archive::detail;

namespace {

// A part of a stream: its bytes, compressed at this level and strategy,
// then flushed so (Z_NO_FLUSH: not).
struct Piece {
    QByteArray data;
    int level = 6;
    int strategy = Z_DEFAULT_STRATEGY;
    int flush = Z_NO_FLUSH;
};

// A raw Deflate stream of the pieces; the final block comes after them (an
// empty one when the last piece was flushed).
QByteArray deflateRaw(const QList<Piece> &pieces) {
    z_stream z{};
    const int level = pieces.isEmpty() ? 6 : pieces[0].level;
    const int strategy = pieces.isEmpty() ? Z_DEFAULT_STRATEGY : pieces[0].strategy;
    if (deflateInit2(&z, level, Z_DEFLATED, -15, 8, strategy) != Z_OK)
        return {};
    qsizetype total = 0;
    for (const Piece &p : pieces)
        total += p.data.size();
    QByteArray out(total + total / 8 + 64 * (pieces.size() + 1) + (1 << 16), Qt::Uninitialized);
    z.next_out = reinterpret_cast<Bytef *>(out.data());
    z.avail_out = static_cast<uInt>(out.size());
    int current[2] = {level, strategy};
    for (const Piece &p : pieces) {
        if (p.level != current[0] || p.strategy != current[1]) {
            deflateParams(&z, p.level, p.strategy);
            current[0] = p.level;
            current[1] = p.strategy;
        }
        z.next_in = reinterpret_cast<Bytef *>(const_cast<char *>(p.data.constData()));
        z.avail_in = static_cast<uInt>(p.data.size());
        deflate(&z, p.flush);
    }
    while (deflate(&z, Z_FINISH) == Z_OK) {
    }
    out.truncate(out.size() - z.avail_out);
    deflateEnd(&z);
    return out;
}

// What zlib makes of a raw stream, or nothing when it fails.
std::optional<QByteArray> inflateSerial(const QByteArray &stream) {
    z_stream z{};
    if (inflateInit2(&z, -15) != Z_OK)
        return std::nullopt;
    QByteArray out;
    QByteArray buf(1 << 16, Qt::Uninitialized);
    z.next_in = reinterpret_cast<Bytef *>(const_cast<char *>(stream.constData()));
    z.avail_in = static_cast<uInt>(stream.size());
    int r;
    do {
        z.next_out = reinterpret_cast<Bytef *>(buf.data());
        z.avail_out = static_cast<uInt>(buf.size());
        r = ::inflate(&z, Z_NO_FLUSH);
        out.append(buf.constData(), buf.size() - z.avail_out);
    } while (r == Z_OK);
    inflateEnd(&z);
    return r == Z_STREAM_END ? std::optional(out) : std::nullopt;
}

QByteArray noise(qsizetype size, quint32 seed) { return support::seededNoise(size, seed); }

// Runs of one byte, many longer than a match, so that matches of 258
// bytes at distance 1 go on across chunks.
QByteArray runs(qsizetype size) {
    QByteArray out;
    for (int i = 0; out.size() < size; ++i)
        out += QByteArray(1000 + (i * 7919) % 300000, static_cast<char>('a' + i % 26));
    out.truncate(size);
    return out;
}

QList<Piece> flushedEvery(const QByteArray &data, qsizetype every, int flush) {
    QList<Piece> pieces;
    for (qsizetype at = 0; at < data.size(); at += every)
        pieces << Piece{data.mid(at, every), 6, Z_DEFAULT_STRATEGY, flush};
    return pieces;
}

// Deflate streams of many blocks one after another: stored as they are,
// they hold valid block headers that are no block starts of the stream
// around them.
QByteArray deflateLookalike(qsizetype size) {
    QByteArray out;
    for (int i = 0; out.size() < size; ++i)
        out += deflateRaw(flushedEvery(support::seededText(200000, i), 20000 + 1000 * i, Z_SYNC_FLUSH));
    out.truncate(size);
    return out;
}

QByteArray text(qsizetype size, int seed = 1) { return support::seededText(size, seed); }

// Noise of `period` bytes over and over: every match after the first
// period reaches that far back, so a chunk that begins among them inflates
// to nothing but what refers to the window before it, however long it is.
QByteArray repeated(qsizetype period, qsizetype size, quint32 seed) {
    const QByteArray once = noise(period, seed);
    QByteArray out;
    while (out.size() < size)
        out += once;
    out.truncate(size);
    return out;
}

struct Case {
    const char *name;
    QList<Piece> (*pieces)();
};

const Case kCases[] = {
    {"text", [] { return QList<Piece>{{text(1500000)}}; }},
    {"noise (stored blocks)", [] { return QList<Piece>{{noise(1 << 20, 7)}}; }},
    {"long runs",
     [] {
         return QList<Piece>{{runs(3 << 20), 9}};
     }},
    {"stored blocks between compressed ones",
     [] {
         return QList<Piece>{
             {text(300000, 2)}, {noise(200000, 3), 0}, {text(300000, 4)}, {noise(100000, 5), 0}, {text(200000, 6)}};
     }},
    {"runs in stored and compressed blocks",
     [] {
         return QList<Piece>{{runs(1 << 20)}, {noise(150000, 8), 0}, {runs(1 << 20), 1}};
     }},
    {"stored data that looks like Deflate",
     [] {
         return QList<Piece>{{text(200000, 9)}, {deflateLookalike(600000), 0}, {text(200000, 10)}};
     }},
    {"full flushes", [] { return flushedEvery(text(800000, 11), 50000, Z_FULL_FLUSH); }},
    {"sync flushes every 1000 bytes", [] { return flushedEvery(text(300000, 12), 1000, Z_SYNC_FLUSH); }},
    {"empty final block",
     [] {
         return QList<Piece>{{text(500000, 13), 6, Z_DEFAULT_STRATEGY, Z_SYNC_FLUSH}};
     }},
    {"fixed Huffman blocks",
     [] {
         return QList<Piece>{{text(800000, 14), 6, Z_FIXED}};
     }},
    // Blocks of fixed codes are never taken as a chunk's start: a chunk
    // that begins among them starts at the dynamic block after them, and
    // those before are decoded where the chunks join.
    {"small fixed Huffman blocks between dynamic ones",
     [] {
         QList<Piece> pieces;
         for (int i = 0; i < 30; ++i) {
             for (int j = 0; j < 4; ++j)
                 pieces << Piece{text(3000, 100 * i + j), 6, Z_FIXED, Z_BLOCK};
             pieces << Piece{text(30000, 100 * i + 50), 6, Z_DEFAULT_STRATEGY, Z_BLOCK};
         }
         return pieces;
     }},
    {"Huffman only",
     [] {
         return QList<Piece>{{text(400000, 15) + noise(100000, 16), 6, Z_HUFFMAN_ONLY}};
     }},
    {"run-length",
     [] {
         return QList<Piece>{{runs(500000) + text(300000, 17), 6, Z_RLE}};
     }},
    {"levels 1 and 9",
     [] {
         return QList<Piece>{{text(400000, 18), 1}, {text(400000, 19) + noise(50000, 20), 9}};
     }},
    // Chunks whose whole output comes from the window before them, whose
    // last 32 KiB (the next chunk's window) are made of it too.
    {"noise repeated 20,000 bytes back", [] { return QList<Piece>{{repeated(20000, 3 << 20, 24)}}; }},
    {"noise repeated 32,768 bytes back",
     [] {
         return QList<Piece>{{repeated(32768, 2 << 20, 25), 9}};
     }},
    {"empty", [] { return QList<Piece>{}; }},
    {"a few bytes", [] { return QList<Piece>{{"hello, hello, hello"}}; }},
};

struct Stream {
    QByteArray data;
    QByteArray compressed;
};

const Stream &stream(const char *name) {
    static std::map<std::string, Stream> made;
    auto it = made.find(name);
    if (it == made.end()) {
        for (const Case &c : kCases)
            if (std::string(c.name) == name) {
                Stream s;
                const QList<Piece> pieces = c.pieces();
                for (const Piece &p : pieces)
                    s.data += p.data;
                s.compressed = deflateRaw(pieces);
                it = made.emplace(name, s).first;
            }
    }
    return it->second;
}

class MemorySource : public CompressedSource {
public:
    explicit MemorySource(const QByteArray &bytes) : bytes_(bytes) {}
    Status read(std::uint64_t offset, std::uint8_t *to, std::size_t want, std::size_t &got) const override {
        got = offset >= static_cast<std::uint64_t>(bytes_.size())
            ? 0
            : std::min<std::size_t>(want, static_cast<std::size_t>(bytes_.size() - offset));
        std::memcpy(to, bytes_.constData() + offset, got);
        return {};
    }
    std::uint64_t size() const override { return static_cast<std::uint64_t>(bytes_.size()); }

private:
    const QByteArray &bytes_;
};

// Bits of a Deflate stream, first bit first within each byte.
class BitWriter {
public:
    void bits(quint32 value, int count) {
        for (int i = 0; i < count; ++i) {
            if (used_ == 0)
                out.append('\0');
            if (value >> i & 1)
                out[out.size() - 1] = static_cast<char>(out.back() | 1 << used_);
            used_ = (used_ + 1) % 8;
        }
    }
    void align() { used_ = 0; }
    QByteArray out;

private:
    int used_ = 0;
};

// Stored blocks of noise ending at byte `boundary` of the stream, then a
// block of dynamic codes whose first symbol (and every one after it) copies
// 258 bytes from the farthest a match may reach, 32,768 back, then an empty
// final block. Its codes: length 258 and the block's end; distances 0 and 29.
QByteArray farthestMatchAtABoundary(int copies, qsizetype &boundary) {
    BitWriter w;
    const QByteArray noise = support::seededNoise(40000, 17);
    for (qsizetype at = 0; at < noise.size();) {
        const auto n = static_cast<quint32>(std::min<qsizetype>(noise.size() - at, 20000));
        w.bits(0, 1); // not final
        w.bits(0, 2); // stored
        w.align();
        w.bits(n, 16);
        w.bits(~n & 0xffff, 16);
        w.out.append(noise.mid(at, n));
        at += n;
    }
    boundary = w.out.size();
    w.bits(0, 1); // not final: a final block is never taken for a chunk's start
    w.bits(2, 2); // dynamic codes
    w.bits(286 - 257, 5);
    w.bits(30 - 1, 5);
    w.bits(18 - 4, 4);
    // The code lengths' code: symbols 18 (zeros) and 1, one bit each.
    const int order[18] = {16, 17, 18, 0, 8, 7, 9, 6, 10, 5, 11, 4, 12, 3, 13, 2, 14, 1};
    for (const int symbol : order)
        w.bits(symbol == 18 || symbol == 1 ? 1 : 0, 3);
    const auto length1 = [&] { w.bits(0, 1); };                                  // code of symbol 1: 0
    const auto zeros = [&](int n) { w.bits(1, 1), w.bits(quint32(n - 11), 7); }; // symbol 18: 1
    zeros(138), zeros(118), length1();                                           // literals none, 256 (end)
    zeros(28), length1();                                                        // 285 (length 258)
    length1(), zeros(28), length1();                                             // distances 0 and 29
    for (int i = 0; i < copies; ++i) {
        w.bits(1, 1);     // 285
        w.bits(1, 1);     // distance code 29
        w.bits(8191, 13); // 24,577 + 8,191 = 32,768
    }
    w.bits(0, 1); // 256
    w.bits(1, 1); // the final block: fixed codes, empty
    w.bits(1, 2);
    w.bits(0, 7); // 256
    return w.out;
}

// Takes the workers' writes at any offset, as a file does.
class BytesOutput : public Output {
public:
    Status write(const std::uint8_t *data, std::size_t len) override {
        return writeAt(static_cast<std::uint64_t>(bytes.size()), data, len);
    }
    bool takesWritesAt() const override { return true; }
    Status writeAt(std::uint64_t offset, const std::uint8_t *data, std::size_t len) override {
        const std::lock_guard lock(mutex_);
        const auto end = static_cast<qsizetype>(offset + len);
        if (bytes.size() < end)
            bytes.resize(end);
        std::memcpy(bytes.data() + offset, data, len);
        return {};
    }
    QByteArray bytes;

private:
    std::mutex mutex_;
};

struct Result {
    Status status;
    QByteArray bytes;
};

// Inflated in parallel into a sink that expects data, its size (or the
// one declared) and CRC-32.
Result inflateInChunks(const QByteArray &compressed, const QByteArray &data, int threads, std::uint64_t chunk,
                       std::optional<std::uint64_t> declared = {}, ThreadSupply *moreThreads = nullptr) {
    const MemorySource source(compressed);
    BytesOutput out;
    const ProgressCallback none;
    const std::uint64_t size = declared.value_or(static_cast<std::uint64_t>(data.size()));
    ProgressAggregator progress(none, size);
    const StopSignal stop(nullptr);
    EntrySink sink(out, size, progress, "entry", stop);
    const std::optional<Status> s = inflateParallel(source, sink, threads, chunk, moreThreads);
    Result r;
    r.status = s ? *s : Status::fail(FailureKind::OutOfMemory, "no thread started");
    if (r.status.ok())
        r.status = sink.finish(static_cast<std::uint32_t>(
            crc32(0, reinterpret_cast<const Bytef *>(data.constData()), static_cast<uInt>(data.size()))));
    r.bytes = out.bytes;
    return r;
}

QString firstDifference(const QByteArray &a, const QByteArray &b) {
    const qsizetype n = std::min(a.size(), b.size());
    for (qsizetype i = 0; i < n; ++i)
        if (a[i] != b[i])
            return QString("first difference at byte %1 of %2/%3").arg(i).arg(a.size()).arg(b.size());
    return QString("sizes %1 and %2").arg(a.size()).arg(b.size());
}

// Threads that come free while the entry inflates: none for the first
// asks, then a few at a time, up to all there are.
class LaterThreads : public ThreadSupply {
public:
    LaterThreads(int refusals, int step, int most) : refusals_(refusals), step_(step), most_(most) {}
    int take(int most) override {
        if (most <= 0 || ++asks_ <= refusals_)
            return 0;
        const int got = std::min({most, step_, most_ - 1 - given_});
        given_ += got;
        return got;
    }
    bool grows() const override { return true; }
    int most() const override { return most_; }
    int given() const { return given_; }

private:
    const int refusals_, step_, most_;
    int asks_ = 0;
    int given_ = 0;
};

// The threads of this process now.
int threadCount() {
    int n = 0;
    if (DIR *d = ::opendir("/proc/self/task")) {
        while (dirent *e = ::readdir(d))
            n += e->d_name[0] != '.';
        ::closedir(d);
    }
    return n;
}

// The engine's parallel inflate from this compressed size and chunk up, for one test.
class LowThreshold {
public:
    LowThreshold(std::uint64_t min, std::uint64_t chunk) {
        ParallelInflateTuning &t = parallelInflateTuning();
        saved_[0] = t.minCompressed.exchange(min);
        saved_[1] = t.chunkBytes.exchange(chunk);
    }
    ~LowThreshold() {
        parallelInflateTuning().minCompressed = saved_[0];
        parallelInflateTuning().chunkBytes = saved_[1];
    }

private:
    std::uint64_t saved_[2];
};

// Text, noise and runs: every kind of block, some MiB of it.
QByteArray largeEntryData() { return text(3 << 20, 21) + noise(1 << 20, 22) + runs(2 << 20) + text(1 << 20, 23); }

forge::Entry deflated(const QByteArray &name, const QByteArray &data) {
    forge::Entry e = forge::unixFile(name, data);
    e.method = 8;
    e.raw = deflateRaw({{data}});
    return e;
}

enum class Fault { None, Cancel, SmallerSize, LargerSize, WrongCrc, DiskFull };

} // namespace

Q_DECLARE_METATYPE(Fault)

class ParallelInflateTest : public QObject {
    Q_OBJECT

private slots:
    void sameAsSerial_data() {
        QTest::addColumn<QString>("name");
        QTest::addColumn<int>("threads");
        QTest::addColumn<int>("chunk");
        for (const Case &c : kCases)
            for (int chunk : {997, 4096, 65536, 262147})
                for (int threads : {1, 2, 5, 8})
                    QTest::addRow("%s, chunks of %d, %d threads", c.name, chunk, threads)
                        << QString(c.name) << threads << chunk;
    }

    void sameAsSerial() {
        QFETCH(QString, name);
        QFETCH(int, threads);
        QFETCH(int, chunk);
        const Stream &s = stream(name.toUtf8().constData());
        const std::optional<QByteArray> serial = inflateSerial(s.compressed);
        QVERIFY(serial && *serial == s.data);
        const Result r = inflateInChunks(s.compressed, s.data, threads, static_cast<std::uint64_t>(chunk));
        QVERIFY2(r.status.ok(), r.status.reason.c_str());
        QVERIFY2(r.bytes == *serial, qPrintable(firstDifference(r.bytes, *serial)));
    }

    // Threads given to it midway become its workers: the bytes come out
    // the same wherever in the stream they join, and no more are taken
    // than there are.
    void threadsComingFreeMidway_data() {
        QTest::addColumn<QString>("name");
        QTest::addColumn<int>("refusals");
        QTest::addColumn<int>("step");
        for (const char *name : {"text", "stored blocks between compressed ones", "long runs", "full flushes",
                                 "noise repeated 20,000 bytes back"})
            for (const auto &[refusals, step] : {std::pair{0, 8}, {3, 2}, {20, 7}, {200, 1}})
                QTest::addRow("%s, none for %d asks, then %d at a time", name, refusals, step)
                    << QString(name) << refusals << step;
    }

    void threadsComingFreeMidway() {
        QFETCH(QString, name);
        QFETCH(int, refusals);
        QFETCH(int, step);
        const Stream &s = stream(name.toUtf8().constData());
        constexpr int kMost = 8;
        LaterThreads later(refusals, step, kMost);
        const Result r = inflateInChunks(s.compressed, s.data, 1, 4096, {}, &later);
        QVERIFY2(r.status.ok(), r.status.reason.c_str());
        QVERIFY2(r.bytes == s.data, qPrintable(firstDifference(r.bytes, s.data)));
        // No more than there are; given at the first chunk, most of them
        // when there are chunks enough for them.
        const auto chunks = (s.compressed.size() + 4095) / 4096;
        QVERIFY(later.given() <= kMost - 1);
        if (refusals == 0 && chunks >= kMost)
            QVERIFY2(later.given() >= kMost / 2, qPrintable(QString::number(later.given())));
    }

    // With the process's memory nearly all taken, the entry inflates on
    // as few workers as are worth it, and first passes without room to
    // keep their bytes in (or with room for only one or two at a time,
    // which wait for each other) still give the stream whole.
    void littleMemoryLeft_data() {
        QTest::addColumn<QString>("name");
        QTest::addColumn<int>("rings"); // of 4 MiB each, beside three workers'
        for (const char *name : {"text", "stored blocks between compressed ones", "noise repeated 20,000 bytes back"})
            for (int rings : {0, 1, 2})
                QTest::addRow("%s, room for %d", name, rings) << QString(name) << rings;
    }

    void littleMemoryLeft() {
        QFETCH(QString, name);
        QFETCH(int, rings);
        // Three workers at 4.25 MiB each, as the inflater counts them.
        const std::size_t left = (51u << 18) + static_cast<std::size_t>(rings) * (4u << 20) + (64u << 10);
        const MemoryShare held = takeMemory(kMemoryBudget - left, kMemoryBudget - left);
        QVERIFY(held);
        const Stream &s = stream(name.toUtf8().constData());
        const Result r = inflateInChunks(s.compressed, s.data, 4, 8192);
        QVERIFY2(r.status.ok(), r.status.reason.c_str());
        QVERIFY2(r.bytes == s.data, qPrintable(firstDifference(r.bytes, s.data)));
    }

    // A byte changed in each chunk in turn, at its start, middle or end:
    // the entry fails wherever zlib fails or inflates to other bytes, and
    // gives the same bytes where zlib does, on any number of threads (one:
    // every chunk's second pass waits for the one before it to be joined;
    // 0: one, then more as they come free).
    void damageInAnyChunk_data() {
        QTest::addColumn<QString>("name");
        QTest::addColumn<int>("where"); // of the chunk, in 1/8
        QTest::addColumn<int>("threads");
        for (const char *name : {"text", "stored blocks between compressed ones", "long runs", "full flushes",
                                 "noise repeated 20,000 bytes back"})
            for (int where : {0, 4, 7}) {
                for (int threads : {1, 3, 8})
                    QTest::addRow("%s, at %d/8 of each chunk, %d threads", name, where, threads)
                        << QString(name) << where << threads;
                QTest::addRow("%s, at %d/8 of each chunk, threads coming free", name, where)
                    << QString(name) << where << 0;
            }
    }

    void damageInAnyChunk() {
        QFETCH(QString, name);
        QFETCH(int, where);
        QFETCH(int, threads);
        const Stream &s = stream(name.toUtf8().constData());
        constexpr int kChunk = 32768;
        for (qsizetype first = 0; first < s.compressed.size(); first += kChunk) {
            const qsizetype at = std::min(first + kChunk * where / 8 + 3, s.compressed.size() - 1);
            QByteArray damaged = s.compressed;
            damaged[at] = static_cast<char>(damaged[at] ^ 0x5a);
            const std::optional<QByteArray> serial = inflateSerial(damaged);
            LaterThreads later(2, 2, 8); // for threads 0
            const Result r =
                inflateInChunks(damaged, s.data, std::max(threads, 1), kChunk, {}, threads ? nullptr : &later);
            if (serial && *serial == s.data) {
                QVERIFY2(r.status.ok() && r.bytes == s.data, qPrintable(QString("byte %1").arg(at)));
            } else {
                QVERIFY2(!r.status.ok(), qPrintable(QString("byte %1 changed, and the entry did not fail").arg(at)));
                QVERIFY(r.status.kind == FailureKind::Damaged || r.status.kind == FailureKind::CrcError);
            }
        }
    }

    // The stream cut short anywhere, inside a chunk or just before or after
    // its end: the entry fails as damaged, on any number of threads.
    void cutShortAnywhere_data() {
        QTest::addColumn<QString>("name");
        QTest::addColumn<int>("threads");
        for (const char *name : {"text", "stored blocks between compressed ones", "noise repeated 20,000 bytes back"})
            for (int threads : {1, 4})
                QTest::addRow("%s, %d threads", name, threads) << QString(name) << threads;
    }

    void cutShortAnywhere() {
        QFETCH(QString, name);
        QFETCH(int, threads);
        const Stream &s = stream(name.toUtf8().constData());
        constexpr int kChunk = 32768;
        for (qsizetype cut = 1; cut < s.compressed.size(); cut += cut < 64 ? 7 : kChunk / 3) {
            for (const qsizetype at : {cut, cut - cut % kChunk, cut - cut % kChunk + 1}) {
                if (at <= 0 || at >= s.compressed.size())
                    continue;
                const Result r = inflateInChunks(s.compressed.left(at), s.data, threads, kChunk);
                QVERIFY2(!r.status.ok(), qPrintable(QString("cut to %1 bytes, and the entry did not fail").arg(at)));
                QVERIFY2(r.status.kind == FailureKind::Damaged || r.status.kind == FailureKind::CrcError,
                         r.status.reason.c_str());
            }
        }
    }

    // A chunk that begins with a match of the farthest distance, 32,768:
    // resolved from the last byte of the window before it, as zlib does.
    void farthestMatchAtAChunkStart_data() {
        QTest::addColumn<int>("threads");
        QTest::newRow("4 threads") << 4;
        QTest::newRow("8 threads") << 8;
    }

    void farthestMatchAtAChunkStart() {
        QFETCH(int, threads);
        qsizetype boundary = 0;
        const QByteArray stream = farthestMatchAtABoundary(400, boundary);
        const std::optional<QByteArray> serial = inflateSerial(stream);
        QVERIFY(serial && serial->size() == 40000 + 400 * 258);
        const Result r = inflateInChunks(stream, *serial, threads, static_cast<std::uint64_t>(boundary));
        QVERIFY2(r.status.ok(), r.status.reason.c_str());
        QVERIFY2(r.bytes == *serial, qPrintable(firstDifference(r.bytes, *serial)));
    }

    // A stream that inflates to more than declared: its workers write
    // their chunks where they go, and none of them past the declared size;
    // the reason is the size's.
    void nothingWrittenPastTheDeclaredSize_data() {
        QTest::addColumn<int>("threads");
        QTest::newRow("4 threads") << 4;
        QTest::newRow("8 threads") << 8;
    }

    void nothingWrittenPastTheDeclaredSize() {
        QFETCH(int, threads);
        const Stream &s = stream("stored blocks between compressed ones");
        const std::uint64_t declared = static_cast<std::uint64_t>(s.data.size()) * 3 / 4;
        const Result r = inflateInChunks(s.compressed, s.data, threads, 32768, declared);
        QVERIFY(!r.status.ok());
        QCOMPARE(QString::fromStdString(r.status.reason), QString("size mismatch (more data than declared)"));
        QVERIFY2(static_cast<std::uint64_t>(r.bytes.size()) <= declared,
                 qPrintable(QString("written to %1 of %2 declared").arg(r.bytes.size()).arg(declared)));
    }

    // Through extract(): one large entry decodes on all the run's threads
    // and comes out whole; damage in any of its chunks leaves nothing under
    // its name.
    void largeEntryThroughTheEngine() {
        const LowThreshold low(256 << 10, 96 << 10);
        const QByteArray data = largeEntryData();
        forge::Entry e = deflated("big.bin", data);
        support::Sandbox box;
        const int before = threadCount();
        int most = 0;
        Options options;
        options.threads = 4;
        options.progress = [&](const Progress &) { most = std::max(most, threadCount()); };
        const Outcome o = box.extract(forge::build({e}), options);
        QVERIFY2(o.ok, qPrintable(support::describe(o)));
        QVERIFY(support::readFile(box.dest + "/big.bin") == data);
        QVERIFY(box.clean());
        // Four decoding and one writing while it was decoded.
        QVERIFY2(most >= before + 5, qPrintable(QString("%1 threads, %2 before").arg(most).arg(before)));

        const QByteArray raw = *e.raw;
        for (qsizetype at = 1000; at < raw.size(); at += 96 << 10) {
            forge::Entry damaged = e;
            damaged.raw = raw;
            (*damaged.raw)[at] = static_cast<char>(raw[at] ^ 0x5a);
            const std::optional<QByteArray> serial = inflateSerial(*damaged.raw);
            if (serial && *serial == data)
                continue;
            support::Sandbox broken;
            const Outcome bad = broken.extract(forge::build({damaged}), options);
            QVERIFY2(!bad.ok, qPrintable(QString("byte %1").arg(at)));
            QVERIFY(!QFileInfo::exists(broken.dest + "/big.bin"));
            QVERIFY(broken.clean());
        }
    }

    // One large archive among many small ones in a batch: it starts on
    // the one thread its archive has, takes on the others' threads as they
    // end, and comes out whole beside them.
    void largeArchiveAmongSmallOnes() {
        const LowThreshold low(256 << 10, 96 << 10);
        const QByteArray data = largeEntryData();
        QTemporaryDir dir;
        std::vector<std::string> archives;
        const auto add = [&](const QString &name, const QList<forge::Entry> &entries) {
            const QString path = dir.filePath(name);
            QVERIFY(support::writeFile(path, forge::build(entries)));
            archives.push_back(path.toStdString());
        };
        add("a-large.zip", {deflated("big.bin", data)});
        for (int i = 0; i < 24; ++i)
            add(QString("small%1.zip").arg(i, 2, 10, QChar('0')),
                {deflated(QString("small%1.txt").arg(i).toUtf8(), text(20000, 100 + i))});
        const QString dest = dir.filePath("dest");
        QDir().mkpath(dest);
        Options options;
        options.threads = 8;
        Batch batch(archives, dest.toStdString(), options, 8);
        for (std::size_t i = 0; i < archives.size(); ++i) {
            const Outcome o = batch.wait(i);
            QVERIFY2(o.ok, qPrintable(support::describe(o)));
        }
        QVERIFY(support::readFile(dest + "/big.bin") == data);
        for (int i = 0; i < 24; ++i)
            QCOMPARE(support::readFile(dest + QString("/small%1.txt").arg(i)), text(20000, 100 + i));
        QVERIFY(support::leftovers(dest).isEmpty());
    }

    // A large entry, on one thread (streamed, written behind) and on four
    // (inflated in parallel): each fault ends it the same way, and nothing
    // is left under its name but a whole and checked file.
    void largeEntryFaults_data() {
        QTest::addColumn<Fault>("fault");
        QTest::addColumn<int>("threads");
        QTest::addColumn<QString>("reason");
        const struct {
            const char *name;
            Fault fault;
            const char *reason;
        } faults[] = {
            {"whole", Fault::None, ""},
            {"cancelled half way", Fault::Cancel, "cancelled"},
            {"declared smaller", Fault::SmallerSize, "size mismatch (more data than declared)"},
            {"declared larger", Fault::LargerSize, "size mismatch (less data than declared)"},
            {"wrong CRC-32", Fault::WrongCrc, "CRC error"},
            {"disk full part way", Fault::DiskFull, "No space left on device"},
        };
        for (const auto &f : faults)
            for (int threads : {1, 4})
                QTest::addRow("%s, %d threads", f.name, threads) << f.fault << threads << QString(f.reason);
    }

    void largeEntryFaults() {
        QFETCH(Fault, fault);
        QFETCH(int, threads);
        QFETCH(QString, reason);
        const LowThreshold low(256 << 10, 128 << 10);
        const QByteArray data = largeEntryData();
        forge::Entry e = deflated("big.bin", data);
        if (fault == Fault::SmallerSize)
            e.declaredSize = static_cast<quint64>(data.size()) - 100000;
        if (fault == Fault::LargerSize)
            e.declaredSize = static_cast<quint64>(data.size()) + 1;
        if (fault == Fault::WrongCrc)
            e.crc = static_cast<quint32>(
                        crc32(0, reinterpret_cast<const Bytef *>(data.constData()), static_cast<uInt>(data.size())))
                ^ 1;
        QTemporaryDir dir;
        QString root = dir.path();
        if (fault == Fault::DiskFull) {
            if (::geteuid() != 0)
                QSKIP("needs root to mount a small tmpfs");
            root = dir.filePath("small");
            QDir().mkpath(root);
            if (::mount("tmpfs", QFile::encodeName(root).constData(), "tmpfs", 0, "size=16m") != 0)
                QSKIP("cannot mount a tmpfs here");
        }
        const QString dest = root + "/dest";
        QDir().mkpath(dest);
        const QString archive = dir.filePath("archive.zip");
        QVERIFY(support::writeFile(archive, forge::build({e})));
        std::atomic<bool> cancel{false};
        bool struck = false;
        Options options;
        options.threads = threads;
        options.cancel = &cancel;
        options.progress = [&](const Progress &p) {
            // The disk fills once the entry's first bytes are counted: its
            // threads write ahead of what is counted, but not by all of it.
            const std::uint64_t strikeAt = fault == Fault::DiskFull ? 1 : static_cast<std::uint64_t>(data.size() / 2);
            if (struck || p.entryBytesDone < strikeAt)
                return;
            struck = true;
            if (fault == Fault::Cancel)
                cancel = true;
            if (fault == Fault::DiskFull) {
                const int fd = ::open(QFile::encodeName(root + "/filler").constData(), O_WRONLY | O_CREAT, 0600);
                const QByteArray block(1 << 16, 'f');
                while (::write(fd, block.constData(), block.size()) > 0) {
                }
                ::close(fd);
            }
        };
        const Outcome o = support::extract(archive, dest, options);
        const bool there = QFileInfo::exists(dest + "/big.bin");
        const QStringList left = support::leftovers(dest);
        if (fault == Fault::DiskFull)
            ::umount2(QFile::encodeName(root).constData(), MNT_DETACH);
        QVERIFY2(left.isEmpty(), qPrintable(left.join(' ')));
        if (fault == Fault::None) {
            QVERIFY2(o.ok, qPrintable(support::describe(o)));
            QVERIFY(support::readFile(dest + "/big.bin") == data);
            return;
        }
        QVERIFY2(!o.ok && QString::fromStdString(o.reason).endsWith(reason), qPrintable(support::describe(o)));
        QVERIFY(!there);
    }
};

QTEST_GUILESS_MAIN(ParallelInflateTest)
#include "tst_parallel_inflate.moc"
