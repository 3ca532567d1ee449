#include "engine/plan.h"

#include "engine/decode.h"
#include "engine/extra_fields.h"
#include "engine/names.h"
#include "engine/safe_fs.h"
#include "engine/zipformat.h"

#include <zip.h>

#include <algorithm>
#include <string_view>
#include <unordered_map>
#include <unordered_set>

namespace quarrix::archive::detail {
namespace {

timespec entryTime(zip_t *za, zip_uint64_t index, const zip_stat_t &st) {
    // Central copies suffice: writers put the same mtime there as in the
    // local header, and reading local headers costs a seek per entry.
    zip_uint16_t len = 0;
    const zip_uint8_t *data = zip_file_extra_field_get_by_id(za, index, kExtendedTimestampId, 0, &len, ZIP_FL_CENTRAL);
    if (auto ts = parseExtendedTimestamp(data, len))
        return *ts;
    data = zip_file_extra_field_get_by_id(za, index, kNtfsId, 0, &len, ZIP_FL_CENTRAL);
    if (auto ts = parseNtfsTimes(data, len))
        return *ts;
    timespec ts{};
    ts.tv_sec = (st.valid & ZIP_STAT_MTIME) ? st.mtime : 0; // DOS time as local time
    return ts;
}

} // namespace

Status makePlan(zip_t *za, const std::vector<std::uint64_t> &namesWithNul,
                const std::vector<std::pair<std::uint64_t, Status>> &refusals, mode_t umask, Plan &plan) {
    auto refused = refusals.begin();
    const zip_int64_t count = zip_get_num_entries(za, 0);
    if (count < 0)
        return Status::fail(FailureKind::Damaged, "damaged archive: cannot count entries");
    plan.entries.resize(static_cast<std::size_t>(count));

    std::unordered_map<std::string_view, std::size_t> lastByPath;
    std::unordered_set<std::string_view> folders;
    for (zip_uint64_t i = 0; i < static_cast<zip_uint64_t>(count); ++i) {
        PlannedEntry &e = plan.entries[i];
        e.index = i;
        zip_stat_t st;
        zip_stat_init(&st);
        if (zip_stat_index(za, i, 0, &st) != 0) {
            e.name = "#" + std::to_string(i);
            e.refusal = Status::fail(FailureKind::Damaged,
                                     "damaged archive: " + lowerFirst(zip_error_strerror(zip_get_error(za))));
            continue;
        }
        e.name = st.name ? st.name : "";
        while (refused != refusals.end() && refused->first < i)
            ++refused;
        if (refused != refusals.end() && refused->first == i) {
            e.refusal = refused->second;
            continue;
        }
        e.size = st.size;
        e.compSize = st.comp_size;
        e.crc = st.crc;
        e.method = st.comp_method;
        plan.totalBytes += e.size;

        zip_uint8_t opsys = 0;
        zip_uint32_t attributes = 0;
        zip_file_get_external_attributes(za, i, 0, &opsys, &attributes);
        const mode_t unixMode = opsys == ZIP_OPSYS_UNIX ? static_cast<mode_t>(attributes >> 16) : 0;

        const bool hasNul = std::binary_search(namesWithNul.begin(), namesWithNul.end(), i);
        NormalisedName n = normaliseEntryName(e.name, hasNul);
        if (n.folderSyntax || ((unixMode & kUnixTypeMask) == kUnixFolder && e.size == 0))
            e.type = EntryType::Folder;
        else if ((unixMode & kUnixTypeMask) == kUnixLink)
            e.type = EntryType::Link;
        if (!n.refusal.ok()) {
            e.refusal = std::move(n.refusal);
            continue;
        }
        e.path = std::move(n.path);
        if (isTempName(leafOf(e.path))) {
            // The next run would take it for a leftover of ours and remove it.
            e.refusal = Status::fail(FailureKind::UnsafePath, "name is reserved for temporary files");
            continue;
        }
        if (e.path.empty()) {
            // "./" and the like name the destination itself: nothing to do.
            e.type = EntryType::Folder;
            continue;
        }
        if (unixMode != 0) {
            e.hasMode = true;
            e.mode = unixMode & 0777 & ~umask; // never setuid, setgid or sticky
        }
        e.mtime = entryTime(za, i, st);

        if (e.type != EntryType::Folder) {
            if (st.encryption_method != ZIP_EM_NONE) {
                e.refusal = Status::fail(FailureKind::Encrypted, "encrypted (password needed)");
                continue;
            }
            if (!decodable(e.method)) {
                e.refusal = Status::fail(FailureKind::UnsupportedMethod, unsupportedMethodReason(e.method));
                continue;
            }
            if (!e.hasMode)
                e.mode = 0666 & ~umask;
            auto [it, inserted] = lastByPath.try_emplace(e.path, i);
            if (!inserted) {
                plan.entries[it->second].superseded = true; // the last entry of a name wins
                it->second = i;
            }
        } else {
            folders.insert(e.path);
        }
        for (std::string_view p = parentOf(e.path); !p.empty(); p = parentOf(p))
            if (!folders.insert(p).second)
                break;
    }
    plan.folders.assign(folders.begin(), folders.end());
    std::sort(plan.folders.begin(), plan.folders.end()); // a parent sorts before its children
    return {};
}

namespace {

bool written(const PlannedEntry &e) {
    return e.type != EntryType::Folder && e.refusal.ok() && !e.superseded && !e.path.empty();
}

// ASCII letters only: what every case-ignoring file system folds alike.
std::string foldCase(std::string_view path) {
    std::string out(path);
    for (char &c : out)
        if (c >= 'A' && c <= 'Z')
            c = static_cast<char>(c - 'A' + 'a');
    return out;
}

} // namespace

bool hasCaseTwins(const Plan &plan) {
    std::unordered_set<std::string> seen;
    for (const PlannedEntry &e : plan.entries)
        if (written(e) && !seen.insert(foldCase(e.path)).second)
            return true; // exact duplicates were superseded, so this one differs in case
    return false;
}

void renameCaseTwins(Plan &plan) {
    std::unordered_set<std::string> taken;
    for (const PlannedEntry &e : plan.entries)
        if (written(e))
            taken.insert(foldCase(e.path));
    std::unordered_set<std::string> seen;
    for (PlannedEntry &e : plan.entries) {
        if (!written(e) || seen.insert(foldCase(e.path)).second)
            continue;
        const std::string_view parent = parentOf(e.path);
        const std::string_view leaf = leafOf(e.path);
        const std::size_t dot = leaf.rfind('.');
        const bool hasExt = dot != std::string_view::npos && dot > 0;
        const std::string_view stem = hasExt ? leaf.substr(0, dot) : leaf;
        const std::string_view ext = hasExt ? leaf.substr(dot) : std::string_view();
        for (int n = 2;; ++n) {
            std::string candidate = parent.empty() ? std::string() : std::string(parent) + "/";
            candidate += std::string(stem) + " (" + std::to_string(n) + ")" + std::string(ext);
            if (taken.insert(foldCase(candidate)).second) {
                seen.insert(foldCase(candidate));
                e.path = std::move(candidate);
                e.renamedBecause = "differs only in letter case from another entry";
                break;
            }
        }
    }
}

} // namespace quarrix::archive::detail
