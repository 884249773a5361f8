/*
 * Keeps small values in the engine's key-value store. Strings and integers pass through one
 * pipeline, Base64 and then a shift of the first two characters, and reading runs it backwards.
 * Booleans bypass it in both directions.
 */
#include "persist/ZRUserDefault.h"

#include <cstdio>
#include <cstdlib>

#include "engine/base/Base64.h"
#include "engine/platform/UserDefault.h"

std::string zuriSaveData(const unsigned char* bytes, size_t length) { return engine::encodeBase64(bytes, length); }

std::string zuriSaveData(const std::string& bytes) {
    return zuriSaveData(reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size());
}

std::string zuriParseData(const std::string& text) { return engine::decodeBase64(text, engine::Base64Spaces::Stop); }

ZRUserDefault::ZRUserDefault() : _firstShift(kFirstShift), _secondShift(kSecondShift) {}

engine::UserDefault* ZRUserDefault::store() { return engine::UserDefault::getInstance(); }

std::string ZRUserDefault::encryp(const std::string& text) const {
    std::string out = text;
    if (!out.empty()) out[0] = char((unsigned char)out[0] + _firstShift);
    if (out.size() > 1) out[1] = char((unsigned char)out[1] + _secondShift);
    return out;
}

std::string ZRUserDefault::decryp(const std::string& text) const {
    std::string out = text;
    if (!out.empty()) out[0] = char((unsigned char)out[0] - _firstShift);
    if (out.size() > 1) out[1] = char((unsigned char)out[1] - _secondShift);
    return out;
}

void ZRUserDefault::setStringForKey(const char* key, const std::string& value) {
    store()->setStringForKey(key, encryp(zuriSaveData(value)));
}

std::string ZRUserDefault::getStringForKey(const char* key) {
    std::string stored = store()->getStringForKey(key, std::string());
    if (stored.empty()) return stored;
    // The shift has to come off before decoding, because a shifted character can lie outside the
    // Base64 alphabet ('z' + 3 is '}') and would end the decoding early.
    return zuriParseData(decryp(stored));
}

void ZRUserDefault::setIntegerForKey(const char* key, int value) {
    char text[16];
    std::snprintf(text, sizeof text, "%d", value);
    // The value 5 encodes to NQ==, and raising N by 3 and Q by 4 stores QU==.
    setStringForKey(key, text);
}

int ZRUserDefault::getIntegerForKey(const char* key, int defaultValue) {
    char fallback[16];
    std::snprintf(fallback, sizeof fallback, "%d", defaultValue);
    // The default is handed over as plain digits, which no integer written here can equal: Base64
    // of text starting with a digit or minus sign begins with L to O, which the shift raises to O
    // to R. A match therefore marks a missing key.
    std::string stored = store()->getStringForKey(key, fallback);
    if (stored == fallback) return defaultValue;
    return std::atoi(zuriParseData(decryp(stored)).c_str());
}

void ZRUserDefault::setBoolForKey(const char* key, bool value) { store()->setBoolForKey(key, value); }

bool ZRUserDefault::getBoolForKey(const char* key, bool defaultValue) {
    return store()->getBoolForKey(key, defaultValue);
}

void ZRUserDefault::flush() { store()->flush(); }
