#include "engine/decode.h"
#include "engine/extraction.h"
#include "engine/names.h"

namespace quarrix::archive::detail {
namespace {

class FileOutput : public Output {
public:
    explicit FileOutput(TempFile &file) : file_(file) {}
    Status write(const std::uint8_t *data, std::size_t len) override { return file_.write(data, len); }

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

// Reads the raw data and decodes it into out.
Status decodeEntry(Extraction &x, Scratch &scratch, const PlannedEntry &e, Output &out) {
    EntrySink sink(out, e.size, *x.progress, e.name, x.stop);
    RawReader reader(*x.archive, e.dataOffset, e.compSize, scratch.in);
    Status s = decode(e.method, DecodeJob{reader, sink, scratch, e.size, e.compSize, e.flags});
    if (s.ok())
        s = sink.finish(e.crc);
    sink.settleProgress();
    return s;
}

} // namespace

Status extractFile(Extraction &x, Scratch &scratch, const PlannedEntry &e, int dirFd, bool newFolder,
                   std::uint64_t random) {
    const std::string leaf(leafOf(e.path));
    // Only to fail early: putting the file in place refuses a folder as well.
    if (!newFolder && isFolderAt(dirFd, leaf)) {
        x.progress->advance(e.name, 0, e.size, e.size);
        return Status::fail(FailureKind::CannotWrite, "a folder exists where a file should be");
    }
    TempFile file(dirFd, x.dest.anonymousFiles());
    Status s = file.create(random);
    if (!s.ok()) {
        x.progress->advance(e.name, 0, e.size, e.size);
        return s;
    }
    FileOutput out(file);
    s = decodeEntry(x, scratch, e, out);
    if (!s.ok())
        return s; // the temporary file goes with `file`
    return file.commit(e.mode, e.mtime, leaf);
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
        if (const Status *failed = x.folderFailure(folder)) {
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
        Status s = decodeEntry(x, scratch, e, target);
        if (s.ok())
            s = checkLinkTarget(folder, target.bytes);
        if (s.ok()) {
            // Opening the folder refuses links on the way, so no earlier component is one.
            OpenedFd dir = x.dest.openFolder(folder);
            s = dir.status.ok() ? createLink(dir.fd.get(), leafOf(e.path), target.bytes, e.mtime, random++)
                                : std::move(dir.status);
        }
        if (s.ok())
            x.extracted.fetch_add(1, std::memory_order_relaxed);
        else
            x.problems.add(e, x.named(std::move(s), e.path));
    }
}

} // namespace quarrix::archive::detail
