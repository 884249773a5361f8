// Feeds arbitrary bytes through everything the server does with a request before a
// handler sees it. The first byte picks the body encoding; the rest is split at the first
// newline into a query string (and form content type) and a body.
#include "server/Wire.h"

#include <cstddef>
#include <cstdint>
#include <string>

using namespace plonko::server;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size == 0) return 0;
    // Any key will do: wrong keys must fail as cleanly as right ones succeed.
    Key256 key{};
    for (size_t i = 0; i < key.size(); ++i) key[i] = static_cast<uint8_t>(i * 7 + 3);
    BodyEncoding encoding;
    encoding.encSupport = data[0] % 3;
    encoding.zipSupport = (data[0] & 4) != 0;
    std::string rest(reinterpret_cast<const char*>(data + 1), size - 1);
    size_t newline = rest.find('\n');
    std::string head = rest.substr(0, newline);
    std::string body = newline == std::string::npos ? std::string{} : rest.substr(newline + 1);

    (void)parseQuery(head);
    (void)parseMultipartForm(head, body);
    auto plain = decodeRequestBody(key, encoding, body);
    if (plain) {
        auto json = parseJsonObject(*plain);
        if (json) {
            // What the server would answer must encode and, encrypted, decrypt back.
            std::string text = toJson(*json);
            EncodedAnswer answer = encodeAnswer(key, encoding, text);
            if (answer.encrypted && !answer.plainLength) {
                auto back = decryptBody(key, answer.body);
                if (!back || *back != text) __builtin_trap();
            }
        }
    }
    // A body encrypted by the client form always decodes to itself.
    BodyEncoding encrypted;
    encrypted.encSupport = 2;
    auto round = decodeRequestBody(key, encrypted, encryptBody(key, body));
    if (!round || *round != body) __builtin_trap();
    return 0;
}
