// Byte helpers of the framework: MD5, AES-256-CBC with PKCS#7 padding, Base64 with line
// breaks (libb64) and bounded zlib inflation. Pure functions, safe from any thread.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>

namespace norvik {

using Key256 = std::array<uint8_t, 32>;
using Block16 = std::array<uint8_t, 16>;

Block16 md5Digest(const void* data, size_t length);
// Lower-case hexadecimal MD5 (32 characters).
std::string md5Hex(const void* data, size_t length);
std::string md5Hex(const std::string& text);

// AES-256-CBC, PKCS#7 padding. Encrypt returns the ciphertext only (no IV in front).
std::string aes256CbcEncrypt(const Key256& key, const Block16& iv, const std::string& plain);
// Decrypts data laid out as IV (16 bytes) followed by ciphertext. Nothing when the
// length is not a positive multiple of 16 past the IV or the padding is wrong.
std::optional<std::string> aes256CbcDecryptWithIv(const Key256& key, const std::string& ivAndCipher);

// Base64 with a line break after every 72 characters and one at the end.
std::string base64EncodeLines(const std::string& bytes);
// Decodes, skipping every character outside the Base64 alphabet.
std::string base64DecodeLenient(const std::string& text);

// Inflates a zlib stream into at most `length` bytes. Nothing when the stream is broken
// or does not start to decode.
std::optional<std::string> inflateBounded(const std::string& compressed, size_t length);

// Parses 64 hexadecimal digits into a key.
std::optional<Key256> parseHexKey(const std::string& hex);

}  // namespace norvik
