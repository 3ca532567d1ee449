/*
 * Picks the decoder for a method id from one table and settles which failure an entry reports.
 * decode() looks the id up, runs the row's function on the job and lets the sink's failure replace
 * the decoder's result. Decoders work in a scratch that belongs to their thread, so buffers and
 * library states outlive the entry, and they word their input failures through the two helpers
 * here.
 */
#include "engine/codec/decode.h"
#include "engine/format/zipformat.h"

#include <isa-l/igzip_lib.h>
#include <libdeflate.h>
#include <zstd.h>

namespace quarrix::archive::detail {

Scratch::Scratch() : in(kChunkSize), out(kChunkSize) {}

Scratch &threadScratch() {
    // No lock is needed, but two decodes on one thread would share these buffers, so they must not
    // overlap.
    thread_local Scratch scratch;
    return scratch;
}

Scratch::~Scratch() {
    if (deflate)
        libdeflate_free_decompressor(deflate);
    delete inflate;
    if (zstd)
        ZSTD_freeDCtx(static_cast<ZSTD_DCtx *>(zstd));
}

Status endOfInput(const RawReader &in, const char *method) {
    // A failed read also ends the input early, so it is reported before the data is blamed;
    // otherwise the reason reads, for example, "damaged archive: bzip2 data cut short".
    if (!in.status().ok())
        return in.status();
    return Status::damaged(std::string(method) + " data cut short");
}

Status badData(const char *method) { return Status::damaged(std::string("invalid ") + method + " data"); }

namespace {

struct Method {
    std::uint16_t id;
    const char *name;
    Status (*decode)(DecodeJob &); // nullptr: known by name only
};

// Every method we decode, and the names of others for the reasons we give.
constexpr Method kMethods[] = {
    {kMethodStore, "Store", decodeStored},
    {kMethodShrink, "Shrink", decodeShrink},
    {kMethodReduce1, "Reduce", nullptr},
    {kMethodReduce1 + 1, "Reduce", nullptr},
    {kMethodReduce1 + 2, "Reduce", nullptr},
    {kMethodReduce4, "Reduce", nullptr},
    {kMethodImplode, "Implode", decodeImplode},
    {kMethodTokenize, "Tokenize", nullptr},
    {kMethodDeflate, "Deflate", decodeDeflate},
    {kMethodDeflate64, "Deflate64", decodeDeflate64},
    {kMethodDclImplode, "PKWARE DCL Implode", nullptr},
    {kMethodBzip2, "bzip2", decodeBzip2},
    {kMethodLzma, "LZMA", decodeLzma},
    {kMethodCmpsc, "IBM z/OS CMPSC", nullptr},
    {kMethodTerse, "IBM TERSE", nullptr},
    {kMethodLz77z, "IBM LZ77 z", nullptr},
    {kMethodOldZstd, "old Zstandard", nullptr},
    {kMethodZstd, "Zstandard", decodeZstd},
    {kMethodMp3, "MP3", nullptr},
    {kMethodXz, "xz", decodeXz},
    {kMethodJpeg, "JPEG", nullptr},
    {kMethodWavPack, "WavPack", nullptr},
    {kMethodPpmd, "PPMd", decodePpmd},
    {kMethodAes, "AES", nullptr},
};

const Method *findMethod(std::uint16_t id) {
    for (const Method &m : kMethods)
        if (m.id == id)
            return &m;
    return nullptr;
}

} // namespace

bool decodable(std::uint16_t method) {
    const Method *m = findMethod(method);
    // A row without a function names the method for the failure reason but does not make it
    // decodable.
    return m && m->decode;
}

std::string unsupportedMethodReason(std::uint16_t method) {
    std::string reason = "unsupported compression method " + std::to_string(method);
    if (const Method *m = findMethod(method))
        reason += std::string(" (") + m->name + ")";
    return reason;
}

Status decode(std::uint16_t method, DecodeJob job) {
    const Method *m = findMethod(method);
    if (!m || !m->decode)
        return Status::fail(FailureKind::UnsupportedMethod, unsupportedMethodReason(method));
    // The job is a copy, but its reader, sink and scratch are references, so the decoder works on
    // the caller's own.
    Status s = m->decode(job);
    // A write error or cancel seen by the sink outranks the decoder's view of it.
    if (!job.out.status().ok())
        return job.out.status();
    return s;
}

} // namespace quarrix::archive::detail
