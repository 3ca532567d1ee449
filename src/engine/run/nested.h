// Archives inside archives (Options::nested): each .zip file an extraction
// wrote is unpacked in turn by the same engine, where it landed, into a
// folder of its own; the archive picked and all inside it share one bound
// on what they may write.
#pragma once

#include "engine/base/status.h"
#include "engine/extract.h"
#include "engine/fs/safe_fs.h"

#include <cstdint>
#include <string>

namespace quarrix::archive::detail {

struct Extraction;
class BatchTurn;
class ProgressAggregator;

// What the archives of one tree share: the archive picked and those inside it.
struct NestedTree {
    std::uint64_t limit = 0;   // declared bytes the inner archives may write together
    std::uint64_t charged = 0; // of those begun so far
    Status exceeded;           // set once an archive would pass the limit: none is begun after it
    ProgressCallback progress; // the inner archives' reports, as the picked archive's
};

// One archive inside another, as its extraction takes it.
struct InnerArchive {
    NestedTree &tree;
    int level = 1;            // 1: inside the archive picked
    std::string shownFolder;  // where it landed, relative to the run's destination ("" for there)
    const Destination &outer; // the destination of the archive that held it
    int folderFd = -1;        // where it landed, opened below outer
    UniqueFd file;            // the archive file, opened there
};

// Counts an inner archive's declared bytes against its tree's limit, before
// anything of it is written; fails, for the whole tree, past the limit.
Status chargeInnerArchive(InnerArchive &inner, std::uint64_t bytes);

// After an extraction with Options::nested, before its outcome o is final:
// unpacks the .zip files it wrote (noted in x.placed), each with the
// options it had, and records in o what came of them. ownFolder: the folder
// the extraction made for itself; progress: its reports. A tree that passed
// its limit becomes the extraction's failure in first, unless it had one.
// turn: the extraction's place in a Batch, or nullptr; inner: where it was
// found itself, when it is an archive inside another, or nullptr.
void unpackInnerArchives(Extraction &x, const Options &options, BatchTurn *turn, InnerArchive *inner,
                         const std::string &ownFolder, ProgressAggregator &progress, Outcome &o, Status &first);

// extractArchive for an archive inside another (in archive_run.cpp).
Outcome extractInner(const std::string &archivePath, const std::string &destFolder, const Options &options,
                     BatchTurn *turn, InnerArchive &inner);

} // namespace quarrix::archive::detail
