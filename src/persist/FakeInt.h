// The guarded integer: every counter of a game in progress (score, best score, counts,
// timers) is kept in one of these.
//
// The value is never held as a plain machine integer. It lives as the Base64 text of its
// decimal form (zuriSaveData), so a memory scanner looking for the number on screen finds
// nothing; the upper bound is kept the same way. add() scales its argument by a float
// multiple (a level's score factor) and saturates at the bound; minus(), multi() and setInt()
// do not apply the bound. Nothing here is ever saved.
#pragma once

#include <string>

class FakeInt {
public:
    FakeInt();

    int getInt() const;  // 0 while empty
    void setInt(int n);  // no bound

    // value += trunc(float(n) * multiple), clamped from above to the maximum.
    void add(int n);
    void minus(int n);  // value -= n; no multiple, no bound
    void multi(int n);  // value *= trunc(float(n) * multiple); no bound
    void div(int n);    // value /= n, truncating; div(0) leaves the value unchanged

    void setPrefix(const std::string& text) { _prefix = text; }
    void setSuffix(const std::string& text) { _suffix = text; }
    const std::string& getPrefix() const { return _prefix; }
    const std::string& getSuffix() const { return _suffix; }

    // prefix + decimal value + suffix; a never-set value shows as prefix + suffix, no "0".
    std::string getString() const;
    // The value as seconds, "%02d:%02d" of minutes and seconds, with prefix and suffix.
    std::string getStringTime() const;

    void setMax(int n);
    int getMax() const;
    void setMultiple(float f) { _multiple = f; }
    float getMultiple() const { return _multiple; }

    void makeSnapshot() { _snapshot = getInt(); }
    int getSnapshot() const { return _snapshot; }  // 0 before the first makeSnapshot

private:
    void store(int n);

    std::string _value;  // Base64 of the decimal text, or empty
    std::string _prefix;
    std::string _suffix;
    std::string _maximum;  // Base64 of the decimal text of the bound
    float _multiple;
    int _snapshot = 0;
};
