// What macOS's own archiver adds for Finder and nobody else: AppleDouble
// files ("._NAME", resource forks and extended attributes) in a __MACOSX
// folder or beside their files, and Finder's .DS_Store files.
#include "engine/codec/decode.h"
#include "engine/fs/names.h"
#include "engine/run/extraction.h"

#include <algorithm>
#include <cstring>
#include <string_view>

namespace quarrix::archive::detail {
namespace {

constexpr std::string_view kSequesterFolder = "__MACOSX";
constexpr std::string_view kFinderFile = ".DS_Store";
constexpr std::string_view kAppleDoublePrefix = "._";
constexpr std::uint8_t kAppleDoubleMagic[] = {0x00, 0x05, 0x16, 0x07};

// Keeps the first bytes written to it, then stops the decoding.
class FirstBytes : public Output {
public:
    Status write(const std::uint8_t *data, std::size_t len) override {
        const std::size_t n = std::min(len, sizeof bytes - got);
        std::memcpy(bytes + got, data, n);
        got += n;
        if (got == sizeof bytes)
            return Status::fail(FailureKind::Cancelled, "enough");
        return {};
    }
    std::uint8_t bytes[sizeof kAppleDoubleMagic] = {};
    std::size_t got = 0;
};

// The entry is in a __MACOSX folder, at any depth, or is that folder.
bool inSequesterFolder(const PlannedEntry &e) {
    std::string_view path = e.path;
    if (e.type != EntryType::Folder)
        path = parentOf(path);
    for (; !path.empty(); path = parentOf(path))
        if (leafOf(path) == kSequesterFolder)
            return true;
    return false;
}

// "._NAME" outside __MACOSX: an AppleDouble file only when its data says
// so, for a file of the user's may have such a name too. Encrypted ones
// cannot be told before the password is known, and are kept.
bool isAppleDouble(Extraction &x, Scratch &scratch, const PlannedEntry &e) {
    const std::string_view leaf = leafOf(e.path);
    if (e.type != EntryType::File || leaf.size() <= kAppleDoublePrefix.size()
        || leaf.substr(0, kAppleDoublePrefix.size()) != kAppleDoublePrefix || e.cipher != Cipher::None
        || e.size < sizeof kAppleDoubleMagic)
        return false;
    FirstBytes first;
    decodeQuietly(x, scratch, e, first); // a damaged entry gives fewer bytes, and fails when written
    return first.got == sizeof first.bytes && std::memcmp(first.bytes, kAppleDoubleMagic, first.got) == 0;
}

} // namespace

void leaveOutMacMetadata(Extraction &x, Scratch &scratch) {
    leaveOut(x.plan, [&](const PlannedEntry &e) {
        if (inSequesterFolder(e))
            return true;
        if (e.type == EntryType::File && leafOf(e.path) == kFinderFile)
            return true;
        return !x.stopped() && isAppleDouble(x, scratch, e);
    });
}

} // namespace quarrix::archive::detail
