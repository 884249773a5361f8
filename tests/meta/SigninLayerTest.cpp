// The sign-in calendar: which days show as done and which as today, when the sign-in is
// asked for (once a day on the engine clock, after tutorial step 3), and what a
// confirmation grants (once, only with "s" "OK").
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <string>

#include "MetaFixture.h"
#include "engine/core/Scene.h"
#include "engine/nodes/Label.h"
#include "engine/nodes/Menu.h"
#include "engine/nodes/Sprite.h"
#include "engine/platform/FileUtils.h"
#include "engine/platform/Image.h"
#include "panels/SigninLayer.h"
#include "persist/SaveHelper.h"
#include "engine/base/Singleton.h"

namespace {

constexpr const char* kSigned = "EVT_PLAYER_SIGNIN_OK";

class SigninTest : public MetaTest {
protected:
    // The clock stands at local noon, so an hour earlier is still the same date and a day earlier
    // is the date before. The tutorial record is set because without it no sign-in is requested.
    void SetUp() override {
        MetaTest::SetUp();
        save = Singleton<SaveHelper>::GetInstance();
        today = localNoon(2026, 3, 10);
        host->clock().setTime(today);
        save->saveInt(SaveId::kTutorialBase + 3, 1);
    }
    // Must be called before open() so that the panel meets this answer. The time is printed
    // without a fraction or an exponent, so it reads as a plain whole number of seconds.
    void signData(int count, double lastTime) {
        char text[128];
        std::snprintf(text, sizeof text, R"({"s":"ok","d":{"count":%d,"last_time":%.0f}})", count, lastTime);
        answers["logic.Player.getSignData"] = text;
    }
    SigninLayer* open() {
        SigninLayer* panel = SigninLayer::create();
        EXPECT_NE(panel, nullptr);
        scene->addChild(panel, 10);
        // Tests check for the sign-in request right after open(), so it has to go out within these
        // 1.8 seconds.
        seconds(1.8f);
        return panel;
    }
    // A day that is done is recognised by its disabled button.
    static int doneDays(SigninLayer* panel) {
        int n = 0;
        for (int i = 0; i < SigninLayer::kDays; ++i) n += !panel->getDayButton(i)->isEnabled();
        return n;
    }
    // Index of the day shown as today, -1 when none.
    static int nowDay(SigninLayer* panel) {
        // The button carries its picture's file name as its node name, so the name tells which
        // picture is shown.
        for (int i = 0; i < SigninLayer::kDays; ++i)
            if (panel->getDayButton(i)->getName() == "btn_sign_01_now.png") return i;
        return -1;
    }

    SaveHelper* save = nullptr;
    double today = 0;
};

// The count gives both the done days and the index of today: with 3 signed, days 0 to 2 are done
// and day 3 is today. After seven there is no card left to mark, yet the request still goes out.
// An open tutorial step holds back the request but not the mark. Dates are compared by day of the
// year, so 365 days back, on 10 March 2025, counts as signed today.
TEST_F(SigninTest, DaysAndRequestFollowTheSignData) {
    const double day = 24 * 3600;
    struct Case {
        const char* what;
        int count;
        double last;
        bool tutorialDone;
        int done, now;
        bool request;
    } cases[] = {
        {"three days, new day", 3, today - day, true, 3, 3, true},
        {"never signed", 0, 0, true, 0, 0, true},
        {"already signed today", 3, today - 3600, true, 3, -1, false},
        {"same date a year ago counts as today", 2, today - 365 * day, true, 2, -1, false},
        {"tutorial step 3 not done", 3, today - day, false, 3, 3, false},
        {"a full week", 7, today - day, true, 7, -1, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        calls.clear();
        // The clock is set again in each round, so time that passed in earlier rounds cannot shift
        // the date.
        host->clock().setTime(today);
        signData(c.count, c.last);
        save->saveInt(SaveId::kTutorialBase + 3, c.tutorialDone ? 1 : 0);
        SigninLayer* panel = open();
        ASSERT_NE(panel, nullptr);
        EXPECT_EQ(doneDays(panel), c.done);
        EXPECT_EQ(nowDay(panel), c.now);
        EXPECT_EQ(callCount("logic.Player.signIn"), c.request ? 1 : 0);
        EXPECT_EQ(panel->getRequested(), c.request);
        panel->removeFromParent();
    }
}

TEST_F(SigninTest, ANewPlayerCanSignOnTheFirstOfJanuary) {
    // Never signed is a last time of 0, whose day of the year is that of 1 January.
    host->clock().setTime(localNoon(2027, 1, 1));
    signData(0, 0);
    SigninLayer* panel = open();
    ASSERT_NE(panel, nullptr);
    EXPECT_TRUE(panel->getCanSign());
    EXPECT_EQ(nowDay(panel), 0);
    EXPECT_EQ(callCount("logic.Player.signIn"), 1);
}

TEST_F(SigninTest, DayButtonsShowTheTableRewardsInTwoRows) {
    signData(0, 0);
    SigninLayer* panel = open();
    ASSERT_NE(panel, nullptr);
    for (int i = 0; i < SigninLayer::kDays; ++i) {
        engine::MenuItemSprite* b = panel->getDayButton(i);
        // Tags count from 1 while the index counts from 0.
        EXPECT_EQ(b->getTag(), i + 1);
        if (i < 3) {
            EXPECT_GT(panel->getDayButton(i + 1)->getPositionX(), b->getPositionX());
        }
        // Each button is compared with the first of its row: days 0 to 3 with day 0, the later
        // ones with day 4.
        EXPECT_EQ(b->getPositionY(), panel->getDayButton(i < 4 ? 0 : 4)->getPositionY());
        EXPECT_NE(findOf<engine::Label>(b, [](engine::Label* l) { return l->getString().rfind("+", 0) == 0; }),
                  nullptr);
    }
    // The y axis points up, so the upper row has the larger value and the difference is positive.
    EXPECT_EQ(panel->getDayButton(0)->getPositionY() - panel->getDayButton(4)->getPositionY(), 136);
    // Day buttons do nothing when pressed.
    const int before = coins();
    tapNode(panel->getDayButton(2));
    seconds(0.5f);
    EXPECT_EQ(coins(), before);
    EXPECT_EQ(panel->getParent(), scene);
}

// WCAG contrast ratio of two colours.
double contrast(const uint8_t a[3], const uint8_t b[3]) {
    auto lum = [](const uint8_t c[3]) {
        double v[3];
        for (int i = 0; i < 3; ++i) {
            const double x = c[i] / 255.0;
            // Undoes the sRGB gamma, because luminance has to be summed from linear light.
            v[i] = x <= 0.03928 ? x / 12.92 : std::pow((x + 0.055) / 1.055, 2.4);
        }
        return 0.2126 * v[0] + 0.7152 * v[1] + 0.0722 * v[2];
    };
    const double la = lum(a), lb = lum(b);
    // Putting the lighter colour on top makes the order of the arguments irrelevant. Black and
    // white give 1.05 / 0.05 = 21, and two equal colours give 1.
    return (std::max(la, lb) + 0.05) / (std::min(la, lb) + 0.05);
}

// On every kind of day card (done, today, to come) the "+N" amount reads clearly against the
// card's face, and nothing of the card's own picture (the done mark) lies under it.
TEST_F(SigninTest, AmountsStandOutOnEveryDayCardAndNothingOfTheCardLiesUnderThem) {
    // Three days signed and the last one yesterday makes days 0 to 2 done, day 3 today and the
    // rest to come, so the loop below meets one card of each kind.
    signData(3, today - 24 * 3600);
    SigninLayer* panel = open();
    ASSERT_NE(panel, nullptr);
    for (int day : {1, 3, 5}) {  // done, today, to come
        engine::MenuItemSprite* b = panel->getDayButton(day);
        // A disabled button draws a different picture, so the one that is really on screen is
        // picked.
        engine::Sprite* shown =
            dynamic_cast<engine::Sprite*>(b->isEnabled() ? b->getNormalImage() : b->getDisabledImage());
        ASSERT_NE(shown, nullptr);
        engine::Image picture;
        ASSERT_TRUE(
            picture.initWithImageFile(engine::FileUtils::getInstance()->fullPathForFilename(shown->getDisplayName())))
            << shown->getDisplayName();
        engine::Label* amount =
            findOf<engine::Label>(b, [](engine::Label* l) { return l->getString().rfind("+", 0) == 0; });
        ASSERT_NE(amount, nullptr);
        const engine::Rect box = amount->getBoundingBox();
        const engine::Color4B ink = amount->getTextColor();
        const uint8_t fill[3] = {ink.r, ink.g, ink.b};
        const int w = picture.getWidth(), h = picture.getHeight();
        const uint8_t* px = picture.getData();
        int strange = 0;
        for (int y = static_cast<int>(box.getMinY()); y < static_cast<int>(box.getMaxY()); ++y)
            for (int x = static_cast<int>(box.getMinX()); x < static_cast<int>(box.getMaxX()); ++x) {
                // The label's box may reach beyond the picture, and this check keeps the read
                // inside the pixel data.
                if (x < 0 || x >= w || y < 0 || y >= h) continue;
                // Node coordinates start at the bottom and picture rows at the top, so y is
                // flipped: in a picture 100 high, y 0 is row 99. Each pixel takes four bytes, with
                // alpha last.
                const uint8_t* p = px + (static_cast<size_t>(h - 1 - y) * w + x) * 4;
                // Mostly transparent pixels show little of the card and would give a misleading
                // colour.
                if (p[3] < 200) continue;
                // 3.0 is the WCAG minimum for large text.
                EXPECT_GE(contrast(fill, p), 3.0) << shown->getDisplayName() << " at " << x << "," << y;
                // Green has to lead both other channels by more than 40: (60, 180, 70) counts,
                // while a pale (200, 220, 190) does not.
                if (p[1] > p[0] + 40 && p[1] > p[2] + 40) ++strange;  // the done mark's green
                // Stops at the first bad pixel, which would otherwise be followed by a message for
                // each further one.
                if (HasFailure()) return;
            }
        EXPECT_EQ(strange, 0) << "the done mark lies under \"" << amount->getString() << "\" on "
                              << shown->getDisplayName();
    }
}

// The amounts come as a number and as a text, and both are granted. The first confirmation uses up
// the request, so sending the same event again adds nothing.
TEST_F(SigninTest, ConfirmationGrantsTheListedRewardsOnce) {
    signData(3, today - 24 * 3600);
    SigninLayer* panel = open();
    ASSERT_NE(panel, nullptr);
    const int before = coins();
    const int nets = save->loadInt(SaveId::kNetItems);
    clearSounds();
    const std::string ok =
        R"({"s":"OK","d":{"count":4,"rewards":[{"tag":"xingyunbi","num":5},{"tag":"wangge","num":"2"}]}})";
    dispatch(kSigned, ok);
    seconds(0.5f);
    EXPECT_EQ(coins(), before + 5);
    EXPECT_EQ(save->loadInt(SaveId::kNetItems), nets + 2);
    EXPECT_FALSE(panel->getDayButton(3)->isEnabled());  // today is done now
    EXPECT_TRUE(panel->getDayButton(4)->isEnabled());
    EXPECT_EQ(effectCount(1020), 1);  // the reward pop-up
    EXPECT_EQ(panel->getCoinLabel()->getString(), std::to_string(before + 5));

    dispatch(kSigned, ok);  // a repeated confirmation
    seconds(0.5f);
    EXPECT_EQ(coins(), before + 5);
    EXPECT_EQ(save->loadInt(SaveId::kNetItems), nets + 2);
}

// Only the exact status "OK" counts, so "ok" with a proper reward is refused, as are an array, an
// empty text and text that is not JSON. None of them ends the listening, since the good
// confirmation at the end is still taken.
TEST_F(SigninTest, FailedOrMissingConfirmationsGrantNothing) {
    signData(3, today - 24 * 3600);
    SigninLayer* panel = open();
    ASSERT_NE(panel, nullptr);
    const int before = coins();
    for (const char* text : {R"({"s":"ALREADY_SIGNED"})", R"({"s":"ok","d":{"rewards":[{"tag":"xingyunbi","num":5}]}})",
                             "not json", R"(["OK"])", ""}) {
        dispatch(kSigned, text);
        seconds(0.2f);
    }
    EXPECT_EQ(coins(), before);
    EXPECT_TRUE(panel->getDayButton(3)->isEnabled());
    EXPECT_EQ(effectCount(1020), 0);
    // A confirmation without rewards still marks the day, and shows an empty pop-up.
    dispatch(kSigned, R"({"s":"OK","d":{"rewards":[{"num":5},{"tag":"xingyunbi","num":"lots"}]}})");
    seconds(0.2f);
    // The first entry has no tag and the amount "lots" is not a number, so both are passed over
    // without spoiling the confirmation itself.
    EXPECT_EQ(coins(), before);
    EXPECT_FALSE(panel->getDayButton(3)->isEnabled());
}

// The last sign-in was a minute ago, so opening sends no request, and even a well-formed
// confirmation is ignored.
TEST_F(SigninTest, NoConfirmationIsHeardWithoutARequest) {
    signData(2, today - 60);  // signed today already
    SigninLayer* panel = open();
    ASSERT_NE(panel, nullptr);
    const int before = coins();
    dispatch(kSigned, R"({"s":"OK","d":{"rewards":[{"tag":"xingyunbi","num":5}]}})");
    seconds(0.2f);
    EXPECT_EQ(coins(), before);
}

// The answers are an error text, an object without "count" and a "d" that is not an object. None
// is taken for a new player: a count of 0 would mark day 0 as today, while here no day is marked
// and nothing is requested.
TEST_F(SigninTest, UnreadableSignDataShowsTheCalendarWithoutSigning) {
    for (const char* answer :
         {"error: script handler not set", R"({"s":"ok","d":{"last_time":5}})", R"({"s":"ok","d":"nothing"})"}) {
        SCOPED_TRACE(answer);
        calls.clear();
        answers["logic.Player.getSignData"] = answer;
        SigninLayer* panel = open();
        ASSERT_NE(panel, nullptr);
        EXPECT_EQ(doneDays(panel), 0);
        EXPECT_EQ(nowDay(panel), -1);
        EXPECT_EQ(callCount("logic.Player.signIn"), 0);
        panel->removeFromParent();
    }
}

TEST_F(SigninTest, ClosingStopsListening) {
    signData(1, today - 24 * 3600);
    SigninLayer* panel = open();
    ASSERT_NE(panel, nullptr);
    clearSounds();
    // If the tag or the type does not fit, this is null, and tapNode reports it as a failure.
    auto* close = dynamic_cast<engine::MenuItemSprite*>(panel->getButtonMenu()->getChildByTag(SigninLayer::kClose));
    tapNode(close);
    EXPECT_EQ(effectCount(1022), 1);
    seconds(0.5f);
    // The scene held nothing but the panel, so an empty scene means that it has really been
    // removed.
    EXPECT_EQ(scene->getChildren().size(), 0u);
    const int before = coins();
    dispatch(kSigned, R"({"s":"OK","d":{"rewards":[{"tag":"xingyunbi","num":5}]}})");
    EXPECT_EQ(coins(), before);
}

// Here the panel is not closed by its button but goes with the scene that is replaced. Its
// listener has to go as well, though the close path never ran and a sign-in request was still
// open.
TEST_F(SigninTest, APanelGoneWithItsSceneHearsNothing) {
    signData(1, today - 24 * 3600);
    open();
    const int before = coins();
    host->runScene(engine::Scene::create());
    seconds(0.5f);
    dispatch(kSigned, R"({"s":"OK","d":{"rewards":[{"tag":"xingyunbi","num":5}]}})");
    EXPECT_EQ(coins(), before);
}

}  // namespace
