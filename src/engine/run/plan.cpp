#include "engine/run/plan.h"

#include "engine/codec/decode.h"
#include "engine/crypto/crypto.h"
#include "engine/format/codepage.h"
#include "engine/format/extra_fields.h"
#include "engine/format/zipformat.h"
#include "engine/fs/names.h"
#include "engine/fs/safe_fs.h"

#include <algorithm>
#include <string_view>
#include <unordered_map>
#include <unordered_set>

namespace quarrix::archive::detail {
namespace {

// Whether any part of path (a file's name or a folder's on the way) is a
// name of our temporary files.
bool namesTempFile(std::string_view path) {
    for (std::size_t start = 0;;) {
        const std::size_t slash = path.find('/', start);
        if (isTempName(path.substr(start, slash == std::string_view::npos ? std::string_view::npos : slash - start)))
            return true;
        if (slash == std::string_view::npos)
            return false;
        start = slash + 1;
    }
}

// A path below the destination this long or longer is one no system call
// takes (PATH_MAX, with its terminating NUL).
constexpr std::size_t kMaxPathBytes = 4096;

// Names as the archive's writer meant them, in UTF-8: flagged UTF-8, or the
// Unicode path field written for the name, or names that are valid UTF-8
// already (ASCII included); the rest in the code page detected over all of
// them together.
std::vector<std::string> decodeNames(const std::vector<CentralRecord> &records, std::string &codePage) {
    std::vector<std::string> names(records.size());
    std::vector<std::size_t> legacy;
    for (std::size_t i = 0; i < records.size(); ++i) {
        const CentralRecord &r = records[i];
        if (r.flags & kFlagUtf8)
            names[i] = r.name;
        else if (std::optional<std::string> unicode = unicodePath(r.extra, r.name))
            names[i] = std::move(*unicode);
        else if (isValidUtf8(r.name))
            names[i] = r.name;
        else
            legacy.push_back(i);
    }
    if (legacy.empty())
        return names;
    std::vector<std::string_view> raw;
    raw.reserve(legacy.size());
    for (std::size_t i : legacy)
        raw.push_back(records[i].name);
    codePage = detectCodePage(raw);
    for (std::size_t i : legacy)
        names[i] = toUtf8(records[i].name, codePage);
    return names;
}

// Reads how the entry is encrypted into e. False, with e's refusal set,
// for encryption we cannot undo.
bool planEncryption(const CentralRecord &r, PlannedEntry &e) {
    if (r.flags & kFlagStrongEncryption) {
        e.refusal = Status::fail(FailureKind::Encrypted, "strong encryption (not supported)");
        return false;
    }
    if (r.method == kMethodAes) {
        const std::optional<std::string_view> field = findExtraField(r.extra, kAesId);
        if (!field || field->size() < kAesFieldSize) {
            e.refusal = Status::damaged("AES entry without its AES field");
            return false;
        }
        const std::uint8_t *f = bytesOf(*field);
        const std::uint16_t version = le16(f);
        const std::uint8_t strength = f[4];
        if (le16(f + 2) != kAesVendor || (version != kAesVersion1 && version != kAesVersion2)
            || aesKeySize(strength) == 0) {
            e.refusal = Status::fail(FailureKind::Encrypted, "encrypted with AES (unknown variant)");
            return false;
        }
        e.cipher = Cipher::Aes;
        e.aesVersion = version;
        e.aesStrength = strength;
        e.method = le16(f + 5);
        return true;
    }
    if (r.flags & kFlagEncrypted) {
        e.cipher = Cipher::ZipCrypto;
        // A writer that streams learns the CRC only after the data, so it
        // checks against the time instead.
        e.checkByte = static_cast<std::uint8_t>(r.flags & kFlagDataDescriptor ? r.dosTime >> 8 : r.crc >> 24);
    }
    return true;
}

// Of the files and links to write under one name, the last in the archive wins.
void planSuperseded(Plan &plan) {
    std::unordered_map<std::string_view, PlannedEntry *> lastByPath;
    for (PlannedEntry &e : plan.entries) {
        e.superseded = false;
        if (e.type == EntryType::Folder || !e.refusal.ok() || e.path.empty())
            continue;
        auto [it, inserted] = lastByPath.try_emplace(e.path, &e);
        if (!inserted) {
            it->second->superseded = true;
            it->second = &e;
        }
    }
}

// Every folder to create: those stored, and the parents of every entry to
// write; each entry learns the node of its folder, a folder entry its own.
void planFolders(Plan &plan) {
    plan.folders.clear();
    for (PlannedEntry &e : plan.entries) {
        e.folder = e.node = FolderTree::kRoot;
        if (!e.refusal.ok() || e.path.empty())
            continue;
        std::uint32_t node = FolderTree::kRoot;
        const std::string_view path = e.path;
        for (std::size_t start = 0;;) {
            const std::size_t slash = path.find('/', start);
            if (slash == std::string_view::npos) {
                e.folder = node;
                if (e.type == EntryType::Folder)
                    e.node = plan.folders.child(node, path.substr(start));
                break;
            }
            node = plan.folders.child(node, path.substr(start, slash - start));
            start = slash + 1;
        }
    }
}

// Writers whose names may start with a drive ("C:file"): MS-DOS, Windows
// NTFS, MVS, VFAT and OS X, as the made-by field numbers them.
bool isDosWriter(std::uint8_t host) { return host == 0 || host == 10 || host == 11 || host == 14 || host == 19; }

EntryType typeOf(const CentralRecord &r, const NormalisedName &n, mode_t unixMode) {
    if (n.folderSyntax)
        return EntryType::Folder;
    // A folder's marks without data: some writers leave out the trailing slash.
    const bool empty = r.size == 0 && r.compSize == 0;
    if ((unixMode & kUnixTypeMask) == kUnixFolder && r.size == 0)
        return EntryType::Folder;
    if (unixMode == 0 && (r.externalAttributes & kDosFolder) && empty)
        return EntryType::Folder;
    if ((unixMode & kUnixTypeMask) == kUnixLink)
        return EntryType::Link;
    return EntryType::File;
}

} // namespace

Plan makePlan(const OpenedArchive &archive, mode_t umask) {
    Plan plan;
    const std::vector<CentralRecord> &records = archive.records;
    const auto &refusals = archive.local.entries;
    auto refused = refusals.begin();
    std::vector<std::string> names = decodeNames(records, plan.codePage);
    plan.entries.resize(records.size());

    for (std::size_t i = 0; i < records.size(); ++i) {
        const CentralRecord &r = records[i];
        PlannedEntry &e = plan.entries[i];
        e.index = i;
        e.name = std::move(names[i]);
        while (refused != refusals.end() && refused->first < i)
            ++refused;
        if (refused != refusals.end() && refused->first == i) {
            e.refusal = refused->second;
            continue;
        }
        e.size = r.size;
        e.compSize = r.compSize;
        e.crc = r.crc;
        e.method = r.method;
        e.flags = r.flags;
        e.dataOffset = archive.local.dataOffsets[i];
        plan.totalBytes += e.size;
        if (r.name.empty()) {
            e.name = "#" + std::to_string(i + 1);
            e.refusal = Status::damaged("entry without a name");
            continue;
        }

        // A NUL would cut the name short wherever it is shown; the name is refused anyway.
        const bool hasNul = e.name.find('\0') != std::string::npos;
        std::replace(e.name.begin(), e.name.end(), '\0', ' ');
        const mode_t unixMode = r.host == kHostUnix ? static_cast<mode_t>(r.externalAttributes >> 16) : 0;
        NormalisedName n = normaliseEntryName(e.name, hasNul, isDosWriter(r.host));
        e.type = typeOf(r, n, unixMode);
        if (!n.refusal.ok()) {
            e.refusal = std::move(n.refusal);
            continue;
        }
        e.path = std::move(n.path);
        e.renamedBecause = std::move(n.renamedBecause);
        if (e.path.size() >= kMaxPathBytes) {
            // Deeper than any path to it may be long: refused before any folder is made.
            e.refusal = Status::fail(FailureKind::CannotWrite, "name too long");
            continue;
        }
        if (namesTempFile(e.path)) {
            // The next run would take it for a leftover of ours and remove
            // it; a folder of that name would pass for one too.
            e.refusal = Status::fail(FailureKind::UnsafePath, "name is reserved for temporary files");
            continue;
        }
        if (e.path.empty()) {
            // "./" and the like name the destination itself: nothing to do,
            // unless it claims to hold data, which would vanish.
            if (e.type != EntryType::Folder || e.size > 0) {
                e.refusal = Status::damaged("the name \"" + e.name + "\" names no file");
                continue;
            }
            e.type = EntryType::Folder;
            continue;
        }
        if (unixMode != 0) {
            e.hasMode = true;
            e.mode = unixMode & 0777 & ~umask; // never setuid, setgid or sticky
        }
        e.mtime = entryTime(r.extra, archive.local.localExtras[i], r.dosDate, r.dosTime);

        if (e.type != EntryType::Folder) {
            if (!planEncryption(r, e))
                continue;
            if (!decodable(e.method)) {
                e.refusal = Status::fail(FailureKind::UnsupportedMethod, unsupportedMethodReason(e.method));
                continue;
            }
            if (!e.hasMode)
                e.mode = 0666 & ~umask;
        }
    }
    planSuperseded(plan);
    planFolders(plan);
    return plan;
}

std::uint64_t bytesToWrite(const Plan &plan) {
    std::uint64_t needed = 0;
    for (const PlannedEntry &e : plan.entries)
        if (e.type != EntryType::Folder && e.refusal.ok() && !e.superseded)
            needed = e.size > UINT64_MAX - needed ? UINT64_MAX : needed + e.size; // zip64 sizes may add up past 2^64
    return needed;
}

void refuseEncrypted(Plan &plan, const std::function<Status(const PlannedEntry &)> &why) {
    for (PlannedEntry &e : plan.entries)
        if (e.cipher != Cipher::None && e.refusal.ok())
            e.refusal = why(e);
    // An earlier entry of the same name is written after all.
    planSuperseded(plan);
    planFolders(plan);
}

void leaveOut(Plan &plan, const std::function<bool(const PlannedEntry &)> &pick) {
    bool any = false;
    for (PlannedEntry &e : plan.entries) {
        if (!e.refusal.ok() || e.path.empty() || !pick(e))
            continue;
        // Refused like an entry that cannot be written, so that no step
        // writes it, and marked so that no one reports it as a failure.
        e.refusal = Status::fail(FailureKind::Cancelled, "left out");
        e.leftOut = any = true;
    }
    if (!any)
        return;
    planSuperseded(plan);
    planFolders(plan);
}

const PlannedEntry *firstEncrypted(const Plan &plan) {
    for (const PlannedEntry &e : plan.entries)
        if (e.cipher != Cipher::None && e.refusal.ok() && !e.superseded)
            return &e;
    return nullptr;
}

namespace {

bool written(const PlannedEntry &e) {
    return e.type != EntryType::Folder && e.refusal.ok() && !e.superseded && !e.path.empty();
}

// Every name on each entry's path as the destination can hold it; folders
// spelt two ways that the destination takes for one (its case, its
// accents) become one, spelt as first met.
class PathFitter {
public:
    explicit PathFitter(const NameRules &rules) : rules_(rules) {}

    std::string fit(std::string_view path, std::string &why) {
        const std::string_view parent = parentOf(path);
        std::string out = parent.empty() ? std::string() : folder(parent, why) + '/';
        std::string leafWhy;
        out += fitName(leafOf(path), rules_, leafWhy);
        if (why.empty())
            why = std::move(leafWhy);
        return out;
    }
    // Whether the path of this key (sameNameKey of a fitted path) is a folder some entry's path goes through.
    bool isFolder(const std::string &key) const { return folderKeys_.count(key) != 0; }

private:
    const std::string &folder(std::string_view path, std::string &why) {
        if (auto it = fitted_.find(std::string(path)); it != fitted_.end()) {
            if (why.empty())
                why = it->second.why;
            return it->second.path;
        }
        Fitted f;
        f.path = fit(path, f.why);
        // The first spelling of a folder is the one its files go into.
        auto [canonical, added] = folderKeys_.try_emplace(sameNameKey(f.path, rules_), f.path);
        f.path = canonical->second;
        if (why.empty())
            why = f.why;
        return fitted_.emplace(std::string(path), std::move(f)).first->second.path;
    }

    struct Fitted {
        std::string path, why;
    };
    const NameRules &rules_;
    std::unordered_map<std::string, Fitted> fitted_;          // by the path as planned
    std::unordered_map<std::string, std::string> folderKeys_; // key -> the spelling used
};

} // namespace

void fitToDestination(Plan &plan, const NameRules &rules) {
    PathFitter fitter(rules);
    std::vector<std::string> planned(plan.entries.size());
    for (PlannedEntry &e : plan.entries) {
        if (!e.refusal.ok() || e.path.empty())
            continue;
        planned[e.index] = e.path;
        std::string why;
        std::string fitted = fitter.fit(e.path, why);
        if (e.renamedBecause.empty() && fitted != e.path && !why.empty())
            e.renamedBecause = std::move(why);
        e.path = std::move(fitted);
    }
    // Files and links that now have one name with another entry, or with a
    // folder, get the first free "name (n).ext": no entry overwrites another.
    // A file and a folder of one name in the archive itself stay as they
    // are: no destination can hold both.
    std::unordered_set<std::string_view> plannedFolders;
    for (const PlannedEntry &e : plan.entries)
        for (std::string_view p = e.type == EntryType::Folder ? planned[e.index] : parentOf(planned[e.index]);
             !p.empty(); p = parentOf(p))
            plannedFolders.insert(p);
    std::vector<std::string> keys(plan.entries.size());   // of each file's and link's path
    std::unordered_map<std::string, std::uint64_t> taken; // key -> the entry that has it
    for (const PlannedEntry &e : plan.entries)
        if (written(e))
            taken.try_emplace(keys[e.index] = sameNameKey(e.path, rules), e.index);
    for (PlannedEntry &e : plan.entries) {
        if (!written(e) || plannedFolders.count(planned[e.index]))
            continue;
        const auto owner = taken.find(keys[e.index]);
        if (owner->second == e.index && !fitter.isFolder(keys[e.index]))
            continue;
        const std::string reason = twinReason(planned[e.index], planned[owner->second], rules);
        const std::string_view parent = parentOf(e.path);
        const std::string leaf(leafOf(e.path));
        for (int n = 2;; ++n) {
            std::string why;
            std::string candidate = parent.empty() ? std::string() : std::string(parent) + "/";
            candidate += fitName(numberedName(leaf, n), rules, why);
            std::string key = sameNameKey(candidate, rules);
            if (!fitter.isFolder(key) && taken.try_emplace(std::move(key), e.index).second) {
                e.path = std::move(candidate);
                e.renamedBecause = reason;
                break;
            }
        }
    }
    planFolders(plan);
}

namespace {

void addPath(PlannedPaths &paths, std::string_view path, bool isFile, const NameRules &rules) {
    for (std::size_t slash = path.find('/'); slash != std::string_view::npos; slash = path.find('/', slash + 1))
        paths.emplace(sameNameKey(path.substr(0, slash), rules), false);
    auto [it, added] = paths.emplace(sameNameKey(path, rules), isFile);
    if (!added && isFile)
        it->second = true;
}

} // namespace

PlannedPaths plannedPaths(const Plan &plan, const std::string &ownFolder, const NameRules &rules) {
    PlannedPaths paths;
    if (!ownFolder.empty())
        addPath(paths, ownFolder, false, rules);
    const std::string prefix = ownFolder.empty() ? std::string() : ownFolder + '/';
    for (const PlannedEntry &e : plan.entries)
        if (e.refusal.ok() && !e.superseded && !e.path.empty())
            addPath(paths, prefix + e.path, e.type != EntryType::Folder, rules);
    return paths;
}

} // namespace quarrix::archive::detail
