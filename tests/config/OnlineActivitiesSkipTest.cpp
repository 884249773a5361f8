// Downloaded activities are optional data: an entry the game cannot use is skipped with a
// log line, and must never wipe the shipped activity of the same tag.
#include <gtest/gtest.h>

#include "config/ConfigHelper.h"

namespace {

// One answer carries three unusable entries and one usable one, so the test also shows that a bad
// entry does not stop those after it. The three bad tags are all in the shipped table, and
// "summer" is not.
TEST(OnlineActivities, BadEntriesAreSkippedWithALogLineAndKeepTheShippedOnes) {
    ConfigHelper c(std::string(PLONKO_TEST_DATA) + "/config/full");
    // The baseline: without it, the same count at the end would not prove that the shipped
    // conditions were kept.
    ASSERT_EQ(c.getActivityByTag("spring").conditions.size(), 2u);
    const size_t shipped = c.activityTable.size();

    struct Case {
        const char* tag;
        const char* value;
        const char* logged;  // nullptr: the entry is usable
    } cases[] = {
        {"spring", "5", "online activity \"spring\" skipped: not an object"},
        {"always", R"({"conditions": {"action": "use_wangge"}})",
         "online activity \"always\" skipped: \"conditions\" is not a list"},
        {"old", R"({"conditions": [1, 2]})", "online activity \"old\" skipped: a condition is not an object"},
        {"summer", R"({"conditions": [{"action": "use_lajitong", "count": 2}], "start_t": 5})", nullptr},
    };
    std::string answer = R"({"s": "ok", "d": {)";
    // The comma test compares pointers, not text. It holds for the first case alone, since the
    // tags are different literals, and so no comma follows the opening brace.
    for (const Case& k : cases)
        answer += std::string(k.tag == cases[0].tag ? "" : ", ") + "\"" + k.tag + "\": " + k.value;
    answer += "}}";

    // Capture starts after the tables are loaded, so the log holds just what applying the answer
    // wrote.
    testing::internal::CaptureStderr();
    c.applyOnlineActivities(answer);
    const std::string log = testing::internal::GetCapturedStderr();

    for (const Case& k : cases) {
        // A usable entry must leave no trace: its quoted tag may not appear in the log.
        if (k.logged)
            EXPECT_NE(log.find(k.logged), std::string::npos) << k.tag << "\n" << log;
        else
            EXPECT_EQ(log.find(std::string("\"") + k.tag + "\""), std::string::npos) << log;
    }
    EXPECT_EQ(c.getActivityByTag("spring").conditions.size(), 2u);
    EXPECT_EQ(c.getActivityByTag("spring").start_t, 1000);
    EXPECT_EQ(c.getActivityByTag("always").conditions.size(), 2u);
    EXPECT_EQ(c.getActivityByTag("old").conditions.size(), 1u);
    // One more than before means "summer" was appended and no bad entry added a row. It also makes
    // the back() calls below valid.
    ASSERT_EQ(c.activityTable.size(), shipped + 1);
    EXPECT_EQ(c.activityTable.back().tag, "summer");
    EXPECT_EQ(c.activityTable.back().conditions.size(), 1u);
}

// The first answer breaks off after "x":, and the second is valid JSON whose "d" is a list, so the
// two take different error paths.
TEST(OnlineActivities, AnAnswerThatDoesNotParseIsLoggedWithItsPosition) {
    ConfigHelper c(std::string(PLONKO_TEST_DATA) + "/config/full");
    const size_t shipped = c.activityTable.size();
    testing::internal::CaptureStderr();
    c.applyOnlineActivities("{\"s\": \"ok\", \"d\": {\"x\":");
    c.applyOnlineActivities(R"({"s": "ok", "d": [1]})");
    const std::string log = testing::internal::GetCapturedStderr();
    EXPECT_NE(log.find("online activities skipped: the answer does not parse: line 1, column "), std::string::npos)
        << log;
    EXPECT_NE(log.find("online activities skipped: no object of activities under \"d\""), std::string::npos) << log;
    EXPECT_EQ(c.activityTable.size(), shipped);
}

}  // namespace
