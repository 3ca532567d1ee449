// Shrink (method 1) and Implode (method 6), which no tool at hand writes:
// archives from PKZIP-era writers, and streams of the small encoders below,
// which use all of both formats: code widening up to 13 bits, partial clears
// and the reuse of freed codes; both windows, both tree counts, long and
// overlapping matches.
#include "engine/support.h"
#include "engine/zipforge.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QRandomGenerator>
#include <QTest>

#include <algorithm>
#include <numeric>
#include <unordered_map>
#include <vector>

using namespace quarrix::archive;

namespace {

using support::Sandbox;

constexpr quint16 kShrink = 1;
constexpr quint16 kImplode = 6;
constexpr quint16 kLargeWindow = 0x0002; // general purpose bits of Implode
constexpr quint16 kLiteralTree = 0x0004;

// Bits LSB first, as both formats store them.
class BitWriter {
public:
    void put(quint32 value, unsigned n) {
        acc_ |= quint64(value & ((quint64(1) << n) - 1)) << count_;
        for (count_ += n; count_ >= 8; count_ -= 8, acc_ >>= 8)
            out_.append(char(acc_ & 0xff));
    }
    // A code whose first bit is its highest.
    void putCode(quint32 code, unsigned n) {
        quint32 reversed = 0;
        for (unsigned i = 0; i < n; ++i)
            reversed |= ((code >> (n - 1 - i)) & 1u) << i;
        put(reversed, n);
    }
    QByteArray bytes() const {
        QByteArray out = out_;
        if (count_ > 0)
            out.append(char(acc_ & 0xff));
        return out;
    }

private:
    QByteArray out_;
    quint64 acc_ = 0;
    unsigned count_ = 0;
};

// ---- Shrink ----

struct ShrinkStats {
    unsigned maxBits = 9;
    int partialClears = 0;
    int reusedCodes = 0;   // made again after a partial clear freed them
    int orphans = 0;       // made from a code that a partial clear had just freed
    int ownPrefix = 0;     // of which made with their own number as the prefix
    int justMadeCodes = 0; // sent before the decoder can know them (the KwKwK case)
};

// LZW as PKZIP's Shrink. The decoder makes each code one step later than an
// encoder does, so this one keeps the decoder's table: a partial clear comes
// between sending a string and making its code, which the decoder then
// makes after the clear, with the lowest free code, from the code sent
// before even when the clear freed that one. A code is a prefix code and a
// byte, so such a code means something again once its prefix is made again.
class Shrinker {
public:
    // clearEvery: also clear partially after this many codes (0: only when full).
    explicit Shrinker(int clearEvery = 0) : clearEvery_(clearEvery) {}

    QByteArray run(const QByteArray &data) {
        const auto *p = reinterpret_cast<const quint8 *>(data.constData());
        if (data.isEmpty())
            return {};
        int w = p[0];
        for (qsizetype i = 1; i < data.size(); ++i) {
            const auto found = children_.find(key(w, p[i]));
            if (found != children_.end()) {
                w = found->second;
                continue;
            }
            send(w);
            ++sinceClear_;
            if (nextFree_ == kCodes || (clearEvery_ > 0 && sinceClear_ >= clearEvery_))
                partialClear();
            make(w, p[i]);
            w = p[i];
        }
        send(w);
        return out_.bytes();
    }

    ShrinkStats stats;

private:
    static constexpr int kCodes = 8192;
    static constexpr int kFirstFree = 257;
    static constexpr int kUnused = -1;

    static quint32 key(int prefix, quint8 byte) { return quint32(prefix) << 8 | byte; }
    bool inUse(int code) const { return code < 256 || prefix_[code] != kUnused; }

    void send(int code) {
        while (code >= 1 << bits_) {
            out_.put(256, bits_);
            out_.put(1, bits_);
            stats.maxBits = ++bits_;
        }
        if (code == lastMade_)
            ++stats.justMadeCodes;
        out_.put(quint32(code), bits_);
    }

    void make(int prefix, quint8 byte) {
        lastMade_ = -1;
        if (nextFree_ == kCodes)
            return;
        const int code = nextFree_;
        if (code <= highestMade_)
            ++stats.reusedCodes;
        highestMade_ = std::max(highestMade_, code);
        if (!inUse(prefix)) {
            ++stats.orphans;
            stats.ownPrefix += prefix == code;
        }
        prefix_[code] = prefix;
        suffix_[code] = byte;
        children_[key(prefix, byte)] = code;
        lastMade_ = code;
        while (nextFree_ < kCodes && prefix_[nextFree_] != kUnused)
            ++nextFree_;
    }

    // Frees every code that is no code's prefix.
    void partialClear() {
        out_.put(256, bits_);
        out_.put(2, bits_);
        ++stats.partialClears;
        sinceClear_ = 0;
        std::vector<bool> isPrefix(kCodes);
        for (int c = kFirstFree; c < kCodes; ++c)
            if (prefix_[c] != kUnused)
                isPrefix[prefix_[c]] = true;
        for (int c = kFirstFree; c < kCodes; ++c)
            if (prefix_[c] != kUnused && !isPrefix[c]) {
                children_.erase(key(prefix_[c], suffix_[c]));
                prefix_[c] = kUnused;
            }
        nextFree_ = kFirstFree;
        while (nextFree_ < kCodes && prefix_[nextFree_] != kUnused)
            ++nextFree_;
    }

    const int clearEvery_;
    int sinceClear_ = 0;
    unsigned bits_ = 9;
    int nextFree_ = kFirstFree;
    int highestMade_ = 0;
    int lastMade_ = -1;
    std::vector<int> prefix_ = std::vector<int>(kCodes, kUnused);
    std::vector<quint8> suffix_ = std::vector<quint8>(kCodes);
    std::unordered_map<quint32, int> children_; // prefix << 8 | byte -> code
    BitWriter out_;
};

// Codes of 9 bits, as a hostile stream writes them before any widening.
QByteArray nineBitCodes(std::initializer_list<int> codes) {
    BitWriter w;
    for (int c : codes)
        w.put(quint32(c), 9);
    return w.bytes();
}

// ---- Implode ----

constexpr int kLengthSymbols = 64;
constexpr int kDistanceSymbols = 64;
constexpr int kLiteralSymbols = 256;
constexpr int kLengthEscape = 63;
constexpr int kMaxCodeBits = 16;

struct Token {
    int length = 0; // 0: a literal
    int distance = 0;
    quint8 literal = 0;
};

struct ImplodeStats {
    int matches = 0;
    int longMatches = 0; // with the 8 extra length bits
    int overlapping = 0; // copying bytes they make themselves
    int farMatches = 0;  // beyond the 4 KiB window
};

struct ImplodeFormat {
    int window, lowBits, minMatch, maxMatch;
    bool literalTree;
    explicit ImplodeFormat(quint16 flags)
        : window(flags & kLargeWindow ? 8192 : 4096), lowBits(flags & kLargeWindow ? 7 : 6),
          minMatch(flags & kLiteralTree ? 3 : 2), maxMatch(minMatch + kLengthEscape + 255),
          literalTree(flags & kLiteralTree) {}
};

// Greedy LZ77 with hash chains over the first two bytes.
std::vector<Token> parse(const QByteArray &data, const ImplodeFormat &f) {
    const auto *p = reinterpret_cast<const quint8 *>(data.constData());
    const int n = int(data.size());
    std::vector<int> head(1 << 16, -1), prev(std::size_t(n), -1);
    auto insert = [&](int pos) {
        if (pos + 1 < n) {
            const int h = p[pos] << 8 | p[pos + 1];
            prev[std::size_t(pos)] = head[std::size_t(h)];
            head[std::size_t(h)] = pos;
        }
    };
    std::vector<Token> tokens;
    for (int pos = 0; pos < n;) {
        int bestLen = 0, bestDist = 0;
        if (pos + 1 < n) {
            const int limit = std::min(f.maxMatch, n - pos);
            int cand = head[std::size_t(p[pos] << 8 | p[pos + 1])];
            for (int chain = 0; cand >= 0 && pos - cand <= f.window && chain < 24; ++chain) {
                int len = 0;
                while (len < limit && p[cand + len] == p[pos + len])
                    ++len;
                if (len > bestLen) {
                    bestLen = len;
                    bestDist = pos - cand;
                }
                cand = prev[std::size_t(cand)];
            }
        }
        if (bestLen >= f.minMatch) {
            tokens.push_back({bestLen, bestDist, 0});
            for (int i = 0; i < bestLen; ++i)
                insert(pos + i);
            pos += bestLen;
        } else {
            tokens.push_back({0, 0, p[pos]});
            insert(pos++);
        }
    }
    return tokens;
}

// Code lengths of a Shannon-Fano tree over all symbols (each gets a code):
// symbols by falling weight, each group split where its halves weigh most
// alike, and no code longer than 16 bits.
std::vector<int> shannonFano(const std::vector<quint64> &counts) {
    const int n = int(counts.size());
    std::vector<int> order(counts.size());
    std::iota(order.begin(), order.end(), 0);
    std::stable_sort(order.begin(), order.end(), [&](int a, int b) { return counts[a] > counts[b]; });
    std::vector<quint64> sum(std::size_t(n) + 1, 0); // prefix sums of weight (count + 1)
    for (int i = 0; i < n; ++i)
        sum[i + 1] = sum[i] + counts[order[i]] + 1;
    std::vector<int> lengths(counts.size());
    auto split = [&](auto &self, int lo, int hi, int depth) -> void {
        if (hi - lo == 1) {
            lengths[order[lo]] = depth;
            return;
        }
        const int room = 1 << (kMaxCodeBits - depth - 1); // symbols a half can hold
        int best = -1;
        quint64 bestGap = ~quint64(0);
        for (int k = lo + 1; k < hi; ++k) {
            if (k - lo > room || hi - k > room)
                continue;
            const quint64 left = sum[k] - sum[lo], right = sum[hi] - sum[k];
            const quint64 gap = left > right ? left - right : right - left;
            if (gap < bestGap) {
                bestGap = gap;
                best = k;
            }
        }
        self(self, lo, best, depth + 1);
        self(self, best, hi, depth + 1);
    };
    split(split, 0, n, 0);
    return lengths;
}

// The stored tree: runs of equal lengths, at most 16 symbols each.
QByteArray treeBytes(const std::vector<int> &lengths) {
    QByteArray runs;
    for (std::size_t i = 0; i < lengths.size();) {
        std::size_t j = i;
        while (j < lengths.size() && j - i < 16 && lengths[j] == lengths[i])
            ++j;
        runs.append(char((j - i - 1) << 4 | (lengths[i] - 1)));
        i = j;
    }
    return char(runs.size() - 1) + runs;
}

// Each symbol's code, first bit highest: by length, the longest counted up
// from zero first, ties in symbol order.
std::vector<quint32> treeCodes(const std::vector<int> &lengths) {
    std::vector<int> order(lengths.size());
    std::iota(order.begin(), order.end(), 0);
    std::stable_sort(order.begin(), order.end(), [&](int a, int b) { return lengths[a] < lengths[b]; });
    std::vector<quint32> codes(lengths.size());
    quint32 code = 0;
    for (std::size_t i = order.size(); i-- > 0;) {
        const int len = lengths[order[i]];
        codes[order[i]] = code >> (kMaxCodeBits - len);
        code += 1u << (kMaxCodeBits - len);
    }
    return codes;
}

QByteArray implodeTokens(const std::vector<Token> &tokens, quint16 flags, ImplodeStats *stats = nullptr) {
    const ImplodeFormat f(flags);
    std::vector<quint64> literalCounts(kLiteralSymbols), lengthCounts(kLengthSymbols), distCounts(kDistanceSymbols);
    for (const Token &t : tokens) {
        if (t.length == 0) {
            ++literalCounts[t.literal];
            continue;
        }
        ++lengthCounts[std::min(t.length - f.minMatch, kLengthEscape)];
        ++distCounts[(t.distance - 1) >> f.lowBits];
        if (stats) {
            ++stats->matches;
            stats->longMatches += t.length - f.minMatch >= kLengthEscape;
            stats->overlapping += t.distance < t.length;
            stats->farMatches += t.distance > 4096;
        }
    }
    const std::vector<int> literalLengths = shannonFano(literalCounts), lengthLengths = shannonFano(lengthCounts),
                           distLengths = shannonFano(distCounts);
    const std::vector<quint32> literalCodes = treeCodes(literalLengths), lengthCodes = treeCodes(lengthLengths),
                               distCodes = treeCodes(distLengths);
    BitWriter w;
    QByteArray trees;
    if (f.literalTree)
        trees += treeBytes(literalLengths);
    trees += treeBytes(lengthLengths) + treeBytes(distLengths);
    for (char c : std::as_const(trees))
        w.put(quint8(c), 8);
    for (const Token &t : tokens) {
        if (t.length == 0) {
            w.put(1, 1);
            if (f.literalTree)
                w.putCode(literalCodes[t.literal], unsigned(literalLengths[t.literal]));
            else
                w.put(t.literal, 8);
            continue;
        }
        w.put(0, 1);
        const int d = t.distance - 1;
        w.put(quint32(d), unsigned(f.lowBits));
        const int high = d >> f.lowBits;
        w.putCode(distCodes[high], unsigned(distLengths[high]));
        const int extra = t.length - f.minMatch;
        const int sym = std::min(extra, kLengthEscape);
        w.putCode(lengthCodes[sym], unsigned(lengthLengths[sym]));
        if (sym == kLengthEscape)
            w.put(quint32(extra - kLengthEscape), 8);
    }
    return w.bytes();
}

QByteArray implode(const QByteArray &data, quint16 flags, ImplodeStats *stats = nullptr) {
    return implodeTokens(parse(data, ImplodeFormat(flags)), flags, stats);
}

// A hostile Implode stream: the given tree bytes, then the given bits.
QByteArray implodeRaw(const QByteArray &trees, std::initializer_list<std::pair<quint32, unsigned>> bits) {
    BitWriter w;
    for (char c : trees)
        w.put(quint8(c), 8);
    for (auto [value, n] : bits)
        w.put(value, n);
    return w.bytes();
}

// ---- Contents and archives ----

QByteArray randomBytes(qsizetype size, quint32 seed) {
    QByteArray out(size, Qt::Uninitialized);
    QRandomGenerator gen(seed);
    for (char &c : out)
        c = char(gen.bounded(256));
    return out;
}

// Runs of one byte and repeats of short patterns: long and overlapping matches.
QByteArray repetitive(qsizetype size) {
    QByteArray out;
    for (int i = 0; out.size() < size; ++i)
        out += QByteArray(1 + i % 700, char('a' + i % 3)) + QByteArray("xyz").repeated(i % 50);
    out.truncate(size);
    return out;
}

QByteArray archive(const QByteArray &data, quint16 method, quint16 flags, const QByteArray &raw,
                   std::optional<quint64> declaredSize = {}) {
    forge::Entry e = forge::unixFile("f.bin", data);
    e.method = method;
    e.flags = flags;
    e.raw = raw;
    e.declaredSize = declaredSize;
    return forge::build({e, forge::unixFile("after.txt", "after")});
}

QString implodeName(quint16 flags) {
    return QString("Implode %1K %2 trees").arg(flags & kLargeWindow ? 8 : 4).arg(flags & kLiteralTree ? 3 : 2);
}

const quint16 kImplodeVariants[] = {0, kLargeWindow, kLiteralTree, kLargeWindow | kLiteralTree};

QString fixturesDir() { return qEnvironmentVariable("QUARRIX_SOURCE_DIR") + "/../shared/fixtures/legacy-methods"; }

// The raw data, flags and contents of an entry of an archive beside the
// project, or nothing when it is not there.
struct StoredEntry {
    QByteArray raw;
    quint16 method = 0, flags = 0;
    QByteArray data;
};

std::optional<StoredEntry> fixtureEntry(const QString &archiveName, const QByteArray &name) {
    const QByteArray zip = support::readFile(fixturesDir() + "/" + archiveName);
    const auto u16 = [&](qsizetype at) { return quint16(quint8(zip[at]) | quint8(zip[at + 1]) << 8); };
    const auto u32 = [&](qsizetype at) { return quint32(u16(at)) | quint32(u16(at + 2)) << 16; };
    const qsizetype eocd = zip.lastIndexOf("PK\x05\x06");
    if (eocd < 0)
        return std::nullopt;
    qsizetype at = u32(eocd + 16);
    for (unsigned n = u16(eocd + 10); n > 0; --n) {
        const quint16 nameLen = u16(at + 28);
        if (zip.mid(at + 46, nameLen) == name) {
            const quint32 local = u32(at + 42);
            StoredEntry e;
            e.method = u16(at + 10);
            e.flags = u16(at + 8);
            e.raw = zip.mid(local + 30 + u16(local + 26) + u16(local + 28), u32(at + 20));
            QTemporaryDir dest;
            if (!support::extract(fixturesDir() + "/" + archiveName, dest.path()).ok)
                return std::nullopt;
            e.data = support::readFile(dest.filePath(QString::fromUtf8(name)));
            return e;
        }
        at += 46 + nameLen + u16(at + 30) + u16(at + 32);
    }
    return std::nullopt;
}

// Another program's reading of the archive's first entry, or nothing without it.
std::optional<QByteArray> readWith(const QString &tool, const QString &archivePath) {
    if (!support::haveTool(tool))
        return std::nullopt;
    const QStringList args =
        tool == "7z" ? QStringList{"x", "-so", archivePath, "f.bin"} : QStringList{"-p", archivePath, "f.bin"};
    return support::run(tool, args).out;
}

} // namespace

class LegacyMethodsTest : public QObject {
    Q_OBJECT

private slots:
    // Each entry of the archives beside the project, by the SHA-256 its
    // README gives.
    void realArchives_data() {
        QTest::addColumn<QString>("archive");
        QTest::addColumn<QString>("entry");
        QTest::addColumn<QByteArray>("sha256");
        QFile readme(fixturesDir() + "/README.md");
        if (!readme.open(QIODevice::ReadOnly)) {
            QTest::newRow("no fixtures") << QString() << QString() << QByteArray();
            return;
        }
        // | archive | method | entry | SHA-256 of the entry's data |
        int rows = 0;
        for (const QByteArray &line : readme.readAll().split('\n')) {
            const QList<QByteArray> cells = line.split('|');
            if (cells.size() < 6 || !cells[1].trimmed().endsWith(".zip"))
                continue;
            const QString name = QString::fromUtf8(cells[1].trimmed());
            const QString entry = QString::fromUtf8(cells[3].trimmed());
            QTest::addRow("%s %s", qPrintable(name), qPrintable(entry)) << name << entry << cells[4].trimmed();
            ++rows;
        }
        QVERIFY2(rows >= 3, "the fixtures' README lists no entries");
    }

    void realArchives() {
        QFETCH(QString, archive);
        QFETCH(QString, entry);
        QFETCH(QByteArray, sha256);
        if (archive.isEmpty())
            QSKIP(qPrintable("no archives at " + fixturesDir()));
        QTemporaryDir dest;
        const Outcome o = support::extract(fixturesDir() + "/" + archive, dest.path());
        QVERIFY2(o.ok, qPrintable(support::describe(o)));
        const QByteArray bytes = support::readFile(dest.filePath(entry));
        QCOMPARE(QCryptographicHash::hash(bytes, QCryptographicHash::Sha256).toHex(), sha256);
    }

    void shrinkRoundTrip_data() {
        QTest::addColumn<QByteArray>("data");
        QTest::addColumn<int>("clearEvery");
        QTest::addColumn<bool>("fillsTable"); // so 13-bit codes, partial clears and reuse
        QTest::addColumn<bool>("orphans");    // codes made from a code the clear before freed
        QTest::addColumn<bool>("ownPrefix");  // of which some from their own number
        QTest::newRow("empty") << QByteArray() << 0 << false << false << false;
        QTest::newRow("1 byte") << QByteArray("x") << 0 << false << false << false;
        QTest::newRow("one byte repeated") << QByteArray(100000, 'a') << 0 << false << false << false;
        QTest::newRow("text, 1.5 MiB") << support::seededText(1536 * 1024, 3) << 0 << true << true << false;
        QTest::newRow("text, cleared every 1000 codes")
            << support::seededText(300000, 4) << 1000 << false << true << false;
        QTest::newRow("text, cleared every 300 codes")
            << support::seededText(300000, 4) << 300 << false << true << true;
        QTest::newRow("repetitive") << repetitive(400000) << 0 << false << false << false;
        QTest::newRow("random") << randomBytes(200000, 1) << 0 << true << true << false;
    }

    // Both readers of ours agree with our encoder, and 7z and unzip as well where installed.
    void shrinkRoundTrip() {
        QFETCH(QByteArray, data);
        QFETCH(int, clearEvery);
        QFETCH(bool, fillsTable);
        QFETCH(bool, orphans);
        QFETCH(bool, ownPrefix);
        Shrinker shrinker(clearEvery);
        const QByteArray raw = shrinker.run(data);
        const ShrinkStats &st = shrinker.stats;
        if (fillsTable) {
            QCOMPARE(st.maxBits, 13u);
            QVERIFY(st.partialClears > 0);
            QVERIFY(st.reusedCodes > 0);
        }
        if (clearEvery > 0)
            QVERIFY(st.partialClears > 1);
        if (orphans)
            QVERIFY(st.orphans > 0);
        if (ownPrefix)
            QVERIFY(st.ownPrefix > 0);
        if (data.size() > 2)
            QVERIFY(st.justMadeCodes > 0);

        Sandbox box;
        const Outcome o = box.extract(archive(data, kShrink, 0, raw));
        QVERIFY2(o.ok, qPrintable(support::describe(o)));
        QVERIFY(support::readFile(box.dest + "/f.bin") == data);
        QCOMPARE(support::readFile(box.dest + "/after.txt"), QByteArray("after"));
        for (const QString tool : {"7z", "unzip"})
            if (const auto theirs = readWith(tool, box.archive()))
                QVERIFY2(*theirs == data, qPrintable(tool + " reads it otherwise"));
    }

    // After a partial clear, the code made from the freed code sent last
    // means that code's new string once it is made again: 257 "ab", 258
    // "bc" and 259 "cb" are freed, 257 is made from 258, 258 again as "ab",
    // so 257 is "aba". 7z and unzip read it so too.
    void shrinkCodeOfARemadePrefix() {
        const QByteArray data = "abcbcababa";
        Sandbox box;
        const Outcome o = box.extract(archive(data, kShrink, 0, nineBitCodes({97, 98, 99, 258, 256, 2, 97, 98, 257})));
        QVERIFY2(o.ok, qPrintable(support::describe(o)));
        QCOMPARE(support::readFile(box.dest + "/f.bin"), data);
    }

    void implodeRoundTrip_data() {
        QTest::addColumn<QByteArray>("data");
        QTest::addColumn<quint16>("flags");
        // Matches with extra length bits and overlapping ones; matches beyond 4 KiB.
        QTest::addColumn<bool>("longMatches");
        QTest::addColumn<bool>("farMatches");
        const QByteArray text = support::seededText(1536 * 1024, 5); // more than one output chunk
        const QByteArray rep = repetitive(300000);
        const QByteArray random = randomBytes(100000, 2);
        const QByteArray farRepeats = randomBytes(6000, 3).repeated(5);
        for (quint16 flags : kImplodeVariants) {
            const QByteArray name = implodeName(flags).toUtf8();
            const bool large = flags & kLargeWindow;
            QTest::addRow("%s, empty", name.constData()) << QByteArray() << flags << false << false;
            QTest::addRow("%s, 1 byte", name.constData()) << QByteArray("x") << flags << false << false;
            QTest::addRow("%s, text", name.constData()) << text << flags << false << false;
            QTest::addRow("%s, repetitive", name.constData()) << rep << flags << true << false;
            QTest::addRow("%s, random", name.constData()) << random << flags << false << false;
            QTest::addRow("%s, repeats 6000 bytes apart", name.constData()) << farRepeats << flags << false << large;
        }
    }

    void implodeRoundTrip() {
        QFETCH(QByteArray, data);
        QFETCH(quint16, flags);
        QFETCH(bool, longMatches);
        QFETCH(bool, farMatches);
        ImplodeStats stats;
        const QByteArray raw = implode(data, flags, &stats);
        if (data.size() > 1000)
            QVERIFY(stats.matches > 0);
        if (longMatches) {
            QVERIFY(stats.longMatches > 0);
            QVERIFY(stats.overlapping > 0);
        }
        if (farMatches)
            QVERIFY(stats.farMatches > 0);

        Sandbox box;
        const Outcome o = box.extract(archive(data, kImplode, flags, raw));
        QVERIFY2(o.ok, qPrintable(support::describe(o)));
        QVERIFY(support::readFile(box.dest + "/f.bin") == data);
        QCOMPARE(support::readFile(box.dest + "/after.txt"), QByteArray("after"));
        for (const QString tool : {"7z", "unzip"})
            if (const auto theirs = readWith(tool, box.archive()))
                QVERIFY2(*theirs == data, qPrintable(tool + " reads it otherwise"));
    }

    // Good streams damaged: the entry fails with a reason, leaves nothing,
    // and the entry after it is extracted.
    void damaged_data() {
        QTest::addColumn<QByteArray>("archive");
        QTest::addColumn<QString>("reason"); // part of the entry's reason; empty: any

        const QByteArray text = support::seededText(200000, 6);
        struct Variant {
            QString name;
            quint16 method, flags;
            QByteArray raw;
        };
        std::vector<Variant> variants{{"Shrink", kShrink, 0, Shrinker().run(text)}};
        for (quint16 flags : kImplodeVariants)
            variants.push_back({implodeName(flags), kImplode, flags, implode(text, flags)});
        for (const Variant &v : variants) {
            const QByteArray nameBytes = v.name.toUtf8();
            const char *name = nameBytes.constData();
            for (qsizetype at : {qsizetype(0), qsizetype(3), v.raw.size() / 2, v.raw.size() - 2}) {
                QByteArray flipped = v.raw;
                flipped[at] = char(~flipped[at]);
                QTest::addRow("%s, byte %lld flipped", name, qlonglong(at))
                    << archive(text, v.method, v.flags, flipped) << QString();
            }
            QTest::addRow("%s, half of it", name)
                << archive(text, v.method, v.flags, v.raw.left(v.raw.size() / 2)) << "cut short";
            QTest::addRow("%s, 2 bytes short", name)
                << archive(text, v.method, v.flags, v.raw.chopped(2)) << "cut short";
            QTest::addRow("%s, declares more", name)
                << archive(text, v.method, v.flags, v.raw, text.size() + 1000) << QString();
            QTest::addRow("%s, declares less", name)
                << archive(text, v.method, v.flags, v.raw, text.size() - 1000) << QString();
        }
        // Implode without the literal tree, as Implode with it: other trees than stored.
        const QByteArray raw = implode(text, 0);
        QTest::newRow("Implode, flags of another variant") << archive(text, kImplode, kLiteralTree, raw) << QString();
    }

    void damaged() {
        QFETCH(QByteArray, archive);
        QFETCH(QString, reason);
        Sandbox box;
        const Outcome o = box.extract(archive);
        QVERIFY(!o.ok);
        const EntryProblem *p = support::problemFor(o, "f.bin");
        QVERIFY2(p, qPrintable(support::describe(o)));
        QVERIFY(!p->reason.empty());
        QVERIFY2(QString::fromStdString(p->reason).contains(reason), p->reason.c_str());
        QCOMPARE(QDir(box.dest).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot),
                 QStringList{"after.txt"});
        QVERIFY(box.clean());
    }

    // Compressed data that goes on past the declared size. The bits that
    // fill up the last byte may follow the last code, and in Shrink control
    // codes (they make no bytes); anything more fails the entry as holding
    // more than it declares. 7z passes and fails the same ones (unzip lets
    // some Shrink ones pass: codes past the declared size, a byte too few
    // for a code, an unknown control code).
    void dataPastTheEnd_data() {
        QTest::addColumn<QByteArray>("archive");
        QTest::addColumn<bool>("passes");

        const QByteArray text = support::seededText(100000, 7);
        struct Variant {
            QString name;
            StoredEntry entry;
        };
        std::vector<Variant> variants{{"Shrink", {Shrinker().run(text), kShrink, 0, text}}};
        for (quint16 flags : kImplodeVariants)
            variants.push_back({implodeName(flags), {implode(text, flags), kImplode, flags, text}});
        // As PKZIP wrote them, a few bits after the last code in its byte.
        if (const auto e = fixtureEntry("shrunk.zip", "TEST1.XML"))
            variants.push_back({"PKZIP's Shrink", *e});
        if (const auto e = fixtureEntry("imploded-8k-3trees.zip", "LICENSE.TXT"))
            variants.push_back({"PKZIP's Implode", *e});
        const QByteArray noise = randomBytes(1000, 9);
        for (const Variant &v : variants) {
            const QByteArray nameBytes = v.name.toUtf8();
            const char *name = nameBytes.constData();
            const StoredEntry &e = v.entry;
            auto with = [&](const QByteArray &raw, std::optional<quint64> size = {}) {
                return archive(e.data, e.method, e.flags, raw, size);
            };
            QTest::addRow("%s, as written", name) << with(e.raw) << true;
            QTest::addRow("%s, a zero byte added", name) << with(e.raw + QByteArray(1, '\0')) << false;
            QTest::addRow("%s, 16 bytes added", name) << with(e.raw + noise.left(16)) << false;
            QTest::addRow("%s, 1000 bytes added", name) << with(e.raw + noise) << false;
            // Shrink writes whole strings: the one across the declared size fails as it is written.
            if (e.method == kImplode)
                QTest::addRow("%s, declares half its size", name) << with(e.raw, e.data.size() / 2) << false;
        }

        // 8 codes of 9 bits end on a byte boundary: a byte more is less
        // than a code, but no padding.
        const QByteArray eight = "abcdefgh";
        const QByteArray eightCodes = nineBitCodes({97, 98, 99, 100, 101, 102, 103, 104});
        QTest::newRow("Shrink ending on a byte boundary, a byte added")
            << archive(eight, kShrink, 0, eightCodes + QByteArray(1, '\0')) << false;
        QTest::newRow("Shrink, a code past the declared size")
            << archive("abc", kShrink, 0, nineBitCodes({97, 98, 99, 97})) << false;
        QTest::newRow("Shrink, a partial clear after the last code")
            << archive("abc", kShrink, 0, nineBitCodes({97, 98, 99, 256, 2})) << true;
        QTest::newRow("Shrink, a widening after the last code")
            << archive("abc", kShrink, 0, nineBitCodes({97, 98, 99, 256, 1})) << true;
        QTest::newRow("Shrink, a code after a partial clear after the last code")
            << archive("abc", kShrink, 0, nineBitCodes({97, 98, 99, 256, 2, 97})) << false;
        QTest::newRow("Shrink, an escape after the last code, not a control code")
            << archive("abc", kShrink, 0, nineBitCodes({97, 98, 99, 256, 3})) << false;
        // 8 plain literals of 9 bits each after the trees, which are whole bytes.
        std::vector<Token> literals;
        for (char c : eight)
            literals.push_back({0, 0, quint8(c)});
        QTest::newRow("Implode ending on a byte boundary, a byte added")
            << archive(eight, kImplode, 0, implodeTokens(literals, 0) + QByteArray(1, '\0')) << false;
    }

    void dataPastTheEnd() {
        QFETCH(QByteArray, archive);
        QFETCH(bool, passes);
        Sandbox box;
        const Outcome o = box.extract(archive);
        QCOMPARE(support::readFile(box.dest + "/after.txt"), QByteArray("after"));
        QVERIFY(box.clean());
        if (support::haveTool("7z"))
            QVERIFY2((support::run("7z", {"t", box.archive(), "f.bin"}).code == 0) == passes, "7z sees it otherwise");
        if (passes) {
            QVERIFY2(o.ok, qPrintable(support::describe(o)));
            QVERIFY(QFile::exists(box.dest + "/f.bin"));
            return;
        }
        const EntryProblem *p = support::problemFor(o, "f.bin");
        QVERIFY2(p, qPrintable(support::describe(o)));
        QCOMPARE(p->kind, FailureKind::CrcError);
        QCOMPARE(p->reason, std::string("size mismatch (more data than declared)"));
        QVERIFY(!QFile::exists(box.dest + "/f.bin"));
    }

    // Streams no encoder writes, each refused as invalid.
    void hostile_data() {
        QTest::addColumn<QByteArray>("archive");
        QTest::addColumn<QString>("reason");
        const QByteArray data(20, 'a'); // the size and CRC they claim
        auto shrunk = [&](const QByteArray &raw) { return archive(data, kShrink, 0, raw); };
        const QString shrink = "invalid Shrink data";
        QTest::newRow("Shrink, control code 3") << shrunk(nineBitCodes({97, 256, 3})) << shrink;
        QTest::newRow("Shrink, control code 0") << shrunk(nineBitCodes({97, 256, 0})) << shrink;
        QTest::newRow("Shrink, escape escaped") << shrunk(nineBitCodes({97, 256, 256})) << shrink;
        {
            BitWriter w;
            w.put(97, 9);
            for (unsigned bits = 9; bits <= 13; ++bits) {
                w.put(256, bits);
                w.put(1, bits);
            }
            w.put(97, 14);
            QTest::newRow("Shrink, widened past 13 bits") << shrunk(w.bytes()) << shrink;
        }
        QTest::newRow("Shrink, code not yet made") << shrunk(nineBitCodes({97, 98, 300})) << shrink;
        QTest::newRow("Shrink, first code not a byte") << shrunk(nineBitCodes({257, 97})) << shrink;
        // 257 "ab" and 258 "bc" are leaves, freed by the clear; 257 is the next to make.
        QTest::newRow("Shrink, code freed by a partial clear")
            << shrunk(nineBitCodes({97, 98, 99, 256, 2, 258})) << shrink;
        // 257 "ab", 258 "bc" and 259 "cb" are freed; 258 was sent last, so
        // the code made next, 257, extends the free 258.
        QTest::newRow("Shrink, code made from a free code")
            << shrunk(nineBitCodes({97, 98, 99, 258, 256, 2, 97, 257})) << shrink;
        // 257 "ab" was sent last and freed, then made again from itself.
        QTest::newRow("Shrink, code that is its own prefix")
            << shrunk(nineBitCodes({97, 98, 257, 256, 2, 97, 257})) << shrink;
        QTest::newRow("Shrink, freed code sent again") << shrunk(nineBitCodes({97, 98, 257, 256, 2, 257})) << shrink;

        const QString implode = "invalid Implode data";
        auto imploded = [&](quint16 flags, const QByteArray &raw) { return archive(data, kImplode, flags, raw); };
        // 64 symbols of 6 bits: a complete tree.
        const QByteArray six = QByteArray::fromHex("03f5f5f5f5");
        QTest::newRow("Implode, over-subscribed tree")
            << imploded(0, implodeRaw(QByteArray::fromHex("03f0f0f0f0") + six, {{1, 1}, {97, 8}})) << implode;
        QTest::newRow("Implode, over-subscribed literal tree") << imploded(
            kLiteralTree, implodeRaw(QByteArray(1, '\x0f') + QByteArray(16, '\xf0') + six + six, {{1, 1}, {0, 8}}))
                                                               << implode;
        QTest::newRow("Implode, more lengths than symbols")
            << imploded(0, implodeRaw(QByteArray::fromHex("04f5f5f5f5f5") + six, {{1, 1}, {97, 8}})) << implode;
        QTest::newRow("Implode, fewer lengths than symbols")
            << imploded(0, implodeRaw(QByteArray::fromHex("02f5f5f5") + six, {{1, 1}, {97, 8}})) << implode;
        // One 6-bit and 63 7-bit codes: counted from the longest, the 6-bit
        // code would begin like the last 7-bit one.
        QTest::newRow("Implode, overlapping codes")
            << imploded(0, implodeRaw(QByteArray::fromHex("0405f6f6f6e6") + six, {{1, 1}, {97, 8}})) << implode;
        // A literal, then a match whose distance code begins with a 1 bit: 64
        // codes of 7 bits fill half the tree, and all begin with a 0 bit.
        QTest::newRow("Implode, code the tree lacks") << imploded(
            0, implodeRaw(six + QByteArray::fromHex("03f6f6f6f6"), {{1, 1}, {97, 8}, {0, 1}, {0, 6}, {1, 7}, {0, 16}}))
                                                      << implode;
        QTest::newRow("Implode, distance before the start")
            << imploded(0, implodeTokens({{0, 0, 'a'}, {3, 2, 0}}, 0)) << implode;
        QTest::newRow("Implode 8K 3 trees, distance before the start")
            << imploded(kLargeWindow | kLiteralTree, implodeTokens({{3, 1, 0}}, kLargeWindow | kLiteralTree))
            << implode;
    }

    void hostile() {
        QFETCH(QByteArray, archive);
        QFETCH(QString, reason);
        Sandbox box;
        const Outcome o = box.extract(archive);
        const EntryProblem *p = support::problemFor(o, "f.bin");
        QVERIFY2(p, qPrintable(support::describe(o)));
        QVERIFY2(QString::fromStdString(p->reason).contains(reason), p->reason.c_str());
        QCOMPARE(QDir(box.dest).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot),
                 QStringList{"after.txt"});
        QVERIFY(box.clean());
    }
};

QTEST_GUILESS_MAIN(LegacyMethodsTest)
#include "tst_legacy.moc"
