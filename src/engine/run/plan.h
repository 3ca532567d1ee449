// What the archive holds, read once from the central directory before any
// writing starts: one planned entry per archive entry.
#pragma once

#include "engine/base/status.h"
#include "engine/format/opener.h"
#include "engine/fs/destination_names.h"
#include "engine/run/folder_tree.h"

#include <cstdint>
#include <ctime>
#include <functional>
#include <string>
#include <sys/types.h>
#include <unordered_map>
#include <utility>
#include <vector>

namespace quarrix::archive::detail {

enum class EntryType { File, Folder, Link };

// How an entry's raw bytes are encrypted.
enum class Cipher : std::uint8_t { None, ZipCrypto, Aes };

struct PlannedEntry {
    std::uint64_t index = 0;
    std::string name; // as the archive names it, in UTF-8
    std::string path; // normalised, relative to the destination
    EntryType type = EntryType::File;
    std::uint16_t method = 0; // for AES, the real method from its extra field
    std::uint16_t flags = 0;  // general purpose bits
    std::uint64_t size = 0;
    std::uint64_t compSize = 0;
    std::uint32_t crc = 0;
    std::uint64_t dataOffset = 0; // of the raw data in the archive file
    bool hasMode = false;         // stored Unix permissions, already masked
    mode_t mode = 0;
    timespec mtime{};
    Cipher cipher = Cipher::None;
    std::uint8_t checkByte = 0;   // ZipCrypto: what the header's last byte decrypts to
    std::uint8_t aesStrength = 0; // 1, 2, 3: AES-128, -192, -256
    std::uint16_t aesVersion = 0; // AE-1 or AE-2
    Status refusal;               // set: the entry is not extracted, for this reason
    bool leftOut = false;         // macOS metadata, not extracted by choice: its refusal is no failure
    bool superseded = false;      // a later entry has the same name
    std::string renamedBecause;   // set: path is a safe variant of the name, for this reason
    std::uint32_t folder = 0;     // the node of the folder that holds it (FolderTree::kRoot: the destination)
    std::uint32_t node = 0;       // of a folder entry: its own node
};

struct Plan {
    std::vector<PlannedEntry> entries;
    FolderTree folders;           // to create, each parent before its children
    std::uint64_t totalBytes = 0; // declared uncompressed bytes of all entries
    std::string codePage;         // of names stored without the UTF-8 flag; empty when none
};

// Reads every entry's metadata from the opened archive's records. An entry
// that cannot be extracted holds its reason (refusal); the plan itself
// cannot fail.
Plan makePlan(const OpenedArchive &archive, mode_t umask);

// The declared bytes of the files and links the plan writes, UINT64_MAX
// when they add up past it.
std::uint64_t bytesToWrite(const Plan &plan);

// Refuses every encrypted entry still to be written, for the reason why()
// gives, and plans again which entries of one name win and which folders
// are needed, without them.
void refuseEncrypted(Plan &plan, const std::function<Status(const PlannedEntry &)> &why);

// Leaves out the entries still to be written that pick() chooses (macOS
// metadata), and plans again which entries of one name win and which
// folders are needed, without them.
void leaveOut(Plan &plan, const std::function<bool(const PlannedEntry &)> &pick);

// The first encrypted entry to be written, in archive order, or nullptr.
const PlannedEntry *firstEncrypted(const Plan &plan);

// Every path as the destination can hold it (destination_names.h): the
// entries renamed say why, and entries that the destination would take
// for one get "name (2).ext" and so on after the first, so that no entry
// overwrites another.
void fitToDestination(Plan &plan, const NameRules &rules);

// What an archive will write, relative to the destination, by the key under
// which the destination takes names for one (sameNameKey): true for a file
// or a link, false for a folder (its own, or one that holds what it writes).
using PlannedPaths = std::unordered_map<std::string, bool>;
PlannedPaths plannedPaths(const Plan &plan, const std::string &ownFolder, const NameRules &rules);

} // namespace quarrix::archive::detail
