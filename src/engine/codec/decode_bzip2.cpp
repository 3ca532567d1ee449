// bzip2 (method 12) through libbz2. The blocks of a large entry decode on
// several threads: the writing thread finds where they may start (the
// block marker at any bit offset), each of them is wrapped as a stream of
// its own and decoded by libbz2, which checks its CRC, and the writing
// thread takes them in order. A block is written only once it decoded
// whole and ended exactly where the next marker starts, which a marker
// that is only a chance pattern inside coded data never passes; the end
// marker's CRC must be that of the blocks written. Anything else, and
// everything after it, decodes on the writing thread alone as a serial
// decode would, carrying on from the last block written.
#include "engine/codec/block_decode.h"
#include "engine/codec/block_pool.h"
#include "engine/codec/bzip2_blocks.h"

#include <bzlib.h>

#include <algorithm>
#include <cstring>
#include <deque>
#include <memory>
#include <new>
#include <optional>

namespace quarrix::archive::detail {
namespace {

struct BzGuard {
    bz_stream &bz;
    ~BzGuard() { BZ2_bzDecompressEnd(&bz); }
};

// Decodes on this thread, stream after stream (parallel compressors write
// one after another), until the input ends or the declared size is
// reached. skip: decoded bytes to drop first.
Status decodeSerial(DecodeJob &job, ChunkSource &in, std::uint64_t skip) {
    Scratch &s = job.scratch;
    bz_stream bz{};
    if (BZ2_bzDecompressInit(&bz, 0, 0) != BZ_OK)
        return Status::outOfMemory();
    BzGuard guard{bz};

    for (;;) {
        if (bz.avail_in == 0 && in.fill()) {
            bz.next_in = reinterpret_cast<char *>(const_cast<std::uint8_t *>(in.data()));
            bz.avail_in = static_cast<unsigned>(in.available());
            in.consume(in.available());
        }
        if (!in.status().ok())
            return in.status();
        const bool inputDone = bz.avail_in == 0 && in.atEnd();
        bz.next_out = reinterpret_cast<char *>(s.out.data());
        bz.avail_out = static_cast<unsigned>(s.out.size());
        const int r = BZ2_bzDecompress(&bz);
        if (r != BZ_OK && r != BZ_STREAM_END)
            return badData("bzip2");
        const std::size_t produced = s.out.size() - bz.avail_out;
        const auto dropped = static_cast<std::size_t>(std::min<std::uint64_t>(skip, produced));
        skip -= dropped;
        if (produced > dropped && !job.out.put(s.out.data() + dropped, produced - dropped))
            return job.out.status();
        if (produced == 0 && job.out.cancelled())
            return job.out.status();
        if (r == BZ_STREAM_END) {
            if ((bz.avail_in == 0 && in.atEnd()) || job.out.written() >= job.size)
                return {};
            char *next = bz.next_in;
            const unsigned avail = bz.avail_in;
            BZ2_bzDecompressEnd(&bz);
            bz = bz_stream{};
            if (BZ2_bzDecompressInit(&bz, 0, 0) != BZ_OK)
                return Status::outOfMemory();
            bz.next_in = next;
            bz.avail_in = avail;
            continue;
        }
        if (inputDone && produced == 0)
            return endOfInput(job.in, "bzip2");
    }
}

// Raw bytes of the entry from some offset on, in the chunks they were read in.
class HeldBytes {
public:
    std::uint64_t end() const { return end_; }

    void append(const std::uint8_t *p, std::size_t n) {
        Chunk c;
        c.start = end_;
        if (!spare_.empty()) {
            c.bytes = std::move(spare_.back());
            spare_.pop_back();
        }
        c.bytes.assign(p, p + n);
        chunks_.push_back(std::move(c));
        end_ += n;
    }
    // The bytes from pos that lie together in memory.
    const std::uint8_t *at(std::uint64_t pos, std::size_t &together) const {
        const Chunk &c = chunkAt(pos);
        const auto off = static_cast<std::size_t>(pos - c.start);
        together = c.bytes.size() - off;
        return c.bytes.data() + off;
    }
    std::uint8_t byteAt(std::uint64_t pos) const {
        std::size_t together = 0;
        return *at(pos, together);
    }
    void copy(std::uint64_t from, std::size_t n, std::uint8_t *out) const {
        while (n > 0) {
            std::size_t together = 0;
            const std::uint8_t *p = at(from, together);
            const std::size_t take = std::min(n, together);
            std::memcpy(out, p, take);
            out += take;
            from += take;
            n -= take;
        }
    }
    // bits (at most 32) from the bit position bit.
    std::uint64_t bits(std::uint64_t bit, unsigned n) const {
        std::uint8_t b[8] = {};
        copy(bit / 8, static_cast<std::size_t>((bit % 8 + n + 7) / 8), b);
        return bzBits(b, bit % 8, n);
    }
    void dropBefore(std::uint64_t pos) {
        while (!chunks_.empty() && chunks_.front().start + chunks_.front().bytes.size() <= pos) {
            if (spare_.size() < 2)
                spare_.push_back(std::move(chunks_.front().bytes));
            chunks_.pop_front();
        }
    }
    // Gives src the bytes from pos to the end.
    void holdFrom(std::uint64_t pos, ChunkSource &src) const {
        for (const Chunk &c : chunks_) {
            const std::uint64_t cEnd = c.start + c.bytes.size();
            if (cEnd <= pos)
                continue;
            const auto off = static_cast<std::size_t>(pos > c.start ? pos - c.start : 0);
            src.hold(c.bytes.data() + off, c.bytes.size() - off);
        }
    }

private:
    struct Chunk {
        std::uint64_t start = 0;
        std::vector<std::uint8_t> bytes;
    };
    const Chunk &chunkAt(std::uint64_t pos) const {
        auto it = std::upper_bound(chunks_.begin(), chunks_.end(), pos,
                                   [](std::uint64_t p, const Chunk &c) { return p < c.start; });
        return *(it - 1);
    }

    std::deque<Chunk> chunks_;
    std::vector<std::vector<std::uint8_t>> spare_;
    std::uint64_t end_ = 0;
};

// One block, decoded on a worker into memory of its own.
class BlockTask final : public BlockPool::Task {
public:
    // In: the block's bytes from the one it starts in, and where in them.
    std::vector<std::uint8_t> raw;
    unsigned offset = 0;
    std::uint64_t bits = 0;
    int level = 0;
    std::uint32_t crc = 0;
    std::unique_ptr<ByteBuffer> out; // of the size it may hold
    // Out.
    std::vector<std::uint8_t> wrapped; // the block as a stream of its own
    std::size_t produced = 0;
    bool ok = false;       // decoded whole, CRC right, ended where the next marker starts
    bool oversize = false; // ok, but decodes to more than out holds: not kept

    void run() noexcept override {
        try {
            decode();
        } catch (const std::bad_alloc &) {
            ok = false;
        }
    }

private:
    void decode() {
        wrapBzBlock(raw.data(), offset, bits, level, crc, wrapped);
        std::vector<std::uint8_t>().swap(raw);
        bz_stream bz{};
        if (BZ2_bzDecompressInit(&bz, 0, 0) != BZ_OK)
            return;
        BzGuard guard{bz};
        bz.next_in = reinterpret_cast<char *>(wrapped.data());
        bz.avail_in = static_cast<unsigned>(wrapped.size());
        std::unique_ptr<std::uint8_t[]> discard;
        constexpr unsigned kDiscardSize = 1u << 16;
        std::uint64_t beyond = 0;
        for (;;) {
            const bool full = produced == out->size();
            if (full && !discard)
                discard.reset(new std::uint8_t[kDiscardSize]);
            bz.next_out = reinterpret_cast<char *>(full ? discard.get() : out->data() + produced);
            bz.avail_out = full ? kDiscardSize : static_cast<unsigned>(out->size() - produced);
            const unsigned room = bz.avail_out;
            const int r = BZ2_bzDecompress(&bz);
            const unsigned got = room - bz.avail_out;
            (full ? beyond : produced) += got;
            if (r == BZ_STREAM_END) {
                // All its bytes used: the block ended where its stream's end marker was put.
                ok = bz.avail_in == 0;
                oversize = beyond > 0;
                return;
            }
            if (r != BZ_OK || (got == 0 && bz.avail_in == 0))
                return;
        }
    }
};

struct Item {
    enum class Kind {
        Block,     // bit: its marker; endBit: the next marker; crc: its own
        StreamEnd, // bit: the end marker; crc: the stream's
        End,       // bit: where a stream would start, but none does (or the input ended)
        Doubt,     // bit: a block or end marker from which on the blocks are not known
    };
    Kind kind = Kind::Doubt;
    std::uint64_t bit = 0;
    std::uint64_t endBit = 0;
    std::uint32_t crc = 0;
    int level = 0;
    std::unique_ptr<BlockTask> task;
};

// Reads the entry, finds its markers and cuts it into items.
class Splitter {
public:
    Splitter(RawReader &in, HeldBytes &held) : in_(in), held_(held) {}

    bool done() const { return state_ == State::Stopped; }
    // The first bit it still needs.
    std::uint64_t position() const {
        switch (state_) {
        case State::Header: return stream_ * 8;
        case State::Block: return block_;
        case State::EndMarker: return endAt_;
        case State::Stopped: break;
        }
        return held_.end() * 8;
    }

    Item next() {
        Item it;
        it.level = level_;
        switch (state_) {
        case State::Header: {
            std::uint8_t h[4];
            if (!haveBits(stream_ * 8 + kBzHeaderBits))
                return stop(Item::Kind::End, stream_ * 8);
            held_.copy(stream_, 4, h);
            if (h[0] != 'B' || h[1] != 'Z' || h[2] != 'h' || h[3] < '1' || h[3] > '9')
                return stop(Item::Kind::End, stream_ * 8);
            level_ = h[3] - '0';
            const std::uint64_t first = stream_ * 8 + kBzHeaderBits;
            const BzMarker *m = markerFrom(first, first + 1);
            if (!m)
                return stop(Item::Kind::Doubt, first);
            if (m->end) {
                endAt_ = first;
                state_ = State::EndMarker;
                return next();
            }
            block_ = first;
            state_ = State::Block;
            return next();
        }
        case State::Block: {
            const BzMarker *m = markerFrom(block_ + 1, block_ + bzMaxBlockBits(level_) + 1);
            // A real block is longer than its marker and CRC.
            if (!m || m->bit < block_ + kBzMarkerAndCrcBits)
                return stop(Item::Kind::Doubt, block_);
            it.kind = Item::Kind::Block;
            it.bit = block_;
            it.endBit = m->bit;
            it.crc = static_cast<std::uint32_t>(held_.bits(block_ + kBzMarkerBits, 32));
            if (m->end) {
                endAt_ = m->bit;
                state_ = State::EndMarker;
            } else {
                block_ = m->bit;
            }
            return it;
        }
        case State::EndMarker:
            if (!haveBits(endAt_ + kBzMarkerAndCrcBits))
                return stop(Item::Kind::Doubt, endAt_);
            it.kind = Item::Kind::StreamEnd;
            it.bit = endAt_;
            it.crc = static_cast<std::uint32_t>(held_.bits(endAt_ + kBzMarkerBits, 32));
            stream_ = (endAt_ + kBzMarkerAndCrcBits + 7) / 8;
            state_ = State::Header;
            return it;
        case State::Stopped: break;
        }
        return stop(Item::Kind::End, held_.end() * 8);
    }

private:
    enum class State { Header, Block, EndMarker, Stopped };

    Item stop(Item::Kind kind, std::uint64_t bit) {
        state_ = State::Stopped;
        Item it;
        it.kind = kind;
        it.bit = bit;
        it.level = level_;
        return it;
    }

    // The first marker at or after bit and before limit, or nullptr.
    const BzMarker *markerFrom(std::uint64_t bit, std::uint64_t limit) {
        for (;;) {
            while (next_ < markers_.size() && markers_[next_].bit < bit)
                ++next_;
            if (next_ > 4096 && next_ * 2 > markers_.size()) {
                markers_.erase(markers_.begin(), markers_.begin() + static_cast<std::ptrdiff_t>(next_));
                next_ = 0;
            }
            if (next_ < markers_.size())
                return markers_[next_].bit < limit ? &markers_[next_] : nullptr;
            if (scanned_ * 8 >= limit || !readMore())
                return nullptr;
        }
    }

    bool haveBits(std::uint64_t upTo) {
        while (held_.end() * 8 < upTo)
            if (!readMore())
                return false;
        return true;
    }

    // Holds one more chunk and finds the markers in it; at the end of the
    // input, those in its last bytes. False once nothing more can come.
    bool readMore() {
        if (inputDone_)
            return false;
        if (in_.fill()) {
            held_.append(in_.data(), in_.available());
            in_.consume(in_.available());
            if (held_.end() >= 7)
                scan(held_.end() - 7);
            return true;
        }
        inputDone_ = true;
        scan(held_.end());
        return true;
    }

    // Finds the markers that start in bytes before to.
    void scan(std::uint64_t to) {
        while (scanned_ < to) {
            std::size_t together = 0;
            const std::uint8_t *p = held_.at(scanned_, together);
            if (together >= 8) {
                const std::size_t count =
                    static_cast<std::size_t>(std::min<std::uint64_t>(to - scanned_, together - 7));
                findBzMarkers(p, count, scanned_, markers_);
                scanned_ += count;
                continue;
            }
            // Across two chunks, or the last bytes of all (zeros after them).
            const auto count = static_cast<std::size_t>(std::min<std::uint64_t>(to - scanned_, together));
            std::uint8_t bridge[16] = {};
            held_.copy(scanned_, static_cast<std::size_t>(std::min<std::uint64_t>(count + 7, held_.end() - scanned_)),
                       bridge);
            const std::size_t before = markers_.size();
            findBzMarkers(bridge, count, scanned_, markers_);
            while (markers_.size() > before && markers_.back().bit + kBzMarkerBits > held_.end() * 8)
                markers_.pop_back();
            scanned_ += count;
        }
    }

    RawReader &in_;
    HeldBytes &held_;
    std::vector<BzMarker> markers_;
    std::size_t next_ = 0;
    std::uint64_t scanned_ = 0; // markers starting in bytes before it are all found
    bool inputDone_ = false;
    State state_ = State::Header;
    std::uint64_t stream_ = 0; // byte: where the current stream starts
    std::uint64_t block_ = 0;  // bit: the current block's marker
    std::uint64_t endAt_ = 0;  // bit: the end marker
    int level_ = 0;
};

class ParallelDecoder {
public:
    ParallelDecoder(DecodeJob &job, const PieceLimits &limits) : job_(job), limits_(limits), splitter_(job.in, held_) {}

    Status run() {
        pool_.emplace(job_.threads);
        const std::size_t perPiece = std::max<std::size_t>(limits_.blockHeld, 1);
        const std::size_t window =
            std::clamp<std::size_t>(limits_.heldTotal / perPiece, 1, static_cast<std::size_t>(job_.threads) + 2);
        std::size_t inFlight = 0;
        for (;;) {
            while (!splitter_.done() && inFlight < window) {
                Item it = splitter_.next();
                if (it.kind == Item::Kind::Block) {
                    start(it, perPiece);
                    ++inFlight;
                }
                items_.push_back(std::move(it));
            }
            Item it = std::move(items_.front());
            items_.pop_front();
            switch (it.kind) {
            case Item::Kind::Block: {
                pool_->wait(*it.task);
                --inFlight;
                BlockTask &t = *it.task;
                if (!t.ok)
                    return resume(it);
                if (t.oversize) {
                    ChunkSource whole(nullptr);
                    whole.hold(t.wrapped.data(), t.wrapped.size());
                    if (Status s = decodeSerial(job_, whole, 0); !s.ok())
                        return s;
                } else if (t.produced > 0 && !job_.out.put(t.out->data(), t.produced)) {
                    return job_.out.status();
                }
                combined_ = bzFoldCrc(combined_, it.crc);
                blocksInStream_ = true;
                if (spare_.size() < window)
                    spare_.push_back(std::move(t.out));
                if (job_.out.cancelled())
                    return job_.out.status();
                break;
            }
            case Item::Kind::StreamEnd:
                if (combined_ != it.crc)
                    return badData("bzip2");
                // As a serial decode: what follows the stream that reaches the
                // declared size is not read.
                if (job_.out.written() >= job_.size)
                    return {};
                combined_ = 0;
                blocksInStream_ = false;
                ++streams_;
                break;
            case Item::Kind::End:
                // As a serial decode: done once a stream ended with the input, or
                // with the declared size reached; otherwise libbz2 says what is wrong.
                if (streams_ > 0 && ((it.bit / 8 == held_.end() && job_.in.atEnd()) || job_.out.written() >= job_.size))
                    return {};
                return resume(it);
            case Item::Kind::Doubt: return resume(it);
            }
            held_.dropBefore((items_.empty() ? splitter_.position() : items_.front().bit) / 8);
        }
    }

private:
    void start(Item &it, std::size_t perPiece) {
        auto t = std::make_unique<BlockTask>();
        const std::uint64_t firstByte = it.bit / 8;
        const std::uint64_t endByte = (it.endBit + 7) / 8;
        t->raw.resize(static_cast<std::size_t>(endByte - firstByte));
        held_.copy(firstByte, t->raw.size(), t->raw.data());
        t->offset = static_cast<unsigned>(it.bit % 8);
        t->bits = it.endBit - it.bit;
        t->level = it.level;
        t->crc = it.crc;
        if (!spare_.empty()) {
            t->out = std::move(spare_.back());
            spare_.pop_back();
        } else {
            t->out = std::make_unique<ByteBuffer>();
        }
        t->out->resize(perPiece);
        it.task = std::move(t);
        pool_->submit(*it.task);
    }

    // Decodes the rest on this thread from the item on, as a serial decode
    // carries on after the blocks written already.
    Status resume(const Item &it) {
        pool_.reset();
        ChunkSource src(&job_.in);
        if (it.kind == Item::Kind::End) {
            held_.holdFrom(it.bit / 8, src);
            return decodeSerial(job_, src, 0);
        }
        if (!blocksInStream_) {
            // The stream's first block: it starts right after the header.
            if (it.bit % 8 != 0)
                return badData("bzip2");
            const std::uint8_t header[4] = {'B', 'Z', 'h', static_cast<std::uint8_t>('0' + it.level)};
            src.hold(header, sizeof header);
            held_.holdFrom(it.bit / 8, src);
            return decodeSerial(job_, src, 0);
        }
        const BzResume front =
            bzResumeFront(it.level, combined_, static_cast<unsigned>(it.bit % 8), held_.byteAt(it.bit / 8));
        if (front.front.empty())
            return badData("bzip2");
        src.hold(front.front.data(), front.front.size());
        held_.holdFrom((it.bit + 7) / 8, src);
        return decodeSerial(job_, src, front.skip);
    }

    DecodeJob &job_;
    const PieceLimits &limits_;
    HeldBytes held_;
    Splitter splitter_;
    std::vector<std::unique_ptr<ByteBuffer>> spare_;
    std::deque<Item> items_;
    std::optional<BlockPool> pool_; // after the items: stops before they go
    std::uint32_t combined_ = 0;
    bool blocksInStream_ = false;
    int streams_ = 0;
};

} // namespace

Status decodeBzip2Pieces(DecodeJob &job, const PieceLimits &limits) {
    // What is held in flight comes out of the process's memory budget; with
    // too little of it free, the entry decodes on this thread alone.
    const MemoryShare memory = memoryForPieces(job, limits, std::min(limits.heldTotal, kLeastHeld), limits.heldTotal);
    if (!memory) {
        ChunkSource src(&job.in);
        return decodeSerial(job, src, 0);
    }
    PieceLimits granted = limits;
    granted.heldTotal = memory.bytes();
    return ParallelDecoder(job, granted).run();
}

Status decodeBzip2(DecodeJob &job) { return decodeBzip2Pieces(job, PieceLimits{}); }

} // namespace quarrix::archive::detail
