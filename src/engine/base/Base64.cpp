/*
 * Converts bytes to Base64 text and back. Encoding takes three bytes at a time as four 6-bit
 * indices into the alphabet and pads a short tail with '='. Decoding collects 6 bits per character
 * and emits a byte whenever at least 8 are waiting.
 */
#include "engine/base/Base64.h"

#include <cctype>
#include <cstdint>

namespace engine {
namespace {

// The order must match the offsets in sextet(), or decoding would not reverse encoding.
const char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

// Value of a Base64 character, or -1 for '=' and anything outside the alphabet.
int sextet(unsigned char c) {
    if (c >= 'A' && c <= 'Z') return c - 'A';
    if (c >= 'a' && c <= 'z') return c - 'a' + 26;
    if (c >= '0' && c <= '9') return c - '0' + 52;
    if (c == '+') return 62;
    if (c == '/') return 63;
    return -1;
}

}  // namespace

std::string encodeBase64(const unsigned char* bytes, size_t length) {
    std::string out;
    // Rounds up to whole groups: 4 bytes need 8 characters.
    out.reserve((length + 2) / 3 * 4);
    size_t i = 0;
    for (; i + 3 <= length; i += 3) {
        // Bytes 77, 97, 110 split into indices 19, 22, 5, 46, giving "TWFu".
        unsigned v = (unsigned(bytes[i]) << 16) | (unsigned(bytes[i + 1]) << 8) | bytes[i + 2];
        out += kAlphabet[(v >> 18) & 63];
        out += kAlphabet[(v >> 12) & 63];
        out += kAlphabet[(v >> 6) & 63];
        out += kAlphabet[v & 63];
    }
    size_t rest = length - i;
    if (rest == 1) {
        // One byte fills two characters, with zero bits below: 77 gives "TQ==".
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

std::string decodeBase64(const std::string& text, Base64Spaces spaces) {
    std::string out;
    out.reserve(text.size() / 4 * 3 + 2);
    uint32_t acc = 0;
    int bits = 0;
    for (unsigned char c : text) {
        if (spaces == Base64Spaces::Skip && std::isspace(c)) continue;
        const int v = sextet(c);
        // Padding or a foreign character ends decoding, keeping the bytes so far.
        if (v < 0) break;
        acc = (acc << 6) | static_cast<uint32_t>(v);
        bits += 6;
        if (bits >= 8) {
            bits -= 8;
            // For "TWE=", this emits 77 and then 97; the 2 bits left over are dropped.
            out.push_back(static_cast<char>((acc >> bits) & 0xFF));
        }
    }
    return out;
}

}  // namespace engine
