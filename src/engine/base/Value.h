// Value: the engine's tagged value (null, int, float, double, bool, string, a map from
// string to Value, an array of Values). Used for script conversions, plist/JSON-like data
// and the run report. Conversions between kinds are lenient and never throw: a string
// "12" reads as int 12, a number reads as its decimal text, anything unconvertible reads
// as 0 / false / "" / an empty container.
#pragma once

#include <map>
#include <string>
#include <vector>

namespace engine {

class Value;
using ValueVector = std::vector<Value>;
using ValueMap = std::map<std::string, Value>;  // ordered: iteration is by ascending key
using ValueMapIntKey = std::map<int, Value>;

class Value {
public:
    enum class Type { NONE, INTEGER, FLOAT, DOUBLE, BOOLEAN, STRING, VECTOR, MAP };

    static const Value Null;

    Value();
    explicit Value(int v);
    explicit Value(long long v);
    // Every integer type converts without ambiguity (int64_t, size_t, unsigned ...);
    // unsigned values above the signed range saturate.
    explicit Value(long v) : Value(static_cast<long long>(v)) {}
    explicit Value(unsigned int v) : Value(static_cast<long long>(v)) {}
    explicit Value(unsigned long v);
    explicit Value(unsigned long long v);
    explicit Value(float v);
    explicit Value(double v);
    explicit Value(bool v);
    explicit Value(const char* v);
    explicit Value(const std::string& v);
    explicit Value(std::string&& v);
    explicit Value(const ValueVector& v);
    explicit Value(ValueVector&& v);
    explicit Value(const ValueMap& v);
    explicit Value(ValueMap&& v);
    Value(const Value& other);
    Value(Value&& other) noexcept;
    ~Value();

    Value& operator=(const Value& other);
    Value& operator=(Value&& other) noexcept;
    Value& operator=(int v);
    Value& operator=(float v);
    Value& operator=(double v);
    Value& operator=(bool v);
    Value& operator=(const char* v);
    Value& operator=(const std::string& v);
    Value& operator=(const ValueVector& v);
    Value& operator=(const ValueMap& v);

    bool operator==(const Value& other) const;
    bool operator!=(const Value& other) const { return !(*this == other); }

    Type getType() const { return _type; }
    bool isNull() const { return _type == Type::NONE; }
    bool isNumber() const { return _type == Type::INTEGER || _type == Type::FLOAT || _type == Type::DOUBLE; }

    int asInt() const;
    long long asInt64() const;
    float asFloat() const;
    double asDouble() const;
    bool asBool() const;
    std::string asString() const;  // numbers in shortest round-trip form; bool as "true"/"false"

    // Container access. The non-const forms turn a value of another kind into an empty
    // container of the asked kind first, so `v.asValueMap()["k"] = Value(1)` always works.
    ValueVector& asValueVector();
    const ValueVector& asValueVector() const;
    ValueMap& asValueMap();
    const ValueMap& asValueMap() const;

    // JSON text of this value (null, numbers, booleans, strings with escapes, arrays,
    // objects with keys in ascending order). Non-finite numbers are written as null.
    std::string toJson() const;

    void clear();

private:
    void reset(Type t);
    Type _type = Type::NONE;
    union {
        long long i;
        float f;
        double d;
        bool b;
        std::string* s;
        ValueVector* vec;
        ValueMap* map;
    } _u;
};

}  // namespace engine
