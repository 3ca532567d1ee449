// Archives moved to the desktop's trash once they are unpacked, for users
// who keep only what came out of them. The trash is the one the desktop's
// file manager shows (freedesktop.org's), so each file can be put back.
#pragma once

#include "engine/extract.h"

#include <string>

namespace quarrix::archive {

struct TrashOutcome {
    bool moved = false; // every file of the archive is in the trash
    // Why an archive that was to go stays: "cannot make the trash folder
    // /media/stick/.Trash-1000: Read-only file system". Empty when moved,
    // and for an archive that was not to go.
    std::string note;
};

// Moves an archive that was extracted with no failure to the trash, whole:
// a split archive with all its segments (outcome.archiveFiles), or, when
// one of them cannot go, none of them. An archive that failed or was
// cancelled stays. Called once outcome is final, never while the archive
// is still being read.
TrashOutcome moveToTrash(const Outcome &outcome);

} // namespace quarrix::archive
