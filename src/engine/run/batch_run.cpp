#include "engine/batch.h"
#include "engine/fs/safe_fs.h"
#include "engine/run/batch_turn.h"
#include "engine/run/scheduler.h"

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <filesystem>
#include <mutex>
#include <new>
#include <thread>

namespace quarrix::archive {

namespace detail {

namespace {

// Whether what one archive writes is in the way of what the other writes:
// the same file, or a file where the other needs a folder.
bool overlap(const PlannedPaths &a, const PlannedPaths &b) {
    const PlannedPaths &small = a.size() <= b.size() ? a : b;
    const PlannedPaths &large = &small == &a ? b : a;
    for (const auto &[path, isFile] : small) {
        const auto it = large.find(path);
        if (it != large.end() && (isFile || it->second))
            return true;
    }
    return false;
}

} // namespace

} // namespace detail

namespace {

Outcome cancelledOutcome() {
    Outcome o;
    o.ok = false;
    o.kind = FailureKind::Cancelled;
    o.reason = "cancelled";
    return o;
}

// Beyond this many archives at once, more only adds open files and memory:
// small archives are bound by the file system by then, large ones share the
// engine's pool of workers anyway.
constexpr int kMaxInFlight = 16;

} // namespace

struct Batch::State {
    struct Slot;

    std::vector<std::string> archives;
    std::string destination;
    Options options;
    Extract extract;
    std::atomic<bool> cancel{false};
    timespec start = detail::currentTime();
    std::atomic<bool> swept{false};
    int threads = 1;
    std::atomic<int> spare{0};   // the run's threads beyond one per archive in flight
    std::atomic<int> driving{0}; // threads still starting archives

    // One lock for the run's order; each archive waits on a condition of its
    // own, so that a change wakes only those it concerns.
    std::mutex mutex;
    std::condition_variable consumer; // wait() for the current archive
    std::vector<std::unique_ptr<Slot>> slots;
    std::size_t nextToStart = 0;
    std::size_t firstUnclaimed = 0; // every archive before it has claimed its paths or is done
    std::vector<Slot *> writing;    // claimed and not done, in order
    // One past the archive being waited for; 0 before the first wait.
    std::atomic<std::size_t> currentPlusOne{0};
    std::vector<std::thread> drivers;
    // The archives' sizes, read when a large entry first asks.
    mutable std::once_flag sized;
    mutable std::vector<std::uint64_t> sizes;

    void drive();
    Options optionsFor(Slot &slot);
    void markClaimed(Slot &slot); // with mutex held
    // Waits until archive i is the current one; false when cancelled first.
    bool waitForTurn(std::size_t i);
};

struct Batch::State::Slot final : detail::BatchTurn {
    Slot(State &s, std::size_t i) : state(s), index(i) {}

    void enterOrdered() override {
        std::unique_lock lock(state.mutex);
        wake.wait(lock, [&] { return state.firstUnclaimed >= index || state.cancel.load(); });
    }

    void claim(detail::PlannedPaths planned) override {
        std::unique_lock lock(state.mutex);
        std::vector<Slot *> before;
        for (Slot *other : state.writing)
            if (detail::overlap(other->paths, planned))
                before.push_back(other);
        paths = std::move(planned);
        state.writing.push_back(this);
        state.markClaimed(*this);
        wake.wait(lock, [&] {
            return state.cancel.load() || std::all_of(before.begin(), before.end(), [](Slot *s) { return s->done; });
        });
    }

    bool takenByEarlier(const std::string &key) override {
        std::lock_guard lock(state.mutex);
        return std::any_of(state.writing.begin(), state.writing.end(),
                           [&](const Slot *other) { return other->index < index && other->paths.count(key); });
    }

    std::atomic<int> &spareThreads() override { return state.spare; }
    int spareThreadsPerEntry() const override {
        return std::max(0, state.threads / std::max(1, state.driving.load()) - 1);
    }
    int runThreads() const override { return state.threads; }
    bool endsAfterTheOthers() const override;
    timespec runStart() const override { return state.start; }
    bool sweepsDestination() override { return !state.swept.exchange(true); }

    // Passed on at once while this archive is the current one, kept until it
    // becomes the current one otherwise.
    void report(const Progress &p, const ProgressCallback &to) {
        std::lock_guard lock(progressMutex);
        if (state.currentPlusOne.load() == index + 1) {
            to(p);
            return;
        }
        held = p;
        heldName.assign(p.entryName);
        held->entryName = heldName;
    }

    void becomeCurrent(const ProgressCallback &to) {
        std::lock_guard lock(progressMutex);
        state.currentPlusOne.store(index + 1);
        if (held && to)
            to(*held);
        held.reset();
    }

    State &state;
    const std::size_t index;
    // Guarded by state.mutex:
    std::condition_variable wake; // its turn to claim, to write, or to ask
    bool started = false;
    bool claimed = false;
    bool done = false;
    Outcome outcome;
    detail::PlannedPaths paths; // what it writes, until it is done

    std::mutex progressMutex;
    std::optional<Progress> held;
    std::string heldName;
};

bool Batch::State::Slot::endsAfterTheOthers() const {
    std::call_once(state.sized, [&] {
        state.sizes.reserve(state.archives.size());
        for (const std::string &path : state.archives) {
            std::error_code ec;
            const std::uintmax_t n = std::filesystem::file_size(path, ec);
            state.sizes.push_back(ec ? 0 : static_cast<std::uint64_t>(n));
        }
    });
    std::uint64_t rest = 0;
    {
        std::lock_guard lock(state.mutex);
        for (const std::unique_ptr<Slot> &other : state.slots)
            if (other.get() != this && !other->done)
                rest += state.sizes[other->index];
    }
    // Beside what each other driver has left, as an entry beside its archive's other entries.
    return detail::endsWellAfter(state.sizes[index], rest, state.driving.load() - 1);
}

void Batch::State::markClaimed(Slot &slot) {
    slot.claimed = true;
    const std::size_t was = firstUnclaimed;
    while (firstUnclaimed < slots.size() && slots[firstUnclaimed]->claimed)
        ++firstUnclaimed;
    if (firstUnclaimed != was && firstUnclaimed < slots.size())
        slots[firstUnclaimed]->wake.notify_one(); // the only one that can be waiting to claim
}

bool Batch::State::waitForTurn(std::size_t i) {
    std::unique_lock lock(mutex);
    slots[i]->wake.wait(lock, [&] { return currentPlusOne.load() > i || cancel.load(); });
    return !cancel.load();
}

Options Batch::State::optionsFor(Slot &slot) {
    Options o = options;
    o.cancel = &cancel;
    const std::size_t i = slot.index;
    if (options.progress)
        o.progress = [&slot, to = options.progress](const Progress &p) { slot.report(p, to); };
    if (options.password)
        o.password = [this, i, ask = options.password](const PasswordRequest &r) -> std::optional<Secret> {
            if (!waitForTurn(i))
                return std::nullopt;
            return ask(r);
        };
    if (options.existing)
        o.existing = [this, i, ask = options.existing](const ExistingFile &f) {
            if (!waitForTurn(i))
                return ExistingAnswer::Skip; // cancelled: what is there stays
            return ask(f);
        };
    return o;
}

void Batch::State::drive() {
    for (;;) {
        Slot *slot = nullptr;
        {
            std::lock_guard lock(mutex);
            if (cancel.load() || nextToStart >= slots.size()) {
                // No archive left to start: this thread is the others' now.
                driving.fetch_sub(1);
                spare.fetch_add(1);
                return;
            }
            slot = slots[nextToStart++].get();
            slot->started = true;
        }
        Outcome outcome;
        try {
            outcome = extract(archives[slot->index], destination, optionsFor(*slot), *slot);
        } catch (const std::bad_alloc &) {
            outcome.ok = false;
            outcome.kind = FailureKind::OutOfMemory;
            outcome.reason = std::string(describe(FailureKind::OutOfMemory));
        }
        std::lock_guard lock(mutex);
        slot->outcome = std::move(outcome);
        slot->done = true;
        slot->paths = {};
        std::erase(writing, slot);
        for (Slot *other : writing)
            other->wake.notify_all(); // one may wait for this one to be done
        if (currentPlusOne.load() == slot->index + 1)
            consumer.notify_one();
        markClaimed(*slot); // an archive that failed before claiming holds up no other
    }
}

Batch::Batch(std::vector<std::string> archivePaths, std::string destFolder, Options options, int inFlight,
             Extract extract)
    : state_(std::make_unique<State>()) {
    State &s = *state_;
    s.archives = std::move(archivePaths);
    s.destination = std::move(destFolder);
    s.options = std::move(options);
    s.extract = extract ? std::move(extract) : detail::extractInTurn;
    for (std::size_t i = 0; i < s.archives.size(); ++i)
        s.slots.push_back(std::make_unique<State::Slot>(s, i));
    // Threads asked for bound the archives at once too: each runs on one at least.
    int chosen = inFlight > 0 ? inFlight : defaultInFlight();
    if (s.options.threads > 0)
        chosen = std::min(chosen, s.options.threads);
    const int drivers = std::clamp<int>(chosen, 1, static_cast<int>(std::max<std::size_t>(s.archives.size(), 1)));
    // Threads in all: the caller's choice, or the machine's; one per archive in flight first.
    s.threads = detail::threadBudget(s.options.threads);
    s.spare.store(std::max(0, s.threads - drivers));
    s.driving.store(s.archives.empty() ? 0 : drivers);
    for (int d = 0; d < drivers && !s.archives.empty(); ++d)
        s.drivers.emplace_back([&s] { s.drive(); });
}

Batch::~Batch() {
    cancel();
    for (std::thread &t : state_->drivers)
        t.join();
}

std::size_t Batch::size() const { return state_->archives.size(); }

const std::string &Batch::archivePath(std::size_t i) const { return state_->archives.at(i); }

Outcome Batch::wait(std::size_t i) {
    State &s = *state_;
    State::Slot &slot = *s.slots.at(i);
    slot.becomeCurrent(s.options.progress);
    std::unique_lock lock(s.mutex);
    slot.wake.notify_all(); // its questions may be asked now
    s.consumer.wait(lock, [&] { return slot.done || (s.cancel.load() && !slot.started); });
    return slot.done ? slot.outcome : cancelledOutcome();
}

bool Batch::done(std::size_t i) const {
    State &s = *state_;
    std::lock_guard lock(s.mutex);
    return s.slots.at(i)->done;
}

void Batch::cancel() {
    State &s = *state_;
    s.cancel.store(true);
    std::lock_guard lock(s.mutex);
    for (const std::unique_ptr<State::Slot> &slot : s.slots)
        slot->wake.notify_all();
    s.consumer.notify_all();
}

int Batch::defaultInFlight() { return std::clamp(detail::threadBudget(0), 2, kMaxInFlight); }

} // namespace quarrix::archive
