#include "engine/codec/block_decode.h"
#include "engine/codec/decode.h"
#include "engine/codec/inflate_parallel.h"
#include "engine/crypto/crypto.h"
#include "engine/format/zipformat.h"
#include "engine/fs/names.h"
#include "engine/io/write_behind.h"
#include "engine/run/batch_turn.h"
#include "engine/run/extraction.h"
#include "engine/run/scheduler.h"

#include <climits>

namespace quarrix::archive::detail {
namespace {

class FileOutput : public Output {
public:
    explicit FileOutput(TempFile &file) : file_(file) {}
    Status write(const std::uint8_t *data, std::size_t len) override { return file_.write(data, len); }
    bool takesWritesAt() const override { return true; }
    Status writeAt(std::uint64_t offset, const std::uint8_t *data, std::size_t len) override {
        return file_.writeAt(offset, data, len);
    }

private:
    TempFile &file_;
};

class MemoryOutput : public Output {
public:
    Status write(const std::uint8_t *data, std::size_t len) override {
        bytes.append(reinterpret_cast<const char *>(data), len);
        return {};
    }
    std::string bytes;
};

// Failures that a wrong password, as well as damage, would cause.
bool looksLikeBadData(const Status &s) { return s.kind == FailureKind::Damaged || s.kind == FailureKind::CrcError; }

// Whether the entry, decoded on one thread, would end well after the
// other workers are done with the rest of the archive (8 entries of one
// size on 8 workers end together; splitting each costs more than it gains).
bool endsLast(const Extraction &x, const PlannedEntry &e) {
    return endsWellAfter(e.size, x.fileBytes > e.size ? x.fileBytes - e.size : 0, x.workers - 1);
}

// The run's spare threads that one large entry decodes on besides its own,
// those it takes at its start and those it takes on later as the batch's
// other archives end; all given back when it is done.
class ThreadLease final : public ThreadSupply {
public:
    ThreadLease(Extraction &x, const PlannedEntry &e) : x_(x) {
        // Deflate splits at a size of its own; bzip2, xz and Zstandard
        // entries split wherever they have blocks or frames.
        const std::uint64_t worthSplitting =
            e.method == kMethodDeflate ? parallelInflateTuning().minCompressed.load() : kParallelMinCompressed;
        if (e.compSize < worthSplitting || !endsLast(x, e))
            return;
        splits_ = true;
        taken_ = x_.takeSpareThreads(share());
    }
    ~ThreadLease() override {
        if (taken_)
            x_.spareThreads->fetch_add(taken_);
    }
    ThreadLease(const ThreadLease &) = delete;
    ThreadLease &operator=(const ThreadLease &) = delete;
    int threads() const { return 1 + taken_; }
    ThreadSupply *supply() { return splits_ && x_.turn ? this : nullptr; }

    int take(int most) override {
        const int got = x_.takeSpareThreads(std::min(most, share() - taken_));
        taken_ += got;
        return got;
    }
    bool grows() const override { return x_.turn->endsAfterTheOthers(); }
    int most() const override { return x_.turn->runThreads(); }

private:
    int share() const { return x_.turn ? x_.turn->spareThreadsPerEntry() : INT_MAX; }

    Extraction &x_;
    bool splits_ = false;
    int taken_ = 0;
};

Status decodePlain(Extraction &x, Scratch &scratch, const PlannedEntry &e, EntrySink &sink) {
    RawReader reader(*x.archive, e.dataOffset, e.compSize, scratch.in);
    ThreadLease lease(x, e);
    Status s = decode(e.method,
                      DecodeJob{reader, sink, scratch, e.size, e.compSize, e.flags, lease.threads(), lease.supply()});
    if (s.ok())
        s = sink.finish(e.crc);
    return s;
}

Status decodeZipCrypto(Extraction &x, Scratch &scratch, const PlannedEntry &e, EntrySink &sink) {
    ZipCryptoDecryptor decryptor(x.password->view());
    RawReader reader(*x.archive, e.dataOffset, e.compSize, scratch.in, &decryptor);
    // A wrong password here: another one than the archive's first entry's.
    if (Status s = readZipCryptoHeader(reader, e.compSize, e.checkByte); !s.ok())
        return s;
    const std::uint64_t dataSize = e.compSize - kZipCryptoHeaderSize;
    Status s = decode(e.method, DecodeJob{reader, sink, scratch, e.size, dataSize, e.flags});
    if (s.ok())
        s = sink.finish(e.crc);
    // One check byte lets one wrong password in 256 through; the CRC-32 or
    // the method's own checks then fail. A reader's failure is its own.
    if (looksLikeBadData(s) && reader.status().ok())
        s = Status::fail(FailureKind::Encrypted, "encrypted: wrong password (or damaged data)");
    return s;
}

Status decodeAes(Extraction &x, Scratch &scratch, const PlannedEntry &e, EntrySink &sink) {
    AesEntry aes(*x.archive, e.dataOffset, e.compSize, e.aesStrength);
    if (Status s = aes.open(x.password->view()); !s.ok())
        return s;
    RawReader reader(*x.archive, aes.payloadOffset(), aes.payloadSize(), scratch.in, &aes.decryptor());
    Status s = decode(e.method, DecodeJob{reader, sink, scratch, e.size, aes.payloadSize(), e.flags});
    if (!s.ok() && !looksLikeBadData(s))
        return s; // cancelled, a write error, memory
    // The code covers every stored byte, also those after where the decoder
    // stopped; it decides before the CRC-32 and the method's own checks.
    if (!reader.skipRest())
        return reader.status();
    if (Status authentic = aes.authenticate(); !authentic.ok())
        return authentic;
    if (s.ok())
        s = sink.finish(e.aesVersion == kAesVersion1 ? std::optional<std::uint32_t>(e.crc) : std::nullopt);
    return s;
}

// Reads the raw data, decrypts and decodes it into out, telling progress.
Status decodeEntry(Extraction &x, Scratch &scratch, const PlannedEntry &e, Output &out, ProgressAggregator &progress) {
    EntrySink sink(out, e.size, progress, e.name, x.stop);
    Status s;
    if (e.cipher != Cipher::None && !x.password)
        s = Status::fail(FailureKind::Encrypted, "encrypted: no password given");
    else if (e.cipher == Cipher::ZipCrypto)
        s = decodeZipCrypto(x, scratch, e, sink);
    else if (e.cipher == Cipher::Aes)
        s = decodeAes(x, scratch, e, sink);
    else
        s = decodePlain(x, scratch, e, sink);
    sink.settleProgress();
    return s;
}

} // namespace

Status decodeQuietly(Extraction &x, Scratch &scratch, const PlannedEntry &e, Output &out) {
    const ProgressCallback none;
    ProgressAggregator quiet(none, e.size);
    return decodeEntry(x, scratch, e, out, quiet);
}

PasswordFit passwordFits(const ArchiveFile &archive, const PlannedEntry &e, std::string_view password) {
    if (e.cipher == Cipher::ZipCrypto)
        return zipCryptoPasswordFits(archive, e.dataOffset, e.compSize, e.checkByte, password);
    return aesPasswordFits(archive, e.dataOffset, e.compSize, e.aesStrength, password);
}

namespace {

// Where the entry's name is taken: what comes of the entry.
struct Settled {
    bool write = false;   // it is written, as name
    bool replace = false; // over what is there
    bool skipped = false; // what is there stays, by the answer
    Status status;        // refused: a folder is in the way
    std::string name;     // the leaf to write; Keep Both's "name (2).ext"
};

Settled settleClash(Extraction &x, Scratch &scratch, const PlannedEntry &e, int dirFd, const EntryAt &there,
                    std::string name) {
    Settled settled;
    switch (placeOver(x, e, dirFd, there, scratch, name)) {
    case Placement::Write: settled.write = true; break;
    case Placement::Replace: settled.write = settled.replace = true; break;
    case Placement::Skip: settled.skipped = true; break;
    case Placement::AsIs: break; // the same file is there already
    case Placement::Refused:
        settled.status = Status::fail(FailureKind::CannotWrite, "a folder exists where a file should be");
        break;
    }
    settled.name = std::move(name);
    return settled;
}

// What was done to a file of the user's: replaced, or the entry kept
// beside it under another name.
void notePlacement(Extraction &x, const PlannedEntry &e, const std::string &name, bool replaced) {
    if (replaced) {
        x.placed.noteReplaced(e);
    } else if (name != leafOf(e.path)) {
        const std::string_view folder = parentOf(e.path);
        x.placed.noteKeptBeside(e, folder.empty() ? name : std::string(folder) + "/" + name);
    }
}

} // namespace

Status extractFile(Extraction &x, Scratch &scratch, const PlannedEntry &e, int dirFd, bool newFolder,
                   std::uint64_t random, bool &skipped) {
    skipped = false;
    std::string name(leafOf(e.path));
    bool replace = false;
    Status s;
    // What a folder this run made holds is the run's own: no clash to look for there.
    std::optional<EntryAt> there = newFolder ? std::nullopt : entryAt(dirFd, name);
    if (!there && !newFolder && x.foldsUnlikeDisk) {
        // The file of the destination's other spelling is the one in the way, under its own name.
        if (std::optional<std::string> twin = x.foldedNames.find(dirFd, parentOf(e.path), name, x.names)) {
            there = entryAt(dirFd, *twin);
            if (there)
                name = std::move(*twin);
        }
    }
    if (there) {
        Settled settled = settleClash(x, scratch, e, dirFd, *there, std::move(name));
        skipped = settled.skipped;
        replace = settled.replace;
        name = std::move(settled.name);
        if (!settled.write) {
            x.progress->advance(e.name, 0, e.size, e.size);
            return settled.status;
        }
    }
    TempFile file(dirFd, x.dest.traits());
    if (s = retryWhileOutOfDescriptors([&] { return file.create(random, e.mode); }); !s.ok()) {
        x.progress->advance(e.name, 0, e.size, e.size);
        return s;
    }
    FileOutput out(file);
    // A large entry is written on a thread of its own while it is decoded.
    std::optional<WriteBehind> behind;
    if (e.size > kWholeInflateLimit)
        behind.emplace(out);
    s = decodeEntry(x, scratch, e, behind ? static_cast<Output &>(*behind) : out, *x.progress);
    if (!s.ok())
        return s; // the temporary file goes with `file`
    for (;;) {
        AttributesKept kept;
        s = file.commit(e.mode, e.mtime, name, replace, kept);
        x.noteKept(kept, e.hasMode);
        if (s.ok()) {
            notePlacement(x, e, name, replace);
            x.notePublished(e, name);
        }
        if (s.ok() || s.error != EEXIST || replace)
            return s;
        // The name was taken while the file was written.
        const std::optional<EntryAt> taken = entryAt(dirFd, name);
        if (!taken)
            continue;
        Settled settled = settleClash(x, scratch, e, dirFd, *taken, std::move(name));
        skipped = settled.skipped;
        replace = settled.replace;
        name = std::move(settled.name);
        if (!settled.write)
            return settled.status; // the temporary file goes with `file`
    }
}

void createLinks(Extraction &x, Scratch &scratch) {
    constexpr std::uint64_t kMaxTarget = 4095;
    std::uint64_t random = x.randomSeed ^ 0x4c494e4bull;
    for (const PlannedEntry &e : x.plan.entries) {
        if (e.type != EntryType::Link || !e.refusal.ok() || e.superseded)
            continue;
        if (x.stopped()) {
            x.problems.add(e, x.stop.status());
            continue;
        }
        const std::string_view folder = parentOf(e.path);
        if (const Status *failed = x.folderFailure(e.folder)) {
            x.progress->advance(e.name, 0, e.size, e.size);
            x.problems.add(e, *failed);
            continue;
        }
        if (e.size > kMaxTarget) {
            x.progress->advance(e.name, 0, e.size, e.size);
            x.problems.add(e, Status::fail(FailureKind::UnsafePath, "link target too long"));
            continue;
        }
        MemoryOutput target;
        Status s = decodeEntry(x, scratch, e, target, *x.progress);
        if (s.ok())
            s = checkLinkTarget(folder, target.bytes);
        bool skipped = false, done = false;
        if (s.ok()) {
            // Opening the folder refuses links on the way, so no earlier component is one.
            OpenedFd dir = x.dest.openFolder(folder);
            s = std::move(dir.status);
            Settled settled;
            settled.write = true;
            settled.name = leafOf(e.path);
            if (s.ok())
                if (const std::optional<EntryAt> there = entryAt(dir.fd.get(), settled.name))
                    settled = settleClash(x, scratch, e, dir.fd.get(), *there, std::move(settled.name));
            skipped = settled.skipped;
            done = !settled.write;
            if (s.ok())
                s = std::move(settled.status);
            if (s.ok() && !done)
                s = createLink(dir.fd.get(), settled.name, target.bytes, e.mtime, random++, x.dest.traits(),
                               settled.replace);
        }
        if (skipped)
            x.placed.noteSkipped(e);
        else if (s.ok())
            x.extracted.fetch_add(1, std::memory_order_relaxed);
        else
            x.problems.add(e, x.named(std::move(s), e.path));
    }
}

} // namespace quarrix::archive::detail
