#include "engine/fs/posix_publish.h"

#include <cerrno>
#include <cstdio>
#include <fcntl.h>
#include <mutex>
#include <sys/stat.h>
#include <unistd.h>
#include <unordered_set>

namespace quarrix::archive::detail {

std::string tempName(std::uint64_t random) {
    char buf[64];
    std::snprintf(buf, sizeof buf, "%.*s%016llx%.*s", int(kTempPrefix.size()), kTempPrefix.data(),
                  static_cast<unsigned long long>(random), int(kTempSuffix.size()), kTempSuffix.data());
    return buf;
}

std::uint64_t nextRandom(std::uint64_t &state) {
    // splitmix64: cheap, and enough to avoid clashes between our own names.
    std::uint64_t z = (state += 0x9e3779b97f4a7c15ull);
    z = (z ^ (z >> 30)) * 0xbf58476d1ce4e5b9ull;
    z = (z ^ (z >> 27)) * 0x94d049bb133111ebull;
    return z ^ (z >> 31);
}

namespace {

struct HeldNames {
    std::mutex mutex;
    std::unordered_set<std::string> names;
};

HeldNames &heldNames() {
    static HeldNames held;
    return held;
}

} // namespace

void holdTempName(const std::string &name) {
    HeldNames &h = heldNames();
    std::lock_guard lock(h.mutex);
    h.names.insert(name);
}

void releaseTempName(const std::string &name) {
    HeldNames &h = heldNames();
    std::lock_guard lock(h.mutex);
    h.names.erase(name);
}

bool isHeldTempName(const std::string &name) {
    HeldNames &h = heldNames();
    std::lock_guard lock(h.mutex);
    return h.names.count(name) != 0;
}

namespace {

// The file system has no such call, or not for this folder: the next way down.
bool unsupported(int err) {
    return err == EINVAL || err == ENOSYS || err == EOPNOTSUPP || err == EPERM || err == EMLINK;
}

// The weakest way, for file systems without hard links or a rename that
// refuses to replace (exFAT and FAT through FUSE): the name is reserved
// with an empty file of our own, made with O_EXCL so that a file that
// appeared meanwhile is never touched, then the finished file is renamed
// over it. The empty file exists for the two calls in between only; should
// the rename fail, it is removed again if it is still ours and empty.
int reserveThenRename(int dirFd, const std::string &temp, const std::string &name) {
    const int fd = ::openat(dirFd, name.c_str(), O_CREAT | O_EXCL | O_WRONLY | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0)
        return errno;
    struct stat ours {};
    const bool known = ::fstat(fd, &ours) == 0;
    ::close(fd);
    if (::renameat(dirFd, temp.c_str(), dirFd, name.c_str()) == 0)
        return 0;
    const int err = errno;
    struct stat now {};
    if (known && ::fstatat(dirFd, name.c_str(), &now, AT_SYMLINK_NOFOLLOW) == 0 && now.st_dev == ours.st_dev
        && now.st_ino == ours.st_ino && now.st_size == 0)
        ::unlinkat(dirFd, name.c_str(), 0);
    return err;
}

} // namespace

int publishUnlessTaken(int dirFd, const std::string &temp, const std::string &name, PublishPath way) {
    if (way <= PublishPath::RenameNoReplace) {
        if (::renameat2(dirFd, temp.c_str(), dirFd, name.c_str(), RENAME_NOREPLACE) == 0)
            return 0;
        if (!unsupported(errno))
            return errno;
    }
    if (way <= PublishPath::HardLink) {
        if (::linkat(dirFd, temp.c_str(), dirFd, name.c_str(), 0) == 0) {
            ::unlinkat(dirFd, temp.c_str(), 0);
            return 0;
        }
        if (!unsupported(errno))
            return errno;
    }
    return reserveThenRename(dirFd, temp, name);
}

} // namespace quarrix::archive::detail
