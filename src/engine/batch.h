// The archives of one run, extracted into one destination several at a time,
// while whoever shows the run sees them one after another: each archive is
// waited for in order, its progress and its questions (a password, a file
// that exists) reach the caller only once it is the one waited for, and two
// archives that write the same path run one after the other, so the later
// one meets the earlier one's file as a file that exists.
#pragma once

#include "engine/extract.h"

#include <cstddef>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace quarrix::archive {

namespace detail {
class BatchTurn;
} // namespace detail

class Batch {
public:
    // What extracts one archive at its place in the run (turn): the
    // engine's own extraction, unless a test scripts one.
    using Extract = std::function<Outcome(const std::string &archivePath, const std::string &destFolder,
                                          const Options &options, detail::BatchTurn &turn)>;

    // Starts at once. options is what every archive is extracted with; its
    // cancel flag is not used (cancel() stops the batch). inFlight: archives
    // at once; 0 lets the engine choose from the machine.
    Batch(std::vector<std::string> archivePaths, std::string destFolder, Options options, int inFlight = 0,
          Extract extract = {});
    // Cancels what is still running and waits for it.
    ~Batch();
    Batch(const Batch &) = delete;
    Batch &operator=(const Batch &) = delete;

    std::size_t size() const;
    const std::string &archivePath(std::size_t i) const;

    // Waits until archive i is done and returns its outcome. From this call
    // on, archive i is the current one: its progress (what it reported
    // before is passed on first) and its questions reach the callbacks of
    // options. Called for 0, 1, 2, ... in order, each once.
    Outcome wait(std::size_t i);
    // Whether archive i is done already: wait(i) returns at once.
    bool done(std::size_t i) const;

    // Stops every archive soon; each leaves what a cancelled extraction
    // leaves. Outcomes of archives not yet done say Cancelled.
    void cancel();

    // The archives at once that inFlight = 0 gives on this machine.
    static int defaultInFlight();

private:
    struct State;
    std::unique_ptr<State> state_;
};

} // namespace quarrix::archive
