/*
 * Does the file system work on Linux: reads archives, opens and creates folders below a
 * destination, and puts finished files and links in place. Work below the destination goes through
 * folder descriptors and refuses symbolic links on the way, so a path is not resolved again from
 * its text. A TempFile goes through create, write or writeAt, then commit or discard; its content
 * gets its final name in commit. Temporary names are registered while in use, so that
 * removeLeftovers passes over them. Failures are returned as a Status built from errno, which has
 * to be read before another call changes it.
 */
#include "engine/fs/posix_publish.h"
#include "engine/fs/safe_fs.h"

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <dirent.h>
#include <fcntl.h>
#include <linux/openat2.h>
#include <mutex>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <sys/syscall.h>
#include <unistd.h>

namespace quarrix::archive::detail {

// Decides what removeLeftovers may delete, so the match is strict: prefix, exactly 16 lowercase
// hex digits, suffix. A name with an uppercase digit or another length is taken for someone else's
// file.
bool isTempName(std::string_view name) {
    constexpr std::size_t kDigits = 16;
    if (name.size() != kTempPrefix.size() + kDigits + kTempSuffix.size() || !name.starts_with(kTempPrefix)
        || !name.ends_with(kTempSuffix))
        return false;
    for (const char c : name.substr(kTempPrefix.size(), kDigits))
        if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f')))
            return false;
    return true;
}

OpenedFd openForReading(const std::string &path) {
    // Without blocking: a FIFO or a device named like an archive must not hang the run.
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0)
        return {UniqueFd(), Status::system(errno)};
    // Owned from here on, so the error returns below close it.
    UniqueFd file(fd);
    struct stat st {};
    if (::fstat(fd, &st) != 0)
        return {UniqueFd(), Status::system(errno)};
    // Checked on the open descriptor, not on the path, so the answer is about the very file that
    // will be read.
    if (!S_ISREG(st.st_mode))
        return {UniqueFd(), Status::fail(FailureKind::NotZip, "not a regular file")};
    // Reads from a regular file never block; positioned reads take no flags anyway.
    return {std::move(file), {}};
}

Status fileSize(int fd, std::uint64_t &size) {
    struct stat st {};
    if (::fstat(fd, &st) != 0)
        return Status::system(errno);
    size = static_cast<std::uint64_t>(st.st_size);
    return {};
}

std::optional<std::uint64_t> fileSizeAt(const std::string &path) {
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0)
        return std::nullopt;
    // Symbolic links are followed, so this is the size of the file a link points at.
    return static_cast<std::uint64_t>(st.st_size);
}

// Reads until len bytes are there or the file ends. The end of the file is not an error: the
// result is ok with got below len, so callers have to compare the two. pread leaves the file
// position alone, so several threads can read through one descriptor.
Status readAt(int fd, std::uint64_t offset, void *buf, std::size_t len, std::size_t &got) {
    auto *to = static_cast<std::uint8_t *>(buf);
    got = 0;
    while (got < len) {
        const ssize_t n = ::pread(fd, to + got, len - got, static_cast<off_t>(offset + got));
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0)
            return Status::unreadable(errno);
        if (n == 0)
            break;
        got += static_cast<std::size_t>(n);
    }
    return {};
}

// Call this before other threads start, because setenv must not run beside readers of the
// environment. A TZ that is set already is kept. With SIGXFSZ ignored, a write beyond the file
// size limit fails with EFBIG instead of ending the process.
void prepareProcessForFiles() {
    ::setenv("TZ", ":/etc/localtime", 0);
    ::tzset();
    ::signal(SIGXFSZ, SIG_IGN);
}

std::size_t openFilesLimit() {
    // Read once: a run of many small archives would ask for every one.
    static const std::size_t limit = [] {
        rlimit l{};
        // An unlimited or unknown limit counts as 1024, so callers get a usable number.
        if (::getrlimit(RLIMIT_NOFILE, &l) != 0 || l.rlim_cur == RLIM_INFINITY)
            return std::size_t{1024};
        return static_cast<std::size_t>(l.rlim_cur);
    }();
    return limit;
}

void pauseBriefly() {
    // 1,000,000 nanoseconds, one millisecond. A signal may end the pause early, which is not made
    // up for.
    const timespec pause{0, 1000000};
    ::nanosleep(&pause, nullptr);
}

timespec currentTime() {
    timespec now{};
    ::clock_gettime(CLOCK_REALTIME, &now);
    return now;
}

// A negative value means no descriptor. The old one is closed before the new one is stored, so
// passing the descriptor already held would leave a closed one here.
void UniqueFd::reset(int fd) {
    if (fd_ >= 0)
        ::close(fd_);
    fd_ = fd;
}

Status Destination::open(const std::string &path) {
    // Links in the destination's own path are followed; they are refused for paths below it.
    const int fd = ::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0)
        return Status::system(errno);
    root_.reset(fd);
    return {};
}

Status Destination::open(const HeldFolder &held) {
    // A duplicate, so this Destination and the HeldFolder close their descriptors independently.
    const int fd = ::fcntl(held.descriptor(), F_DUPFD_CLOEXEC, 0);
    if (fd < 0)
        return Status::system(errno);
    root_.reset(fd);
    // A pointer into held, not a copy: held has to live as long as traits() may be called here.
    held_ = &held.traits();
    return {};
}

Status Destination::openInside(const Destination &outer, int folderFd) {
    const int fd = ::fcntl(folderFd, F_DUPFD_CLOEXEC, 0);
    if (fd < 0)
        return Status::system(errno);
    root_.reset(fd);
    weakest_ = outer.weakest_;
    // A drive mounted below the destination is probed for itself.
    struct stat here {};
    struct stat there {};
    // The probed traits are taken over when both folders are on the same device. Otherwise probed_
    // stays as it is and traits() runs a probe of its own.
    if (outer.probed_ && ::fstat(fd, &here) == 0 && ::fstat(outer.root_.get(), &there) == 0
        && here.st_dev == there.st_dev) {
        traits_ = outer.traits_;
        probed_ = true;
    }
    return {};
}

// Probes at the first call and answers from traits_ afterwards. With a HeldFolder, the result is
// shared by the Destinations opened from it, under its mutex.
const DestinationTraits &Destination::traits(std::uint64_t random) {
    if (probed_)
        return traits_;
    bool complete = false;
    if (held_) {
        // Archives of a run opening one destination wait for one probe.
        std::lock_guard lock(held_->mutex);
        if (!held_->traits) {
            DestinationTraits t = probeDestination(root_.get(), random, complete);
            // An incomplete probe serves this call but is not stored, so the next call tries
            // again.
            if (!complete)
                return traits_ = t;
            held_->traits = t;
        }
        traits_ = *held_->traits;
    } else {
        traits_ = probeDestination(root_.get(), random, complete);
    }
    // The larger value is the weaker way to publish, so a good probe result cannot lift this above
    // weakest_.
    traits_.publish = std::max(traits_.publish, weakest_);
    probed_ = true;
    return traits_;
}

// Makes a new folder and turns this Destination into it. leaf returns the name that was free: for
// "photos" the attempts are "photos", "photos (2)", "photos (3)" and so on. An empty taken
// function is allowed.
Status Destination::openNewChild(std::string &leaf, const std::function<bool(const std::string &)> &taken) {
    const std::string base = leaf;
    for (int n = 2;; ++n) {
        if (!(taken && taken(leaf))) {
            // mkdirat is both the test and the creation, so two runs cannot both believe they made
            // the same folder.
            if (::mkdirat(root_.get(), leaf.c_str(), 0777) == 0)
                break;
            if (errno != EEXIST)
                return folderError(errno);
        }
        // Built from base, not from leaf, or the numbers would pile up as "photos (2) (3)".
        leaf = base + " (" + std::to_string(n) + ")";
    }
    OpenedFd child = openChildFolder(root_.get(), leaf);
    if (!child.status.ok())
        return child.status;
    root_ = std::move(child.fd);
    return {};
}

// The counterpart of openNewChild: leaf is the name it returned, and root_ must still be that
// child.
void Destination::removeIfEmpty(const std::string &leaf) const {
    // The parent: the folder was made in it, and this is its handle now.
    const UniqueFd parent(::openat(root_.get(), "..", O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (parent.valid())
        removeEmptyFolder(parent.get(), leaf);
}

Status Destination::checkWritable() const {
    // Creating an entry takes both write and search permission on the folder. AT_EACCESS asks for
    // the effective user, whose rights the later calls use.
    if (::faccessat(root_.get(), ".", W_OK | X_OK, AT_EACCESS) != 0)
        return Status::system(errno);
    return {};
}

bool Destination::removed() const {
    struct stat st {};
    // A deleted folder can still be open, with a link count of 0. If fstat fails, the folder does
    // not count as removed.
    return ::fstat(root_.get(), &st) == 0 && st.st_nlink == 0;
}

bool Destination::freeSpace(std::uint64_t &bytes) const {
    struct statvfs st {};
    if (::fstatvfs(root_.get(), &st) != 0)
        return false;
    // f_bavail leaves out blocks reserved for root and counts units of f_frsize: 1000 blocks of
    // 4096 give 4,096,000 bytes. The cast comes first so that the product is computed in 64 bits.
    bytes = static_cast<std::uint64_t>(st.f_bavail) * st.f_frsize;
    return true;
}

// rel is a normalised path such as "a/b", and "" gives a duplicate of the destination itself. One
// openat2 call resolves the whole path; where the kernel does not offer it, openFolderWalk does
// the same step by step.
OpenedFd Destination::openFolder(std::string_view rel) const {
    if (rel.empty()) {
        const int fd = ::fcntl(root_.get(), F_DUPFD_CLOEXEC, 0);
        if (fd < 0)
            return {UniqueFd(), folderError(errno)};
        return {UniqueFd(fd), {}};
    }
    // openat2_ is 0 while untried, 1 once a call has worked and -1 when it is unavailable. Relaxed
    // order is enough, as no other data depends on it.
    if (openat2_.load(std::memory_order_relaxed) >= 0) {
        open_how how{};
        how.flags = O_RDONLY | O_DIRECTORY | O_CLOEXEC;
        // The kernel itself then refuses a path that leaves root_ (EXDEV) or meets a symbolic link
        // (ELOOP); folderError turns both into unsafe paths.
        how.resolve = RESOLVE_BENEATH | RESOLVE_NO_SYMLINKS | RESOLVE_NO_MAGICLINKS;
        const std::string path(rel);
        const long fd = ::syscall(SYS_openat2, root_.get(), path.c_str(), &how, sizeof how);
        if (fd >= 0) {
            openat2_.store(1, std::memory_order_relaxed);
            return {UniqueFd(static_cast<int>(fd)), {}};
        }
        const int err = errno;
        // ENOSYS: old kernel; EPERM: a sandbox that filters unknown calls.
        if (err != ENOSYS && !(err == EPERM && openat2_.load(std::memory_order_relaxed) == 0))
            return {UniqueFd(), folderError(err)};
        // Remembered, so later calls go straight to the walk. EPERM leads here just while openat2_
        // is 0; after a success it is a real refusal by the file system.
        openat2_.store(-1, std::memory_order_relaxed);
    }
    return openFolderWalk(rel);
}

// Opens one component at a time, each relative to the folder opened before, so O_NOFOLLOW covers
// every component and not just the last. A ".." would be followed here, so rel has to be
// normalised.
OpenedFd Destination::openFolderWalk(std::string_view rel) const {
    UniqueFd current;
    int at = root_.get();
    std::size_t pos = 0;
    while (pos < rel.size()) {
        std::size_t end = rel.find('/', pos);
        if (end == std::string_view::npos)
            end = rel.size();
        const std::string part(rel.substr(pos, end - pos));
        pos = end + 1;
        const int fd = ::openat(at, part.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
        if (fd < 0) {
            const int err = errno;
            // O_DIRECTORY reports a link as "not a directory": tell links apart, like openat2.
            struct stat st {};
            if (err == ENOTDIR && ::fstatat(at, part.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0 && S_ISLNK(st.st_mode))
                return {UniqueFd(), folderError(ELOOP)};
            return {UniqueFd(), folderError(err)};
        }
        // reset closes the previous folder, which is no longer needed once its child is open. at
        // merely borrows the descriptor that current owns.
        current.reset(fd);
        at = fd;
    }
    return {std::move(current), {}};
}

Status folderError(int err) {
    switch (err) {
    case ELOOP: return Status::fail(FailureKind::UnsafePath, "a symbolic link is in the way");
    case EXDEV: return Status::fail(FailureKind::UnsafePath, "path leads outside the destination");
    case ENOTDIR: return Status::fail(FailureKind::CannotWrite, "a file exists where a folder should be");
    default: return Status::system(err);
    }
}

// An existing folder counts as success. existed may be null and is only ever set to true, so the
// caller has to initialise it to false.
Status makeFolder(int parentFd, std::string_view leaf, bool *existed) {
    const std::string name(leaf);
    if (::mkdirat(parentFd, name.c_str(), 0777) == 0)
        return {};
    const int err = errno;
    if (err != EEXIST)
        return folderError(err);
    struct stat st {};
    // The entry itself is examined, so a link to a folder is refused and not used as the folder.
    if (::fstatat(parentFd, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0)
        return folderError(errno);
    if (S_ISDIR(st.st_mode)) {
        if (existed)
            *existed = true;
        return {};
    }
    if (S_ISLNK(st.st_mode))
        return folderError(ELOOP);
    return folderError(ENOTDIR);
}

OpenedFd openChildFolder(int parentFd, const std::string &leaf) {
    // Opened without following a link, in case the folder was exchanged for one after it was made
    // or checked.
    const int fd = ::openat(parentFd, leaf.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0)
        return {UniqueFd(), folderError(errno)};
    return {UniqueFd(fd), {}};
}

bool isFolderAt(int dirFd, const std::string &leaf) {
    struct stat st {};
    return ::fstatat(dirFd, leaf.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0 && S_ISDIR(st.st_mode);
}

void removeEmptyFolder(int dirFd, const std::string &leaf) {
    ::unlinkat(dirFd, leaf.c_str(), AT_REMOVEDIR); // fails, as it should, unless empty
}

std::optional<EntryAt> entryAt(int dirFd, const std::string &leaf) {
    struct stat st {};
    // Any failure gives nullopt, not just a missing entry. A link is described as itself: neither
    // folder nor regularFile.
    if (::fstatat(dirFd, leaf.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0)
        return std::nullopt;
    EntryAt e;
    e.folder = S_ISDIR(st.st_mode);
    e.regularFile = S_ISREG(st.st_mode);
    e.size = static_cast<std::uint64_t>(st.st_size);
    e.mtime = st.st_mtim;
    return e;
}

namespace {

// Calls f with each name in dirFd ("." and ".." too); nothing when the
// folder cannot be read.
template <typename F>
void forEachNameIn(int dirFd, F &&f) {
    // Opens the folder anew instead of duplicating dirFd, because a duplicate would share its read
    // position and a second listing could start at the end.
    const int fd = ::openat(dirFd, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0)
        return;
    DIR *dir = ::fdopendir(fd);
    // On success the stream owns fd and closedir closes it; on failure it is still ours to close.
    if (!dir) {
        ::close(fd);
        return;
    }
    while (const dirent *d = ::readdir(dir))
        f(d->d_name);
    ::closedir(dir);
}

} // namespace

std::vector<std::string> namesIn(int dirFd) {
    std::vector<std::string> names;
    forEachNameIn(dirFd, [&](const char *name) {
        if (std::strcmp(name, ".") != 0 && std::strcmp(name, "..") != 0)
            names.emplace_back(name);
    });
    return names;
}

OpenedFd openFileAt(int dirFd, const std::string &leaf) {
    OpenedFd out;
    // Non-blocking: a FIFO put there must not hang the run.
    const int fd = ::openat(dirFd, leaf.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) {
        out.status = Status::system(errno);
        return out;
    }
    out.fd.reset(fd);
    struct stat st {};
    // Covers folders and devices as well as FIFOs. fstat sets no errno for a wrong file type,
    // hence the fixed EINVAL.
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        out.fd.reset();
        out.status = Status::system(EINVAL);
    }
    return out;
}

OpenedFd duplicate(int fd) {
    OpenedFd out;
    // The copy shares the file position with fd, so positioned reads are the way to use both side
    // by side.
    const int copy = ::fcntl(fd, F_DUPFD_CLOEXEC, 0);
    if (copy < 0)
        out.status = Status::system(errno);
    else
        out.fd.reset(copy);
    return out;
}

// Removes leaf if it still names the file open as fd. Device and inode together identify a file;
// when they differ, another file has taken the name, and it is left in place with ESTALE.
Status removeFileOpenAs(int dirFd, const std::string &leaf, int fd) {
    struct stat named {};
    struct stat open {};
    if (::fstatat(dirFd, leaf.c_str(), &named, AT_SYMLINK_NOFOLLOW) != 0 || ::fstat(fd, &open) != 0)
        return Status::system(errno);
    if (named.st_dev != open.st_dev || named.st_ino != open.st_ino)
        return Status::system(ESTALE);
    if (::unlinkat(dirFd, leaf.c_str(), 0) != 0)
        return Status::system(errno);
    return {};
}

namespace {

// Writes all len bytes, retrying interrupted and short writes: at the
// file's position, or at *offset (moved on) from any thread.
Status writeAll(int fd, const std::uint8_t *data, std::size_t len, std::uint64_t *offset) {
    while (len > 0) {
        // A null offset means a plain write at the file's own position.
        const ssize_t n = offset ? ::pwrite(fd, data, len, static_cast<off_t>(*offset)) : ::write(fd, data, len);
        if (n < 0) {
            if (errno == EINTR)
                continue;
            return Status::system(errno);
        }
        data += n;
        len -= static_cast<std::size_t>(n);
        if (offset)
            *offset += static_cast<std::uint64_t>(n);
    }
    return {};
}

bool before(const timespec &a, const timespec &b) {
    return a.tv_sec < b.tv_sec || (a.tv_sec == b.tv_sec && a.tv_nsec < b.tv_nsec);
}

} // namespace

// Deletes temporary files that an earlier run left in the folder. An entry has to carry a
// temporary name, not be in use by this process, and be older than start, which protects files
// that another running process began later. Entries that cannot be examined are skipped.
void removeLeftovers(int dirFd, const timespec &start) {
    forEachNameIn(dirFd, [&](const char *name) {
        if (!isTempName(name) || isHeldTempName(name))
            return;
        struct stat st {};
        if (::fstatat(dirFd, name, &st, AT_SYMLINK_NOFOLLOW) != 0)
            return;
        // Our files and links only; the change time as well, since we set
        // the modification time of a finished file just before renaming it.
        if ((S_ISREG(st.st_mode) || S_ISLNK(st.st_mode)) && before(st.st_mtim, start) && before(st.st_ctim, start))
            ::unlinkat(dirFd, name, 0);
    });
}

// Errors of setting a mode or time that say the file system cannot hold it.
bool notHeld(int err) { return err == EPERM || err == EOPNOTSUPP || err == ENOSYS || err == EINVAL || err == EACCES; }

// Prefers a file without a name, which vanishes by itself if the process dies. Otherwise it makes
// a named one, and tempName_ being empty or not tells commit and discard which kind they have.
Status TempFile::create(std::uint64_t random, mode_t mode) {
    random_ = random;
    if (traits_.publish == PublishPath::Unnamed) {
        // No one can open a file without a name: it may have its final mode
        // from the start, which saves changing it afterwards.
        const int fd = ::openat(dirFd_, ".", O_TMPFILE | O_WRONLY | O_CLOEXEC, mode);
        if (fd >= 0) {
            fd_.reset(fd);
            mode_ = mode;
            return {};
        }
        // Not in this folder (another file system mounted below the destination): a named file then.
        if (errno != EOPNOTSUPP && errno != EISDIR && errno != EINVAL)
            return Status::system(errno);
    }
    for (int attempt = 0; attempt < 16; ++attempt) {
        std::string name = tempName(nextRandom(random_));
        // O_EXCL guarantees a new file, not one that was already there. It stays readable for the
        // owner alone until commit sets the final mode.
        const int fd = ::openat(dirFd_, name.c_str(), O_CREAT | O_EXCL | O_NOFOLLOW | O_WRONLY | O_CLOEXEC, 0600);
        if (fd >= 0) {
            fd_.reset(fd);
            holdTempName(name);
            tempName_ = std::move(name);
            return {};
        }
        // A taken name is worth another of the 16 attempts; any other error would come back each
        // time.
        if (errno != EEXIST)
            return Status::system(errno);
    }
    return Status::fail(FailureKind::CannotWrite, systemReason(EEXIST));
}

// Gives the unnamed file a name by following its /proc entry, so /proc has to be mounted. linkat
// does not replace an existing name; it fails with EEXIST, which commit relies on.
Status TempFile::link(const std::string &name) {
    char path[64];
    std::snprintf(path, sizeof path, "/proc/self/fd/%d", fd_.get());
    if (::linkat(AT_FDCWD, path, dirFd_, name.c_str(), AT_SYMLINK_FOLLOW) != 0)
        return Status::system(errno);
    return {};
}

Status TempFile::write(const std::uint8_t *data, std::size_t len) { return writeAll(fd_.get(), data, len, nullptr); }

// The offset is passed as a local copy and pwrite leaves the file position alone, so threads can
// write separate ranges of one file.
Status TempFile::writeAt(std::uint64_t offset, const std::uint8_t *data, std::size_t len) const {
    return writeAll(fd_.get(), data, len, &offset);
}

// Sets mode and time, then gives the file its final name. When the name is taken and replace is
// false, the result has error EEXIST and the content is kept, so the caller can try again under
// another leaf. Flags in kept are cleared but not set, so they have to start as true.
Status TempFile::commit(mode_t mode, const timespec &mtime, std::string_view leaf, bool replace, AttributesKept &kept) {
    // A named file tried under another name before is closed already, its mode and time set.
    if (fd_.valid()) {
        if (mode != mode_ && traits_.keepsModes && ::fchmod(fd_.get(), mode) != 0) {
            if (!notHeld(errno))
                return Status::system(errno);
            kept.mode = false;
        } else if (!traits_.keepsModes) {
            kept.mode = false;
        }
        // Access time and modification time get the same value. This has to follow the last write,
        // which would set the modification time to now.
        const timespec times[2] = {mtime, mtime};
        // futimens is skipped when the destination does not keep times, and errno is looked at
        // only when it did run.
        if (!traits_.keepsTimes || ::futimens(fd_.get(), times) != 0) {
            if (traits_.keepsTimes && !notHeld(errno))
                return Status::system(errno);
            kept.time = false;
        }
    }
    const std::string name(leaf);
    if (tempName_.empty()) {
        // Straight to its name when that is free; otherwise under a
        // temporary name first, to replace the old file in one step.
        Status s = link(name);
        if (s.ok() || s.error != EEXIST || !replace)
            return s;
        for (int attempt = 0; attempt < 16; ++attempt) {
            std::string temp = tempName(nextRandom(random_));
            // Registered before the link exists, so that removeLeftovers in another thread does
            // not see an unknown temporary file.
            holdTempName(temp);
            s = link(temp);
            if (s.ok()) {
                tempName_ = std::move(temp);
                break;
            }
            releaseTempName(temp);
            if (s.error != EEXIST)
                return s;
        }
        // All 16 names were taken; s still holds the EEXIST of the last attempt.
        if (tempName_.empty())
            return s;
    } else {
        // release gives the descriptor up before close, so it is not closed again even if close
        // reports an error.
        if (fd_.valid() && ::close(fd_.release()) != 0) // delayed write errors show here on some file systems
            return Status::system(errno);
        if (!replace)
            return publishNamed(name); // on EEXIST the temporary file stays, for another name or discard()
    }
    // One atomic step: others see either the old file or the complete new one. If it fails,
    // tempName_ is kept so that discard can still remove the file.
    if (::renameat(dirFd_, tempName_.c_str(), dirFd_, name.c_str()) != 0) {
        const int err = errno;
        if (err == EISDIR || err == ENOTEMPTY || err == EEXIST)
            return Status::fail(FailureKind::CannotWrite, "a folder exists where a file should be");
        return Status::system(err);
    }
    releaseTempName(tempName_);
    tempName_.clear();
    fd_.reset();
    return {};
}

// err is an errno value, 0 for success. After an error the temporary name stays registered and the
// file stays in the folder.
Status TempFile::publishNamed(const std::string &name) {
    const int err = publishUnlessTaken(dirFd_, tempName_, name, traits_.publish);
    if (err != 0)
        return Status::system(err);
    releaseTempName(tempName_);
    tempName_.clear();
    return {};
}

// Closing is enough for an unnamed file; a named one has to be unlinked as well. After a
// successful commit tempName_ is empty, so the published file is not touched, and a second call
// does no harm.
void TempFile::discard() {
    fd_.reset();
    if (!tempName_.empty()) {
        ::unlinkat(dirFd_, tempName_.c_str(), 0);
        releaseTempName(tempName_);
        tempName_.clear();
    }
}

// Makes the link under a temporary name and then moves it, so that an existing entry is replaced
// in one step and stays in place if the link cannot be made.
Status createLink(int dirFd, std::string_view leaf, const std::string &target, const timespec &mtime,
                  std::uint64_t random, const DestinationTraits &traits, bool replace) {
    const Status cannotHold = Status::fail(FailureKind::CannotWrite, "the destination cannot hold links");
    if (!traits.holdsLinks)
        return cannotHold;
    std::string temp;
    for (int attempt = 0;; ++attempt) {
        temp = tempName(nextRandom(random));
        holdTempName(temp);
        if (::symlinkat(target.c_str(), dirFd, temp.c_str()) == 0)
            break;
        releaseTempName(temp);
        if (errno == EPERM || errno == ENOSYS || errno == EOPNOTSUPP)
            return cannotHold;
        // Attempts count from 0, so 15 is the sixteenth and last.
        if (errno != EEXIST || attempt == 15)
            return Status::system(errno);
    }
    const std::string name(leaf);
    // The error is saved as a value at once, because the unlinkat below can change errno.
    const int moved = replace ? (::renameat(dirFd, temp.c_str(), dirFd, name.c_str()) == 0 ? 0 : errno)
                              : publishUnlessTaken(dirFd, temp, name, traits.publish);
    if (moved != 0)
        ::unlinkat(dirFd, temp.c_str(), 0);
    releaseTempName(temp);
    if (moved != 0) {
        const int err = moved;
        // Passed on as plain EEXIST, so the caller can tell a taken name from a folder in the way
        // and choose another.
        if (err == EEXIST && !replace)
            return Status::system(EEXIST);
        if (err == EISDIR || err == ENOTEMPTY || err == EEXIST)
            return Status::fail(FailureKind::CannotWrite, "a folder exists where a link should be");
        return Status::system(err);
    }
    const timespec times[2] = {mtime, mtime};
    ::utimensat(dirFd, name.c_str(), times, AT_SYMLINK_NOFOLLOW); // cosmetic: failure is fine
    return {};
}

// Call this once the folder's content is complete, since each entry made in it changes its
// modification time. A mode or time that the file system cannot hold is noted in kept and is not
// an error.
Status setFolderAttributes(int folderFd, bool hasMode, mode_t mode, bool hasTime, const timespec &mtime,
                           AttributesKept &kept) {
    if (hasMode && ::fchmod(folderFd, mode) != 0) {
        if (!notHeld(errno))
            return Status::system(errno);
        kept.mode = false;
    }
    if (hasTime) {
        const timespec times[2] = {mtime, mtime};
        if (::futimens(folderFd, times) != 0) {
            if (!notHeld(errno))
                return Status::system(errno);
            kept.time = false;
        }
    }
    return {};
}

mode_t currentUmask() {
    // Linux 4.7+ shows it in /proc, which leaves the mask untouched for other threads.
    if (FILE *f = std::fopen("/proc/self/status", "re")) {
        char line[256];
        unsigned mask = 0;
        bool found = false;
        while (std::fgets(line, sizeof line, f))
            if (std::sscanf(line, "Umask: %o", &mask) == 1) {
                // The value is printed in octal, hence %o: "0022" is read as 18, which is 022.
                found = true;
                break;
            }
        std::fclose(f);
        if (found)
            return static_cast<mode_t>(mask & 0777);
    }
    // Older kernels: the only way is to set it and put it back.
    static std::mutex mutex;
    // Without the lock, a second caller could read the temporary 022 as the mask and then put that
    // back for good.
    std::lock_guard lock(mutex);
    const mode_t mask = ::umask(022);
    ::umask(mask);
    return mask;
}

} // namespace quarrix::archive::detail

namespace quarrix::archive {

// Returns null and fills error when the folder cannot be opened; error is left alone on success.
std::shared_ptr<const HeldFolder> HeldFolder::open(const std::string &path, std::string &error) {
    const int fd = ::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) {
        error = detail::systemReason(errno);
        return nullptr;
    }
    return std::shared_ptr<const HeldFolder>(new HeldFolder(path, fd));
}

// Takes ownership of fd, which the destructor closes. The traits start empty and are filled by the
// first Destination that completes a probe.
HeldFolder::HeldFolder(std::string path, int fd)
    : path_(std::move(path)), fd_(fd), traits_(std::make_unique<detail::HeldFolderTraits>()) {}

// Destinations opened from this folder have their own descriptors and are not cut off by this
// close.
HeldFolder::~HeldFolder() { ::close(fd_); }

} // namespace quarrix::archive
