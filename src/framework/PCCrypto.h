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

// Inflates a zlib stream into at most `length` bytes; a longer stream is cut there. The
// output grows as it is produced, so an announced length that the stream never reaches
// costs nothing. Nothing when the stream is broken or ends early.
std::optional<std::string> inflateBounded(const std::string& compressed, size_t length);

// What the pc-response-* headers of a text answer announced.
struct AnswerEncoding {
    size_t plainLength = 0;  // pc-response-length: inflate into this many bytes (0: not compressed)
    bool encrypted = false;  // pc-response-enc: a non-zero number
};

// Reads one response header line (any bytes, not zero-terminated) into `encoding`. Names
// are matched without regard to case; the number follows the colon and one blank. A
// number too large for size_t saturates.
void readAnswerHeaderLine(const char* line, size_t length, AnswerEncoding& encoding);

enum class AnswerDecode { Ok, Failed, TooLarge };

// Undoes the answer encoding in place: Base64 + AES-256-CBC (IV in front) when encrypted,
// then zlib inflation into plainLength bytes. A plainLength above maxPlainLength is
// TooLarge before anything is allocated. On Failed and TooLarge `data` is emptied. A null
// key cannot decrypt (Failed). Memory: about twice the input while decrypting, the input
// plus at most plainLength while inflating.
AnswerDecode decodeAnswer(std::string& data, const AnswerEncoding& encoding, const Key256* key, size_t maxPlainLength);

// Parses 64 hexadecimal digits into a key.
std::optional<Key256> parseHexKey(const std::string& hex);

}  // namespace norvik
