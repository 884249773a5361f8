#include "framework/PCCrypto.h"

#include <openssl/evp.h>
#include <zlib.h>

#include <memory>
#include <vector>

extern "C" {
#include <b64/cdecode.h>
#include <b64/cencode.h>
}

namespace norvik {

namespace {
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
        hex[2 * i] = digits[d[i] >> 4];
        hex[2 * i + 1] = digits[d[i] & 0xf];
    }
    return hex;
}

std::string md5Hex(const std::string& text) { return md5Hex(text.data(), text.size()); }

std::string aes256CbcEncrypt(const Key256& key, const Block16& iv, const std::string& plain) {
    CipherCtx ctx(EVP_CIPHER_CTX_new());
    if (!ctx || EVP_EncryptInit_ex(ctx.get(), EVP_aes_256_cbc(), nullptr, key.data(), iv.data()) != 1) return {};
    std::string out(plain.size() + 16, '\0');
    int n1 = 0, n2 = 0;
    if (EVP_EncryptUpdate(ctx.get(), reinterpret_cast<unsigned char*>(out.data()), &n1,
                          reinterpret_cast<const unsigned char*>(plain.data()), static_cast<int>(plain.size())) != 1)
        return {};
    if (EVP_EncryptFinal_ex(ctx.get(), reinterpret_cast<unsigned char*>(out.data()) + n1, &n2) != 1) return {};
    out.resize(static_cast<size_t>(n1 + n2));
    return out;
}

std::optional<std::string> aes256CbcDecryptWithIv(const Key256& key, const std::string& ivAndCipher) {
    if (ivAndCipher.size() < 32 || ivAndCipher.size() % 16 != 0) return std::nullopt;
    const auto* bytes = reinterpret_cast<const unsigned char*>(ivAndCipher.data());
    CipherCtx ctx(EVP_CIPHER_CTX_new());
    if (!ctx || EVP_DecryptInit_ex(ctx.get(), EVP_aes_256_cbc(), nullptr, key.data(), bytes) != 1)
        return std::nullopt;
    const int cipherLen = static_cast<int>(ivAndCipher.size() - 16);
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
    int n = base64_decode_block(text.data(), static_cast<int>(text.size()), out.data(), &state);
    return std::string(out.data(), static_cast<size_t>(n));
}

std::optional<std::string> inflateBounded(const std::string& compressed, size_t length) {
    std::string out(length, '\0');
    z_stream zs{};
    if (inflateInit(&zs) != Z_OK) return std::nullopt;
    zs.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(compressed.data()));
    zs.avail_in = static_cast<uInt>(compressed.size());
    zs.next_out = reinterpret_cast<Bytef*>(out.data());
    zs.avail_out = static_cast<uInt>(length);
    int rc = inflate(&zs, Z_FINISH);
    size_t produced = length - zs.avail_out;
    inflateEnd(&zs);
    // Z_STREAM_END: complete; Z_BUF_ERROR with a full buffer: the stream is longer than
    // announced and the answer is cut at the announced length.
    bool ok = rc == Z_STREAM_END || ((rc == Z_BUF_ERROR || rc == Z_OK) && zs.avail_out == 0);
    if (!ok) return std::nullopt;
    out.resize(produced);
    return out;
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
    for (size_t i = 0; i < 32; ++i) {
        int hi = nibble(hex[2 * i]), lo = nibble(hex[2 * i + 1]);
        if (hi < 0 || lo < 0) return std::nullopt;
        key[i] = static_cast<uint8_t>(hi << 4 | lo);
    }
    return key;
}

}  // namespace norvik
