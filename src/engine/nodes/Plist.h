// Apple XML property lists, as written by TexturePacker (sprite sheets), Particle Designer
// (particle emitters) and PhysicsEditor (shape files).
//
// The reader is forgiving the way those tools' own readers are: unknown elements are
// skipped, numbers are parsed leniently, and a malformed document yields `false` with a
// message instead of throwing. Values are a small tree owned by value.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace engine {

class PlistValue {
public:
    enum class Kind { None, Bool, Integer, Real, String, Data, Array, Dict };
    using Array = std::vector<PlistValue>;
    using Dict = std::map<std::string, PlistValue>;

    PlistValue() = default;
    static PlistValue makeBool(bool b);
    static PlistValue makeInteger(int64_t i);
    static PlistValue makeReal(double d);
    static PlistValue makeString(std::string s);
    static PlistValue makeData(std::string bytes);
    static PlistValue makeArray(Array a);
    static PlistValue makeDict(Dict d);

    Kind kind() const { return _kind; }
    bool isNone() const { return _kind == Kind::None; }
    bool isDict() const { return _kind == Kind::Dict; }
    bool isArray() const { return _kind == Kind::Array; }

    // Lenient conversions: strings holding numbers convert, booleans are 0/1, anything
    // else gives the fallback.
    bool asBool(bool fallback = false) const;
    int64_t asInt(int64_t fallback = 0) const;
    double asDouble(double fallback = 0.0) const;
    // Strings as they are, numbers printed; Data gives its raw bytes.
    std::string asString(const std::string& fallback = {}) const;

    const Array& array() const;  // empty for non-arrays
    const Dict& dict() const;    // empty for non-dicts
    // Member of a dict, or a None value when missing or not a dict.
    const PlistValue& operator[](const std::string& key) const;
    bool has(const std::string& key) const;

private:
    Kind _kind = Kind::None;
    bool _b = false;
    int64_t _i = 0;
    double _d = 0;
    std::string _s;  // String and Data
    std::shared_ptr<Array> _array;
    std::shared_ptr<Dict> _dict;
};

// Parses a whole document (the text of the file). The root is the first value inside
// <plist>, or the document's first value when there is no <plist> wrapper.
bool parsePlist(const std::string& text, PlistValue& out, std::string* error = nullptr);

// TexturePacker's geometry strings: "{x,y}" and "{{x,y},{w,h}}". Missing numbers are 0.
// Returns false when the text holds fewer numbers than the shape needs.
bool parsePlistPoint(const std::string& s, float& x, float& y);
bool parsePlistRect(const std::string& s, float& x, float& y, float& w, float& h);

// Inflates zlib- or gzip-wrapped bytes (auto-detected). Returns false on corrupt input or
// when the output would exceed maxBytes.
bool inflateBytes(const std::string& in, std::string& out, size_t maxBytes = 64u << 20);

}  // namespace engine
