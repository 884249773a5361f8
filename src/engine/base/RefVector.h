// engine::Vector<T>: a std::vector of Ref pointers that retains what it holds and releases
// it when removed or when the vector dies. Use it for members that own nodes or actions.
#pragma once

#include <algorithm>
#include <initializer_list>
#include <vector>

#include "engine/base/Ref.h"

namespace engine {

// Each slot owns one reference, so an object stored twice is retained twice. Null is never stored,
// which lets the other methods call retain() and release() without a check.
template <class T>
class Vector {
public:
    Vector() = default;
    Vector(std::initializer_list<T> items) {
        for (T p : items) pushBack(p);
    }
    Vector(const Vector& other) : _data(other._data) { retainAll(); }
    // The references travel with the pointers, so no count changes; the source is left empty and
    // releases nothing later.
    Vector(Vector&& other) noexcept : _data(std::move(other._data)) { other._data.clear(); }
    Vector& operator=(const Vector& other) {
        if (this != &other) {
            // The copy retains the new items before the old ones are released, so an object in
            // both vectors never drops to zero in between.
            Vector copy(other);
            swap(copy);
        }
        return *this;
    }
    Vector& operator=(Vector&& other) noexcept {
        if (this != &other) {
            clear();
            _data = std::move(other._data);
            other._data.clear();
        }
        return *this;
    }
    ~Vector() { clear(); }

    void swap(Vector& other) noexcept { _data.swap(other._data); }

    void pushBack(T p) {
        if (!p) return;
        p->retain();
        _data.push_back(p);
    }
    // An index past the end appends: with 3 items, insert(10, p) puts p at index 3.
    void insert(size_t index, T p) {
        if (!p) return;
        p->retain();
        _data.insert(_data.begin() + static_cast<std::ptrdiff_t>(std::min(index, _data.size())), p);
    }
    void popBack() {
        if (_data.empty()) return;
        T p = _data.back();
        _data.pop_back();
        p->release();
    }
    // Removes the first occurrence (or all when removeAll). Returns whether anything went.
    bool eraseObject(T p, bool removeAll = false) {
        bool any = false;
        for (auto it = _data.begin(); it != _data.end();) {
            if (*it == p) {
                // Taken out of the vector before the release, which may delete the object, so no
                // dangling pointer stays in the list.
                T held = *it;
                it = _data.erase(it);
                held->release();
                any = true;
                if (!removeAll) break;
            } else {
                ++it;
            }
        }
        return any;
    }
    void erase(size_t index) {
        if (index >= _data.size()) return;
        T p = _data[index];
        _data.erase(_data.begin() + static_cast<std::ptrdiff_t>(index));
        p->release();
    }
    // Empties the vector before the first release. A release can run a destructor that looks at
    // this vector again; it then finds it empty, not half released.
    void clear() {
        std::vector<T> old;
        old.swap(_data);
        for (T p : old) p->release();
    }

    T at(size_t index) const { return _data.at(index); }
    T front() const { return _data.front(); }
    T back() const { return _data.back(); }
    size_t size() const { return _data.size(); }
    bool empty() const { return _data.empty(); }
    bool contains(T p) const { return std::find(_data.begin(), _data.end(), p) != _data.end(); }
    long getIndex(T p) const {
        auto it = std::find(_data.begin(), _data.end(), p);
        return it == _data.end() ? -1 : static_cast<long>(it - _data.begin());
    }

    // Iterators are const so that no slot is overwritten without its retain and release.
    typename std::vector<T>::const_iterator begin() const { return _data.begin(); }
    typename std::vector<T>::const_iterator end() const { return _data.end(); }
    const std::vector<T>& raw() const { return _data; }

private:
    void retainAll() {
        for (T p : _data) p->retain();
    }
    std::vector<T> _data;
};

}  // namespace engine
