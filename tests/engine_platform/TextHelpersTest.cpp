// The engine's printf-style formatter and JSON string escaper (engine/base).
#include <gtest/gtest.h>

#include <cstdarg>
#include <string>

#include "engine/base/JsonText.h"
#include "engine/base/StringFormat.h"
#include "engine/base/Value.h"

namespace {

TEST(FormatString, FormatsLikePrintfAtAnyLength) {
    EXPECT_EQ(engine::formatString("level%d", 3), "level3");
    EXPECT_EQ(engine::formatString("pic_zs_0%d.png", 2), "pic_zs_02.png");
    EXPECT_EQ(engine::formatString("%d/%d", 7, 40), "7/40");
    EXPECT_EQ(engine::formatString("%s=%.2f", "x", 0.5), "x=0.50");
    EXPECT_EQ(engine::formatString("%s", ""), "");
    EXPECT_EQ(engine::formatString("100%%"), "100%");
    // Around the stack buffer's size and far past every fixed buffer the copies had.
    for (size_t n : {510u, 511u, 512u, 513u, 4096u, 20000u}) {
        // n counts the argument alone. The brackets add two characters, so n = 510 gives a
        // 512-character result and n = 511 gives 513.
        const std::string big(n, 'L');
        const std::string got = engine::formatString("<%s>", big.c_str());
        ASSERT_EQ(got.size(), n + 2) << n;
        EXPECT_EQ(got, "<" + big + ">") << n;
    }
    // An embedded NUL produced by %c is kept: the length is what printf counted.
    EXPECT_EQ(engine::formatString("a%cb", '\0'), std::string("a\0b", 3));
}

TEST(FormatString, NoFormatOrOneTheLibraryRejectsGivesEmpty) {
    EXPECT_EQ(engine::formatString(nullptr), "");
    // In the "C" locale a wide character outside ASCII cannot be converted: printf fails.
    EXPECT_EQ(engine::formatString("x%lsy", L"\u00e9"), "");
}

// The attribute makes the compiler check each call's arguments against the format: parameter 1 is
// the format string and the variadic arguments start at 2.
std::string twice(const char* format, ...) __attribute__((format(printf, 1, 2)));
std::string twice(const char* format, ...) {
    va_list args;
    va_start(args, format);
    // Both calls share one va_list with no va_start between them. If vformatString consumed the
    // list itself instead of a copy, the second call would read past the arguments.
    std::string first = engine::vformatString(format, args);
    std::string second = engine::vformatString(format, args);
    va_end(args);
    return first + "|" + second;
}

TEST(FormatString, LeavesTheCallersArgumentListUsable) {
    EXPECT_EQ(twice("%d-%s", 5, "five"), "5-five|5-five");
    const std::string big(3000, 'w');
    EXPECT_EQ(twice("%s", big.c_str()), big + "|" + big);
}

struct EscapeCase {
    std::string in, out;
};

TEST(JsonString, EscapesQuotesBackslashesAndEveryControlCharacter) {
    // The expected texts are raw strings, so \n in them is a backslash and a letter, while the
    // same two characters in the input column are one newline. DEL is escaped although JSON does
    // not demand it, and the slash stays bare although JSON would allow escaping it.
    const EscapeCase cases[] = {
        {"", R"("")"},
        {"plain text", R"("plain text")"},
        {"say \"hi\"", R"("say \"hi\"")"},
        {"a\\b", R"("a\\b")"},
        {"/", R"("/")"},
        {"\n\r\t\b\f", R"("\n\r\t\b\f")"},
        {std::string("\0", 1), R"("\u0000")"},
        {"\x01\x1f", R"("\u0001\u001f")"},
        {"\x1b[0m", R"("\u001b[0m")"},
        {" ~", R"(" ~")"},
        {"del\x7f", R"("del\u007f")"},
        {"\xc3\xa9t\xc3\xa9 \xe4\xb8\xad", "\"\xc3\xa9t\xc3\xa9 \xe4\xb8\xad\""},  // UTF-8 passes through
    };
    for (const EscapeCase& c : cases) {
        EXPECT_EQ(engine::jsonString(c.in), c.out) << c.out;
        std::string appended = "[";
        // The text already holds "[", so a version that cleared or replaced its target would fail
        // here even though jsonString passes.
        engine::appendJsonString(appended, c.in);
        EXPECT_EQ(appended, "[" + c.out) << "appends to what is there";
    }
}

TEST(JsonString, ValueToJsonEscapesKeysAndTextsTheSameWay) {
    engine::ValueMap m;
    // The key is three characters: k, DEL and a double quote. All but the k must come out escaped,
    // since a bare quote would end the key early in the JSON text.
    m["k\x7f\""] = engine::Value(std::string("v\x7f\x02"));
    EXPECT_EQ(engine::Value(m).toJson(), R"({"k\u007f\"":"v\u007f\u0002"})");
}

}  // namespace
