#include "engine/format/local_scan.h"
#include "engine/format/zipformat.h"

#include <algorithm>
#include <optional>

namespace quarrix::archive::detail {
namespace {

// Bytes looked through at once for where a data descriptor may be: few
// at first, as most entries are small, then more and more.
constexpr std::size_t kFirstSearchChunk = 16u << 10;
constexpr std::size_t kSearchChunk = 1u << 20;
// No more entries than a central directory of the largest size read holds.
constexpr std::size_t kMaxEntries = (256u << 20) / kCentralSize;
constexpr std::size_t kSigSize = 4;
// The longest descriptor: signature, CRC-32 and two 64-bit sizes.
constexpr std::size_t kMaxDescriptor = kSigSize + 4 + 16;
// A local header does not say what system wrote it: neither Unix modes
// nor DOS drive letters are read into its entry.
constexpr std::uint8_t kHostUnknown = 0xff;

Status cutShort() { return Status::damaged("entry data cut short"); }

// What may follow an entry's data and descriptor.
bool isRecordSig(std::uint32_t sig) {
    return sig == kLocalSig || sig == kCentralSig || sig == kEocdSig || sig == kZip64EocdSig
        || sig == kArchiveExtraDataSig;
}

struct Descriptor {
    std::uint32_t crc = 0;
    std::uint64_t compSize = 0;
    std::uint64_t size = 0;
    std::uint64_t length = 0; // of the descriptor itself
};

struct Form {
    bool signature;
    bool wide; // 64-bit sizes
};

// The descriptor at `at` for data of raw bytes (and, when known, of decoded
// bytes once decoded), in the first of the forms that fits: its compressed
// size must be raw, and a record must follow it, or the file end. Without
// its signature, a descriptor is taken only with a record after it. cut:
// the file ends inside where a descriptor would be.
std::optional<Descriptor> descriptorAt(const ArchiveFile &file, std::uint64_t at, std::uint64_t raw,
                                       std::optional<std::uint64_t> decoded, bool zip64, bool signatureOnly,
                                       bool &cut) {
    std::uint8_t buf[kMaxDescriptor + kSigSize];
    std::size_t got = 0;
    cut = false;
    if (!file.read(at, buf, sizeof buf, got).ok())
        return std::nullopt;
    const Form narrowFirst[] = {{true, false}, {true, true}, {false, false}, {false, true}};
    const Form wideFirst[] = {{true, true}, {true, false}, {false, true}, {false, false}};
    for (const Form &f : zip64 ? wideFirst : narrowFirst) {
        if (signatureOnly && !f.signature)
            continue;
        const std::size_t base = f.signature ? kSigSize : 0;
        const std::size_t length = base + 4 + (f.wide ? 16 : 8);
        if (f.signature && (got < kSigSize || le32(buf) != kDescriptorSig))
            continue;
        if (got < length) {
            cut = true;
            continue;
        }
        Descriptor d;
        d.crc = le32(buf + base + kDescriptorCrc);
        d.compSize = f.wide ? le64(buf + base + kDescriptorCompSize) : le32(buf + base + kDescriptorCompSize);
        d.size = f.wide ? le64(buf + base + kDescriptorCompSize + 8) : le32(buf + base + kDescriptorCompSize + 4);
        d.length = length;
        if (d.compSize != raw || (decoded && d.size != *decoded))
            continue;
        const bool followed = got >= length + kSigSize ? isRecordSig(le32(buf + length)) : f.signature;
        if (followed) {
            cut = false;
            return d;
        }
    }
    return std::nullopt;
}

// Looks from dataStart on for the first place where the entry's data can
// end: a descriptor whose compressed size is its distance from dataStart.
// Nothing when the file ends first.
std::optional<Descriptor> searchDescriptor(const ArchiveFile &file, std::uint64_t dataStart, bool zip64,
                                           const std::atomic<bool> *cancel, Status &failure) {
    std::vector<std::uint8_t> chunk;
    std::size_t step = kFirstSearchChunk;
    for (std::uint64_t from = dataStart; from < file.size(); from += step, step = std::min(step * 2, kSearchChunk)) {
        chunk.resize(step + kSigSize - 1);
        if (cancel && cancel->load(std::memory_order_relaxed)) {
            failure = Status::fail(FailureKind::Cancelled, "cancelled");
            return std::nullopt;
        }
        std::size_t got = 0;
        if (Status s = file.read(from, chunk.data(), chunk.size(), got); !s.ok()) {
            failure = std::move(s);
            return std::nullopt;
        }
        for (std::size_t i = 0; i + kSigSize <= got && i < step; ++i) {
            if (chunk[i] != 'P' || chunk[i + 1] != 'K')
                continue;
            const std::uint64_t at = from + i;
            const std::uint32_t sig = le32(chunk.data() + i);
            bool cut = false;
            if (sig == kDescriptorSig) {
                if (auto d = descriptorAt(file, at, at - dataStart, std::nullopt, zip64, true, cut))
                    return d;
            } else if (isRecordSig(sig)) {
                // A descriptor without its signature, just in front of the next record.
                for (std::uint64_t length : {std::uint64_t(12), std::uint64_t(20)}) {
                    if (at - dataStart < length)
                        continue;
                    const std::uint64_t start = at - length;
                    if (auto d = descriptorAt(file, start, start - dataStart, std::nullopt, zip64, false, cut);
                        d && d->length == length)
                        return d;
                }
            }
        }
    }
    return std::nullopt;
}

struct Pending {
    CentralRecord record;
    std::size_t nameAt = 0, extraAt = 0, extraLen = 0;
};

} // namespace

LocalScan scanLocalHeaders(const ArchiveFile &file, std::uint64_t start, const MeasureStream &measure,
                           const std::atomic<bool> *cancel) {
    LocalScan out;
    std::vector<Pending> pending;
    std::vector<std::uint8_t> header;
    auto refuse = [&](Pending p, Status why) {
        out.local.entries.emplace_back(pending.size(), std::move(why));
        out.local.dataOffsets.push_back(0);
        pending.push_back(std::move(p));
    };
    for (std::uint64_t pos = start;;) {
        if (cancel && cancel->load(std::memory_order_relaxed)) {
            out.archive = Status::fail(FailureKind::Cancelled, "cancelled");
            break;
        }
        std::uint8_t fixed[kLocalSize];
        std::size_t got = 0;
        if (Status s = file.read(pos, fixed, sizeof fixed, got); !s.ok()) {
            out.archive = std::move(s);
            break;
        }
        if (got < kSigSize || le32(fixed) != kLocalSig)
            break; // the central directory, or whatever came instead: the entries end here
        ++out.headersSeen;
        if (got < kLocalSize || pending.size() >= kMaxEntries)
            break;
        const std::size_t nameLen = le16(fixed + kLocalNameLen);
        const std::size_t extraLen = le16(fixed + kLocalExtraLen);
        header.resize(nameLen + extraLen);
        if (Status s = file.read(pos + kLocalSize, header.data(), header.size(), got); !s.ok()) {
            out.archive = std::move(s);
            break;
        }
        if (got < nameLen)
            break; // not even a name to tell
        Pending p;
        CentralRecord &r = p.record;
        r.host = kHostUnknown;
        r.flags = le16(fixed + kLocalFlags);
        r.method = le16(fixed + kLocalMethod);
        r.dosTime = le16(fixed + kLocalDosTime);
        r.dosDate = le16(fixed + kLocalDosDate);
        r.crc = le32(fixed + kLocalCrc);
        r.compSize = le32(fixed + kLocalCompSize);
        r.size = le32(fixed + kLocalSize32);
        r.localOffset = pos;
        p.nameAt = out.names.size();
        p.extraAt = p.nameAt + nameLen;
        p.extraLen = std::min(got, header.size()) - nameLen;
        out.names.insert(out.names.end(), header.begin(),
                         header.begin() + static_cast<std::ptrdiff_t>(nameLen + p.extraLen));
        if (got < header.size()) {
            refuse(std::move(p), cutShort());
            break;
        }
        if (r.flags & kFlagMaskedHeaders) {
            // Its sizes are hidden, with the central directory that holds them.
            refuse(std::move(p), Status::fail(FailureKind::Encrypted, "encrypted central directory (not supported)"));
            break;
        }
        const std::string_view extra(reinterpret_cast<const char *>(header.data() + nameLen), extraLen);
        const std::optional<std::string_view> zip64 = findExtraField(extra, kZip64Id);
        if (!(r.flags & kFlagDataDescriptor) && (r.compSize == kZip64Marker || r.size == kZip64Marker) && zip64
            && zip64->size() >= 16) {
            // The local zip64 field holds both sizes, uncompressed first.
            r.size = le64(bytesOf(*zip64));
            r.compSize = le64(bytesOf(*zip64) + 8);
        }
        const std::uint64_t dataStart = pos + kLocalSize + nameLen + extraLen;
        const std::uint64_t left = file.size() - std::min(file.size(), dataStart);
        std::uint64_t end = 0;
        if (!(r.flags & kFlagDataDescriptor)) {
            if (r.compSize > left) {
                refuse(std::move(p), cutShort());
                break;
            }
            end = dataStart + r.compSize;
        } else {
            // The sizes come after the data: where the data ends is where its
            // stream does, or for what cannot be measured (stored, encrypted),
            // the first descriptor that fits.
            std::optional<Descriptor> d;
            bool cut = false;
            const bool encrypted = (r.flags & kFlagEncrypted) || r.method == kMethodAes;
            if (r.compSize != 0 && r.compSize != kZip64Marker && r.compSize <= left)
                d = descriptorAt(file, dataStart + r.compSize, r.compSize, std::nullopt, zip64.has_value(), false,
                                 cut); // a writer that filled in the sizes as well
            if (!d && !encrypted && measure) {
                const StreamLength length = measure(file, r.method, dataStart);
                if (length.status.kind == FailureKind::Cancelled) {
                    out.archive = length.status;
                    break;
                }
                if (length.known && length.status.ok())
                    d = descriptorAt(file, dataStart + length.raw, length.raw, length.decoded, zip64.has_value(), false,
                                     cut);
                else if (length.known && length.status.kind == FailureKind::Damaged && length.raw >= left)
                    cut = true; // the stream ran on to the end of the bytes
                if (!d && cut) {
                    refuse(std::move(p), cutShort());
                    break;
                }
            }
            Status failure;
            if (!d)
                d = searchDescriptor(file, dataStart, zip64.has_value(), cancel, failure);
            if (!failure.ok()) {
                out.archive = std::move(failure);
                break;
            }
            if (!d) {
                refuse(std::move(p), cutShort());
                break;
            }
            r.crc = d->crc;
            r.compSize = d->compSize;
            r.size = d->size;
            end = dataStart + d->compSize + d->length;
        }
        out.local.dataOffsets.push_back(dataStart);
        pending.push_back(std::move(p));
        pos = end;
    }
    // Only now that the names have all been read do their bytes stay where they are.
    out.records.reserve(pending.size());
    for (Pending &p : pending) {
        CentralRecord r = p.record;
        const char *names = reinterpret_cast<const char *>(out.names.data());
        r.name = std::string_view(names + p.nameAt, p.extraAt - p.nameAt);
        r.extra = std::string_view(names + p.extraAt, p.extraLen);
        out.records.push_back(r);
    }
    out.local.localExtras.resize(out.records.size());
    return out;
}

} // namespace quarrix::archive::detail
