#include "engine/run/nested.h"

#include "engine/format/opener.h"
#include "engine/fs/names.h"
#include "engine/io/progress.h"
#include "engine/run/batch_turn.h"
#include "engine/run/extraction.h"

#include <algorithm>
#include <optional>

namespace quarrix::archive::detail {
namespace {

// What the archives inside may write together: a hundred times the bytes of
// the archive picked, and 64 MiB at least. Ordinary archives of archives
// come nowhere near it; a zip bomb of nested archives, whose every level
// multiplies what the one below holds, passes it within a few levels.
constexpr std::uint64_t kNestedRatio = 100;
constexpr std::uint64_t kNestedFloor = std::uint64_t{64} << 20;

std::uint64_t limitFor(std::uint64_t archiveBytes) {
    const std::uint64_t scaled = archiveBytes > UINT64_MAX / kNestedRatio ? UINT64_MAX : archiveBytes * kNestedRatio;
    return std::max(kNestedFloor, scaled);
}

std::string joined(std::string_view folder, std::string_view path) {
    if (folder.empty())
        return std::string(path);
    if (path.empty())
        return std::string(folder);
    std::string out(folder);
    if (out.back() != '/')
        out += '/';
    out += path;
    return out;
}

// An inner archive's place in a Batch: the run's threads and start, none of
// its ordering, which the archive that held it went through already.
class InnerTurn final : public BatchTurn {
public:
    explicit InnerTurn(BatchTurn &outer) : outer_(outer) {}
    void enterOrdered() override {}
    void claim(PlannedPaths) override {}
    bool takenByEarlier(const std::string &) override { return false; }
    std::atomic<int> &spareThreads() override { return outer_.spareThreads(); }
    int spareThreadsPerEntry() const override { return outer_.spareThreadsPerEntry(); }
    int runThreads() const override { return outer_.runThreads(); }
    bool endsAfterTheOthers() const override { return false; }
    timespec runStart() const override { return outer_.runStart(); }
    bool sweepsDestination() override { return false; }

private:
    BatchTurn &outer_;
};

// Brings what came of an inner archive (r, unpacked at path below x's
// destination, shown as shown) into the outcome of the one that held it.
void takeInner(Outcome &o, Outcome &r, std::string_view path, const std::string &shown) {
    o.innerArchivesUnpacked += r.innerArchivesUnpacked;
    for (InnerArchiveLeft &left : r.innerArchivesLeft)
        o.innerArchivesLeft.push_back(std::move(left));
    const std::string folder = joined(parentOf(path), r.folder);
    for (RenamedEntry &e : r.renamed)
        o.renamed.push_back(
            RenamedEntry{shown + "/" + e.name, joined(folder, e.storedAs), std::move(e.reason), e.forDestination});
    if (o.renamedFor.empty())
        o.renamedFor = std::move(r.renamedFor);
    for (std::string &note : r.notKept)
        if (std::find(o.notKept.begin(), o.notKept.end(), note) == o.notKept.end())
            o.notKept.push_back(std::move(note));
}

} // namespace

Status chargeInnerArchive(InnerArchive &inner, std::uint64_t bytes) {
    NestedTree &tree = inner.tree;
    if (!tree.exceeded.ok())
        return tree.exceeded;
    if (bytes > tree.limit - tree.charged) {
        tree.exceeded = Status::fail(FailureKind::Damaged,
                                     "archives inside archives would unpack to more than "
                                         + formatSize(tree.limit, false) + " (possible zip bomb)");
        return tree.exceeded;
    }
    tree.charged += bytes;
    return {};
}

void unpackInnerArchives(Extraction &x, const Options &options, BatchTurn *turn, InnerArchive *outer,
                         const std::string &ownFolder, ProgressAggregator &progress, Outcome &o, Status &first) {
    const std::vector<std::pair<std::uint64_t, std::string>> published =
        x.placed.takePublished(); // in the archive's order
    if (published.empty())
        return;
    std::optional<NestedTree> own;
    NestedTree *tree = outer ? &outer->tree : nullptr;
    if (!tree) {
        tree = &own.emplace();
        tree->limit = limitFor(x.archive->size());
        // The bar stays where the archive picked stands; the entries show what is being unpacked.
        if (options.progress)
            tree->progress = [&progress, &to = options.progress](const Progress &p) {
                Progress report = progress.latest();
                report.entryName = p.entryName;
                report.entryBytesDone = p.entryBytesDone;
                report.entryBytesTotal = p.entryBytesTotal;
                to(report);
            };
    }
    const int level = outer ? outer->level + 1 : 1;
    // Where this extraction's destination is, relative to the run's.
    const std::string base = joined(outer ? outer->shownFolder : std::string(), ownFolder);
    for (const auto &[index, path] : published) {
        if (x.stopped() || !tree->exceeded.ok())
            break;
        const std::string shown = joined(base, path);
        if (level > kNestedLevels) {
            o.innerArchivesLeft.push_back(InnerArchiveLeft{shown, true, {}});
            continue;
        }
        const std::string_view parent = parentOf(path);
        const std::string leaf(leafOf(path));
        const std::string where = joined(x.destPath, parent);
        const std::string archivePath = joined(where, leaf);
        // Opened where it was written, refusing links on the way: whatever
        // was put in its place since is not followed out of the destination.
        OpenedFd folder = x.dest.openFolder(parent);
        OpenedFd file, reading;
        if (folder.status.ok())
            file = openFileAt(folder.fd.get(), leaf);
        if (folder.status.ok() && file.status.ok())
            reading = duplicate(file.fd.get());
        const Status &opened = !folder.status.ok() ? folder.status : !file.status.ok() ? file.status : reading.status;
        if (!opened.ok()) {
            o.innerArchivesLeft.push_back(
                InnerArchiveLeft{shown, false, "cannot read " + archivePath + ": " + opened.reason});
            continue;
        }
        InnerArchive inner{*tree, level, joined(base, parent), x.dest, folder.fd.get(), std::move(reading.fd)};
        std::optional<InnerTurn> innerTurn;
        if (turn)
            innerTurn.emplace(*turn);
        Options innerOptions = options;
        innerOptions.heldDestination = {};
        innerOptions.progress = tree->progress;
        Outcome r = extractInner(archivePath, where, innerOptions, innerTurn ? &*innerTurn : nullptr, inner);
        if (r.ok) {
            ++o.innerArchivesUnpacked;
            // Unpacked whole: its folder takes its place. Should the name
            // hold another file by now, that one stays.
            removeFileOpenAs(folder.fd.get(), leaf, file.fd.get());
        } else if (!tree->exceeded.ok()) {
            if (first.ok())
                first = tree->exceeded;
        } else if (r.kind != FailureKind::Cancelled) {
            o.innerArchivesLeft.push_back(InnerArchiveLeft{shown, false, std::move(r.reason)});
        }
        takeInner(o, r, path, shown);
    }
}

} // namespace quarrix::archive::detail
