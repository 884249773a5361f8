/*
 * Provides digest, cipher, Base64 and inflate helpers, and combines them to undo the encoding of a
 * server answer. Header lines are first read one by one into an AnswerEncoding, which then tells
 * decodeAnswer which steps to run. An encrypted answer goes through Base64, then AES, then
 * inflation, and each step consumes the output of the one before. The functions share no mutable
 * state; failures come back as empty results or status codes.
 */
#include "framework/PCCrypto.h"

#include <openssl/evp.h>
#include <zlib.h>

#include <algorithm>
#include <cctype>
#include <cstdint>
#include <cstring>
#include <memory>
#include <vector>

extern "C" {
#include <b64/cdecode.h>
#include <b64/cencode.h>
}

namespace norvik {

namespace {
// Lets the early returns below free the OpenSSL context without separate cleanup code.
struct CipherCtxDeleter {
    void operator()(EVP_CIPHER_CTX* ctx) const { EVP_CIPHER_CTX_free(ctx); }
};
using CipherCtx = std::unique_ptr<EVP_CIPHER_CTX, CipherCtxDeleter>;
}  // namespace

Block16 md5Digest(const void* data, size_t length) {
    Block16 out{};
    unsigned int outLen = 0;
    EVP_Digest(data, length, out.data(), &outLen, EVP_md5(), nullptr);
    return out;
}

std::string md5Hex(const void* data, size_t length) {
    static const char digits[] = "0123456789abcdef";
    Block16 d = md5Digest(data, length);
    std::string hex(32, '0');
    for (size_t i = 0; i < d.size(); ++i) {
        // The high half of the byte comes first, so 0xaf becomes "af".
        hex[2 * i] = digits[d[i] >> 4];
        hex[2 * i + 1] = digits[d[i] & 0xf];
    }
    return hex;
}

std::string md5Hex(const std::string& text) { return md5Hex(text.data(), text.size()); }

std::string aes256CbcEncrypt(const Key256& key, const Block16& iv, const std::string& plain) {
    CipherCtx ctx(EVP_CIPHER_CTX_new());
    if (!ctx || EVP_EncryptInit_ex(ctx.get(), EVP_aes_256_cbc(), nullptr, key.data(), iv.data()) != 1) return {};
    // PKCS#7 adds 1 to 16 bytes, so one extra block is enough: 5 plain bytes give 16 bytes of
    // output, and 16 plain bytes give 32.
    std::string out(plain.size() + 16, '\0');
    int n1 = 0, n2 = 0;
    if (EVP_EncryptUpdate(ctx.get(), reinterpret_cast<unsigned char*>(out.data()), &n1,
                          reinterpret_cast<const unsigned char*>(plain.data()), static_cast<int>(plain.size())) != 1)
        return {};
    // Update writes whole blocks and holds back the rest; Final pads that rest and must write
    // right behind the n1 bytes already there.
    if (EVP_EncryptFinal_ex(ctx.get(), reinterpret_cast<unsigned char*>(out.data()) + n1, &n2) != 1) return {};
    out.resize(static_cast<size_t>(n1 + n2));
    return out;
}

std::optional<std::string> aes256CbcDecryptWithIv(const Key256& key, const std::string& ivAndCipher) {
    // The smallest valid input is 32 bytes, the IV plus one cipher block, since padding makes even
    // an empty text one block long. 48 bytes pass with 32 bytes of ciphertext; 16 and 40 are
    // refused.
    if (ivAndCipher.size() < 32 || ivAndCipher.size() % 16 != 0) return std::nullopt;
    const auto* bytes = reinterpret_cast<const unsigned char*>(ivAndCipher.data());
    CipherCtx ctx(EVP_CIPHER_CTX_new());
    if (!ctx || EVP_DecryptInit_ex(ctx.get(), EVP_aes_256_cbc(), nullptr, key.data(), bytes) != 1) return std::nullopt;
    const int cipherLen = static_cast<int>(ivAndCipher.size() - 16);
    // OpenSSL may need up to one block more than the input length while decrypting, so the buffer
    // gets that room and is trimmed once n1 and n2 are known.
    std::string out(static_cast<size_t>(cipherLen) + 16, '\0');
    int n1 = 0, n2 = 0;
    if (EVP_DecryptUpdate(ctx.get(), reinterpret_cast<unsigned char*>(out.data()), &n1, bytes + 16, cipherLen) != 1)
        return std::nullopt;
    // Final checks the PKCS#7 padding.
    if (EVP_DecryptFinal_ex(ctx.get(), reinterpret_cast<unsigned char*>(out.data()) + n1, &n2) != 1)
        return std::nullopt;
    out.resize(static_cast<size_t>(n1 + n2));
    return out;
}

std::string base64EncodeLines(const std::string& bytes) {
    // libb64 writes a '\n' after every 72 output characters and one at the end.
    std::vector<char> out(bytes.size() * 2 + 16);
    base64_encodestate state;
    base64_init_encodestate(&state);
    // The state carries up to two leftover input bytes from the first call to the second, which
    // writes them with their '=' padding. Three input bytes give four characters and a line break,
    // 5 of the 22 bytes reserved.
    int n = base64_encode_block(bytes.data(), static_cast<int>(bytes.size()), out.data(), &state);
    n += base64_encode_blockend(out.data() + n, &state);
    return std::string(out.data(), static_cast<size_t>(n));
}

std::string base64DecodeLenient(const std::string& text) {
    // The decoder skips characters that are not part of the alphabet (line breaks,
    // blanks, stray bytes).
    std::vector<char> out(text.size() * 3 / 4 + 4);
    base64_decodestate state;
    base64_init_decodestate(&state);
    // Four characters yield three bytes. The four spare bytes in the buffer cover the rounding
    // down of the size and the partly filled byte that the decoder writes ahead of its count.
    int n = base64_decode_block(text.data(), static_cast<int>(text.size()), out.data(), &state);
    return std::string(out.data(), static_cast<size_t>(n));
}

// Each round refills the input if zlib has used it up, makes output room and runs inflate once.
// With length 0 it returns an empty string without reading the stream.
std::optional<std::string> inflateBounded(const std::string& compressed, size_t length) {
    z_stream zs{};
    if (inflateInit(&zs) != Z_OK) return std::nullopt;
    // zlib counts in uInt: feed and drain in pieces that always fit.
    constexpr size_t kStep = 1u << 30;
    const auto* in = reinterpret_cast<const Bytef*>(compressed.data());
    size_t inLeft = compressed.size();
    std::string out;
    size_t produced = 0;
    bool ok = false;
    for (;;) {
        // Refill just when the previous piece is consumed; zlib moves next_in itself, and
        // overwriting it earlier would lose input.
        if (zs.avail_in == 0 && inLeft > 0) {
            const size_t n = std::min(inLeft, kStep);
            zs.next_in = const_cast<Bytef*>(in);
            zs.avail_in = static_cast<uInt>(n);
            in += n;
            inLeft -= n;
        }
        // This test has to come before the growth step: past it, produced is below length, so
        // growing really adds bytes and room is never 0.
        if (produced == length) {  // full: a longer stream is cut at the announced length
            ok = true;
            break;
        }
        if (produced == out.size()) {
            // Grow geometrically, never past the announced length: an announced length is
            // only a bound, and a short stream must not cost its whole allocation.
            size_t next = std::min(length, std::max<size_t>(out.size() * 2, 64 * 1024));
            // For a length of 200000 the buffer grows to 65536, 131072 and then 200000 bytes.
            // Resizing may move the buffer, which is why next_out is set again in each round.
            out.resize(next);
        }
        const size_t room = std::min(out.size() - produced, kStep);
        zs.next_out = reinterpret_cast<Bytef*>(out.data() + produced);
        zs.avail_out = static_cast<uInt>(room);
        const int rc = inflate(&zs, Z_NO_FLUSH);
        produced += room - zs.avail_out;
        if (rc == Z_STREAM_END) {
            ok = true;
            break;
        }
        // Z_BUF_ERROR means that no progress was possible. It is final just when no input remains;
        // otherwise the next round supplies more input or room.
        if (rc == Z_BUF_ERROR && zs.avail_in == 0 && inLeft == 0) break;  // the stream ends early
        if (rc != Z_OK && rc != Z_BUF_ERROR) break;                       // broken stream
    }
    inflateEnd(&zs);
    if (!ok) return std::nullopt;
    // Drops the zero bytes of the last growth step that were not filled.
    out.resize(produced);
    return out;
}

namespace {

// Case-insensitive search of a lower-case header name inside one header line; returns
// the position just past it.
const char* findInLine(const char* line, size_t length, const char* needle) {
    const size_t n = std::strlen(needle);
    // Writing the bound as i + n <= length keeps reads inside the line, and a name longer than the
    // line gives null instead of a wrapped subtraction.
    for (size_t i = 0; i + n <= length; ++i) {
        size_t k = 0;
        while (k < n && std::tolower(static_cast<unsigned char>(line[i + k])) == needle[k]) ++k;
        if (k == n) return line + i + n;
    }
    return nullptr;
}

// The decimal number after "name:" and one blank; 0 when there is none.
unsigned long long numberAfter(const char* start, const char* end) {
    if (start < end && *start == ' ') ++start;
    unsigned long long value = 0;
    bool any = false;
    while (start < end && *start >= '0' && *start <= '9') {
        unsigned digit = static_cast<unsigned>(*start - '0');
        // Checks before multiplying, so value cannot wrap. With 1844674407370955161 read so far, a
        // next digit 5 still fits and gives the 64-bit maximum, while a 6 exceeds the limit and
        // returns that maximum at once.
        if (value > (~0ull - digit) / 10) return ~0ull;  // saturate: far above any bound
        value = value * 10 + digit;
        any = true;
        ++start;
    }
    return any ? value : 0;
}

}  // namespace

// Meant to be called for one line after another with the same encoding: a line that has neither
// name leaves it unchanged, and a repeated header overwrites the earlier value.
void readAnswerHeaderLine(const char* line, size_t length, AnswerEncoding& encoding) {
    const char* end = line + length;
    if (const char* p = findInLine(line, length, "pc-response-length:")) {
        unsigned long long n = numberAfter(p, end);
        // Clamps instead of truncating where size_t is narrower than 64 bits; a truncated length
        // could slip under the limit in decodeAnswer.
        encoding.plainLength = n > static_cast<unsigned long long>(SIZE_MAX) ? SIZE_MAX : static_cast<size_t>(n);
    }
    if (const char* p = findInLine(line, length, "pc-response-enc:")) encoding.encrypted = numberAfter(p, end) != 0;
}

AnswerDecode decodeAnswer(std::string& data, const AnswerEncoding& encoding, const Key256* key, size_t maxPlainLength) {
    if (!encoding.encrypted && encoding.plainLength == 0) return AnswerDecode::Ok;
    // The announced length decides the allocation, so it is checked before any work.
    if (encoding.plainLength > maxPlainLength) {
        // Swapping with a temporary gives the memory back, whereas clear() would usually keep the
        // capacity.
        std::string().swap(data);
        return AnswerDecode::TooLarge;
    }
    if (encoding.encrypted) {
        std::optional<std::string> plain;
        // Without a key, plain stays empty and takes the same failure path as a wrong length or
        // bad padding.
        if (key) {
            std::string raw = base64DecodeLenient(data);
            std::string().swap(data);  // the text form is no longer needed
            plain = aes256CbcDecryptWithIv(*key, raw);
        }
        if (!plain) {
            std::string().swap(data);
            return AnswerDecode::Failed;
        }
        data = std::move(*plain);
    }
    // Inflation comes last because the compressed stream lies inside the encrypted one. For an
    // encrypted answer, data already holds the decrypted bytes here.
    if (encoding.plainLength != 0) {
        std::optional<std::string> inflated = inflateBounded(data, encoding.plainLength);
        if (!inflated) {
            std::string().swap(data);
            return AnswerDecode::Failed;
        }
        data = std::move(*inflated);
    }
    return AnswerDecode::Ok;
}

std::optional<Key256> parseHexKey(const std::string& hex) {
    if (hex.size() != 64) return std::nullopt;
    auto nibble = [](char c) -> int {
        if (c >= '0' && c <= '9') return c - '0';
        if (c >= 'a' && c <= 'f') return c - 'a' + 10;
        if (c >= 'A' && c <= 'F') return c - 'A' + 10;
        return -1;
    };
    Key256 key{};
    // Two digits make one byte, the high half first: "a5" becomes 0xa5. The -1 from nibble marks a
    // character that is no hex digit and rejects the whole key.
    for (size_t i = 0; i < 32; ++i) {
        int hi = nibble(hex[2 * i]), lo = nibble(hex[2 * i + 1]);
        if (hi < 0 || lo < 0) return std::nullopt;
        key[i] = static_cast<uint8_t>(hi << 4 | lo);
    }
    return key;
}

}  // namespace norvik
