#include "engine/codec/inflate_parallel.h"
#include "engine/io/memory_budget.h"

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
// Output a worker holds for one chunk at most; the rest of a chunk that
// inflates to more is decoded by the joining thread, streamed.
constexpr std::size_t kChunkOutputLimit = 4u << 20;
constexpr std::size_t kStreamPiece = 4u << 20;
// Chunks are sized to inflate to about this much each.
constexpr std::uint64_t kChunkOutputTarget = 2u << 20;
constexpr std::uint64_t kMinChunk = 256u << 10;
constexpr std::uint64_t kMaxChunk = 4u << 20;
constexpr std::uint64_t kNoStop = ~std::uint64_t(0);
// What one chunk in flight may hold at its peak (its buffers keep their
// size from chunk to chunk): its raw bytes, its output as 16-bit symbols
// (resolved into bytes in place), and as bytes. The chunks in flight share
// this budget, so that an entry holds the same however many cores it gets.
// Measured on a 2 GiB entry: 7 chunks in flight kept 5 of 15 cores busy,
// 12 kept 8 and took a third less time.
constexpr std::size_t kSlotPeak = kMaxChunk + 2 * kChunkOutputLimit + kChunkOutputLimit;
constexpr std::size_t kInFlightBudget = 192u << 20;

std::size_t slotsFor(int threads) {
    return std::clamp<std::size_t>(kInFlightBudget / kSlotPeak, 2, 2 * static_cast<std::size_t>(threads));
}

// Fewer than this many chunks in flight keep too few workers busy to be
// worth a second thread.
constexpr std::size_t kMinSlots = 2;

Status cutShort() { return Status::fail(FailureKind::Damaged, "damaged archive: deflate data cut short"); }

// The last 32 KiB written, for resolving the next chunk's markers.
class Window {
public:
    const std::uint8_t *tail() const { return buf_ + kWindowSize - have_; }
    std::size_t size() const { return have_; }
    // The byte a marker names, or -1 when it lies before the stream's start.
    int at(std::uint16_t marker) const {
        const std::size_t i = marker - kMarkerBase;
        return i >= kWindowSize - have_ ? buf_[i] : -1;
    }
    void append(const std::uint8_t *data, std::size_t n) {
        if (n == 0)
            return; // an empty chunk (its buffer may be null) moves nothing
        if (n >= kWindowSize) {
            std::memcpy(buf_, data + n - kWindowSize, kWindowSize);
            have_ = kWindowSize;
            return;
        }
        std::memmove(buf_, buf_ + n, kWindowSize - n);
        std::memcpy(buf_ + kWindowSize - n, data, n);
        have_ = std::min(kWindowSize, have_ + n);
    }

private:
    std::uint8_t buf_[kWindowSize] = {};
    std::size_t have_ = 0;
};

struct Slot {
    std::unique_ptr<ChunkInflater> inflater;
    ByteBuffer scan;
    bool ready = false;
    // What the worker found: a start (always for the first chunk) and where decoding stopped.
    bool found = false;
    bool failed = false; // out of memory
    std::uint64_t start = 0;
    ChunkInflater::Stop stop = ChunkInflater::Stop::Bad;
    std::uint32_t crc = 0; // of the bytes held
    // Once joined, a worker resolves the markers against the window before
    // the chunk (and works out their CRC-32) while the next chunks join.
    Window before;
    std::uint32_t resolvedCrc = 0;
    Status resolveStatus;
    bool resolving = false;
    std::uint64_t outAt = 0; // where the chunk's output goes
    // The chunk the slot holds (taken by a worker), so that a wait for a later one
    // does not take this one's readiness for it.
    std::uint64_t chunk = ~std::uint64_t(0);
};

// Markers into bytes; false for one that lies before the stream's start.
// out may be symbols itself: byte i is written after symbol i is read, and
// below every symbol after it. Through a table of what every symbol
// stands for, so the loop has no branch (markers are dense where there
// are any).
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

class Parallel {
public:
    Parallel(const CompressedSource &source, EntrySink &sink, int threads, std::uint64_t chunkBytes, std::size_t slots)
        : source_(source), sink_(sink), out_(sink.output()), chunk_(chunkBytes),
          chunks_((source.size() + chunkBytes - 1) / chunkBytes), slots_(slots), threads_(threads) {}

    ~Parallel() {
        {
            std::lock_guard lock(mutex_);
            halt_.store(true, std::memory_order_relaxed);
        }
        workerWake_.notify_all();
        for (std::thread &t : workers_)
            t.join();
    }

    // False when no worker could be started.
    bool start() {
        // A worker beyond the slots would find no chunk to take.
        const std::size_t n = std::min<std::uint64_t>({static_cast<std::uint64_t>(threads_), chunks_, slots_.size()});
        for (std::size_t i = 0; i < n; ++i) {
            try {
                workers_.emplace_back(&Parallel::work, this);
            } catch (const std::system_error &) {
                break; // fewer workers
            }
        }
        return !workers_.empty();
    }

    Status join();

private:
    std::uint64_t stopBit(std::uint64_t k) const { return k + 1 < chunks_ ? (k + 1) * chunk_ * 8 : kNoStop; }
    void work();
    void decodeChunk(std::uint64_t k, Slot &slot);
    bool findStart(std::uint64_t k, Slot &slot);
    Slot *waitFor(std::uint64_t k);
    void release(std::uint64_t k);
    void resolveChunk(Slot &slot);
    // Takes over a joined chunk: the window moves on past it, and its
    // markers are handed to a worker.
    Status enqueue(std::uint64_t k, Slot &slot);
    // Writes the chunks joined so far, in order, as far as they are resolved
    // (all of them, waiting, with wait).
    Status flush(bool wait);
    bool frontResolved() const; // under mutex_
    Status write(Slot &slot);
    // Writes and counts bytes of the joining thread's own, in order.
    Status emit(const std::uint8_t *data, std::size_t n, std::uint32_t crc);
    Status stream(ChunkInflater &inflater, std::uint64_t stop, ChunkInflater::Stop &why);
    // Decodes the blocks from `from` here, the window known, and writes them
    // when they end exactly at `to`, where a worker found a start (past
    // blocks that the search does not take, such as those of fixed codes).
    Status bridge(std::uint64_t from, std::uint64_t to, bool &bridged);
    Status failure(const ChunkInflater &inflater, ChunkInflater::Stop why) const;

    const CompressedSource &source_;
    EntrySink &sink_;
    Output &out_; // takes writes at any offset from any thread
    const std::uint64_t chunk_;
    const std::uint64_t chunks_;
    std::vector<Slot> slots_;
    const int threads_;
    std::vector<std::thread> workers_;
    std::mutex mutex_;
    std::condition_variable workerWake_;
    std::condition_variable joinWake_;
    std::uint64_t next_ = 0;   // the next chunk a worker takes
    std::uint64_t joined_ = 0; // chunks the joining thread is done with
    std::atomic<bool> halt_{false};
    std::deque<std::uint64_t> toResolve_;
    // Chunks joined and not yet written; false: covered by the chunk before, nothing to write.
    std::deque<std::pair<std::uint64_t, bool>> pending_;
    Window window_;
    ByteBuffer resolved_;
    std::unique_ptr<ChunkInflater> bridge_;
    std::uint64_t outAt_ = 0; // the output so far, as the joining thread has placed it
};

void Parallel::work() {
    for (;;) {
        std::uint64_t k;
        bool resolveIt = false;
        {
            std::unique_lock lock(mutex_);
            // Markers first: the chunks waiting to be written need them. A
            // chunk's slot is free once the chunk as many before it is written.
            workerWake_.wait(lock, [&] {
                return halt_.load(std::memory_order_relaxed) || !toResolve_.empty()
                    || (next_ < chunks_ && next_ < joined_ + slots_.size());
            });
            if (halt_.load(std::memory_order_relaxed))
                return;
            if (!toResolve_.empty()) {
                k = toResolve_.front();
                toResolve_.pop_front();
                resolveIt = true;
            } else {
                k = next_++;
                slots_[k % slots_.size()].chunk = k;
            }
        }
        Slot &slot = slots_[k % slots_.size()];
        if (resolveIt) {
            resolveChunk(slot);
        } else {
            try {
                decodeChunk(k, slot);
            } catch (const std::bad_alloc &) { // the joining thread decodes this chunk itself
                slot.failed = true;
            }
        }
        {
            std::lock_guard lock(mutex_);
            if (resolveIt)
                slot.resolving = false;
            else
                slot.ready = true;
        }
        joinWake_.notify_all();
    }
}

// A worker's part of a joined chunk: its markers into bytes, the CRC-32
// of those, and the chunk's output written where it goes.
void Parallel::resolveChunk(Slot &slot) {
    ChunkInflater &inflater = *slot.inflater;
    const std::size_t n = inflater.symbolCount();
    auto *resolved = reinterpret_cast<std::uint8_t *>(inflater.symbols());
    try {
        if (!resolve(inflater.symbols(), n, slot.before, resolved)) {
            slot.resolveStatus = badData("deflate"); // a distance too far back
            return;
        }
    } catch (const std::bad_alloc &) { // the table, made once per thread
        slot.resolveStatus = Status::outOfMemory();
        return;
    }
    slot.resolvedCrc = libdeflate_crc32(0, resolved, n);
    if (n > 0)
        slot.resolveStatus = out_.writeAt(slot.outAt, resolved, n);
    if (slot.resolveStatus.ok() && inflater.byteCount() > 0)
        slot.resolveStatus = out_.writeAt(slot.outAt + n, inflater.bytes(), inflater.byteCount());
}

Status Parallel::enqueue(std::uint64_t k, Slot &slot) {
    const ChunkInflater &inflater = *slot.inflater;
    const std::size_t n = inflater.symbolCount();
    const std::size_t bytes = inflater.byteCount();
    if (!sink_.admitsUpTo(outAt_ + n + bytes))
        return sink_.status();
    slot.resolveStatus = {};
    slot.outAt = outAt_;
    outAt_ += n + bytes;
    if (n > 0) {
        slot.before = window_;
        // The next chunk's window now: this one's last 32 KiB, resolved here.
        if (bytes < kWindowSize) {
            const std::size_t m = std::min(n, kWindowSize - bytes);
            resolved_.resize(m);
            if (!resolve(inflater.symbols() + n - m, m, slot.before, resolved_.data()))
                return badData("deflate");
            window_.append(resolved_.data(), m);
        }
    }
    window_.append(inflater.bytes(), bytes);
    {
        std::lock_guard lock(mutex_);
        slot.resolving = true;
        toResolve_.push_back(k);
    }
    workerWake_.notify_all();
    pending_.emplace_back(k, true);
    return {};
}

bool Parallel::frontResolved() const {
    return !pending_.empty() && !slots_[pending_.front().first % slots_.size()].resolving;
}

Status Parallel::flush(bool wait) {
    while (!pending_.empty()) {
        const auto [k, toWrite] = pending_.front();
        Slot &slot = slots_[k % slots_.size()];
        if (toWrite) {
            std::unique_lock lock(mutex_);
            while (slot.resolving) {
                if (!wait)
                    return {};
                joinWake_.wait_for(lock, std::chrono::milliseconds(20));
                lock.unlock();
                const bool stop = sink_.cancelled();
                lock.lock();
                if (stop)
                    return sink_.status();
            }
            lock.unlock();
            if (!slot.resolveStatus.ok())
                return slot.resolveStatus;
            if (!sink_.account(slot.inflater->symbolCount(), slot.resolvedCrc)
                || !sink_.account(slot.inflater->byteCount(), slot.crc))
                return sink_.status();
        }
        pending_.pop_front();
        release(k);
    }
    return {};
}

void Parallel::decodeChunk(std::uint64_t k, Slot &slot) {
    slot.found = slot.failed = false;
    if (!slot.inflater)
        slot.inflater = std::make_unique<ChunkInflater>(source_);
    ChunkInflater &inflater = *slot.inflater;
    if (k == 0) {
        inflater.startKnownWindow(0, nullptr, 0);
        slot.found = true;
        slot.start = 0;
        slot.stop = inflater.run(stopBit(0), kChunkOutputLimit, &halt_);
    } else if (!findStart(k, slot)) {
        return;
    }
    slot.crc = libdeflate_crc32(0, inflater.bytes(), inflater.byteCount());
}

// Tries each bit of the chunk as a block start: first what its next bits
// hold (a stored block's length and its complement, or a dynamic header's
// counts and a complete code-length code), then decoding from it.
bool Parallel::findStart(std::uint64_t k, Slot &slot) {
    ChunkInflater &inflater = *slot.inflater;
    const std::uint64_t first = k * chunk_;
    const std::uint64_t last = std::min(source_.size(), first + chunk_);
    // The chunk's bytes and a few after, zero past the stream's end.
    const std::size_t len = static_cast<std::size_t>(last - first);
    slot.scan.resize(len + 16);
    std::size_t got = 0;
    if (!source_.read(first, slot.scan.data(), std::min<std::uint64_t>(len + 16, source_.size() - first), got).ok())
        return false; // decoded again by the joining thread, which then meets the failure itself
    std::memset(slot.scan.data() + got, 0, len + 16 - got);
    const std::uint8_t *scan = slot.scan.data();
    const std::uint64_t stop = stopBit(k);
    for (std::uint64_t bit = first * 8; bit < last * 8; ++bit) {
        const std::size_t at = static_cast<std::size_t>((bit >> 3) - first);
        std::uint64_t v;
        std::memcpy(&v, scan + at, 8);
        v >>= bit & 7; // 57 bits at least
        if (v & 1)
            continue; // a final block: not taken as a start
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
            const std::size_t lenAt = static_cast<std::size_t>((aligned >> 3) - first);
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
            slot.found = true;
            slot.start = bit;
            if (s == S::Full) {
                inflater.setStrict(false);
                s = inflater.run(stop, kChunkOutputLimit, &halt_);
            }
            slot.stop = s;
            return true;
        }
        if (storedBlock) // the other bits before this length would start the same block
            bit = ((bit + 3 + 7) & ~std::uint64_t(7)) - 1;
    }
    return false;
}

Slot *Parallel::waitFor(std::uint64_t k) {
    Slot &slot = slots_[k % slots_.size()];
    for (;;) {
        // Chunks resolved meanwhile are written meanwhile.
        if (Status s = flush(false); !s.ok()) {
            sink_.fail(std::move(s));
            return nullptr;
        }
        std::unique_lock lock(mutex_);
        const auto mine = [&] { return slot.ready && slot.chunk == k; };
        if (joinWake_.wait_for(lock, std::chrono::milliseconds(20), [&] { return mine() || frontResolved(); })
            && mine())
            return &slot;
        lock.unlock();
        if (sink_.cancelled())
            return nullptr;
    }
}

void Parallel::release(std::uint64_t k) {
    {
        std::lock_guard lock(mutex_);
        slots_[k % slots_.size()].ready = false;
        joined_ = k + 1;
    }
    workerWake_.notify_all();
}

Status Parallel::failure(const ChunkInflater &inflater, ChunkInflater::Stop why) const {
    switch (why) {
    case ChunkInflater::Stop::CutShort: return cutShort();
    case ChunkInflater::Stop::ReadFailed: return inflater.readStatus();
    default: return badData("deflate");
    }
}

Status Parallel::emit(const std::uint8_t *data, std::size_t n, std::uint32_t crc) {
    if (n == 0)
        return {};
    if (!sink_.admitsUpTo(outAt_ + n))
        return sink_.status();
    if (Status s = out_.writeAt(outAt_, data, n); !s.ok())
        return s;
    outAt_ += n;
    if (!sink_.account(n, crc))
        return sink_.status();
    window_.append(data, n);
    return {};
}

// Writes what a worker decoded: its markers resolved against the window,
// then its bytes, whose CRC-32 the worker worked out.
Status Parallel::write(Slot &slot) {
    ChunkInflater &inflater = *slot.inflater;
    if (const std::size_t n = inflater.symbolCount()) {
        resolved_.resize(n);
        if (!resolve(inflater.symbols(), n, window_, resolved_.data()))
            return badData("deflate"); // a distance too far back
        if (Status s = emit(resolved_.data(), n, libdeflate_crc32(0, resolved_.data(), n)); !s.ok())
            return s;
    }
    return emit(inflater.bytes(), inflater.byteCount(), slot.crc);
}

// Goes on decoding on this thread, writing as it goes, after a stop for
// being full, until the chunk's end.
Status Parallel::stream(ChunkInflater &inflater, std::uint64_t stop, ChunkInflater::Stop &why) {
    while (why == ChunkInflater::Stop::Full) {
        inflater.dropOutput(window_.tail(), window_.size());
        why = inflater.run(stop, kStreamPiece);
        const std::size_t n = inflater.byteCount();
        if (Status s = emit(inflater.bytes(), n, libdeflate_crc32(0, inflater.bytes(), n)); !s.ok())
            return s;
    }
    if (why != ChunkInflater::Stop::Boundary && why != ChunkInflater::Stop::Final)
        return failure(inflater, why);
    return {};
}

Status Parallel::bridge(std::uint64_t from, std::uint64_t to, bool &bridged) {
    bridged = false;
    if (Status s = flush(true); !s.ok()) // written in order: everything before first
        return s;
    if (!bridge_)
        bridge_ = std::make_unique<ChunkInflater>(source_);
    bridge_->startKnownWindow(from, window_.tail(), window_.size());
    const ChunkInflater::Stop why = bridge_->run(to, kChunkOutputLimit);
    switch (why) {
    case ChunkInflater::Stop::Boundary: break;
    case ChunkInflater::Stop::Bad:
    case ChunkInflater::Stop::CutShort:
    case ChunkInflater::Stop::ReadFailed: return failure(*bridge_, why); // the stream itself is at fault
    default: return {}; // longer than a chunk, or the end: decoded again as a whole
    }
    if (bridge_->bitPosition() != to)
        return {}; // the start found lies inside a block: not one
    const std::size_t n = bridge_->byteCount();
    if (Status s = emit(bridge_->bytes(), n, libdeflate_crc32(0, bridge_->bytes(), n)); !s.ok())
        return s;
    bridged = true;
    return {};
}

Status Parallel::join() {
    using S = ChunkInflater::Stop;
    std::uint64_t at = 0; // where the stream really stands: a block header
    int headerBits = -1;  // its first three bits
    for (std::uint64_t k = 0; k < chunks_; ++k) {
        Slot *slot = waitFor(k);
        if (!slot)
            return sink_.status();
        const std::uint64_t stop = stopBit(k);
        if (at >= stop) { // a block that began before covers all of this chunk
            pending_.emplace_back(k, false);
            continue;
        }
        // The chunk joins when it began where the one before ended, or at
        // the same stored block (its header bits can be read from any of
        // the zero bits before the block's byte-aligned length).
        bool joins = !slot->failed && slot->found
            && (slot->start == at
                || (slot->inflater->startedStored() && headerBits == 0 && (slot->start + 10) >> 3 == (at + 10) >> 3));
        if (!joins && !slot->failed && slot->found && slot->start > at) {
            if (Status s = bridge(at, slot->start, joins); !s.ok())
                return s;
        }
        S why = joins ? slot->stop : S::Full;
        if (why == S::Halted)
            return sink_.status();
        if (joins && why != S::Full && why != S::Boundary && why != S::Final)
            return failure(*slot->inflater, why);
        if (joins && why != S::Full) {
            if (Status s = enqueue(k, *slot); !s.ok())
                return s;
        } else {
            // Written here, in order, so everything before first.
            if (Status s = flush(true); !s.ok())
                return s;
            if (joins) {
                if (Status s = write(*slot); !s.ok())
                    return s;
            } else {
                // Decoded again from where the stream stands, the window known.
                if (!slot->inflater)
                    slot->inflater = std::make_unique<ChunkInflater>(source_);
                slot->inflater->startKnownWindow(at, window_.tail(), window_.size());
            }
            if (Status s = stream(*slot->inflater, stop, why); !s.ok())
                return s;
        }
        at = slot->inflater->bitPosition();
        headerBits = slot->inflater->headerBits();
        if (pending_.empty() || pending_.back().first != k)
            release(k); // written already; a worker may take the slot from here on
        if (why == S::Final)
            return flush(true);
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
                                      std::uint64_t chunkBytes) {
    if (threads < 1 || source.size() == 0 || chunkBytes == 0 || !sink.output().takesWritesAt())
        return std::nullopt;
    // The chunks in flight come out of the process's memory budget; with
    // too little of it free, the entry inflates on one thread.
    const MemoryShare memory = takeMemory(kMinSlots * kSlotPeak, slotsFor(threads) * kSlotPeak);
    if (!memory)
        return std::nullopt;
    Parallel run(source, sink, threads, chunkBytes, memory.bytes() / kSlotPeak);
    if (!run.start())
        return std::nullopt;
    return run.join();
}

std::optional<Status> inflateParallel(DecodeJob &job) {
    const ParallelInflateTuning &tuning = parallelInflateTuning();
    if (job.threads < kParallelInflateMinThreads || job.compSize == 0 || job.compSize < tuning.minCompressed.load()
        || !job.in.positioned())
        return std::nullopt;
    std::uint64_t chunk = tuning.chunkBytes.load();
    if (chunk == 0) {
        const std::uint64_t pieces = std::max<std::uint64_t>(1, job.size / kChunkOutputTarget);
        chunk = std::clamp(job.compSize / pieces, kMinChunk, kMaxChunk);
    }
    ReaderSource source(job.in, job.compSize);
    return inflateParallel(source, job.out, job.threads, chunk);
}

} // namespace quarrix::archive::detail
