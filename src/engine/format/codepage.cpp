// Code page detection for names stored without the UTF-8 flag.
//
// Writers that do not set the flag store names in their system's code page:
// Windows' own ZIP writer and DOS tools the OEM page (437/850 in the West,
// 852 in Central Europe, 866 in Russia, 932 in Japan, 936 in China, 949 in
// Korea, 950 in Taiwan), some Windows programs the ANSI page (1251, 1252),
// Unix tools in Russia KOI8-R.
//
// The double-byte pages are left to libuchardet, whose frequency models tell
// them apart well once there are a few characters; its answer is taken only
// when every name decodes in that page. Among the single-byte pages it is
// weak on names (it calls CP437 German "MAC-CENTRALEUROPE", CP850 French
// "IBM852", CP852 Czech "ISO-8859-9"), so those are chosen here by how
// plausible the decoded letters are: a byte that becomes a letter fitting
// its word (one script, and small letters, capitals or a capitalised word)
// counts for the page, one that becomes a symbol, a box drawing character
// or a letter that does not fit its word counts against it. CP437 stays
// unless another page explains the names clearly better. The detector's
// Cyrillic answers break ties (CP1251 Russian reads as plausible Latin-1
// words in CP1252, and only a model of the language tells them apart), and
// between the Cyrillic pages a small model of Russian does. Shift-JIS names
// too few for the detector are taken as such where a single-byte page would
// make folders of them implausibly.
#include "engine/format/codepage.h"

#include <uchardet/uchardet.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <iconv.h>
#include <memory>
#include <string_view>
#include <utility>

namespace quarrix::archive::detail {
namespace {

constexpr const char *kDefaultPage = "CP437";

// At most this many name bytes go to the detector: it decides on far less,
// and this bounds the time an archive of a million names costs.
constexpr std::size_t kDetectorInputCap = 64 * 1024;

// How much better than CP437 another single-byte page must explain the
// names: one byte that is a symbol in CP437 and a fitting letter there
// gives 2, so a single accented letter decides only when CP437 makes no
// sense of it at all.
constexpr int kSingleByteMargin = 2;

constexpr char32_t kReplacement = 0xFFFD;
constexpr unsigned char kFirstHighByte = 0x80;

// ---------------------------------------------------------------------------
// What a decoded character is, for judging whether a page fits.

enum class Kind : std::uint8_t {
    Unmapped, // the page has no character for the byte
    Control,
    Box,    // box and block drawing: never in a name
    Symbol, // punctuation, currency, maths, other signs
    Other,  // ASCII digits, punctuation, space: ends a word
    Letter,
};

enum class Script : std::uint8_t { None, Latin, Greek, Cyrillic };
enum class Case : std::uint8_t { None, Upper, Lower };

struct CharInfo {
    Kind kind = Kind::Unmapped;
    Script script = Script::None;
    Case letterCase = Case::None;
};

constexpr CharInfo letter(Script s, Case c) { return {Kind::Letter, s, c}; }

// Case in Latin Extended-A: pairs with the capital on the even code point,
// except in U+0139..U+0148 and U+0179..U+017E where it is on the odd one.
Case latinExtendedACase(char32_t c) {
    if (c == 0x0138 || c == 0x0149 || c == 0x017F) // kra, n preceded by apostrophe, long s
        return Case::Lower;
    if (c == 0x0178) // Y with diaeresis
        return Case::Upper;
    bool oddCapital = (c >= 0x0139 && c <= 0x0148) || (c >= 0x0179 && c <= 0x017E);
    bool odd = (c & 1) != 0;
    return odd == oddCapital ? Case::Upper : Case::Lower;
}

CharInfo classify(char32_t c) {
    if (c < 0x20 || c == 0x7F || (c >= 0x80 && c < 0xA0))
        return {Kind::Control};
    if (c < 0x80) {
        if (c >= 'A' && c <= 'Z')
            return letter(Script::Latin, Case::Upper);
        if (c >= 'a' && c <= 'z')
            return letter(Script::Latin, Case::Lower);
        return {Kind::Other};
    }
    if (c >= 0xC0 && c <= 0xFF && c != 0xD7 && c != 0xF7) {
        if (c == 0xDF) // sharp s has no capital in names
            return letter(Script::Latin, Case::None);
        return letter(Script::Latin, c < 0xDF ? Case::Upper : Case::Lower);
    }
    if (c >= 0x0100 && c <= 0x017F)
        return letter(Script::Latin, latinExtendedACase(c));
    if (c >= 0x0391 && c <= 0x03A9)
        return letter(Script::Greek, Case::Upper);
    if (c >= 0x03B1 && c <= 0x03C9)
        return letter(Script::Greek, Case::Lower);
    if (c >= 0x0400 && c <= 0x042F)
        return letter(Script::Cyrillic, Case::Upper);
    if (c >= 0x0430 && c <= 0x045F)
        return letter(Script::Cyrillic, Case::Lower);
    if (c == 0x0490 || c == 0x0491) // Ukrainian ghe with upturn
        return letter(Script::Cyrillic, c == 0x0490 ? Case::Upper : Case::Lower);
    if (c >= 0x2500 && c <= 0x259F)
        return {Kind::Box};
    return {Kind::Symbol};
}

// ---------------------------------------------------------------------------
// iconv, one set of descriptors per thread.

class IconvCache {
public:
    IconvCache() = default;
    IconvCache(const IconvCache &) = delete;
    IconvCache &operator=(const IconvCache &) = delete;
    ~IconvCache() {
        for (Open &o : open_)
            if (o.cd != invalid())
                iconv_close(o.cd);
    }
    static iconv_t invalid() { return reinterpret_cast<iconv_t>(-1); }
    // A descriptor from page to UTF-8, or invalid() when iconv has no such page.
    iconv_t get(const std::string &page) {
        for (Open &o : open_)
            if (o.page == page)
                return o.cd;
        iconv_t cd = iconv_open("UTF-8", page.c_str());
        open_.push_back({page, cd});
        return cd;
    }

private:
    struct Open {
        std::string page;
        iconv_t cd;
    };
    std::vector<Open> open_;
};

IconvCache &iconvCache() {
    thread_local IconvCache cache;
    return cache;
}

void appendUtf8(std::string &out, char32_t c) {
    if (c < 0x80) {
        out += char(c);
    } else if (c < 0x800) {
        out += char(0xC0 | (c >> 6));
        out += char(0x80 | (c & 0x3F));
    } else if (c < 0x10000) {
        out += char(0xE0 | (c >> 12));
        out += char(0x80 | ((c >> 6) & 0x3F));
        out += char(0x80 | (c & 0x3F));
    } else {
        out += char(0xF0 | (c >> 18));
        out += char(0x80 | ((c >> 12) & 0x3F));
        out += char(0x80 | ((c >> 6) & 0x3F));
        out += char(0x80 | (c & 0x3F));
    }
}

// ---------------------------------------------------------------------------
// The single-byte pages, as tables of 256 characters read from iconv once.

// How a Cyrillic letter sounds, for the model of Russian below.
enum class Sound : std::uint8_t { None, Vowel, Consonant };

struct SingleBytePage {
    const char *name;
    std::array<char32_t, 256> chars{};
    std::array<CharInfo, 256> info{};
    // For the bytes that are Cyrillic letters: the log of how often the
    // letter occurs in Russian text, and whether it is a vowel.
    std::array<float, 256> russian{};
    std::array<Sound, 256> sound{};
};

// A small model of Russian, to tell the Cyrillic pages apart where their
// letters are all small or all capitals: each places the same letters at
// other bytes, so a wrong one reads Russian as rare letters, and as runs
// of consonants or of vowels where Russian alternates them.
//
// How often each letter а..я occurs, in units of 0.01 % (the Russian
// National Corpus), and ё, which names mostly write as е. Cyrillic letters
// Russian lacks (ђ, ј, є, ў and the like) count as 0.01 %.
constexpr std::array<std::uint16_t, 32> kRussianLetterFrequency = {
    801, 159, 454, 170, 298, 845, 94, 165, 735, 121, 349, 440, 321, 670, 1097, 281, // а..п
    473, 547, 626, 262, 26,  97,  48, 144, 73,  36,  4,   190, 174, 32,  64,   201, // р..я
};
constexpr std::uint16_t kRussianYo = 4;
constexpr std::uint16_t kNotRussian = 1;
// How often a vowel follows a vowel and a consonant in Russian words.
constexpr float kVowelAfterVowel = 0.12F, kVowelAfterConsonant = 0.67F;

char32_t cyrillicSmall(char32_t c) {
    if (c >= 0x0410 && c <= 0x042F)
        return c + 0x20;
    return c == 0x0401 ? 0x0451 : c;
}

float russianLog(char32_t c) {
    c = cyrillicSmall(c);
    std::uint16_t f = kNotRussian;
    if (c >= 0x0430 && c <= 0x044F)
        f = kRussianLetterFrequency[c - 0x0430];
    else if (c == 0x0451)
        f = kRussianYo;
    return std::log(float(f));
}

Sound russianSound(char32_t c) {
    static constexpr std::u32string_view vowels = U"аеёиоуыэюя";
    return vowels.find(cyrillicSmall(c)) != std::u32string_view::npos ? Sound::Vowel : Sound::Consonant;
}

float soundLog(Sound before, Sound now) {
    float vowel = before == Sound::Vowel ? kVowelAfterVowel : kVowelAfterConsonant;
    return std::log(now == Sound::Vowel ? vowel : 1 - vowel);
}

// In the order that wins a tie: CP437 first, the Western pages before the
// others.
constexpr std::array<const char *, 7> kSingleBytePages = {"CP437", "CP850",  "CP1252", "CP852",
                                                          "CP866", "CP1251", "KOI8-R"};

SingleBytePage loadSingleBytePage(const char *name) {
    SingleBytePage page;
    page.name = name;
    iconv_t cd = iconv_open("UTF-32LE", name);
    for (unsigned b = 0; b < 256; ++b) {
        char in = char(b);
        unsigned char out[4] = {};
        char *inP = &in, *outP = reinterpret_cast<char *>(out);
        std::size_t inLeft = 1, outLeft = sizeof out;
        bool mapped = cd != IconvCache::invalid() && iconv(cd, &inP, &inLeft, &outP, &outLeft) != std::size_t(-1);
        if (cd != IconvCache::invalid())
            iconv(cd, nullptr, nullptr, nullptr, nullptr);
        if (!mapped) {
            page.chars[b] = kReplacement;
            continue;
        }
        char32_t c = out[0] | out[1] << 8 | out[2] << 16 | char32_t(out[3]) << 24;
        page.chars[b] = c;
        page.info[b] = classify(c);
        if (page.info[b].kind == Kind::Letter && page.info[b].script == Script::Cyrillic) {
            page.russian[b] = russianLog(c);
            page.sound[b] = russianSound(c);
        }
    }
    if (cd != IconvCache::invalid())
        iconv_close(cd);
    return page;
}

const std::array<SingleBytePage, kSingleBytePages.size()> &singleBytePages() {
    static const auto pages = [] {
        std::array<SingleBytePage, kSingleBytePages.size()> all;
        for (std::size_t i = 0; i < all.size(); ++i)
            all[i] = loadSingleBytePage(kSingleBytePages[i]);
        return all;
    }();
    return pages;
}

const SingleBytePage *findSingleBytePage(const std::string &name) {
    for (auto &page : singleBytePages())
        if (name == page.name)
            return &page;
    return nullptr;
}

// How well a page explains the names; not ok when a byte has no character
// in it.
struct Fit {
    long score = 0;
    long lenient = 0; // with words that end in an abbreviation taken as plausible
    bool ok = true;
    double russian = 0; // the log of how likely the Cyrillic letters are in Russian
    long cyrillicLetters = 0;
    double russianMean() const { return cyrillicLetters > 0 ? russian / double(cyrillicLetters) : 0; }
    void penalise(long points) {
        score -= points;
        lenient -= points;
    }
};

// The case of one word: small letters, capitals, or a capital and then
// small letters. Names also join a word and an abbreviation in capitals
// ("BerichtPDF"), but a wrong page reads Russian in capitals so too
// ("çéÄŹÄŐ", ЗВОНОК in CP852), so such a word only keeps CP437 from losing
// to a page that reads it as well ("üéâäàåçêëèïîìÄÅÉ" in CP437 is
// "БВГДЕЖЗИЙКЛМНОПР" in CP866): three or more capitals, as abbreviations
// mostly are, after two or more small letters. Two capitals there are what
// CP437 makes of many Russian words in capitals (ЛИСТА in CP866 is
// "ïêæÆÇ"), a single one a wrong page's ("CafÚ"), as is one small letter
// before capitals ("дОКУМЕНТЫ").
class WordCase {
public:
    void add(Case c) {
        if (c == Case::None)
            return;
        if (c == Case::Upper) {
            ++trailingCapitals_;
            return;
        }
        if (trailingCapitals_ > 0) { // not at the end after all
            upperAfterFirst_ = upperAfterFirst_ || anyCased_ || trailingCapitals_ > 1;
            anyCased_ = true;
            trailingCapitals_ = 0;
            smallRun_ = 0;
        }
        if (!anyCased_)
            firstLower_ = true;
        anyCased_ = sawLower_ = true;
        ++smallRun_;
    }
    bool plausible() const { return trailingCapitals_ == 0 ? bodyPlausible() : !anyCased_; }
    bool plausibleWithAbbreviation() const {
        return plausible() || (bodyPlausible() && trailingCapitals_ >= 3 && smallRun_ >= 2);
    }

private:
    // Small letters after the first only if no capital follows the first.
    bool bodyPlausible() const { return !(upperAfterFirst_ && (sawLower_ || firstLower_)); }

    bool anyCased_ = false, firstLower_ = false, sawLower_ = false, upperAfterFirst_ = false;
    int trailingCapitals_ = 0, smallRun_ = 0; // capitals since the last small letter, small letters before them
};

// A word (a run of letters) holding a non-ASCII letter is plausible when all
// its letters are of one script and its case is (WordCase): a wrong page
// gives words such as "BŘcher" or "јтМеЦР". Each non-ASCII letter counts one
// for or against the page; a non-ASCII byte that is not a letter counts
// against it. The lenient score takes words that end in an abbreviation too.
void scoreName(const SingleBytePage &page, std::string_view name, Fit &fit) {
    std::size_t i = 0;
    while (i < name.size()) {
        auto b = static_cast<unsigned char>(name[i]);
        const CharInfo &c = page.info[b];
        if (c.kind != Kind::Letter) {
            switch (c.kind) {
            case Kind::Unmapped: fit.ok = false; return;
            case Kind::Control: fit.penalise(b >= kFirstHighByte ? 3 : 0); break;
            case Kind::Box: fit.penalise(2); break;
            case Kind::Symbol: fit.penalise(1); break;
            default: break;
            }
            ++i;
            continue;
        }
        Script script = c.script;
        bool oneScript = true;
        WordCase wordCase;
        int highLetters = 0;
        Sound sound = Sound::None;
        for (; i < name.size(); ++i) {
            auto wb = static_cast<unsigned char>(name[i]);
            const CharInfo &w = page.info[wb];
            if (w.kind != Kind::Letter)
                break;
            highLetters += wb >= kFirstHighByte;
            if (page.sound[wb] != Sound::None) {
                fit.russian += page.russian[wb] + (sound != Sound::None ? soundLog(sound, page.sound[wb]) : 0);
                ++fit.cyrillicLetters;
            }
            sound = page.sound[wb];
            oneScript = oneScript && w.script == script;
            wordCase.add(w.letterCase);
        }
        fit.score += oneScript && wordCase.plausible() ? highLetters : -highLetters;
        fit.lenient += oneScript && wordCase.plausibleWithAbbreviation() ? highLetters : -highLetters;
    }
}

// ---------------------------------------------------------------------------
// The double-byte pages.

// Where each double-byte page has first and second bytes. Where a first
// byte and a possible second byte do not decode, both become one U+FFFD: the
// second one may be 0x5C, which must not turn into a folder separator.
struct ByteRange {
    unsigned char lo = 1, hi = 0; // empty
    bool holds(unsigned char b) const { return b >= lo && b <= hi; }
};
struct DoubleBytePage {
    const char *name;
    std::array<ByteRange, 2> first;
    std::array<ByteRange, 3> second;
    bool isFirst(unsigned char b) const { return first[0].holds(b) || first[1].holds(b); }
    bool isSecond(unsigned char b) const { return second[0].holds(b) || second[1].holds(b) || second[2].holds(b); }
};

constexpr std::array<DoubleBytePage, 4> kDoubleBytePages = {{
    {"CP932", {{{0x81, 0x9F}, {0xE0, 0xFC}}}, {{{0x40, 0x7E}, {0x80, 0xFC}}}},
    {"GB18030", {{{0x81, 0xFE}}}, {{{0x40, 0x7E}, {0x80, 0xFE}}}},
    {"BIG5", {{{0x81, 0xFE}}}, {{{0x40, 0x7E}, {0xA1, 0xFE}}}},
    {"CP949", {{{0x81, 0xFE}}}, {{{0x41, 0x5A}, {0x61, 0x7A}, {0x81, 0xFE}}}},
}};

const DoubleBytePage *findDoubleBytePage(const std::string &name) {
    for (auto &page : kDoubleBytePages)
        if (name == page.name)
            return &page;
    return nullptr;
}

// The detector's answer as one of our pages, or "".
std::string fromDetector(const std::string &answer) {
    static const std::array<std::pair<const char *, const char *>, 14> map = {{
        {"SHIFT_JIS", "CP932"},
        {"CP932", "CP932"},
        {"GB18030", "GB18030"},
        {"GBK", "GB18030"},
        {"GB2312", "GB18030"},
        {"CP936", "GB18030"},
        {"BIG5", "BIG5"},
        {"CP950", "BIG5"},
        {"UHC", "CP949"},
        {"EUC-KR", "CP949"},
        {"CP949", "CP949"},
        {"IBM866", "CP866"},
        {"WINDOWS-1251", "CP1251"},
        {"KOI8-R", "KOI8-R"},
    }};
    for (auto &[from, to] : map)
        if (answer == from)
            return to;
    return {};
}

std::string askDetector(const std::vector<std::string_view> &names) {
    std::string text;
    for (std::string_view name : names) {
        if (text.size() + name.size() + 1 > kDetectorInputCap)
            break;
        text.append(name);
        text += '\n';
    }
    if (text.empty() && !names.empty()) // one name longer than the cap
        text.assign(names.front().substr(0, kDetectorInputCap));
    std::unique_ptr<struct uchardet, void (*)(uchardet_t)> detector(uchardet_new(), uchardet_delete);
    if (!detector)
        return {};
    if (uchardet_handle_data(detector.get(), text.data(), text.size()) != 0)
        return {};
    uchardet_data_end(detector.get());
    const char *answer = uchardet_get_charset(detector.get());
    return answer ? fromDetector(answer) : std::string();
}

// Whether raw decodes in page without an error.
bool decodesCleanly(std::string_view raw, iconv_t cd, std::string &buffer) {
    buffer.resize(raw.size() * 4 + 4);
    iconv(cd, nullptr, nullptr, nullptr, nullptr);
    char *in = const_cast<char *>(raw.data());
    char *out = buffer.data();
    std::size_t inLeft = raw.size(), outLeft = buffer.size();
    return iconv(cd, &in, &inLeft, &out, &outLeft) != std::size_t(-1) && inLeft == 0;
}

bool allDecode(const std::vector<std::string_view> &names, const std::string &page) {
    iconv_t cd = iconvCache().get(page);
    if (cd == IconvCache::invalid())
        return false;
    std::string buffer;
    return std::all_of(names.begin(), names.end(),
                       [&](std::string_view name) { return decodesCleanly(name, cd, buffer); });
}

struct SingleByteChoice {
    const SingleBytePage *page;
    long topScore; // of the page that explains the names best, chosen or not
};

SingleByteChoice chooseSingleBytePage(const std::vector<std::string_view> &names, const std::string &hint) {
    const auto &pages = singleBytePages();
    std::array<Fit, kSingleBytePages.size()> fits{};
    for (std::size_t p = 0; p < pages.size(); ++p)
        for (std::string_view name : names) {
            scoreName(pages[p], name, fits[p]);
            if (!fits[p].ok)
                break;
        }
    // Index 0 is CP437, which maps every byte.
    long top = fits[0].score;
    for (std::size_t p = 1; p < pages.size(); ++p)
        if (fits[p].ok)
            top = std::max(top, fits[p].score);
    auto tied = [&](std::size_t p) { return fits[p].ok && fits[p].score == top; };
    // Of the pages that explain the names best: the first, or the one the
    // detector names. The Cyrillic pages put the same letters at other
    // bytes, so where they tie (names all in small letters or all in
    // capitals) the one that reads most like Russian is the writer's.
    std::size_t best = 0;
    while (!tied(best))
        ++best;
    for (std::size_t p = best; p < pages.size(); ++p)
        if (tied(p) && hint == pages[p].name)
            best = p;
    if (fits[best].cyrillicLetters > 0)
        for (std::size_t p = 0; p < pages.size(); ++p)
            if (tied(p) && fits[p].cyrillicLetters > 0 && fits[p].russianMean() > fits[best].russianMean())
                best = p;
    // Another page must make sense of the names on its own, not only less
    // nonsense than CP437 (as any page does of double-byte names), and read
    // them clearly better than CP437 does when its words that end in an
    // abbreviation count for it.
    if (best != 0 && (fits[best].score <= 0 || fits[best].score - fits[0].lenient < kSingleByteMargin))
        best = 0;
    return {&pages[best], std::max(top, fits[0].lenient)};
}

// ---------------------------------------------------------------------------
// Shift-JIS names too few for the detector.
//
// A 0x5C after a Shift-JIS first byte is the second byte of a character
// ("表" is 95 5C) or, read in a single-byte page, a folder separator after
// a non-ASCII character. Where a name has such a 0x5C, the names are
// Shift-JIS when every one decodes in CP932 and they read better in it than
// in the best single-byte page, or as well and that page's separator would
// be implausible: after a character that ends no word of two or more
// letters that fit it ("ò\x"; but "Menü\", "Kö\" in CP437, "ОТЧЕТ\" in
// CP866), or before a name that starts with a dot, which the writers that
// separate folders with '\' (DOS, Windows) hardly make ("Excelò\.xls").
// In CP932 each non-ASCII byte counts one for the page when its character
// is a kanji or kana, and against it when a symbol, a Greek or Cyrillic
// letter, a box drawing or a user-defined character (which Latin names
// read as Shift-JIS give); punctuation and full-width letters count for
// nothing.

enum class JisKind : std::uint8_t { Invalid, Letter, Neutral, Symbol };

JisKind jisKind(char32_t c) {
    bool kana = (c >= 0x3041 && c <= 0x3096) || (c >= 0x309D && c <= 0x309F) || (c >= 0x30A1 && c <= 0x30FA)
        || (c >= 0x30FC && c <= 0x30FF) || (c >= 0xFF66 && c <= 0xFF9F);
    bool kanji = (c >= 0x3005 && c <= 0x3007) || (c >= 0x4E00 && c <= 0x9FFF) || (c >= 0xF900 && c <= 0xFAFF);
    if (kana || kanji)
        return JisKind::Letter;
    if ((c >= 0x3000 && c <= 0x303F) || c == 0x309B || c == 0x309C || c == 0x30FB || (c >= 0xFF01 && c <= 0xFF65))
        return JisKind::Neutral;
    return JisKind::Symbol;
}

// What each character of CP932 is: one byte at its value, two at first
// byte << 8 | second byte.
const std::vector<JisKind> &jisKinds() {
    static const std::vector<JisKind> kinds = [] {
        std::vector<JisKind> all(0x10000, JisKind::Invalid);
        iconv_t cd = iconv_open("UTF-32LE", "CP932");
        if (cd == IconvCache::invalid())
            return all;
        auto set = [&](unsigned index, std::size_t length) {
            char in[2] = {char(length == 2 ? index >> 8 : index), char(index & 0xFF)};
            unsigned char out[8] = {};
            char *inP = in, *outP = reinterpret_cast<char *>(out);
            std::size_t inLeft = length, outLeft = sizeof out;
            iconv(cd, nullptr, nullptr, nullptr, nullptr);
            if (iconv(cd, &inP, &inLeft, &outP, &outLeft) == std::size_t(-1) || inLeft != 0
                || outLeft != sizeof out - 4)
                return;
            all[index] = jisKind(out[0] | out[1] << 8 | out[2] << 16 | char32_t(out[3]) << 24);
        };
        const DoubleBytePage &layout = kDoubleBytePages[0];
        for (unsigned first = kFirstHighByte; first <= 0xFF; ++first) {
            if (!layout.isFirst(static_cast<unsigned char>(first))) {
                set(first, 1);
                continue;
            }
            for (unsigned second = 0; second <= 0xFF; ++second)
                if (layout.isSecond(static_cast<unsigned char>(second)))
                    set(first << 8 | second, 2);
        }
        iconv_close(cd);
        return all;
    }();
    return kinds;
}

// Calls f(position, first byte, second byte or 0) for each non-ASCII
// character of name read as Shift-JIS, until f returns false.
template <typename F>
void forEachShiftJisCharacter(std::string_view name, F &&f) {
    const DoubleBytePage &layout = kDoubleBytePages[0];
    for (std::size_t i = 0; i < name.size();) {
        auto b = static_cast<unsigned char>(name[i]);
        if (b < kFirstHighByte) {
            ++i;
            continue;
        }
        unsigned char second = 0;
        if (layout.isFirst(b) && i + 1 < name.size() && layout.isSecond(static_cast<unsigned char>(name[i + 1])))
            second = static_cast<unsigned char>(name[i + 1]);
        if (!f(i, b, second))
            return;
        i += second ? 2 : 1;
    }
}

// Whether the byte at end closes a word of two or more letters that is
// plausible in page.
bool endsAPlausibleWord(const SingleBytePage &page, std::string_view name, std::size_t end) {
    std::size_t start = end + 1;
    while (start > 0 && page.info[static_cast<unsigned char>(name[start - 1])].kind == Kind::Letter)
        --start;
    if (end + 1 - start < 2)
        return false;
    const Script script = page.info[static_cast<unsigned char>(name[start])].script;
    WordCase wordCase;
    for (std::size_t i = start; i <= end; ++i) {
        const CharInfo &c = page.info[static_cast<unsigned char>(name[i])];
        if (c.script != script)
            return false;
        wordCase.add(c.letterCase);
    }
    return wordCase.plausible();
}

// Whether name has a 0x5C second byte, and one that page would implausibly
// take for a separator.
struct ShiftJisBackslash {
    bool any = false, implausible = false;
};
ShiftJisBackslash findShiftJisBackslash(const SingleBytePage &page, std::string_view name) {
    ShiftJisBackslash found;
    forEachShiftJisCharacter(name, [&](std::size_t at, unsigned char, unsigned char second) {
        if (second != '\\')
            return true;
        found.any = true;
        found.implausible = !endsAPlausibleWord(page, name, at) || (at + 2 < name.size() && name[at + 2] == '.');
        return !found.implausible;
    });
    return found;
}

// Whether the names are Shift-JIS by the rule above, against how the
// single-byte pages read them.
bool readsAsShiftJis(const std::vector<std::string_view> &names, const SingleByteChoice &single) {
    ShiftJisBackslash backslash;
    for (std::string_view name : names) {
        ShiftJisBackslash inName = findShiftJisBackslash(*single.page, name);
        backslash.any = backslash.any || inName.any;
        backslash.implausible = backslash.implausible || inName.implausible;
        if (backslash.implausible)
            break;
    }
    if (!backslash.any)
        return false;
    const std::vector<JisKind> &kinds = jisKinds();
    long score = 0;
    bool ok = true;
    for (std::string_view name : names) {
        forEachShiftJisCharacter(name, [&](std::size_t, unsigned char first, unsigned char second) {
            const int high = second >= kFirstHighByte ? 2 : 1;
            switch (kinds[second ? unsigned(first) << 8 | second : first]) {
            case JisKind::Invalid: ok = false; break;
            case JisKind::Letter: score += high; break;
            case JisKind::Neutral: break;
            case JisKind::Symbol: score -= high; break;
            }
            return ok;
        });
        if (!ok)
            return false;
    }
    return score > 0 && (score > single.topScore || (score == single.topScore && backslash.implausible));
}

// Single-byte conversion through the table: no iconv call per name.
std::string convertSingleByte(std::string_view raw, const SingleBytePage &page) {
    std::string out;
    out.reserve(raw.size() + raw.size() / 2);
    for (char ch : raw) {
        auto b = static_cast<unsigned char>(ch);
        if (b < kFirstHighByte)
            out += ch;
        else
            appendUtf8(out, page.chars[b]);
    }
    return out;
}

std::string convertWithIconv(std::string_view raw, iconv_t cd, const DoubleBytePage *layout) {
    // Our pages give at most 4 output bytes for an input byte, U+FFFD (3) too;
    // other iconv pages may need more room.
    std::string out(raw.size() * 4 + 4, '\0');
    std::size_t written = 0;
    iconv(cd, nullptr, nullptr, nullptr, nullptr);
    char *in = const_cast<char *>(raw.data());
    std::size_t inLeft = raw.size();
    while (inLeft > 0) {
        char *outP = out.data() + written;
        std::size_t outLeft = out.size() - written;
        std::size_t r = iconv(cd, &in, &inLeft, &outP, &outLeft);
        written = out.size() - outLeft;
        if (r != std::size_t(-1))
            break;
        if (errno == E2BIG) {
            out.resize(out.size() * 2);
            continue;
        }
        // EILSEQ, or EINVAL: a character cut short by the end of the name.
        std::size_t skip = 1;
        if (layout && inLeft >= 2 && layout->isFirst(static_cast<unsigned char>(in[0]))
            && layout->isSecond(static_cast<unsigned char>(in[1])))
            skip = 2;
        in += skip;
        inLeft -= skip;
        out.resize(written);
        appendUtf8(out, kReplacement);
        written = out.size();
        out.resize(written + inLeft * 4 + 4);
        iconv(cd, nullptr, nullptr, nullptr, nullptr);
    }
    out.resize(written);
    return out;
}

} // namespace

std::string detectCodePage(const std::vector<std::string_view> &rawNames) {
    if (rawNames.empty())
        return kDefaultPage;
    std::string hint = askDetector(rawNames);
    if (findDoubleBytePage(hint) && allDecode(rawNames, hint))
        return hint;
    const SingleByteChoice single = chooseSingleBytePage(rawNames, hint);
    if (readsAsShiftJis(rawNames, single))
        return "CP932";
    return single.page->name;
}

std::string toUtf8(std::string_view raw, const std::string &codePage) {
    if (const SingleBytePage *page = findSingleBytePage(codePage))
        return convertSingleByte(raw, *page);
    iconv_t cd = iconvCache().get(codePage);
    if (cd == IconvCache::invalid())
        return convertSingleByte(raw, singleBytePages().front());
    return convertWithIconv(raw, cd, findDoubleBytePage(codePage));
}

} // namespace quarrix::archive::detail
