// Filling translated texts: conversions are replaced in order, and anything a text file gets
// wrong (unknown conversions, more conversions than values) is left as written.
#include <gtest/gtest.h>

#include "panels/OnlinePanels.h"

namespace {

using plonko::online::fill;

TEST(TextFill, ReplacesInOrderAndLeavesTheRestAlone) {
    struct Case {
        const char* format;
        std::vector<std::string> texts;
        std::vector<int> numbers;
        const char* expected;
    };
    const Case cases[] = {
        {"每%s %02d:%02d 刷新", {"周一"}, {7, 5}, "每周一 07:05 刷新"},
        {"上期排名%s，可领取%d金币", {"9999+"}, {20}, "上期排名9999+，可领取20金币"},
        {"%02d|%02d", {}, {123, -4}, "123|-04"},
        {"100%% %d", {}, {3}, "100% 3"},
        {"%d %d %s", {}, {1}, "1 %d %s"},      // more conversions than values
        {"%n%x%5d%", {}, {1, 2}, "%n%x%5d%"},  // nothing else is a conversion
        {"", {"a"}, {1}, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.format);
        EXPECT_EQ(fill(c.format, c.texts, c.numbers), c.expected);
    }
}

}  // namespace
