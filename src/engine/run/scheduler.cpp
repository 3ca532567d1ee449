#include "engine/run/scheduler.h"

#include "engine/fs/names.h"

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <new>
#include <system_error>
#include <thread>

#include <sched.h>

namespace quarrix::archive::detail {
namespace {

constexpr std::uint64_t kUnitBytes = 16ull << 20; // a run of small entries stops here
constexpr std::size_t kUnitEntries = 512;
// Splitting finer than this many units per worker buys no better balance.
constexpr std::uint64_t kUnitsPerWorker = 8;
// Below this much to write per worker, waking one costs more than it saves.
constexpr std::uint64_t kBytesPerWorker = 64ull << 10;
constexpr int kMaxThreads = 8;
constexpr int kMaxRequested = 64;

// The cores this process may run on: a CPU set (taskset, a container's
// cpuset) can give fewer than the machine has.
int usableCores() {
    cpu_set_t set;
    CPU_ZERO(&set);
    if (::sched_getaffinity(0, sizeof set, &set) == 0 && CPU_COUNT(&set) > 0)
        return CPU_COUNT(&set);
    return static_cast<int>(std::max(1u, std::thread::hardware_concurrency()));
}

bool toWrite(const PlannedEntry &e) { return e.type == EntryType::File && e.refusal.ok() && !e.superseded; }

// Threads that run helpers' shares of runWorkUnits calls. Created on first
// use, grown on demand, never destroyed: threads blocked in a wait are
// harmless at exit, and a pool torn down while another thread still
// extracts would not be.
class Pool {
public:
    static Pool &instance() {
        static Pool *pool = new Pool;
        return *pool;
    }

    void run(int workers, const std::function<void(int)> &task) {
        Job job(&task, workers);
        {
            std::lock_guard lock(mutex_);
            grow(workers - 1);
            queue_.push_back(&job);
        }
        for (int w = 1; w < workers; ++w)
            wake_.notify_one();
        struct Wait {
            Pool &pool;
            Job &job;
            ~Wait() {
                // Helpers not started by now are not needed: the caller took what was left.
                std::unique_lock lock(pool.mutex_);
                if (auto it = std::find(pool.queue_.begin(), pool.queue_.end(), &job); it != pool.queue_.end())
                    pool.queue_.erase(it);
                job.done.wait(lock, [&] { return job.running == 0; });
            }
        } wait{*this, job};
        task(0);
    }

private:
    struct Job {
        Job(const std::function<void(int)> *t, int w) : task(t), workers(w) {}
        const std::function<void(int)> *task;
        int next = 1; // the next helper's worker number
        int workers;
        int running = 0;
        std::condition_variable done;
    };

    void grow(int wanted) {
        while (threads_ < wanted) {
            try {
                std::thread(&Pool::loop, this).detach();
            } catch (const std::system_error &) {
                return; // fewer helpers: the caller and those running take all units
            } catch (const std::bad_alloc &) {
                return;
            }
            ++threads_;
        }
    }

    void loop() {
        std::unique_lock lock(mutex_);
        for (;;) {
            wake_.wait(lock, [&] { return !queue_.empty(); });
            Job *job = queue_.front();
            const int worker = job->next++;
            if (job->next >= job->workers)
                queue_.pop_front();
            ++job->running;
            lock.unlock();
            (*job->task)(worker); // does not throw: it reports its failures itself
            lock.lock();
            if (--job->running == 0)
                job->done.notify_all(); // under the lock: the job lives until its caller sees this
        }
    }

    std::mutex mutex_;
    std::condition_variable wake_;
    std::deque<Job *> queue_;
    int threads_ = 0;
};

} // namespace

FileTotals countFiles(const Plan &plan) {
    FileTotals t;
    for (const PlannedEntry &e : plan.entries)
        if (toWrite(e)) {
            ++t.files;
            t.bytes += e.size;
        }
    return t;
}

int chooseThreads(int requested, const FileTotals &totals) {
    const std::uint64_t files = std::max<std::uint64_t>(totals.files, 1);
    if (requested > 0)
        return static_cast<int>(std::min<std::uint64_t>(files, std::min(requested, kMaxRequested)));
    static const int hardware = usableCores();
    const std::uint64_t byBytes = totals.bytes / kBytesPerWorker + 1;
    return static_cast<int>(std::min<std::uint64_t>(
        {files, byBytes, static_cast<std::uint64_t>(hardware), static_cast<std::uint64_t>(kMaxThreads)}));
}

bool endsWellAfter(std::uint64_t mine, std::uint64_t rest, int others) {
    return others <= 0 || static_cast<double>(mine) > 1.5 * static_cast<double>(rest) / others;
}

int threadBudget(int requested) {
    if (requested > 0)
        return std::min(requested, kMaxRequested);
    static const int hardware = usableCores();
    return hardware;
}

WorkPlan makeWorkUnits(const Plan &plan, int workers) {
    const FileTotals totals = countFiles(plan);
    const std::uint64_t limit = workers <= 1
        ? kUnitBytes
        : std::clamp<std::uint64_t>(totals.bytes / (static_cast<std::uint64_t>(workers) * kUnitsPerWorker), 1,
                                    kUnitBytes);
    WorkPlan work;
    work.order.reserve(totals.files);
    WorkUnit run;
    auto flush = [&] {
        if (run.count > 0)
            work.units.push_back(run);
        run = WorkUnit{};
        run.first = work.order.size();
    };
    for (std::size_t i = 0; i < plan.entries.size(); ++i) {
        const PlannedEntry &e = plan.entries[i];
        if (!toWrite(e))
            continue;
        const std::string_view folder = parentOf(e.path);
        if (run.count > 0 && (run.folder != folder || run.bytes + e.size > limit || run.count >= kUnitEntries))
            flush();
        run.folder = folder;
        run.folderNode = e.folder;
        work.order.push_back(i);
        ++run.count;
        run.bytes += e.size;
    }
    flush();
    std::stable_sort(work.units.begin(), work.units.end(),
                     [](const WorkUnit &a, const WorkUnit &b) { return a.bytes > b.bytes; });
    return work;
}

void runWorkUnits(const std::vector<WorkUnit> &units, int workers,
                  const std::function<void(int, const WorkUnit &)> &work) {
    std::atomic<std::size_t> next{0};
    const std::function<void(int)> loop = [&](int worker) {
        for (std::size_t i; (i = next.fetch_add(1, std::memory_order_relaxed)) < units.size();)
            work(worker, units[i]);
    };
    workers = static_cast<int>(std::min<std::size_t>(static_cast<std::size_t>(std::max(workers, 1)), units.size()));
    if (workers <= 1)
        return loop(0);
    Pool::instance().run(workers, loop);
}

} // namespace quarrix::archive::detail
