#include "engine/decode.h"

#include <zstd.h>
#include <zstd_errors.h>

namespace quarrix::archive::detail {

Status decodeZstd(DecodeJob &job) {
    Scratch &s = job.scratch;
    if (!s.zstd && !(s.zstd = ZSTD_createDCtx()))
        return Status::outOfMemory();
    auto *dctx = static_cast<ZSTD_DCtx *>(s.zstd);
    ZSTD_DCtx_reset(dctx, ZSTD_reset_session_only);

    ZSTD_inBuffer in{nullptr, 0, 0};
    std::size_t lastRet = 1; // 0 once a frame is complete
    for (;;) {
        if (in.pos == in.size) {
            if (!job.in.fill()) {
                if (!job.in.status().ok())
                    return job.in.status();
                if (lastRet != 0)
                    return endOfInput(job.in, "Zstandard");
                return {};
            }
            in = {job.in.data(), job.in.available(), 0};
            job.in.consume(job.in.available());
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

} // namespace quarrix::archive::detail
