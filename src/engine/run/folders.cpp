#include "engine/fs/names.h"
#include "engine/io/entry_io.h"
#include "engine/run/extraction.h"

#include <algorithm>
#include <sys/stat.h>

namespace quarrix::archive::detail {

const Status *Extraction::folderFailure(std::uint32_t folder) const {
    // One look-up: createFolders records a failure for every folder below a failed one.
    if (failedFolders.empty() || folder == FolderTree::kRoot)
        return nullptr;
    auto it = failedFolders.find(folder);
    return it != failedFolders.end() ? &it->second : nullptr;
}

bool Extraction::isNewFolder(std::uint32_t folder) const {
    return folder == FolderTree::kRoot ? rootIsNew : newFolders[folder];
}

namespace {

// What counts as before the run: its start, less what the file system
// rounds a time down by, so that a file made by this run just after its
// start never looks older. A time we set is kept to the second on exFAT
// through FUSE, but a new file's own time there has FAT's two seconds.
timespec leftoverBefore(const Extraction &x) {
    const DestinationTraits &t = x.dest.traits();
    constexpr long kSecond = 1000000000;
    constexpr long kFatSeconds = 2 * kSecond;
    const bool fine = t.keepsTimes && t.timeResolutionNs > 0 && t.timeResolutionNs < 1000000;
    const long margin = fine ? t.timeResolutionNs : kFatSeconds;
    timespec before = x.runStart;
    before.tv_sec -= margin / kSecond;
    before.tv_nsec -= margin % kSecond;
    if (before.tv_nsec < 0) {
        before.tv_nsec += kSecond;
        --before.tv_sec;
    }
    // Rounded down to a whole granule on top: that is how such a file system stores it.
    if (margin >= kSecond)
        before.tv_nsec = 0;
    return before;
}

} // namespace

void createFolders(Extraction &x) {
    // Leftovers of an earlier run that was killed, in the folders this run
    // writes to: the destination, and each folder that was there already
    // (a new one has none).
    const timespec before = leftoverBefore(x);
    if (x.sweepDestination)
        removeLeftovers(x.dest.fd(), before);
    const FolderTree &tree = x.plan.folders;
    x.newFolders.assign(tree.size(), false);
    // The folder open last as a parent; the next folder mostly has the same
    // parent, or is a child of it (a deep path, one level at a time).
    std::uint32_t openNode = FolderTree::kRoot;
    UniqueFd openFd;
    for (std::uint32_t node = 1; node < tree.size(); ++node) {
        if (x.stopped())
            return;
        const std::uint32_t parent = tree.parent(node);
        if (const Status *failed = x.folderFailure(parent)) {
            x.failedFolders.emplace(node, *failed);
            continue;
        }
        if (!openFd.valid() || openNode != parent) {
            OpenedFd opened;
            if (openFd.valid() && tree.parent(parent) == openNode && parent != FolderTree::kRoot)
                opened = retryWhileOutOfDescriptors(
                    [&] { return openChildFolder(openFd.get(), std::string(tree.leaf(parent))); });
            else
                opened = retryWhileOutOfDescriptors([&] { return x.dest.openFolder(tree.path(parent)); });
            if (!opened.status.ok()) {
                Status failed = x.named(std::move(opened.status), tree.path(parent));
                x.noteFailure(failed);
                x.failedFolders.emplace(node, std::move(failed));
                continue;
            }
            openFd = std::move(opened.fd);
            openNode = parent;
        }
        bool existed = false;
        const std::string leaf(tree.leaf(node));
        Status s = makeFolder(openFd.get(), leaf, &existed);
        if (!s.ok()) {
            s = x.named(std::move(s), tree.path(node));
            x.noteFailure(s);
            x.failedFolders.emplace(node, std::move(s));
        } else if (!existed) {
            x.newFolders[node] = true;
        } else {
            const OpenedFd folder = openChildFolder(openFd.get(), leaf);
            if (folder.status.ok())
                removeLeftovers(folder.fd.get(), before);
        }
    }
}

void finishFolders(Extraction &x) {
    std::vector<const PlannedEntry *> folders;
    for (const PlannedEntry &e : x.plan.entries)
        if (e.type == EntryType::Folder && e.refusal.ok() && !e.path.empty())
            folders.push_back(&e);
    // Deepest first, so that setting a child's time does not change its parent's afterwards.
    std::stable_sort(folders.begin(), folders.end(), [](const PlannedEntry *a, const PlannedEntry *b) {
        return std::count(a->path.begin(), a->path.end(), '/') > std::count(b->path.begin(), b->path.end(), '/');
    });
    for (const PlannedEntry *e : folders) {
        if (x.stopped()) {
            x.problems.add(*e, x.stop.status());
            continue;
        }
        if (const Status *failed = x.folderFailure(e->node)) {
            x.problems.add(*e, *failed);
            continue;
        }
        OpenedFd folder = x.dest.openFolder(e->path);
        if (!folder.status.ok()) {
            x.problems.add(*e, x.named(std::move(folder.status), e->path));
            continue;
        }
        // The owner keeps rwx, as other extractors do: a folder stored as
        // 0555 or 000 would otherwise be one its user cannot empty or remove.
        AttributesKept kept;
        kept.mode = x.dest.traits().keepsModes;
        Status s =
            setFolderAttributes(folder.fd.get(), e->hasMode && kept.mode, e->mode | S_IRWXU, true, e->mtime, kept);
        x.noteKept(kept, e->hasMode);
        if (!s.ok()) {
            x.problems.add(*e, x.named(std::move(s), e->path));
            continue;
        }
        x.extracted.fetch_add(1, std::memory_order_relaxed);
    }
}

} // namespace quarrix::archive::detail
