/*
 * Does the file system work of an extraction relative to open folder descriptors, not full paths.
 * Folders are opened beneath the destination without following symbolic links. Files and links are
 * first made under a temporary name and then renamed into place, so a half-written file never
 * carries the final name. For a file the order is create, write, commit, with discard to clean up
 * when a step fails. Folder opening returns a descriptor or a negative errno, which folderError
 * turns into a Status.
 */
#include "platform/archive/engine/safe_fs.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <linux/openat2.h>
#include <mutex>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

namespace quarrix::archive::detail {
namespace {

// The number is printed as 16 hex digits with leading zeros, so 255 becomes 00000000000000ff
// between the prefix and suffix.
std::string tempName(std::uint64_t random)
{
    char buf[64];
    std::snprintf(buf, sizeof buf, "%.*s%016llx%.*s", int(kTempPrefix.size()), kTempPrefix.data(),
                  static_cast<unsigned long long>(random), int(kTempSuffix.size()), kTempSuffix.data());
    return buf;
}

// Advances the caller's state, so a retry after a clash gets another name.
std::uint64_t nextRandom(std::uint64_t &state)
{
    // splitmix64: cheap, and enough to avoid clashes between our own names.
    std::uint64_t z = (state += 0x9e3779b97f4a7c15ull);
    z = (z ^ (z >> 30)) * 0xbf58476d1ce4e5b9ull;
    z = (z ^ (z >> 27)) * 0x94d049bb133111ebull;
    return z ^ (z >> 31);
}

} // namespace

// Closes the descriptor held so far before taking over the new one; a negative fd leaves the
// object empty.
void UniqueFd::reset(int fd)
{
    if (fd_ >= 0)
        ::close(fd_);
    fd_ = fd;
}

Status Destination::open(const std::string &path)
{
    const int fd = ::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0)
        return Status::fail(FailureKind::CannotWrite, systemReason(errno));
    root_.reset(fd);
    return {};
}

// Making entries in a folder takes both write and search permission. AT_EACCESS tests the
// effective user, the one the later calls run as, where faccessat by default tests the real one.
Status Destination::checkWritable() const
{
    if (::faccessat(root_.get(), ".", W_OK | X_OK, AT_EACCESS) != 0)
        return Status::fail(FailureKind::CannotWrite, systemReason(errno));
    return {};
}

// Returns a descriptor the caller must close, or a negative errno.
int Destination::openFolder(std::string_view rel) const
{
    if (rel.empty()) {
        // A duplicate, so that the caller can close it and root_ stays open.
        const int fd = ::fcntl(root_.get(), F_DUPFD_CLOEXEC, 0);
        return fd >= 0 ? fd : -errno;
    }
    // openat2_ is 0 until the call has been tried, 1 once it has worked and -1 when it is
    // unavailable, after which the walk is used at once.
    if (openat2_.load(std::memory_order_relaxed) >= 0) {
        open_how how{};
        how.flags = O_RDONLY | O_DIRECTORY | O_CLOEXEC;
        how.resolve = RESOLVE_BENEATH | RESOLVE_NO_SYMLINKS | RESOLVE_NO_MAGICLINKS;
        const std::string path(rel);
        const long fd = ::syscall(SYS_openat2, root_.get(), path.c_str(), &how, sizeof how);
        if (fd >= 0) {
            openat2_.store(1, std::memory_order_relaxed);
            return static_cast<int>(fd);
        }
        const int err = errno;
        // ENOSYS: old kernel; EPERM: a sandbox that filters unknown calls.
        if (err != ENOSYS && !(err == EPERM && openat2_.load(std::memory_order_relaxed) == 0))
            return -err;
        openat2_.store(-1, std::memory_order_relaxed);
    }
    return openFolderWalk(rel);
}

// Opens one part at a time with O_NOFOLLOW: for a/b, first a from the root, then b from a. Expects
// the plan's normalised path; openFolder has already handled an empty one.
int Destination::openFolderWalk(std::string_view rel) const
{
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
            struct stat st{};
            if (err == ENOTDIR && ::fstatat(at, part.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0
                && S_ISLNK(st.st_mode))
                return -ELOOP;
            return -err;
        }
        // Closes the parent only now that its child is open; at then refers to the new descriptor,
        // which current owns.
        current.reset(fd);
        at = fd;
    }
    return current.release();
}

// Gives both ways of opening a folder the same messages. ELOOP and EXDEV become UnsafePath, since
// openat2 reports a link or a way out of the root with them; the rest become CannotWrite.
Status folderError(int err)
{
    switch (err) {
    case ELOOP:
        return Status::fail(FailureKind::UnsafePath, "a symbolic link is in the way");
    case EXDEV:
        return Status::fail(FailureKind::UnsafePath, "path leads outside the destination");
    case ENOTDIR:
        return Status::fail(FailureKind::CannotWrite, "a file exists where a folder should be");
    default:
        return Status::fail(FailureKind::CannotWrite, systemReason(err));
    }
}

// A folder that already exists is a success, so unpacking into an existing tree works. A link is
// refused even if it points to a folder, because the check does not follow it.
Status makeFolder(int parentFd, std::string_view leaf)
{
    const std::string name(leaf);
    if (::mkdirat(parentFd, name.c_str(), 0777) == 0)
        return {};
    const int err = errno;
    if (err != EEXIST)
        return folderError(err);
    struct stat st{};
    if (::fstatat(parentFd, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0)
        return folderError(errno);
    if (S_ISDIR(st.st_mode))
        return {};
    if (S_ISLNK(st.st_mode))
        return folderError(ELOOP);
    return folderError(ENOTDIR);
}

// O_EXCL makes the call fail if the name is taken, so an existing file is never opened. Up to 16
// names are tried; an error other than EEXIST ends the attempts at once. Mode 0600 holds until
// commit sets the final one.
Status TempFile::create(std::uint64_t random)
{
    for (int attempt = 0; attempt < 16; ++attempt) {
        std::string name = tempName(nextRandom(random));
        const int fd = ::openat(dirFd_, name.c_str(),
                                O_CREAT | O_EXCL | O_NOFOLLOW | O_WRONLY | O_CLOEXEC, 0600);
        if (fd >= 0) {
            fd_.reset(fd);
            tempName_ = std::move(name);
            return {};
        }
        if (errno != EEXIST)
            return Status::fail(FailureKind::CannotWrite, systemReason(errno));
    }
    return Status::fail(FailureKind::CannotWrite, systemReason(EEXIST));
}

// Returns 0 or an errno. write may take fewer bytes than asked: of 100 bytes with 60 taken, the
// next round offers the remaining 40.
int TempFile::write(const std::uint8_t *data, std::size_t len)
{
    while (len > 0) {
        const ssize_t n = ::write(fd_.get(), data, len);
        if (n < 0) {
            if (errno == EINTR)
                continue;
            return errno;
        }
        data += n;
        len -= static_cast<std::size_t>(n);
    }
    return 0;
}

// Call it after the last write, since writing would change the time set here. On failure tempName_
// is kept, so that discard can still remove the file.
Status TempFile::commit(mode_t mode, const timespec &mtime, std::string_view leaf)
{
    const timespec times[2] = {mtime, mtime};
    if (::fchmod(fd_.get(), mode) != 0 || ::futimens(fd_.get(), times) != 0)
        return Status::fail(FailureKind::CannotWrite, systemReason(errno));
    // release gives up the descriptor first, so it is not closed a second time even when close
    // reports an error.
    if (::close(fd_.release()) != 0) // delayed write errors show here on some file systems
        return Status::fail(FailureKind::CannotWrite, systemReason(errno));
    const std::string name(leaf);
    // The rename replaces an existing file or link of that name in one step; a link is replaced
    // itself and its target is not touched.
    if (::renameat(dirFd_, tempName_.c_str(), dirFd_, name.c_str()) != 0) {
        const int err = errno;
        if (err == EISDIR || err == ENOTEMPTY || err == EEXIST)
            return Status::fail(FailureKind::CannotWrite, "a folder exists where a file should be");
        return Status::fail(FailureKind::CannotWrite, systemReason(err));
    }
    // The file now has its final name, so discard must find nothing left to remove.
    tempName_.clear();
    return {};
}

void TempFile::discard()
{
    fd_.reset();
    if (!tempName_.empty()) {
        ::unlinkat(dirFd_, tempName_.c_str(), 0);
        tempName_.clear();
    }
}

// Makes the link under a temporary name and renames it, because symlinkat cannot replace an
// existing entry. attempt runs from 0 to 15, which gives 16 tries.
Status createLink(int dirFd, std::string_view leaf, const std::string &target,
                  const timespec &mtime, std::uint64_t random)
{
    std::string temp;
    for (int attempt = 0;; ++attempt) {
        temp = tempName(nextRandom(random));
        if (::symlinkat(target.c_str(), dirFd, temp.c_str()) == 0)
            break;
        if (errno != EEXIST || attempt == 15)
            return Status::fail(FailureKind::CannotWrite, systemReason(errno));
    }
    const std::string name(leaf);
    if (::renameat(dirFd, temp.c_str(), dirFd, name.c_str()) != 0) {
        // Saved first, as the unlink below may change errno.
        const int err = errno;
        ::unlinkat(dirFd, temp.c_str(), 0);
        if (err == EISDIR || err == ENOTEMPTY || err == EEXIST)
            return Status::fail(FailureKind::CannotWrite, "a folder exists where a link should be");
        return Status::fail(FailureKind::CannotWrite, systemReason(err));
    }
    const timespec times[2] = {mtime, mtime};
    ::utimensat(dirFd, name.c_str(), times, AT_SYMLINK_NOFOLLOW); // cosmetic: failure is fine
    return {};
}

// Works on the open descriptor, so the folder changed is the one the caller opened, whatever its
// path names by then.
Status setFolderAttributes(int folderFd, bool hasMode, mode_t mode, bool hasTime,
                           const timespec &mtime)
{
    if (hasMode && ::fchmod(folderFd, mode) != 0)
        return Status::fail(FailureKind::CannotWrite, systemReason(errno));
    if (hasTime) {
        const timespec times[2] = {mtime, mtime};
        if (::futimens(folderFd, times) != 0)
            return Status::fail(FailureKind::CannotWrite, systemReason(errno));
    }
    return {};
}

mode_t currentUmask()
{
    // Linux 4.7+ shows it in /proc, which leaves the mask untouched for other threads.
    if (FILE *f = std::fopen("/proc/self/status", "re")) {
        char line[256];
        unsigned mask = 0;
        bool found = false;
        // The value is octal: a line with 0022 gives 18, which is 022.
        while (std::fgets(line, sizeof line, f))
            if (std::sscanf(line, "Umask: %o", &mask) == 1) {
                found = true;
                break;
            }
        std::fclose(f);
        if (found)
            return static_cast<mode_t>(mask & 0777);
    }
    // Older kernels: the only way is to set it and put it back.
    static std::mutex mutex;
    // Without the lock, a second call could read the temporary 022 and put that back as the mask.
    std::lock_guard lock(mutex);
    const mode_t mask = ::umask(022);
    ::umask(mask);
    return mask;
}

} // namespace quarrix::archive::detail
