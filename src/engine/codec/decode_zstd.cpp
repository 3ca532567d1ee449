// Zstandard (method 93). A large entry of several frames (as parallel
// compressors write them) decodes runs of its frames on several threads:
// the writing thread finds where each frame ends (ZSTD_findFrameCompressedSize
// on bytes held in memory), workers decode them, and the writing thread
// takes them in order. A frame that does not decode, one too large to hold,
// and everything after it decode on the writing thread as a serial decode would.
#include "engine/codec/block_decode.h"
#include "engine/codec/block_pool.h"

#include <zstd.h>
#include <zstd_errors.h>

#include <algorithm>
#include <atomic>
#include <cstring>
#include <deque>
#include <memory>
#include <new>
#include <optional>

#include <sys/mman.h>

namespace quarrix::archive::detail {
namespace {

// Decodes on this thread, frame after frame, until the input ends.
Status decodeSerial(DecodeJob &job, ChunkSource &src) {
    Scratch &s = job.scratch;
    if (!s.zstd && !(s.zstd = ZSTD_createDCtx()))
        return Status::outOfMemory();
    auto *dctx = static_cast<ZSTD_DCtx *>(s.zstd);
    ZSTD_DCtx_reset(dctx, ZSTD_reset_session_only);

    ZSTD_inBuffer in{nullptr, 0, 0};
    std::size_t lastRet = 1; // 0 once a frame is complete
    for (;;) {
        if (in.pos == in.size) {
            if (!src.fill()) {
                if (!src.status().ok())
                    return src.status();
                if (lastRet != 0)
                    return endOfInput(job.in, "Zstandard");
                return {};
            }
            in = {src.data(), src.available(), 0};
            src.consume(src.available());
        }
        ZSTD_outBuffer out{s.out.data(), s.out.size(), 0};
        lastRet = ZSTD_decompressStream(dctx, &out, &in);
        if (ZSTD_isError(lastRet)) {
            if (ZSTD_getErrorCode(lastRet) == ZSTD_error_frameParameter_windowTooLarge)
                return Status::fail(FailureKind::UnsupportedMethod, "Zstandard data needs too much memory");
            return badData("Zstandard");
        }
        if (out.pos > 0 && !job.out.put(s.out.data(), out.pos))
            return job.out.status();
        if (out.pos == 0 && job.out.cancelled())
            return job.out.status();
        // Output buffer full: the decoder may hold more before asking for
        // input. Not once the frame is done: another call would start a new one.
        while (out.pos == out.size && lastRet != 0) {
            out = {s.out.data(), s.out.size(), 0};
            lastRet = ZSTD_decompressStream(dctx, &out, &in);
            if (ZSTD_isError(lastRet))
                return badData("Zstandard");
            if (out.pos > 0 && !job.out.put(s.out.data(), out.pos))
                return job.out.status();
        }
    }
}

// Bytes that the runs in flight hold, shared by the workers.
class Budget {
public:
    explicit Budget(std::size_t total) : total_(total) {}
    bool take(std::size_t n) {
        std::size_t used = used_.load(std::memory_order_relaxed);
        do {
            if (n > total_ - std::min(total_, used))
                return false;
        } while (!used_.compare_exchange_weak(used, used + n, std::memory_order_relaxed));
        return true;
    }
    // Beyond the total: the one run in flight always goes.
    void force(std::size_t n) { used_.fetch_add(n, std::memory_order_relaxed); }
    void give(std::size_t n) { used_.fetch_sub(n, std::memory_order_relaxed); }

private:
    const std::size_t total_;
    std::atomic<std::size_t> used_{0};
};

// Raw bytes in memory of their own, not cleared when made.
struct RawBytes {
    std::unique_ptr<std::uint8_t[]> hold;
    std::size_t capacity = 0;
    const std::uint8_t *data = nullptr; // the bytes meant, somewhere in hold
    std::size_t size = 0;
};

struct DctxFree {
    void operator()(ZSTD_DCtx *dctx) const { ZSTD_freeDCtx(dctx); }
};

// Pages mapped for the most a run may hold: only those it writes take memory.
struct Region {
    std::uint8_t *data = nullptr;
    std::size_t size = 0;
};

Region mapRegion(std::size_t size) {
    void *p = ::mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
    return p == MAP_FAILED ? Region{} : Region{static_cast<std::uint8_t *>(p), size};
}

void unmapRegion(Region r) {
    if (r.data)
        ::munmap(r.data, r.size);
}

// A run of whole frames, decoded on a worker into pages of its own, which
// the next runs use again once it is written.
class FrameTask final : public BlockPool::Task {
public:
    enum class Result { Failed, Ok, Oversize };

    FrameTask(Budget &budget, std::size_t cap) : budget_(budget), cap_(cap) {}
    ~FrameTask() override {
        unmapRegion(region_);
        budget_.give(reserved_);
    }
    FrameTask(const FrameTask &) = delete;
    FrameTask &operator=(const FrameTask &) = delete;

    RawBytes raw;
    std::uint64_t knownSize = 0; // decoded size the frames' headers declare, when all do
    bool allKnown = true;

    // Before it runs: the budget taken for it, raw bytes and the decoded ones expected.
    void reserve(std::size_t total, std::size_t expected) {
        reserved_ = total;
        capacity_ = std::min(expected, cap_);
    }

    // Pages of an earlier run, of the size it may hold at most.
    void use(Region r) { region_ = r; }
    Region takeRegion() {
        const Region r = region_;
        region_ = {};
        return r;
    }

    Result result = Result::Failed;
    const std::uint8_t *output() const { return region_.data; }
    std::size_t produced() const { return produced_; }

    void run() noexcept override {
        try {
            decode();
        } catch (const std::bad_alloc &) {
            result = Result::Failed;
        }
    }

private:
    bool grow() {
        const std::size_t more = std::min(std::max<std::size_t>(capacity_, 1u << 16), cap_ - capacity_);
        if (more == 0 || !budget_.take(more))
            return false;
        reserved_ += more;
        capacity_ += more;
        return true;
    }

    void decode() {
        if (allKnown && knownSize > cap_) {
            result = Result::Oversize;
            return;
        }
        if (!region_.data && !(region_ = mapRegion(cap_)).data) {
            result = Result::Oversize;
            return;
        }
        // A context of its own, freed with its window as soon as the run is done.
        const std::unique_ptr<ZSTD_DCtx, DctxFree> context(ZSTD_createDCtx());
        ZSTD_DCtx *dctx = context.get();
        if (!dctx)
            return;
        ZSTD_inBuffer in{raw.data, raw.size, 0};
        for (;;) {
            ZSTD_outBuffer out{region_.data, capacity_, produced_};
            const std::size_t inBefore = in.pos;
            const std::size_t ret = ZSTD_decompressStream(dctx, &out, &in);
            if (ZSTD_isError(ret))
                return;
            const bool progress = in.pos != inBefore || out.pos != produced_;
            produced_ = out.pos;
            if (ret == 0 && in.pos == in.size) {
                result = Result::Ok;
                return;
            }
            if (progress || ret == 0)
                continue;
            if (out.pos < out.size)
                return; // wants input that is not there: the frames were cut wrong
            if (!grow()) {
                result = Result::Oversize;
                return;
            }
        }
    }

    Budget &budget_;
    const std::size_t cap_;
    Region region_;
    std::size_t capacity_ = 0;
    std::size_t produced_ = 0;
    std::size_t reserved_ = 0;
};

// Frames put together in one task until their raw bytes reach this:
// small ones (as the skippable frames parallel compressors put in front
// of each) are not worth a task of their own.
constexpr std::size_t kRunRaw = 256u << 10;
// Enough to read any frame header.
constexpr std::size_t kFrameHeaderMax = 18;

class ParallelDecoder {
public:
    ParallelDecoder(DecodeJob &job, const PieceLimits &limits)
        : job_(job), limits_(limits), budget_(limits.heldTotal) {}

    Status run() {
        // One frame that declares the whole entry's size: decoded as a serial decode does.
        if (!readMore())
            return serialFromHere();
        while (end_ - pos_ < kFrameHeaderMax && readMore()) {
        }
        const unsigned long long firstSize = ZSTD_getFrameContentSize(win_.hold.get() + pos_, end_ - pos_);
        if (firstSize != ZSTD_CONTENTSIZE_UNKNOWN && firstSize != ZSTD_CONTENTSIZE_ERROR && firstSize >= job_.size)
            return serialFromHere();

        pool_.emplace(job_.threads);
        const std::size_t window = static_cast<std::size_t>(job_.threads) + 2;
        for (;;) {
            while (tasks_.size() < window) {
                if (!pending_) {
                    if (splitDone_ || !(pending_ = nextRun()))
                        break;
                    // The whole entry in one run: no other thread would help.
                    if (!decodedAny_ && tasks_.empty() && pos_ == end_ && job_.in.atEnd())
                        return serialOf(*pending_);
                }
                // Runs go while the bytes they are expected to hold fit.
                const std::size_t expected = expectedSize(*pending_);
                const std::size_t total = pending_->raw.size + std::min(expected, limits_.frameHeld);
                if (!budget_.take(total)) {
                    if (!tasks_.empty())
                        break;
                    budget_.force(total);
                }
                pending_->reserve(total, expected);
                if (!spareRegions_.empty()) {
                    pending_->use(spareRegions_.back());
                    spareRegions_.pop_back();
                }
                pool_->submit(*pending_);
                tasks_.push_back(std::move(pending_));
            }
            if (tasks_.empty()) {
                if (clean_ && decodedAny_)
                    return {};
                return serialFromHere();
            }
            FrameTask &t = *tasks_.front();
            pool_->wait(t);
            if (t.result == FrameTask::Result::Failed)
                return serialFromTasks();
            if (t.result == FrameTask::Result::Oversize) {
                if (Status s = serialOf(t); !s.ok())
                    return s;
            } else if (t.produced() > 0 && !job_.out.put(t.output(), t.produced())) {
                return job_.out.status();
            }
            decodedAny_ = true;
            if (t.result == FrameTask::Result::Ok && t.raw.size > 0)
                maxRatio_ = std::max(maxRatio_, static_cast<double>(t.produced()) / static_cast<double>(t.raw.size));
            if (const Region r = t.takeRegion(); r.data)
                spareRegions_.push_back(r);
            if (t.raw.capacity >= win_.capacity && !spareRaw_.hold)
                spareRaw_ = std::move(t.raw);
            tasks_.pop_front();
            if (job_.out.cancelled())
                return job_.out.status();
        }
    }

private:
    // What a run decodes to: what its headers say, or somewhat more per raw
    // byte than any run before (four times as much before any).
    std::size_t expectedSize(const FrameTask &t) const {
        if (t.allKnown)
            return static_cast<std::size_t>(std::min<std::uint64_t>(t.knownSize, limits_.frameHeld + 1));
        const double ratio = maxRatio_ > 0 ? maxRatio_ * 1.25 : 4.0;
        const double guess = static_cast<double>(t.raw.size) * ratio + 65536;
        return guess > static_cast<double>(limits_.frameHeld) ? limits_.frameHeld : static_cast<std::size_t>(guess);
    }

    // Decodes just these frames on this thread.
    Status serialOf(const FrameTask &t) {
        ChunkSource src(nullptr);
        src.hold(t.raw.data, t.raw.size);
        return decodeSerial(job_, src);
    }
    // Decodes from the first frame not written on, on this thread.
    Status serialFromTasks() {
        pool_.reset();
        ChunkSource src(&job_.in);
        for (const auto &t : tasks_)
            src.hold(t->raw.data, t->raw.size);
        if (pending_)
            src.hold(pending_->raw.data, pending_->raw.size);
        src.hold(win_.hold.get() + pos_, end_ - pos_);
        return decodeSerial(job_, src);
    }
    Status serialFromHere() {
        pool_.reset();
        ChunkSource src(&job_.in);
        src.hold(win_.hold.get() + pos_, end_ - pos_);
        return decodeSerial(job_, src);
    }

    // The next run of frames from the window, or nullptr when splitting
    // stopped (splitDone_; clean_ when at the end of the input).
    std::unique_ptr<FrameTask> nextRun() {
        auto t = std::make_unique<FrameTask>(budget_, limits_.frameHeld);
        std::size_t runEnd = pos_;
        while (runEnd - pos_ < kRunRaw) {
            std::size_t n = 0;
            if (!frameAt(runEnd, n))
                break;
            const unsigned long long size = ZSTD_getFrameContentSize(win_.hold.get() + runEnd, n);
            if (size == ZSTD_CONTENTSIZE_UNKNOWN || size == ZSTD_CONTENTSIZE_ERROR)
                t->allKnown = false;
            else
                t->knownSize += size;
            runEnd += n;
        }
        if (runEnd == pos_)
            return nullptr;
        // The run keeps the window's memory, and a new window takes the bytes
        // after the run, unless they are more than the run (then it is copied).
        const std::size_t runSize = runEnd - pos_;
        if (end_ - runEnd <= runSize) {
            RawBytes next;
            if (spareRaw_.hold && spareRaw_.capacity >= win_.capacity) {
                next = std::move(spareRaw_);
                spareRaw_ = {};
            } else {
                next.capacity = win_.capacity;
                next.hold.reset(new std::uint8_t[next.capacity]);
            }
            std::memcpy(next.hold.get(), win_.hold.get() + runEnd, end_ - runEnd);
            t->raw.hold = std::move(win_.hold);
            t->raw.capacity = win_.capacity;
            t->raw.data = t->raw.hold.get() + pos_;
            win_ = std::move(next);
            end_ -= runEnd;
            pos_ = 0;
        } else {
            t->raw.capacity = runSize;
            t->raw.hold.reset(new std::uint8_t[runSize]);
            std::memcpy(t->raw.hold.get(), win_.hold.get() + pos_, runSize);
            t->raw.data = t->raw.hold.get();
            pos_ = runEnd;
        }
        t->raw.size = runSize;
        return t;
    }

    // Whether a whole frame starts at at (n: its size). Otherwise splitting
    // stops there: at the end of the input, or at bytes that are no frame
    // or a frame too large to hold. Reading may move the bytes from pos_ on.
    bool frameAt(std::size_t &at, std::size_t &n) {
        for (;;) {
            if (end_ > at) {
                const std::size_t r = ZSTD_findFrameCompressedSize(win_.hold.get() + at, end_ - at);
                if (!ZSTD_isError(r)) {
                    n = r;
                    return true;
                }
                if (ZSTD_getErrorCode(r) != ZSTD_error_srcSize_wrong || end_ - at >= limits_.frameInput) {
                    splitDone_ = true;
                    return false;
                }
            }
            const std::size_t before = pos_;
            if (!readMore()) {
                splitDone_ = true;
                clean_ = at == end_ && job_.in.atEnd() && job_.in.status().ok();
                return false;
            }
            at -= before - pos_;
        }
    }

    // Appends one more chunk of the input to the window, moving what is
    // still needed (from pos_ on) to its front when that makes room.
    bool readMore() {
        if (!job_.in.fill())
            return false;
        const std::size_t n = job_.in.available();
        if (win_.capacity - end_ < n && pos_ > 0 && end_ - pos_ + n <= win_.capacity) {
            std::memmove(win_.hold.get(), win_.hold.get() + pos_, end_ - pos_);
            end_ -= pos_;
            pos_ = 0;
        }
        if (win_.capacity - end_ < n) {
            RawBytes bigger;
            bigger.capacity = std::max(end_ - pos_ + n, win_.capacity * 2);
            bigger.hold.reset(new std::uint8_t[bigger.capacity]);
            if (end_ > pos_)
                std::memcpy(bigger.hold.get(), win_.hold.get() + pos_, end_ - pos_);
            end_ -= pos_;
            pos_ = 0;
            win_ = std::move(bigger);
        }
        std::memcpy(win_.hold.get() + end_, job_.in.data(), n);
        end_ += n;
        job_.in.consume(n);
        return true;
    }

    DecodeJob &job_;
    const PieceLimits &limits_;
    Budget budget_;
    RawBytes win_; // raw bytes read, those before pos_ handed out already (hold and capacity only)
    std::size_t pos_ = 0;
    std::size_t end_ = 0;
    bool splitDone_ = false;
    bool clean_ = false;
    bool decodedAny_ = false;
    double maxRatio_ = 0; // decoded bytes per raw one, of the runs written
    std::deque<std::unique_ptr<FrameTask>> tasks_;
    std::unique_ptr<FrameTask> pending_; // cut from the window, waiting for room in the budget
    struct Regions : std::vector<Region> {
        ~Regions() {
            for (const Region &r : *this)
                unmapRegion(r);
        }
    } spareRegions_;
    RawBytes spareRaw_;
    std::optional<BlockPool> pool_; // after the tasks: stops before they go
};

} // namespace

Status decodeZstdPieces(DecodeJob &job, const PieceLimits &limits) {
    // What is held in flight comes out of the process's memory budget; with
    // too little of it free, the entry decodes on this thread alone.
    const MemoryShare memory = memoryForPieces(job, limits, std::min(limits.heldTotal, kLeastHeld), limits.heldTotal);
    if (!memory) {
        ChunkSource src(&job.in);
        return decodeSerial(job, src);
    }
    PieceLimits granted = limits;
    granted.heldTotal = memory.bytes();
    return ParallelDecoder(job, granted).run();
}

Status decodeZstd(DecodeJob &job) { return decodeZstdPieces(job, PieceLimits{}); }

} // namespace quarrix::archive::detail
