// Each archive in a folder of its own, named after it, unless the archive
// keeps itself apart already.
#include "engine/fs/names.h"
#include "engine/run/batch_turn.h"
#include "engine/run/extraction.h"

#include <algorithm>
#include <functional>
#include <vector>

namespace quarrix::archive::detail {
namespace {

// A single file, or everything inside one top-level folder: what such an
// archive writes is apart from the rest of the destination as it is.
bool keepsItselfApart(const Plan &plan) {
    std::string_view top;
    std::size_t looseFiles = 0, entries = 0;
    for (const PlannedEntry &e : plan.entries) {
        if (e.path.empty() || e.leftOut)
            continue;
        ++entries;
        const std::size_t slash = e.path.find('/');
        const std::string_view first = std::string_view(e.path).substr(0, slash);
        if (slash == std::string::npos && e.type != EntryType::Folder)
            ++looseFiles;
        if (top.empty())
            top = first;
        else if (first != top)
            return false;
    }
    if (entries == 0)
        return true;
    return looseFiles == 0 || (looseFiles == 1 && entries == 1);
}

// "photos.zip" -> "photos"; names that would not make a folder of their own
// (".zip", "..zip") keep their dots as underscores.
std::string folderNameFor(const std::string &archivePath) {
    const std::string leaf(leafOf(archivePath));
    const std::size_t dot = leaf.rfind('.');
    std::string stem = dot == std::string::npos ? leaf : leaf.substr(0, dot);
    if (stem.empty() || stem == "." || stem == ".." || isTempName(stem)) {
        stem = leaf;
        for (char &c : stem)
            if (c == '.')
                c = '_';
    }
    return stem;
}

} // namespace

Status enterOwnFolder(Extraction &x, const std::string &archivePath, BatchTurn *turn, std::string &folder,
                      bool always) {
    folder.clear();
    if (!always && keepsItselfApart(x.plan))
        return {};
    std::string why;
    std::string name = fitName(folderNameFor(archivePath), x.names, why);
    // Not a name that an earlier archive of the run is still to write.
    const auto takenByEarlier = [&](const std::string &leaf) {
        return turn && turn->takenByEarlier(sameNameKey(leaf, x.names));
    };
    if (Status s = x.dest.openNewChild(name, takenByEarlier); !s.ok())
        return x.named(std::move(s), name);
    folder = name;
    x.rootIsNew = true;
    if (x.destPath.empty() || x.destPath.back() != '/')
        x.destPath += '/';
    x.destPath += name;
    return {};
}

void leaveOwnFolder(Extraction &x, const std::string &folder) {
    // Children come after their parents: backwards, a folder is empty once its sub-folders are gone.
    const FolderTree &tree = x.plan.folders;
    for (std::uint32_t node = static_cast<std::uint32_t>(x.newFolders.size()); node-- > 1;) {
        if (!x.newFolders[node])
            continue;
        const OpenedFd parent = x.dest.openFolder(tree.path(tree.parent(node)));
        if (parent.status.ok())
            removeEmptyFolder(parent.fd.get(), std::string(tree.leaf(node)));
    }
    x.dest.removeIfEmpty(folder);
}

} // namespace quarrix::archive::detail
