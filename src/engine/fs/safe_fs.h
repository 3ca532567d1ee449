// The engine's only door to the file system. Writing below the destination
// folder without ever leaving it: every path is opened relative to the
// destination's handle, without following links, and files appear under
// their names only once complete. Reading the archive with positioned
// reads that any number of threads share. posix_fs.cpp is the one
// implementation; another platform replaces that file only.
#pragma once

#include "engine/base/status.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdint>
#include <ctime>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <sys/types.h>
#include <type_traits>
#include <vector>

namespace quarrix::archive::detail {

class UniqueFd {
public:
    UniqueFd() = default;
    explicit UniqueFd(int fd) : fd_(fd) {}
    ~UniqueFd() { reset(); }
    UniqueFd(UniqueFd &&o) noexcept : fd_(o.release()) {}
    UniqueFd &operator=(UniqueFd &&o) noexcept {
        if (this != &o)
            reset(o.release());
        return *this;
    }
    UniqueFd(const UniqueFd &) = delete;
    UniqueFd &operator=(const UniqueFd &) = delete;

    int get() const { return fd_; }
    bool valid() const { return fd_ >= 0; }
    int release() {
        const int fd = fd_;
        fd_ = -1;
        return fd;
    }
    void reset(int fd = -1);

private:
    int fd_ = -1;
};

// A descriptor, or why there is none.
struct OpenedFd {
    UniqueFd fd;
    Status status;
};

// Opens the file at path for reading; Status::system on failure.
OpenedFd openForReading(const std::string &path);
// The size of the open file fd.
Status fileSize(int fd, std::uint64_t &size);
// The size of the file now at path, if there is one.
std::optional<std::uint64_t> fileSizeAt(const std::string &path);

// Reads len bytes at offset into buf, fewer only where the file ends
// (got says how many), retrying interrupted reads. A failure: "cannot read
// archive: <the system's reason>".
Status readAt(int fd, std::uint64_t offset, void *buf, std::size_t len, std::size_t &got);

// Once per process: TZ set when unset (DOS times are turned into Unix
// times with mktime for every entry; without TZ glibc checks
// /etc/localtime under a global lock each time), and SIGXFSZ ignored, so
// that a file-size limit fails a write with "File too large" instead of
// ending the process.
void prepareProcessForFiles();

// How many descriptors the process may have open (RLIMIT_NOFILE).
std::size_t openFilesLimit();

void pauseBriefly(); // a millisecond

// Runs open() again while it fails for want of descriptors (EMFILE), which
// the other workers give back soon; at most about a second. open() returns
// a Status, or a result that holds one as its status.
template <typename Open>
auto retryWhileOutOfDescriptors(Open open) -> decltype(open()) {
    const auto statusOf = [](const auto &result) -> const Status & {
        if constexpr (std::is_same_v<std::decay_t<decltype(result)>, Status>)
            return result;
        else
            return result.status;
    };
    for (int attempt = 0;; ++attempt) {
        auto result = open();
        if (statusOf(result).error != EMFILE || attempt == 1000)
            return result;
        pauseBriefly();
    }
}

// The time now, as file times count it.
timespec currentTime();

// Prefix of our temporary files: ".quarrix-<16 hex digits>.part".
inline constexpr std::string_view kTempPrefix = ".quarrix-";
inline constexpr std::string_view kTempSuffix = ".part";

// Whether name is one of our temporary files' names, exactly.
bool isTempName(std::string_view name);

// How a finished file gets its name without replacing one that appeared
// while it was written, from the strongest to the weakest; probeDestination
// says, per file system, why each is chosen.
enum class PublishPath {
    Unnamed,         // written without a name (O_TMPFILE), then linked under its name
    RenameNoReplace, // a temporary name, then renameat2(RENAME_NOREPLACE)
    HardLink,        // a temporary name, then a hard link under its name and the temporary one removed
    Placeholder,     // a temporary name; its name reserved empty (O_EXCL) at the end, then renamed over
};

// What the destination's file system can hold, found out once per
// destination folder and file system by trying it (see probeDestination).
struct DestinationTraits {
    PublishPath publish = PublishPath::Unnamed;
    bool keepsModes = true;          // FAT, exFAT and NTFS without a user map show every file as 0777
    bool keepsTimes = true;          // modification times can be set
    long timeResolutionNs = 1;       // what a set time is rounded to: 1 s on exFAT through FUSE
    bool holdsLinks = true;          // symbolic links
    bool ignoresCase = false;        // "A" and "a" name one file
    bool normalisesNames = false;    // "é" composed and decomposed name one file
    bool windowsNames = false;       // a Windows drive: its characters, device names and case rules
    bool lengthInUtf16 = false;      // a name's length counts UTF-16 units (else bytes)
    std::size_t maxNameLength = 255; // of one name (a leaf)
};

class Destination {
public:
    // Opens the destination folder itself (which may be reached through links).
    Status open(const std::string &path);
    // Takes the folder held open by the caller for the whole run.
    Status open(const HeldFolder &held);
    // Takes the folder folderFd below outer (opened through it), with what
    // outer learnt of its file system when the folder is on the same one.
    Status openInside(const Destination &outer, int folderFd);
    // Makes the new folder leaf in the destination, trying "leaf (2)",
    // "leaf (3)", ... while the name is taken there or by taken(name), and
    // makes it the destination; leaf then holds the name used.
    Status openNewChild(std::string &leaf, const std::function<bool(const std::string &)> &taken = {});
    // Removes the folder leaf of the destination if it is empty.
    void removeIfEmpty(const std::string &leaf) const;
    int fd() const { return root_.get(); }
    // Fails with the system's reason when the folder cannot be written.
    Status checkWritable() const;
    // The destination folder itself was removed since it was opened.
    bool removed() const;
    // Bytes that may still be written to the destination's file system.
    bool freeSpace(std::uint64_t &bytes) const;

    // Opens the folder rel ("" for the destination) below the destination,
    // refusing any link on the way; a failure as folderError gives it.
    OpenedFd openFolder(std::string_view rel) const;
    // Opens one component at a time as on kernels without openat2.
    void useComponentWalk() { openat2_.store(-1); }
    // What the destination's file system can hold: probed on the first
    // call, once per run for a held destination.
    const DestinationTraits &traits(std::uint64_t random);
    const DestinationTraits &traits() const { return traits_; }
    // Publishes files no stronger than way, as on file systems that offer
    // no more, so that tests reach every way on any file system.
    void limitPublishing(PublishPath way) { weakest_ = std::max(weakest_, way); }

private:
    OpenedFd openFolderWalk(std::string_view rel) const;

    UniqueFd root_;
    mutable std::atomic<int> openat2_{0}; // 0 untried, 1 works, -1 missing
    HeldFolderTraits *held_ = nullptr;    // the run's answer, when the run holds the folder
    bool probed_ = false;
    DestinationTraits traits_;
    PublishPath weakest_ = PublishPath::Unnamed;
};

// Finds out what the file system of the folder dirFd can hold by trying
// it with temporary files, which it removes again. complete: false when no
// file could be made there (the answer is then only a guess).
DestinationTraits probeDestination(int dirFd, std::uint64_t random, bool &complete);

// What was learnt of a held destination's file system, once for the run
// that holds it (a drive swapped between runs is probed anew).
struct HeldFolderTraits {
    std::mutex mutex;
    std::optional<DestinationTraits> traits;
};

// The failure for errno err met while opening or making a folder.
Status folderError(int err);

// Creates folder leaf in parentFd, or accepts an existing real folder
// (and then sets *existed).
Status makeFolder(int parentFd, std::string_view leaf, bool *existed = nullptr);
// Opens the folder leaf in parentFd, not through a link.
OpenedFd openChildFolder(int parentFd, const std::string &leaf);
// Removes the folder leaf of dirFd if it is empty.
void removeEmptyFolder(int dirFd, const std::string &leaf);
// Whether leaf in dirFd is a folder (not a link to one).
bool isFolderAt(int dirFd, const std::string &leaf);

// What is at leaf in dirFd, without following a link.
struct EntryAt {
    bool folder = false;
    bool regularFile = false;
    std::uint64_t size = 0;
    timespec mtime{};
};
std::optional<EntryAt> entryAt(int dirFd, const std::string &leaf);
// The names in dirFd (not "." and ".."), for looking one up by a rule of
// the caller's; empty when it cannot be read.
std::vector<std::string> namesIn(int dirFd);
// Opens the regular file leaf in dirFd for reading, not through a link.
OpenedFd openFileAt(int dirFd, const std::string &leaf);
// Another descriptor of the file open as fd.
OpenedFd duplicate(int fd);
// Removes the file leaf of dirFd, if it is still the very file open as fd
// and not one put in its place since.
Status removeFileOpenAs(int dirFd, const std::string &leaf, int fd);

// Removes our temporary files in dirFd whose time is before `before`: those
// of a run that was killed. Files of a run still going are newer.
void removeLeftovers(int dirFd, const timespec &before);

// What of a file's or folder's attributes the destination did not keep.
struct AttributesKept {
    bool mode = true;
    bool time = true;
};

// A file being written, then put in place under its name. Where the
// kernel allows, the file has no name at all until it is complete, so a
// crash or a failure leaves nothing behind; elsewhere it has a temporary
// name in its folder until then, and a name of its own only once whole.
class TempFile {
public:
    TempFile(int dirFd, const DestinationTraits &traits) : dirFd_(dirFd), traits_(traits) {}
    ~TempFile() { discard(); }
    TempFile(const TempFile &) = delete;
    TempFile &operator=(const TempFile &) = delete;

    // mode: the one the file will have; one without a name gets it at once.
    Status create(std::uint64_t random, mode_t mode);
    Status write(const std::uint8_t *data, std::size_t len);
    // Writes len bytes at offset, from any thread (not mixed with write()).
    Status writeAt(std::uint64_t offset, const std::uint8_t *data, std::size_t len) const;
    // Sets mode and time, then puts the file in place under leaf. With
    // replace, a file of that name is replaced in one step; without, its
    // being there fails with error EEXIST and the file stays unplaced. A
    // mode or time the file system cannot hold is not a failure: kept
    // says what was lost.
    Status commit(mode_t mode, const timespec &mtime, std::string_view leaf, bool replace, AttributesKept &kept);
    void discard();

private:
    Status link(const std::string &name);
    Status publishNamed(const std::string &name);

    int dirFd_;
    const DestinationTraits &traits_;
    UniqueFd fd_;
    std::string tempName_; // empty for a file without a name
    std::uint64_t random_ = 0;
    mode_t mode_ = static_cast<mode_t>(-1); // what the file was made with, if final
};

// Creates a symbolic link leaf -> target in dirFd. With replace, a file or
// link of that name is replaced; without, its being there fails with error
// EEXIST. On a file system without links: "the destination cannot hold links".
Status createLink(int dirFd, std::string_view leaf, const std::string &target, const timespec &mtime,
                  std::uint64_t random, const DestinationTraits &traits, bool replace = true);

// Sets mode (when hasMode) and time of an existing folder; what the file
// system cannot hold is left, and said in kept.
Status setFolderAttributes(int folderFd, bool hasMode, mode_t mode, bool hasTime, const timespec &mtime,
                           AttributesKept &kept);

// The process umask, read without changing it where the kernel allows.
mode_t currentUmask();

} // namespace quarrix::archive::detail
