// The autorelease pool: objects handed to it with Ref::autorelease() are released once
// when the pool drains. The Director drains it at the end of every frame; tests and tools
// that run without frames call clear() themselves.
#pragma once

#include <cstddef>
#include <vector>

namespace engine {

class Ref;

class AutoreleasePool {
public:
    static AutoreleasePool* getInstance();

    void addObject(Ref* object);
    // Releases every pooled object once (objects autoreleased while draining are released
    // in the same call).
    void clear();
    bool contains(const Ref* object) const;
    size_t size() const { return _objects.size(); }
    bool isClearing() const { return _clearing; }

private:
    AutoreleasePool() = default;
    std::vector<Ref*> _objects;
    bool _clearing = false;
};

}  // namespace engine
