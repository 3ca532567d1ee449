/*
 * Makes the planned folders before any file is written and gives them their stored mode and time
 * once everything else is in place. Failures from the first step are kept by path in
 * failedFolders, which the file workers and the last step consult through folderFailure. The map
 * is filled only while folders are created, so later readers need no lock.
 */
#include "platform/archive/engine/entry_io.h"
#include "platform/archive/engine/extraction.h"
#include "platform/archive/engine/names.h"

#include <algorithm>
#include <cerrno>

namespace quarrix::archive::detail {

// Looks up the folder and then its parents: for a/b/c it tries a/b/c, a/b and a. The destination
// itself, an empty path, has no failure here. The pointer refers into the map.
const Status *Extraction::folderFailure(std::string_view folder) const
{
    if (failedFolders.empty())
        return nullptr;
    for (std::string_view p = folder; !p.empty(); p = parentOf(p)) {
        auto it = failedFolders.find(std::string(p));
        if (it != failedFolders.end())
            return &it->second;
    }
    return nullptr;
}

void createFolders(Extraction &x)
{
    std::string openPath;
    UniqueFd openFd;
    for (const std::string &path : x.plan.folders) {
        if (x.cancelled())
            return;
        const std::string_view parent = parentOf(path);
        if (const Status *failed = x.folderFailure(parent)) {
            // Copies the parent's reason to the child, which is not attempted.
            x.failedFolders.emplace(path, *failed);
            continue;
        }
        // Neighbouring folders often share a parent, so its descriptor is reused. The validity
        // test is needed for the first top-level folder, whose empty parent equals the initial
        // openPath.
        if (!openFd.valid() || openPath != parent) {
            const int fd = x.dest.openFolder(parent);
            if (fd < 0) {
                x.failedFolders.emplace(path, folderError(-fd));
                continue;
            }
            openFd.reset(fd);
            openPath = parent;
        }
        Status s = makeFolder(openFd.get(), leafOf(path));
        if (!s.ok())
            x.failedFolders.emplace(path, std::move(s));
    }
}

void finishFolders(Extraction &x)
{
    std::vector<const PlannedEntry *> folders;
    for (const PlannedEntry &e : x.plan.entries)
        if (e.type == EntryType::Folder && e.refusal.ok() && !e.path.empty())
            folders.push_back(&e);
    // Deepest first, so that setting a child's time does not change its parent's afterwards.
    std::stable_sort(folders.begin(), folders.end(), [](const PlannedEntry *a, const PlannedEntry *b) {
        // Depth is the number of slashes: a/b/c has 2 and goes before a/b with 1. A parent's mode
        // may also take away search permission, which would block opening its children afterwards.
        return std::count(a->path.begin(), a->path.end(), '/') > std::count(b->path.begin(), b->path.end(), '/');
    });
    for (const PlannedEntry *e : folders) {
        if (x.cancelled()) {
            x.problems.add(*e, cancelledStatus());
            continue;
        }
        if (const Status *failed = x.folderFailure(e->path)) {
            x.problems.add(*e, *failed);
            continue;
        }
        const int fd = x.dest.openFolder(e->path);
        if (fd < 0) {
            x.problems.add(*e, folderError(-fd));
            continue;
        }
        UniqueFd folder(fd);
        Status s = setFolderAttributes(folder.get(), e->hasMode, e->mode, true, e->mtime);
        if (!s.ok()) {
            x.problems.add(*e, std::move(s));
            continue;
        }
        x.extracted.fetch_add(1, std::memory_order_relaxed);
    }
}

} // namespace quarrix::archive::detail
