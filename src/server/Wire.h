// The wire form of the game's HTTP task manager, seen from the server: query strings,
// encrypted request bodies, JSON bodies, encrypted/compressed answers and the
// script-error form. Pure functions (the fuzz target drives decodeRequestBody and
// parseJsonObject with arbitrary bytes).
#pragma once

#include "server/ServerCrypto.h"

#include <json/value.h>

#include <map>
#include <optional>
#include <string>
#include <string_view>

namespace plonko::server {

// Splits "a=1&b=x%20y" into decoded pairs; a name given twice keeps its first value.
// Nothing when an escape is malformed.
std::optional<std::map<std::string, std::string>> parseQuery(std::string_view query);
std::optional<std::string> percentDecode(std::string_view text);

// pc-enc-support of a request: 2 = the body is encrypted, 1 = plain but the answer is
// encrypted, 0 = plain both ways.
struct BodyEncoding {
    int encSupport = 0;
    bool zipSupport = false;
};

// The plain body of a request: the body itself, or the decrypted one for
// pc-enc-support 2. Nothing when that does not decrypt.
std::optional<std::string> decodeRequestBody(const Key256& key, const BodyEncoding& encoding, const std::string& body);

// Parses a JSON object (an empty body is an empty object). Nothing when the text is not
// one JSON object; nesting is bounded so hostile input cannot exhaust the stack.
std::optional<Json::Value> parseJsonObject(const std::string& text);

// Compact JSON text (UTF-8 kept as it is).
std::string toJson(const Json::Value& value);

// The answer body and its headers for a request of the given encoding: compressed when
// the client offered it and the plain answer is longer than 512 bytes, then encrypted
// when the client speaks the encrypted form.
struct EncodedAnswer {
    std::string body;
    bool encrypted = false;
    size_t plainLength = 0;  // non-zero: compressed, the length of the plain answer
};
EncodedAnswer encodeAnswer(const Key256& key, const BodyEncoding& encoding, const std::string& plain);

// Fields of a multipart/form-data body (names → values); nothing when the boundary is
// missing or the body is not a multipart form.
std::optional<std::map<std::string, std::string>> parseMultipartForm(std::string_view contentType,
                                                                     std::string_view body);

// Texts of the limited alphabet [A-Za-z0-9_-] with a length in [minLen, maxLen].
bool isToken(std::string_view text, size_t minLen, size_t maxLen);

// An advert picture's file name: [A-Za-z0-9_.-], not starting with a dot, ending .png or .jpg.
bool isPictureName(const std::string& file);
// A published script's name: a relative path of [A-Za-z0-9_./-] without "..", "//" or a
// leading or trailing slash.
bool isScriptName(const std::string& name);

}  // namespace plonko::server
