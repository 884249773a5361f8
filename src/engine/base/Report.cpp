/*
 * Collects named figures in one tree of maps and writes it out as JSON. Dots in a name choose the
 * nesting, so "a.b" is key b inside map a. Writers go through slot(), which creates the path,
 * while readers go through find(), which leaves the tree as it is. Providers are callbacks run by
 * refresh(), and writeTo() calls them before it serialises, so they can bring their figures up to
 * date.
 */
#include "engine/base/Report.h"

#include <cmath>
#include <cstdio>
#include <fstream>

namespace engine {

namespace {
// An empty name gives one empty part, so the result always has a last part and callers may use
// back() unchecked.
std::vector<std::string> splitName(const std::string& name) {
    std::vector<std::string> parts;
    size_t start = 0;
    while (true) {
        size_t dot = name.find('.', start);
        parts.push_back(name.substr(start, dot == std::string::npos ? std::string::npos : dot - start));
        if (dot == std::string::npos) break;
        start = dot + 1;
    }
    return parts;
}

// The slot for `name`, creating intermediate objects (turning non-objects into objects).
Value& slot(ValueMap& root, const std::string& name) {
    auto parts = splitName(name);
    ValueMap* m = &root;
    for (size_t i = 0; i + 1 < parts.size(); ++i) m = &(*m)[parts[i]].asValueMap();
    return (*m)[parts.back()];
}

const Value* find(const ValueMap& root, const std::string& name) {
    auto parts = splitName(name);
    const ValueMap* m = &root;
    for (size_t i = 0; i < parts.size(); ++i) {
        auto it = m->find(parts[i]);
        if (it == m->end()) return nullptr;
        if (i + 1 == parts.size()) return &it->second;
        if (it->second.getType() != Value::Type::MAP) return nullptr;
        m = &it->second.asValueMap();
    }
    return nullptr;
}
}  // namespace

Report* Report::getInstance() {
    static Report* r = new Report();
    return r;
}

void Report::set(const std::string& name, const Value& value) { slot(_root, name) = value; }

void Report::add(const std::string& name, double delta) {
    Value& v = slot(_root, name);
    // Whole deltas keep an integer total an integer; the size limit keeps the cast within long
    // long. A null slot, as for a new name, starts directly at the delta.
    if (v.getType() == Value::Type::INTEGER && delta == std::floor(delta) && std::fabs(delta) < 9e15) {
        v = Value(v.asInt64() + static_cast<long long>(delta));
        return;
    }
    if (v.isNull() && delta == std::floor(delta) && std::fabs(delta) < 9e15) {
        v = Value(static_cast<long long>(delta));
        return;
    }
    // Anything that is not a number counts as 0 and is overwritten by the sum.
    double base = v.isNumber() ? v.asDouble() : 0.0;
    v = Value(base + delta);
}

void Report::append(const std::string& name, const Value& value) {
    Value& v = slot(_root, name);
    v.asValueVector().push_back(value);
}

bool Report::has(const std::string& name) const { return find(_root, name) != nullptr; }

// A missing name and a stored null both give a null value; has() tells them apart.
Value Report::get(const std::string& name) const {
    const Value* v = find(_root, name);
    return v ? *v : Value::Null;
}

// Unlike slot(), creates nothing on the way. Parent maps stay even when their last entry goes.
void Report::remove(const std::string& name) {
    auto parts = splitName(name);
    ValueMap* m = &_root;
    for (size_t i = 0; i + 1 < parts.size(); ++i) {
        auto it = m->find(parts[i]);
        if (it == m->end() || it->second.getType() != Value::Type::MAP) return;
        m = &it->second.asValueMap();
    }
    m->erase(parts.back());
}

void Report::clear() { _root.clear(); }

std::string Report::toJson() const { return Value(_root).toJson(); }

// An empty function removes the provider; an existing key is replaced.
void Report::setProvider(const std::string& key, std::function<void()> provider) {
    if (provider)
        _providers[key] = std::move(provider);
    else
        _providers.erase(key);
}

void Report::refresh() {
    // A copy: a provider may register or remove providers.
    const auto providers = _providers;
    for (const auto& [key, provider] : providers) provider();
}

bool Report::writeTo(const std::string& path) {
    refresh();
    std::string text = toJson() + "\n";
    if (path == "-") {
        size_t n = std::fwrite(text.data(), 1, text.size(), stdout);
        std::fflush(stdout);
        return n == text.size();
    }
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    if (!out) return false;
    out << text;
    // Flushed before the state is tested, so that an error in writing buffered text shows in the
    // result.
    return static_cast<bool>(out.flush());
}

}  // namespace engine
