// Shrink (method 1): PKZIP 1.x's LZW, with codes of 9 to 13 bits packed LSB
// first. Codes 0 to 255 stand for their byte; code 256 escapes a control
// code that follows at the same width: 1 widens all later codes by a bit
// (the encoder alone decides when), 2 is a partial clear, which frees every
// leaf of the code tree (a code no other code extends) for reuse, lowest
// first. As in any LZW decoder we add codes one step behind the encoder:
// each code after the first adds the previous code extended by the first
// byte of this one, at the lowest free code. The stream has no end marker;
// it ends with the declared size. Only control codes, which make no bytes,
// and the bits that fill up the last byte may follow; a code for more
// bytes, or any other byte, is more data than declared.
//
// A code is a prefix code and a byte, not a fixed string: after a partial
// clear the previous code may be free, and the code made from it stands for
// whatever string that code holds once it is made again, as PKZIP and the
// readers that agree with it see it. Such a code keeps its prefix from
// being freed like any other, even when that prefix is the code itself. A
// string that leads to a free code or around in a circle is invalid.
#include "engine/codec/decode.h"
#include "engine/codec/lsb_bit_reader.h"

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

// The prefix of a free code.
constexpr std::uint16_t kUnused = 0xffff;

// Longer strings pass some code twice: they go around in a circle.
constexpr std::size_t kMaxString = kCodeCount;

class Unshrinker {
public:
    explicit Unshrinker(DecodeJob &job) : job_(job), bits_(job.in) {
        std::fill(prefix_.begin(), prefix_.end(), kUnused);
    }

    Status run();

private:
    // Past the declared size: control codes until only the last byte's filling is left.
    Status checkEnd();
    bool inUse(unsigned code) const {
        return code < kLiteralCount || (code > kControlCode && prefix_[code] != kUnused);
    }
    void partialClear();
    void findNextFree() {
        while (nextFree_ < kCodeCount && prefix_[nextFree_] != kUnused)
            ++nextFree_;
    }
    // The string of code, backwards from end, at most room bytes; returns
    // its length, or 0 when it is invalid.
    std::size_t unwind(unsigned code, std::uint8_t *end, std::size_t room) const;
    bool flush() {
        const bool ok = job_.out.put(job_.scratch.out.data(), pos_);
        pos_ = 0;
        return ok;
    }

    DecodeJob &job_;
    LsbBitReader bits_;
    unsigned codeBits_ = kInitialCodeBits;
    unsigned nextFree_ = kFirstFreeCode;
    std::array<std::uint16_t, kCodeCount> prefix_; // kUnused or a code
    std::array<std::uint8_t, kCodeCount> suffix_{};
    std::array<std::uint8_t, kMaxString> string_{};
    std::size_t pos_ = 0; // decoded bytes in scratch.out not yet put
};

std::size_t Unshrinker::unwind(unsigned code, std::uint8_t *end, std::size_t room) const {
    std::uint8_t *p = end;
    std::uint8_t *const limit = end - room;
    while (code >= kLiteralCount) {
        if (!inUse(code) || p == limit)
            return 0;
        *--p = suffix_[code];
        code = prefix_[code];
    }
    if (p == limit)
        return 0;
    *--p = static_cast<std::uint8_t>(code);
    return static_cast<std::size_t>(end - p);
}

void Unshrinker::partialClear() {
    // A code is kept when it is the prefix of a code (itself included).
    std::array<bool, kCodeCount> isPrefix{};
    for (unsigned c = kFirstFreeCode; c < kCodeCount; ++c)
        if (prefix_[c] != kUnused)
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

        // The string, at the end of string_.
        std::size_t len;
        if (inUse(code)) {
            len = unwind(code, stringEnd, kMaxString);
        } else if (code == nextFree_ && havePrevious) {
            // The code the encoder made of the previous string and the
            // byte after it, used right away: so that byte is the previous
            // string's first one.
            len = unwind(previous, stringEnd - 1, kMaxString - 1);
            if (len > 0) {
                stringEnd[-1] = stringEnd[-1 - static_cast<std::ptrdiff_t>(len)];
                ++len;
            }
        } else {
            return badData("Shrink"); // a code not yet made, or freed
        }
        if (len == 0)
            return badData("Shrink");
        const std::uint8_t first = stringEnd[-static_cast<std::ptrdiff_t>(len)];

        if (havePrevious && nextFree_ < kCodeCount) {
            prefix_[nextFree_] = static_cast<std::uint16_t>(previous);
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
    return checkEnd();
}

Status Unshrinker::checkEnd() {
    while (!bits_.onlyPadding()) {
        unsigned code = 0, control = 0;
        const bool escaped = bits_.read(codeBits_, code) && code == kControlCode && bits_.read(codeBits_, control);
        if (!job_.in.status().ok())
            return job_.in.status();
        // No code may follow to use what a partial clear frees: the table stays as it is.
        if (escaped && control == kWidenCodes && codeBits_ < kMaxCodeBits)
            ++codeBits_;
        else if (!escaped || control != kPartialClear)
            return Status::fail(FailureKind::CrcError, "size mismatch (more data than declared)");
    }
    return {};
}

} // namespace

Status decodeShrink(DecodeJob &job) {
    if (job.size == 0 && job.compSize == 0)
        return {};
    // About 30 KiB of tables: on the heap, as threads' stacks may be small.
    auto decoder = std::make_unique<Unshrinker>(job);
    return decoder->run();
}

} // namespace quarrix::archive::detail
