// Fuzz target: extracts each input as an archive into a scratch folder and
// checks that nothing appeared outside it and no temporary file stayed.
//
// Layout, made once per process:
//   <root>/input.zip           the input
//   <root>/sandbox/sentinel    must stay as it is
//   <root>/sandbox/scratch/    the destination, emptied after each input
#include "engine/batch.h"
#include "engine/codec/inflate_parallel.h"
#include "engine/extract.h"

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <optional>
#include <set>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

// fuzz_blocks.cpp: the input as a raw stream, decoded serially and on threads.
void fuzzRawStream(const std::string &path, const std::uint8_t *data, std::size_t size);
void fuzzRawDeflate(const std::uint8_t *data, std::size_t size);

namespace {

constexpr char kSentinelText[] = "sentinel: must not change\n";

[[noreturn]] void finding(const char *what, const std::string &detail = {}) {
    std::fprintf(stderr, "fuzz_extract: %s %s\n", what, detail.c_str());
    std::abort();
}

// The engine's temporary names, ".quarrix-<16 hex digits>.part", written
// out again here so that a change there does not hide leftovers.
bool isTempName(const std::string &name) {
    if (name.size() != 9 + 16 + 5 || name.rfind(".quarrix-", 0) != 0 || name.compare(25, 5, ".part") != 0)
        return false;
    return name.find_first_not_of("0123456789abcdef", 9) == 25;
}

struct Places {
    std::string root, archive, sandbox, sentinel, scratch;
};

void writeAll(const std::string &path, const std::uint8_t *data, std::size_t size) {
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    if (fd < 0)
        finding("cannot write", path);
    while (size > 0) {
        const ssize_t n = ::write(fd, data, size);
        if (n <= 0)
            finding("cannot write", path);
        data += n;
        size -= static_cast<std::size_t>(n);
    }
    ::close(fd);
}

const Places &places() {
    static const Places made = [] {
        Places p;
        const char *tmp = std::getenv("TMPDIR");
        std::string pattern = std::string(tmp && *tmp ? tmp : "/tmp") + "/quarrix-fuzz-XXXXXX";
        if (!::mkdtemp(pattern.data()))
            finding("mkdtemp failed", std::strerror(errno));
        p.root = pattern;
        p.archive = p.root + "/input.zip";
        p.sandbox = p.root + "/sandbox";
        p.sentinel = p.sandbox + "/sentinel";
        p.scratch = p.sandbox + "/scratch";
        ::mkdir(p.sandbox.c_str(), 0700);
        ::mkdir(p.scratch.c_str(), 0700);
        writeAll(p.sentinel, reinterpret_cast<const std::uint8_t *>(kSentinelText), sizeof kSentinelText - 1);
        return p;
    }();
    return made;
}

std::set<std::string> namesIn(const std::string &folder) {
    std::set<std::string> names;
    DIR *d = ::opendir(folder.c_str());
    if (!d)
        finding("cannot list", folder);
    while (dirent *e = ::readdir(d))
        if (std::strcmp(e->d_name, ".") != 0 && std::strcmp(e->d_name, "..") != 0)
            names.insert(e->d_name);
    ::closedir(d);
    return names;
}

// Empties the folder dirFd, checking for temporary files on the way.
// Folders the archive made unreadable are opened up first.
void emptyFolder(int dirFd, const std::string &where) {
    DIR *d = ::fdopendir(dirFd);
    if (!d)
        finding("cannot list", where);
    while (dirent *e = ::readdir(d)) {
        const std::string name = e->d_name;
        if (name == "." || name == "..")
            continue;
        if (isTempName(name))
            finding("temporary file left:", where + "/" + name);
        struct stat st {};
        if (::fstatat(dirFd, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0)
            finding("cannot stat", where + "/" + name);
        if (S_ISDIR(st.st_mode)) {
            ::fchmodat(dirFd, name.c_str(), 0700, 0);
            const int sub = ::openat(dirFd, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
            if (sub < 0)
                finding("cannot open", where + "/" + name);
            emptyFolder(sub, where + "/" + name);
            if (::unlinkat(dirFd, name.c_str(), AT_REMOVEDIR) != 0)
                finding("cannot remove", where + "/" + name);
        } else if (::unlinkat(dirFd, name.c_str(), 0) != 0) {
            finding("cannot remove", where + "/" + name);
        }
    }
    ::closedir(d);
}

void checkOutside(const Places &p) {
    if (namesIn(p.root) != std::set<std::string>{"input.zip", "sandbox"})
        finding("something appeared beside the sandbox in", p.root);
    if (namesIn(p.sandbox) != std::set<std::string>{"scratch", "sentinel"})
        finding("something appeared in the sandbox", p.sandbox);
    struct stat st {};
    if (::lstat(p.scratch.c_str(), &st) != 0 || !S_ISDIR(st.st_mode))
        finding("the scratch folder was replaced", p.scratch);
    char buf[sizeof kSentinelText] = {};
    const int fd = ::open(p.sentinel.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
    const ssize_t n = fd >= 0 ? ::read(fd, buf, sizeof buf) : -1;
    if (fd >= 0)
        ::close(fd);
    if (n != static_cast<ssize_t>(sizeof kSentinelText - 1) || std::memcmp(buf, kSentinelText, n) != 0)
        finding("the sentinel changed", p.sentinel);
}

void removeAll() {
    const Places &p = places();
    const int fd = ::open(p.scratch.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (fd >= 0)
        emptyFolder(fd, p.scratch);
    ::rmdir(p.scratch.c_str());
    ::unlink(p.sentinel.c_str());
    ::rmdir(p.sandbox.c_str());
    ::unlink(p.archive.c_str());
    ::rmdir(p.root.c_str());
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int *, char ***) {
    quarrix::archive::prepareProcess();
    // Deflated entries of any size inflate in parallel on two threads, in
    // chunks small enough that inputs of a few KiB have several.
    quarrix::archive::detail::parallelInflateTuning().minCompressed = 64;
    quarrix::archive::detail::parallelInflateTuning().chunkBytes = 512;
    places();
    std::atexit(removeAll);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size) {
    const Places &p = places();
    writeAll(p.archive, data, size);
    quarrix::archive::Options options;
    // Both the single-worker path and the parallel one, chosen by the input.
    options.threads = size > 0 && (data[size - 1] & 1) ? 2 : 1;
    // A fixed password, so that the decryption paths are reached (seeds
    // made with it open); once per archive, as a person would answer.
    options.password = [](const quarrix::archive::PasswordRequest &request) {
        return request.previousWasWrong ? std::nullopt : std::optional(quarrix::archive::Secret("fuzz"));
    };
    const auto check = [](const quarrix::archive::Outcome &o) {
        if (o.ok && (o.entriesNotExtracted != 0 || !o.problems.empty()))
            finding("a complete outcome with problems");
        if (!o.ok && o.reason.empty())
            finding("failure without a reason");
    };
    // QUARRIX_FUZZ_BATCH=1: every input as a batch of two with own folders
    // on, for a run that tries the archives in flight alone.
    static const bool alwaysBatch = std::getenv("QUARRIX_FUZZ_BATCH") != nullptr;
    if (alwaysBatch || (size > 0 && (data[size - 1] & 2))) {
        // The archive twice in one run, at once: the second meets every file
        // of the first, as replaced or kept beside it, and may go into a
        // folder of its own; what both write is worked out from the input.
        options.existingDefault = size > 0 && (data[size - 1] & 4) ? quarrix::archive::ExistingAnswer::Replace
                                                                   : quarrix::archive::ExistingAnswer::KeepBoth;
        options.ownFolder = alwaysBatch || (size > 0 && (data[size - 1] & 8) != 0);
        options.threads = 2; // threads bound the archives at once: two, for both at once
        quarrix::archive::Batch batch({p.archive, p.archive}, p.scratch, options, 2);
        check(batch.wait(0));
        check(batch.wait(1));
    } else {
        check(quarrix::archive::extractArchive(p.archive, p.scratch, options));
    }
    checkOutside(p);
    ::chmod(p.scratch.c_str(), 0700);
    const int fd = ::open(p.scratch.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0)
        finding("cannot open", p.scratch);
    emptyFolder(fd, p.scratch);
    fuzzRawStream(p.archive, data, size);
    fuzzRawDeflate(data, size);
    return 0;
}
