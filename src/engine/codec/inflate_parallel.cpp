#include "engine/codec/inflate_parallel.h"
#include "engine/io/memory_budget.h"

#include <isa-l/igzip_lib.h>
#include <libdeflate.h>

#include <algorithm>
#include <array>
#include <condition_variable>
#include <cstring>
#include <deque>
#include <mutex>
#include <new>
#include <system_error>
#include <thread>
#include <vector>

namespace quarrix::archive::detail {

ParallelInflateTuning &parallelInflateTuning() {
    static ParallelInflateTuning tuning;
    return tuning;
}

namespace {

// A candidate start is taken once this much decodes from it without fault.
constexpr std::size_t kTrialSymbols = 16u << 10;
// Output a first pass holds at a time: it keeps only the last 32 KiB of
// it, the window of the next chunk, so that it stays in the caches.
constexpr std::size_t kFirstPassHold = 256u << 10;
// A first pass keeps the last this many bytes of what it decoded with its
// window free of markers, for the second pass to write as they are: that
// pass inflates only what comes before them again.
constexpr std::size_t kKeptBytes = 4u << 20;
constexpr std::size_t kKeptPerWorker = 2;
// Output buffers of second passes a worker may have: one it fills while the
// writing thread writes the others (which may wait for a core a while).
constexpr std::size_t kOutputsPerWorker = 4;
// A chunk's bytes are searched for its start in pieces of this size.
constexpr std::size_t kScanPiece = 256u << 10;
// A second pass reads and writes in pieces of these sizes.
constexpr std::size_t kSecondPassIn = 256u << 10;
constexpr std::size_t kSecondPassOut = 512u << 10;
// Chunks are sized to inflate to about this much each (finding a chunk's
// start and decoding it until its window holds no marker cost the same
// for any chunk: on a 2 GiB entry, chunks of 4 MiB took 9% less CPU time
// than of 2 MiB), and smaller only where that would leave a worker none
// (a 64 MiB entry on 15 threads took a quarter less CPU time in 16
// chunks than in 60): then one for each worker, all decoded at once (a
// 32 MiB entry took 27 ms in 12 chunks on 12 workers, 35 ms in 15).
constexpr std::uint64_t kChunkOutputTarget = 4u << 20;
constexpr std::uint64_t kChunksPerWorker = 1;
constexpr std::uint64_t kMinChunk = 256u << 10;
constexpr std::uint64_t kMaxChunk = 4u << 20;
constexpr std::uint64_t kNoStop = ~std::uint64_t(0);
// First passes done ahead of the joining, and pieces waiting for their
// second pass, per worker: enough that no worker waits for the other kind.
constexpr std::size_t kAheadPerWorker = 4;

// What one worker holds at its peak: a piece of a chunk's raw bytes to
// find its start in, the first pass's input (256 KiB) and output (288 Ki
// symbols and bytes), the second pass's input, ISA-L's state and output
// buffers, and its share of the passes done ahead (a window each).
constexpr std::size_t kWorkerPeak = 17u << 18; // 4.25 MiB
// Fewer workers than this inflate no faster than one thread alone (two
// took as long on a 2 GiB entry): with too little memory for them, the
// entry is inflated so and leaves the threads to others.
constexpr std::size_t kMinWorkers = 3;

Status cutShort() { return Status::damaged("deflate data cut short"); }

// The workers that decode on this many threads: the writing thread takes
// one of them from three on, and from eight on the joining thread, which
// takes second passes too, one more, and one is left to the rest of the
// machine. On 15 cores, a 768 MiB entry took 0.24 s on 14 workers (the
// threads of those ahead in the pipeline waited for a core), 0.19 s on 13,
// 0.16 s on 12 and 0.17 s on 11.
std::size_t decodingWorkers(int threads) {
    if (threads >= 8)
        return static_cast<std::size_t>(std::max(6, threads - 3)); // never fewer than on 7
    return static_cast<std::size_t>(threads > 2 ? threads - 1 : threads);
}

// The last 32 KiB of output before a place in the stream.
class Window {
public:
    const std::uint8_t *tail() const { return buf_ + kWindowSize - have_; }
    std::size_t size() const { return have_; }
    // The byte a marker names, or -1 when it lies before the stream's start.
    int at(std::uint16_t marker) const {
        const std::size_t i = marker - kMarkerBase;
        return i >= kWindowSize - have_ ? buf_[i] : -1;
    }
    void assign(const std::uint8_t *data, std::size_t n) {
        std::memcpy(buf_ + kWindowSize - n, data, n);
        have_ = n;
    }

private:
    std::uint8_t buf_[kWindowSize] = {};
    std::size_t have_ = 0;
};

// Markers into bytes; false for one that lies before the stream's start.
// Through a table of what every symbol stands for, so the loop has no
// branch.
bool resolve(const std::uint16_t *symbols, std::size_t n, const Window &window, std::uint8_t *out) {
    constexpr std::uint16_t kNone = 0xffff;
    thread_local std::unique_ptr<std::uint16_t[]> byMarker;
    if (!byMarker) {
        byMarker.reset(new std::uint16_t[65536]);
        for (unsigned v = 0; v < 65536; ++v)
            byMarker[v] = v < kMarkerBase ? static_cast<std::uint16_t>(v) : kNone;
    }
    for (std::size_t i = 0; i < kWindowSize; ++i) {
        const int b = window.at(static_cast<std::uint16_t>(kMarkerBase + i));
        byMarker[kMarkerBase + i] = b < 0 ? kNone : static_cast<std::uint16_t>(b);
    }
    const std::uint16_t *table = byMarker.get();
    std::uint16_t seen = 0;
    for (std::size_t i = 0; i < n; ++i) {
        const std::uint16_t b = table[symbols[i]];
        seen |= b;
        out[i] = static_cast<std::uint8_t>(b);
    }
    return seen < kMarkerBase;
}

// The Kraft sum, in 128ths, of up to 13 code-length-code lengths of 3 bits
// each, packed lowest first (0: unused): 128 for a complete code.
constexpr std::array<std::uint8_t, 4096> kKraftOfFour = [] {
    std::array<std::uint8_t, 4096> t{};
    for (unsigned v = 0; v < 4096; ++v)
        for (unsigned i = 0; i < 4; ++i)
            if (const unsigned l = (v >> (3 * i)) & 7)
                t[v] += static_cast<std::uint8_t>(128u >> l);
    return t;
}();
unsigned kraftOfLengths(std::uint64_t lengths) {
    return kKraftOfFour[lengths & 4095] + kKraftOfFour[(lengths >> 12) & 4095] + kKraftOfFour[(lengths >> 24) & 4095]
        + kKraftOfFour[(lengths >> 36) & 4095];
}

// The last bytes of a chunk's output as its first pass decoded them, in a
// ring: the last min(total, kKeptBytes) of the total bytes put there.
struct Kept {
    std::unique_ptr<std::uint8_t[]> ring;
    std::uint64_t total = 0;

    std::size_t size() const { return static_cast<std::size_t>(std::min<std::uint64_t>(total, kKeptBytes)); }
    void append(const std::uint8_t *data, std::size_t n) {
        if (n > kKeptBytes) {
            data += n - kKeptBytes;
            total += n - kKeptBytes;
            n = kKeptBytes;
        }
        const std::size_t at = static_cast<std::size_t>(total % kKeptBytes);
        const std::size_t first = std::min(n, kKeptBytes - at);
        std::memcpy(ring.get() + at, data, first);
        std::memcpy(ring.get(), data + first, n - first);
        total += n;
    }
    // The bytes held, in order, in one or two runs.
    template <typename F>
    Status eachRun(F f) const {
        const std::size_t n = size();
        const std::size_t at = static_cast<std::size_t>((total - n) % kKeptBytes);
        const std::size_t first = std::min(n, kKeptBytes - at);
        if (Status s = f(ring.get() + at, first); !s.ok() || first == n)
            return s;
        return f(ring.get(), n - first);
    }
};

// What a first pass found out about one chunk, its window unknown: where
// its first block starts, where the chunk's last block ends (the next
// block header at or after the chunk's end), how much it inflates to, and
// its last 32 KiB of output, as symbols.
struct FirstPass {
    std::uint64_t chunk = ~std::uint64_t(0); // the chunk it is for (taken by a worker)
    bool ready = false;
    bool found = false;
    bool failed = false; // out of memory: the joining thread decodes the chunk itself
    std::uint64_t start = 0;
    std::uint64_t end = 0;
    std::uint64_t count = 0;
    ChunkInflater::Stop stop = ChunkInflater::Stop::Bad;
    int headerBits = -1; // at end
    bool startedStored = false;
    std::vector<std::uint16_t> tail;
    Kept kept; // its ring taken by the piece made of the chunk
};

// A run of blocks whose window is known: inflated again by ISA-L, written
// where it goes, its CRC-32 counted in order.
struct Piece {
    std::uint64_t start = 0; // bit of its first block header
    std::uint64_t end = 0;   // bit where the first pass stopped after it
    std::uint64_t count = 0; // bytes it inflates to, as the first pass found
    std::uint64_t outAt = 0;
    Window before;
    Kept kept; // its last bytes, when the first pass could keep them
    bool decoded = false;
    int writes = 0;    // handed to the writer and not yet written
    bool done = false; // decoded and written
    std::uint32_t crc = 0;
    Status status;
    Status writeStatus;
};

// Bytes for the writing thread to write, and the buffer they are in to give
// back once written.
struct Write {
    std::uint64_t at = 0;
    const std::uint8_t *data = nullptr;
    std::size_t n = 0;
    Piece *piece = nullptr;
    std::unique_ptr<std::uint8_t[]> buffer; // an output buffer
    std::unique_ptr<std::uint8_t[]> ring;   // or a ring of kept bytes
};

// A worker's buffers, kept from chunk to chunk.
struct Worker {
    std::unique_ptr<ChunkInflater> inflater;
    ByteBuffer scan;
    std::unique_ptr<inflate_state> isal;
    ByteBuffer in;
};

// Goes on decoding after a stop for being full, keeping only the last 32 KiB
// of output (and what kept, where there is one, takes of the bytes); count
// grows by the output decoded.
ChunkInflater::Stop runOn(ChunkInflater &inflater, std::uint64_t stop, ChunkInflater::Stop why, std::uint64_t &count,
                          const std::atomic<bool> *halt, Kept *kept = nullptr) {
    const auto held = [&] {
        count += inflater.symbolCount() + inflater.byteCount();
        // Bytes come after every symbol: what they take is the output's end.
        if (kept && kept->ring && !inflater.inSymbols())
            kept->append(inflater.bytes(), inflater.byteCount());
    };
    while (why == ChunkInflater::Stop::Full) {
        held();
        inflater.dropOutput();
        why = inflater.run(stop, kFirstPassHold, halt);
    }
    held();
    return why;
}

class Parallel {
public:
    // Starts on the workers that `threads` make, and takes on more from
    // supply as threads come free, up to capacity.
    Parallel(const CompressedSource &source, EntrySink &sink, int threads, ThreadSupply *supply, std::size_t capacity,
             std::uint64_t chunkBytes, std::size_t rings)
        : source_(source), sink_(sink), out_(sink.output()), chunk_(chunkBytes),
          chunks_((source.size() + chunkBytes - 1) / chunkBytes), supply_(supply),
          capacity_(static_cast<std::size_t>(std::min<std::uint64_t>(capacity, chunks_))), leased_(threads),
          rings_(rings), ringsLeft_(rings) {}

    ~Parallel() {
        {
            std::lock_guard lock(mutex_);
            halt_.store(true, std::memory_order_relaxed);
        }
        workerWake_.notify_all();
        writerWake_.notify_all();
        outputFree_.notify_all();
        for (std::thread &t : workers_)
            t.join();
        if (writer_.joinable())
            writer_.join();
    }

    // False when no worker could be started.
    bool start() {
        firstPasses_.resize(kAheadPerWorker * capacity_ + 1);
        maxPieces_ = kAheadPerWorker * capacity_ + 1;
        outputsLeft_ = kOutputsPerWorker * capacity_;
        try {
            writer_ = std::thread(&Parallel::writeAll, this);
        } catch (const std::system_error &) {
            return false;
        }
        addWorkers();
        return !workers_.empty();
    }

    Status join();

private:
    // Workers up to what the threads held make (decodingWorkers), after
    // taking on what supply has free.
    // Not past what the chunks from k on could keep busy.
    void grow(std::uint64_t k);
    void addWorkers();
    std::uint64_t stopBit(std::uint64_t k) const { return k + 1 < chunks_ ? (k + 1) * chunk_ * 8 : kNoStop; }
    void work();
    void firstPass(std::uint64_t k, Worker &w, FirstPass &pass);
    bool findStart(std::uint64_t k, Worker &w, std::uint64_t &start, ChunkInflater::Stop &why);
    Status secondPass(Piece &piece, Worker &w);
    void runSecondPass(Piece &piece, Worker &w); // and notes how it went
    // The joining thread, while it waits, takes a second pass that no
    // worker has taken yet (the workers may all be in first passes, and
    // the writing thread waits for it); false when none was waiting.
    bool helpWithSecondPass();
    Status inflateAgain(const Piece &piece, std::uint64_t bytes, Worker &w, std::uint32_t &crc);
    // One worker at a time: a file takes one write at a time anyway, and
    // the kernel's waiters for it spin (a tenth of the CPU time on 15 cores).
    // Hands bytes to the writing thread: a file takes one write at a time
    // anyway, and workers that waited for it there (spinning in the kernel)
    // took a third of their time.
    void write(Write job);
    void writeAll();
    // An output buffer for a second pass, waiting for the writing thread to
    // give one back when all are taken; null once halted.
    std::unique_ptr<std::uint8_t[]> takeOutput();
    FirstPass *waitFor(std::uint64_t k);
    void release(std::uint64_t k);
    // Hands the blocks from bit `start` to `end`, whose first pass found
    // them to inflate to count bytes ending in tail, to a second pass; the
    // window moves on past them.
    Status add(std::uint64_t start, std::uint64_t end, std::uint64_t count, const std::vector<std::uint16_t> &tail,
               Kept *kept = nullptr);
    // A ring for a first pass's last bytes, when the memory for one is left.
    std::unique_ptr<std::uint8_t[]> takeRing();
    // Whether chunk k's first pass has a ring, or one is there for it (with the lock held).
    bool ringFor(std::uint64_t k) const;
    // Counts the pieces done, in order (waiting for all of them with all).
    Status account(bool all);
    // Decodes chunk k from `at`, where the stream really stands, on this
    // thread, the window known, when its first pass started elsewhere:
    // only up to that start when a block ends exactly there (the search
    // passes over some blocks, such as those of fixed codes).
    Status redo(std::uint64_t k, FirstPass &pass, std::uint64_t &at, int &headerBits, bool &final);
    Status failure(const ChunkInflater &inflater, ChunkInflater::Stop why) const;

    const CompressedSource &source_;
    EntrySink &sink_;
    Output &out_; // takes writes at any offset from any thread
    const std::uint64_t chunk_;
    const std::uint64_t chunks_;
    ThreadSupply *const supply_;
    const std::size_t capacity_; // the most workers there may be
    int leased_;                 // threads held, the writing one included
    std::vector<FirstPass> firstPasses_;
    std::size_t maxPieces_ = 0;
    std::vector<std::thread> workers_;
    std::thread writer_;
    std::deque<Write> writes_;
    std::condition_variable writerWake_;
    std::condition_variable outputFree_;
    std::size_t outputsLeft_ = 0; // output buffers that may still be made
    std::vector<std::unique_ptr<std::uint8_t[]>> freeOutputs_;
    std::mutex mutex_;
    std::condition_variable workerWake_;
    std::condition_variable joinWake_;
    std::uint64_t next_ = 0;   // the next chunk a worker takes
    std::uint64_t joined_ = 0; // chunks the joining thread is done with
    std::atomic<bool> halt_{false};
    std::deque<Piece *> toDecode_;
    std::deque<std::unique_ptr<Piece>> pieces_; // handed out, not yet counted
    Window window_;
    std::vector<std::uint8_t> resolved_;
    std::unique_ptr<ChunkInflater> redo_;
    Worker joiner_; // the joining thread's buffers for the second passes it takes
    std::vector<std::uint16_t> redoTail_;
    std::uint64_t outAt_ = 0;
    const std::size_t rings_; // rings there may be
    std::size_t ringsLeft_;   // rings that may still be made
    std::vector<std::unique_ptr<std::uint8_t[]>> freeRings_;
};

void Parallel::work() {
    Worker w;
    for (;;) {
        Piece *piece = nullptr;
        std::uint64_t k = 0;
        bool makeRing = false;
        {
            std::unique_lock lock(mutex_);
            // Second passes first: the output waits for them. A first pass
            // waits for a ring to keep its bytes in, when there are rings:
            // one without would have its whole chunk inflated again.
            workerWake_.wait(lock, [&] {
                return halt_.load(std::memory_order_relaxed) || !toDecode_.empty()
                    || (next_ < chunks_ && next_ < joined_ + firstPasses_.size() && ringFor(next_));
            });
            if (halt_.load(std::memory_order_relaxed))
                return;
            if (!toDecode_.empty()) {
                piece = toDecode_.front();
                toDecode_.pop_front();
            } else {
                k = next_++;
                FirstPass &pass = firstPasses_[k % firstPasses_.size()];
                pass.chunk = k;
                if (!pass.kept.ring && !freeRings_.empty()) {
                    pass.kept.ring = std::move(freeRings_.back());
                    freeRings_.pop_back();
                } else if (!pass.kept.ring && ringsLeft_ > 0) {
                    --ringsLeft_;
                    makeRing = true;
                }
            }
        }
        if (makeRing) {
            FirstPass &pass = firstPasses_[k % firstPasses_.size()];
            pass.kept.ring.reset(new (std::nothrow) std::uint8_t[kKeptBytes]);
            if (!pass.kept.ring) { // decoded without, and the ring is left for another try
                std::lock_guard lock(mutex_);
                ++ringsLeft_;
            }
        }
        if (piece) {
            runSecondPass(*piece, w);
        } else {
            FirstPass &pass = firstPasses_[k % firstPasses_.size()];
            try {
                firstPass(k, w, pass);
            } catch (const std::bad_alloc &) {
                pass.failed = true;
            }
            std::lock_guard lock(mutex_);
            pass.ready = true;
        }
        joinWake_.notify_all();
    }
}

bool Parallel::ringFor(std::uint64_t k) const {
    return rings_ == 0 || firstPasses_[k % firstPasses_.size()].kept.ring || !freeRings_.empty() || ringsLeft_ > 0;
}

void Parallel::runSecondPass(Piece &piece, Worker &w) {
    Status s;
    try {
        s = secondPass(piece, w);
    } catch (const std::bad_alloc &) {
        s = Status::outOfMemory();
    }
    std::lock_guard lock(mutex_);
    piece.status = std::move(s);
    piece.decoded = true;
    piece.done = piece.writes == 0;
    if (piece.kept.ring) { // not handed to the writer: it failed before
        freeRings_.push_back(std::move(piece.kept.ring));
        workerWake_.notify_one();
    }
}

bool Parallel::helpWithSecondPass() {
    Piece *piece = nullptr;
    {
        std::lock_guard lock(mutex_);
        if (toDecode_.empty())
            return false;
        piece = toDecode_.front();
        toDecode_.pop_front();
    }
    runSecondPass(*piece, joiner_);
    return true;
}

std::unique_ptr<std::uint8_t[]> Parallel::takeRing() {
    {
        std::lock_guard lock(mutex_);
        if (!freeRings_.empty()) {
            std::unique_ptr<std::uint8_t[]> ring = std::move(freeRings_.back());
            freeRings_.pop_back();
            return ring;
        }
        if (ringsLeft_ == 0)
            return nullptr;
        --ringsLeft_;
    }
    return std::unique_ptr<std::uint8_t[]>(new (std::nothrow) std::uint8_t[kKeptBytes]);
}

void Parallel::firstPass(std::uint64_t k, Worker &w, FirstPass &pass) {
    pass.found = pass.failed = false;
    pass.count = 0;
    pass.kept.total = 0;
    if (!pass.kept.ring)
        pass.kept.ring = takeRing();
    if (!w.inflater)
        w.inflater = std::make_unique<ChunkInflater>(source_);
    ChunkInflater &inflater = *w.inflater;
    ChunkInflater::Stop why;
    if (k == 0) {
        inflater.startKnownWindow(0, nullptr, 0);
        pass.start = 0;
        why = inflater.run(stopBit(0), kFirstPassHold, &halt_);
    } else if (!findStart(k, w, pass.start, why)) {
        return;
    }
    pass.found = true;
    pass.startedStored = inflater.startedStored();
    pass.stop = runOn(inflater, stopBit(k), why, pass.count, &halt_, &pass.kept);
    pass.end = inflater.bitPosition();
    pass.headerBits = inflater.headerBits();
    inflater.tail(pass.tail);
}

// Tries each bit of the chunk as a block start: first what its next bits
// hold (a stored block's length and its complement, or a dynamic header's
// counts and a complete code-length code), then decoding from it.
bool Parallel::findStart(std::uint64_t k, Worker &w, std::uint64_t &start, ChunkInflater::Stop &why) {
    ChunkInflater &inflater = *w.inflater;
    const std::uint64_t first = k * chunk_;
    const std::uint64_t last = std::min(source_.size(), first + chunk_);
    // The chunk's bytes a piece at a time, and a few after each piece, zero
    // past the stream's end.
    w.scan.resize(kScanPiece + 16);
    std::uint8_t *const scan = w.scan.data();
    std::uint64_t base = 0; // the stream's byte at scan[0]
    std::uint64_t have = 0; // the chunk's bytes from there
    const auto load = [&](std::uint64_t from) {
        have = std::min<std::uint64_t>(kScanPiece, last - from);
        const std::size_t want = static_cast<std::size_t>(have) + 16;
        std::size_t got = 0;
        if (!source_
                 .read(from, scan, static_cast<std::size_t>(std::min<std::uint64_t>(want, source_.size() - from)), got)
                 .ok())
            return false; // decoded again by the joining thread, which then meets the failure itself
        std::memset(scan + got, 0, want - got);
        base = from;
        return true;
    };
    const std::uint64_t stop = stopBit(k);
    for (std::uint64_t bit = first * 8; bit < last * 8; ++bit) {
        if ((bit >> 3) >= base + have && !load(bit >> 3))
            return false;
        const std::size_t at = static_cast<std::size_t>((bit >> 3) - base);
        std::uint64_t v;
        std::memcpy(&v, scan + at, 8);
        v >>= bit & 7; // 57 bits at least
        // A start has its final flag clear and its type's first bit clear
        // (stored or dynamic codes): the next 32 bits tell where the next
        // such place is, passing over three in four.
        if (const std::uint64_t places = ~v & ~(v >> 1) & 0xffffffffu; !(places & 1)) {
            bit += (places ? static_cast<unsigned>(__builtin_ctzll(places)) : 32u) - 1; // the loop adds one
            continue;
        }
        bool storedBlock = false;
        unsigned storedLen = 0;
        const unsigned type = (v >> 1) & 3;
        if (type == 2) {
            if (((v >> 3) & 31) > 29 || ((v >> 8) & 31) > 29)
                continue;
            const unsigned codes = static_cast<unsigned>((v >> 13) & 15) + 4;
            const unsigned kraft = kraftOfLengths((v >> 17) & ((std::uint64_t(1) << (3 * std::min(codes, 13u))) - 1));
            if (kraft > 128 || (codes <= 13 && kraft != 128))
                continue;
        } else if (type == 0) {
            const std::uint64_t aligned = (bit + 3 + 7) & ~std::uint64_t(7);
            const unsigned padding = static_cast<unsigned>(aligned - bit - 3);
            if ((v >> 3) & ((std::uint64_t(1) << padding) - 1))
                continue;
            const std::size_t lenAt = static_cast<std::size_t>((aligned >> 3) - base);
            storedLen = scan[lenAt] | scan[lenAt + 1] << 8;
            const unsigned storedNlen = scan[lenAt + 2] | scan[lenAt + 3] << 8;
            if ((storedLen ^ 0xffff) != storedNlen)
                continue;
            storedBlock = true;
        } else {
            continue;
        }
        inflater.startUnknownWindow(bit);
        inflater.setStrict(true);
        // A stored block takes any bytes: the trial goes on past its end,
        // or random data (stored so) would hold false starts every few KiB.
        ChunkInflater::Stop s = inflater.run(stop, storedLen + kTrialSymbols, &halt_);
        using S = ChunkInflater::Stop;
        if (s == S::Halted || s == S::ReadFailed)
            return false;
        if (s == S::Full || s == S::Boundary || s == S::Final) {
            start = bit;
            inflater.setStrict(false);
            why = s;
            return true;
        }
        if (storedBlock) // the other bits before this length would start the same block
            bit = ((bit + 3 + 7) & ~std::uint64_t(7)) - 1;
    }
    return false;
}

// Inflates a piece again, its window known, with ISA-L: from its first
// block header, at any bit, to as many bytes as its first pass found.
Status Parallel::secondPass(Piece &piece, Worker &w) {
    const std::uint64_t kept = piece.kept.ring ? std::min<std::uint64_t>(piece.kept.size(), piece.count) : 0;
    std::uint64_t outAt = piece.outAt;
    std::uint32_t crc = 0;
    if (kept < piece.count) {
        if (Status s = inflateAgain(piece, piece.count - kept, w, crc); !s.ok())
            return s;
        outAt += piece.count - kept;
    }
    if (kept > 0) {
        std::vector<Write> runs;
        piece.kept.eachRun([&](const std::uint8_t *data, std::size_t n) {
            crc = libdeflate_crc32(crc, data, n);
            Write job;
            job.at = outAt;
            job.data = data;
            job.n = n;
            job.piece = &piece;
            runs.push_back(std::move(job));
            outAt += n;
            return Status{};
        });
        runs.back().ring = std::move(piece.kept.ring); // written last: given back then
        for (Write &job : runs)
            write(std::move(job));
    }
    piece.crc = crc;
    return {};
}

void Parallel::write(Write job) {
    {
        std::lock_guard lock(mutex_);
        ++job.piece->writes;
        writes_.push_back(std::move(job));
    }
    writerWake_.notify_one();
}

std::unique_ptr<std::uint8_t[]> Parallel::takeOutput() {
    std::unique_lock lock(mutex_);
    for (;;) {
        if (halt_.load(std::memory_order_relaxed))
            return nullptr;
        if (!freeOutputs_.empty()) {
            std::unique_ptr<std::uint8_t[]> buffer = std::move(freeOutputs_.back());
            freeOutputs_.pop_back();
            return buffer;
        }
        if (outputsLeft_ > 0) {
            --outputsLeft_;
            lock.unlock();
            return std::unique_ptr<std::uint8_t[]>(new std::uint8_t[kSecondPassOut]);
        }
        outputFree_.wait(lock);
    }
}

void Parallel::writeAll() {
    for (;;) {
        Write job;
        {
            std::unique_lock lock(mutex_);
            writerWake_.wait(lock, [&] { return halt_.load(std::memory_order_relaxed) || !writes_.empty(); });
            if (halt_.load(std::memory_order_relaxed))
                return; // what is left is not needed: the entry has failed, or all is written
            job = std::move(writes_.front());
            writes_.pop_front();
        }
        const bool ringFreed = job.ring != nullptr;
        Status s;
        if (job.piece->writeStatus.ok()) // read here only: the writer alone sets it
            s = out_.writeAt(job.at, job.data, job.n);
        {
            std::lock_guard lock(mutex_);
            Piece &piece = *job.piece;
            if (!s.ok())
                piece.writeStatus = std::move(s);
            if (job.buffer)
                freeOutputs_.push_back(std::move(job.buffer));
            if (job.ring)
                freeRings_.push_back(std::move(job.ring));
            piece.done = --piece.writes == 0 && piece.decoded;
        }
        if (ringFreed)
            workerWake_.notify_one(); // a first pass may wait for it
        outputFree_.notify_one();
        joinWake_.notify_all();
    }
}

// The first `bytes` of what a piece inflates to, by ISA-L, written where
// they go; crc takes them.
Status Parallel::inflateAgain(const Piece &piece, std::uint64_t bytes, Worker &w, std::uint32_t &crc) {
    if (!w.isal)
        w.isal = std::make_unique<inflate_state>();
    inflate_state &st = *w.isal;
    isal_inflate_init(&st); // raw deflate, no CRC: counted here
    if (piece.before.size() > 0
        && isal_inflate_set_dict(&st, const_cast<std::uint8_t *>(piece.before.tail()),
                                 static_cast<std::uint32_t>(piece.before.size()))
            != COMP_OK)
        return badData("deflate");
    w.in.resize(kSecondPassIn);
    const std::uint64_t total = source_.size();
    // Read up to a little past the piece's end; more only if ISA-L wants it.
    const std::uint64_t upTo = std::min(total, (piece.end + 7) / 8 + 8);
    std::uint64_t from = piece.start >> 3;
    bool first = true;
    std::uint64_t left = bytes;
    std::uint64_t outAt = piece.outAt;
    while (left > 0) {
        if (st.avail_in == 0) {
            if (halt_.load(std::memory_order_relaxed))
                return cancelledStatus();
            if (from >= total)
                return cutShort();
            const std::uint64_t want = std::min<std::uint64_t>(from < upTo ? upTo - from : 4096, kSecondPassIn);
            std::size_t got = 0;
            if (Status s = source_.read(from, w.in.data(), static_cast<std::size_t>(std::min(want, total - from)), got);
                !s.ok())
                return s;
            if (got == 0)
                return cutShort();
            from += got;
            st.next_in = w.in.data();
            st.avail_in = static_cast<std::uint32_t>(got);
            if (first) {
                // The bits of the first byte before the block's start are not its.
                first = false;
                if (const unsigned skip = piece.start & 7) {
                    st.read_in = st.next_in[0] >> skip;
                    st.read_in_length = static_cast<std::int32_t>(8 - skip);
                    ++st.next_in;
                    --st.avail_in;
                }
            }
        }
        const std::size_t room = static_cast<std::size_t>(std::min<std::uint64_t>(left, kSecondPassOut));
        std::unique_ptr<std::uint8_t[]> out = takeOutput();
        if (!out)
            return cancelledStatus();
        st.next_out = out.get();
        st.avail_out = static_cast<std::uint32_t>(room);
        if (isal_inflate(&st) < 0)
            return badData("deflate");
        const std::size_t made = room - st.avail_out;
        if (made == 0 && (st.avail_in > 0 || st.block_state == ISAL_BLOCK_FINISH))
            return badData("deflate"); // ended before the first pass did
        if (made > 0) {
            crc = libdeflate_crc32(crc, out.get(), made);
            Write job;
            job.at = outAt;
            job.data = out.get();
            job.n = made;
            job.piece = const_cast<Piece *>(&piece);
            job.buffer = std::move(out);
            write(std::move(job));
            outAt += made;
            left -= made;
        } else {
            std::lock_guard lock(mutex_);
            freeOutputs_.push_back(std::move(out));
        }
    }
    return {};
}

void Parallel::addWorkers() {
    const std::size_t decoding = decodingWorkers(leased_);
    while (workers_.size() < std::min(decoding, capacity_)) {
        try {
            workers_.emplace_back(&Parallel::work, this);
        } catch (const std::system_error &) {
            return; // fewer workers
        }
    }
}

void Parallel::grow(std::uint64_t k) {
    const std::size_t useful = static_cast<std::size_t>(std::min<std::uint64_t>(capacity_, chunks_ - k));
    if (!supply_ || workers_.size() >= useful)
        return;
    // The threads that make those workers at most.
    int wanted = leased_;
    while (decodingWorkers(wanted) < useful)
        ++wanted;
    leased_ += supply_->take(wanted - leased_);
    addWorkers();
}

FirstPass *Parallel::waitFor(std::uint64_t k) {
    FirstPass &pass = firstPasses_[k % firstPasses_.size()];
    for (;;) {
        grow(k);
        // Pieces done meanwhile are counted meanwhile.
        if (Status s = account(false); !s.ok()) {
            sink_.fail(std::move(s));
            return nullptr;
        }
        const auto mine = [&] { return pass.ready && pass.chunk == k; };
        {
            std::lock_guard lock(mutex_);
            if (mine())
                return &pass;
        }
        if (helpWithSecondPass())
            continue;
        std::unique_lock lock(mutex_);
        const auto counted = [&] { return !pieces_.empty() && pieces_.front()->done; };
        if (joinWake_.wait_for(lock, std::chrono::milliseconds(20), [&] { return mine() || counted(); }) && mine())
            return &pass;
        lock.unlock();
        if (sink_.cancelled())
            return nullptr;
    }
}

void Parallel::release(std::uint64_t k) {
    {
        std::lock_guard lock(mutex_);
        FirstPass &pass = firstPasses_[k % firstPasses_.size()];
        pass.ready = false;
        if (pass.kept.ring) // its chunk was decoded again: not kept
            freeRings_.push_back(std::move(pass.kept.ring));
        joined_ = k + 1;
    }
    workerWake_.notify_all();
}

Status Parallel::account(bool all) {
    while (!pieces_.empty()) {
        Piece &piece = *pieces_.front();
        {
            std::unique_lock lock(mutex_);
            while (!piece.done) {
                if (!all)
                    return {};
                lock.unlock();
                const bool helped = helpWithSecondPass();
                lock.lock();
                if (helped)
                    continue;
                joinWake_.wait_for(lock, std::chrono::milliseconds(20));
                lock.unlock();
                const bool stop = sink_.cancelled();
                lock.lock();
                if (stop)
                    return sink_.status();
            }
        }
        if (!piece.status.ok())
            return piece.status;
        if (!piece.writeStatus.ok())
            return piece.writeStatus;
        if (!sink_.account(static_cast<std::size_t>(piece.count), piece.crc))
            return sink_.status();
        pieces_.pop_front();
    }
    return {};
}

Status Parallel::add(std::uint64_t start, std::uint64_t end, std::uint64_t count,
                     const std::vector<std::uint16_t> &tail, Kept *kept) {
    if (count == 0)
        return {};
    if (!sink_.admitsUpTo(outAt_ + count))
        return sink_.status();
    while (pieces_.size() >= maxPieces_) {
        if (Status s = account(false); !s.ok())
            return s;
        if (pieces_.size() < maxPieces_)
            break;
        if (helpWithSecondPass())
            continue;
        std::unique_lock lock(mutex_);
        joinWake_.wait_for(lock, std::chrono::milliseconds(20), [&] { return pieces_.front()->done; });
        lock.unlock();
        if (sink_.cancelled())
            return sink_.status();
    }
    auto piece = std::make_unique<Piece>();
    piece->start = start;
    piece->end = end;
    piece->count = count;
    piece->outAt = outAt_;
    piece->before = window_;
    if (kept) {
        piece->kept.total = kept->total;
        piece->kept.ring = std::move(kept->ring);
    }
    outAt_ += count;
    // The window after it: the piece's last 32 KiB, its markers resolved against the window before.
    const std::size_t have = static_cast<std::size_t>(std::min<std::uint64_t>(kWindowSize, window_.size() + count));
    if (tail.size() < have)
        return badData("deflate");
    resolved_.resize(have);
    if (!resolve(tail.data() + tail.size() - have, have, window_, resolved_.data()))
        return badData("deflate"); // a distance too far back
    window_.assign(resolved_.data(), have);
    {
        std::lock_guard lock(mutex_);
        toDecode_.push_back(piece.get());
        pieces_.push_back(std::move(piece));
    }
    workerWake_.notify_one();
    return {};
}

Status Parallel::redo(std::uint64_t k, FirstPass &pass, std::uint64_t &at, int &headerBits, bool &final) {
    using S = ChunkInflater::Stop;
    if (!redo_)
        redo_ = std::make_unique<ChunkInflater>(source_);
    ChunkInflater &inflater = *redo_;
    const std::uint64_t stop = stopBit(k);
    const bool bridge =
        pass.found && !pass.failed && pass.start > at && (pass.stop == S::Boundary || pass.stop == S::Final);
    const std::uint64_t from = at;
    inflater.startKnownWindow(from, window_.tail(), window_.size());
    std::uint64_t count = 0;
    const std::uint64_t first = bridge ? pass.start : stop;
    S why = runOn(inflater, first, inflater.run(first, kFirstPassHold), count, nullptr);
    if (bridge && why == S::Boundary) {
        if (inflater.bitPosition() == pass.start) {
            inflater.tail(redoTail_);
            if (Status s = add(from, pass.start, count, redoTail_); !s.ok())
                return s;
            if (Status s = add(pass.start, pass.end, pass.count, pass.tail, &pass.kept); !s.ok())
                return s;
            at = pass.end;
            headerBits = pass.headerBits;
            final = pass.stop == S::Final;
            return {};
        }
        // The start found lies inside a block: not one. On to the chunk's end.
        inflater.dropOutput();
        why = runOn(inflater, stop, inflater.run(stop, kFirstPassHold), count, nullptr);
    }
    if (why != S::Boundary && why != S::Final)
        return failure(inflater, why);
    inflater.tail(redoTail_);
    if (Status s = add(from, inflater.bitPosition(), count, redoTail_); !s.ok())
        return s;
    at = inflater.bitPosition();
    headerBits = inflater.headerBits();
    final = why == S::Final;
    return {};
}

Status Parallel::failure(const ChunkInflater &inflater, ChunkInflater::Stop why) const {
    switch (why) {
    case ChunkInflater::Stop::CutShort: return cutShort();
    case ChunkInflater::Stop::ReadFailed: return inflater.readStatus();
    default: return badData("deflate");
    }
}

Status Parallel::join() {
    using S = ChunkInflater::Stop;
    std::uint64_t at = 0; // where the stream really stands: a block header
    int headerBits = -1;  // its first three bits
    for (std::uint64_t k = 0; k < chunks_; ++k) {
        FirstPass *pass = waitFor(k);
        if (!pass)
            return sink_.status();
        bool final = false;
        if (at < stopBit(k)) { // else a block that began before covers all of this chunk
            // The chunk joins when it began where the one before ended, or at
            // the same stored block (its header bits can be read from any of
            // the zero bits before the block's byte-aligned length).
            const bool whole = pass->found && !pass->failed && (pass->stop == S::Boundary || pass->stop == S::Final);
            const bool joins = whole
                && (pass->start == at
                    || (pass->startedStored && headerBits == 0 && (pass->start + 10) >> 3 == (at + 10) >> 3));
            if (joins) {
                if (Status s = add(at, pass->end, pass->count, pass->tail, &pass->kept); !s.ok())
                    return s;
                at = pass->end;
                headerBits = pass->headerBits;
                final = pass->stop == S::Final;
            } else if (Status s = redo(k, *pass, at, headerBits, final); !s.ok()) {
                return s;
            }
        }
        release(k);
        if (final)
            return account(true);
    }
    return cutShort(); // the last chunk always ends in the final block or fails
}

class ReaderSource : public CompressedSource {
public:
    ReaderSource(const RawReader &reader, std::uint64_t size) : reader_(reader), size_(size) {}
    Status read(std::uint64_t offset, std::uint8_t *to, std::size_t want, std::size_t &got) const override {
        return reader_.readAt(offset, to, want, got);
    }
    std::uint64_t size() const override { return size_; }

private:
    const RawReader &reader_;
    std::uint64_t size_;
};

} // namespace

std::optional<Status> inflateParallel(const CompressedSource &source, EntrySink &sink, int threads,
                                      std::uint64_t chunkBytes, ThreadSupply *moreThreads) {
    if (threads < 1 || source.size() == 0 || chunkBytes == 0 || !sink.output().takesWritesAt())
        return std::nullopt;
    const int most = moreThreads ? std::max(threads, moreThreads->most()) : threads;
    // The workers, and the rings for the bytes their first passes keep, come
    // out of the process's memory budget; with too little of it free, the
    // entry inflates on one thread.
    const std::size_t peak = kWorkerPeak;
    const std::uint64_t chunks = (source.size() + chunkBytes - 1) / chunkBytes;
    // The writing thread takes one of the threads.
    const std::uint64_t decoding = decodingWorkers(most);
    const std::size_t wanted = static_cast<std::size_t>(std::min<std::uint64_t>(decoding, chunks));
    const MemoryShare memory =
        takeMemory(std::min(kMinWorkers, wanted) * peak, wanted * (peak + kKeptPerWorker * kKeptBytes));
    if (!memory)
        return std::nullopt;
    const std::size_t workers = std::min(wanted, memory.bytes() / peak);
    Parallel run(source, sink, threads, moreThreads, workers, chunkBytes,
                 (memory.bytes() - workers * peak) / kKeptBytes);
    if (!run.start())
        return std::nullopt;
    return run.join();
}

std::optional<Status> inflateParallel(DecodeJob &job) {
    const ParallelInflateTuning &tuning = parallelInflateTuning();
    if (job.compSize == 0 || job.compSize < tuning.minCompressed.load() || !job.in.positioned())
        return std::nullopt;
    // On fewer threads only when more are bound to come free soon: the
    // inflater takes them on as they do.
    if (job.threads < kParallelInflateMinThreads && !(job.moreThreads && job.moreThreads->grows()))
        return std::nullopt;
    const int most = job.moreThreads ? std::max(job.threads, job.moreThreads->most()) : job.threads;
    std::uint64_t chunk = tuning.chunkBytes.load();
    if (chunk == 0) {
        const std::uint64_t pieces =
            std::max<std::uint64_t>({1, job.size / kChunkOutputTarget, kChunksPerWorker * decodingWorkers(most)});
        chunk = std::clamp(job.compSize / pieces, kMinChunk, kMaxChunk);
    }
    ReaderSource source(job.in, job.compSize);
    return inflateParallel(source, job.out, job.threads, chunk, job.moreThreads);
}

} // namespace quarrix::archive::detail
