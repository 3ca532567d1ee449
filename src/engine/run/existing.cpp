// Entries whose name is taken in the destination by a file or link of the
// user's (or of an earlier archive of the run): left as they are when they
// hold the same bytes, otherwise replaced, skipped or kept beside the new
// one, as the caller answers.
#include "engine/codec/decode.h"
#include "engine/crypto/crypto.h"
#include "engine/fs/names.h"
#include "engine/run/extraction.h"

#include <algorithm>
#include <cstring>
#include <vector>

namespace quarrix::archive::detail {
namespace {

// Compares what is written to it with the file that is there, as it
// streams; the first difference ends the decoding.
class ComparingOutput : public Output {
public:
    explicit ComparingOutput(int fd) : fd_(fd), buffer_(kChunk) {}
    Status write(const std::uint8_t *data, std::size_t len) override {
        while (len > 0) {
            const std::size_t n = std::min(len, kChunk);
            std::size_t got = 0;
            if (Status s = readAt(fd_, offset_, buffer_.data(), n, got); !s.ok())
                return s;
            if (got != n || std::memcmp(buffer_.data(), data, n) != 0)
                return Status::fail(FailureKind::CannotWrite, "differs from the file there");
            offset_ += n;
            data += n;
            len -= n;
        }
        return {};
    }
    // All of the file was compared: nothing of it is left past the end.
    bool wholeFile() const {
        std::uint8_t more = 0;
        std::size_t got = 0;
        return readAt(fd_, offset_, &more, 1, got).ok() && got == 0;
    }

private:
    static constexpr std::size_t kChunk = 64u << 10;
    int fd_;
    std::uint64_t offset_ = 0;
    std::vector<std::uint8_t> buffer_;
};

// Whether the file leaf in dirFd holds what the entry would write, byte for
// byte: of the same size, then decoded and compared (a size and a CRC-32
// that agree are only likely to, and can be forged).
bool holdsSame(Extraction &x, Scratch &scratch, const PlannedEntry &e, int dirFd, const std::string &leaf,
               const EntryAt &there) {
    if (!there.regularFile || there.size != e.size || (e.cipher != Cipher::None && !x.password))
        return false;
    OpenedFd file = openFileAt(dirFd, leaf);
    if (!file.status.ok())
        return false;
    ComparingOutput compared(file.fd.get());
    return decodeQuietly(x, scratch, e, compared).ok() && compared.wholeFile();
}

} // namespace

std::optional<std::string> FoldedNames::find(int dirFd, std::string_view rel, const std::string &leaf,
                                             const NameRules &rules) {
    std::lock_guard lock(mutex_);
    auto [folder, added] = byFolder_.try_emplace(std::string(rel));
    if (added)
        for (std::string &name : namesIn(dirFd))
            folder->second.try_emplace(sameNameKey(name, rules), std::move(name));
    const auto it = folder->second.find(sameNameKey(leaf, rules));
    if (it == folder->second.end())
        return std::nullopt;
    return it->second;
}

namespace {

ExistingAnswer ask(Extraction &x, const PlannedEntry &e, const EntryAt &there) {
    std::lock_guard lock(x.existingMutex); // one question at a time, whichever worker meets a clash
    if (!x.existing)
        return x.existingDefault;
    ExistingFile file;
    file.path = e.path;
    file.existingSize = there.size;
    file.existingMtime = there.mtime.tv_sec;
    file.newSize = e.size;
    file.newMtime = e.mtime.tv_sec;
    return x.existing(file);
}

} // namespace

Placement placeOver(Extraction &x, const PlannedEntry &e, int dirFd, const EntryAt &there, Scratch &scratch,
                    std::string &name) {
    if (there.folder)
        return Placement::Refused;
    if (holdsSame(x, scratch, e, dirFd, name, there))
        return Placement::AsIs;
    switch (ask(x, e, there)) {
    case ExistingAnswer::Replace: return Placement::Replace;
    case ExistingAnswer::Skip: return Placement::Skip;
    case ExistingAnswer::KeepBoth: break;
    }
    const std::string leaf = name;
    for (int n = 2;; ++n) {
        std::string why;
        name = fitName(numberedName(leaf, n), x.names, why);
        if (!entryAt(dirFd, name))
            return Placement::Write;
    }
}

} // namespace quarrix::archive::detail
