// JSON string literals for the texts the engine and the game write by hand (reports, the
// scripts' JSON encoder).
//
// Quotes, backslashes and every control character are escaped (the usual short forms
// \n \r \t \b \f, the others and DEL 0x7f as \u00XX); other bytes pass through unchanged,
// so UTF-8 text stays UTF-8. The result is always a valid JSON string literal for valid
// UTF-8 input.
#pragma once

#include <string>
#include <string_view>

namespace engine {

// Appends `text` as a quoted JSON string literal to `out`.
void appendJsonString(std::string& out, std::string_view text);
// `text` as a quoted JSON string literal.
std::string jsonString(std::string_view text);

}  // namespace engine
