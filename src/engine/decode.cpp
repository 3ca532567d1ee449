#include "engine/decode.h"

#include <isa-l/igzip_lib.h>
#include <libdeflate.h>
#include <zstd.h>

namespace quarrix::archive::detail {

Scratch::Scratch() : in(kChunkSize), out(kChunkSize) {}

Scratch &threadScratch()
{
    thread_local Scratch scratch;
    return scratch;
}

Scratch::~Scratch()
{
    if (deflate)
        libdeflate_free_decompressor(deflate);
    delete inflate;
    if (zstd)
        ZSTD_freeDCtx(static_cast<ZSTD_DCtx *>(zstd));
}

Status endOfInput(const RawReader &in, const char *method)
{
    if (!in.status().ok())
        return in.status();
    return Status::fail(FailureKind::Damaged, std::string("damaged archive: ") + method + " data cut short");
}

Status badData(const char *method)
{
    return Status::fail(FailureKind::Damaged, std::string("damaged archive: invalid ") + method + " data");
}

Status decode(std::uint16_t method, DecodeJob job)
{
    Status s;
    switch (method) {
    case 0: s = decodeStored(job); break;
    case 8: s = decodeDeflate(job); break;
    case 12: s = decodeBzip2(job); break;
    case 14: s = decodeLzma(job); break;
    case 93: s = decodeZstd(job); break;
    case 95: s = decodeXz(job); break;
    default: return Status::fail(FailureKind::UnsupportedMethod, "unsupported compression method");
    }
    // A write error or cancel seen by the sink outranks the decoder's view of it.
    if (!job.out.status().ok())
        return job.out.status();
    return s;
}

Status decodeStored(DecodeJob &job)
{
    while (job.in.fill()) {
        if (!job.out.put(job.in.data(), job.in.available()))
            return job.out.status();
        job.in.consume(job.in.available());
    }
    return job.in.status();
}

} // namespace quarrix::archive::detail
