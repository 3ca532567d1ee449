// LZMA (method 14) and xz (method 95), both through liblzma. A large xz
// entry decodes with liblzma's threads: the blocks of a stream that
// parallel compressors write (their sizes in their headers) decode at once;
// liblzma gives their output in order, and decodes the others on one thread.
#include "engine/codec/block_decode.h"
#include "engine/format/zipformat.h"

#include <lzma.h>

#include <cstdlib>

namespace quarrix::archive::detail {
namespace {

// Dictionaries beyond this are refused rather than allocated.
constexpr std::uint64_t kMemoryLimit = 1ull << 30;

Status run(DecodeJob &job, lzma_stream &strm, const char *method) {
    Scratch &s = job.scratch;
    for (;;) {
        if (strm.avail_in == 0 && job.in.fill()) {
            strm.next_in = job.in.data();
            strm.avail_in = job.in.available();
            job.in.consume(job.in.available());
        }
        if (!job.in.status().ok())
            return job.in.status();
        const bool inputDone = strm.avail_in == 0 && job.in.atEnd();
        strm.next_out = s.out.data();
        strm.avail_out = s.out.size();
        const lzma_ret r = lzma_code(&strm, inputDone ? LZMA_FINISH : LZMA_RUN);
        const std::size_t produced = s.out.size() - strm.avail_out;
        if (produced > 0 && !job.out.put(s.out.data(), produced))
            return job.out.status();
        if (r == LZMA_STREAM_END)
            return {};
        if (r == LZMA_MEMLIMIT_ERROR || r == LZMA_MEM_ERROR)
            return Status::fail(FailureKind::UnsupportedMethod, std::string(method) + " data needs too much memory");
        if (r == LZMA_BUF_ERROR && inputDone)
            return endOfInput(job.in, method);
        if (r != LZMA_OK)
            return badData(method);
        if (produced == 0 && job.out.cancelled())
            return job.out.status();
    }
}

struct StreamGuard {
    lzma_stream &strm;
    ~StreamGuard() { lzma_end(&strm); }
};

} // namespace

Status decodeLzma(DecodeJob &job) {
    // Header: 2-byte encoder version, 2-byte properties size, properties.
    std::uint8_t header[kLzmaHeaderSize];
    if (!job.in.readExact(header, sizeof header))
        return job.in.status();
    const unsigned propsSize = le16(header + kLzmaPropsLen);
    if (propsSize != 5)
        return badData("LZMA");
    std::uint8_t props[5];
    if (!job.in.readExact(props, sizeof props))
        return job.in.status();

    lzma_filter filters[2] = {};
#ifdef LZMA_FILTER_LZMA1EXT
    // Knows the size, so it stops there whether or not an end marker follows.
    filters[0].id = LZMA_FILTER_LZMA1EXT;
#else
    filters[0].id = LZMA_FILTER_LZMA1;
#endif
    filters[1].id = LZMA_VLI_UNKNOWN;
    if (lzma_properties_decode(&filters[0], nullptr, props, sizeof props) != LZMA_OK)
        return badData("LZMA");
    auto *options = static_cast<lzma_options_lzma *>(filters[0].options);
#ifdef LZMA_FILTER_LZMA1EXT
    options->ext_flags = LZMA_LZMA1EXT_ALLOW_EOPM;
    lzma_set_ext_size(*options, job.size);
#endif
    if (lzma_raw_decoder_memusage(filters) > kMemoryLimit) {
        std::free(options);
        return Status::fail(FailureKind::UnsupportedMethod, "LZMA data needs too much memory");
    }
    lzma_stream strm = LZMA_STREAM_INIT;
    const lzma_ret r = lzma_raw_decoder(&strm, filters);
    std::free(options);
    if (r != LZMA_OK)
        return badData("LZMA");
    StreamGuard guard{strm};
    return run(job, strm, "LZMA");
}

Status decodeXzThreads(DecodeJob &job, const PieceLimits &limits) {
    lzma_stream strm = LZMA_STREAM_INIT;
    lzma_ret r = LZMA_OK;
    // liblzma's threads keep within what the process's memory budget gives.
    const MemoryShare memory =
        memoryForPieces(job, limits, kLeastHeld, static_cast<std::size_t>(limits.xzThreadingMemory));
    if (memory) {
        lzma_mt mt{};
        mt.flags = LZMA_CONCATENATED;
        mt.threads = static_cast<std::uint32_t>(job.threads);
        mt.memlimit_threading = memory.bytes();
        mt.memlimit_stop = kMemoryLimit;
        r = lzma_stream_decoder_mt(&strm, &mt);
    } else {
        r = lzma_stream_decoder(&strm, kMemoryLimit, LZMA_CONCATENATED);
    }
    if (r != LZMA_OK)
        return Status::outOfMemory();
    StreamGuard guard{strm};
    return run(job, strm, "xz");
}

Status decodeXz(DecodeJob &job) { return decodeXzThreads(job, PieceLimits{}); }

} // namespace quarrix::archive::detail
