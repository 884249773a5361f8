/*
 * Holds the ownership rules of the boxed values and containers. Each pointer stored in an array or
 * dictionary carries one retain, which is given back when the entry is replaced, removed or
 * destroyed with its container. Releasing can run a destructor, so entries leave the container
 * before their objects are released.
 */
#include "engine/script/RefContainers.h"

#include <cstdlib>

namespace engine {

RefString* RefString::create(const std::string& s) { return autoreleased(new RefString(s)); }
// Parsing stops at the first character that doesn't fit: "12abc" gives 12 and "abc" gives 0, with
// no error reported.
int RefString::intValue() const { return static_cast<int>(std::strtol(_s.c_str(), nullptr, 10)); }
double RefString::doubleValue() const { return std::strtod(_s.c_str(), nullptr); }
bool RefString::boolValue() const { return !(_s.empty() || _s == "0" || _s == "false"); }

RefInteger* RefInteger::create(int v) { return autoreleased(new RefInteger(v)); }
RefFloat* RefFloat::create(float v) { return autoreleased(new RefFloat(v)); }
RefDouble* RefDouble::create(double v) { return autoreleased(new RefDouble(v)); }
RefBool* RefBool::create(bool v) { return autoreleased(new RefBool(v)); }
RefPoint* RefPoint::create(const Vec2& p) { return autoreleased(new RefPoint(p)); }
RefPointArray* RefPointArray::create() { return autoreleased(new RefPointArray()); }

RefArray::~RefArray() { removeAllObjects(); }
RefArray* RefArray::create() { return autoreleased(new RefArray()); }

Ref* RefArray::objectAtIndex(int i) const {
    if (i < 0 || i >= count()) return nullptr;
    return _items[static_cast<size_t>(i)];
}

void RefArray::addObject(Ref* obj) {
    if (obj) obj->retain();
    _items.push_back(obj);
}

// Out-of-range positions are clamped, not refused: in an array of 3, index -4 inserts at the front
// and 9 appends.
void RefArray::insertObject(Ref* obj, int index) {
    if (index < 0) index = 0;
    if (index > count()) index = count();
    if (obj) obj->retain();
    _items.insert(_items.begin() + index, obj);
}

void RefArray::removeObjectAtIndex(int i) {
    if (i < 0 || i >= count()) return;
    Ref* obj = _items[static_cast<size_t>(i)];
    _items.erase(_items.begin() + i);
    if (obj) obj->release();
}

void RefArray::removeAllObjects() {
    // The array is already empty when the first release runs, so a destructor that reaches back
    // into it can't disturb this loop.
    std::vector<Ref*> items;
    items.swap(_items);
    for (Ref* obj : items)
        if (obj) obj->release();
}

RefDictionary::~RefDictionary() { removeAllObjects(); }
RefDictionary* RefDictionary::create() { return autoreleased(new RefDictionary()); }

Ref* RefDictionary::objectForKey(const std::string& key) const {
    auto it = _items.find(key);
    return it == _items.end() ? nullptr : it->second;
}

void RefDictionary::setObject(Ref* obj, const std::string& key) {
    if (!obj) {
        removeObjectForKey(key);
        return;
    }
    obj->retain();  // before releasing the old one: it may be the same object
    auto it = _items.find(key);
    if (it != _items.end()) {
        Ref* old = it->second;
        // The entry points at the new object before the old one is released, so a lookup from the
        // old object's destructor finds a live value.
        it->second = obj;
        old->release();
    } else {
        _items.emplace(key, obj);
    }
}

void RefDictionary::removeObjectForKey(const std::string& key) {
    auto it = _items.find(key);
    if (it == _items.end()) return;
    Ref* obj = it->second;
    _items.erase(it);
    obj->release();
}

void RefDictionary::removeAllObjects() {
    std::map<std::string, Ref*> items;
    items.swap(_items);
    for (auto& kv : items) kv.second->release();
}

// Returns copies in ascending order, so a caller can remove entries while walking the result.
std::vector<std::string> RefDictionary::allKeys() const {
    std::vector<std::string> keys;
    keys.reserve(_items.size());
    for (const auto& kv : _items) keys.push_back(kv.first);
    return keys;
}

}  // namespace engine
