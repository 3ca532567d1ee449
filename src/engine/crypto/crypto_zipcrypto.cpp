// The traditional PKWARE cipher: three 32-bit keys stirred by every plain
// byte, two of them through one step of CRC-32 (the reflected 0xEDB88320
// polynomial, without the usual inversions before and after).
#include "engine/crypto/crypto.h"

#include <openssl/crypto.h>

#include <algorithm>
#include <array>

namespace quarrix::archive::detail {
namespace {

constexpr std::uint32_t kCrcPolynomial = 0xedb88320;
constexpr std::uint32_t kKeyInit0 = 0x12345678;
constexpr std::uint32_t kKeyInit1 = 0x23456789;
constexpr std::uint32_t kKeyInit2 = 0x34567890;
constexpr std::uint32_t kKey1Multiplier = 134775813; // a linear congruential step

// One byte of CRC-32 a step, by table: a bit loop costs about six times as much.
constexpr std::array<std::uint32_t, 256> makeCrcTable() {
    std::array<std::uint32_t, 256> t{};
    for (std::uint32_t i = 0; i < 256; ++i) {
        std::uint32_t c = i;
        for (int k = 0; k < 8; ++k)
            c = c & 1 ? (c >> 1) ^ kCrcPolynomial : c >> 1;
        t[i] = c;
    }
    return t;
}
constexpr std::array<std::uint32_t, 256> kCrcTable = makeCrcTable();

inline std::uint32_t crcStep(std::uint32_t crc, std::uint8_t b) { return (crc >> 8) ^ kCrcTable[(crc ^ b) & 0xff]; }

inline void updateKeys(std::uint32_t (&k)[3], std::uint8_t plain) {
    k[0] = crcStep(k[0], plain);
    k[1] = (k[1] + (k[0] & 0xff)) * kKey1Multiplier + 1;
    k[2] = crcStep(k[2], static_cast<std::uint8_t>(k[1] >> 24));
}

// The byte the next cipher byte was XORed with.
inline std::uint8_t keyStreamByte(const std::uint32_t (&k)[3]) {
    const std::uint32_t t = (k[2] | 2) & 0xffff;
    return static_cast<std::uint8_t>((t * (t ^ 1)) >> 8);
}

void initKeys(std::uint32_t (&k)[3], std::string_view password) {
    k[0] = kKeyInit0;
    k[1] = kKeyInit1;
    k[2] = kKeyInit2;
    for (char c : password)
        updateKeys(k, static_cast<std::uint8_t>(c));
}

inline void decryptBytes(std::uint32_t (&k)[3], std::uint8_t *data, std::size_t len) {
    // Keys in a local copy: the compiler keeps them in registers, which it
    // may not do with members that the stores to data might alias.
    std::uint32_t local[3] = {k[0], k[1], k[2]};
    for (std::size_t i = 0; i < len; ++i) {
        const std::uint8_t plain = data[i] ^ keyStreamByte(local);
        data[i] = plain;
        updateKeys(local, plain);
    }
    std::copy(local, local + 3, k);
    OPENSSL_cleanse(local, sizeof local);
}

} // namespace

ZipCryptoDecryptor::ZipCryptoDecryptor(std::string_view password) { initKeys(keys_, password); }

ZipCryptoDecryptor::~ZipCryptoDecryptor() { OPENSSL_cleanse(keys_, sizeof keys_); }

void ZipCryptoDecryptor::decrypt(std::uint8_t *data, std::size_t len) { decryptBytes(keys_, data, len); }

bool zipCryptoHeaderFits(std::string_view password, const std::uint8_t *header, std::uint8_t checkByte) {
    std::uint32_t keys[3];
    initKeys(keys, password);
    std::uint8_t plain[kZipCryptoHeaderSize];
    std::copy(header, header + kZipCryptoHeaderSize, plain);
    decryptBytes(keys, plain, sizeof plain);
    const bool fits = plain[kZipCryptoHeaderSize - 1] == checkByte;
    OPENSSL_cleanse(keys, sizeof keys);
    OPENSSL_cleanse(plain, sizeof plain);
    return fits;
}

} // namespace quarrix::archive::detail
