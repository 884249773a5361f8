// Base64 (the standard alphabet, '=' padding) for the engine's and the game's own data:
// data blocks inside plist files and the save records' disguised values. The HTTP tasks
// use libb64 through the framework instead (line-broken output, as their peers expect).
#pragma once

#include <cstddef>
#include <string>

namespace engine {

// Encodes bytes, padded with '=' to a multiple of four characters.
std::string encodeBase64(const unsigned char* bytes, size_t length);

// What a character outside the alphabet does to decoding.
enum class Base64Spaces {
    Stop,  // any character outside the alphabet ends the data (the save records' form)
    Skip,  // white space is skipped (plist data is wrapped over lines); anything else ends the data
};

// Decodes up to the first '=' or character outside the alphabet. A trailing group of two
// characters gives one byte, of three gives two; a single left-over character gives none.
std::string decodeBase64(const std::string& text, Base64Spaces spaces = Base64Spaces::Stop);

}  // namespace engine
