// PPMd variant I revision 1 (Dmitry Shkarin's algorithm, as ZIP method 98
// stores it): a context model of up to 16 bytes of history, driven by a
// carry-less range decoder. The model lives in one block of memory whose size
// the stream declares; when it runs out, the model is restarted or cut down
// (the stream says which), exactly as the encoder did, so that both stay in step.
//
// Everything inside the block is addressed by 32-bit offsets ("refs"); 0 is
// null. The block is split in two areas: the text area at the bottom keeps
// the bytes seen recently (states point into it until a context is built for
// them), the units area above it holds contexts and symbol lists in units of
// 12 bytes:
//
//   context (12 bytes): numStats (symbols - 1), flags, summFreq (16 bits),
//                       stats (ref), suffix (ref: the context one byte shorter)
//   state    (6 bytes): symbol, freq, successor (ref: context or text position)
//   free node (12 bytes): stamp (0xFFFFFFFF), next (ref), units in the block
//
// A context with one symbol keeps its state in place of summFreq and stats.
// Refs loaded from the block are checked before they are followed; one that
// points outside sends the access to a dummy area at the block's start and
// marks the model broken, so that hostile data can never reach outside.
#pragma once

#include <algorithm>
#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <iterator>
#include <new>

#include <sys/mman.h>

namespace quarrix::archive::detail::ppmd {

inline constexpr unsigned kMinOrder = 2;
inline constexpr unsigned kMaxOrder = 16; // the ZIP parameter word has 4 bits for it

// How the model carries on when its memory is full.
enum class Restore { Restart = 0, CutOff = 1 };

// Pages mapped for one model's block, zeroed. A large model is read all
// over, one context here and its states there: on huge pages the walks of
// the page tables that 4 KiB pages cost at nearly every access go. A small
// entry touches a few pages of its block only, and clearing 2 MiB pages
// would cost it more than it gains.
class Block {
public:
    Block(std::size_t size, bool hugePages) : size_(size) {
        void *p = ::mmap(nullptr, size_, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
        if (p == MAP_FAILED)
            throw std::bad_alloc();
        data_ = static_cast<std::uint8_t *>(p);
#ifdef MADV_HUGEPAGE
        if (hugePages)
            ::madvise(p, size_, MADV_HUGEPAGE); // a hint: without it the pages stay small
#else
        (void)hugePages;
#endif
    }
    ~Block() { ::munmap(data_, size_); }
    Block(const Block &) = delete;
    Block &operator=(const Block &) = delete;

    std::uint8_t *data() const { return data_; }

private:
    std::uint8_t *data_ = nullptr;
    std::size_t size_ = 0;
};

class Model {
public:
    static constexpr int kEndMark = -1; // escape out of the order-0 context
    static constexpr int kError = -2;   // a count no encoder writes

    // memSize: bytes of model memory, as the stream declares it; decodedSize:
    // how many bytes the model will decode, as far as the caller knows.
    Model(unsigned maxOrder, std::uint32_t memSize, Restore restore, std::uint64_t decodedSize)
        : size_(memSize), end_(kHeapStart + memSize), maxOrder_(maxOrder), restore_(restore),
          mem_(std::size_t(end_) + kPad, decodedSize >= kHugePagesFrom), b_(mem_.data()) {
        initTables();
        clearMasks();
        restartModel();
    }

    bool broken() const { return broken_; }

    // Decodes one byte: 0..255, kEndMark or kError.
    template <class Rc>
    int decodeSymbol(Rc &rc);

private:
    // Layout and limits of the algorithm.
    static constexpr unsigned kUnitSize = 12;
    static constexpr unsigned kNumIndexes = 38; // block sizes the allocator keeps lists of
    static_assert(kNumIndexes <= 64, "nonEmpty_ has a bit per list");
    static constexpr unsigned kMaxUnits = 128; // the largest block: 256 states
    static constexpr unsigned kMaxFreq = 124;
    static constexpr unsigned kIntBits = 7;
    static constexpr unsigned kPeriodBits = 7;
    static constexpr unsigned kTotBits = kIntBits + kPeriodBits;
    static constexpr unsigned kInterval = 1u << kIntBits;
    static constexpr unsigned kBinScale = 1u << kTotBits;
    static constexpr unsigned kBinFreqLimit = 196;    // a binary context's symbol stops counting here
    static constexpr unsigned kOrderBound = 9;        // cut-off keeps binary contexts up to this order
    static constexpr unsigned kGlueRounds = 1u << 13; // text-area allocations between two gluings
    static constexpr unsigned kMoveUpReach = 16 * 1024;
    static constexpr std::uint32_t kEmptyNode = 0xFFFFFFFF;
    static constexpr unsigned kFlagRescaled = 0x04;
    static constexpr unsigned kFlagHighSymbol = 0x08; // a symbol >= 0x40 is in the context
    static constexpr unsigned kFlagHighLast = 0x10;   // the context's last byte is >= 0x40
    static constexpr unsigned kHighSymbol = 0x40;
    // The dummy area that null and broken refs lead to, and slack above the
    // block that a list of 256 states starting at any valid ref may reach.
    static constexpr std::uint32_t kHeapStart = kUnitSize;
    static constexpr std::uint32_t kPad = 2 * kMaxUnits * kUnitSize;
    // Decoding this much builds contexts over many MiB: huge pages pay.
    static constexpr std::uint64_t kHugePagesFrom = 1u << 20;

    struct See { // secondary escape estimation: an adaptive escape frequency
        std::uint16_t summ;
        std::uint8_t shift;
        std::uint8_t count;
        unsigned mean() {
            const unsigned r = summ >> shift;
            summ = static_cast<std::uint16_t>(summ - r);
            return r + (r == 0);
        }
        void update() {
            if (shift < kPeriodBits && --count == 0) {
                summ = static_cast<std::uint16_t>(summ << 1);
                count = static_cast<std::uint8_t>(3u << shift++);
            }
        }
    };

    using Ptr = std::uint8_t *;

    // Unaligned little helpers; all reads and writes of the block go through bytes.
    static std::uint16_t ld16(const std::uint8_t *p) {
        std::uint16_t v;
        std::memcpy(&v, p, 2);
        return v;
    }
    static std::uint32_t ld32(const std::uint8_t *p) {
        std::uint32_t v;
        std::memcpy(&v, p, 4);
        return v;
    }
    static void st16(std::uint8_t *p, unsigned v) {
        const auto x = static_cast<std::uint16_t>(v);
        std::memcpy(p, &x, 2);
    }
    static void st32(std::uint8_t *p, std::uint32_t v) { std::memcpy(p, &v, 4); }

    std::uint32_t ref(const std::uint8_t *p) const { return static_cast<std::uint32_t>(p - b_); }
    Ptr at(std::uint32_t r) {
        if (r >= end_) [[unlikely]] {
            broken_ = true;
            r = 0;
        }
        return b_ + r;
    }

    // Context fields.
    static unsigned numStats(const std::uint8_t *c) { return c[0]; }
    static unsigned summFreq(const std::uint8_t *c) { return ld16(c + 2); }
    static void setSummFreq(std::uint8_t *c, unsigned v) { st16(c + 2, v); }
    static std::uint32_t statsRef(const std::uint8_t *c) { return ld32(c + 4); }
    static void setStats(std::uint8_t *c, std::uint32_t r) { st32(c + 4, r); }
    static std::uint32_t suffixRef(const std::uint8_t *c) { return ld32(c + 8); }
    static Ptr oneState(std::uint8_t *c) { return c + 2; }
    Ptr stats(const std::uint8_t *c) { return at(statsRef(c)); }
    Ptr suffix(const std::uint8_t *c) { return at(suffixRef(c)); }

    // State fields: [0] symbol, [1] freq.
    static constexpr unsigned kStateSize = 6;
    static std::uint32_t successor(const std::uint8_t *s) { return ld32(s + 2); }
    static void setSuccessor(std::uint8_t *s, std::uint32_t r) { st32(s + 2, r); }
    static void copyState(std::uint8_t *to, const std::uint8_t *from) { std::memmove(to, from, kStateSize); }
    static void swapStates(std::uint8_t *a, std::uint8_t *b) {
        std::uint8_t t[kStateSize];
        std::memcpy(t, a, kStateSize);
        std::memcpy(a, b, kStateSize);
        std::memcpy(b, t, kStateSize);
    }
    // Asks for a ref's cache line ahead of its use; a broken ref asks for the dummy area.
    void prefetch(std::uint32_t r) const { __builtin_prefetch(b_ + (r < end_ ? r : 0)); }
    // The context that follows a found symbol is most often the next one
    // read: its line is on its way while the counts are updated.
    void prefetchSuccessor(const std::uint8_t *s) const { prefetch(successor(s)); }
    static unsigned highFlag(unsigned symbol) { return symbol >= kHighSymbol ? kFlagHighSymbol : 0; }

    // Finds symbol among the states of a context with several; null (and
    // broken) when the model lacks it, which a sound model never does.
    Ptr findState(std::uint8_t *c, unsigned symbol) {
        Ptr s = stats(c);
        for (unsigned i = numStats(c) + 1; i > 0; --i, s += kStateSize)
            if (s[0] == symbol)
                return s;
        broken_ = true;
        return nullptr;
    }

    // ---- tables ----

    void initTables() {
        unsigned i = 0, k = 1;
        // Block sizes: 1-4 units by 1, then by 2, 3 and 4 up to 128.
        for (; i < 4; ++i, k += 1)
            indx2Units_[i] = static_cast<std::uint8_t>(k);
        for (++k; i < 8; ++i, k += 2)
            indx2Units_[i] = static_cast<std::uint8_t>(k);
        for (++k; i < 12; ++i, k += 3)
            indx2Units_[i] = static_cast<std::uint8_t>(k);
        for (++k; i < kNumIndexes; ++i, k += 4)
            indx2Units_[i] = static_cast<std::uint8_t>(k);
        for (k = 0, i = 0; k < kMaxUnits; ++k) {
            i += indx2Units_[i] < k + 1;
            units2Indx_[k] = static_cast<std::uint8_t>(i);
        }
        // Quantized counts: 0-4 as they are, then runs of 1, 2, 3... alike.
        for (i = 0; i < 5; ++i)
            ns2Indx_[i] = static_cast<std::uint8_t>(i);
        unsigned m = 5, step = 1;
        for (k = 1; i < sizeof ns2Indx_; ++i) {
            ns2Indx_[i] = static_cast<std::uint8_t>(m);
            if (--k == 0) {
                k = ++step;
                ++m;
            }
        }
        ns2BsIndx_[0] = 0;
        ns2BsIndx_[1] = 2;
        std::fill(ns2BsIndx_ + 2, ns2BsIndx_ + 11, std::uint8_t(4));
        std::fill(ns2BsIndx_ + 11, ns2BsIndx_ + 256, std::uint8_t(6));
    }

    unsigned i2u(unsigned indx) const { return indx2Units_[indx]; }
    unsigned u2i(unsigned nu) const { return units2Indx_[nu - 1]; }
    static std::uint32_t u2b(unsigned nu) { return nu * kUnitSize; }

    // ---- the allocator ----

    // Every change of a list's head goes through here, which keeps
    // nonEmpty_ telling which lists hold a block.
    void setFreeList(unsigned indx, std::uint32_t node) {
        freeList_[indx] = node;
        const std::uint64_t bit = std::uint64_t(1) << indx;
        nonEmpty_ = node != 0 ? nonEmpty_ | bit : nonEmpty_ & ~bit;
    }
    void insertNode(std::uint32_t node, unsigned indx) {
        Ptr p = b_ + node;
        st32(p, kEmptyNode);
        st32(p + 4, freeList_[indx]);
        st32(p + 8, i2u(indx));
        setFreeList(indx, node);
        ++stamps_[indx];
    }
    std::uint32_t removeNode(unsigned indx) {
        const std::uint32_t node = freeList_[indx];
        const std::uint32_t next = ld32(b_ + node + 4);
        setFreeList(indx, next < end_ ? next : (broken_ = true, 0));
        --stamps_[indx];
        return node;
    }
    void splitBlock(std::uint32_t ptr, unsigned oldIndx, unsigned newIndx) {
        const unsigned nu = i2u(oldIndx) - i2u(newIndx);
        ptr += u2b(i2u(newIndx));
        unsigned i = u2i(nu);
        if (i2u(i) != nu) {
            const unsigned k = i2u(--i);
            insertNode(ptr + u2b(k), nu - k - 1);
        }
        insertNode(ptr, i);
    }

    // Merges neighbouring free blocks and sorts them into the lists again.
    void glueFreeBlocks() {
        glueCount_ = kGlueRounds;
        std::fill(std::begin(stamps_), std::end(stamps_), 0u);
        // A guard at LoUnit ends the run of free blocks below the unused gap.
        if (loUnit_ != hiUnit_)
            st32(b_ + loUnit_, 0);

        std::uint32_t head = 0, last = 0;
        for (unsigned i = 0; i < kNumIndexes; ++i) {
            std::uint32_t next = freeList_[i];
            setFreeList(i, 0);
            while (next != 0) {
                if (next >= end_) {
                    broken_ = true;
                    break;
                }
                const std::uint32_t node = next;
                Ptr p = b_ + node;
                next = ld32(p + 4);
                std::uint32_t nu = ld32(p + 8);
                if (nu == 0) // taken into a block below it already
                    continue;
                if (last)
                    st32(b_ + last + 4, node);
                else
                    head = node;
                last = node;
                for (;;) {
                    const std::uint64_t n2 = node + std::uint64_t(nu) * kUnitSize;
                    if (n2 >= end_)
                        break;
                    Ptr q = b_ + n2;
                    const std::uint32_t nu2 = ld32(q + 8);
                    if (ld32(q) != kEmptyNode || nu2 == 0)
                        break;
                    nu += nu2;
                    st32(q + 8, 0);
                }
                st32(p + 8, nu);
            }
        }
        if (last)
            st32(b_ + last + 4, 0);

        for (std::uint32_t n = head; n != 0;) {
            std::uint32_t node = n;
            n = ld32(b_ + node + 4);
            std::uint32_t nu = ld32(b_ + node + 8);
            if (nu == 0)
                continue;
            for (; nu > kMaxUnits; nu -= kMaxUnits, node += u2b(kMaxUnits))
                insertNode(node, kNumIndexes - 1);
            unsigned i = u2i(nu);
            if (i2u(i) != nu) {
                const unsigned k = i2u(--i);
                insertNode(node + u2b(k), nu - k - 1);
            }
            insertNode(node, i);
        }
    }

    std::uint32_t allocUnitsRare(unsigned indx) {
        if (glueCount_ == 0) {
            glueFreeBlocks();
            if (freeList_[indx] != 0)
                return removeNode(indx);
        }
        // A full model gets here at most allocations: the smallest larger
        // block is found by the lists' bits, not by looking at each list.
        const std::uint64_t larger = nonEmpty_ & (~std::uint64_t(0) << (indx + 1));
        if (larger == 0) {
            // Nothing free that is large enough: take it off the top of the text area.
            const std::uint32_t numBytes = u2b(i2u(indx));
            --glueCount_;
            if (unitsStart_ - text_ > numBytes)
                return unitsStart_ -= numBytes;
            return 0;
        }
        const auto i = static_cast<unsigned>(std::countr_zero(larger));
        const std::uint32_t r = removeNode(i);
        splitBlock(r, i, indx);
        return r;
    }
    std::uint32_t allocUnits(unsigned indx) {
        if (freeList_[indx] != 0)
            return removeNode(indx);
        const std::uint32_t numBytes = u2b(i2u(indx));
        if (numBytes <= hiUnit_ - loUnit_) {
            const std::uint32_t r = loUnit_;
            loUnit_ += numBytes;
            return r;
        }
        return allocUnitsRare(indx);
    }
    std::uint32_t allocContext() {
        if (hiUnit_ != loUnit_)
            return hiUnit_ -= kUnitSize;
        if (freeList_[0] != 0)
            return removeNode(0);
        return allocUnitsRare(0);
    }
    std::uint32_t shrinkUnits(std::uint32_t oldPtr, unsigned oldNu, unsigned newNu) {
        const unsigned i0 = u2i(oldNu), i1 = u2i(newNu);
        if (i0 == i1)
            return oldPtr;
        if (freeList_[i1] != 0) {
            const std::uint32_t ptr = removeNode(i1);
            std::memmove(b_ + ptr, b_ + oldPtr, u2b(newNu));
            insertNode(oldPtr, i0);
            return ptr;
        }
        splitBlock(oldPtr, i0, i1);
        return oldPtr;
    }
    void freeUnits(std::uint32_t ptr, unsigned nu) { insertNode(ptr, u2i(nu)); }
    // A unit at the bottom of the units area goes back to the text area.
    void specialFreeUnit(std::uint32_t ptr) {
        if (ptr != unitsStart_)
            insertNode(ptr, 0);
        else
            unitsStart_ += kUnitSize;
    }
    // Moves a block near the bottom of the units area into a free one higher
    // up, so that the text area can grow into the space it leaves.
    std::uint32_t moveUnitsUp(std::uint32_t oldPtr, unsigned nu) {
        const unsigned indx = u2i(nu);
        if (oldPtr > unitsStart_ + kMoveUpReach || oldPtr > freeList_[indx])
            return oldPtr;
        const std::uint32_t ptr = removeNode(indx);
        std::memmove(b_ + ptr, b_ + oldPtr, u2b(nu));
        if (oldPtr != unitsStart_)
            insertNode(oldPtr, indx);
        else
            unitsStart_ += u2b(i2u(indx));
        return ptr;
    }
    // Free blocks at the bottom of the units area join the text area.
    void expandTextArea() {
        unsigned count[kNumIndexes] = {};
        if (loUnit_ != hiUnit_)
            st32(b_ + loUnit_, 0);
        std::uint32_t node = unitsStart_;
        while (node < end_ && ld32(b_ + node) == kEmptyNode) {
            const std::uint32_t nu = ld32(b_ + node + 8);
            if (nu == 0 || nu > kMaxUnits) {
                broken_ = true;
                break;
            }
            st32(b_ + node, 0);
            ++count[u2i(nu)];
            node += u2b(nu);
        }
        unitsStart_ = node;
        for (unsigned i = 0; i < kNumIndexes; ++i) {
            std::uint32_t prev = 0; // 0: the list head
            for (std::uint32_t n = freeList_[i]; count[i] != 0 && n != 0 && n < end_;) {
                const std::uint32_t next = ld32(b_ + n + 4);
                if (ld32(b_ + n) == 0) {
                    if (prev)
                        st32(b_ + prev + 4, next);
                    else
                        setFreeList(i, next);
                    --stamps_[i];
                    --count[i];
                } else {
                    prev = n;
                }
                n = next;
            }
        }
    }
    std::uint32_t usedMemory() const {
        std::uint32_t units = 0;
        for (unsigned i = 0; i < kNumIndexes; ++i)
            units += stamps_[i] * indx2Units_[i];
        return size_ - (hiUnit_ - loUnit_) - (unitsStart_ - text_) - u2b(units);
    }

    // ---- the model ----

    void restartModel() {
        static constexpr std::uint16_t kInitBinEsc[8] = {0x3CDD, 0x1F3F, 0x59BF, 0x48F3,
                                                         0x64A1, 0x5ABC, 0x6632, 0x6051};
        std::fill(std::begin(freeList_), std::end(freeList_), 0u);
        nonEmpty_ = 0;
        std::fill(std::begin(stamps_), std::end(stamps_), 0u);
        text_ = kHeapStart;
        hiUnit_ = text_ + size_;
        loUnit_ = unitsStart_ = hiUnit_ - size_ / 8 / kUnitSize * 7 * kUnitSize;
        glueCount_ = 0;

        orderFall_ = maxOrder_;
        runLength_ = initRl_ = static_cast<std::uint32_t>(-static_cast<int>(std::min(maxOrder_, 12u)) - 1);
        prevSuccess_ = 0;

        // The order-0 context with all 256 symbols once each, in the top unit.
        hiUnit_ -= kUnitSize;
        minContext_ = maxContext_ = b_ + hiUnit_;
        Ptr c = minContext_;
        c[0] = 255;
        c[1] = 0;
        setSummFreq(c, 256 + 1);
        st32(c + 8, 0);
        foundState_ = b_ + loUnit_;
        setStats(c, loUnit_);
        loUnit_ += u2b(256 / 2);
        for (unsigned i = 0; i < 256; ++i) {
            Ptr s = foundState_ + i * kStateSize;
            s[0] = static_cast<std::uint8_t>(i);
            s[1] = 1;
            setSuccessor(s, 0);
        }

        for (unsigned i = 0, m = 0; m < 25; ++m) {
            while (ns2Indx_[i] == m)
                ++i;
            for (unsigned k = 0; k < 8; ++k) {
                const auto v = static_cast<std::uint16_t>(kBinScale - kInitBinEsc[k] / (i + 1));
                for (unsigned r = 0; r < 64; r += 8)
                    binSumm_[m][k + r] = v;
            }
        }
        for (unsigned i = 0, m = 0; m < 24; ++m) {
            while (ns2Indx_[i + 3] == m + 3)
                ++i;
            for (See &s : see_[m]) {
                s.shift = kPeriodBits - 4;
                s.summ = static_cast<std::uint16_t>((2 * i + 5) << s.shift);
                s.count = 7;
            }
        }
    }

    // Halves the counts of the current context once its symbol passed kMaxFreq,
    // and drops symbols whose count reaches 0.
    void rescale() {
        Ptr mc = minContext_;
        Ptr st = stats(mc);
        Ptr s = foundState_;
        // The found symbol goes to the front.
        for (; s != st; s -= kStateSize)
            swapStates(s, s - kStateSize);
        unsigned escFreq = summFreq(mc) - s[1];
        s[1] = static_cast<std::uint8_t>(s[1] + 4);
        const unsigned adder = orderFall_ != 0;
        s[1] = static_cast<std::uint8_t>((s[1] + adder) >> 1);
        unsigned sumFreq = s[1];
        unsigned i = numStats(mc);
        do {
            s += kStateSize;
            escFreq -= s[1];
            s[1] = static_cast<std::uint8_t>((s[1] + adder) >> 1);
            sumFreq += s[1];
            if (s[1] > s[1 - int(kStateSize)]) {
                // Keep the list sorted by count.
                Ptr s1 = s;
                std::uint8_t tmp[kStateSize];
                copyState(tmp, s1);
                do {
                    copyState(s1, s1 - kStateSize);
                    s1 -= kStateSize;
                } while (s1 != st && tmp[1] > s1[1 - int(kStateSize)]);
                copyState(s1, tmp);
            }
        } while (--i);

        if (s[1] == 0) {
            const unsigned oldNumStats = numStats(mc);
            do {
                ++i;
                s -= kStateSize;
            } while (s[1] == 0);
            escFreq += i;
            mc[0] = static_cast<std::uint8_t>(oldNumStats - i);
            if (mc[0] == 0) {
                std::uint8_t tmp[kStateSize];
                copyState(tmp, st);
                unsigned f = (2 * tmp[1] + escFreq - 1) / escFreq;
                tmp[1] = static_cast<std::uint8_t>(std::min(f, kMaxFreq / 3));
                insertNode(ref(st), u2i((oldNumStats + 2) >> 1));
                mc[1] = static_cast<std::uint8_t>((mc[1] & kFlagHighLast) + highFlag(tmp[0]));
                copyState(oneState(mc), tmp);
                foundState_ = oneState(mc);
                return;
            }
            const unsigned n0 = (oldNumStats + 2) >> 1, n1 = (mc[0] + 2u) >> 1;
            if (n0 != n1)
                setStats(mc, shrinkUnits(ref(st), n0, n1));
            st = stats(mc);
            unsigned flags = mc[1] & ~kFlagHighSymbol;
            for (unsigned j = 0; j <= numStats(mc); ++j)
                flags |= highFlag(st[j * kStateSize]);
            mc[1] = static_cast<std::uint8_t>(flags);
        }
        setSummFreq(mc, sumFreq + escFreq - (escFreq >> 1));
        mc[1] = static_cast<std::uint8_t>(mc[1] | kFlagRescaled);
        foundState_ = stats(mc);
    }

    // Builds the contexts one byte longer than c's chain, up from where a
    // state already has a context of its own, for the found symbol. skip: the
    // found state's own context is not among them. s1: the found symbol's
    // state in c's suffix, when the caller has it.
    Ptr createSuccessors(bool skip, Ptr s1, Ptr c) {
        const std::uint32_t upBranch = successor(foundState_);
        prefetch(upBranch); // the new contexts' first symbol, read after the walk down
        const unsigned fSymbol = foundState_[0];
        Ptr ps[kMaxOrder + 2];
        unsigned numPs = 0;
        if (!skip)
            ps[numPs++] = foundState_;
        while (suffixRef(c) != 0) {
            c = suffix(c);
            Ptr s;
            if (s1) {
                s = s1;
                s1 = nullptr;
            } else if (numStats(c) != 0) {
                s = findState(c, fSymbol);
                if (!s)
                    return nullptr;
                if (s[1] < kMaxFreq - 9) {
                    ++s[1];
                    setSummFreq(c, summFreq(c) + 1);
                }
            } else {
                s = oneState(c);
                s[1] = static_cast<std::uint8_t>(s[1] + ((numStats(suffix(c)) == 0) & (s[1] < 24)));
            }
            const std::uint32_t succ = successor(s);
            if (succ != upBranch) {
                c = at(succ);
                if (numPs == 0)
                    return c;
                break;
            }
            if (numPs == sizeof ps / sizeof ps[0]) {
                broken_ = true;
                return nullptr;
            }
            ps[numPs++] = s;
        }
        if (numPs == 0)
            return c;

        // The new contexts start with one symbol: the byte that followed in the text.
        if (upBranch >= end_) {
            broken_ = true;
            return nullptr;
        }
        const unsigned upSymbol = b_[upBranch];
        const unsigned flags = (fSymbol >= kHighSymbol ? kFlagHighLast : 0) + highFlag(upSymbol);
        unsigned upFreq;
        if (numStats(c) == 0) {
            upFreq = oneState(c)[1];
        } else {
            Ptr s = findState(c, upSymbol);
            if (!s)
                return nullptr;
            const std::uint32_t cf = s[1] - 1u;
            const std::uint32_t s0 = summFreq(c) - numStats(c) - cf;
            if (s0 == 0) {
                broken_ = true;
                return nullptr;
            }
            upFreq = 1 + ((2 * cf <= s0) ? (5 * cf > s0) : ((cf + 2 * s0 - 3) / s0));
        }
        do {
            const std::uint32_t r = allocContext();
            if (r == 0)
                return nullptr;
            Ptr c1 = b_ + r;
            c1[0] = 0;
            c1[1] = static_cast<std::uint8_t>(flags);
            c1[2] = static_cast<std::uint8_t>(upSymbol);
            c1[3] = static_cast<std::uint8_t>(upFreq);
            setSuccessor(c1 + 2, upBranch + 1);
            st32(c1 + 8, ref(c));
            setSuccessor(ps[--numPs], r);
            c = c1;
        } while (numPs != 0);
        return c;
    }

    // The found state has no successor yet: point it and the suffixes' states
    // without one at the text, and return the first context down the chain
    // that has one (built now when it pointed at the text).
    Ptr reduceOrder(Ptr s1, Ptr c) {
        Ptr s = nullptr;
        Ptr const c1 = c;
        const std::uint32_t upBranch = text_;
        const unsigned fSymbol = foundState_[0];
        setSuccessor(foundState_, upBranch);
        ++orderFall_;
        for (;;) {
            if (s1) {
                c = suffix(c);
                s = s1;
                s1 = nullptr;
            } else {
                if (suffixRef(c) == 0)
                    return c;
                c = suffix(c);
                if (numStats(c) != 0) {
                    s = findState(c, fSymbol);
                    if (!s)
                        return nullptr;
                    if (s[1] < kMaxFreq - 9) {
                        s[1] = static_cast<std::uint8_t>(s[1] + 2);
                        setSummFreq(c, summFreq(c) + 2);
                    }
                } else {
                    s = oneState(c);
                    s[1] = static_cast<std::uint8_t>(s[1] + (s[1] < 32));
                }
            }
            if (successor(s) != 0)
                break;
            setSuccessor(s, upBranch);
            ++orderFall_;
        }
        if (successor(s) <= upBranch) {
            Ptr const found = foundState_;
            foundState_ = s;
            Ptr const cs = createSuccessors(false, nullptr, c);
            setSuccessor(s, cs ? ref(cs) : 0);
            foundState_ = found;
        }
        if (orderFall_ == 1 && c1 == maxContext_) {
            setSuccessor(foundState_, successor(s));
            --text_;
        }
        if (successor(s) == 0)
            return nullptr;
        return at(successor(s));
    }

    // Rescales a context's counts after symbols left it (scale 0: only
    // recount the escape and flags; 1: halve).
    void refresh(Ptr ctx, unsigned oldNu, unsigned scale) {
        unsigned i = numStats(ctx);
        const std::uint32_t r = shrinkUnits(statsRef(ctx), oldNu, (i + 2) >> 1);
        setStats(ctx, r);
        Ptr s = at(r);
        unsigned flags = (ctx[1] & (kFlagHighLast + kFlagRescaled * scale)) + highFlag(s[0]);
        unsigned escFreq = summFreq(ctx) - s[1];
        s[1] = static_cast<std::uint8_t>((s[1] + scale) >> scale);
        unsigned sumFreq = s[1];
        do {
            s += kStateSize;
            escFreq -= s[1];
            s[1] = static_cast<std::uint8_t>((s[1] + scale) >> scale);
            sumFreq += s[1];
            flags |= highFlag(s[0]);
        } while (--i);
        setSummFreq(ctx, sumFreq + ((escFreq + scale) >> scale));
        ctx[1] = static_cast<std::uint8_t>(flags);
    }

    // Drops every state that points at the text and every context above
    // maxOrder_ - what remains is the model without its youngest parts.
    std::uint32_t cutOff(Ptr ctx, unsigned order) {
        if (numStats(ctx) == 0) {
            Ptr s = oneState(ctx);
            if (successor(s) >= unitsStart_) {
                if (order < maxOrder_)
                    setSuccessor(s, cutOff(at(successor(s)), order + 1));
                else
                    setSuccessor(s, 0);
                if (successor(s) != 0 || order <= kOrderBound)
                    return ref(ctx);
            }
            specialFreeUnit(ref(ctx));
            return 0;
        }
        const unsigned nu = (numStats(ctx) + 2) >> 1;
        setStats(ctx, moveUnitsUp(statsRef(ctx), nu));
        Ptr const st = stats(ctx);
        int i = static_cast<int>(numStats(ctx));
        for (int j = i; j >= 0; --j) {
            Ptr s = st + j * kStateSize;
            if (successor(s) < unitsStart_) {
                Ptr s2 = st + (i--) * kStateSize;
                setSuccessor(s, 0);
                swapStates(s, s2);
            } else if (order < maxOrder_) {
                setSuccessor(s, cutOff(at(successor(s)), order + 1));
            } else {
                setSuccessor(s, 0);
            }
        }
        if (i != static_cast<int>(numStats(ctx)) && order != 0) {
            ctx[0] = static_cast<std::uint8_t>(i);
            if (i < 0) {
                freeUnits(ref(st), nu);
                specialFreeUnit(ref(ctx));
                return 0;
            }
            if (i == 0) {
                ctx[1] = static_cast<std::uint8_t>((ctx[1] & kFlagHighLast) + highFlag(st[0]));
                copyState(oneState(ctx), st);
                freeUnits(ref(st), nu);
                ctx[3] = static_cast<std::uint8_t>((ctx[3] + 11u) >> 3);
            } else {
                refresh(ctx, nu, summFreq(ctx) > 16u * static_cast<unsigned>(i));
            }
        }
        return ref(ctx);
    }

    // The memory ran out while c1 was being updated: undo the half-done
    // update, then restart the model or cut it down.
    void restoreModel(Ptr c1) {
        text_ = kHeapStart;
        if (restore_ == Restore::Restart) {
            restartModel();
            return;
        }
        Ptr c = maxContext_;
        for (; c != c1; c = suffix(c)) {
            if (suffixRef(c) == 0) {
                broken_ = true;
                return;
            }
            if (--c[0] == 0) {
                Ptr s = stats(c);
                c[1] = static_cast<std::uint8_t>((c[1] & kFlagHighLast) + highFlag(s[0]));
                copyState(oneState(c), s);
                specialFreeUnit(ref(s));
                c[3] = static_cast<std::uint8_t>((c[3] + 11u) >> 3);
            } else {
                refresh(c, (c[0] + 3u) >> 1, 0);
            }
        }
        for (; c != minContext_; c = suffix(c)) {
            if (suffixRef(c) == 0) {
                broken_ = true;
                return;
            }
            if (c[0] == 0) {
                c[3] = static_cast<std::uint8_t>(c[3] - (c[3] >> 1));
            } else {
                setSummFreq(c, summFreq(c) + 4);
                if (summFreq(c) > 128 + 4u * c[0])
                    refresh(c, (c[0] + 2u) >> 1, 1);
            }
        }
        if (usedMemory() < (size_ >> 1)) {
            restartModel();
            return;
        }
        while (suffixRef(maxContext_) != 0)
            maxContext_ = suffix(maxContext_);
        do {
            cutOff(maxContext_, 0);
            expandTextArea();
        } while (usedMemory() > 3 * (size_ >> 2) && !broken_);
        glueCount_ = 0;
        orderFall_ = maxOrder_;
        minContext_ = maxContext_;
    }

    // Adds the found symbol to the contexts it escaped from and moves to the
    // context that follows it.
    void updateModel() {
        Ptr const fs = foundState_;
        const unsigned fSymbol = fs[0];
        const unsigned fFreq = fs[1];
        std::uint32_t fSuccessor = successor(fs);
        Ptr s = nullptr;

        if (fFreq < kMaxFreq / 4 && suffixRef(minContext_) != 0) {
            Ptr c = suffix(minContext_);
            if (numStats(c) == 0) {
                s = oneState(c);
                if (s[1] < 32)
                    ++s[1];
            } else {
                s = stats(c);
                if (s[0] != fSymbol) {
                    s = findState(c, fSymbol);
                    if (!s)
                        return;
                    if (s[1] >= s[1 - int(kStateSize)]) {
                        swapStates(s, s - kStateSize);
                        s -= kStateSize;
                    }
                }
                if (s[1] < kMaxFreq - 9) {
                    s[1] = static_cast<std::uint8_t>(s[1] + 2);
                    setSummFreq(c, summFreq(c) + 2);
                }
            }
            // createSuccessors starts its walk from this state: where it
            // leads is most often where the walk ends, and read right then.
            prefetchSuccessor(s);
        }

        Ptr c = maxContext_;
        if (orderFall_ == 0 && fSuccessor != 0) {
            Ptr cs = createSuccessors(true, s, minContext_);
            if (!cs) {
                setSuccessor(foundState_, 0);
                restoreModel(c);
                return;
            }
            setSuccessor(foundState_, ref(cs));
            minContext_ = maxContext_ = cs;
            return;
        }

        b_[text_++] = static_cast<std::uint8_t>(fSymbol);
        std::uint32_t succ = text_;
        if (text_ >= unitsStart_) {
            restoreModel(c);
            return;
        }
        if (fSuccessor == 0) {
            Ptr cs = reduceOrder(s, minContext_);
            if (!cs) {
                restoreModel(c);
                return;
            }
            fSuccessor = ref(cs);
        } else if (fSuccessor < unitsStart_) {
            Ptr cs = createSuccessors(false, s, minContext_);
            if (!cs) {
                restoreModel(c);
                return;
            }
            fSuccessor = ref(cs);
        }
        if (--orderFall_ == 0) {
            succ = fSuccessor;
            text_ -= (maxContext_ != minContext_);
        }

        const unsigned ns = numStats(minContext_);
        const std::uint32_t s0 = summFreq(minContext_) - ns - fFreq;
        const unsigned flag = highFlag(fSymbol);
        for (; c != minContext_; c = suffix(c)) {
            const unsigned ns1 = numStats(c);
            if (ns1 == 255 || suffixRef(c) == 0) {
                broken_ = true;
                return;
            }
            if (ns1 != 0) {
                if (ns1 & 1) {
                    // The list fills its last unit: move it to a block one unit larger.
                    const unsigned oldNu = (ns1 + 1) >> 1;
                    const unsigned i = u2i(oldNu);
                    if (i != u2i(oldNu + 1)) {
                        const std::uint32_t ptr = allocUnits(i + 1);
                        if (ptr == 0) {
                            restoreModel(c);
                            return;
                        }
                        const std::uint32_t oldPtr = statsRef(c);
                        std::memmove(b_ + ptr, stats(c), u2b(oldNu));
                        insertNode(oldPtr, i);
                        setStats(c, ptr);
                    }
                }
                setSummFreq(c, summFreq(c) + (3 * ns1 + 1 < ns));
            } else {
                const std::uint32_t r = allocUnits(0);
                if (r == 0) {
                    restoreModel(c);
                    return;
                }
                Ptr s2 = b_ + r;
                copyState(s2, oneState(c));
                setStats(c, r);
                if (s2[1] < kMaxFreq / 4 - 1)
                    s2[1] = static_cast<std::uint8_t>(s2[1] * 2);
                else
                    s2[1] = kMaxFreq - 4;
                setSummFreq(c, s2[1] + initEsc_ + (ns > 2));
            }
            std::uint32_t cf = 2 * fFreq * (summFreq(c) + 6);
            const std::uint32_t sf = s0 + summFreq(c);
            if (cf < 6 * sf) {
                cf = 1 + (cf > sf) + (cf >= 4 * sf);
                setSummFreq(c, summFreq(c) + 4);
            } else {
                cf = 4 + (cf > 9 * sf) + (cf > 12 * sf) + (cf > 15 * sf);
                setSummFreq(c, summFreq(c) + cf);
            }
            Ptr s2 = stats(c) + (ns1 + 1) * kStateSize;
            setSuccessor(s2, succ);
            s2[0] = static_cast<std::uint8_t>(fSymbol);
            s2[1] = static_cast<std::uint8_t>(cf);
            c[1] = static_cast<std::uint8_t>(c[1] | flag);
            c[0] = static_cast<std::uint8_t>(ns1 + 1);
        }
        maxContext_ = minContext_ = at(fSuccessor);
    }

    void nextContext() {
        const std::uint32_t c = successor(foundState_);
        if (orderFall_ == 0 && c >= unitsStart_)
            minContext_ = maxContext_ = at(c);
        else
            updateModel();
    }

    // The symbol was the first of the context's list.
    void update1First() {
        Ptr s = foundState_;
        Ptr mc = minContext_;
        prevSuccess_ = 2u * s[1] >= summFreq(mc);
        runLength_ += prevSuccess_;
        setSummFreq(mc, summFreq(mc) + 4);
        s[1] = static_cast<std::uint8_t>(s[1] + 4);
        if (s[1] > kMaxFreq)
            rescale();
        nextContext();
    }
    // Another symbol of the list.
    void update1() {
        Ptr s = foundState_;
        s[1] = static_cast<std::uint8_t>(s[1] + 4);
        setSummFreq(minContext_, summFreq(minContext_) + 4);
        if (s[1] > s[1 - int(kStateSize)]) {
            swapStates(s, s - kStateSize);
            foundState_ = s -= kStateSize;
            if (s[1] > kMaxFreq)
                rescale();
        }
        nextContext();
    }
    // A symbol found after escapes.
    void update2() {
        Ptr s = foundState_;
        s[1] = static_cast<std::uint8_t>(s[1] + 4);
        runLength_ = initRl_;
        setSummFreq(minContext_, summFreq(minContext_) + 4);
        if (s[1] > kMaxFreq)
            rescale();
        updateModel();
    }

    // The symbols of the contexts escaped from are masked (0x00) while the
    // shorter ones are searched; the masks are ANDed with the counts, so the
    // search takes no branch on which symbols are masked.
    void maskSymbol(unsigned symbol) { charMask_[symbol] = 0; }
    unsigned maskedFreq(const std::uint8_t *s) const { return s[1] & charMask_[s[0]]; }
    void clearMasks() { std::memset(charMask_, 0xFF, sizeof charMask_); }

    // The unmasked counts of a context's states, summed in runs of kRun
    // states: the search for the state a count falls in then steps over
    // whole runs, not over every state before it (a context of 256 symbols
    // is searched after most escapes from binary data).
    static constexpr unsigned kRun = 8;
    struct RunSums {
        std::uint32_t run[256 / kRun];
        std::uint32_t total;
    };
    void sumUnmasked(const std::uint8_t *st, unsigned numStates, RunSums &sums) const {
        std::uint32_t total = 0;
        unsigned r = 0;
        const std::uint8_t *s = st;
        for (unsigned left = numStates; left >= kRun; left -= kRun, s += kRun * kStateSize) {
            std::uint32_t sum = 0;
#pragma GCC unroll 8
            for (unsigned k = 0; k < kRun; ++k)
                sum += maskedFreq(s + k * kStateSize);
            sums.run[r++] = sum;
            total += sum;
        }
        if (const unsigned tail = numStates % kRun) {
            std::uint32_t sum = 0;
            for (unsigned k = 0; k < tail; ++k)
                sum += maskedFreq(s + k * kStateSize);
            sums.run[r] = sum;
            total += sum;
        }
        sums.total = total;
    }
    // The state whose unmasked count covers count (< sums.total); below:
    // the unmasked counts before it.
    Ptr findUnmasked(Ptr st, const RunSums &sums, std::uint32_t count, std::uint32_t &below) const {
        std::uint32_t acc = 0;
        unsigned r = 0;
        while (acc + sums.run[r] <= count)
            acc += sums.run[r++];
        Ptr s = st + r * kRun * kStateSize;
        acc += maskedFreq(s);
        while (acc <= count) {
            s += kStateSize;
            acc += maskedFreq(s);
        }
        below = acc - s[1];
        return s;
    }

    static unsigned binMean(unsigned prob) { return (prob + (1u << (kPeriodBits - 2))) >> kPeriodBits; }

    const std::uint32_t size_;
    const std::uint32_t end_; // the first byte past the model's memory
    const unsigned maxOrder_;
    const Restore restore_;
    Block mem_; // zeroed: the dummy area below kHeapStart and the slack above end_ too
    std::uint8_t *const b_;
    bool broken_ = false;

    // Allocator: text_ grows up to unitsStart_; units are taken from loUnit_
    // up and (contexts) from hiUnit_ down, then from the free lists.
    std::uint32_t text_ = 0, unitsStart_ = 0, loUnit_ = 0, hiUnit_ = 0;
    std::uint32_t glueCount_ = 0;
    std::uint32_t freeList_[kNumIndexes] = {};
    std::uint64_t nonEmpty_ = 0;             // bit i: freeList_[i] holds a block
    std::uint32_t stamps_[kNumIndexes] = {}; // blocks in each free list

    Ptr minContext_ = nullptr, maxContext_ = nullptr, foundState_ = nullptr;
    unsigned orderFall_ = 0;
    std::uint32_t runLength_ = 0, initRl_ = 0; // signed counts, kept unsigned so they wrap
    unsigned prevSuccess_ = 0;
    unsigned initEsc_ = 0;

    std::uint8_t charMask_[256]; // 0x00: ruled out for the symbol being decoded, else 0xFF

    std::uint8_t indx2Units_[kNumIndexes] = {};
    std::uint8_t units2Indx_[kMaxUnits] = {};
    std::uint8_t ns2Indx_[260] = {};
    std::uint8_t ns2BsIndx_[256] = {};
    std::uint16_t binSumm_[25][64] = {};
    See see_[24][32] = {};
};

// Dmitry Subbotin's carry-less range decoder, as PPMd var.I uses it.
// Normalizing happens before each decoding step rather than after, so that
// the last symbol needs no byte past the end of the stream.
template <class Source>
class RangeDecoder {
public:
    explicit RangeDecoder(Source &src) : src_(src) {
        for (int i = 0; i < 4; ++i)
            code_ = (code_ << 8) | src_.next();
    }

    // The count within total that the code stands for; total when the
    // stream is not one an encoder writes.
    std::uint32_t threshold(std::uint32_t total) {
        normalize();
        range_ /= total;
        if (range_ == 0)
            return total;
        return (code_ - low_) / range_;
    }
    void decode(std::uint32_t start, std::uint32_t size) {
        low_ += start * range_;
        range_ *= size;
    }
    // A binary decision with probability prob / 2^14 for the first branch.
    bool bit(unsigned prob, unsigned totBits) {
        normalize();
        range_ >>= totBits;
        const std::uint32_t bound = range_ * prob;
        if (code_ - low_ < bound) {
            range_ = bound;
            return true;
        }
        low_ += bound;
        range_ *= (1u << totBits) - prob;
        return false;
    }
    // The normalizing step after the last symbol, which a next one would
    // take first. The decoder reads four bytes ahead of the encoder, whose
    // flush writes those four: after this step a whole stream is read.
    void finish() { normalize(); }

private:
    static constexpr std::uint32_t kTop = 1u << 24;
    static constexpr std::uint32_t kBot = 1u << 15;

    void normalize() {
        for (;;) {
            if ((low_ ^ (low_ + range_)) >= kTop) {
                if (range_ >= kBot)
                    return;
                range_ = (0 - low_) & (kBot - 1);
                if (range_ == 0) // no encoder gets here; keeps a hostile stream from spinning
                    range_ = 1;
            }
            code_ = (code_ << 8) | src_.next();
            range_ <<= 8;
            low_ <<= 8;
        }
    }

    Source &src_;
    std::uint32_t range_ = 0xFFFFFFFF;
    std::uint32_t code_ = 0;
    std::uint32_t low_ = 0;
};

template <class Rc>
int Model::decodeSymbol(Rc &rc) {
    Ptr mc = minContext_;
    if (numStats(mc) != 0) {
        // The suffix is read after an escape, and by the update after most
        // hits: its line comes while this context's count is decoded.
        prefetch(suffixRef(mc));
        Ptr s = stats(mc);
        const unsigned summ = summFreq(mc);
        const std::uint32_t count = rc.threshold(summ);
        if (count >= summ)
            return kError;
        unsigned hiCnt = s[1];
        if (count < hiCnt) {
            rc.decode(0, hiCnt);
            prefetchSuccessor(s);
            foundState_ = s;
            const int symbol = s[0];
            update1First();
            return symbol;
        }
        prevSuccess_ = 0;
        for (unsigned i = numStats(mc); i > 0; --i) {
            s += kStateSize;
            hiCnt += s[1];
            if (count < hiCnt) {
                rc.decode(hiCnt - s[1], s[1]);
                prefetchSuccessor(s);
                foundState_ = s;
                const int symbol = s[0];
                update1();
                return symbol;
            }
        }
        rc.decode(hiCnt, summ - hiCnt);
        Ptr st = stats(mc);
        for (unsigned i = 0; i <= numStats(mc); ++i)
            maskSymbol(st[i * kStateSize]);
    } else {
        Ptr s = oneState(mc);
        Ptr const sc = suffix(mc);
        // The suffix's states come next after an escape, and in the update
        // after most hits: their line is asked for while the bit is decoded.
        if (numStats(sc) != 0)
            prefetch(statsRef(sc));
        const unsigned bsIndex = (prevSuccess_ + ((runLength_ >> 26) & 0x20) + ns2BsIndx_[numStats(sc)] + mc[1]) & 63;
        std::uint16_t &prob = binSumm_[ns2Indx_[static_cast<std::uint8_t>(s[1] - 1)]][bsIndex];
        const unsigned pr = prob;
        if (rc.bit(pr, kTotBits)) {
            prob = static_cast<std::uint16_t>(pr + kInterval - binMean(pr));
            prefetchSuccessor(s);
            foundState_ = s;
            const int symbol = s[0];
            s[1] = static_cast<std::uint8_t>(s[1] + (s[1] < kBinFreqLimit));
            prevSuccess_ = 1;
            ++runLength_;
            nextContext();
            return symbol;
        }
        prob = static_cast<std::uint16_t>(pr - binMean(pr));
        static constexpr std::uint8_t kExpEscape[16] = {25, 14, 9, 7, 5, 5, 4, 4, 4, 3, 3, 3, 2, 2, 2, 2};
        initEsc_ = kExpEscape[(prob >> 10) & 15];
        maskSymbol(s[0]);
        prevSuccess_ = 0;
    }

    // Escapes: down the suffixes to one with symbols not yet ruled out.
    for (;;) {
        const unsigned numMasked = numStats(mc);
        do {
            ++orderFall_;
            if (suffixRef(mc) == 0)
                return kEndMark;
            mc = suffix(mc);
        } while (numStats(mc) == numMasked);
        minContext_ = mc;
        if (broken_)
            return kError;

        const unsigned ns = numStats(mc);
        See *see = nullptr;
        std::uint32_t escFreq = 1; // a context with all 256 symbols escapes only at the end
        if (ns != 255) {
            const unsigned col =
                (summFreq(mc) > 11 * (ns + 1)) + 2 * (2 * ns < numStats(suffix(mc)) + numMasked) + mc[1];
            see = &see_[ns2Indx_[ns + 2] - 3][col & 31];
            escFreq = see->mean();
        }
        Ptr const st = stats(mc);
        RunSums sums;
        sumUnmasked(st, ns + 1, sums);
        const std::uint32_t hiCnt = sums.total;
        const std::uint32_t freqSum = escFreq + hiCnt;
        const std::uint32_t count = rc.threshold(freqSum);
        if (count >= freqSum)
            return kError;
        if (count < hiCnt) {
            std::uint32_t below;
            Ptr const s = findUnmasked(st, sums, count, below);
            rc.decode(below, s[1]);
            if (see)
                see->update();
            prefetchSuccessor(s);
            foundState_ = s;
            const int symbol = s[0];
            update2();
            clearMasks();
            return symbol;
        }
        rc.decode(hiCnt, freqSum - hiCnt);
        if (see)
            see->summ = static_cast<std::uint16_t>(see->summ + freqSum);
        for (unsigned i = 0; i <= ns; ++i)
            maskSymbol(st[i * kStateSize]);
    }
}

} // namespace quarrix::archive::detail::ppmd
