#include "engine/decode.h"

#include <bzlib.h>

namespace quarrix::archive::detail {

Status decodeBzip2(DecodeJob &job) {
    Scratch &s = job.scratch;
    bz_stream bz{};
    if (BZ2_bzDecompressInit(&bz, 0, 0) != BZ_OK)
        return Status::outOfMemory();
    struct Guard {
        bz_stream &bz;
        ~Guard() { BZ2_bzDecompressEnd(&bz); }
    } guard{bz};

    for (;;) {
        if (bz.avail_in == 0 && job.in.fill()) {
            bz.next_in = reinterpret_cast<char *>(const_cast<std::uint8_t *>(job.in.data()));
            bz.avail_in = static_cast<unsigned>(job.in.available());
            job.in.consume(job.in.available());
        }
        if (!job.in.status().ok())
            return job.in.status();
        const bool inputDone = bz.avail_in == 0 && job.in.atEnd();
        bz.next_out = reinterpret_cast<char *>(s.out.data());
        bz.avail_out = static_cast<unsigned>(s.out.size());
        const int r = BZ2_bzDecompress(&bz);
        if (r != BZ_OK && r != BZ_STREAM_END)
            return badData("bzip2");
        const std::size_t produced = s.out.size() - bz.avail_out;
        if (produced > 0 && !job.out.put(s.out.data(), produced))
            return job.out.status();
        if (produced == 0 && job.out.cancelled())
            return job.out.status();
        if (r == BZ_STREAM_END) {
            // Parallel compressors write one stream after another.
            if ((bz.avail_in == 0 && job.in.atEnd()) || job.out.written() >= job.size)
                return {};
            char *next = bz.next_in;
            const unsigned avail = bz.avail_in;
            BZ2_bzDecompressEnd(&bz);
            bz = bz_stream{};
            if (BZ2_bzDecompressInit(&bz, 0, 0) != BZ_OK)
                return Status::outOfMemory();
            bz.next_in = next;
            bz.avail_in = avail;
            continue;
        }
        if (inputDone && produced == 0)
            return endOfInput(job.in, "bzip2");
    }
}

} // namespace quarrix::archive::detail
