// Deflate: libdeflate for entries that fit a buffer (fastest), ISA-L's
// streaming inflate for the rest (bounded memory), several threads for one
// large entry that may use them.
#include "engine/codec/decode.h"
#include "engine/codec/inflate_parallel.h"

#include <isa-l/igzip_lib.h>
#include <libdeflate.h>

#include <algorithm>

namespace quarrix::archive::detail {
namespace {

// Whether the raw deflate stream in ends before its last block does: the
// one-call inflater reads past the end as zero bits, which decode to
// something, so its own answer ("more data than declared") would blame the
// size for what is a stream cut short.
bool endsBeforeItsLastBlock(Scratch &s, const ByteBuffer &in) {
    if (!s.inflate)
        s.inflate = new inflate_state;
    inflate_state &st = *s.inflate;
    isal_inflate_init(&st);
    st.next_in = const_cast<std::uint8_t *>(in.data());
    st.avail_in = static_cast<std::uint32_t>(in.size());
    while (st.block_state != ISAL_BLOCK_FINISH) {
        st.next_out = s.out.data();
        st.avail_out = static_cast<std::uint32_t>(s.out.size());
        if (isal_inflate(&st) < 0)
            return false;
        if (st.avail_in == 0 && st.avail_out == s.out.size() && st.block_state != ISAL_BLOCK_FINISH)
            return true;
    }
    return false;
}

Status inflateWhole(DecodeJob &job) {
    Scratch &s = job.scratch;
    if (!s.deflate && !(s.deflate = libdeflate_alloc_decompressor()))
        return Status::outOfMemory();
    if (!job.in.readAll(s.wholeIn))
        return job.in.status();
    s.wholeOut.resize(static_cast<std::size_t>(job.size));
    // An exact-size buffer: an entry that inflates to more than it declares fails here.
    const libdeflate_result r = libdeflate_deflate_decompress(s.deflate, s.wholeIn.data(), s.wholeIn.size(),
                                                              s.wholeOut.data(), s.wholeOut.size(), nullptr);
    if (r != LIBDEFLATE_SUCCESS && endsBeforeItsLastBlock(s, s.wholeIn))
        return endOfInput(job.in, "deflate");
    switch (r) {
    case LIBDEFLATE_SUCCESS: break;
    case LIBDEFLATE_SHORT_OUTPUT: return Status::fail(FailureKind::CrcError, "size mismatch (less data than declared)");
    case LIBDEFLATE_INSUFFICIENT_SPACE:
        return Status::fail(FailureKind::CrcError, "size mismatch (more data than declared)");
    default: return badData("deflate");
    }
    for (std::size_t pos = 0; pos < s.wholeOut.size();) {
        const std::size_t n = std::min(kChunkSize, s.wholeOut.size() - pos);
        if (!job.out.put(s.wholeOut.data() + pos, n))
            return job.out.status();
        pos += n;
    }
    return {};
}

Status inflateStream(DecodeJob &job) {
    Scratch &s = job.scratch;
    if (!s.inflate)
        s.inflate = new inflate_state;
    inflate_state &st = *s.inflate;
    isal_inflate_init(&st); // raw deflate, no CRC: we check it ourselves
    bool inputDone = false;
    while (st.block_state != ISAL_BLOCK_FINISH) {
        if (st.avail_in == 0 && !inputDone) {
            if (job.in.fill()) {
                st.next_in = const_cast<std::uint8_t *>(job.in.data());
                st.avail_in = static_cast<std::uint32_t>(job.in.available());
                job.in.consume(job.in.available()); // ISA-L consumes it before we read again
            } else {
                if (!job.in.status().ok())
                    return job.in.status();
                inputDone = true;
            }
        }
        st.next_out = s.out.data();
        st.avail_out = static_cast<std::uint32_t>(s.out.size());
        const int r = isal_inflate(&st);
        if (r < 0)
            return badData("deflate");
        const std::size_t produced = s.out.size() - st.avail_out;
        if (produced > 0 && !job.out.put(s.out.data(), produced))
            return job.out.status();
        if (produced == 0 && job.out.cancelled())
            return job.out.status();
        if (inputDone && produced == 0 && st.avail_in == 0 && st.block_state != ISAL_BLOCK_FINISH)
            return endOfInput(job.in, "deflate");
    }
    return {};
}

} // namespace

Status decodeDeflate(DecodeJob &job) {
    if (std::optional<Status> s = inflateParallel(job))
        return *s;
    if (job.size <= kWholeInflateLimit && job.compSize <= kWholeInflateLimit + (kWholeInflateLimit >> 4))
        return inflateWhole(job);
    return inflateStream(job);
}

} // namespace quarrix::archive::detail
