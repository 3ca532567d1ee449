// Decryption of encrypted entries: the traditional PKWARE cipher
// ("ZipCrypto", flag bit 0) and WinZip AES (method 99). Both decrypt the raw
// bytes in place as RawReader reads them, so the entry's real method is
// decoded as usual. Keys are wiped when a decryptor goes.
#pragma once

#include "engine/io/entry_io.h"

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string_view>

namespace quarrix::archive::detail {

// Traditional encryption: a 12-byte header of random bytes in front of the
// data, whose last byte (once decrypted) must equal a check byte: the CRC's
// high byte, or the DOS time's high byte when a data descriptor follows
// (the writer did not know the CRC yet).
inline constexpr std::size_t kZipCryptoHeaderSize = 12;

class ZipCryptoDecryptor final : public Decryptor {
public:
    explicit ZipCryptoDecryptor(std::string_view password);
    ~ZipCryptoDecryptor() override;
    ZipCryptoDecryptor(const ZipCryptoDecryptor &) = delete;
    ZipCryptoDecryptor &operator=(const ZipCryptoDecryptor &) = delete;

    void decrypt(std::uint8_t *data, std::size_t len) override;

private:
    std::uint32_t keys_[3];
};

// Whether the password opens an entry whose first kZipCryptoHeaderSize raw
// bytes are header: their last byte decrypts to checkByte.
bool zipCryptoHeaderFits(std::string_view password, const std::uint8_t *header, std::uint8_t checkByte);

// WinZip AES: the 0x9901 extra field names the key size and the real method;
// the data is salt, a 2-byte password verifier, the encrypted data, and a
// 10-byte authentication code (HMAC-SHA1 of the encrypted data, cut short).
// AE-1 keeps the CRC-32 of the plain data; AE-2 stores 0 there and trusts
// the authentication code alone.
inline constexpr std::size_t kAesFieldSize = 7;     // version, "AE", strength, method
inline constexpr std::uint16_t kAesVersion1 = 1;    // AE-1: CRC-32 kept
inline constexpr std::uint16_t kAesVersion2 = 2;    // AE-2: no CRC-32
inline constexpr std::uint16_t kAesVendor = 0x4541; // "AE", little-endian
inline constexpr std::size_t kAesVerifierSize = 2;
inline constexpr std::size_t kAesAuthCodeSize = 10;
inline constexpr std::size_t kAesMaxSaltSize = 16;

// Key strength 1, 2, 3: AES-128, -192, -256; 0 for any other value.
std::size_t aesKeySize(std::uint8_t strength);
// The salt is half the key's size.
inline std::size_t aesSaltSize(std::uint8_t strength) { return aesKeySize(strength) / 2; }
// Salt, verifier and authentication code: the raw bytes beyond the data.
inline std::size_t aesOverhead(std::uint8_t strength) {
    return aesSaltSize(strength) + kAesVerifierSize + kAesAuthCodeSize;
}

class AesDecryptor final : public Decryptor {
public:
    AesDecryptor();
    ~AesDecryptor() override;
    AesDecryptor(const AesDecryptor &) = delete;
    AesDecryptor &operator=(const AesDecryptor &) = delete;

    enum class Start { Ok, WrongPassword, Failed };
    // Derives the keys from password and salt (saltAndVerifier: the salt,
    // then the verifier, as stored) and checks the verifier. Failed: the
    // library could not set up its ciphers (memory).
    Start start(std::string_view password, std::uint8_t strength, const std::uint8_t *saltAndVerifier);

    // Authenticates, then decrypts; every encrypted byte must pass through here.
    void decrypt(std::uint8_t *data, std::size_t len) override;
    // Whether the stored code matches what passed through decrypt().
    bool authentic(const std::uint8_t *storedCode);

private:
    void refill(std::size_t blocks);

    struct State;
    std::unique_ptr<State> state_;
};

// The protocol around an encrypted entry's stored bytes: what lies in front
// of the encrypted payload (ZipCrypto's header; AES's salt and verifier) and
// behind it (AES's authentication code) is read and checked here. Failures:
// "encrypted: wrong password" (Encrypted), "damaged archive: encrypted data
// cut short" (Damaged), a read the system refused, or memory.

// Whether password opens an entry: its ZipCrypto check byte or its AES
// verifier. Unreadable: the entry's encryption header is cut short or
// cannot be read, so it tells nothing.
enum class PasswordFit { Fits, Wrong, Unreadable };

// ZipCrypto: reads the 12-byte header through reader, whose decryptor is
// the entry's, and checks its last byte.
Status readZipCryptoHeader(RawReader &reader, std::uint64_t compSize, std::uint8_t checkByte);
PasswordFit zipCryptoPasswordFits(const ArchiveFile &archive, std::uint64_t dataOffset, std::uint64_t compSize,
                                  std::uint8_t checkByte, std::string_view password);

// WinZip AES: one entry's stored bytes, dataOffset..dataOffset+compSize.
class AesEntry {
public:
    AesEntry(const ArchiveFile &archive, std::uint64_t dataOffset, std::uint64_t compSize, std::uint8_t strength)
        : archive_(archive), dataOffset_(dataOffset), compSize_(compSize), strength_(strength) {}

    // Reads the salt and the verifier, derives the keys from password and
    // checks the verifier.
    Status open(std::string_view password);
    // The encrypted data, between the verifier and the authentication code.
    std::uint64_t payloadOffset() const { return dataOffset_ + aesSaltSize(strength_) + kAesVerifierSize; }
    std::uint64_t payloadSize() const { return compSize_ - aesOverhead(strength_); }
    // Decrypts the payload; every byte of it must pass through.
    Decryptor &decryptor() { return decryptor_; }
    // Reads the stored authentication code and checks it against what passed
    // through the decryptor: the word on the payload, before any other check.
    Status authenticate();

private:
    const ArchiveFile &archive_;
    const std::uint64_t dataOffset_;
    const std::uint64_t compSize_;
    const std::uint8_t strength_;
    AesDecryptor decryptor_;
};

PasswordFit aesPasswordFits(const ArchiveFile &archive, std::uint64_t dataOffset, std::uint64_t compSize,
                            std::uint8_t strength, std::string_view password);

} // namespace quarrix::archive::detail
