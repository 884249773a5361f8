// Byte helpers of the service: hashes, HMAC, random keys and the task manager's body
// encoding (AES-256-CBC with IV = MD5 of the plain text, Base64 with line breaks, zlib).
// Pure functions, safe from any thread.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace plonko::server {

using Key256 = std::array<uint8_t, 32>;

std::string toHex(const void* data, size_t length);
std::optional<Key256> keyFromHex(std::string_view hex);
std::string keyToHex(const Key256& key);
// Cryptographically random bytes; false when the system's generator fails.
bool randomKey(Key256& out);

std::string sha256Hex(std::string_view data);
std::string md5Hex(std::string_view data);
// Lower-case hexadecimal HMAC-SHA256 of `data` keyed with the bytes of `key`.
std::string hmacSha256Hex(std::string_view key, std::string_view data);
// Compares two texts in time that depends only on their lengths.
bool constantTimeEqual(std::string_view a, std::string_view b);

// The encrypted body form: Base64 (line breaks) of IV ‖ AES-256-CBC(PKCS#7(plain)),
// IV = MD5(plain).
std::string encryptBody(const Key256& key, const std::string& plain);
// Undoes encryptBody; nothing when the Base64 does not hold a whole IV + ciphertext or
// the padding is wrong.
std::optional<std::string> decryptBody(const Key256& key, const std::string& encoded);

// zlib stream of `plain` (default level).
std::string zlibCompress(const std::string& plain);

}  // namespace plonko::server
