/*
 * Checks entry names and link targets as plain text, without touching the file system, and derives
 * paths and new names from them. normaliseEntryName and checkLinkTarget both walk a path with
 * forEachComponent and report a refusal as an UnsafePath status. The other functions split, number
 * or validate names. The views returned by parentOf and leafOf point into their argument, which
 * has to outlive them.
 */
#include "engine/fs/names.h"

namespace quarrix::archive::detail {
namespace {

Status unsafe(const char *why) { return Status::fail(FailureKind::UnsafePath, why); }

bool isDrivePrefix(std::string_view name) {
    return name.size() >= 2 && name[1] == ':'
        && ((name[0] >= 'A' && name[0] <= 'Z') || (name[0] >= 'a' && name[0] <= 'z'));
}

// f gets each part between slashes and returns false to stop. Empty parts are passed on as well:
// "a//b/" gives "a", "", "b" and "", and an empty path gives one empty part, so callers have to
// skip them.
template <typename F>
void forEachComponent(std::string_view path, F &&f) {
    std::size_t pos = 0;
    while (pos <= path.size()) {
        std::size_t end = path.find('/', pos);
        if (end == std::string_view::npos)
            end = path.size();
        if (!f(path.substr(pos, end - pos)))
            return;
        pos = end + 1;
    }
}

} // namespace

NormalisedName normaliseEntryName(std::string_view name, bool hasNul, bool dosWriter) {
    NormalisedName out;
    if (hasNul || name.find('\0') != std::string_view::npos) {
        out.refusal = unsafe("name contains a NUL character");
        return out;
    }
    std::string unified(name);
    for (char &c : unified)
        if (c == '\\')
            c = '/';
    // Comes after the backslashes are unified, so "\\server\share" is caught too, and before the
    // drive prefix is removed: "C:/x" becomes "/x" there and is accepted as "x".
    if (!unified.empty() && unified[0] == '/') {
        out.refusal = unsafe("absolute path");
        return out;
    }
    // "C:/x" is a drive wherever it comes from; "C:x" only from DOS and
    // Windows, where a Unix name "a:b.txt" is just a name.
    if (isDrivePrefix(unified) && (dosWriter || (unified.size() > 2 && unified[2] == '/'))) {
        unified.erase(0, 2);
        out.renamedBecause = kDrivePrefixRemoved;
    }
    // Read from the unified name because the loop below drops the empty part after the last slash:
    // "a/b/" ends up as path "a/b".
    out.folderSyntax = !unified.empty() && unified.back() == '/';
    forEachComponent(unified, [&](std::string_view part) {
        if (part.empty() || part == ".")
            return true;
        // Refused rather than resolved, even where the result would stay inside, as in "a/../b".
        if (part == "..") {
            out.refusal = unsafe("path leads outside the destination (..)");
            return false;
        }
        if (!out.path.empty())
            out.path += '/';
        out.path += part;
        return true;
    });
    // Parts before the ".." were appended already; a refused name must not leave half a path
    // behind.
    if (!out.refusal.ok())
        out.path.clear();
    return out;
}

Status checkLinkTarget(std::string_view linkFolder, std::string_view target) {
    if (target.empty())
        return unsafe("link target is empty");
    if (target.find('\0') != std::string_view::npos)
        return unsafe("link target contains a NUL character");
    if (target[0] == '/')
        return unsafe("link target is an absolute path");

    // The number of levels the target may climb. For a link in "a/b" it is 2: "../../c" uses both
    // and passes, "../../../c" is refused at the third "..". linkFolder has to be normalised,
    // since each non-empty part counts as a level.
    std::size_t depth = 0;
    forEachComponent(linkFolder, [&](std::string_view part) {
        if (!part.empty())
            ++depth;
        return true;
    });

    // Climbing is allowed only at the start of the target. "x/.." is refused
    // too: if x were itself a link, the kernel would climb from x's target,
    // not from here, and the lexical answer would be wrong.
    Status verdict;
    bool descended = false;
    forEachComponent(target, [&](std::string_view part) {
        if (part.empty() || part == ".")
            return true;
        if (part == "..") {
            if (descended) {
                verdict = unsafe("link target climbs back out of a folder");
                return false;
            }
            if (depth == 0) {
                verdict = unsafe("link target leads outside the destination");
                return false;
            }
            --depth;
            return true;
        }
        descended = true;
        return true;
    });
    return verdict;
}

std::string_view parentOf(std::string_view path) {
    const std::size_t slash = path.rfind('/');
    return slash == std::string_view::npos ? std::string_view() : path.substr(0, slash);
}

std::string_view leafOf(std::string_view path) {
    const std::size_t slash = path.rfind('/');
    return slash == std::string_view::npos ? path : path.substr(slash + 1);
}

bool isValidUtf8(std::string_view text) {
    const auto *p = reinterpret_cast<const unsigned char *>(text.data());
    const std::size_t n = text.size();
    for (std::size_t i = 0; i < n;) {
        const unsigned char c = p[i];
        if (c < 0x80) {
            ++i;
            continue;
        }
        // Lead byte: how many continuation bytes, and the smallest code point (no overlong forms).
        std::size_t more = 0;
        std::uint32_t cp = 0, min = 0;
        // Example: c3 a9 sets more to 1 and cp to 3, then 3 << 6 | 0x29 gives 0xe9, which is not
        // below min 0x80.
        if ((c & 0xe0) == 0xc0) {
            more = 1, cp = c & 0x1f, min = 0x80;
        } else if ((c & 0xf0) == 0xe0) {
            more = 2, cp = c & 0x0f, min = 0x800;
        } else if ((c & 0xf8) == 0xf0) {
            more = 3, cp = c & 0x07, min = 0x10000;
        } else {
            return false;
        }
        // The sequence would run past the end of text; this keeps p[i + k] below within bounds.
        if (n - i <= more)
            return false;
        for (std::size_t k = 1; k <= more; ++k) {
            if ((p[i + k] & 0xc0) != 0x80)
                return false;
            cp = cp << 6 | (p[i + k] & 0x3f);
        }
        // c0 af would decode to 0x2f, a '/', and is refused as smaller than 0x80. UTF-16
        // surrogates and values above 0x10ffff are not valid in UTF-8 either.
        if (cp < min || cp > 0x10ffff || (cp >= 0xd800 && cp <= 0xdfff))
            return false;
        i += more + 1;
    }
    return true;
}

std::string numberedName(std::string_view leaf, int n) {
    // The last dot counts, unless it is the first character: "a.tar.gz" gives "a.tar (2).gz", and
    // ".profile" gives ".profile (2)".
    const std::size_t dot = leaf.rfind('.');
    const bool hasExt = dot != std::string_view::npos && dot > 0;
    const std::string_view stem = hasExt ? leaf.substr(0, dot) : leaf;
    const std::string_view ext = hasExt ? leaf.substr(dot) : std::string_view();
    return std::string(stem) + " (" + std::to_string(n) + ")" + std::string(ext);
}

} // namespace quarrix::archive::detail
