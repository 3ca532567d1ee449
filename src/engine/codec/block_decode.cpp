/*
 * Hands a decoder its raw bytes, held spans first and then the reader's chunks, and decides
 * whether an entry gets memory for decoding in pieces.
 */
#include "engine/codec/block_decode.h"

namespace quarrix::archive::detail {

bool ChunkSource::fill() {
    if (avail_ > 0)
        return true;
    if (next_ < spans_.size()) {
        data_ = spans_[next_].data;
        avail_ = spans_[next_].size;
        ++next_;
        return true;
    }
    if (!in_ || !in_->fill())
        return false;
    data_ = in_->data();
    avail_ = in_->available();
    // The reader is done with this chunk at once; from here avail_ alone tells what is left.
    in_->consume(avail_);
    return true;
}

MemoryShare memoryForPieces(const DecodeJob &job, const PieceLimits &limits, std::size_t least, std::size_t most) {
    if (job.threads <= 1 || job.compSize < limits.minCompressed)
        return {};
    return takeMemory(least, most);
}

const Status &ChunkSource::status() const {
    static const Status none;
    return in_ ? in_->status() : none;
}

} // namespace quarrix::archive::detail
