#include "engine/fs/trash.h"

#include "engine/fs/names.h"

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <fcntl.h>
#include <optional>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace quarrix::archive::detail {
namespace {

constexpr std::string_view kInfoSuffix = ".trashinfo";
// A file's name in the trash leaves room for its info file's suffix.
constexpr std::size_t kMaxTrashName = NAME_MAX - kInfoSuffix.size();
// Names tried for one file: "a.zip", "a (2).zip", ...
constexpr int kMaxNumber = 10000;

// An open trash: its two folders, and what its Path= lines are relative to.
struct TrashCan {
    std::string folder; // for messages
    std::string top;    // the file system's top for a trash there; empty for the home trash (absolute paths)
    UniqueFd files;
    UniqueFd info;
};

Status failure(int err, std::string what) {
    Status s = Status::system(err);
    s.reason = std::move(what) + ": " + s.reason;
    s.namesPath = true;
    return s;
}

Status cannotMake(const std::string &folder, int err) { return failure(err, "cannot make the trash folder " + folder); }

std::string parentPath(const std::string &path) {
    const std::size_t slash = path.rfind('/');
    if (slash == std::string::npos)
        return ".";
    return slash == 0 ? "/" : path.substr(0, slash);
}

std::string joined(const std::string &folder, std::string_view leaf) {
    return folder == "/" ? "/" + std::string(leaf) : folder + "/" + std::string(leaf);
}

// $XDG_DATA_HOME/Trash; a relative XDG_DATA_HOME counts as unset.
std::string homeTrashPath() {
    if (const char *data = std::getenv("XDG_DATA_HOME"); data && data[0] == '/')
        return joined(data, "Trash");
    std::string home;
    if (const char *h = std::getenv("HOME"); h && h[0] == '/') {
        home = h;
    } else {
        std::vector<char> buf(16384);
        passwd pw{};
        passwd *found = nullptr;
        if (::getpwuid_r(::getuid(), &pw, buf.data(), buf.size(), &found) == 0 && found && found->pw_dir)
            home = found->pw_dir;
    }
    return joined(home.empty() ? "/" : home, ".local/share/Trash");
}

// The file system of path, or of its nearest folder that exists.
std::optional<dev_t> deviceOfNearest(std::string path) {
    for (;;) {
        struct stat st {};
        if (::stat(path.c_str(), &st) == 0)
            return st.st_dev;
        if (path == "/" || path == ".")
            return std::nullopt;
        path = parentPath(path);
    }
}

// The top folder of the file system dev that holds folder (a real path):
// the last one up whose parent lies on another file system.
std::string topOf(std::string folder, dev_t dev) {
    while (folder != "/") {
        const std::string up = parentPath(folder);
        struct stat st {};
        if (::stat(up.c_str(), &st) != 0 || st.st_dev != dev)
            break;
        folder = up;
    }
    return folder;
}

// Opens the folder leaf of parentFd, making it (for the user alone) when
// it is missing; never through a link.
OpenedFd openOrMake(int parentFd, const std::string &leaf) {
    if (::mkdirat(parentFd, leaf.c_str(), 0700) != 0 && errno != EEXIST)
        return {UniqueFd(), Status::system(errno)};
    const int fd = ::openat(parentFd, leaf.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0)
        return {UniqueFd(), Status::system(errno)};
    return {UniqueFd(fd), {}};
}

bool ownedByUser(int fd) {
    struct stat st {};
    return ::fstat(fd, &st) == 0 && st.st_uid == ::getuid();
}

Status openParts(UniqueFd trash, TrashCan &can) {
    for (auto [leaf, fd] : {std::pair{"files", &can.files}, std::pair{"info", &can.info}}) {
        OpenedFd part = openOrMake(trash.get(), leaf);
        if (!part.status.ok())
            return cannotMake(joined(can.folder, leaf), part.status.error);
        *fd = std::move(part.fd);
    }
    return {};
}

// The user's own trash; the folders up to it are the user's, links and all.
Status openHomeTrash(TrashCan &can) {
    can.folder = homeTrashPath();
    for (std::size_t i = 1; i <= can.folder.size(); ++i) {
        if (i < can.folder.size() && can.folder[i] != '/')
            continue;
        const std::string up = can.folder.substr(0, i);
        struct stat st {};
        if (::stat(up.c_str(), &st) != 0 && (errno != ENOENT || (::mkdir(up.c_str(), 0700) != 0 && errno != EEXIST)))
            return cannotMake(can.folder, errno);
    }
    const int fd = ::open(can.folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0)
        return cannotMake(can.folder, errno);
    return openParts(UniqueFd(fd), can);
}

// The trash at the top of another file system, which other users may write
// to: the administrator's shared .Trash only when it is a real folder with
// the sticky bit (no user can then take another's folder away), else the
// user's own .Trash-$UID; either one only when it is the user's.
Status openTopTrash(const std::string &top, TrashCan &can) {
    can.top = top;
    const UniqueFd topFd(::open(top.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (!topFd.valid())
        return cannotMake(joined(top, ".Trash-" + std::to_string(::getuid())), errno);
    const std::string uid = std::to_string(::getuid());
    struct stat shared {};
    if (::fstatat(topFd.get(), ".Trash", &shared, AT_SYMLINK_NOFOLLOW) == 0 && S_ISDIR(shared.st_mode)
        && (shared.st_mode & S_ISVTX) != 0) {
        const UniqueFd sharedFd(::openat(topFd.get(), ".Trash", O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
        if (sharedFd.valid()) {
            OpenedFd own = openOrMake(sharedFd.get(), uid);
            if (own.status.ok() && ownedByUser(own.fd.get())) {
                can.folder = joined(top, ".Trash/" + uid);
                return openParts(std::move(own.fd), can);
            }
        }
    }
    can.folder = joined(top, ".Trash-" + uid);
    OpenedFd own = openOrMake(topFd.get(), ".Trash-" + uid);
    if (!own.status.ok())
        return cannotMake(can.folder, own.status.error);
    if (!ownedByUser(own.fd.get()))
        return Status{FailureKind::CannotWrite, "the trash folder " + can.folder + " belongs to another user", EPERM,
                      true};
    return openParts(std::move(own.fd), can);
}

// Path= holds the bytes of the path with all but letters, digits, "-._~"
// and the separators escaped as in URLs.
std::string percentEncoded(std::string_view path) {
    static constexpr char kHex[] = "0123456789ABCDEF";
    std::string out;
    for (const char ch : path) {
        const auto c = static_cast<unsigned char>(ch);
        if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' || c == '.'
            || c == '_' || c == '~' || c == '/') {
            out += ch;
        } else {
            out += '%';
            out += kHex[c >> 4];
            out += kHex[c & 15];
        }
    }
    return out;
}

std::string trashInfo(const std::string &path, const TrashCan &can) {
    std::string shown = path;
    if (!can.top.empty())
        shown = can.top == "/" ? path.substr(1) : path.substr(can.top.size() + 1); // relative to the top
    // Not time(): its coarse clock may still say the second before.
    const std::time_t now = currentTime().tv_sec;
    std::tm local{};
    char date[32] = "";
    if (::localtime_r(&now, &local))
        std::strftime(date, sizeof date, "%Y-%m-%dT%H:%M:%S", &local);
    return "[Trash Info]\nPath=" + percentEncoded(shown) + "\nDeletionDate=" + date + "\n";
}

// "a.zip", then "a (2).zip", ...; a name too long for its info file loses
// the end of its stem (whole characters), not its extension or number.
std::string trashName(const std::string &leaf, int n) {
    std::string name = n == 1 ? leaf : numberedName(leaf, n);
    if (name.size() <= kMaxTrashName)
        return name;
    const std::size_t dot = leaf.rfind('.');
    const std::string ext =
        dot != std::string::npos && dot > 0 && leaf.size() - dot <= 16 ? leaf.substr(dot) : std::string();
    const std::string number = n == 1 ? std::string() : " (" + std::to_string(n) + ")";
    std::size_t keep = kMaxTrashName - ext.size() - number.size();
    while (keep > 0 && (static_cast<unsigned char>(leaf[keep]) & 0xc0) == 0x80)
        --keep;
    return leaf.substr(0, keep) + number + ext;
}

Status writeAll(int fd, const std::string &text) {
    for (std::size_t done = 0; done < text.size();) {
        const ssize_t n = ::write(fd, text.data() + done, text.size() - done);
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0)
            return Status::system(errno);
        done += static_cast<std::size_t>(n);
    }
    return {};
}

// 0, EEXIST when to is taken, or why the rename failed.
int renameWithoutReplacing(int fromFd, const std::string &from, int toFd, const std::string &to) {
    if (::renameat2(fromFd, from.c_str(), toFd, to.c_str(), RENAME_NOREPLACE) == 0)
        return 0;
    if (errno != EINVAL && errno != ENOSYS)
        return errno;
    // A file system without it (some FUSE ones): looked at, then taken; the
    // trash folder is the user's own.
    struct stat st {};
    if (::fstatat(toFd, to.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0)
        return EEXIST;
    return ::renameat(fromFd, from.c_str(), toFd, to.c_str()) == 0 ? 0 : errno;
}

} // namespace

Status moveToTrash(const std::string &path, TrashedFile *trashed) {
    const std::string leaf = std::string(leafOf(path));
    const std::string cannotMove = "cannot move " + leaf;
    if (leaf.empty() || leaf == "." || leaf == "..")
        return failure(EINVAL, cannotMove);
    char real[PATH_MAX];
    if (!::realpath(parentPath(path).c_str(), real))
        return failure(errno, cannotMove);
    const std::string folder = real;
    UniqueFd folderFd(::open(real, O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    struct stat st {};
    if (!folderFd.valid() || ::fstatat(folderFd.get(), leaf.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0)
        return failure(errno, cannotMove);

    // By a rename only: the trash on the file's own file system.
    TrashCan can;
    const std::string home = homeTrashPath();
    const std::optional<dev_t> homeDevice = deviceOfNearest(home);
    Status s =
        homeDevice && *homeDevice == st.st_dev ? openHomeTrash(can) : openTopTrash(topOf(folder, st.st_dev), can);
    if (!s.ok())
        return s;

    const std::string info = trashInfo(joined(folder, leaf), can);
    for (int n = 1; n <= kMaxNumber; ++n) {
        const std::string name = trashName(leaf, n);
        const std::string infoName = name + std::string(kInfoSuffix);
        // The info file first, made anew: it reserves the name.
        const UniqueFd infoFd(
            ::openat(can.info.get(), infoName.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600));
        if (!infoFd.valid() && errno == EEXIST)
            continue;
        if (!infoFd.valid())
            return failure(errno, "cannot write " + joined(can.folder, "info/" + infoName));
        if (Status w = writeAll(infoFd.get(), info); !w.ok()) {
            ::unlinkat(can.info.get(), infoName.c_str(), 0);
            return failure(w.error, "cannot write " + joined(can.folder, "info/" + infoName));
        }
        const int err = renameWithoutReplacing(folderFd.get(), leaf, can.files.get(), name);
        if (err != 0)
            ::unlinkat(can.info.get(), infoName.c_str(), 0);
        if (err == EEXIST)
            continue; // a file without its info file holds the name
        if (err != 0)
            return failure(err, cannotMove);
        if (trashed)
            *trashed = TrashedFile{std::move(folderFd), leaf, std::move(can.files), std::move(can.info), name};
        return {};
    }
    return failure(EEXIST, cannotMove);
}

Status takeBackFromTrash(const TrashedFile &trashed) {
    if (const int err =
            renameWithoutReplacing(trashed.files.get(), trashed.name, trashed.fromFolder.get(), trashed.fromLeaf))
        return failure(err, "cannot move " + trashed.fromLeaf + " back");
    ::unlinkat(trashed.info.get(), (trashed.name + std::string(kInfoSuffix)).c_str(), 0);
    return {};
}

} // namespace quarrix::archive::detail
