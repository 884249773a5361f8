// Process-wide accessor for the game's singletons.
//
// Singleton<SaveHelper>::GetInstance() (and its siblings for ConfigHelper, AudioHelper, ...)
// creates the object on first use and never destroys it: the game's singletons live for the
// whole process, and other singletons may still reach them while static objects are torn
// down at exit. Main thread only; the first call must not race another.
#pragma once

template <class T>
class Singleton {
public:
    static T* GetInstance() {
        static T* instance = new T();
        return instance;
    }
    // Same object; some callers use the lower-case spelling.
    static T* getInstance() { return GetInstance(); }

    Singleton() = delete;
};
