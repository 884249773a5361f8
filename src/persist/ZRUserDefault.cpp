#include "persist/ZRUserDefault.h"

#include <cstdio>
#include <cstdlib>

#include "engine/platform/UserDefault.h"

namespace {

const char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

// Value of a Base64 character, or -1 for '=' and anything outside the alphabet.
int sextet(unsigned char c)
{
    if (c >= 'A' && c <= 'Z') return c - 'A';
    if (c >= 'a' && c <= 'z') return c - 'a' + 26;
    if (c >= '0' && c <= '9') return c - '0' + 52;
    if (c == '+') return 62;
    if (c == '/') return 63;
    return -1;
}

}  // namespace

std::string zuriSaveData(const unsigned char* bytes, size_t length)
{
    std::string out;
    out.reserve((length + 2) / 3 * 4);
    size_t i = 0;
    for (; i + 3 <= length; i += 3) {
        unsigned v = (unsigned(bytes[i]) << 16) | (unsigned(bytes[i + 1]) << 8) | bytes[i + 2];
        out += kAlphabet[(v >> 18) & 63];
        out += kAlphabet[(v >> 12) & 63];
        out += kAlphabet[(v >> 6) & 63];
        out += kAlphabet[v & 63];
    }
    size_t rest = length - i;
    if (rest == 1) {
        unsigned v = unsigned(bytes[i]) << 16;
        out += kAlphabet[(v >> 18) & 63];
        out += kAlphabet[(v >> 12) & 63];
        out += "==";
    } else if (rest == 2) {
        unsigned v = (unsigned(bytes[i]) << 16) | (unsigned(bytes[i + 1]) << 8);
        out += kAlphabet[(v >> 18) & 63];
        out += kAlphabet[(v >> 12) & 63];
        out += kAlphabet[(v >> 6) & 63];
        out += '=';
    }
    return out;
}

std::string zuriSaveData(const std::string& bytes)
{
    return zuriSaveData(reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size());
}

std::string zuriParseData(const std::string& text)
{
    std::string out;
    out.reserve(text.size() / 4 * 3 + 2);
    unsigned acc = 0;
    int have = 0;
    for (unsigned char c : text) {
        int s = sextet(c);
        if (s < 0) break;
        acc = (acc << 6) | unsigned(s);
        if (++have == 4) {
            out += char((acc >> 16) & 0xFF);
            out += char((acc >> 8) & 0xFF);
            out += char(acc & 0xFF);
            acc = 0;
            have = 0;
        }
    }
    // A trailing partial group: two characters carry one byte, three carry two.
    if (have == 2) {
        out += char((acc >> 4) & 0xFF);
    } else if (have == 3) {
        out += char((acc >> 10) & 0xFF);
        out += char((acc >> 2) & 0xFF);
    }
    return out;
}

ZRUserDefault::ZRUserDefault() : _firstShift(kFirstShift), _secondShift(kSecondShift) {}

engine::UserDefault* ZRUserDefault::store()
{
    return engine::UserDefault::getInstance();
}

std::string ZRUserDefault::encryp(const std::string& text) const
{
    std::string out = text;
    if (!out.empty()) out[0] = char((unsigned char)out[0] + _firstShift);
    if (out.size() > 1) out[1] = char((unsigned char)out[1] + _secondShift);
    return out;
}

std::string ZRUserDefault::decryp(const std::string& text) const
{
    std::string out = text;
    if (!out.empty()) out[0] = char((unsigned char)out[0] - _firstShift);
    if (out.size() > 1) out[1] = char((unsigned char)out[1] - _secondShift);
    return out;
}

void ZRUserDefault::setStringForKey(const char* key, const std::string& value)
{
    store()->setStringForKey(key, encryp(zuriSaveData(value)));
}

std::string ZRUserDefault::getStringForKey(const char* key)
{
    std::string stored = store()->getStringForKey(key, std::string());
    if (stored.empty()) return stored;
    return zuriParseData(decryp(stored));
}

void ZRUserDefault::setIntegerForKey(const char* key, int value)
{
    char text[16];
    std::snprintf(text, sizeof text, "%d", value);
    setStringForKey(key, text);
}

int ZRUserDefault::getIntegerForKey(const char* key, int defaultValue)
{
    char fallback[16];
    std::snprintf(fallback, sizeof fallback, "%d", defaultValue);
    std::string stored = store()->getStringForKey(key, fallback);
    if (stored == fallback) return defaultValue;
    return std::atoi(zuriParseData(decryp(stored)).c_str());
}

void ZRUserDefault::setBoolForKey(const char* key, bool value)
{
    store()->setBoolForKey(key, value);
}

bool ZRUserDefault::getBoolForKey(const char* key, bool defaultValue)
{
    return store()->getBoolForKey(key, defaultValue);
}

void ZRUserDefault::flush()
{
    store()->flush();
}
