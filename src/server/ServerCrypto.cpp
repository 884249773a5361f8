/*
 * Wraps OpenSSL, zlib and the norvik functions in calls on strings and 32-byte keys. Digests and
 * keys come out as lower-case hexadecimal through toHex. encryptBody and decryptBody share one
 * layout: base64 text over a 16-byte IV followed by the AES-256-CBC blocks.
 */
#include "server/ServerCrypto.h"

#include "framework/PCCrypto.h"

#include <openssl/crypto.h>
#include <openssl/evp.h>
#include <openssl/hmac.h>
#include <openssl/rand.h>
#include <zlib.h>

#include <cstring>

namespace plonko::server {

std::string toHex(const void* data, size_t length) {
    static const char digits[] = "0123456789abcdef";
    const auto* bytes = static_cast<const uint8_t*>(data);
    std::string out(length * 2, '0');
    for (size_t i = 0; i < length; ++i) {
        out[2 * i] = digits[bytes[i] >> 4];
        out[2 * i + 1] = digits[bytes[i] & 15];
    }
    return out;
}

// Takes exactly 64 digits of either case, with no spaces or prefix. Two digits make a byte: "a7"
// gives 10 * 16 + 7 = 167.
std::optional<Key256> keyFromHex(std::string_view hex) {
    if (hex.size() != 64) return std::nullopt;
    Key256 key{};
    for (size_t i = 0; i < 32; ++i) {
        int v = 0;
        for (int k = 0; k < 2; ++k) {
            char c = hex[2 * i + k];
            int d;
            if (c >= '0' && c <= '9')
                d = c - '0';
            else if (c >= 'a' && c <= 'f')
                d = c - 'a' + 10;
            else if (c >= 'A' && c <= 'F')
                d = c - 'A' + 10;
            else
                return std::nullopt;
            v = v * 16 + d;
        }
        key[i] = static_cast<uint8_t>(v);
    }
    return key;
}

std::string keyToHex(const Key256& key) { return toHex(key.data(), key.size()); }

// On false the key must not be used, since the generator could not supply its bytes.
bool randomKey(Key256& out) { return RAND_bytes(out.data(), static_cast<int>(out.size())) == 1; }

std::string sha256Hex(std::string_view data) {
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int len = 0;
    EVP_Digest(data.data(), data.size(), digest, &len, EVP_sha256(), nullptr);
    return toHex(digest, len);
}

std::string md5Hex(std::string_view data) {
    auto d = norvik::md5Digest(data.data(), data.size());
    return toHex(d.data(), d.size());
}

std::string hmacSha256Hex(std::string_view key, std::string_view data) {
    unsigned char mac[EVP_MAX_MD_SIZE];
    unsigned int len = 0;
    HMAC(EVP_sha256(), key.data(), static_cast<int>(key.size()), reinterpret_cast<const unsigned char*>(data.data()),
         data.size(), mac, &len);
    return toHex(mac, len);
}

// The time CRYPTO_memcmp takes does not depend on where the bytes differ, so it tells nothing
// about how much of a guess was right. A difference in length returns at once.
bool constantTimeEqual(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    return CRYPTO_memcmp(a.data(), b.data(), a.size()) == 0;
}

std::string encryptBody(const Key256& key, const std::string& plain) {
    norvik::Key256 k;
    std::memcpy(k.data(), key.data(), k.size());
    // The IV is computed from the text, so the same key and text give the same result. It is put
    // in front of the encrypted bytes because decryptBody needs it and has no other source.
    norvik::Block16 iv = norvik::md5Digest(plain.data(), plain.size());
    std::string bytes(reinterpret_cast<const char*>(iv.data()), iv.size());
    bytes += norvik::aes256CbcEncrypt(k, iv, plain);
    return norvik::base64EncodeLines(bytes);
}

std::optional<std::string> decryptBody(const Key256& key, const std::string& encoded) {
    norvik::Key256 k;
    std::memcpy(k.data(), key.data(), k.size());
    std::string bytes = norvik::base64DecodeLenient(encoded);
    // The least possible is the IV and one block, 16 + 16 = 32 bytes. 40 bytes fail too, as CBC
    // data comes in whole blocks.
    if (bytes.size() < 32 || bytes.size() % 16 != 0) return std::nullopt;
    return norvik::aes256CbcDecryptWithIv(k, bytes);
}

std::string zlibCompress(const std::string& plain) {
    // bound first holds the largest size the result can have; compress replaces it with the real
    // one, to which out is then cut. An empty string means failure, because even empty input
    // compresses to a few bytes.
    uLongf bound = compressBound(static_cast<uLong>(plain.size()));
    std::string out(bound, '\0');
    if (compress(reinterpret_cast<Bytef*>(out.data()), &bound, reinterpret_cast<const Bytef*>(plain.data()),
                 static_cast<uLong>(plain.size())) != Z_OK) {
        return {};
    }
    out.resize(bound);
    return out;
}

}  // namespace plonko::server
