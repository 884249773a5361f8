// A small writer of compact JSON text for the answers the server builds most often (rank
// data: four boards of 50 rows). It appends straight to one string, so no value tree is
// built and copied on the way. The caller writes the structure (braces, commas, keys in the
// order it wants); the writer gets the scalars right.
//
// Texts are escaped exactly as the server's jsoncpp writer (toJson) escapes them, so an
// answer written here is byte for byte the one the tree would have given: `"` and `\` are
// escaped, \b \f \n \r \t by their short forms, other bytes below 0x20 as \u00xx, and every
// other byte (UTF-8 included) is kept as it is.
#pragma once

#include <charconv>
#include <cstdint>
#include <string>
#include <string_view>

namespace plonko::server {

class JsonText {
public:
    explicit JsonText(std::string& out) : out_(out) {}

    // Structure and keys the caller knows to need no escaping.
    JsonText& raw(std::string_view text) {
        out_.append(text);
        return *this;
    }

    JsonText& string(std::string_view text) {
        out_.push_back('"');
        size_t run = 0;  // start of the bytes not yet copied
        for (size_t i = 0; i < text.size(); ++i) {
            const unsigned char c = static_cast<unsigned char>(text[i]);
            if (c >= 0x20 && c != '"' && c != '\\') continue;
            out_.append(text.substr(run, i - run));
            run = i + 1;
            switch (c) {
                case '"': out_.append("\\\""); break;
                case '\\': out_.append("\\\\"); break;
                case '\b': out_.append("\\b"); break;
                case '\f': out_.append("\\f"); break;
                case '\n': out_.append("\\n"); break;
                case '\r': out_.append("\\r"); break;
                case '\t': out_.append("\\t"); break;
                default: {
                    static const char hex[] = "0123456789abcdef";
                    const char u[] = {'\\', 'u', '0', '0', hex[c >> 4], hex[c & 0xF]};
                    out_.append(u, sizeof u);
                }
            }
        }
        out_.append(text.substr(run));
        out_.push_back('"');
        return *this;
    }

    JsonText& integer(int64_t value) {
        char buffer[24];
        auto [end, ec] = std::to_chars(buffer, buffer + sizeof buffer, value);
        (void)ec;  // 24 characters hold every int64
        out_.append(buffer, end);
        return *this;
    }

private:
    std::string& out_;
};

}  // namespace plonko::server
