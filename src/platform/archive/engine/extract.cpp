/*
 * Unpacks a ZIP archive into an existing folder and reports the result as an Outcome. One
 * Extraction object carries the plan, destination, counters and problems through the whole run.
 * The steps run in a fixed order: open the destination and archive, plan, record refusals, make
 * folders, extract files on workers, make links, then finish the folders. Single entries may fail
 * without ending the run; their problems are gathered under a lock and sorted at the end. Failures
 * before the first write return early.
 */
#include "platform/archive/engine/extract.h"

#include "platform/archive/engine/decode.h"
#include "platform/archive/engine/extraction.h"
#include "platform/archive/engine/names.h"
#include "platform/archive/engine/opener.h"
#include "platform/archive/engine/scheduler.h"

#include <zip.h>

#include <algorithm>
#include <cstdlib>
#include <ctime>
#include <memory>
#include <random>

namespace quarrix::archive {
namespace detail {

// Workers call this concurrently, hence the lock. The entry's index is stored beside the problem
// because workers finish in no fixed order and take sorts by it.
void Problems::add(const PlannedEntry &entry, Status status)
{
    std::lock_guard lock(mutex_);
    items_.push_back({entry.index, EntryProblem{entry.name, status.kind, std::move(status.reason)}});
}

// Empties the list, so a second call reports only what was added since. With no problems, count
// becomes 0 and first keeps the value the caller gave it.
std::vector<EntryProblem> Problems::take(std::uint64_t &count, Status &first)
{
    std::lock_guard lock(mutex_);
    std::stable_sort(items_.begin(), items_.end(),
                     [](const Item &a, const Item &b) { return a.index < b.index; });
    std::vector<EntryProblem> out;
    out.reserve(items_.size());
    for (Item &item : items_)
        out.push_back(std::move(item.problem));
    items_.clear();
    count = out.size();
    if (!out.empty()) {
        // A cancel is the caller's doing and says most about the run.
        auto it = std::find_if(out.begin(), out.end(),
                               [](const EntryProblem &p) { return p.kind == FailureKind::Cancelled; });
        // With a CRC error at entry 2 and a cancel at entry 5, first becomes the cancel; without
        // the cancel it is entry 2's error.
        if (it == out.end())
            it = out.begin();
        first = Status{it->kind, it->reason};
    }
    return out;
}

namespace {

// Owns a libzip handle and closes it with zip_discard, which writes nothing back to the archive.
// The move constructor empties its source, so a growing vector does not discard a handle twice.
struct ZipHandle {
    zip_t *za = nullptr;
    ZipHandle() = default;
    explicit ZipHandle(zip_t *z) : za(z) {}
    ZipHandle(ZipHandle &&o) noexcept : za(o.za) { o.za = nullptr; }
    ZipHandle &operator=(ZipHandle &&) = delete;
    ~ZipHandle()
    {
        if (za)
            zip_discard(za);
    }
};

// Outcome for a run that ends before extraction starts: one reason and no list of problems.
Outcome failed(Status s, std::uint64_t notExtracted = 0)
{
    Outcome o;
    o.ok = false;
    o.kind = s.kind;
    o.reason = std::move(s.reason);
    o.entriesNotExtracted = notExtracted;
    return o;
}

// Entries refused while planning, and those whose folder could not be made.
void recordPlannedProblems(Extraction &x)
{
    for (const PlannedEntry &e : x.plan.entries) {
        // The order of the tests matters: a refused entry counts as a problem even if its path is
        // empty or a later entry has the same name.
        if (!e.refusal.ok()) {
            x.problems.add(e, e.refusal);
            // The planned total covers the declared size of refused entries too, so that size is
            // reported here although nothing is written.
            x.progress->advance(e.name, 0, e.size, e.size);
        } else if (e.path.empty()) {
            x.extracted.fetch_add(1, std::memory_order_relaxed); // "./": the destination itself
        } else if (e.superseded) {
            // A later entry of the same name supplies the content. makeWorkUnits leaves this one
            // out, so it is counted here.
            x.extracted.fetch_add(1, std::memory_order_relaxed);
            x.progress->advance(e.name, 0, e.size, e.size);
        }
    }
}

// Opens the unit's folder once and extracts its files relative to that descriptor. A file that
// fails is recorded and the next one is tried; only a cancel or an unusable folder gives up the
// rest.
void extractUnit(Extraction &x, zip_t *za, Scratch &scratch, const WorkUnit &unit,
                 std::uint64_t &random)
{
    // Records the same reason for the entries from position from onwards. A cancel seen at k = 2
    // in a unit of five reports entries 2, 3 and 4.
    auto skipRest = [&](std::size_t from, const Status &why) {
        for (std::size_t k = from; k < unit.entries.size(); ++k) {
            const PlannedEntry &e = x.plan.entries[unit.entries[k]];
            x.problems.add(e, why);
            x.progress->advance(e.name, 0, e.size, e.size);
        }
    };
    if (x.cancelled())
        return skipRest(0, cancelledStatus());
    // Checked before opening, so that the files report why their folder could not be made, not
    // merely that it is missing.
    if (const Status *failed = x.folderFailure(unit.folder))
        return skipRest(0, *failed);
    const int fd = x.dest.openFolder(unit.folder);
    if (fd < 0)
        return skipRest(0, folderError(-fd));
    UniqueFd dir(fd);
    for (std::size_t k = 0; k < unit.entries.size(); ++k) {
        if (x.cancelled())
            return skipRest(k, cancelledStatus());
        const PlannedEntry &e = x.plan.entries[unit.entries[k]];
        Status s = extractFile(x, za, scratch, e, dir.get(), random++);
        if (s.ok())
            x.extracted.fetch_add(1, std::memory_order_relaxed);
        else
            x.problems.add(e, std::move(s));
    }
}

void runFiles(Extraction &x, const OpenedArchive &archive, Scratch &mainScratch, int requestedThreads)
{
    const std::vector<WorkUnit> units = makeWorkUnits(x.plan);
    if (units.empty())
        return;
    const int wanted = chooseThreads(requestedThreads, units, x.plan.totalBytes);

    // One libzip handle per worker, opened one after another before any
    // thread starts: a handle must not be shared, but several on one file are fine.
    std::vector<ZipHandle> handles;
    // The null entry keeps the vector index equal to the worker number. Its destructor does
    // nothing, as run owns the main handle.
    handles.emplace_back(nullptr); // worker 0 uses the main handle
    for (int w = 1; w < wanted; ++w) {
        std::string error;
        zip_t *za = reopenArchive(archive.location, error);
        if (!za)
            break; // fewer workers then
        handles.emplace_back(za);
    }
    // Counts the handles really opened: if four workers are wanted and the third reopen fails,
    // three run.
    const int workers = static_cast<int>(handles.size());
    std::vector<std::unique_ptr<Scratch>> scratch;
    for (int w = 0; w < workers; ++w)
        scratch.push_back(w == 0 ? nullptr : std::make_unique<Scratch>());

    // The callback runs on several threads at once, but each worker touches only its own handle
    // and scratch. Both vectors outlive the threads, because runWorkUnits joins them before it
    // returns.
    runWorkUnits(units, workers, [&](int w, const WorkUnit &unit) {
        zip_t *za = w == 0 ? archive.za : handles[static_cast<std::size_t>(w)].za;
        Scratch &s = w == 0 ? mainScratch : *scratch[static_cast<std::size_t>(w)];
        // Gives workers and units different starting points for temporary names. Worker 2 with
        // first entry 3 adds 2 << 48 and 768 to the seed.
        std::uint64_t random = x.randomSeed + (static_cast<std::uint64_t>(w) << 48)
            + (unit.entries.front() << 8);
        // An exception that left a worker thread would end the process through std::terminate.
        try {
            extractUnit(x, za, s, unit, random);
        } catch (...) {
            // Out of memory, most likely; the entries of this unit are lost, not the process.
            for (std::size_t i : unit.entries)
                x.problems.add(x.plan.entries[i], Status::fail(FailureKind::CannotWrite, "out of memory"));
        }
    });
}

Outcome run(const std::string &archivePath, const std::string &destFolder, const Options &options)
{
    Extraction x;
    x.cancel = options.cancel;
    x.randomSeed = std::random_device{}();
    // The shift binds tighter than the xor, so the first draw fills the upper 32 bits and the
    // second the lower.
    x.randomSeed = x.randomSeed << 32 ^ std::random_device{}();

    Status s = x.dest.open(destFolder);
    if (!s.ok())
        return failed(std::move(s));

    OpenedArchive archive = openArchive(archivePath);
    // Takes ownership before the status is checked, so each return below closes the handle.
    ZipHandle mainHandle(archive.za);
    if (!archive.status.ok())
        return failed(std::move(archive.status));

    s = makePlan(archive.za, archive.namesWithNul, currentUmask(), x.plan);
    if (!s.ok())
        return failed(std::move(s));
    const std::uint64_t entryCount = x.plan.entries.size();
    // An archive without entries needs no write access and can succeed on a read-only destination.
    if (entryCount > 0) {
        s = x.dest.checkWritable();
        if (!s.ok())
            return failed(std::move(s), entryCount);
    }

    ProgressAggregator progress(options.progress, x.plan.totalBytes);
    x.progress = &progress;
    recordPlannedProblems(x);
    createFolders(x);

    Scratch mainScratch;
    // Links come after the files, so no file is written through a link from this same archive.
    runFiles(x, archive, mainScratch, options.threads);
    createLinks(x, archive.za, mainScratch);
    // Comes last because creating files or links in a folder changes its modification time.
    finishFolders(x);

    Outcome o;
    Status first;
    o.problems = x.problems.take(o.entriesNotExtracted, first);
    o.entriesExtracted = x.extracted.load();
    // A raised cancel decides the outcome even if no entry was recorded as cancelled.
    if (x.cancelled())
        first = cancelledStatus();
    o.ok = first.ok();
    o.kind = first.kind;
    o.reason = std::move(first.reason);
    progress.finish(o.ok);
    return o;
}

} // namespace
} // namespace detail

Outcome extractArchive(const std::string &archivePath, const std::string &destFolder,
                       const Options &options)
{
    try {
        return detail::run(archivePath, destFolder, options);
    } catch (...) {
        return detail::failed(detail::Status::fail(FailureKind::CannotWrite, "out of memory"));
    }
}

// Call it before other threads start: setenv changes the environment that they may be reading. The
// final 0 keeps a TZ that is already set.
void prepareProcess()
{
    // libzip turns DOS times into time_t with mktime for every entry; without
    // TZ, glibc checks /etc/localtime under a global lock each time.
    setenv("TZ", ":/etc/localtime", 0);
    tzset();
}

// The views point to string literals and stay valid for the life of the program.
std::string_view describe(FailureKind kind)
{
    switch (kind) {
    case FailureKind::None: return "no error";
    case FailureKind::NotZip: return "not a ZIP archive";
    case FailureKind::Damaged: return "damaged archive";
    case FailureKind::UnsupportedMethod: return "unsupported compression method";
    case FailureKind::Encrypted: return "encrypted";
    case FailureKind::UnsafePath: return "unsafe path";
    case FailureKind::CrcError: return "CRC error";
    case FailureKind::CannotWrite: return "cannot write";
    case FailureKind::Cancelled: return "cancelled";
    }
    return "unknown";
}

} // namespace quarrix::archive
