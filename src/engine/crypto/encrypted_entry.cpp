// What surrounds an encrypted entry's payload, read and checked in one
// place for the run's extraction and for its check of a password.
#include "engine/crypto/crypto.h"

namespace quarrix::archive::detail {
namespace {

Status wrongPassword() { return Status::fail(FailureKind::Encrypted, "encrypted: wrong password"); }

Status cutShort() { return Status::damaged("encrypted data cut short"); }

Status readStored(const ArchiveFile &archive, std::uint64_t offset, std::uint8_t *to, std::size_t len) {
    std::size_t got = 0;
    if (Status s = archive.read(offset, to, len, got); !s.ok())
        return s;
    return got == len ? Status{} : cutShort();
}

PasswordFit fitOf(const Status &s) {
    if (s.ok())
        return PasswordFit::Fits;
    return s.kind == FailureKind::Encrypted ? PasswordFit::Wrong : PasswordFit::Unreadable;
}

} // namespace

Status readZipCryptoHeader(RawReader &reader, std::uint64_t compSize, std::uint8_t checkByte) {
    if (compSize < kZipCryptoHeaderSize)
        return cutShort();
    std::uint8_t header[kZipCryptoHeaderSize];
    if (!reader.readExact(header, sizeof header))
        return reader.status().ok() ? cutShort() : reader.status();
    return header[kZipCryptoHeaderSize - 1] == checkByte ? Status{} : wrongPassword();
}

PasswordFit zipCryptoPasswordFits(const ArchiveFile &archive, std::uint64_t dataOffset, std::uint64_t compSize,
                                  std::uint8_t checkByte, std::string_view password) {
    std::uint8_t header[kZipCryptoHeaderSize];
    if (compSize < sizeof header || !readStored(archive, dataOffset, header, sizeof header).ok())
        return PasswordFit::Unreadable;
    return zipCryptoHeaderFits(password, header, checkByte) ? PasswordFit::Fits : PasswordFit::Wrong;
}

Status AesEntry::open(std::string_view password) {
    if (compSize_ < aesOverhead(strength_))
        return cutShort();
    std::uint8_t saltAndVerifier[kAesMaxSaltSize + kAesVerifierSize];
    if (Status s = readStored(archive_, dataOffset_, saltAndVerifier, aesSaltSize(strength_) + kAesVerifierSize);
        !s.ok())
        return s;
    switch (decryptor_.start(password, strength_, saltAndVerifier)) {
    case AesDecryptor::Start::Ok: return {};
    case AesDecryptor::Start::WrongPassword: return wrongPassword();
    case AesDecryptor::Start::Failed: break;
    }
    return Status::outOfMemory();
}

Status AesEntry::authenticate() {
    std::uint8_t code[kAesAuthCodeSize];
    if (Status s = readStored(archive_, dataOffset_ + compSize_ - kAesAuthCodeSize, code, sizeof code); !s.ok())
        return s;
    if (!decryptor_.authentic(code))
        return Status::damaged("authentication code does not match (damaged data or wrong password)");
    return {};
}

PasswordFit aesPasswordFits(const ArchiveFile &archive, std::uint64_t dataOffset, std::uint64_t compSize,
                            std::uint8_t strength, std::string_view password) {
    AesEntry entry(archive, dataOffset, compSize, strength);
    return fitOf(entry.open(password));
}

} // namespace quarrix::archive::detail
