// Decoding of text answers as a hostile server may send them: any header lines and any
// body must decode without fault and within the bounds, and what the framework encodes
// must decode back to the same bytes.
//
// Input layout: byte 0 picks the encoding flags and the cap, then header text up to the
// first zero byte (split into lines at '\n'), then the body.
#include <zlib.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

#include "framework/PCCrypto.h"

namespace {

norvik::Key256 fuzzKey() {
    norvik::Key256 key{};
    for (size_t i = 0; i < key.size(); ++i) key[i] = static_cast<uint8_t>(0xa5 ^ (i * 7));
    return key;
}

std::string zlibOf(const std::string& plain) {
    uLongf n = compressBound(plain.size());
    std::string out(n, '\0');
    if (compress2(reinterpret_cast<Bytef*>(out.data()), &n, reinterpret_cast<const Bytef*>(plain.data()), plain.size(),
                  6) != Z_OK)
        std::abort();
    out.resize(n);
    return out;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size == 0) return 0;
    static const norvik::Key256 key = fuzzKey();
    const uint8_t flags = data[0];
    const char* rest = reinterpret_cast<const char*>(data + 1);
    const size_t restSize = size - 1;
    const char* zero = static_cast<const char*>(std::memchr(rest, 0, restSize));
    const size_t headerSize = zero ? static_cast<size_t>(zero - rest) : restSize;
    const std::string body = zero ? std::string(zero + 1, rest + restSize) : std::string();

    // Header lines, as libcurl hands them over (each with its line break).
    norvik::AnswerEncoding encoding;
    size_t start = 0;
    while (start < headerSize) {
        const char* nl = static_cast<const char*>(std::memchr(rest + start, '\n', headerSize - start));
        const size_t end = nl ? static_cast<size_t>(nl - rest) + 1 : headerSize;
        norvik::readAnswerHeaderLine(rest + start, end - start, encoding);
        start = end;
    }
    // The flags may force an encoding the headers did not announce.
    if (flags & 1) encoding.encrypted = true;
    if (flags & 2) encoding.plainLength = std::min<size_t>(encoding.plainLength, 1u << 16) + (flags >> 4);
    const size_t cap = (flags & 4) ? 256 : (1u << 20);

    // Arbitrary answers: decode within the cap, never fault.
    std::string answer = body;
    const norvik::AnswerDecode result = norvik::decodeAnswer(answer, encoding, (flags & 8) ? nullptr : &key, cap);
    if (result != norvik::AnswerDecode::Ok && !answer.empty()) std::abort();
    if (encoding.plainLength > cap && result != norvik::AnswerDecode::TooLarge) std::abort();
    if (encoding.plainLength != 0 && answer.size() > encoding.plainLength) std::abort();
    if (result == norvik::AnswerDecode::Ok && !encoding.encrypted && encoding.plainLength == 0 && answer != body)
        std::abort();

    // The pieces on their own.
    std::string decoded = norvik::base64DecodeLenient(body);
    if (decoded.size() > body.size() * 3 / 4 + 3) std::abort();
    if (auto plain = norvik::aes256CbcDecryptWithIv(key, body); plain && plain->size() + 16 > body.size()) std::abort();
    const size_t bound = (flags >> 3) * 97;
    if (auto inflated = norvik::inflateBounded(body, bound); inflated && inflated->size() > bound) std::abort();

    // What a well-behaved server sends decodes back to the bytes: Base64 with line breaks
    // of IV + AES(zlib(plain)), announced with its plain length.
    const norvik::Block16 iv = norvik::md5Digest(body.data(), body.size());
    const std::string wire =
        norvik::base64EncodeLines(std::string(reinterpret_cast<const char*>(iv.data()), iv.size()) +
                                  norvik::aes256CbcEncrypt(key, iv, zlibOf(body)));
    norvik::AnswerEncoding good;
    good.encrypted = true;
    good.plainLength = body.size();
    std::string back = wire;
    const norvik::AnswerDecode ok = norvik::decodeAnswer(back, good, &key, 1u << 20);
    if (body.empty()) {
        // No announced length: the answer is only decrypted, back to zlib's bytes.
        if (ok != norvik::AnswerDecode::Ok || back != zlibOf(body)) std::abort();
    } else if (ok != norvik::AnswerDecode::Ok || back != body) {
        std::abort();
    }
    return 0;
}
