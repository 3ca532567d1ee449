// Stored entries: the bytes as they are, read straight into the buffers
// that the writer thread hands on where the output has them (large
// entries), so that they are copied only by the kernel, from the archive
// in and to the file out.
#include "engine/codec/decode.h"

namespace quarrix::archive::detail {

Status decodeStored(DecodeJob &job) {
    for (std::span<std::uint8_t> room; !(room = job.out.room(kChunkSize)).empty();) {
        std::size_t got = 0;
        if (!job.in.readInto(room.data(), room.size(), got))
            return job.in.status();
        if (!job.out.putInPlace(room.data(), got))
            return job.out.status();
    }
    while (job.in.fill()) {
        if (!job.out.put(job.in.data(), job.in.available()))
            return job.out.status();
        job.in.consume(job.in.available());
    }
    return job.in.status();
}

} // namespace quarrix::archive::detail
