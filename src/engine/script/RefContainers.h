// Reference-counted generic containers: the boxed values that native code and scripts
// exchange as objects (dictionary, array, string, integer, float, double, boolean, point
// and point array). They are what the container bindings show to scripts and what
// CVUtil's transformCCObjectToLua / transformLuaToCCObject convert from and to.
//
// A container retains what it holds and releases it when removed or destroyed. create()
// returns an autoreleased object, like every engine Ref. Main thread only.
#pragma once

#include <map>
#include <string>
#include <vector>

#include "engine/base/Geometry.h"
#include "engine/base/Ref.h"

namespace engine {

class RefString : public Ref {
public:
    explicit RefString(std::string s) : _s(std::move(s)) {}
    static RefString* create(const std::string& s);
    const std::string& getString() const { return _s; }
    const char* getCString() const { return _s.c_str(); }
    int length() const { return static_cast<int>(_s.size()); }
    int intValue() const;
    double doubleValue() const;
    bool boolValue() const;  // false for "", "0", "false"
    bool isEqual(const RefString* other) const { return other && other->_s == _s; }

private:
    std::string _s;
};

class RefInteger : public Ref {
public:
    explicit RefInteger(int v) : _v(v) {}
    static RefInteger* create(int v);
    int getValue() const { return _v; }

private:
    int _v;
};

class RefFloat : public Ref {
public:
    explicit RefFloat(float v) : _v(v) {}
    static RefFloat* create(float v);
    float getValue() const { return _v; }

private:
    float _v;
};

class RefDouble : public Ref {
public:
    explicit RefDouble(double v) : _v(v) {}
    static RefDouble* create(double v);
    double getValue() const { return _v; }

private:
    double _v;
};

class RefBool : public Ref {
public:
    explicit RefBool(bool v) : _v(v) {}
    static RefBool* create(bool v);
    bool getValue() const { return _v; }

private:
    bool _v;
};

class RefPoint : public Ref {
public:
    explicit RefPoint(const Vec2& p) : _p(p) {}
    static RefPoint* create(const Vec2& p);
    const Vec2& getPoint() const { return _p; }

private:
    Vec2 _p;
};

class RefPointArray : public Ref {
public:
    static RefPointArray* create();
    void addControlPoint(const Vec2& p) { _points.push_back(p); }
    const std::vector<Vec2>& getControlPoints() const { return _points; }
    int count() const { return static_cast<int>(_points.size()); }

private:
    std::vector<Vec2> _points;
};

// An ordered array of objects. Slots may hold null (an "empty slot"); transformations
// that walk an array stop at the first one.
class RefArray : public Ref {
public:
    RefArray() = default;
    ~RefArray() override;
    static RefArray* create();

    int count() const { return static_cast<int>(_items.size()); }
    Ref* objectAtIndex(int i) const;  // null when out of range
    Ref* lastObject() const { return _items.empty() ? nullptr : _items.back(); }
    void addObject(Ref* obj);  // null allowed
    void insertObject(Ref* obj, int index);
    void removeObjectAtIndex(int i);
    void removeAllObjects();
    const std::vector<Ref*>& data() const { return _items; }

private:
    std::vector<Ref*> _items;
};

// A dictionary from text keys to objects, iterated in ascending key order.
class RefDictionary : public Ref {
public:
    RefDictionary() = default;
    ~RefDictionary() override;
    static RefDictionary* create();

    int count() const { return static_cast<int>(_items.size()); }
    Ref* objectForKey(const std::string& key) const;   // null when absent
    void setObject(Ref* obj, const std::string& key);  // null removes the key
    void removeObjectForKey(const std::string& key);
    void removeAllObjects();
    std::vector<std::string> allKeys() const;
    const std::map<std::string, Ref*>& data() const { return _items; }

private:
    std::map<std::string, Ref*> _items;
};

}  // namespace engine
