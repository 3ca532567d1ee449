#include "engine/crypto.h"
#include "engine/decode.h"
#include "engine/extraction.h"
#include "engine/names.h"

namespace quarrix::archive::detail {
namespace {

class FileOutput : public Output {
public:
    explicit FileOutput(TempFile &file) : file_(file) {}
    Status write(const std::uint8_t *data, std::size_t len) override { return file_.write(data, len); }

private:
    TempFile &file_;
};

class MemoryOutput : public Output {
public:
    Status write(const std::uint8_t *data, std::size_t len) override {
        bytes.append(reinterpret_cast<const char *>(data), len);
        return {};
    }
    std::string bytes;
};

Status wrongPassword() { return Status::fail(FailureKind::Encrypted, "encrypted: wrong password"); }

Status encryptedCutShort() { return Status::fail(FailureKind::Damaged, "damaged archive: encrypted data cut short"); }

// Failures that a wrong password, as well as damage, would cause.
bool looksLikeBadData(const Status &s) { return s.kind == FailureKind::Damaged || s.kind == FailureKind::CrcError; }

Status decodePlain(Extraction &x, Scratch &scratch, const PlannedEntry &e, EntrySink &sink) {
    RawReader reader(*x.archive, e.dataOffset, e.compSize, scratch.in);
    Status s = decode(e.method, DecodeJob{reader, sink, scratch, e.size, e.compSize, e.flags});
    if (s.ok())
        s = sink.finish(e.crc);
    return s;
}

Status decodeZipCrypto(Extraction &x, Scratch &scratch, const PlannedEntry &e, EntrySink &sink) {
    if (e.compSize < kZipCryptoHeaderSize)
        return encryptedCutShort();
    ZipCryptoDecryptor decryptor(x.password->view());
    RawReader reader(*x.archive, e.dataOffset, e.compSize, scratch.in, &decryptor);
    std::uint8_t header[kZipCryptoHeaderSize];
    if (!reader.readExact(header, sizeof header))
        return reader.status();
    if (header[kZipCryptoHeaderSize - 1] != e.checkByte)
        return wrongPassword(); // another password than the archive's first entry's
    const std::uint64_t dataSize = e.compSize - kZipCryptoHeaderSize;
    Status s = decode(e.method, DecodeJob{reader, sink, scratch, e.size, dataSize, e.flags});
    if (s.ok())
        s = sink.finish(e.crc);
    // One check byte lets one wrong password in 256 through; the CRC-32 or
    // the method's own checks then fail. A reader's failure is its own.
    if (looksLikeBadData(s) && reader.status().ok())
        s = Status::fail(FailureKind::Encrypted, "encrypted: wrong password (or damaged data)");
    return s;
}

Status decodeAes(Extraction &x, Scratch &scratch, const PlannedEntry &e, EntrySink &sink) {
    const std::size_t saltSize = aesSaltSize(e.aesStrength);
    const std::size_t overhead = aesOverhead(e.aesStrength);
    if (e.compSize < overhead)
        return encryptedCutShort();
    std::uint8_t saltAndVerifier[kAesMaxSaltSize + kAesVerifierSize];
    if (!x.archive->readExact(e.dataOffset, saltAndVerifier, saltSize + kAesVerifierSize))
        return encryptedCutShort();
    AesDecryptor decryptor;
    switch (decryptor.start(x.password->view(), e.aesStrength, saltAndVerifier)) {
    case AesDecryptor::Start::Ok: break;
    case AesDecryptor::Start::WrongPassword: return wrongPassword();
    case AesDecryptor::Start::Failed: return Status::outOfMemory();
    }
    const std::uint64_t dataSize = e.compSize - overhead;
    RawReader reader(*x.archive, e.dataOffset + saltSize + kAesVerifierSize, dataSize, scratch.in, &decryptor);
    Status s = decode(e.method, DecodeJob{reader, sink, scratch, e.size, dataSize, e.flags});
    if (!s.ok() && !looksLikeBadData(s))
        return s; // cancelled, a write error, memory
    // The code covers every stored byte, also those after where the decoder
    // stopped; it decides before the CRC-32 and the method's own checks.
    if (!reader.skipRest())
        return reader.status();
    std::uint8_t code[kAesAuthCodeSize];
    if (!x.archive->readExact(e.dataOffset + e.compSize - kAesAuthCodeSize, code, sizeof code))
        return encryptedCutShort();
    if (!decryptor.authentic(code))
        return Status::fail(FailureKind::Damaged,
                            "damaged archive: authentication code does not match (damaged data or wrong password)");
    if (s.ok())
        s = sink.finish(e.aesVersion == kAesVersion1 ? std::optional<std::uint32_t>(e.crc) : std::nullopt);
    return s;
}

// Reads the raw data, decrypts and decodes it into out.
Status decodeEntry(Extraction &x, Scratch &scratch, const PlannedEntry &e, Output &out) {
    EntrySink sink(out, e.size, *x.progress, e.name, x.stop);
    Status s;
    if (e.cipher != Cipher::None && !x.password)
        s = Status::fail(FailureKind::Encrypted, "encrypted: no password given");
    else if (e.cipher == Cipher::ZipCrypto)
        s = decodeZipCrypto(x, scratch, e, sink);
    else if (e.cipher == Cipher::Aes)
        s = decodeAes(x, scratch, e, sink);
    else
        s = decodePlain(x, scratch, e, sink);
    sink.settleProgress();
    return s;
}

} // namespace

PasswordFit passwordFits(const ArchiveFile &archive, const PlannedEntry &e, std::string_view password) {
    if (e.cipher == Cipher::ZipCrypto) {
        std::uint8_t header[kZipCryptoHeaderSize];
        if (e.compSize < sizeof header || !archive.readExact(e.dataOffset, header, sizeof header))
            return PasswordFit::Unreadable;
        return zipCryptoHeaderFits(password, header, e.checkByte) ? PasswordFit::Fits : PasswordFit::Wrong;
    }
    const std::size_t saltSize = aesSaltSize(e.aesStrength);
    std::uint8_t saltAndVerifier[kAesMaxSaltSize + kAesVerifierSize];
    if (e.compSize < aesOverhead(e.aesStrength)
        || !archive.readExact(e.dataOffset, saltAndVerifier, saltSize + kAesVerifierSize))
        return PasswordFit::Unreadable;
    AesDecryptor decryptor;
    switch (decryptor.start(password, e.aesStrength, saltAndVerifier)) {
    case AesDecryptor::Start::Ok: return PasswordFit::Fits;
    case AesDecryptor::Start::WrongPassword: return PasswordFit::Wrong;
    case AesDecryptor::Start::Failed: break;
    }
    return PasswordFit::Unreadable;
}

Status extractFile(Extraction &x, Scratch &scratch, const PlannedEntry &e, int dirFd, bool newFolder,
                   std::uint64_t random) {
    const std::string leaf(leafOf(e.path));
    // Only to fail early: putting the file in place refuses a folder as well.
    if (!newFolder && isFolderAt(dirFd, leaf)) {
        x.progress->advance(e.name, 0, e.size, e.size);
        return Status::fail(FailureKind::CannotWrite, "a folder exists where a file should be");
    }
    TempFile file(dirFd, x.dest.anonymousFiles());
    Status s = file.create(random);
    if (!s.ok()) {
        x.progress->advance(e.name, 0, e.size, e.size);
        return s;
    }
    FileOutput out(file);
    s = decodeEntry(x, scratch, e, out);
    if (!s.ok())
        return s; // the temporary file goes with `file`
    return file.commit(e.mode, e.mtime, leaf);
}

void createLinks(Extraction &x, Scratch &scratch) {
    constexpr std::uint64_t kMaxTarget = 4095;
    std::uint64_t random = x.randomSeed ^ 0x4c494e4bull;
    for (const PlannedEntry &e : x.plan.entries) {
        if (e.type != EntryType::Link || !e.refusal.ok() || e.superseded)
            continue;
        if (x.stopped()) {
            x.problems.add(e, x.stop.status());
            continue;
        }
        const std::string_view folder = parentOf(e.path);
        if (const Status *failed = x.folderFailure(folder)) {
            x.progress->advance(e.name, 0, e.size, e.size);
            x.problems.add(e, *failed);
            continue;
        }
        if (e.size > kMaxTarget) {
            x.progress->advance(e.name, 0, e.size, e.size);
            x.problems.add(e, Status::fail(FailureKind::UnsafePath, "link target too long"));
            continue;
        }
        MemoryOutput target;
        Status s = decodeEntry(x, scratch, e, target);
        if (s.ok())
            s = checkLinkTarget(folder, target.bytes);
        if (s.ok()) {
            // Opening the folder refuses links on the way, so no earlier component is one.
            OpenedFd dir = x.dest.openFolder(folder);
            s = dir.status.ok() ? createLink(dir.fd.get(), leafOf(e.path), target.bytes, e.mtime, random++)
                                : std::move(dir.status);
        }
        if (s.ok())
            x.extracted.fetch_add(1, std::memory_order_relaxed);
        else
            x.problems.add(e, x.named(std::move(s), e.path));
    }
}

} // namespace quarrix::archive::detail
