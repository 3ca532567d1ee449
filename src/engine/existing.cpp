// Entries whose name is taken in the destination by a file or link of the
// user's (or of an earlier archive of the run): left as they are when they
// hold the same bytes, otherwise replaced, skipped or kept beside the new
// one, as the caller answers.
#include "engine/crypto.h"
#include "engine/decode.h"
#include "engine/extraction.h"
#include "engine/names.h"

#include <libdeflate.h>

namespace quarrix::archive::detail {
namespace {

// Whether the file leaf in dirFd holds what the entry would write: the same
// size and CRC-32. Entries that store no CRC (WinZip AE-2) never match.
bool holdsSame(const PlannedEntry &e, int dirFd, const std::string &leaf, const EntryAt &there, ByteBuffer &buffer) {
    const bool crcKnown = !(e.cipher == Cipher::Aes && e.aesVersion != kAesVersion1);
    if (!there.regularFile || there.size != e.size || !crcKnown)
        return false;
    OpenedFd file = openFileAt(dirFd, leaf);
    if (!file.status.ok())
        return false;
    std::uint32_t crc = 0;
    std::uint64_t offset = 0;
    for (;;) {
        std::size_t got = 0;
        if (!readAt(file.fd.get(), offset, buffer.data(), buffer.size(), got).ok())
            return false;
        if (got == 0)
            break;
        crc = libdeflate_crc32(crc, buffer.data(), got);
        offset += got;
    }
    return offset == e.size && crc == e.crc;
}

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

Placement placeOver(Extraction &x, const PlannedEntry &e, int dirFd, const EntryAt &there, ByteBuffer &buffer,
                    std::string &name) {
    if (there.folder)
        return Placement::Refused;
    if (holdsSame(e, dirFd, name, there, buffer))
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
