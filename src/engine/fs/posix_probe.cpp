// Finding out what a destination's file system can hold, by trying it
// once with temporary files of our own. What the probe found:
//
//   file system               O_TMPFILE  RENAME_NOREPLACE  link  modes  times  links  case   publish path
//   ext4, tmpfs               yes        yes               yes   yes    1 ns   yes    kept   Unnamed
//   NTFS (ntfs-3g, FUSE)      no         no (EINVAL)       yes   no     100 ns yes    kept   HardLink
//   exFAT (exfat-fuse)        no         no (EINVAL)       no    no     1 s    no     folded Placeholder
//
// The kernel's own vfat and exfat drivers (not on the machines this was
// measured on) take RENAME_NOREPLACE but no hard links, by their code:
// RenameNoReplace there.
//
// The strongest way that works is taken: a file without a name cannot be
// seen at all until it is whole; a rename that refuses to replace puts a
// whole file in place in one step; a hard link does the same in two (the
// temporary name goes afterwards); the placeholder is the weakest, see
// posix_publish.cpp. Whatever the way, a name that is taken is never
// replaced without the caller's answer.
//
// FUSE file systems all report one type to statfs, so a Windows drive's
// rules on names are found out the same way, from the errno of a name
// Windows refuses (NTFS through ntfs-3g -o windows_names: EINVAL; exFAT
// through FUSE: ENOENT); the kernel's own FAT, exFAT, NTFS and SMB clients
// are known by their type.
#include "engine/fs/posix_publish.h"
#include "engine/fs/safe_fs.h"

#include <cerrno>
#include <cstdio>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/vfs.h>
#include <unistd.h>
#include <vector>

namespace quarrix::archive::detail {
namespace {

bool isWindowsFileSystem(long type) {
    switch (static_cast<unsigned long>(type) & 0xffffffffu) {
    case 0x4d44u:     // FAT (vfat, msdos)
    case 0x2011bab0u: // exFAT
    case 0x5346544eu: // NTFS (the old kernel driver)
    case 0x7366746eu: // NTFS (ntfs3)
    case 0xff534d42u: // CIFS
    case 0xfe534d42u: // SMB2
    case 0x517bu:     // SMB
        return true;
    default: return false;
    }
}

// The probe's files, removed again whatever happens.
class ProbeFiles {
public:
    ProbeFiles(int dirFd, std::uint64_t random) : dir_(dirFd), random_(random) {}
    ~ProbeFiles() {
        for (const std::string &name : made_)
            ::unlinkat(dir_, name.c_str(), 0);
    }
    ProbeFiles(const ProbeFiles &) = delete;
    ProbeFiles &operator=(const ProbeFiles &) = delete;

    std::string freshName() { return tempName(nextRandom(random_)); }
    // Makes an empty file; 0 or errno. With fd, it stays open there.
    int create(const std::string &name, int *fd = nullptr) {
        const int f = ::openat(dir_, name.c_str(), O_CREAT | O_EXCL | O_WRONLY | O_NOFOLLOW | O_CLOEXEC, 0600);
        if (f < 0)
            return errno;
        made_.push_back(name);
        if (fd)
            *fd = f;
        else
            ::close(f);
        return 0;
    }
    void made(const std::string &name) { made_.push_back(name); }
    void renamed(const std::string &from, const std::string &to) {
        for (std::string &name : made_)
            if (name == from)
                name = to;
    }

private:
    int dir_;
    std::uint64_t random_;
    std::vector<std::string> made_;
};

// Whether a file without a name can be made here and then given one.
bool makesUnnamedFiles(int dirFd, ProbeFiles &files) {
    // Linked through /proc: without it (a chroot, a sandbox) files are named from the start.
    if (::access("/proc/self/fd", X_OK) != 0)
        return false;
    const UniqueFd fd(::openat(dirFd, ".", O_TMPFILE | O_WRONLY | O_CLOEXEC, 0600));
    if (!fd.valid())
        return false;
    char path[64];
    std::snprintf(path, sizeof path, "/proc/self/fd/%d", fd.get());
    const std::string name = files.freshName();
    if (::linkat(AT_FDCWD, path, dirFd, name.c_str(), AT_SYMLINK_FOLLOW) != 0)
        return false;
    files.made(name);
    return true;
}

PublishPath strongestPublishing(int dirFd, ProbeFiles &files, std::string &probe) {
    if (makesUnnamedFiles(dirFd, files))
        return PublishPath::Unnamed;
    // Onto a free name: FUSE refuses the flag only there (the kernel itself answers EEXIST for a taken one).
    const std::string moved = files.freshName();
    if (::renameat2(dirFd, probe.c_str(), dirFd, moved.c_str(), RENAME_NOREPLACE) == 0) {
        files.renamed(probe, moved);
        probe = moved;
        return PublishPath::RenameNoReplace;
    }
    const std::string linked = files.freshName();
    if (::linkat(dirFd, probe.c_str(), dirFd, linked.c_str(), 0) == 0) {
        files.made(linked);
        return PublishPath::HardLink;
    }
    return PublishPath::Placeholder;
}

// What a time set on the file comes back as: 1 ns, 100 ns, 10 ms, 1 s, 2 s.
long timeResolution(int fd) {
    const timespec wanted{1000000001, 123456789}; // an odd second: a 2-second clock drops it
    const timespec times[2] = {wanted, wanted};
    struct stat st {};
    if (::futimens(fd, times) != 0 || ::fstat(fd, &st) != 0)
        return 0;
    if (st.st_mtim.tv_sec != wanted.tv_sec)
        return 2000000000;
    long resolution = 1;
    while (resolution < 1000000000 && wanted.tv_nsec - wanted.tv_nsec % resolution != st.st_mtim.tv_nsec)
        resolution *= 10;
    return resolution;
}

bool keepsModes(int fd) {
    struct stat st {};
    return ::fchmod(fd, 0640) == 0 && ::fstat(fd, &st) == 0 && (st.st_mode & 07777) == 0640;
}

bool holdsLinks(int dirFd, ProbeFiles &files) {
    const std::string name = files.freshName();
    if (::symlinkat("probe", dirFd, name.c_str()) != 0)
        return false;
    files.made(name);
    return true;
}

bool findsUnder(int dirFd, const std::string &other) {
    struct stat st {};
    return ::fstatat(dirFd, other.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0;
}

std::string upperCase(std::string name) {
    for (char &c : name)
        if (c >= 'a' && c <= 'z')
            c = static_cast<char>(c - 'a' + 'A');
    return name;
}

// "é" decomposed (e and a combining accent) found as "é" composed.
bool normalisesNames(int dirFd, ProbeFiles &files) {
    const std::string hex = files.freshName().substr(kTempPrefix.size(), 16);
    const std::string prefix = std::string(kTempPrefix) + hex;
    if (files.create(prefix + "e\xcc\x81" + std::string(kTempSuffix)) != 0)
        return false;
    return findsUnder(dirFd, prefix + "\xc3\xa9" + std::string(kTempSuffix));
}

// Whether a name with '?' is refused as Windows refuses it.
bool refusesWindowsCharacters(ProbeFiles &files) {
    const std::string name = files.freshName();
    const int err = files.create(name.substr(0, name.size() - kTempSuffix.size()) + "?" + std::string(kTempSuffix));
    return err == EINVAL || err == ENOENT || err == EILSEQ;
}

// Whether a name of 270 bytes in 150 UTF-16 units is taken: the length
// counts UTF-16 units, as on FAT, exFAT and NTFS.
bool countsUtf16(ProbeFiles &files) {
    std::string name = files.freshName();
    std::string accents;
    for (int i = 0; i < 120; ++i)
        accents += "\xc3\xa9";
    name.insert(kTempPrefix.size(), accents);
    return files.create(name) == 0;
}

} // namespace

DestinationTraits probeDestination(int dirFd, std::uint64_t random, bool &complete) {
    DestinationTraits t;
    ProbeFiles files(dirFd, random);
    std::string probeName = files.freshName();
    int fd = -1;
    complete = files.create(probeName, &fd) == 0;
    if (!complete)
        return t; // not writable: what is written fails for that, and the next run asks again
    const UniqueFd probeFd(fd);
    struct statfs fs {};
    t.windowsNames = ::fstatfs(dirFd, &fs) == 0 && isWindowsFileSystem(fs.f_type);
    t.publish = strongestPublishing(dirFd, files, probeName);
    t.keepsModes = keepsModes(probeFd.get());
    t.timeResolutionNs = timeResolution(probeFd.get());
    t.keepsTimes = t.timeResolutionNs != 0;
    t.holdsLinks = holdsLinks(dirFd, files);
    t.ignoresCase = findsUnder(dirFd, upperCase(probeName)); // our names are lower case
    t.normalisesNames = normalisesNames(dirFd, files);
    t.windowsNames = t.windowsNames || refusesWindowsCharacters(files);
    t.lengthInUtf16 = countsUtf16(files);
    const long nameMax = ::fpathconf(dirFd, _PC_NAME_MAX);
    t.maxNameLength = nameMax > 0 && nameMax < 255 ? static_cast<std::size_t>(nameMax) : 255;
    return t;
}

} // namespace quarrix::archive::detail
