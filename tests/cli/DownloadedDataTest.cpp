// Downloaded notices are optional data: a notice the game cannot use is skipped with a log
// line and the others are still shown.
#include <gtest/gtest.h>

#include "panels/AnnouncementsLayer.h"

TEST(DownloadedNotices, AnUnusableNoticeIsSkippedWithALogLine) {
    std::vector<_JsonNoticeItem> notices;
    testing::internal::CaptureStderr();
    bool ok = AnnouncementsLayer::readNotices(
        R"({"s": "ok", "d": {"1": {"_id": 7, "title": "t", "content": "c"}, "2": "broken", "3": [1]}})", &notices);
    bool notAnObject = AnnouncementsLayer::readNotices(R"({"s": "ok", "d": "none"})", &notices);
    const std::string log = testing::internal::GetCapturedStderr();
    EXPECT_TRUE(ok);
    EXPECT_FALSE(notAnObject);
    ASSERT_EQ(notices.size(), 1u);
    EXPECT_EQ(notices[0].id, 7);
    EXPECT_NE(log.find("notice \"2\" skipped: not an object"), std::string::npos) << log;
    EXPECT_NE(log.find("notice \"3\" skipped: not an object"), std::string::npos) << log;
    EXPECT_NE(log.find("notices skipped: no object of notices under \"d\""), std::string::npos) << log;
}
