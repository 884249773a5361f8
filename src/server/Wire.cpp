/*
 * Turns the raw text of an HTTP request into checked values, and an answer's JSON into the bytes
 * to send. Incoming data runs through the query or form parser, or through body decryption and
 * then the strict JSON parser; outgoing data is written as JSON, then compressed and encrypted as
 * the request's BodyEncoding asks. Malformed input comes back as an empty optional, so a caller
 * can tell it from input that is merely empty. The name checks at the end are plain predicates on
 * characters, length and shape. No function here keeps state between calls.
 */
#include "server/Wire.h"

#include <json/reader.h>
#include <json/writer.h>

#include <cctype>
#include <memory>
#include <sstream>

namespace plonko::server {

// Decodes form-style text: '+' becomes a space, and "%2B" becomes 2 * 16 + 11 = 43, a literal '+'.
// The result can hold any byte, zero included.
std::optional<std::string> percentDecode(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (size_t i = 0; i < text.size(); ++i) {
        char c = text[i];
        if (c == '+') {
            out += ' ';
        } else if (c == '%') {
            // Both digits must lie inside the text: "%41" passes at i = 0 (2 < 3), while "%4"
            // fails the whole decode.
            if (i + 2 >= text.size()) return std::nullopt;
            auto hex = [](char h) -> int {
                if (h >= '0' && h <= '9') return h - '0';
                if (h >= 'a' && h <= 'f') return h - 'a' + 10;
                if (h >= 'A' && h <= 'F') return h - 'A' + 10;
                return -1;
            };
            int hi = hex(text[i + 1]), lo = hex(text[i + 2]);
            if (hi < 0 || lo < 0) return std::nullopt;
            out += static_cast<char>(hi * 16 + lo);
            i += 2;
        } else {
            out += c;
        }
    }
    return out;
}

// Splits at '&' and '=' before decoding, so an escaped "%26" or "%3D" stays part of its name or
// value. A part without '=' gets an empty value, and one bad escape rejects the whole query.
std::optional<std::map<std::string, std::string>> parseQuery(std::string_view query) {
    std::map<std::string, std::string> out;
    while (!query.empty()) {
        size_t amp = query.find('&');
        std::string_view part = query.substr(0, amp);
        query = amp == std::string_view::npos ? std::string_view{} : query.substr(amp + 1);
        if (part.empty()) continue;
        size_t eq = part.find('=');
        auto name = percentDecode(part.substr(0, eq));
        auto value = percentDecode(eq == std::string_view::npos ? std::string_view{} : part.substr(eq + 1));
        if (!name || !value) return std::nullopt;
        // emplace does not overwrite, so the first of several equal names wins; parseMultipartForm
        // keeps the last.
        out.emplace(std::move(*name), std::move(*value));
    }
    return out;
}

// Only encSupport 2 means the request itself is encrypted; with 1, encodeAnswer encrypts the
// answer but the request is read as plain text. An empty body skips decryption and stays empty.
std::optional<std::string> decodeRequestBody(const Key256& key, const BodyEncoding& encoding, const std::string& body) {
    if (encoding.encSupport != 2) return body;
    if (body.empty()) return std::string{};
    return decryptBody(key, body);
}

std::optional<Json::Value> parseJsonObject(const std::string& text) {
    size_t first = text.find_first_not_of(" \t\r\n");
    // A blank body counts as an object without members, so callers need no special case for
    // requests that send nothing.
    if (first == std::string::npos) return Json::Value(Json::objectValue);
    Json::CharReaderBuilder builder;
    builder["collectComments"] = false;
    builder["allowComments"] = false;
    builder["strictRoot"] = true;
    builder["allowDroppedNullPlaceholders"] = false;
    builder["allowNumericKeys"] = false;
    // Without this a repeated key would silently replace the earlier value; here it fails the
    // parse, as does text after the object (failIfExtra).
    builder["rejectDupKeys"] = true;
    builder["failIfExtra"] = true;
    builder["stackLimit"] = 64;
    std::unique_ptr<Json::CharReader> reader(builder.newCharReader());
    Json::Value value;
    std::string errors;
    try {
        if (!reader->parse(text.data(), text.data() + text.size(), &value, &errors)) return std::nullopt;
    } catch (const std::exception&) {
        return std::nullopt;  // jsoncpp throws past its nesting limit instead of failing the parse
    }
    if (!value.isObject()) return std::nullopt;
    return value;
}

std::string toJson(const Json::Value& value) {
    Json::StreamWriterBuilder builder;
    builder["indentation"] = "";
    builder["emitUTF8"] = true;
    return Json::writeString(builder, value);
}

EncodedAnswer encodeAnswer(const Key256& key, const BodyEncoding& encoding, const std::string& plain) {
    EncodedAnswer out;
    out.body = plain;
    // Compression has to come before encryption, because encrypted bytes hardly shrink. A 512-byte
    // answer goes out as it is, a 513-byte one is packed. plainLength is set only when packing
    // succeeded, so it also marks the body as compressed.
    if (encoding.zipSupport && plain.size() > 512) {
        std::string packed = zlibCompress(plain);
        if (!packed.empty()) {
            out.body = std::move(packed);
            out.plainLength = plain.size();
        }
    }
    if (encoding.encSupport == 1 || encoding.encSupport == 2) {
        out.body = encryptBody(key, out.body);
        out.encrypted = true;
    }
    return out;
}

namespace {
std::string_view trim(std::string_view s) {
    while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
    while (!s.empty() && (s.back() == ' ' || s.back() == '\t' || s.back() == '\r')) s.remove_suffix(1);
    return s;
}

bool iequalsPrefix(std::string_view text, std::string_view prefix) {
    if (text.size() < prefix.size()) return false;
    for (size_t i = 0; i < prefix.size(); ++i) {
        if (std::tolower(static_cast<unsigned char>(text[i])) != std::tolower(static_cast<unsigned char>(prefix[i])))
            return false;
    }
    return true;
}

// The value of `name=` inside a header's parameters ("form-data; name=\"x\"").
std::optional<std::string> headerParam(std::string_view header, std::string_view name) {
    size_t pos = 0;
    while (pos < header.size()) {
        size_t semi = header.find(';', pos);
        std::string_view part = trim(header.substr(pos, semi == std::string_view::npos ? semi : semi - pos));
        pos = semi == std::string_view::npos ? header.size() : semi + 1;
        // The name must start the part and be followed by '=', so looking for "name" does not
        // match `filename="x"`. The size test keeps the index inside the part.
        if (part.size() > name.size() && iequalsPrefix(part, name) && part[name.size()] == '=') {
            std::string_view v = part.substr(name.size() + 1);
            if (v.size() >= 2 && v.front() == '"' && v.back() == '"') v = v.substr(1, v.size() - 2);
            return std::string(v);
        }
    }
    return std::nullopt;
}
}  // namespace

// Walks the body from delimiter to delimiter and maps field names to raw values. Any break in the
// structure, a missing closing delimiter included, rejects the whole form.
std::optional<std::map<std::string, std::string>> parseMultipartForm(std::string_view contentType,
                                                                     std::string_view body) {
    if (!iequalsPrefix(trim(contentType), "multipart/form-data")) return std::nullopt;
    auto boundary = headerParam(contentType, "boundary");
    if (!boundary || boundary->empty() || boundary->size() > 200) return std::nullopt;
    const std::string delim = "--" + *boundary;
    std::map<std::string, std::string> fields;
    size_t pos = body.find(delim);
    if (pos == std::string_view::npos) return std::nullopt;
    while (true) {
        // At the top of each round pos stands on a delimiter; the two bytes after it decide
        // between the end ("--") and another part (a line break).
        pos += delim.size();
        if (body.substr(pos, 2) == "--") return fields;  // closing delimiter
        if (body.substr(pos, 2) != "\r\n") return std::nullopt;
        pos += 2;
        size_t headersEnd = body.find("\r\n\r\n", pos);
        if (headersEnd == std::string_view::npos) return std::nullopt;
        std::string_view headers = body.substr(pos, headersEnd - pos);
        // The line break before a delimiter belongs to the delimiter, so it is not part of the
        // value. Starting right after the blank line also finds an empty value.
        size_t next = body.find("\r\n" + delim, headersEnd + 4);
        if (next == std::string_view::npos) return std::nullopt;
        std::string_view value = body.substr(headersEnd + 4, next - headersEnd - 4);
        std::optional<std::string> name;
        size_t lp = 0;
        while (lp <= headers.size()) {
            size_t le = headers.find("\r\n", lp);
            std::string_view line = headers.substr(lp, le == std::string_view::npos ? le : le - lp);
            // 20 is the length of "content-disposition:".
            if (iequalsPrefix(line, "content-disposition:")) name = headerParam(line.substr(20), "name");
            if (le == std::string_view::npos) break;
            lp = le + 2;
        }
        if (name) fields[*name] = std::string(value);
        // Skips only the line break, leaving pos on the delimiter as the loop expects.
        pos = next + 2;
    }
}

bool isToken(std::string_view text, size_t minLen, size_t maxLen) {
    if (text.size() < minLen || text.size() > maxLen) return false;
    for (char c : text) {
        // The cast matters: isalnum is undefined for negative char values, which bytes above 127
        // can be.
        if (!(std::isalnum(static_cast<unsigned char>(c)) || c == '_' || c == '-')) return false;
    }
    return true;
}

bool isPictureName(const std::string& file) {
    if (file.find_first_not_of("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789_.-") !=
        std::string::npos)
        return false;
    // Refusing a leading dot rules out hidden files and "..", and as '/' is not in the allowed
    // set, the name cannot reach another directory.
    if (file.empty() || file.size() > 128 || file[0] == '.') return false;
    auto ends = [&](const char* ext) {
        size_t n = std::char_traits<char>::length(ext);
        return file.size() > n && file.compare(file.size() - n, n, ext) == 0;
    };
    return ends(".png") || ends(".jpg");
}

// Unlike a picture name, this may contain directories, as in "ui/main.lua", but it must stay
// relative: no leading or trailing '/', no empty segment, and no ".." anywhere, so even "a..b" is
// refused.
bool isScriptName(const std::string& name) {
    if (name.empty() || name.size() > 200 || name[0] == '/' || name.back() == '/') return false;
    if (name.find_first_not_of("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789_./-") !=
        std::string::npos)
        return false;
    return name.find("..") == std::string::npos && name.find("//") == std::string::npos;
}

}  // namespace plonko::server
