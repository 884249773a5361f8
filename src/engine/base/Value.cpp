/*
 * Implements a tagged union in which scalars sit in the union itself, while strings, arrays and
 * maps sit behind heap pointers that exactly one Value owns. Copies are deep, and moves take the
 * pointer and leave the source null, so every ownership change goes through the two assignment
 * operators, the move constructor, clear() or reset(). The as...() readers convert from whatever
 * kind is stored and fall back to zero, false or empty. JSON output walks the same tree
 * recursively and reuses asString() for the number text.
 */
#include "engine/base/Value.h"

#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cerrno>
#include <cstring>
#include <limits>

#include "engine/base/JsonText.h"

namespace engine {

const Value Value::Null;

namespace {
// The const container accessors return references, so a value of another kind needs a lasting
// empty object to refer to; a local one would dangle.
const ValueVector kEmptyVector;
const ValueMap kEmptyMap;

// Shortest text that reads back as the same double, so 3.0 becomes "3" and 0.1 becomes "0.1".
// Infinities and NaN are spelled out here; appendJson() filters them before asking for text.
std::string numberText(double d) {
    if (!std::isfinite(d)) return std::isnan(d) ? "nan" : (d > 0 ? "inf" : "-inf");
    char buf[64];
    auto res = std::to_chars(buf, buf + sizeof buf, d);
    return std::string(buf, res.ptr);
}
// A separate overload because widening first would expose the float's rounding: 0.1f prints as
// "0.1" here, but as "0.10000000149011612" once converted to double.
std::string numberText(float f) {
    if (!std::isfinite(f)) return numberText(static_cast<double>(f));
    char buf[64];
    auto res = std::to_chars(buf, buf + sizeof buf, f);
    return std::string(buf, res.ptr);
}

// Appends to one shared string, so nested containers build no temporary texts. It calls itself for
// each element, which makes the stack depth follow the nesting depth of the value.
void appendJson(std::string& out, const Value& v) {
    switch (v.getType()) {
        case Value::Type::NONE: out += "null"; break;
        case Value::Type::BOOLEAN: out += v.asBool() ? "true" : "false"; break;
        case Value::Type::INTEGER: out += std::to_string(v.asInt64()); break;
        case Value::Type::FLOAT:
        case Value::Type::DOUBLE: {
            double d = v.asDouble();
            // JSON has no token for infinity or NaN, and asString() would give "inf" or "nan" and
            // break the document. The double serves only for this test; the text comes from
            // asString() so that a FLOAT keeps its short form.
            if (!std::isfinite(d))
                out += "null";
            else
                out += v.asString();
            break;
        }
        case Value::Type::STRING: appendJsonString(out, v.asString()); break;
        case Value::Type::VECTOR: {
            out.push_back('[');
            bool first = true;
            for (const Value& e : v.asValueVector()) {
                if (!first) out.push_back(',');
                first = false;
                appendJson(out, e);
            }
            out.push_back(']');
            break;
        }
        case Value::Type::MAP: {
            out.push_back('{');
            bool first = true;
            for (const auto& [k, e] : v.asValueMap()) {
                if (!first) out.push_back(',');
                first = false;
                appendJsonString(out, k);
                out.push_back(':');
                appendJson(out, e);
            }
            out.push_back('}');
            break;
        }
    }
}

// Reads the longest numeric prefix and ignores the rest: "2.5kg" gives 2.5, and text that does not
// begin with a number gives 0.
double parseDouble(const std::string& s) {
    const char* p = s.c_str();
    char* end = nullptr;
    double d = std::strtod(p, &end);
    if (end == p) return 0.0;
    return d;
}

// Casting a double outside the range of long long is undefined behaviour, so the limits are tested
// first. The constant is 2^63, one above the largest long long, hence >= and not >. Values in
// range lose their fraction toward zero: -2.7 gives -2.
long long clampToLL(double d) {
    if (std::isnan(d)) return 0;
    if (d >= 9.2233720368547758e18) return std::numeric_limits<long long>::max();
    if (d <= -9.2233720368547758e18) return std::numeric_limits<long long>::min();
    return static_cast<long long>(d);
}
}  // namespace

Value::Value() { _u.i = 0; }
Value::Value(int v) : _type(Type::INTEGER) { _u.i = v; }
Value::Value(long long v) : _type(Type::INTEGER) { _u.i = v; }
Value::Value(unsigned long v) : Value(static_cast<unsigned long long>(v)) {}
Value::Value(unsigned long long v) : _type(Type::INTEGER) {
    constexpr unsigned long long kMax = static_cast<unsigned long long>(std::numeric_limits<long long>::max());
    // 18446744073709551615 is stored as 9223372036854775807 and does not wrap to -1.
    _u.i = static_cast<long long>(v > kMax ? kMax : v);
}
Value::Value(float v) : _type(Type::FLOAT) { _u.f = v; }
Value::Value(double v) : _type(Type::DOUBLE) { _u.d = v; }
Value::Value(bool v) : _type(Type::BOOLEAN) { _u.b = v; }
// A null pointer becomes an empty string, not a null Value: getType() reports STRING.
Value::Value(const char* v) : _type(Type::STRING) { _u.s = new std::string(v ? v : ""); }
Value::Value(const std::string& v) : _type(Type::STRING) { _u.s = new std::string(v); }
Value::Value(std::string&& v) : _type(Type::STRING) { _u.s = new std::string(std::move(v)); }
Value::Value(const ValueVector& v) : _type(Type::VECTOR) { _u.vec = new ValueVector(v); }
Value::Value(ValueVector&& v) : _type(Type::VECTOR) { _u.vec = new ValueVector(std::move(v)); }
Value::Value(const ValueMap& v) : _type(Type::MAP) { _u.map = new ValueMap(v); }
Value::Value(ValueMap&& v) : _type(Type::MAP) { _u.map = new ValueMap(std::move(v)); }

// _type is already NONE from its default initializer, so the assignment finds no old content to
// free.
Value::Value(const Value& o) { *this = o; }
Value::Value(Value&& o) noexcept {
    _type = o._type;
    _u = o._u;
    // The source must stop naming the pointer it gave away, or both destructors would delete it.
    o._type = Type::NONE;
    o._u.i = 0;
}
Value::~Value() { clear(); }

// Deleting a container destroys its elements, whose own destructors come back here, so a whole
// tree is freed. Going back to NONE keeps a second clear() or the destructor from freeing the same
// pointer again.
void Value::clear() {
    switch (_type) {
        case Type::STRING: delete _u.s; break;
        case Type::VECTOR: delete _u.vec; break;
        case Type::MAP: delete _u.map; break;
        default: break;
    }
    _type = Type::NONE;
    _u.i = 0;
}

// Frees the old content and leaves a valid empty value of the asked kind; the container kinds need
// a real object because the accessors dereference the pointer unchecked.
void Value::reset(Type t) {
    clear();
    _type = t;
    switch (t) {
        case Type::STRING: _u.s = new std::string(); break;
        case Type::VECTOR: _u.vec = new ValueVector(); break;
        case Type::MAP: _u.map = new ValueMap(); break;
        default: _u.i = 0; break;
    }
}

Value& Value::operator=(const Value& o) {
    if (this == &o) return *this;
    // Copy first: `o` may live inside this value's own container.
    Value copy;
    copy._type = o._type;
    switch (o._type) {
        case Type::STRING: copy._u.s = new std::string(*o._u.s); break;
        case Type::VECTOR: copy._u.vec = new ValueVector(*o._u.vec); break;
        case Type::MAP: copy._u.map = new ValueMap(*o._u.map); break;
        // The remaining kinds hold no pointer, so copying the union's bits is a full copy.
        default: copy._u = o._u; break;
    }
    *this = std::move(copy);
    return *this;
}

Value& Value::operator=(Value&& o) noexcept {
    if (this == &o) return *this;
    // Takes over the current content without freeing it. In v = std::move(v.asValueVector()[0])
    // the source is an element of the very vector being replaced, so it has to be read and nulled
    // before that vector goes.
    Value old;
    old._type = _type;
    old._u = _u;
    _type = o._type;
    _u = o._u;
    o._type = Type::NONE;
    o._u.i = 0;
    return *this;  // `old` frees the previous content (after the move, in case o lived inside it)
}

// Each of these builds a complete temporary and then moves it in, so the argument may refer to
// this value's own string or container: it is copied before the old content is freed.
Value& Value::operator=(int v) { return *this = Value(v); }
Value& Value::operator=(float v) { return *this = Value(v); }
Value& Value::operator=(double v) { return *this = Value(v); }
Value& Value::operator=(bool v) { return *this = Value(v); }
Value& Value::operator=(const char* v) { return *this = Value(v); }
Value& Value::operator=(const std::string& v) { return *this = Value(v); }
Value& Value::operator=(const ValueVector& v) { return *this = Value(v); }
Value& Value::operator=(const ValueMap& v) { return *this = Value(v); }

bool Value::operator==(const Value& o) const {
    if (_type != o._type) {
        // Different number kinds compare as doubles, so Value(1) equals Value(1.0), but 0.1f
        // differs from 0.1 because the widened float is not the same number. Booleans are not
        // numbers here: Value(true) does not equal Value(1).
        if (isNumber() && o.isNumber()) return asDouble() == o.asDouble();
        return false;
    }
    switch (_type) {
        case Type::NONE: return true;
        case Type::INTEGER: return _u.i == o._u.i;
        case Type::FLOAT: return _u.f == o._u.f;
        case Type::DOUBLE: return _u.d == o._u.d;
        case Type::BOOLEAN: return _u.b == o._u.b;
        case Type::STRING: return *_u.s == *o._u.s;
        case Type::VECTOR: return *_u.vec == *o._u.vec;
        case Type::MAP: return *_u.map == *o._u.map;
    }
    return false;
}

long long Value::asInt64() const {
    switch (_type) {
        case Type::INTEGER: return _u.i;
        case Type::FLOAT: return clampToLL(_u.f);
        case Type::DOUBLE: return clampToLL(_u.d);
        case Type::BOOLEAN: return _u.b ? 1 : 0;
        case Type::STRING: {
            const char* p = _u.s->c_str();
            char* end = nullptr;
            errno = 0;
            long long v = std::strtoll(p, &end, 10);
            if (end == p) return 0;
            // strtoll stops at the point or exponent, so "1e3" would read as 1; parsing again as a
            // double gives 1000, and "7.9" gives 7. Plain digits stay on the integer path and keep
            // all 64 bits, which a double could not hold.
            if (*end == '.' || *end == 'e' || *end == 'E') return clampToLL(parseDouble(*_u.s));
            return v;
        }
        default: return 0;
    }
}

// Saturates instead of cutting off high bits: 3000000000 reads as 2147483647.
int Value::asInt() const {
    long long v = asInt64();
    if (v > std::numeric_limits<int>::max()) return std::numeric_limits<int>::max();
    if (v < std::numeric_limits<int>::min()) return std::numeric_limits<int>::min();
    return static_cast<int>(v);
}

double Value::asDouble() const {
    switch (_type) {
        case Type::INTEGER: return static_cast<double>(_u.i);
        case Type::FLOAT: return _u.f;
        case Type::DOUBLE: return _u.d;
        case Type::BOOLEAN: return _u.b ? 1.0 : 0.0;
        case Type::STRING: return parseDouble(*_u.s);
        default: return 0.0;
    }
}

float Value::asFloat() const { return _type == Type::FLOAT ? _u.f : static_cast<float>(asDouble()); }

bool Value::asBool() const {
    switch (_type) {
        case Type::INTEGER: return _u.i != 0;
        case Type::FLOAT: return _u.f != 0.0f;
        case Type::DOUBLE: return _u.d != 0.0;
        case Type::BOOLEAN: return _u.b;
        case Type::STRING: {
            const std::string& s = *_u.s;
            // Empty, "false" and numeric zero are false; any other text is true.
            if (s.empty() || s == "false") return false;
            const char* p = s.c_str();
            char* end = nullptr;
            double d = std::strtod(p, &end);
            // The number must span the whole text to count as one: "0.0" is false, while "0
            // apples" stops early and is true like other text.
            if (end != p && *end == '\0') return d != 0.0;
            return true;
        }
        default: return false;
    }
}

std::string Value::asString() const {
    switch (_type) {
        case Type::STRING: return *_u.s;
        case Type::INTEGER: return std::to_string(_u.i);
        case Type::FLOAT: return numberText(_u.f);
        case Type::DOUBLE: return numberText(_u.d);
        case Type::BOOLEAN: return _u.b ? "true" : "false";
        // Null, arrays and maps have no plain text form and give ""; toJson() is the way to print
        // those.
        default: return std::string();
    }
}

ValueVector& Value::asValueVector() {
    // The old content is lost here, even when the caller only meant to read. Reading through a
    // const Value leaves it alone.
    if (_type != Type::VECTOR) reset(Type::VECTOR);
    return *_u.vec;
}
const ValueVector& Value::asValueVector() const { return _type == Type::VECTOR ? *_u.vec : kEmptyVector; }
ValueMap& Value::asValueMap() {
    if (_type != Type::MAP) reset(Type::MAP);
    return *_u.map;
}
const ValueMap& Value::asValueMap() const { return _type == Type::MAP ? *_u.map : kEmptyMap; }

std::string Value::toJson() const {
    std::string out;
    appendJson(out, *this);
    return out;
}

}  // namespace engine
