#include "engine/trash.h"

#include "engine/fs/trash.h"

#include <vector>

namespace quarrix::archive {

TrashOutcome moveToTrash(const Outcome &outcome) {
    TrashOutcome result;
    if (!outcome.ok || outcome.archiveFiles.empty())
        return result;
    std::vector<detail::TrashedFile> moved;
    for (const std::string &file : outcome.archiveFiles) {
        detail::TrashedFile trashed;
        const detail::Status s = detail::moveToTrash(file, &trashed);
        if (!s.ok()) {
            // Half a split archive is of no use in either place.
            for (auto it = moved.rbegin(); it != moved.rend(); ++it)
                detail::takeBackFromTrash(*it);
            result.note = s.reason;
            return result;
        }
        moved.push_back(std::move(trashed));
    }
    result.moved = true;
    return result;
}

} // namespace quarrix::archive
