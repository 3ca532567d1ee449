// Bits of an entry's raw data, least significant first, as the PKZIP 1.x
// methods (Shrink, Implode) read them.
#pragma once

#include "engine/io/entry_io.h"

#include <algorithm>
#include <cstdint>

namespace quarrix::archive::detail {

class LsbBitReader {
public:
    explicit LsbBitReader(RawReader &in) : in_(in) {}

    // Up to n (at most 32) bits at hand; fewer only at the input's end.
    unsigned ensure(unsigned n) {
        while (count_ < n && in_.fill()) {
            const std::uint8_t *p = in_.data();
            const std::size_t take = std::min<std::size_t>(in_.available(), (64 - count_) / 8);
            for (std::size_t i = 0; i < take; ++i, count_ += 8)
                bits_ |= std::uint64_t(p[i]) << count_;
            in_.consume(take);
        }
        return count_;
    }
    // The next bits, zeros past the input's end.
    std::uint32_t peek() const { return static_cast<std::uint32_t>(bits_); }
    unsigned count() const { return count_; }
    void drop(unsigned n) {
        bits_ >>= n;
        count_ -= n;
    }
    // Whether all that is left is fewer than 8 bits at hand: those after
    // the last code in the stream's last byte, which fill it up.
    bool onlyPadding() const { return count_ < 8 && in_.atEnd(); }
    // The next n (below 32) bits; false when the input ends before them.
    bool read(unsigned n, unsigned &value) {
        if (ensure(n) < n)
            return false;
        value = static_cast<unsigned>(bits_ & ((1u << n) - 1));
        drop(n);
        return true;
    }

private:
    RawReader &in_;
    std::uint64_t bits_ = 0;
    unsigned count_ = 0;
};

} // namespace quarrix::archive::detail
