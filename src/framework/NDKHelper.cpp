/*
 * Converts between engine values and JSON text, and uses that to pass named messages between
 * native code and the host. Outgoing messages are wrapped in a two-key dictionary, written as text
 * and handed to the host-call registry. Incoming text is parsed, its name is looked up in one
 * shared selector table, and the selector found there is run with the parameters. Selectors must
 * therefore be registered before the host sends their message, otherwise it is dropped.
 */
#include "framework/NDKHelper.h"

#include <jansson.h>

#include <cstdio>

#include "engine/host/HostCalls.h"

namespace norvik {

namespace {

// The table is keyed by message name alone; the group matters just for bulk removal.
struct SelectorEntry {
    std::string group;
    NDKHelper::Selector selector;
};

std::map<std::string, SelectorEntry>& selectors() {
    static auto* table = new std::map<std::string, SelectorEntry>();  // never destroyed
    return *table;
}

// Returns a new jansson reference that the caller must release or hand on. The "_new" calls below
// take over the reference of each child, so one json_decref on the root frees the whole tree.
// Jansson gives null for text that is not UTF-8 and for NaN or infinite numbers, and its setters
// refuse null, so such an entry is left out of its container.
json_t* toJsonValue(const engine::Value& v) {
    using T = engine::Value::Type;
    switch (v.getType()) {
        case T::INTEGER: return json_integer(v.asInt64());
        case T::FLOAT:
        case T::DOUBLE: return json_real(v.asDouble());
        case T::BOOLEAN: return json_boolean(v.asBool());
        case T::STRING: {
            const std::string s = v.asString();
            return json_stringn(s.data(), s.size());
        }
        case T::VECTOR: {
            json_t* arr = json_array();
            for (const auto& item : v.asValueVector()) json_array_append_new(arr, toJsonValue(item));
            return arr;
        }
        case T::MAP: {
            json_t* obj = json_object();
            for (const auto& [key, item] : v.asValueMap()) json_object_set_new(obj, key.c_str(), toJsonValue(item));
            return obj;
        }
        case T::NONE:
        default: return json_null();
    }
}

// Builds an independent copy by recursion. The items visited are borrowed references, so nothing
// is released here and the caller still owns j.
engine::Value fromJsonValue(const json_t* j) {
    switch (json_typeof(j)) {
        case JSON_OBJECT: {
            engine::ValueMap map;
            const char* key;
            json_t* item;
            // The iteration macro wants a non-const object, hence the cast; the object is not
            // changed.
            json_object_foreach(const_cast<json_t*>(j), key, item) map[key] = fromJsonValue(item);
            return engine::Value(std::move(map));
        }
        case JSON_ARRAY: {
            engine::ValueVector vec;
            size_t i;
            json_t* item;
            json_array_foreach(j, i, item) vec.push_back(fromJsonValue(item));
            return engine::Value(std::move(vec));
        }
        case JSON_STRING: return engine::Value(std::string(json_string_value(j), json_string_length(j)));
        case JSON_INTEGER: return engine::Value(static_cast<long long>(json_integer_value(j)));
        case JSON_REAL: return engine::Value(json_real_value(j));
        case JSON_TRUE: return engine::Value(true);
        case JSON_FALSE: return engine::Value(false);
        case JSON_NULL:
        default: return engine::Value();
    }
}

}  // namespace

void NDKHelper::addSelector(const std::string& group, const std::string& name, Selector selector) {
    // A name has one entry across all groups. If "a" is added in group g1 and then in g2, the
    // second entry replaces the first, and removing g1 afterwards leaves "a" in place.
    selectors()[name] = SelectorEntry{group, std::move(selector)};
}

void NDKHelper::removeSelectorsInGroup(const std::string& group) {
    auto& table = selectors();
    for (auto it = table.begin(); it != table.end();) {
        // Erasing invalidates the iterator, so the loop goes on from the one erase returns and
        // advances by itself just when the entry is kept.
        if (it->second.group == group)
            it = table.erase(it);
        else
            ++it;
    }
}

bool NDKHelper::hasSelector(const std::string& name) { return selectors().count(name) != 0; }

std::string NDKHelper::toJson(const engine::Value& value) {
    json_t* j = toJsonValue(value);
    // JSON_ENCODE_ANY: a bare string or number is valid too; ENSURE_ASCII writes \uXXXX.
    char* text = json_dumps(j, JSON_COMPACT | JSON_ENSURE_ASCII | JSON_ENCODE_ANY);
    json_decref(j);
    // json_dumps returns null when it cannot write the value, which becomes an empty string here.
    // Otherwise the text is heap memory owned by this function.
    std::string out = text ? text : "";
    free(text);
    return out;
}

bool NDKHelper::fromJson(const char* text, engine::Value& out) {
    json_error_t error;
    // JSON_DECODE_ANY accepts a bare string or number at the top level, matching what toJson can
    // write. A null text is handled like an empty one, and out keeps its old value when parsing
    // fails.
    json_t* j = json_loads(text ? text : "", JSON_DECODE_ANY, &error);
    if (!j) {
        std::fprintf(stderr, "error: on line %d: %s\n", error.line, error.text);
        return false;
    }
    out = fromJsonValue(j);
    json_decref(j);
    return true;
}

void NDKHelper::sendMessageWithParams(const std::string& methodName, const engine::Value& params) {
    if (methodName.empty()) return;
    engine::ValueMap message;
    message["calling_method_name"] = engine::Value(methodName);
    if (!params.isNull()) message["calling_method_params"] = params;
    const std::string text = toJson(engine::Value(std::move(message)));
    engine::HostCalls::getInstance()->call(kBridgeClass, kToHostMethod, kToHostSignature, {engine::HostValue(text)});
}

bool NDKHelper::handleHostMessage(const char* text) {
    engine::Value message;
    if (!fromJson(text, message)) return false;
    if (message.getType() != engine::Value::Type::MAP) return false;
    const auto& map = message.asValueMap();
    auto name = map.find("calling_method_name");
    if (name == map.end() || name->second.getType() != engine::Value::Type::STRING) return false;
    auto it = selectors().find(name->second.asString());
    // An entry may hold an empty std::function, and calling that would throw, so it counts as no
    // selector.
    if (it == selectors().end() || !it->second.selector) return false;
    auto params = map.find("calling_method_params");
    // Copy the selector: it may register or remove selectors while it runs.
    Selector selector = it->second.selector;
    selector(params == map.end() ? engine::Value() : params->second);
    return true;
}

}  // namespace norvik

// C linkage keeps the symbol name unmangled so that the host can find it. The result is discarded,
// so the host is not told when a message was dropped.
extern "C" void Java_com_easyndk_classes_AndroidNDKHelper_CPPNativeCallHandler(const char* text) {
    norvik::NDKHelper::handleHostMessage(text);
}
