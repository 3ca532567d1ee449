/*
 * Turns a file name into one the destination can hold, and finds names the destination would take
 * for one. nameRulesFor reduces the probed traits to a NameRules, which the caller passes to the
 * other functions; nothing is kept between calls. fitName works on a single path component, while
 * sameNameKey and twinReason compare whole paths. Text is taken as UTF-8, and the length helpers
 * step from lead byte to lead byte without validating it.
 */
#include "engine/fs/destination_names.h"

#include <algorithm>
#include <array>
#include <unicode/normalizer2.h>
#include <unicode/unistr.h>

namespace quarrix::archive::detail {
namespace {

constexpr std::string_view kCharactersReason = "name has characters this drive cannot hold";
constexpr std::string_view kTrailingReason = "name ends in a dot or space, which this drive cannot hold";
constexpr std::string_view kDeviceReason = "name is a device name on Windows";
constexpr std::string_view kLengthReason = "name too long for this drive";
// Where a name is shortened: one UTF-16 unit, three bytes.
constexpr std::string_view kEllipsis = "\xe2\x80\xa6";

// The parameter is unsigned so that UTF-8 bytes from 0x80 up do not turn negative and pass c <
// 0x20 where char is signed. '/' is not listed because a leaf is a single path component.
bool refusedOnWindows(unsigned char c) {
    return c < 0x20 || c == 0x7f || c == '<' || c == '>' || c == ':' || c == '"' || c == '|' || c == '?' || c == '*'
        || c == '\\';
}

// ASCII only and independent of the locale, so the bytes of multi-byte characters pass through
// unchanged.
char lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

// CON, PRN, AUX, NUL, COM1-9, LPT1-9 (and CONIN$, CONOUT$), whatever their
// case and extension: Windows opens the device instead.
bool isDeviceName(std::string_view leaf) {
    // The first dot ends the stem, so "nul.tar.gz" is tested as "nul". Spaces before the dot are
    // dropped too, so "aux .txt" is tested as "aux".
    std::string stem(leaf.substr(0, leaf.find('.')));
    while (!stem.empty() && stem.back() == ' ')
        stem.pop_back();
    std::transform(stem.begin(), stem.end(), stem.begin(), lower);
    static constexpr std::array<std::string_view, 6> plain = {"con", "prn", "aux", "nul", "conin$", "conout$"};
    if (std::find(plain.begin(), plain.end(), stem) != plain.end())
        return true;
    // Exactly one digit from 1 to 9: "com1" matches, "com0" and "com10" do not.
    return stem.size() == 4 && (stem.starts_with("com") || stem.starts_with("lpt")) && stem[3] >= '1' && stem[3] <= '9';
}

// Bytes of the code point that starts with lead byte c.
std::size_t codePointBytes(unsigned char c) { return c < 0x80 ? 1 : c < 0xe0 ? 2 : c < 0xf0 ? 3 : 4; }

// Units of text in the destination's count: bytes, or UTF-16 units (a
// code point of four UTF-8 bytes takes two).
std::size_t lengthOf(std::string_view text, bool utf16) {
    if (!utf16)
        return text.size();
    std::size_t units = 0;
    // A name made of "a", "é" and one emoji is 1 + 2 + 4 = 7 bytes, but 1 + 1 + 2 = 4 UTF-16
    // units.
    for (std::size_t i = 0; i < text.size(); i += codePointBytes(static_cast<unsigned char>(text[i])))
        units += codePointBytes(static_cast<unsigned char>(text[i])) == 4 ? 2 : 1;
    return units;
}

// The longest start of text (whole code points) of at most room units.
std::string_view headOf(std::string_view text, std::size_t room, bool utf16) {
    std::size_t end = 0;
    while (end < text.size()) {
        const std::size_t next = end + codePointBytes(static_cast<unsigned char>(text[end]));
        // A last code point cut off by the end of text is left out instead of being kept in part.
        if (next > text.size() || lengthOf(text.substr(0, next), utf16) > room)
            break;
        end = next;
    }
    return text.substr(0, end);
}

// The longest end of text (whole code points) of at most room units.
std::string_view tailOf(std::string_view text, std::size_t room, bool utf16) {
    std::size_t start = text.size();
    while (start > 0) {
        std::size_t prev = start - 1;
        // Steps back over continuation bytes (10xxxxxx) to the lead byte, so that the tail does
        // not start inside a character.
        while (prev > 0 && (static_cast<unsigned char>(text[prev]) & 0xc0) == 0x80)
            --prev;
        if (lengthOf(text.substr(prev), utf16) > room)
            break;
        start = prev;
    }
    return text.substr(start);
}

// "a very long stem.txt" -> "a very…stem.txt", within rules.maxLength.
std::string shortened(std::string_view leaf, const NameRules &rules) {
    // With 255 UTF-16 units and the extension ".txt", room is 255 - 4 - 1 = 250, so up to 125
    // units come from each end of the stem. Counted in bytes the ellipsis costs 3, room is 248 and
    // each end gets up to 124.
    const std::size_t max = rules.maxLength;
    const std::size_t dot = leaf.rfind('.');
    std::string_view ext = dot != std::string_view::npos && dot > 0 ? leaf.substr(dot) : std::string_view();
    if (lengthOf(ext, rules.utf16Length) > max / 4) // not an extension but half the name
        ext = {};
    const std::string_view stem = leaf.substr(0, leaf.size() - ext.size());
    const std::size_t room = max - lengthOf(ext, rules.utf16Length) - lengthOf(kEllipsis, rules.utf16Length);
    // An odd room gives its extra unit to the head: 249 is split into 125 and 124.
    const std::string_view head = headOf(stem, room - room / 2, rules.utf16Length);
    const std::string_view tail = tailOf(stem, room / 2, rules.utf16Length);
    return std::string(head) + std::string(kEllipsis) + std::string(tail) + std::string(ext);
}

std::string toUtf8(const icu::UnicodeString &text) {
    std::string out;
    text.toUTF8String(out);
    return out;
}

bool isAscii(std::string_view text) {
    return std::all_of(text.begin(), text.end(), [](char c) { return static_cast<unsigned char>(c) < 0x80; });
}

} // namespace

NameRules nameRulesFor(const DestinationTraits &traits) {
    NameRules rules;
    rules.windows = traits.windowsNames;
    rules.utf16Length = traits.lengthInUtf16 || traits.windowsNames;
    rules.maxLength = traits.maxNameLength;
    // Windows takes names that differ in case for one, whatever the drive
    // does under Linux (ntfs-3g keeps them apart): the drive goes there.
    rules.foldCase = traits.ignoresCase || traits.windowsNames;
    // Folding case uses a form that normalises as well (see sameNameKey), so the first implies the
    // second.
    rules.foldNormalisation = rules.foldCase || traits.normalisesNames;
    return rules;
}

// Each step works on the result of the one before, and why keeps the first reason found. The
// length is checked last because the device step adds a character: "con.txt" becomes "con_.txt".
std::string fitName(std::string_view leaf, const NameRules &rules, std::string &why) {
    why.clear();
    std::string out(leaf);
    if (rules.windows) {
        for (char &c : out)
            if (refusedOnWindows(static_cast<unsigned char>(c))) {
                c = '_';
                if (why.empty())
                    why = kCharactersReason;
            }
        for (std::size_t i = out.size(); i > 0 && (out[i - 1] == '.' || out[i - 1] == ' '); --i) {
            out[i - 1] = '_';
            if (why.empty())
                why = kTrailingReason;
        }
        if (isDeviceName(out)) {
            // Without a dot find returns npos, which min turns into the end of the name: "nul"
            // becomes "nul_".
            out.insert(std::min(out.find('.'), out.size()), "_");
            if (why.empty())
                why = kDeviceReason;
        }
    }
    if (lengthOf(out, rules.utf16Length) > rules.maxLength) {
        out = shortened(out, rules);
        if (why.empty())
            why = kLengthReason;
    }
    return out;
}

std::string sameNameKey(std::string_view path, const NameRules &rules) {
    if (!rules.foldCase && !rules.foldNormalisation)
        return std::string(path);
    // A shortcut with the same result as ICU: normalising leaves ASCII as it is, and case folding
    // changes just A to Z.
    if (isAscii(path)) {
        std::string key(path);
        if (rules.foldCase)
            std::transform(key.begin(), key.end(), key.begin(), lower);
        return key;
    }
    UErrorCode error = U_ZERO_ERROR;
    // NFKC_Casefold folds more than letter case: the single character "ﬁ" gets the same key as the
    // two letters "fi".
    const icu::Normalizer2 *form =
        rules.foldCase ? icu::Normalizer2::getNFKCCasefoldInstance(error) : icu::Normalizer2::getNFCInstance(error);
    // When ICU cannot supply the form, the path is its own key, so it matches byte for byte or not
    // at all.
    if (U_FAILURE(error))
        return std::string(path);
    const icu::UnicodeString text = icu::UnicodeString::fromUTF8(icu::StringPiece(path.data(), int(path.size())));
    const icu::UnicodeString key = form->normalize(text, error);
    return U_FAILURE(error) ? std::string(path) : toUtf8(key);
}

std::string twinReason(std::string_view path, std::string_view other, const NameRules &rules) {
    NameRules normalisation;
    normalisation.foldNormalisation = true;
    // Tested before letter case because the case-folding key ignores the encoding of accents too,
    // and would report such a pair as differing in case.
    if (sameNameKey(path, normalisation) == sameNameKey(other, normalisation))
        return "differs only in how its accents are encoded from another entry";
    NameRules letterCase;
    letterCase.foldCase = true;
    if (rules.foldCase && sameNameKey(path, letterCase) == sameNameKey(other, letterCase))
        return "differs only in letter case from another entry";
    return "has the name of another entry on this drive";
}

} // namespace quarrix::archive::detail
