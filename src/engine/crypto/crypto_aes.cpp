// WinZip AES: keys from PBKDF2-HMAC-SHA1 (1,000 iterations) over the
// password and the entry's salt, giving the AES key, the HMAC key and a
// 2-byte password verifier, in this order. The data is AES in counter mode
// with a 128-bit little-endian counter that starts at 1 (not the big-endian
// counter of OpenSSL's CTR mode, so the key stream is made here from counter
// blocks in ECB mode), authenticated by HMAC-SHA1 over the encrypted bytes,
// of which the first 10 bytes are stored after the data.
#include "engine/crypto/crypto.h"

#include <openssl/core_names.h>
#include <openssl/crypto.h>
#include <openssl/evp.h>
#include <openssl/params.h>

#include <algorithm>
#include <cstring>
#include <memory>

namespace quarrix::archive::detail {
namespace {

constexpr int kPbkdf2Iterations = 1000;
constexpr std::size_t kBlockSize = 16;
constexpr std::size_t kMaxKeySize = 32;
constexpr std::size_t kSha1Size = 20;
// Counter blocks encrypted in one call: enough to keep the cipher's
// pipeline full, small enough to stay in the first-level cache.
constexpr std::size_t kBatchBlocks = 256;

const EVP_CIPHER *ecbCipher(std::size_t keySize) {
    switch (keySize) {
    case 16: return EVP_aes_128_ecb();
    case 24: return EVP_aes_192_ecb();
    case 32: return EVP_aes_256_ecb();
    default: return nullptr;
    }
}

// Fetched once per process: fetching looks the algorithm up under a lock.
EVP_MAC *hmacAlgorithm() {
    static EVP_MAC *const mac = EVP_MAC_fetch(nullptr, "HMAC", nullptr);
    return mac;
}

void xorInto(std::uint8_t *data, const std::uint8_t *stream, std::size_t len) {
    std::size_t i = 0;
    for (; i + 8 <= len; i += 8) {
        std::uint64_t a, b;
        std::memcpy(&a, data + i, 8);
        std::memcpy(&b, stream + i, 8);
        a ^= b;
        std::memcpy(data + i, &a, 8);
    }
    for (; i < len; ++i)
        data[i] ^= stream[i];
}

} // namespace

struct AesDecryptor::State {
    EVP_CIPHER_CTX *cipher = nullptr;
    EVP_MAC_CTX *mac = nullptr;
    bool failed = false;
    std::uint64_t counter = 1;  // of the next block; the upper 64 bits stay 0 for any real entry
    std::size_t streamUsed = 0; // bytes of stream[] already used
    std::size_t streamLen = 0;  // bytes of stream[] made
    std::uint8_t stream[kBatchBlocks * kBlockSize];

    ~State() {
        EVP_CIPHER_CTX_free(cipher); // both wipe their keys
        EVP_MAC_CTX_free(mac);
        OPENSSL_cleanse(stream, sizeof stream);
    }
};

std::size_t aesKeySize(std::uint8_t strength) {
    switch (strength) {
    case 1: return 16;
    case 2: return 24;
    case 3: return 32;
    default: return 0;
    }
}

AesDecryptor::AesDecryptor() = default;

AesDecryptor::~AesDecryptor() = default;

AesDecryptor::Start AesDecryptor::start(std::string_view password, std::uint8_t strength,
                                        const std::uint8_t *saltAndVerifier) {
    const std::size_t keySize = aesKeySize(strength);
    const std::size_t saltSize = aesSaltSize(strength);
    const EVP_CIPHER *ecb = ecbCipher(keySize);
    if (!ecb)
        return Start::Failed;
    // AES key, HMAC key, verifier.
    std::uint8_t derived[2 * kMaxKeySize + kAesVerifierSize];
    const std::size_t derivedSize = 2 * keySize + kAesVerifierSize;
    struct Wipe {
        std::uint8_t *p;
        std::size_t n;
        ~Wipe() { OPENSSL_cleanse(p, n); }
    } wipe{derived, sizeof derived};
    if (PKCS5_PBKDF2_HMAC(password.data(), static_cast<int>(password.size()), saltAndVerifier,
                          static_cast<int>(saltSize), kPbkdf2Iterations, EVP_sha1(), static_cast<int>(derivedSize),
                          derived)
        != 1)
        return Start::Failed;
    if (CRYPTO_memcmp(derived + 2 * keySize, saltAndVerifier + saltSize, kAesVerifierSize) != 0)
        return Start::WrongPassword;

    state_ = std::make_unique<State>();
    state_->cipher = EVP_CIPHER_CTX_new();
    state_->mac = hmacAlgorithm() ? EVP_MAC_CTX_new(hmacAlgorithm()) : nullptr;
    if (!state_->cipher || !state_->mac)
        return Start::Failed;
    char digest[] = "SHA1";
    const OSSL_PARAM params[] = {OSSL_PARAM_construct_utf8_string(OSSL_MAC_PARAM_DIGEST, digest, 0),
                                 OSSL_PARAM_construct_end()};
    if (EVP_EncryptInit_ex(state_->cipher, ecb, nullptr, derived, nullptr) != 1
        || EVP_CIPHER_CTX_set_padding(state_->cipher, 0) != 1
        || EVP_MAC_init(state_->mac, derived + keySize, keySize, params) != 1)
        return Start::Failed;
    return Start::Ok;
}

void AesDecryptor::refill(std::size_t blocks) {
    State &s = *state_;
    std::uint8_t *p = s.stream;
    for (std::size_t i = 0; i < blocks; ++i, p += kBlockSize) {
        std::uint64_t c = s.counter++;
        for (std::size_t b = 0; b < 8; ++b, c >>= 8)
            p[b] = static_cast<std::uint8_t>(c);
        std::memset(p + 8, 0, kBlockSize - 8);
    }
    int outLen = 0;
    const int len = static_cast<int>(blocks * kBlockSize);
    if (EVP_EncryptUpdate(s.cipher, s.stream, &outLen, s.stream, len) != 1 || outLen != len)
        s.failed = true;
    s.streamLen = blocks * kBlockSize;
    s.streamUsed = 0;
}

void AesDecryptor::decrypt(std::uint8_t *data, std::size_t len) {
    if (!state_ || len == 0)
        return;
    State &s = *state_;
    if (EVP_MAC_update(s.mac, data, len) != 1)
        s.failed = true;
    while (len > 0) {
        if (s.streamUsed == s.streamLen)
            refill(std::min(kBatchBlocks, (len + kBlockSize - 1) / kBlockSize));
        const std::size_t take = std::min(len, s.streamLen - s.streamUsed);
        xorInto(data, s.stream + s.streamUsed, take);
        s.streamUsed += take;
        data += take;
        len -= take;
    }
}

bool AesDecryptor::authentic(const std::uint8_t *storedCode) {
    if (!state_ || state_->failed)
        return false;
    std::uint8_t full[kSha1Size];
    std::size_t len = 0;
    if (EVP_MAC_final(state_->mac, full, &len, sizeof full) != 1 || len != kSha1Size)
        return false;
    return CRYPTO_memcmp(full, storedCode, kAesAuthCodeSize) == 0;
}

} // namespace quarrix::archive::detail
