// PPMd (method 98): PPMd variant I revision 1, as 7-Zip and WinZip write it.
// The entry's data is a 16-bit little-endian parameter word, then the range
// coder's bytes. The stream ends at the declared size, then holds no more
// than an end mark (7-Zip writes one, other writers need not) and the range
// coder's last bytes; anything past them is more data than declared.
#include "engine/codec/decode.h"
#include "engine/codec/ppmd_model.h"
#include "engine/format/zipformat.h"
#include "engine/io/memory_budget.h"

#include <algorithm>

namespace quarrix::archive::detail {
namespace {

// The parameter word.
constexpr unsigned kOrderMask = 0x000f; // model order - 1
constexpr unsigned kMemShift = 4;       // 8 bits: model memory in MiB - 1
constexpr unsigned kMemMask = 0xff;
constexpr unsigned kRestoreShift = 12; // 4 bits: what to do when the memory is full
constexpr std::size_t kParamSize = 2;

// Raw bytes for the range decoder, chunk after chunk; zeros past the end,
// which the caller notices through ended.
class Input {
public:
    explicit Input(RawReader &raw) : raw_(raw) {}
    std::uint8_t next() {
        if (cur_ != end_) [[likely]]
            return *cur_++;
        return refill();
    }
    bool ended() const { return ended_; }
    // Whether bytes are there that nothing has read yet.
    bool left() const { return cur_ != end_ || !raw_.atEnd(); }

private:
    std::uint8_t refill() {
        if (!raw_.fill()) {
            ended_ = true;
            return 0;
        }
        cur_ = raw_.data();
        end_ = cur_ + raw_.available();
        raw_.consume(raw_.available());
        return *cur_++;
    }

    RawReader &raw_;
    const std::uint8_t *cur_ = nullptr;
    const std::uint8_t *end_ = nullptr;
    bool ended_ = false;
};

// After the declared size: the range coder's last normalizing step reads a
// stream without an end mark to its end, and one with an end mark once that
// is decoded too. No count of bytes would do: the end mark escapes from the
// last context through every shorter one, each escape taking its bits.
// Measured on 7-Zip's streams (orders 2 to 16, restart and cut-off,
// text and binary, 10 bytes to 1.5 MB), 1 to 5 bytes follow the last
// symbol, and these two steps read exactly those. A writer's flush of
// fewer bytes is read past its end, as zeros, and passes: only bytes that
// neither step reads, or that decode to something else than the end mark,
// fail the entry. (A 7-Zip stream cut in those last bytes, its data whole,
// passes or fails as cut short, as the zeros fall.)
Status checkEnd(ppmd::Model &model, ppmd::RangeDecoder<Input> &rc, Input &in, const RawReader &raw) {
    const Status more = Status::fail(FailureKind::CrcError, "size mismatch (more data than declared)");
    rc.finish();
    if (raw.status().ok() && in.left()) {
        const int symbol = model.decodeSymbol(rc);
        if (!raw.status().ok())
            return raw.status();
        // Read past the end, the stream may be one cut short in its last
        // bytes: more data is not what to blame then.
        if (symbol != ppmd::Model::kEndMark || model.broken())
            return in.ended() ? endOfInput(raw, "PPMd") : more;
        rc.finish();
    }
    if (!raw.status().ok())
        return raw.status();
    return in.left() ? more : Status{};
}

} // namespace

Status decodePpmd(DecodeJob &job) {
    if (job.size == 0 && job.compSize == 0)
        return {};
    std::uint8_t param[kParamSize];
    if (!job.in.readExact(param, sizeof param))
        return endOfInput(job.in, "PPMd");
    const unsigned word = le16(param);
    const unsigned order = (word & kOrderMask) + 1;
    const std::uint32_t memSize = (((word >> kMemShift) & kMemMask) + 1) << 20;
    const unsigned restore = word >> kRestoreShift;
    // Order 1 and restoration methods past cut-off are not defined for ZIP.
    if (order < ppmd::kMinOrder || restore > static_cast<unsigned>(ppmd::Restore::CutOff))
        return badData("PPMd");
    if (job.size == 0 && job.compSize <= kParamSize)
        return {};

    // A model takes what it declares, out of the process's memory budget,
    // waiting for it while other work holds it: an archive of many entries
    // that each declare a 256 MiB model must not take that many times over.
    const MemoryShare share = waitForMemory(memSize, [&job] { return job.out.cancelled(); });
    if (!share)
        return job.out.status();
    ppmd::Model model(order, memSize, static_cast<ppmd::Restore>(restore), job.size);
    Input in(job.in);
    ppmd::RangeDecoder<Input> rc(in);
    if (in.ended() && job.size > 0)
        return endOfInput(job.in, "PPMd");

    ByteBuffer &out = job.scratch.out;
    std::uint8_t *const buf = out.data();
    const std::size_t cap = out.size();
    std::uint64_t left = job.size;
    while (left > 0) {
        const std::size_t chunk = static_cast<std::size_t>(std::min<std::uint64_t>(left, cap));
        for (std::size_t i = 0; i < chunk; ++i) {
            const int symbol = model.decodeSymbol(rc);
            if (in.ended())
                return endOfInput(job.in, "PPMd");
            if (symbol < 0 || model.broken()) {
                if (i > 0 && !job.out.put(buf, i))
                    return job.out.status();
                // An end mark before the declared size: the sink tells the size is wrong.
                if (symbol == ppmd::Model::kEndMark && !model.broken())
                    return {};
                return badData("PPMd");
            }
            buf[i] = static_cast<std::uint8_t>(symbol);
        }
        if (!job.out.put(buf, chunk))
            return job.out.status();
        left -= chunk;
    }
    return checkEnd(model, rc, in, job.in);
}

} // namespace quarrix::archive::detail
