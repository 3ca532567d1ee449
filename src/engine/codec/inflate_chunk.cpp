/*
 * Decodes a Deflate stream from the bit position of any block, even when the 32 KiB of output
 * before it are unknown. In that case output is kept as 16-bit symbols, where values from
 * kMarkerBase up name a byte of the unknown window, until the latest 32 KiB hold none and decoding
 * goes on in plain bytes. A start call sets position, window and state; run() then alternates
 * between header() and the decoder of the block's body. They share one bit buffer, in which bits
 * past the input's end are zeros counted in pad_.
 */
#include "engine/codec/inflate_chunk.h"

#include <algorithm>
#include <cstring>

namespace quarrix::archive::detail {

using namespace inflate;

namespace {

// Read from the stream at a time: a chunk's trials and its decoding mostly
// stay inside one of these.
constexpr std::size_t kInputPiece = 256u << 10;
// Room past the soft end of the output: one match copied 8 bytes at a
// time may write that much beyond it.
constexpr std::size_t kSlack = 512;
// Also the most new room that run() asks for in one turn, so that buffers follow the real output
// and not the limit.
constexpr std::size_t kFirstOutput = 256u << 10;

// Deflate sends the lengths of the code length codes in this order; those left off at the end stay
// zero.
constexpr std::uint8_t kLengthOrder[kLengthCodes] = {16, 17, 18, 0, 8, 7, 9, 6, 10, 5, 11, 4, 12, 3, 13, 2, 14, 1, 15};

// n must stay below 64, as a shift by the full width is undefined; 0 gives an empty mask and 3
// gives 7.
constexpr std::uint64_t lowMask(unsigned n) { return (std::uint64_t(1) << n) - 1; }

// Makes room for need elements and keeps the first keep; the rest is not initialised. Capacity at
// least doubles, so 100 asked for 120 becomes 200. Pointers into the old buffer are invalid
// afterwards.
template <typename T>
void grown(std::unique_ptr<T[]> &buf, std::size_t &cap, std::size_t keep, std::size_t need) {
    if (need <= cap)
        return;
    const std::size_t n = std::max(need, cap * 2);
    // Allocated before anything changes: if this throws, buf and cap still belong together.
    std::unique_ptr<T[]> fresh(new T[n]);
    if (keep)
        std::memcpy(fresh.get(), buf.get(), keep * sizeof(T));
    buf = std::move(fresh);
    cap = n;
}

} // namespace

ChunkInflater::ChunkInflater(const CompressedSource &source)
    : source_(source), inBuf_(new std::uint8_t[kInputPiece]), litTable_(new std::uint32_t[kLitTableSize]),
      distTable_(new std::uint32_t[kDistTableSize]) {}

ChunkInflater::~ChunkInflater() = default;

// Moves the unread bytes to the front of inBuf_ and fills up behind them. False means that no byte
// came, at the end as after a failed read; only readStatus_ tells these apart.
bool ChunkInflater::readMore() {
    const std::size_t rest = static_cast<std::size_t>(inEnd_ - in_);
    std::memmove(inBuf_.get(), in_, rest);
    // inBase_ is the source offset of inBuf_[0], so it moves on by the bytes used, before in_ is
    // set back. With 300 bytes used, a base of 1000 becomes 1300.
    inBase_ += static_cast<std::uint64_t>(in_ - inBuf_.get());
    const std::uint64_t total = source_.size();
    const std::uint64_t from = inBase_ + rest;
    // A seek may land past the end; the test keeps total - from from wrapping around.
    const std::size_t want =
        from >= total ? 0 : static_cast<std::size_t>(std::min<std::uint64_t>(kInputPiece - rest, total - from));
    std::size_t got = 0;
    if (want > 0) {
        Status s = source_.read(from, inBuf_.get() + rest, want, got);
        if (!s.ok()) {
            readStatus_ = std::move(s);
            got = 0;
        }
    }
    inLen_ = rest + got;
    in_ = inBuf_.get();
    inEnd_ = in_ + inLen_;
    // A short read counts as the end too, and so does a failed one, which left got at 0. Decoding
    // then runs into padding instead of trying again.
    if (got < want || from + got >= total)
        sourceDone_ = true;
    return got > 0;
}

// Fills byte by byte where fewer than 8 bytes are left in the piece, and ends with at least 56
// bits in any case, real or padding.
void ChunkInflater::refillSlow() {
    while (bitcount_ < 56) {
        if (in_ == inEnd_) {
            if (!sourceDone_ && readMore()) {
                if (inEnd_ - in_ >= 8)
                    return refill();
                continue;
            }
            // Past the end: zero bits, counted, so that using them is seen.
            bitcount_ += 8;
            // With 3 real bits left, seven turns give a bitcount_ of 59 and a pad_ of 56. Using
            // those 3 bits makes the two equal; using one more takes bitcount_ below pad_.
            pad_ += 8;
            continue;
        }
        bitbuf_ |= std::uint64_t(*in_++) << bitcount_;
        bitcount_ += 8;
    }
}

// Goes to any bit, forwards or back. Bytes still in inBuf_ are used again without a read, as
// inLen_ remembers how many were loaded.
void ChunkInflater::seek(std::uint64_t bit) {
    const std::uint64_t byte = bit >> 3;
    // After a failed read the buffer may end before the stream does, with sourceDone_ set, so it
    // is not used again: the other branch clears the error and reads anew.
    if (readStatus_.ok() && byte >= inBase_ && byte < inBase_ + inLen_) {
        in_ = inBuf_.get() + (byte - inBase_);
        inEnd_ = inBuf_.get() + inLen_;
    } else {
        readStatus_ = {};
        inBase_ = byte;
        inLen_ = 0;
        in_ = inEnd_ = inBuf_.get();
        sourceDone_ = false;
        readMore();
    }
    bitbuf_ = 0;
    bitcount_ = 0;
    pad_ = 0;
    refill();
    // Input is loaded from whole bytes, so the bits before the target are dropped: bit 8195 is
    // byte 1024, less 3 bits.
    consume(static_cast<unsigned>(bit & 7));
}

// Bytes taken from the input, less the real bits not used yet. With 10 bytes loaded, 59 bits in
// the buffer and 56 of them padding, the position is 80 - 3 = 77. Once padding has been used it
// stays at the end of the input.
std::uint64_t ChunkInflater::bitPosition() const {
    const std::uint64_t loaded = inBase_ + static_cast<std::uint64_t>(in_ - inBuf_.get());
    return loaded * 8 - (bitcount_ >= pad_ ? bitcount_ - pad_ : 0);
}

// Starts where the output before is unknown. The markers fill the place of the window, so a match
// that reaches back before the start copies them like other symbols, and each copy still names the
// window byte it stands for.
void ChunkInflater::startUnknownWindow(std::uint64_t bit) {
    if (!markersFresh_) {
        grown(sym_, symCap_, 0, kWindowSize + kFirstOutput + kSlack);
        // Output goes in from kWindowSize on, so the markers last until dropOutput() writes over
        // them, and a new start can skip this loop.
        for (std::size_t i = 0; i < kWindowSize; ++i)
            sym_[i] = static_cast<std::uint16_t>(kMarkerBase + i);
        markersFresh_ = true;
    }
    symbolMode_ = true;
    symPos_ = kWindowSize;
    // Until 32 KiB of real output exist, the window still takes in some of the markers set above,
    // so an earlier check could not succeed.
    markerCheck_ = 2 * kWindowSize;
    byteStart_ = bytePos_ = 0;
    state_ = State::Header;
    // strict_ goes back to false as well: a value set before the start is lost.
    final_ = strict_ = startedStored_ = false;
    firstBlock_ = true;
    headerBits_ = -1;
    seek(bit);
}

// Starts with w bytes of known output, at most kWindowSize. At the start of a stream w is 0 and
// window is not read; a match that reaches back further than the w bytes and the output since is
// then refused.
void ChunkInflater::startKnownWindow(std::uint64_t bit, const std::uint8_t *window, std::size_t w) {
    grown(bytes_, byteCap_, 0, kWindowSize + kFirstOutput + kSlack);
    if (w)
        std::memcpy(bytes_.get(), window, w);
    symbolMode_ = false;
    // Symbols are counted from kWindowSize, so this means none.
    symPos_ = kWindowSize;
    byteStart_ = bytePos_ = w;
    state_ = State::Header;
    final_ = strict_ = startedStored_ = false;
    firstBlock_ = true;
    headerBits_ = -1;
    seek(bit);
}

// Output since the start or the last dropOutput(), without the window. After a change to bytes it
// is the symbols before the change plus the bytes since.
std::size_t ChunkInflater::held() const { return symbolMode_ ? symPos_ - kWindowSize : symbolCount() + byteCount(); }

// Needs the last 32 KiB of symbols to be free of markers, as the cast would cut a marker down to a
// wrong byte. They are copied only as the window: byteStart_ lies behind them, and the symbols
// themselves stay in sym_ as output.
void ChunkInflater::toBytes() {
    grown(bytes_, byteCap_, 0, kWindowSize + kFirstOutput + kSlack);
    const std::uint16_t *from = sym_.get() + symPos_ - kWindowSize;
    for (std::size_t i = 0; i < kWindowSize; ++i)
        bytes_[i] = static_cast<std::uint8_t>(from[i]);
    byteStart_ = bytePos_ = kWindowSize;
    symbolMode_ = false;
}

// Forgets the output but keeps its last 32 KiB as the window, so that run() can go on from the
// same place.
void ChunkInflater::dropOutput() {
    if (symbolMode_) {
        // The last 32 KiB of symbols take the markers' place; the next run looks at them for markers first.
        std::memmove(sym_.get(), sym_.get() + symPos_ - kWindowSize, kWindowSize * sizeof(std::uint16_t));
        markersFresh_ = false;
        markerCheck_ = kWindowSize;
    } else {
        // Near the start of a stream there may be less than a full window.
        const std::size_t keep = std::min(kWindowSize, bytePos_);
        std::memmove(bytes_.get(), bytes_.get() + bytePos_ - keep, keep);
        byteStart_ = bytePos_ = keep;
    }
    // In byte mode this drops the symbols from before the change; the bytes kept are all that
    // later matches need.
    symPos_ = kWindowSize;
}

// The window for whatever follows. In symbol mode it may hold markers, to be replaced once the
// bytes they name are known; in byte mode it may be shorter than 32 KiB.
void ChunkInflater::tail(std::vector<std::uint16_t> &to) const {
    if (symbolMode_) {
        to.assign(sym_.get() + symPos_ - kWindowSize, sym_.get() + symPos_);
    } else {
        const std::size_t n = std::min(kWindowSize, bytePos_);
        to.assign(bytes_.get() + bytePos_ - n, bytes_.get() + bytePos_);
    }
}

// Decodes until a block header at or after stopBit, the limit, the end or an error. The limit is
// soft: a match that begins one below it may pass it by 257. After Full, state_ and the bit buffer
// stay as they are, so another call goes on in the middle of the block.
ChunkInflater::Stop ChunkInflater::run(std::uint64_t stopBit, std::size_t limit, const std::atomic<bool> *halt) {
    limit_ = limit;
    for (;;) {
        if (state_ == State::Done)
            return Stop::Final;
        if (state_ == State::Header) {
            const Stop s = header(stopBit, halt);
            if (s != Stop::Full) // Full: a block has begun
                return s;
            continue;
        }
        if (held() >= limit)
            return Stop::Full;
        Stop s;
        if (symbolMode_) {
            if (symPos_ >= markerCheck_) {
                // Once 32 KiB of output hold no marker, nothing later can refer to one.
                std::size_t i = symPos_;
                // Searches backwards, so i ends up just behind the latest marker.
                while (i > symPos_ - kWindowSize && sym_[i - 1] < kMarkerBase)
                    --i;
                if (i == symPos_ - kWindowSize) {
                    toBytes();
                    continue;
                }
                // The earliest position at which that marker is out of the window. With symPos_ at
                // 70000 and the latest marker at 49999, i is 50000 and the next check comes at
                // 82768.
                markerCheck_ = i + kWindowSize;
            }
            grown(sym_, symCap_, symPos_, std::min(symPos_ + kFirstOutput, kWindowSize + limit) + kSlack);
            // Stopping at markerCheck_ as well brings control back here for the check; the slack
            // stays out of the soft end.
            const std::size_t soft = std::min({symCap_ - kSlack, kWindowSize + limit, markerCheck_});
            s = state_ == State::Stored ? stored(sym_.get(), symPos_, soft) : huffman(sym_.get(), symPos_, soft);
        } else {
            // Symbols from before the change use up part of the limit. held() was below it, so
            // this does not wrap.
            const std::size_t end = byteStart_ + (limit - symbolCount());
            grown(bytes_, byteCap_, bytePos_, std::min(bytePos_ + kFirstOutput, end) + kSlack);
            const std::size_t soft = std::min(byteCap_ - kSlack, end);
            s = state_ == State::Stored ? stored(bytes_.get(), bytePos_, soft) : huffman(bytes_.get(), bytePos_, soft);
        }
        // The block decoders see a failed read as the end of the input; the status tells the two
        // apart.
        if (s == Stop::CutShort && !readStatus_.ok())
            return Stop::ReadFailed;
        if (s != Stop::Full && s != Stop::Boundary)
            return s;
    }
}

// Full: a block has begun. Otherwise why decoding stops here.
ChunkInflater::Stop ChunkInflater::header(std::uint64_t stopBit, const std::atomic<bool> *halt) {
    refill();
    if (overrun())
        return readStatus_.ok() ? Stop::CutShort : Stop::ReadFailed;
    // Checked before the header is used, so the block at stopBit is left whole for whoever decodes
    // from there. Its first three bits are noted, or -1 when fewer are left.
    if (bitPosition() >= stopBit) {
        headerBits_ = bitcount_ - pad_ >= 3 ? static_cast<int>(bits(3)) : -1;
        return Stop::Boundary;
    }
    // Looked at only between blocks, so a long block delays the stop.
    if (halt && halt->load(std::memory_order_relaxed))
        return Stop::Halted;
    // bits() only looks; consume() takes. Low bits of binary 101 mean a last block of type 2.
    final_ = bits(1) != 0;
    const unsigned type = (bitbuf_ >> 1) & 3;
    consume(3);
    const bool first = firstBlock_;
    firstBlock_ = false;
    switch (type) {
    case 0: {
        startedStored_ = startedStored_ || first;
        consume(bitcount_ & 7); // to a byte boundary (the padding is whole bytes)
        refill();
        const std::uint32_t len = bits(16);
        const std::uint32_t nlen = static_cast<std::uint32_t>(bitbuf_ >> 16) & 0xffff;
        consume(32);
        if (overrun())
            return readStatus_.ok() ? Stop::CutShort : Stop::ReadFailed;
        // The length is followed by its complement. A length of 0 is valid: stored() then ends the
        // block at once.
        if ((len ^ 0xffff) != nlen)
            return Stop::Bad;
        storedLeft_ = len;
        state_ = State::Stored;
        return Stop::Full;
    }
    case 1:
        lit_ = fixedLitTable();
        dist_ = fixedDistTable();
        state_ = State::Huffman;
        return Stop::Full;
    case 2: {
        const Stop s = dynamicHeader();
        if (s != Stop::Full)
            return s;
        state_ = State::Huffman;
        return Stop::Full;
    }
    default: return Stop::Bad;
    }
}

// Reads the code lengths of a dynamic block, themselves Huffman coded, and builds its two tables.
// strict_ decides whether the tables are built as Complete or Lenient.
ChunkInflater::Stop ChunkInflater::dynamicHeader() {
    const Strictness strictness = strict_ ? Strictness::Complete : Strictness::Lenient;
    refill();
    const unsigned nlit = bits(5) + 257;
    const unsigned ndist = ((bitbuf_ >> 5) & 31) + 1;
    const unsigned nlen = ((bitbuf_ >> 10) & 15) + 4;
    consume(14);
    // The 5-bit fields can say up to 288 and 32, but Deflate has no literal/length symbols past
    // 285 and no distance symbols past 29.
    if (nlit > 286 || ndist > 30)
        return Stop::Bad;
    // One array for both alphabets, as a repeat may run from the literal/length codes on into the
    // distance codes.
    std::uint8_t lengths[kLitCodes + kDistCodes] = {};
    for (unsigned i = 0; i < nlen; ++i) {
        if (bitcount_ < 3)
            refill();
        lengths[kLengthOrder[i]] = static_cast<std::uint8_t>(bits(3));
        consume(3);
    }
    std::uint32_t lengthTable[kLengthsTableSize];
    if (!buildTable(lengthTable, Alphabet::Lengths, lengths, kLengthCodes, strictness))
        return Stop::Bad;
    std::fill(lengths, lengths + kLengthCodes, 0);
    const unsigned total = nlit + ndist;
    for (unsigned i = 0; i < total;) {
        // A code of at most 7 bits and up to 7 extra bits is the most that one turn uses.
        if (bitcount_ < 14)
            refill();
        if (overrun())
            return readStatus_.ok() ? Stop::CutShort : Stop::ReadFailed;
        const std::uint32_t e = lengthTable[bits(kLengthsRootBits)];
        if (entryKind(e) != kLiteral)
            return Stop::Bad;
        consume(entryBits(e));
        const unsigned sym = entryValue(e);
        if (sym < 16) {
            lengths[i++] = static_cast<std::uint8_t>(sym);
            continue;
        }
        unsigned repeat;
        std::uint8_t value = 0;
        if (sym == 16) {
            if (i == 0)
                return Stop::Bad;
            value = lengths[i - 1];
            repeat = 3 + bits(2);
            consume(2);
        } else if (sym == 17) {
            repeat = 3 + bits(3);
            consume(3);
        } else {
            repeat = 11 + bits(7);
            consume(7);
        }
        // A repeat may not pass the declared count: with 258 lengths in all and 250 set, a repeat
        // of 11 is refused. This also keeps the fill inside the array.
        if (repeat > total - i)
            return Stop::Bad;
        std::fill(lengths + i, lengths + i + repeat, value);
        i += repeat;
    }
    // The loop checks before it takes a code, so the bits of the last one are checked here.
    if (overrun())
        return readStatus_.ok() ? Stop::CutShort : Stop::ReadFailed;
    if (lengths[256] == 0)
        return Stop::Bad; // no end-of-block code
    if (!buildTable(litTable_.get(), Alphabet::LitLen, lengths, nlit, strictness)
        || !buildTable(distTable_.get(), Alphabet::Dist, lengths + nlit, ndist, strictness))
        return Stop::Bad;
    lit_ = litTable_.get();
    dist_ = distTable_.get();
    return Stop::Full;
}

// Boundary: the block ended. Full: pos reached soft.
template <typename T>
ChunkInflater::Stop ChunkInflater::stored(T *out, std::size_t &pos, std::size_t soft) {
    // The bytes already in the bit buffer first, then straight from the input.
    while (storedLeft_ > 0 && bitcount_ >= pad_ + 8 && pos < soft) {
        out[pos++] = static_cast<T>(bitbuf_ & 0xff);
        consume(8);
        --storedLeft_;
    }
    // Header() has aligned the stream, so whole bytes are left and the count comes down to exactly
    // pad_. Only then may bytes come straight from in_; earlier they would overtake those in the
    // bit buffer.
    if (storedLeft_ > 0 && bitcount_ == pad_) {
        if (pad_ > 0)
            return Stop::CutShort;
        // The copy below moves in_ on without the bit buffer, and the next refill would mix such
        // leftovers with later bytes.
        bitbuf_ = 0; // what is above the count is the input's next bytes
        while (storedLeft_ > 0 && pos < soft) {
            if (in_ == inEnd_) {
                if (sourceDone_ || !readMore())
                    return Stop::CutShort;
                continue;
            }
            const std::size_t n =
                std::min<std::size_t>({storedLeft_, static_cast<std::size_t>(inEnd_ - in_), soft - pos});
            if constexpr (sizeof(T) == 1) {
                std::memcpy(out + pos, in_, n);
            } else {
                for (std::size_t i = 0; i < n; ++i)
                    out[pos + i] = in_[i];
            }
            in_ += n;
            pos += n;
            storedLeft_ -= static_cast<std::uint32_t>(n);
        }
    }
    // The soft end was reached; storedLeft_ and state_ let the next call go on here.
    if (storedLeft_ > 0)
        return Stop::Full;
    state_ = final_ ? State::Done : State::Header;
    return Stop::Boundary;
}

// Decodes symbols until the block ends or pos reaches soft. Out needs kSlack elements past soft,
// as a last match and its wide copies may go beyond it.
template <typename T>
ChunkInflater::Stop ChunkInflater::huffman(T *out, std::size_t &posRef, std::size_t soft) {
    // Locals, so that stores to the output cannot be taken to change them.
    std::size_t pos = posRef;
    std::uint64_t bb = bitbuf_;
    unsigned bc = bitcount_;
    const std::uint8_t *in = in_;
    const std::uint8_t *end = inEnd_;
    unsigned pad = pad_;
    const std::uint32_t *const lit = lit_;
    const std::uint32_t *const dist = dist_;
    // To 56 bits or more: a literal/length code, its extra bits, a distance
    // code and its extra bits take at most 48. False once the bits used
    // would reach past the stream's end.
    const auto load = [&] {
        if (end - in >= 8) {
            std::uint64_t v;
            std::memcpy(&v, in, 8);
            // With bc at 20, 5 whole bytes count as loaded and bc becomes 60. Bits of v above that
            // stay in bb; the next load puts the same bits in the same place, so they do no harm.
            bb |= v << bc;
            in += (63 - bc) >> 3;
            bc |= 56;
            return true;
        }
        // refillSlow() works on the members and may refill inBuf_ from its front, so the locals
        // are written back first and all read again after.
        bitbuf_ = bb;
        bitcount_ = bc;
        in_ = in;
        refillSlow();
        bb = bitbuf_;
        bc = bitcount_;
        in = in_;
        end = inEnd_;
        pad = pad_;
        return pad <= bc;
    };
    // One literal, or two where the entry holds a pair (the slack past
    // the soft end takes the byte written past a single one).
    const auto literal = [&](std::uint32_t entry) {
        bb >>= entryBits(entry);
        bc -= entryBits(entry);
        // A pair has its first byte in the low half of the value and an extra of 1: for "ab" the
        // value is 0x6261 and pos moves by 2.
        out[pos] = static_cast<T>(entryValue(entry) & 0xff);
        out[pos + 1] = static_cast<T>(entryValue(entry) >> 8);
        pos += 1 + entryExtra(entry);
    };
    Stop why = Stop::CutShort;
    bool whole = load();
    // The next symbol's entry is looked up as soon as its bits are there,
    // so that the lookup goes on while a literal is stored or a match copied.
    std::uint32_t e = lit[bb & lowMask(kLitRootBits)];
    while (whole) {
        // The entry looked up has not been taken from the bit buffer yet, so the next call finds
        // it again.
        if (pos >= soft) {
            why = Stop::Full;
            break;
        }
        // A code longer than the first table's index: the entry gives the start of a second table
        // and the number of bits that index it.
        if (entryKind(e) == kLink) {
            bb >>= kLitRootBits;
            bc -= kLitRootBits;
            e = lit[entryValue(e) + (bb & lowMask(entryExtra(e)))];
        }
        const std::uint32_t kind = entryKind(e);
        if (kind == kLiteral) {
            literal(e);
            // Up to two more entries of literals of the first table's
            // before the next load: 41 bits are left at least, and each
            // takes 11 at most. The next entry is looked up either way;
            // loading adds bits above those it reads.
            e = lit[bb & lowMask(kLitRootBits)];
            if (entryKind(e) == kLiteral) {
                literal(e);
                e = lit[bb & lowMask(kLitRootBits)];
                if (entryKind(e) == kLiteral) {
                    literal(e);
                    e = lit[bb & lowMask(kLitRootBits)];
                }
            }
            whole = load();
            continue;
        }
        if (kind != kBase) {
            if (kind == kEnd) {
                bb >>= entryBits(e);
                bc -= entryBits(e);
                state_ = final_ ? State::Done : State::Header;
                why = Stop::Boundary;
            } else {
                why = Stop::Bad;
            }
            break;
        }
        // A code and its extra bits go in one shift, the extra bits read
        // from before it: the next lookup waits for one shift, not two.
        std::uint64_t saved = bb;
        bb >>= entryTotal(e);
        bc -= entryTotal(e);
        // Length symbol 265 has base 11 and one extra bit: with that bit set the length is 12.
        const unsigned length = entryValue(e) + static_cast<unsigned>((saved >> entryBits(e)) & lowMask(entryExtra(e)));
        e = dist[bb & lowMask(kDistRootBits)];
        if (entryKind(e) == kLink) {
            bb >>= kDistRootBits;
            bc -= kDistRootBits;
            e = dist[entryValue(e) + (bb & lowMask(entryExtra(e)))];
        }
        if (entryKind(e) != kBase) {
            why = Stop::Bad;
            break;
        }
        saved = bb;
        bb >>= entryTotal(e);
        bc -= entryTotal(e);
        const std::size_t distance =
            entryValue(e) + static_cast<std::size_t>((saved >> entryBits(e)) & lowMask(entryExtra(e)));
        // In symbol mode pos starts at kWindowSize, so a distance into the unknown window passes
        // this and finds a marker.
        if (distance > pos) {
            why = Stop::Bad; // before the stream's start, or before the window
            break;
        }
        T *dst = out + pos;
        const T *src = dst - distance;
        pos += length;
        whole = load();
        e = lit[bb & lowMask(kLitRootBits)];
        if constexpr (sizeof(T) == 1) {
            if (distance >= 16) {
                // 16 bytes at a time, each written before it is read again.
                T *const stop = dst + length;
                // May write up to 15 bytes too many: a length of 20 writes 32. Later output goes
                // over them, and at the soft end the slack takes them.
                do {
                    std::memcpy(dst, src, 16);
                    dst += 16;
                    src += 16;
                } while (dst < stop);
            } else if (distance >= 8) {
                T *const stop = dst + length;
                do {
                    std::memcpy(dst, src, 8);
                    dst += 8;
                    src += 8;
                } while (dst < stop);
            } else if (distance == 1) {
                std::memset(dst, *src, length);
            } else {
                // For distances of 2 to 7 the source runs into bytes this loop has just written,
                // so the order matters: "abc" at distance 3 and length 7 gives "abcabca".
                for (unsigned i = 0; i < length; ++i)
                    dst[i] = src[i];
            }
        } else {
            for (unsigned i = 0; i < length; ++i)
                dst[i] = src[i];
        }
    }
    // pad_ and inEnd_ need no writing back: only refillSlow() changes them here, in the members
    // themselves.
    bitbuf_ = bb;
    bitcount_ = bc;
    in_ = in;
    posRef = pos;
    // Whatever was decoded with the help of padding says nothing about the data, so a bad code or
    // a block end found that way counts as cut short.
    if (why != Stop::CutShort && overrun())
        why = Stop::CutShort;
    return why;
}

} // namespace quarrix::archive::detail
