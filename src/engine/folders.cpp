#include "engine/entry_io.h"
#include "engine/extraction.h"
#include "engine/names.h"

#include <algorithm>
#include <sys/stat.h>

namespace quarrix::archive::detail {

const Status *Extraction::folderFailure(std::string_view folder) const {
    // One look-up: createFolders records a failure for every folder below a failed one.
    if (failedFolders.empty() || folder.empty())
        return nullptr;
    auto it = failedFolders.find(std::string(folder));
    return it != failedFolders.end() ? &it->second : nullptr;
}

void createFolders(Extraction &x) {
    // Leftovers of an earlier run that was killed, in the folders this run
    // writes to: the destination, and each folder that was there already
    // (a new one has none).
    removeLeftovers(x.dest.fd(), x.runStart);
    std::string openPath;
    UniqueFd openFd;
    for (const std::string &path : x.plan.folders) {
        if (x.stopped())
            return;
        const std::string_view parent = parentOf(path);
        if (const Status *failed = x.folderFailure(parent)) {
            x.failedFolders.emplace(path, *failed);
            continue;
        }
        if (!openFd.valid() || openPath != parent) {
            OpenedFd opened = retryWhileOutOfDescriptors([&] { return x.dest.openFolder(parent); });
            if (!opened.status.ok()) {
                Status failed = x.named(std::move(opened.status), parent);
                x.noteFailure(failed);
                x.failedFolders.emplace(path, std::move(failed));
                continue;
            }
            openFd = std::move(opened.fd);
            openPath = parent;
        }
        bool existed = false;
        const std::string leaf(leafOf(path));
        Status s = x.named(makeFolder(openFd.get(), leaf, &existed), path);
        if (!s.ok()) {
            x.noteFailure(s);
            x.failedFolders.emplace(path, std::move(s));
        } else if (!existed) {
            x.newFolders.insert(path);
        } else {
            const OpenedFd folder = openChildFolder(openFd.get(), leaf);
            if (folder.status.ok())
                removeLeftovers(folder.fd.get(), x.runStart);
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
        if (const Status *failed = x.folderFailure(e->path)) {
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
        Status s = setFolderAttributes(folder.fd.get(), e->hasMode, e->mode | S_IRWXU, true, e->mtime);
        if (!s.ok()) {
            x.problems.add(*e, x.named(std::move(s), e->path));
            continue;
        }
        x.extracted.fetch_add(1, std::memory_order_relaxed);
    }
}

} // namespace quarrix::archive::detail
