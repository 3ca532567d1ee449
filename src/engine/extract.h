// The archive engine: unpacks one ZIP archive into one folder.
//
// Plain C++ without Qt, so that the window's Zip component, the command-line
// driver, the benchmark and the fuzz target all share it. Any number of
// extractions may run at once on different threads; they share a
// process-wide pool of worker threads, and each thread keeps its decoding
// buffers (a scratch per thread) from one archive to the next.
#pragma once

#include "engine/secret.h"

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace quarrix::archive {

// Why an entry or an archive was not extracted. Kept apart so that callers
// and tests can tell the kinds of failure without parsing the reason text.
enum class FailureKind {
    None,
    NotZip,            // the file is not a ZIP archive at all
    Damaged,           // a ZIP archive whose structure or data is broken
    UnsupportedMethod, // a compression method we cannot decode
    Encrypted,         // needs a password
    UnsafePath,        // would be written outside the destination
    CrcError,          // data decoded but its CRC-32 or size is wrong
    CannotRead,        // the archive file could not be read (an I/O error, a drive gone)
    CannotWrite,       // the file system refused (disk full, permission, name)
    OutOfMemory,       // memory ran out while extracting
    Cancelled,         // the caller asked us to stop
};

// One entry that was not extracted, and why.
struct EntryProblem {
    std::string name; // the entry's name as stored in the archive (UTF-8)
    FailureKind kind = FailureKind::None;
    std::string reason; // short, human: "unsupported compression method 9 (Deflate64)"
};

// One entry extracted under another name than the archive gives it,
// because the destination cannot hold that name as it is.
struct RenamedEntry {
    std::string name;     // as stored in the archive
    std::string storedAs; // the path written, relative to the destination
    std::string reason;   // "differs only in letter case from another entry"
    // The destination's rules on names made it; false for a name that no
    // destination takes as it stands ("drive prefix removed").
    bool forDestination = true;
};

// A .zip file among the extracted ones that was not unpacked in turn.
struct InnerArchiveLeft {
    std::string path; // relative to the destination: "docs/bundle.zip"
    // Deeper than Options::nested unpacks; else reason says why it failed
    // ("damaged archive: ...") and the folder made for it keeps what came of it.
    bool tooDeep = false;
    std::string reason;
};

struct Outcome {
    bool ok = true;                       // every entry was extracted
    FailureKind kind = FailureKind::None; // kind of the first failure
    std::string reason;                   // the first failure, short and human
    std::uint64_t entriesExtracted = 0;   // files, folders and links written
    std::uint64_t entriesNotExtracted = 0;
    std::uint64_t entriesSkipped = 0;     // files that existed already and were left as they were
    std::vector<std::string> skipped;     // their names as stored in the archive, in archive order
    std::vector<std::string> replaced;    // entries that replaced a file there, by name, in archive order
    std::vector<RenamedEntry> keptBeside; // entries kept beside a file there, under another name
    std::vector<EntryProblem> problems;   // one per entry not extracted
    std::vector<RenamedEntry> renamed;    // extracted, but under another name
    // What made the destination rename entries, when it is a kind of drive
    // the user may not know the rules of: "a Windows drive"; else empty.
    std::string renamedFor;
    // With Options::nested: the .zip files it held (and they held) that were
    // unpacked into folders of their own and removed, and those left as files.
    std::uint64_t innerArchivesUnpacked = 0;
    std::vector<InnerArchiveLeft> innerArchivesLeft;
    // Attributes the destination does not store, each said once:
    // "permissions not kept: the destination does not store them".
    std::vector<std::string> notKept;
    // The code page that names stored without the UTF-8 flag were read in
    // ("CP437", "CP932", ...); empty when every name was UTF-8 or ASCII.
    std::string codePage;
    // With Options::ownFolder: the folder made for the archive, relative to
    // the destination; empty when it went straight into the destination.
    std::string folder;
    // macOS metadata files left out (see Options::keepMacMetadata), by name
    // as stored, in archive order; no failures. Folders of it are not named.
    std::vector<std::string> leftOut;
    // The files the archive was read from: a split archive's segments in
    // disk order, then the file holding its end records (the path given).
    std::vector<std::string> archiveFiles;
};

struct Progress {
    std::string_view entryName; // valid only during the callback
    std::uint64_t entryBytesDone = 0;
    std::uint64_t entryBytesTotal = 0;
    std::uint64_t archiveBytesDone = 0;  // uncompressed bytes of all entries
    std::uint64_t archiveBytesTotal = 0; // declared uncompressed total
    int percent = 0;                     // 0..100, never goes down; 100 at the end of a complete archive
};

// Called with progress reports. Never called by two threads at once, but
// possibly from a thread other than the caller's.
using ProgressCallback = std::function<void(const Progress &)>;

// What the engine says when it needs a password for an archive's
// encrypted entries.
struct PasswordRequest {
    std::string archivePath;
    // The password given last did not open the archive's entries.
    bool previousWasWrong = false;
};

// Returns the password to try, or nothing to give up on the archive's
// encrypted entries ("encrypted: no password given", or "encrypted: wrong
// password" after a wrong one). Called on the extracting thread before any
// encrypted entry is written, and again after each wrong password; the
// caller decides how many tries it allows.
using PasswordCallback = std::function<std::optional<Secret>(const PasswordRequest &)>;

namespace detail {
struct HeldFolderTraits;
} // namespace detail

// The destination folder held open for a run of several archives, so that
// each of them lands in that very folder, even when its path names another
// one (a link swapped in) by the time a later archive starts.
class HeldFolder {
public:
    // Nullptr when the folder cannot be opened; error then says why.
    static std::shared_ptr<const HeldFolder> open(const std::string &path, std::string &error);
    ~HeldFolder();
    HeldFolder(const HeldFolder &) = delete;
    HeldFolder &operator=(const HeldFolder &) = delete;

    const std::string &path() const { return path_; }
    int descriptor() const { return fd_; }
    // What the engine found out about the folder's file system, once for the run.
    detail::HeldFolderTraits &traits() const { return *traits_; }

private:
    HeldFolder(std::string path, int fd);
    std::string path_;
    int fd_;
    std::unique_ptr<detail::HeldFolderTraits> traits_;
};

// A file the archive would write where the destination holds one already.
struct ExistingFile {
    std::string path; // as it would be written, relative to the destination
    std::uint64_t existingSize = 0;
    std::int64_t existingMtime = 0; // seconds since 1970
    std::uint64_t newSize = 0;
    std::int64_t newMtime = 0;
};

// What to do with a file that exists already. Replace goes through a
// temporary file like any write, so the old file stays whole until the new
// one is complete; Keep Both writes the new one as "name (2).ext", "(3)", ...
enum class ExistingAnswer { Replace, Skip, KeepBoth };

// Asked once per such file, on the extracting threads (never two at once),
// before its data is written. Not asked for an existing file that holds
// the same bytes (decoded and compared): that one is left as it is.
using ExistingCallback = std::function<ExistingAnswer(const ExistingFile &)>;

struct Options {
    // Worker threads; 0 lets the engine choose from the archive and machine.
    int threads = 0;
    // Checked between blocks; once set, extraction stops soon and removes
    // its temporary files. The outcome then has kind Cancelled.
    const std::atomic<bool> *cancel = nullptr;
    ProgressCallback progress;
    // Gives every file a temporary name of its own while it is written, as
    // on file systems without unnamed temporary files (O_TMPFILE), so that
    // tests can reach that way of writing on any file system.
    bool namedTemporaryFiles = false;
    // For tests too: files get their names no more strongly than this, as
    // on file systems that offer no more (0, the default: the strongest the
    // destination offers; 1: a temporary name renamed without replacing;
    // 2: a hard link to it; 3: the name reserved empty, then renamed over).
    int publishing = 0;
    // Asked when the archive has encrypted entries; without it they fail
    // as "encrypted (password needed)".
    PasswordCallback password;
    // Files that exist already: asked, or without a callback, this answer
    // for all of them.
    ExistingCallback existing;
    ExistingAnswer existingDefault = ExistingAnswer::Skip;
    // Extracts into a new folder named after the archive ("photos.zip" ->
    // "photos/", "photos (2)/" when taken), unless the archive keeps itself
    // apart already: a single file, or everything in one top-level folder.
    bool ownFolder = false;
    // What macOS's archiver adds for Finder: every entry in a __MACOSX
    // folder, .DS_Store files, and "._NAME" files whose data starts as
    // AppleDouble files do. Left out unless kept: not written, named in
    // Outcome::leftOut, and not counted by ownFolder's rule.
    bool keepMacMetadata = false;
    // The destination of the run, held open: used instead of opening
    // destFolder by its path again (it must be the same folder).
    std::shared_ptr<const HeldFolder> heldDestination;
    // Unpacks each .zip file it extracts too, where it landed, into a new
    // folder named after it ("bundle.zip" -> "bundle/", "bundle (2)/" when
    // taken; always, even for a single file), with these same options, and
    // removes the .zip file once it is unpacked completely; so too the .zip
    // files in those, down to kNestedLevels below this archive. All of them
    // together may unpack to no more than a bound set by this archive's
    // size: beyond it the archive fails as a possible zip bomb.
    bool nested = false;
};

// How deep Options::nested unpacks: archives in archives in archives.
inline constexpr int kNestedLevels = 3;

// Extracts the archive at archivePath into the existing folder destFolder.
// Never writes outside destFolder; never leaves a file half-written under its
// final name. Never throws: running out of memory too ends in the outcome
// (OutOfMemory).
Outcome extractArchive(const std::string &archivePath, const std::string &destFolder, const Options &options = {});

// Process-wide preparation, once at start-up before any extraction: sets TZ
// when it is unset so that local-time conversion does not stat
// /etc/localtime for every entry.
void prepareProcess();

// Short English name of a failure kind, for logs: "damaged archive".
std::string_view describe(FailureKind kind);

} // namespace quarrix::archive
