// Shrink (method 1): PKZIP 1.x's LZW, with codes of 9 to 13 bits packed LSB
// first. Codes 0 to 255 stand for their byte; code 256 escapes a control
// code that follows at the same width: 1 widens all later codes by a bit
// (the encoder alone decides when), 2 is a partial clear, which frees every
// leaf of the code tree (a code no other code extends) for reuse, lowest
// first. As in any LZW decoder we add codes one step behind the encoder:
// each code after the first adds the previous code's string extended by the
// first byte of this one, at the lowest free code. The stream has no end
// marker; it ends with the declared size.
#include "engine/decode.h"

#include <algorithm>
#include <array>
#include <memory>

namespace quarrix::archive::detail {
namespace {

constexpr unsigned kInitialCodeBits = 9;
constexpr unsigned kMaxCodeBits = 13;
constexpr unsigned kCodeCount = 1u << kMaxCodeBits;
constexpr unsigned kLiteralCount = 256;
constexpr unsigned kControlCode = 256;
constexpr unsigned kFirstFreeCode = 257;
constexpr unsigned kWidenCodes = 1;
constexpr unsigned kPartialClear = 2;

// What a code above kControlCode holds besides a prefix code.
constexpr std::uint16_t kUnused = 0xffff;
// Added while its prefix was freed by a partial clear just before: it takes
// its place in the order of codes but stands for no string, so using it is
// an error. The next partial clear frees it.
constexpr std::uint16_t kOrphan = 0xfffe;

// The longest string: each code extends an older one by a byte.
constexpr std::size_t kMaxString = kCodeCount;

class BitReader {
public:
    explicit BitReader(RawReader &in) : in_(in) {}

    // Reads n (at most 25) bits, LSB first; false when the input ends before.
    bool read(unsigned n, unsigned &value) {
        while (count_ < n) {
            if (!in_.fill())
                return false;
            const std::uint8_t *p = in_.data();
            const std::size_t take = std::min<std::size_t>(in_.available(), (64 - count_) / 8);
            for (std::size_t i = 0; i < take; ++i, count_ += 8)
                bits_ |= std::uint64_t(p[i]) << count_;
            in_.consume(take);
        }
        value = static_cast<unsigned>(bits_ & ((1u << n) - 1));
        bits_ >>= n;
        count_ -= n;
        return true;
    }

private:
    RawReader &in_;
    std::uint64_t bits_ = 0;
    unsigned count_ = 0;
};

class Unshrinker {
public:
    explicit Unshrinker(DecodeJob &job) : job_(job), bits_(job.in) {
        std::fill(prefix_.begin(), prefix_.end(), kUnused);
    }

    Status run();

private:
    bool isString(unsigned code) const {
        return code < kLiteralCount || (code > kControlCode && prefix_[code] < kCodeCount);
    }
    void partialClear();
    void findNextFree() {
        while (nextFree_ < kCodeCount && prefix_[nextFree_] != kUnused)
            ++nextFree_;
    }
    // The string of code into out, backwards from out's end; returns its length.
    std::size_t unwind(unsigned code, std::uint8_t *end) const;
    bool flush() {
        const bool ok = job_.out.put(job_.scratch.out.data(), pos_);
        pos_ = 0;
        return ok;
    }

    DecodeJob &job_;
    BitReader bits_;
    unsigned codeBits_ = kInitialCodeBits;
    unsigned nextFree_ = kFirstFreeCode;
    std::array<std::uint16_t, kCodeCount> prefix_; // kUnused, kOrphan or a code
    std::array<std::uint8_t, kCodeCount> suffix_{};
    std::array<std::uint8_t, kMaxString> string_{};
    std::size_t pos_ = 0; // decoded bytes in scratch.out not yet put
};

std::size_t Unshrinker::unwind(unsigned code, std::uint8_t *end) const {
    std::uint8_t *p = end;
    while (code >= kLiteralCount) {
        *--p = suffix_[code];
        code = prefix_[code];
    }
    *--p = static_cast<std::uint8_t>(code);
    return static_cast<std::size_t>(end - p);
}

void Unshrinker::partialClear() {
    // A code is kept when it is the prefix of another string code.
    std::array<bool, kCodeCount> isPrefix{};
    for (unsigned c = kFirstFreeCode; c < kCodeCount; ++c)
        if (prefix_[c] < kCodeCount)
            isPrefix[prefix_[c]] = true;
    for (unsigned c = kFirstFreeCode; c < kCodeCount; ++c)
        if (!isPrefix[c])
            prefix_[c] = kUnused;
    nextFree_ = kFirstFreeCode;
    findNextFree();
}

Status Unshrinker::run() {
    ByteBuffer &out = job_.scratch.out;
    std::uint8_t *const stringEnd = string_.data() + string_.size();
    bool havePrevious = false;
    unsigned previous = 0;
    std::uint64_t done = 0; // bytes decoded
    while (done < job_.size) {
        unsigned code = 0;
        if (!bits_.read(codeBits_, code))
            return endOfInput(job_.in, "Shrink");
        if (code == kControlCode) {
            unsigned control = 0;
            if (!bits_.read(codeBits_, control))
                return endOfInput(job_.in, "Shrink");
            if (control == kWidenCodes && codeBits_ < kMaxCodeBits)
                ++codeBits_;
            else if (control == kPartialClear)
                partialClear();
            else
                return badData("Shrink");
            continue;
        }

        std::size_t len;
        std::uint8_t first;
        if (isString(code)) {
            len = unwind(code, stringEnd);
            first = stringEnd[-static_cast<std::ptrdiff_t>(len)];
        } else if (code == nextFree_ && havePrevious && isString(previous)) {
            // The code the encoder made of the previous string and the
            // byte after it, used right away: so that byte is the previous
            // string's first one.
            std::size_t prevLen = unwind(previous, stringEnd - 1);
            first = stringEnd[-1 - static_cast<std::ptrdiff_t>(prevLen)];
            stringEnd[-1] = first;
            len = prevLen + 1;
        } else {
            return badData("Shrink"); // a code not yet made, or freed
        }

        if (havePrevious && nextFree_ < kCodeCount) {
            prefix_[nextFree_] = isString(previous) ? static_cast<std::uint16_t>(previous) : kOrphan;
            suffix_[nextFree_] = first;
            findNextFree();
        }
        havePrevious = true;
        previous = code;

        if (pos_ + len > out.size() && !flush())
            return job_.out.status();
        std::copy(stringEnd - len, stringEnd, out.data() + pos_);
        pos_ += len;
        done += len;
    }
    if (pos_ > 0 && !flush())
        return job_.out.status();
    return {};
}

} // namespace

Status decodeShrink(DecodeJob &job) {
    if (job.size == 0)
        return {};
    // About 30 KiB of tables: on the heap, as threads' stacks may be small.
    auto decoder = std::make_unique<Unshrinker>(job);
    return decoder->run();
}

} // namespace quarrix::archive::detail
