/*
 * Turns XML property-list text into a tree of PlistValue objects and reads typed values back out.
 * parsePlist loads the text with pugixml and hands the first element to readValue, which calls
 * itself for nested dicts and arrays and builds each container after its children. Reading is
 * lenient: a missing key or a value of an unsuitable kind gives a fallback or a shared empty
 * object, not an error. Separate helpers pull numbers out of strings such as "{1,2}" and unpack
 * zlib or gzip data.
 */
#include "engine/nodes/Plist.h"

#include <pugixml.hpp>
#include <zlib.h>

#include <cctype>
#include <cstdlib>
#include <cstring>

#include "engine/base/Base64.h"

namespace engine {

PlistValue PlistValue::makeBool(bool b) {
    PlistValue v;
    v._kind = Kind::Bool;
    v._b = b;
    return v;
}
PlistValue PlistValue::makeInteger(int64_t i) {
    PlistValue v;
    v._kind = Kind::Integer;
    v._i = i;
    return v;
}
PlistValue PlistValue::makeReal(double d) {
    PlistValue v;
    v._kind = Kind::Real;
    v._d = d;
    return v;
}
PlistValue PlistValue::makeString(std::string s) {
    PlistValue v;
    v._kind = Kind::String;
    v._s = std::move(s);
    return v;
}
// Raw bytes share _s with strings, so they may contain zero bytes; _kind alone tells the two
// apart.
PlistValue PlistValue::makeData(std::string bytes) {
    PlistValue v;
    v._kind = Kind::Data;
    v._s = std::move(bytes);
    return v;
}
PlistValue PlistValue::makeArray(Array a) {
    PlistValue v;
    v._kind = Kind::Array;
    v._array = std::make_shared<Array>(std::move(a));
    return v;
}
PlistValue PlistValue::makeDict(Dict d) {
    PlistValue v;
    v._kind = Kind::Dict;
    v._dict = std::make_shared<Dict>(std::move(d));
    return v;
}

bool PlistValue::asBool(bool fallback) const {
    switch (_kind) {
        case Kind::Bool: return _b;
        case Kind::Integer: return _i != 0;
        case Kind::Real: return _d != 0;
        // Text is true for "true", "YES" or a leading non-zero number, so "2" is true while "0"
        // and "no" are false. Empty text is false as well, whereas the number readers return the
        // fallback for it.
        case Kind::String: return _s == "true" || _s == "YES" || std::atof(_s.c_str()) != 0;
        default: return fallback;
    }
}

int64_t PlistValue::asInt(int64_t fallback) const {
    switch (_kind) {
        case Kind::Bool: return _b ? 1 : 0;
        case Kind::Integer: return _i;
        // Drops the fraction toward zero: 2.9 gives 2 and -2.9 gives -2.
        case Kind::Real: return static_cast<int64_t>(_d);
        // Only empty text gives the fallback. "12px" reads as 12, and text without a leading
        // number reads as 0.
        case Kind::String: return _s.empty() ? fallback : std::strtoll(_s.c_str(), nullptr, 10);
        default: return fallback;
    }
}

double PlistValue::asDouble(double fallback) const {
    switch (_kind) {
        case Kind::Bool: return _b ? 1 : 0;
        case Kind::Integer: return static_cast<double>(_i);
        case Kind::Real: return _d;
        case Kind::String: return _s.empty() ? fallback : std::strtod(_s.c_str(), nullptr);
        default: return fallback;
    }
}

std::string PlistValue::asString(const std::string& fallback) const {
    switch (_kind) {
        case Kind::String:
        case Kind::Data: return _s;
        case Kind::Integer: return std::to_string(_i);
        case Kind::Real: return std::to_string(_d);
        case Kind::Bool: return _b ? "true" : "false";
        default: return fallback;
    }
}

// Returns a static empty array for other kinds, so callers can loop without checking the kind
// first. The reference is to the stored container, not a copy.
const PlistValue::Array& PlistValue::array() const {
    static const Array empty;
    return _kind == Kind::Array && _array ? *_array : empty;
}

const PlistValue::Dict& PlistValue::dict() const {
    static const Dict empty;
    return _kind == Kind::Dict && _dict ? *_dict : empty;
}

// A missing key or a value that is not a dict gives a static empty value. Lookups can therefore be
// chained, as in v["a"]["b"], with the fallback applied at the final read. Use has to tell a
// missing key from an empty value.
const PlistValue& PlistValue::operator[](const std::string& key) const {
    static const PlistValue none;
    if (_kind != Kind::Dict || !_dict) return none;
    auto it = _dict->find(key);
    return it == _dict->end() ? none : it->second;
}

bool PlistValue::has(const std::string& key) const { return _kind == Kind::Dict && _dict && _dict->count(key) != 0; }

namespace {

// Strips white space at both ends and takes null as empty text. Used for numbers, whose elements
// may be padded with line breaks; strings keep their spaces.
std::string trimmed(const char* s) {
    std::string t = s ? s : "";
    size_t a = 0, b = t.size();
    while (a < b && std::isspace(static_cast<unsigned char>(t[a]))) ++a;
    while (b > a && std::isspace(static_cast<unsigned char>(t[b - 1]))) --b;
    return t.substr(a, b - a);
}

// Depth limit: a hostile file must not exhaust the stack through nesting.
constexpr int kMaxDepth = 64;

// Converts one element and, for dict and array, its children. out is assigned only when the whole
// element has been read, so a failure deep inside leaves the caller's value as it was.
bool readValue(const pugi::xml_node& n, PlistValue& out, int depth, std::string* error) {
    // The top value has depth 0 and each nesting adds one, so depth 64 is still read and 65 fails
    // the whole parse.
    if (depth > kMaxDepth) {
        if (error) *error = "plist nested too deeply";
        return false;
    }
    const char* name = n.name();
    if (std::strcmp(name, "dict") == 0) {
        PlistValue::Dict d;
        std::string key;
        bool haveKey = false;
        for (pugi::xml_node c = n.first_child(); c; c = c.next_sibling()) {
            if (c.type() != pugi::node_element) continue;
            if (std::strcmp(c.name(), "key") == 0) {
                // A key waits here for the next value element. If two keys follow each other, the
                // second replaces the first, which then gets no entry.
                key = c.child_value();
                haveKey = true;
                continue;
            }
            if (!haveKey) continue;  // value without a key: ignored
            PlistValue v;
            if (!readValue(c, v, depth + 1, error)) return false;
            // When a key occurs twice in one dict, the later value replaces the earlier one.
            d[key] = std::move(v);
            // Each key serves one value; a second value after it is skipped until another key
            // appears.
            haveKey = false;
        }
        out = PlistValue::makeDict(std::move(d));
    } else if (std::strcmp(name, "array") == 0) {
        PlistValue::Array a;
        for (pugi::xml_node c = n.first_child(); c; c = c.next_sibling()) {
            if (c.type() != pugi::node_element) continue;
            PlistValue v;
            if (!readValue(c, v, depth + 1, error)) return false;
            a.push_back(std::move(v));
        }
        out = PlistValue::makeArray(std::move(a));
    } else if (std::strcmp(name, "string") == 0 || std::strcmp(name, "date") == 0) {
        out = PlistValue::makeString(n.child_value());
    } else if (std::strcmp(name, "integer") == 0) {
        // "12" becomes the integer 12, while "1.5" or "2e3" in the same element becomes a real.
        std::string t = trimmed(n.child_value());
        // Some tools write reals into <integer>; keep the fraction rather than lose it.
        if (t.find_first_of(".eE") != std::string::npos)
            out = PlistValue::makeReal(std::strtod(t.c_str(), nullptr));
        else
            out = PlistValue::makeInteger(std::strtoll(t.c_str(), nullptr, 10));
    } else if (std::strcmp(name, "real") == 0) {
        out = PlistValue::makeReal(std::strtod(trimmed(n.child_value()).c_str(), nullptr));
    } else if (std::strcmp(name, "true") == 0) {
        out = PlistValue::makeBool(true);
    } else if (std::strcmp(name, "false") == 0) {
        out = PlistValue::makeBool(false);
    } else if (std::strcmp(name, "data") == 0) {
        out = PlistValue::makeData(decodeBase64(n.child_value(), Base64Spaces::Skip));
    } else {
        // An unknown element becomes an empty value instead of an error. Inside an array it still
        // takes a slot, so the indices of later items do not shift.
        out = PlistValue();
    }
    return true;
}

}  // namespace

// Returns false for malformed XML, for nesting beyond the limit and for a document without a
// value; error may be null when the reason is not wanted.
bool parsePlist(const std::string& text, PlistValue& out, std::string* error) {
    pugi::xml_document doc;
    pugi::xml_parse_result r = doc.load_buffer(text.data(), text.size(), pugi::parse_default, pugi::encoding_auto);
    if (!r) {
        if (error) *error = std::string("plist is not well-formed XML: ") + r.description();
        return false;
    }
    pugi::xml_node root = doc.child("plist");
    // Without a <plist> wrapper the document itself serves as root, so a bare <dict> at the top is
    // accepted.
    if (!root) root = doc;
    for (pugi::xml_node c = root.first_child(); c; c = c.next_sibling()) {
        if (c.type() != pugi::node_element) continue;
        // Only the first element is the value; anything after it is ignored.
        return readValue(c, out, 0, error);
    }
    if (error) *error = "plist holds no value";
    return false;
}

namespace {
// Reads up to max numbers and steps over every other character, so braces, commas and spaces need
// not be balanced. "{{2,3},{40,50}}" gives 2, 3, 40, 50. Returns how many were found; the
// remaining slots of v are left as they were.
int parseNumbers(const std::string& s, float* v, int max) {
    int n = 0;
    const char* p = s.c_str();
    while (*p && n < max) {
        if (std::isdigit(static_cast<unsigned char>(*p)) || *p == '-' || *p == '+' || *p == '.') {
            char* end = nullptr;
            double d = std::strtod(p, &end);
            // A lone sign or dot starts no number and strtod does not advance. Stepping over it by
            // hand keeps the loop from running for ever.
            if (end == p) {
                ++p;
                continue;
            }
            v[n++] = static_cast<float>(d);
            p = end;
        } else {
            ++p;
        }
    }
    return n;
}
}  // namespace

// x and y are written even on failure, with 0 for a missing number: "{5}" gives 5, 0 and false.
// Numbers after the second are ignored.
bool parsePlistPoint(const std::string& s, float& x, float& y) {
    float v[2] = {0, 0};
    int n = parseNumbers(s, v, 2);
    x = v[0];
    y = v[1];
    return n == 2;
}

// Same rule as for points: "{1,2}" sets 1, 2, 0, 0 and returns false.
bool parsePlistRect(const std::string& s, float& x, float& y, float& w, float& h) {
    float v[4] = {0, 0, 0, 0};
    int n = parseNumbers(s, v, 4);
    x = v[0];
    y = v[1];
    w = v[2];
    h = v[3];
    return n == 4;
}

// Unpacks in blocks of 16384 bytes and succeeds only when the stream reaches its proper end. On
// any failure out is empty, so no partial result gets through. Empty input counts as a failure.
bool inflateBytes(const std::string& in, std::string& out, size_t maxBytes) {
    out.clear();
    if (in.empty()) return false;
    z_stream zs;
    std::memset(&zs, 0, sizeof zs);
    // 15 + 32: accept both zlib and gzip headers.
    if (inflateInit2(&zs, 15 + 32) != Z_OK) return false;
    zs.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(in.data()));
    zs.avail_in = static_cast<uInt>(in.size());
    char buf[16384];
    int rc = Z_OK;
    while (rc == Z_OK) {
        zs.next_out = reinterpret_cast<Bytef*>(buf);
        zs.avail_out = sizeof buf;
        rc = inflate(&zs, Z_NO_FLUSH);
        if (rc != Z_OK && rc != Z_STREAM_END) break;
        out.append(buf, sizeof buf - zs.avail_out);
        // Checked after each block, so a small input that expands enormously is stopped at most
        // one block past maxBytes.
        if (out.size() > maxBytes) {
            rc = Z_MEM_ERROR;
            break;
        }
        // Input used up with room left in the buffer means the stream was cut short. With a full
        // buffer, zlib may still hold output, so the loop goes round again.
        if (rc == Z_OK && zs.avail_in == 0 && zs.avail_out != 0) {
            rc = Z_DATA_ERROR;
            break;
        }
    }
    // Every way out of the loop passes here, which frees the state that inflateInit2 allocated;
    // keep errors inside the loop as breaks, not returns.
    inflateEnd(&zs);
    if (rc != Z_STREAM_END) {
        out.clear();
        return false;
    }
    return true;
}

}  // namespace engine
