#include "engine/extract.h"
#include "engine/run/batch_turn.h"

#include "engine/codec/decode.h"
#include "engine/codec/stream_length.h"
#include "engine/format/opener.h"
#include "engine/fs/names.h"
#include "engine/run/extraction.h"
#include "engine/run/nested.h"
#include "engine/run/scheduler.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <ctime>
#include <memory>
#include <new>
#include <optional>
#include <random>
#include <unordered_map>

namespace quarrix::archive {
namespace detail {

void Problems::add(const PlannedEntry &entry, Status status) {
    std::lock_guard lock(mutex_);
    items_.push_back({entry.index, EntryProblem{entry.name, status.kind, std::move(status.reason)}});
}

std::vector<std::uint64_t> Problems::failedIndices() {
    std::lock_guard lock(mutex_);
    std::vector<std::uint64_t> out;
    out.reserve(items_.size());
    for (const Item &item : items_)
        out.push_back(item.index);
    std::sort(out.begin(), out.end());
    return out;
}

std::vector<EntryProblem> Problems::take() {
    std::lock_guard lock(mutex_);
    std::stable_sort(items_.begin(), items_.end(), [](const Item &a, const Item &b) { return a.index < b.index; });
    std::vector<EntryProblem> out;
    out.reserve(items_.size());
    for (Item &item : items_)
        out.push_back(std::move(item.problem));
    items_.clear();
    return out;
}

Status mostTelling(const std::vector<EntryProblem> &problems) {
    if (problems.empty())
        return {};
    // A cancel is the caller's doing and says most about the run.
    auto it = std::find_if(problems.begin(), problems.end(),
                           [](const EntryProblem &p) { return p.kind == FailureKind::Cancelled; });
    if (it == problems.end())
        it = problems.begin();
    return Status{it->kind, it->reason};
}

void Extraction::noteFailure(const Status &s) {
    switch (s.kind == FailureKind::CannotWrite ? s.error : 0) {
    case ENOSPC:
    case EDQUOT:
    case EROFS:
    case EIO: stop.abort(s); return;
    case ENOENT:
    case ESTALE:
        if (dest.removed())
            stop.abort(
                Status{FailureKind::CannotWrite, "the destination folder " + destPath + " is gone", s.error, true});
        return;
    case EACCES:
    case EPERM:
        if (Status writable = dest.checkWritable(); !writable.ok())
            stop.abort(named(std::move(writable), {}));
        return;
    default: break;
    }
    if (s.kind == FailureKind::Damaged) {
        const std::optional<std::uint64_t> size = fileSizeAt(archivePath);
        if (size && *size < archiveSize)
            stop.abort(Status::damaged("the archive file was cut short while being read"));
    }
}

void Extraction::notePublished(const PlannedEntry &e, std::string_view leaf) {
    constexpr std::string_view kSuffix = ".zip";
    if (!collectsArchives || e.name.size() < kSuffix.size())
        return;
    const std::string_view end = std::string_view(e.name).substr(e.name.size() - kSuffix.size());
    if (!std::equal(end.begin(), end.end(), kSuffix.begin(),
                    [](char a, char b) { return (a >= 'A' && a <= 'Z' ? static_cast<char>(a - 'A' + 'a') : a) == b; }))
        return;
    const std::string_view folder = parentOf(e.path);
    placed.notePublished(e, folder.empty() ? std::string(leaf) : std::string(folder) + "/" + std::string(leaf));
}

namespace {

template <typename List>
List sortedTaken(List &list) {
    List out = std::move(list);
    list = {};
    std::sort(out.begin(), out.end());
    return out;
}

} // namespace

void Placements::noteSkipped(const PlannedEntry &e) {
    std::lock_guard lock(mutex_);
    skipped_.push_back(e.index);
}

void Placements::noteReplaced(const PlannedEntry &e) {
    std::lock_guard lock(mutex_);
    replaced_.push_back(e.index);
}

void Placements::noteKeptBeside(const PlannedEntry &e, std::string storedAs) {
    std::lock_guard lock(mutex_);
    keptBeside_.emplace_back(e.index, std::move(storedAs));
}

void Placements::notePublished(const PlannedEntry &e, std::string path) {
    std::lock_guard lock(mutex_);
    published_.emplace_back(e.index, std::move(path));
}

std::vector<std::uint64_t> Placements::takeSkipped() {
    std::lock_guard lock(mutex_);
    return sortedTaken(skipped_);
}

std::vector<std::uint64_t> Placements::takeReplaced() {
    std::lock_guard lock(mutex_);
    return sortedTaken(replaced_);
}

std::vector<std::pair<std::uint64_t, std::string>> Placements::takeKeptBeside() {
    std::lock_guard lock(mutex_);
    return sortedTaken(keptBeside_);
}

std::vector<std::pair<std::uint64_t, std::string>> Placements::takePublished() {
    std::lock_guard lock(mutex_);
    return sortedTaken(published_);
}

Status Extraction::named(Status s, std::string_view rel) const {
    if (s.error == 0 || s.namesPath)
        return s;
    std::string path = destPath;
    if (!rel.empty()) {
        if (path.empty() || path.back() != '/')
            path += '/';
        path += rel;
    }
    s.reason = "cannot write " + path + ": " + s.reason;
    s.namesPath = true;
    return s;
}

namespace {

// What an archive read from its local headers was.
struct CutShort {
    std::uint64_t headersSeen = 0;
    std::string missingSegment;
};

// "cut short: segment NAME.zip is missing; 3 of at least 5 entries saved".
Status cutShortStatus(const CutShort &cut, std::uint64_t saved) {
    std::string reason = "cut short: ";
    if (!cut.missingSegment.empty())
        reason += "segment " + cut.missingSegment + " is missing; ";
    reason += std::to_string(saved) + " of at least " + std::to_string(cut.headersSeen) + " entries saved";
    return Status::fail(FailureKind::Damaged, std::move(reason));
}

Outcome failed(Status s, std::uint64_t notExtracted = 0) {
    Outcome o;
    o.ok = false;
    o.kind = s.kind;
    o.reason = std::move(s.reason);
    o.entriesNotExtracted = notExtracted;
    return o;
}

// Entries refused while planning, and those whose folder could not be made.
void recordPlannedProblems(Extraction &x) {
    for (const PlannedEntry &e : x.plan.entries) {
        if (e.leftOut) {
            x.progress->advance(e.name, 0, e.size, e.size);
        } else if (!e.refusal.ok()) {
            x.problems.add(e, e.refusal);
            x.progress->advance(e.name, 0, e.size, e.size);
        } else if (e.path.empty()) {
            x.extracted.fetch_add(1, std::memory_order_relaxed); // "./": the destination itself
        } else if (e.superseded) {
            x.extracted.fetch_add(1, std::memory_order_relaxed);
            x.progress->advance(e.name, 0, e.size, e.size);
        }
    }
}

// Descriptors of the folders the units write to, opened once per archive
// before the workers start and shared by them; read-only while they run.
class UnitFolders {
public:
    UnitFolders(Extraction &x, const std::vector<WorkUnit> &units) {
        for (const WorkUnit &unit : units) {
            if (fds_.size() >= kMaxOpen)
                break;
            if (fds_.count(unit.folder) || x.folderFailure(unit.folderNode))
                continue;
            OpenedFd opened = x.dest.openFolder(unit.folder);
            if (opened.status.ok())
                fds_.emplace(unit.folder, std::move(opened.fd)); // failures show when the unit opens it itself
        }
    }
    // The folder's descriptor, or -1.
    int find(std::string_view folder) const {
        auto it = fds_.find(folder);
        return it != fds_.end() ? it->second.get() : -1;
    }

private:
    // A quarter of what the process may open, so that the workers' files
    // and folders always find descriptors left.
    const std::size_t kMaxOpen = std::min<std::size_t>(128, openFilesLimit() / 4);
    std::unordered_map<std::string_view, UniqueFd> fds_;
};

void extractUnit(Extraction &x, Scratch &scratch, const WorkPlan &work, const WorkUnit &unit,
                 const UnitFolders &folders) {
    const std::size_t *entries = work.order.data() + unit.first;
    auto skipRest = [&](std::size_t from, const Status &why) {
        for (std::size_t k = from; k < unit.count; ++k) {
            const PlannedEntry &e = x.plan.entries[entries[k]];
            x.problems.add(e, why);
            x.progress->advance(e.name, 0, e.size, e.size);
        }
    };
    if (x.stopped())
        return skipRest(0, x.stop.status());
    if (const Status *failed = x.folderFailure(unit.folderNode))
        return skipRest(0, *failed);
    UniqueFd own;
    int dir = folders.find(unit.folder);
    if (dir < 0) {
        OpenedFd opened = retryWhileOutOfDescriptors([&] { return x.dest.openFolder(unit.folder); });
        if (!opened.status.ok()) {
            const Status failed = x.named(std::move(opened.status), unit.folder);
            x.noteFailure(failed);
            return skipRest(0, failed);
        }
        own = std::move(opened.fd);
        dir = own.get();
    }
    const bool newFolder = x.isNewFolder(unit.folderNode);
    for (std::size_t k = 0; k < unit.count; ++k) {
        if (x.stopped())
            return skipRest(k, x.stop.status());
        const PlannedEntry &e = x.plan.entries[entries[k]];
        // Distinct per entry, so temporary names of one run never clash.
        const std::uint64_t random = x.randomSeed + (static_cast<std::uint64_t>(entries[k]) << 8);
        bool skipped = false;
        Status s = x.named(extractFile(x, scratch, e, dir, newFolder, random, skipped), e.path);
        if (skipped) {
            x.placed.noteSkipped(e);
        } else if (s.ok()) {
            x.extracted.fetch_add(1, std::memory_order_relaxed);
        } else {
            x.noteFailure(s);
            x.problems.add(e, std::move(s));
        }
    }
}

void runFiles(Extraction &x, int requestedThreads) {
    const FileTotals totals = countFiles(x.plan);
    if (totals.files == 0)
        return;
    // The workers beyond this thread come out of the run's threads (a
    // batch's are shared by its archives in flight), as many as are free.
    if (x.spareThreads == &x.ownSpareThreads)
        x.ownSpareThreads.store(std::max(0, threadBudget(requestedThreads) - 1));
    const int extra = x.takeSpareThreads(chooseThreads(requestedThreads, totals) - 1);
    const int workers = 1 + extra;
    struct GiveBack {
        Extraction &x;
        int extra;
        ~GiveBack() { x.spareThreads->fetch_add(extra); }
    } giveBack{x, extra};
    x.workers = workers;
    x.fileBytes = totals.bytes;
    const WorkPlan work = makeWorkUnits(x.plan, workers);
    const UnitFolders folders(x, work.units);
    runWorkUnits(work.units, workers, [&](int, const WorkUnit &unit) {
        try {
            extractUnit(x, threadScratch(), work, unit, folders);
        } catch (const std::bad_alloc &) {
            // The entries of this unit are lost, not the process.
            for (std::size_t k = 0; k < unit.count; ++k)
                x.problems.add(x.plan.entries[work.order[unit.first + k]], Status::outOfMemory());
        }
    });
}

// A seed for temporary names, different for every run of the process;
// the system's randomness is asked once.
std::uint64_t runSeed() {
    static const std::uint64_t base = [] {
        std::random_device device;
        return static_cast<std::uint64_t>(device()) << 32 ^ device();
    }();
    static std::atomic<std::uint64_t> runs{0};
    // Far apart, so that the per-entry offsets of one run do not reach the next's.
    return base + runs.fetch_add(1, std::memory_order_relaxed) * 0x9e3779b97f4a7c15ull;
}

} // namespace

std::string formatSize(std::uint64_t bytes, bool roundUp) {
    if (bytes < 1000)
        return std::to_string(bytes) + " bytes";
    static const char *const units[] = {"kB", "MB", "GB", "TB", "PB", "EB"};
    int unit = 0;
    std::uint64_t scale = 1000;
    while (unit < 5 && bytes / scale >= 1000) {
        scale *= 1000;
        ++unit;
    }
    const std::uint64_t step = scale / 10;
    std::uint64_t tenths = bytes / step;
    if (roundUp && bytes % step != 0)
        ++tenths;
    return std::to_string(tenths / 10) + "." + std::to_string(tenths % 10) + " " + units[unit];
}

namespace {

// Fails before anything is written when the declared sizes cannot fit.
Status checkSpace(const Extraction &x) {
    const std::uint64_t needed = bytesToWrite(x.plan);
    std::uint64_t free = 0;
    if (needed == 0 || !x.dest.freeSpace(free) || needed <= free)
        return {};
    return Status::fail(FailureKind::CannotWrite,
                        "not enough space: needs " + formatSize(needed, true) + ", " + formatSize(free, false)
                            + " free");
}

// Asks for the password of the archive's encrypted entries, on the calling
// thread before anything is written, until one opens the first of them
// (the next one, when its header cannot be read) or the caller gives up;
// then every encrypted entry is refused.
class DiscardOutput final : public Output {
public:
    Status write(const std::uint8_t *, std::size_t) override { return {}; }
};

// ZipCrypto's check byte lets one wrong password in 256 through, and where
// several passwords are tried in turn, one of them would take the place of
// the right one. A password that passes the first entry's is checked on the
// check bytes of a few more entries; where the archive has no other, on the
// CRC-32 of the entry decoded with it. Without a small entry to decode, the
// check byte has to do.
constexpr int kMoreCheckBytes = 16;
constexpr std::uint64_t kMostToDecode = 1u << 20;

bool confirmedZipCrypto(Extraction &x, const PlannedEntry &probe, const Secret &password) {
    int checked = 0;
    const PlannedEntry *smallest = nullptr;
    for (const PlannedEntry &e : x.plan.entries) {
        if (e.cipher != Cipher::ZipCrypto || !e.refusal.ok() || e.superseded || e.type != EntryType::File)
            continue;
        if (&e != &probe && checked < kMoreCheckBytes) {
            const PasswordFit fit = passwordFits(*x.archive, e, password.view());
            if (fit == PasswordFit::Wrong)
                return false;
            checked += fit == PasswordFit::Fits;
        }
        if (e.compSize <= kMostToDecode && (!smallest || e.compSize < smallest->compSize))
            smallest = &e;
    }
    if (checked > 0 || !smallest)
        return true;
    x.password = password;
    DiscardOutput discard;
    const Status s = decodeQuietly(x, threadScratch(), *smallest, discard);
    x.password.reset();
    return s.ok()
        || (s.kind != FailureKind::Encrypted && s.kind != FailureKind::CrcError && s.kind != FailureKind::Damaged);
}

void settlePassword(Extraction &x, const std::string &archivePath, const PasswordCallback &ask) {
    // More calls than any person would make, or a list of passwords would
    // need: a callback that never gives up ends here.
    constexpr int kMaxCalls = 100;
    const PlannedEntry *probe = firstEncrypted(x.plan);
    if (!probe)
        return;
    if (!ask) {
        refuseEncrypted(x.plan, [](const PlannedEntry &e) {
            return Status::fail(FailureKind::Encrypted,
                                e.cipher == Cipher::Aes ? "encrypted with AES (password needed)"
                                                        : "encrypted (password needed)");
        });
        return;
    }
    bool wrong = false;
    // A password that passed the check byte but no more: taken when no other
    // one comes, so that an entry of another password, or a damaged one,
    // fails for that as before.
    std::optional<Secret> doubtful;
    for (int call = 0; call < kMaxCalls && !x.stopped(); ++call) {
        std::optional<Secret> given = ask(PasswordRequest{archivePath, wrong});
        if (!given)
            break;
        PasswordFit fit = PasswordFit::Unreadable;
        while (probe && (fit = passwordFits(*x.archive, *probe, given->view())) == PasswordFit::Unreadable) {
            const PlannedEntry *next = nullptr;
            for (std::size_t i = probe->index + 1; i < x.plan.entries.size() && !next; ++i) {
                const PlannedEntry &e = x.plan.entries[i];
                if (e.cipher != Cipher::None && e.refusal.ok() && !e.superseded)
                    next = &e;
            }
            probe = next;
        }
        // Without an entry to check it on, the password is taken as it is:
        // the entries fail for their damage anyway.
        if (fit == PasswordFit::Fits && probe->cipher == Cipher::ZipCrypto && !confirmedZipCrypto(x, *probe, *given)) {
            if (!doubtful)
                doubtful = std::move(given);
            wrong = true;
            continue;
        }
        if (fit == PasswordFit::Fits || !probe) {
            x.password = std::move(given);
            return;
        }
        wrong = true;
    }
    if (doubtful && !x.stopped()) {
        x.password = std::move(doubtful);
        return;
    }
    refuseEncrypted(x.plan, [wrong](const PlannedEntry &) {
        return Status::fail(FailureKind::Encrypted,
                            wrong ? "encrypted: wrong password" : "encrypted: no password given");
    });
}

// turn: the archive's place in a Batch, or nullptr when it runs alone;
// inner: where an archive inside another was found, or nullptr.
Outcome run(const std::string &archivePath, const std::string &destFolder, const Options &options, BatchTurn *turn,
            InnerArchive *inner) {
    Extraction x(options.cancel);
    x.runStart = turn ? turn->runStart() : currentTime();
    x.sweepDestination = !turn || turn->sweepsDestination();
    if (turn) {
        x.spareThreads = &turn->spareThreads();
        x.turn = turn;
    }
    x.randomSeed = runSeed();

    x.destPath = destFolder;
    Status s;
    if (inner)
        s = x.dest.openInside(inner->outer, inner->folderFd);
    else
        s = options.heldDestination ? x.dest.open(*options.heldDestination) : x.dest.open(destFolder);
    if (!s.ok()) {
        s.reason = "cannot open the destination folder " + destFolder + ": " + s.reason;
        return failed(std::move(s));
    }
    if (options.namedTemporaryFiles)
        x.dest.limitPublishing(PublishPath::RenameNoReplace);
    x.dest.limitPublishing(static_cast<PublishPath>(options.publishing));
    x.existing = options.existing;
    x.existingDefault = options.existingDefault;

    const MeasureStream measure = [cancel = options.cancel](const ArchiveFile &file, std::uint16_t method,
                                                            std::uint64_t dataStart) {
        return measureStream(file, method, dataStart, cancel);
    };
    OpenedArchive archive = inner ? openArchiveAt(std::move(inner->file), archivePath, options.cancel, measure)
                                  : openArchive(archivePath, options.cancel, measure);
    if (!archive.status.ok()) {
        // Cancelled while opening: none of its entries was extracted.
        const std::uint64_t notExtracted = archive.status.kind == FailureKind::Cancelled ? archive.records.size() : 0;
        return failed(std::move(archive.status), notExtracted);
    }

    const std::optional<CutShort> cut = archive.cutShort
        ? std::optional<CutShort>(CutShort{archive.headersSeen, archive.missingSegment})
        : std::nullopt;
    x.archivePath = archive.file.lastPath();
    x.archiveSize = archive.file.lastSize();
    x.archive = &archive.file;

    x.plan = makePlan(archive, currentUmask());
    // The plan holds what it needs of the records.
    archive.records = {};
    archive.directory = {};
    archive.local = {};
    if (!options.keepMacMetadata)
        leaveOutMacMetadata(x, threadScratch());
    const std::uint64_t entryCount = x.plan.entries.size();
    if (entryCount > 0) {
        s = inner ? chargeInnerArchive(*inner, bytesToWrite(x.plan)) : Status{};
        if (s.ok())
            s = x.named(x.dest.checkWritable(), {});
        if (s.ok())
            s = checkSpace(x);
        if (!s.ok())
            return failed(std::move(s), entryCount);
    }
    // In a batch, archives pick their folders' names in the run's order, and
    // one that writes where an earlier one writes waits until that one is done.
    if (turn)
        turn->enterOrdered();
    // Once per run's destination: how files get their names there, and what names it holds.
    x.names = nameRulesFor(x.dest.traits(x.randomSeed ^ 0x50524f4245ull));
    x.foldsUnlikeDisk = x.names.foldCase && !x.dest.traits().ignoresCase;
    std::string ownFolder;
    // An archive inside another always takes the place of its file with a folder.
    if ((options.ownFolder || inner) && entryCount > 0
        && !(s = enterOwnFolder(x, archivePath, turn, ownFolder, inner != nullptr)).ok())
        return failed(std::move(s), entryCount);
    fitToDestination(x.plan, x.names);
    if (turn)
        turn->claim(plannedPaths(x.plan, ownFolder, x.names));

    settlePassword(x, archivePath, options.password);

    ProgressAggregator progress(options.progress, x.plan.totalBytes);
    x.progress = &progress;
    x.collectsArchives = options.nested;
    recordPlannedProblems(x);
    createFolders(x);

    runFiles(x, options.threads);
    createLinks(x, threadScratch());
    finishFolders(x);

    Outcome o;
    o.codePage = x.plan.codePage;
    const std::vector<std::uint64_t> failedEntries = x.problems.failedIndices();
    for (const PlannedEntry &e : x.plan.entries)
        if (!e.renamedBecause.empty() && e.refusal.ok() && !e.superseded
            && !std::binary_search(failedEntries.begin(), failedEntries.end(), e.index))
            o.renamed.push_back(
                RenamedEntry{e.name, e.path, e.renamedBecause, e.renamedBecause != kDrivePrefixRemoved});
    if (x.names.windows
        && std::any_of(o.renamed.begin(), o.renamed.end(), [](const RenamedEntry &r) { return r.forDestination; }))
        o.renamedFor = "a Windows drive";
    if (x.modesLost.load())
        o.notKept.emplace_back("permissions not kept: the destination does not store them");
    if (x.timesLost.load())
        o.notKept.emplace_back("times not kept: the destination does not store them");
    o.problems = x.problems.take();
    o.entriesNotExtracted = o.problems.size();
    Status first = mostTelling(o.problems);
    o.entriesExtracted = x.extracted.load();
    const std::vector<std::uint64_t> skipped = x.placed.takeSkipped();
    o.entriesSkipped = skipped.size();
    for (const std::uint64_t i : skipped)
        o.skipped.push_back(x.plan.entries[i].name);
    for (const PlannedEntry &e : x.plan.entries)
        if (e.leftOut && e.type != EntryType::Folder)
            o.leftOut.push_back(e.name);
    for (const std::uint64_t i : x.placed.takeReplaced())
        o.replaced.push_back(x.plan.entries[i].name);
    for (auto &[i, storedAs] : x.placed.takeKeptBeside())
        o.keptBeside.push_back(RenamedEntry{x.plan.entries[i].name, std::move(storedAs), "kept beside the file there"});
    if (!ownFolder.empty() && o.entriesExtracted == 0)
        leaveOwnFolder(x, ownFolder); // nothing came of the archive: no empty folder for it
    else
        o.folder = std::move(ownFolder);
    if (options.nested)
        unpackInnerArchives(x, options, turn, inner, o.folder, progress, o, first);
    // A cancel, or the failure that ended the archive, says most about the
    // run; then that it was cut short, whatever became of its entries.
    if (x.stopped())
        first = x.stop.status();
    else if (cut)
        first = cutShortStatus(*cut, o.entriesExtracted);
    for (std::uint32_t disk = 0; disk < archive.file.segmentCount(); ++disk)
        o.archiveFiles.push_back(archive.file.segmentPath(disk));
    o.ok = first.ok();
    o.kind = first.kind;
    o.reason = std::move(first.reason);
    progress.finish(o.ok);
    return o;
}

Outcome runCatching(const std::string &archivePath, const std::string &destFolder, const Options &options,
                    BatchTurn *turn, InnerArchive *inner) {
    try {
        return run(archivePath, destFolder, options, turn, inner);
    } catch (const std::bad_alloc &) {
        return failed(Status::outOfMemory());
    }
}

} // namespace

Outcome extractInTurn(const std::string &archivePath, const std::string &destFolder, const Options &options,
                      BatchTurn &turn) {
    return runCatching(archivePath, destFolder, options, &turn, nullptr);
}

Outcome extractInner(const std::string &archivePath, const std::string &destFolder, const Options &options,
                     BatchTurn *turn, InnerArchive &inner) {
    return runCatching(archivePath, destFolder, options, turn, &inner);
}

} // namespace detail

Outcome extractArchive(const std::string &archivePath, const std::string &destFolder, const Options &options) {
    return detail::runCatching(archivePath, destFolder, options, nullptr, nullptr);
}

void prepareProcess() { detail::prepareProcessForFiles(); }

std::string_view describe(FailureKind kind) {
    switch (kind) {
    case FailureKind::None: return "no error";
    case FailureKind::NotZip: return "not a ZIP archive";
    case FailureKind::Damaged: return "damaged archive";
    case FailureKind::UnsupportedMethod: return "unsupported compression method";
    case FailureKind::Encrypted: return "encrypted";
    case FailureKind::UnsafePath: return "unsafe path";
    case FailureKind::CrcError: return "CRC error";
    case FailureKind::CannotRead: return "cannot read archive";
    case FailureKind::CannotWrite: return "cannot write";
    case FailureKind::OutOfMemory: return "out of memory";
    case FailureKind::Cancelled: return "cancelled";
    }
    return "unknown";
}

} // namespace quarrix::archive
