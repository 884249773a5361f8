// The protected key-value store: every value the game keeps between runs goes through here.
//
// Values are written to the engine's UserDefault in a disguised text form so that a player
// reading the preferences file sees neither the numbers nor the words saved; keys stay
// readable. Stored form of plain bytes P:
//   1. E = standard Base64 of P (RFC 4648 alphabet, '=' padding),
//   2. the first byte of E is raised by kFirstShift and the second by kSecondShift
//      (8-bit additions that wrap), every other character is unchanged,
//   3. the result is written as an engine string value.
// This keeps casual readers and editors out; it is not a cipher.
//
// Values of any length are stored whole (there is no fixed scratch limit). Booleans are
// stored undisguised as the engine's own boolean values.
//
// Owned by SaveHelper; main thread only. Nothing here reports errors: a missing key reads
// as the empty text (or the caller's default), a hand-edited value decodes up to its first
// character outside the Base64 alphabet.
#pragma once

#include <cstddef>
#include <string>

namespace engine {
class UserDefault;
}

// Standard Base64 encoding, '=' filling the last group.
std::string zuriSaveData(const unsigned char* bytes, size_t length);
std::string zuriSaveData(const std::string& bytes);
// Standard Base64 decoding. Stops quietly at the first '=' or non-alphabet character; each
// complete group of four gives three bytes, a final group of two or three gives one or two,
// a single leftover character gives nothing.
std::string zuriParseData(const std::string& text);

class ZRUserDefault {
public:
    // The shift amounts are fixed for the life of the installation: changing them makes
    // every stored value unreadable. Both are small enough that a shifted Base64 character
    // stays printable ASCII.
    static constexpr int kFirstShift = 3;
    static constexpr int kSecondShift = 4;

    ZRUserDefault();

    void setStringForKey(const char* key, const std::string& value);  // no flush
    std::string getStringForKey(const char* key);                     // "" when missing
    void setIntegerForKey(const char* key, int value);                // stored as "%d" text
    int getIntegerForKey(const char* key, int defaultValue);
    void setBoolForKey(const char* key, bool value);  // unprotected
    bool getBoolForKey(const char* key, bool defaultValue);
    void flush();

    // Shift / unshift the first two bytes of a text (wrapping); shorter texts change less.
    std::string encryp(const std::string& text) const;
    std::string decryp(const std::string& text) const;

    int getFirstShift() const { return _firstShift; }
    int getSecondShift() const { return _secondShift; }

private:
    // The engine store is looked up on every access rather than kept: hosts and tests may
    // close and reopen it (UserDefault::destroyInstance) when the writable path changes.
    static engine::UserDefault* store();

    int _firstShift;
    int _secondShift;
};
