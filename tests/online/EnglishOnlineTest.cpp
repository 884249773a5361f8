// The leaderboard (a board, its rules) and the announcements with the shipped notices in an
// English run: every text and every picture with a text in English; the players' names, which
// they choose, excepted.
#include <gtest/gtest.h>

#include <json/json.h>

#include <fstream>
#include <functional>
#include <set>
#include <sstream>
#include <string>

#include "EnglishScreen.h"
#include "OnlineFixture.h"
#include "config/Language.h"
#include "engine/core/Scene.h"
#include "engine/nodes/Menu.h"
#include "panels/AnnouncementsLayer.h"
#include "panels/LeaderboardLayer.h"

namespace {

// Every "name" anywhere in a JSON text.
void collectNames(const Json::Value& v, std::set<std::string>& out) {
    // The walk goes into each member and element to any depth, but keeps a "name" only when its
    // value is text. Numbers, booleans and null end a branch, and the set folds names that occur
    // on several boards.
    if (v.isObject())
        for (auto it = v.begin(); it != v.end(); ++it) {
            if (it.name() == "name" && it->isString()) out.insert(it->asString());
            collectNames(*it, out);
        }
    else if (v.isArray())
        for (const Json::Value& e : v) collectNames(e, out);
}

class EnglishOnline : public OnlineTest {
protected:
    // The base set-up has to come first, because setting the time and running the scene both go
    // through its host. The two answers must be in place before a panel is created and asks for
    // them.
    void SetUp() override {
        OnlineTest::SetUp();
        language::apply(language::kEnglish);
        setNow(1800000000);
        answer("logic.Player.getUID", R"({"s":"ok","d":12345678})");
        answer("logic.Level.checkRewards", R"({"s":"ok","d":{"items":null,"ranking":-1}})");
        runEmptyScene();
    }
    // The language is shared by the whole process, and other suites compare texts in Chinese, so
    // it is put back here.
    void TearDown() override {
        language::apply(language::kChinese);
        OnlineTest::TearDown();
    }
    // The lower limit on labels keeps an empty screen from passing for an English one. Texts found
    // in names are excused, and each remaining Chinese text is reported as a failure of its own,
    // so one run lists them all.
    void expectEnglish(const char* stop, int minLabels, const std::set<std::string>& names = {}) {
        SCOPED_TRACE(stop);
        const testsupport::EnglishScreen screen = testsupport::englishScreen(scene(), names);
        EXPECT_GE(screen.labels, minLabels);
        for (const std::string& fault : screen.chinese) ADD_FAILURE() << "still Chinese: " << fault;
    }
};

TEST_F(EnglishOnline, LeaderboardAndShippedNoticesShowOnlyEnglish) {
    const std::string ranks = fixture("rank_data.json");
    Json::Value parsed;
    std::istringstream in(ranks);
    ASSERT_TRUE(Json::parseFromStream(Json::CharReaderBuilder(), in, &parsed, nullptr));
    std::set<std::string> names;
    collectNames(parsed, names);
    ASSERT_FALSE(names.empty());

    auto* board = LeaderboardLayer::create();
    ASSERT_NE(board, nullptr);
    scene()->addChild(board, 10);
    seconds(0.5f);
    dispatch("EVT_GET_ALL_RANK_DATA_OK", ranks);
    seconds(1.0f);
    expectEnglish("weekly board", 8, names);
    tapNode(board->getRulesButton());
    seconds(0.5f);
    expectEnglish("board rules", 8, names);
    board->removeFromParent();
    seconds(0.1f);

    std::ifstream shipped(std::string(PLONKO_SOURCE_DIR) + "/assets/src/data/notices.json");
    std::stringstream notices;
    notices << shipped.rdbuf();
    ASSERT_FALSE(notices.str().empty());
    // The shipped file is pasted in unparsed as the value of "d", so it must be one complete JSON
    // value.
    answer("logic.Gonggao.getGonggao", R"({"s":"ok","d":)" + notices.str() + "}");
    auto* news = AnnouncementsLayer::create();
    ASSERT_NE(news, nullptr);
    scene()->addChild(news, 10);
    seconds(0.5f);
    expectEnglish("announcements", 3);
    // The next step takes the first notice, which an empty list does not have, so the test stops
    // here in that case.
    ASSERT_FALSE(news->getNotices().empty());
    AnnouncementsLayer::showNotice(scene(), news->getNotices().front(), true);
    seconds(1.0f);
    expectEnglish("a notice", 4);
}

}  // namespace
