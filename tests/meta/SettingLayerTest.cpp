// The settings panel: the gift-code entry shown only on a true showCdkey, the sound
// switches, nickname and gift-code requests with their answers and time-outs (the waiting
// indicator on the running scene), and the text pages.
#include <gtest/gtest.h>

#include <json/json.h>

#include <string>

#include "MetaFixture.h"
#include "bridge/AudioHelper.h"
#include "config/ConfigHelper.h"
#include "config/Language.h"
#include "engine/core/Director.h"
#include "engine/core/EventDispatcher.h"
#include "engine/core/Scene.h"
#include "engine/nodes/Label.h"
#include "engine/nodes/Menu.h"
#include "engine/platform/FileUtils.h"
#include "engine/ui/ScrollView.h"
#include "panels/MetaPanels.h"
#include "panels/SettingLayer.h"
#include "persist/SaveHelper.h"
#include "engine/base/Singleton.h"

namespace {

// Answers to a request come back as custom events, not as the return value of the script call, so
// a test plays the scripts' part by dispatching these.
constexpr const char* kNameEvent = "EVT_PLAYER_SET_NAME_OK";
constexpr const char* kGiftEvent = "EVT_RECEIVECDKEY_GIFT_OK";

class SettingTest : public MetaTest {
protected:
    // The two answers are only defaults. A test that needs others changes the table before it
    // calls open(), so that the new panel meets them.
    void SetUp() override {
        MetaTest::SetUp();
        answers["logic.Player.getName"] = R"({"s":"ok","d":"玩家4321"})";
        answers["game.Static.showCdkey"] = R"({"s":"ok","d":true})";
        sound = Singleton<AudioHelper>::GetInstance();
        save = Singleton<SaveHelper>::GetInstance();
        config = Singleton<ConfigHelper>::GetInstance();
    }
    SettingLayer* open() {
        SettingLayer* panel = SettingLayer::create();
        EXPECT_NE(panel, nullptr);
        scene->addChild(panel, 10);
        // The panel runs for a second before a test gets it, so the waits in the tests are counted
        // from their own taps and not from the opening.
        seconds(1.0f);
        return panel;
    }
    // changeMute is used as a toggle, with true for the music and false for the effects. It is
    // therefore called only when a switch differs from the wanted state; an unconditional call
    // would turn a correct switch the wrong way.
    void setSwitches(bool music, bool effects) {
        if ((sound->getMusicSwitch() != 0) != music) sound->changeMute(true);
        if ((sound->getEffectSwitch() != 0) != effects) sound->changeMute(false);
    }
    // The indicator is looked up on the scene and not on the panel, which is why it can still be
    // found after the panel has closed. It follows the fixture's scene pointer, so a test that
    // changes scenes has to update that pointer first.
    engine::Node* waiting() const { return scene->getChildByTag(SettingLayer::kWaitingTag); }
    // The newest pop-up over the panel (notice, reward pop-up, text page), null when none.
    static PopLayer* topPopup(SettingLayer* panel) {
        PopLayer* top = nullptr;
        for (engine::Node* c : panel->getChildren())
            if (auto* p = dynamic_cast<PopLayer*>(c)) top = p;
        return top;
    }

    AudioHelper* sound = nullptr;
    SaveHelper* save = nullptr;
    ConfigHelper* config = nullptr;
};

// Only the JSON boolean true shows the entry. The text "true", the number 1 and an error text that
// is not JSON at all hide both the box and its button, so an unclear answer counts as no.
TEST_F(SettingTest, GiftCodeEntryShowsOnlyOnATrueAnswer) {
    struct Case {
        const char* answer;
        bool shown;
    } cases[] = {
        {R"({"s":"ok","d":true})", true}, {R"({"s":"ok","d":false})", false},       {R"({"s":"ok","d":"true"})", false},
        {R"({"s":"ok","d":1})", false},   {"error: script handler not set", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.answer);
        answers["game.Static.showCdkey"] = c.answer;
        SettingLayer* panel = open();
        ASSERT_NE(panel, nullptr);
        EXPECT_EQ(panel->getCodeBox()->isVisible(), c.shown);
        EXPECT_EQ(panel->getButton(SettingLayer::kExchange)->isVisible(), c.shown);
        EXPECT_EQ(panel->getCodeBox()->getMaxLength(), 16);
        // The panel is taken away before the next answer is tried, so rounds do not stack panels
        // on the scene.
        panel->removeFromParent();
    }
}

// The script's name fills both the text and the placeholder. In the second half "d" is an object
// where a text is expected, and the box then stays empty instead of showing some piece of the
// JSON.
TEST_F(SettingTest, NicknameBoxHoldsTheScriptsName) {
    SettingLayer* panel = open();
    ASSERT_NE(panel, nullptr);
    EXPECT_EQ(panel->getNameBox()->getText(), "玩家4321");
    EXPECT_EQ(panel->getNameBox()->getPlaceHolder(), "玩家4321");
    EXPECT_GE(effectCount(1021), 1);
    panel->removeFromParent();

    answers["logic.Player.getName"] = R"({"s":"ok","d":{"name":"x"}})";
    panel = open();
    ASSERT_NE(panel, nullptr);
    EXPECT_EQ(panel->getNameBox()->getText(), "");
}

// The all-sound button turns both switches off as soon as either is on, and turns both on only
// when both are off. Music on with effects off therefore becomes off and off, not a swap. The
// other two buttons flip their own switch and leave the other alone.
TEST_F(SettingTest, SoundButtonsSwitchAndShowTheSwitches) {
    struct Case {
        bool music, effects;
        int tag;
        bool musicAfter, effectsAfter;
    } cases[] = {
        {false, false, SettingLayer::kAllSound, true, true},  {true, false, SettingLayer::kAllSound, false, false},
        {false, true, SettingLayer::kAllSound, false, false}, {true, true, SettingLayer::kAllSound, false, false},
        {true, true, SettingLayer::kMusic, false, true},      {false, true, SettingLayer::kMusic, true, true},
        {true, true, SettingLayer::kEffects, true, false},    {true, false, SettingLayer::kEffects, true, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "music " << c.music << " effects " << c.effects << " tag " << c.tag);
        // The switches are set before the panel is opened, so the row also starts with a panel
        // built for that state.
        setSwitches(c.music, c.effects);
        SettingLayer* panel = open();
        ASSERT_NE(panel, nullptr);
        tapNode(panel->getButton(c.tag));
        EXPECT_EQ(sound->getMusicSwitch() != 0, c.musicAfter);
        EXPECT_EQ(sound->getEffectSwitch() != 0, c.effectsAfter);
        EXPECT_EQ(save->loadInt(SaveId::kMusic) != 0, c.musicAfter);  // switches are saved
        EXPECT_EQ(panel->getButton(SettingLayer::kMusic)->getName(),
                  c.musicAfter ? "btn_music03.png" : "btn_music03_0.png");
        EXPECT_EQ(panel->getButton(SettingLayer::kEffects)->getName(),
                  c.effectsAfter ? "btn_music02.png" : "btn_music02_0.png");
        // The all-sound picture shows "on" while at least one switch is on, which matches what its
        // next tap would do: turn everything off.
        EXPECT_EQ(panel->getButton(SettingLayer::kAllSound)->getName(),
                  c.musicAfter || c.effectsAfter ? "btn_music01.png" : "btn_music01_0.png");
        panel->removeFromParent();
    }
    // Both switches end up on whatever the last row was. With the present last row, which already
    // ends with both on, this changes nothing.
    setSwitches(true, true);
}

// An answer with "s" equal to "OK" shows the success text; with another value, "s" itself is used
// as the translation key. A key without a translation and an answer that is not JSON both still
// bring up a notice, only with an empty text. In each case the wait ends and the buttons come
// back.
TEST_F(SettingTest, RenameAnsweredShowsTheOutcome) {
    struct Case {
        const char* answer;
        std::string shown;
    } cases[] = {
        {R"({"s":"OK","d":{"name":"Neu"}})", "nickname_updated"},
        {R"({"s":"tip_timeout"})", "tip_timeout"},  // a failure text with a translation
        {R"({"s":"NAME_TAKEN_NO_SUCH_KEY"})", ""},  // missing key: what the lookup gives
        {"garbage", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.answer);
        calls.clear();
        SettingLayer* panel = open();
        ASSERT_NE(panel, nullptr);
        panel->getNameBox()->setText("Neu");
        // Opening the panel plays sounds of its own, so the record is emptied just before the tap
        // and the click can be counted exactly.
        clearSounds();
        tapNode(panel->getButton(SettingLayer::kRename));
        EXPECT_EQ(effectCount(1000), 1);
        // The argument is part of the searched text, so this checks both that one request went out
        // and that it carried the name typed into the box.
        EXPECT_EQ(callCount("logic.Player.setName Neu"), 1);
        ASSERT_NE(waiting(), nullptr);
        // One pending request locks both request buttons, so a gift code cannot be sent while a
        // rename is still waiting.
        EXPECT_FALSE(panel->getButton(SettingLayer::kRename)->isEnabled());
        EXPECT_FALSE(panel->getButton(SettingLayer::kExchange)->isEnabled());
        seconds(1);
        // The answer comes one second after the tap, well before the time-out, so the notice found
        // below belongs to the answer.
        dispatch(kNameEvent, c.answer);
        EXPECT_EQ(waiting(), nullptr);
        EXPECT_TRUE(panel->getButton(SettingLayer::kRename)->isEnabled());
        EXPECT_TRUE(panel->getButton(SettingLayer::kExchange)->isEnabled());
        PopLayer* notice = topPopup(panel);
        ASSERT_NE(notice, nullptr);
        const std::string expected = c.shown.empty() ? std::string() : config->getTranslation(c.shown);
        EXPECT_EQ(labelText(notice, SettingLayer::kMessageName), expected);
        // The time-out is off: no second notice later.
        seconds(6);
        // Six seconds is past the point where an unanswered rename gives up. A timer left running
        // would have added a second pop-up, making this count 2.
        int notices = 0;
        for (engine::Node* n : panel->getChildren()) notices += dynamic_cast<PopLayer*>(n) != nullptr;
        EXPECT_EQ(notices, 1);
        panel->removeFromParent();
    }
}

TEST_F(SettingTest, RenameRefusedOnTheFailureEventShowsTheTranslatedReason) {
    // The scripts send a refused nickname, or a server that cannot be reached, on their own
    // event with the failure's text key.
    for (const char* key : {"nickname_empty", "nickname_too_long", "nickname_invalid", "network_error"}) {
        SCOPED_TRACE(key);
        SettingLayer* panel = open();
        ASSERT_NE(panel, nullptr);
        panel->getNameBox()->setText(" ");
        tapNode(panel->getButton(SettingLayer::kRename));
        ASSERT_NE(waiting(), nullptr);
        seconds(0.5f);
        // The pieces join to a small JSON object, for example {"s":"nickname_empty"}. The key goes
        // in unescaped, which works because the keys listed above hold no quotes or backslashes.
        dispatch("EVT_PLAYER_SET_NAME_FAILED", std::string(R"({"s":")") + key + "\"}");
        EXPECT_EQ(waiting(), nullptr);
        EXPECT_TRUE(panel->getButton(SettingLayer::kRename)->isEnabled());
        PopLayer* notice = topPopup(panel);
        ASSERT_NE(notice, nullptr);
        // Checked apart from the label, because an untranslated key would make both sides of the
        // next comparison empty and let it pass.
        EXPECT_FALSE(config->getTranslation(key).empty()) << "every failure key has a text";
        EXPECT_EQ(labelText(notice, SettingLayer::kMessageName), config->getTranslation(key));
        seconds(6);  // answered: no time-out notice follows
        int notices = 0;
        for (engine::Node* n : panel->getChildren()) notices += dynamic_cast<PopLayer*>(n) != nullptr;
        EXPECT_EQ(notices, 1);
        panel->removeFromParent();
        // The count covers the whole dispatcher, so a listener left behind by an earlier round
        // would show up here as well.
        EXPECT_EQ(
            engine::Director::getInstance()->getEventDispatcher()->getCustomListenerCount("EVT_PLAYER_SET_NAME_FAILED"),
            0u)
            << "the closed panel stops listening";
    }
}

// No answer is sent here. The indicator is still there 4.5 seconds after the tap and gone after
// 5.5, which places the time-out between the two; a change to its length has to stay in that
// window or move these numbers.
TEST_F(SettingTest, RenameTimesOutWithANotice) {
    SettingLayer* panel = open();
    ASSERT_NE(panel, nullptr);
    tapNode(panel->getButton(SettingLayer::kRename));
    ASSERT_NE(waiting(), nullptr);
    seconds(4.5f);
    EXPECT_NE(waiting(), nullptr);
    seconds(1.0f);
    EXPECT_EQ(waiting(), nullptr);
    PopLayer* notice = topPopup(panel);
    ASSERT_NE(notice, nullptr);
    EXPECT_EQ(labelText(notice, SettingLayer::kMessageName), config->getTranslation("tip_timeout"));
    EXPECT_TRUE(panel->getButton(SettingLayer::kRename)->isEnabled());
    // Its OK button closes it.
    tapNode(notice->getButtonMenu()->getChildren().front());
    // Closing is given half a second to finish before the panel is searched for pop-ups again.
    seconds(0.5f);
    EXPECT_EQ(topPopup(panel), nullptr);
}

// One amount is the text "5" and the other the number 3, and both are granted. The tag decides the
// record: "xingyunbi" adds to the coins and "lajitong" to the trash items.
TEST_F(SettingTest, GiftCodeGrantsTheItemsOfAnOkAnswer) {
    SettingLayer* panel = open();
    ASSERT_NE(panel, nullptr);
    panel->getCodeBox()->setText("ABCD-1234");
    tapNode(panel->getButton(SettingLayer::kExchange));
    EXPECT_EQ(callCount("logic.Player.receiveCDKeyGift ABCD-1234"), 1);
    ASSERT_NE(waiting(), nullptr);
    // The amounts are compared with what was there before, so the test does not depend on what a
    // new player starts with.
    const int before = coins();
    const int trash = save->loadInt(SaveId::kTrashItems);
    clearSounds();
    dispatch(kGiftEvent, R"({"s":"OK","cdkey":{"items":[{"tag":"xingyunbi","num":"5"},{"tag":"lajitong","num":3}]}})");
    // No frame is stepped between the event and these checks, so the grant, the end of the wait
    // and the pop-up must all happen inside the event's handling.
    EXPECT_EQ(coins(), before + 5);
    EXPECT_EQ(save->loadInt(SaveId::kTrashItems), trash + 3);
    EXPECT_EQ(waiting(), nullptr);
    EXPECT_TRUE(panel->getButton(SettingLayer::kExchange)->isEnabled());
    EXPECT_EQ(effectCount(1020), 1);
    ASSERT_NE(topPopup(panel), nullptr);
    // Nothing more happens when the old time-out would have run out.
    seconds(6);
    int popups = 0;
    for (engine::Node* n : panel->getChildren()) popups += dynamic_cast<PopLayer*>(n) != nullptr;
    // Only the reward pop-up is left. A time-out that had not been cancelled could bring a further
    // one.
    EXPECT_EQ(popups, 1);
}

// The status must be exactly "OK". Lower-case "ok" is refused even with a proper item list, just
// like "FAILED" and text that is not JSON. Unlike a rename, a refused gift answer does not end the
// wait: the indicator and the locked button stay until the time-out.
TEST_F(SettingTest, GiftCodeFailuresChangeNothingAndTimeOutQuietly) {
    SettingLayer* panel = open();
    ASSERT_NE(panel, nullptr);
    tapNode(panel->getButton(SettingLayer::kExchange));
    const int before = coins();
    for (const char* text : {R"({"s":"FAILED","cdkey":{"items":[{"tag":"xingyunbi","num":5}]}})", "nope",
                             R"({"s":"ok","cdkey":{"items":[{"tag":"xingyunbi","num":5}]}})"}) {
        dispatch(kGiftEvent, text);
    }
    EXPECT_EQ(coins(), before);
    EXPECT_NE(waiting(), nullptr);
    EXPECT_FALSE(panel->getButton(SettingLayer::kExchange)->isEnabled());
    // Dispatching takes no engine time, so this is 5.2 seconds after the tap, and the three
    // refused answers have not restarted the timer.
    seconds(5.2f);
    EXPECT_EQ(waiting(), nullptr);
    EXPECT_EQ(topPopup(panel), nullptr);  // no notice for a gift code
    EXPECT_TRUE(panel->getButton(SettingLayer::kExchange)->isEnabled());
}

// An amount is a whole number that fits an int, given as a JSON number or as a text holding
// nothing else but spaces around it. So " 7 " gives 7, while "5x" and 5.5 are refused, not cut
// down to 5. 1e12 and "99999999999" are refused because both lie above 2147483647, the largest
// 32-bit int. Negative amounts such as -3 are accepted.
TEST_F(SettingTest, AmountsAreIntegersOrTextsHoldingOne) {
    struct Case {
        const char* json;
        bool ok;
        int value;
    } cases[] = {
        {"5", true, 5},       {"\"5\"", true, 5}, {"\" 7 \"", true, 7}, {"-3", true, -3},
        {"\"5x\"", false, 0}, {"\"\"", false, 0}, {"5.5", false, 0},    {"\"5.5\"", false, 0},
        {"null", false, 0},   {"true", false, 0}, {"1e12", false, 0},   {"\"99999999999\"", false, 0},
        {"[5]", false, 0},
    };
    for (const Case& c : cases) {
        Json::Value v;
        // Wrapping the case in brackets turns even a bare value into an array document: 5 is
        // parsed as [5] and read back as its first element.
        Json::Reader().parse(std::string("[") + c.json + "]", v);
        int out = 0;
        EXPECT_EQ(plonko::readMetaAmount(v[0], &out), c.ok) << c.json;
        // The value is compared only after a success; what the output holds after a refusal is
        // left open.
        if (c.ok) {
            EXPECT_EQ(out, c.value) << c.json;
        }
    }
}

// The indicator belongs to the scene and ends on its own time-out, so closing the panel neither
// removes it nor leaves it standing for good. The closed panel must also stop hearing answers.
TEST_F(SettingTest, TheIndicatorOutlivesTheClosedPanel) {
    SettingLayer* panel = open();
    ASSERT_NE(panel, nullptr);
    tapNode(panel->getButton(SettingLayer::kRename));
    ASSERT_NE(waiting(), nullptr);
    // The indicator covers the screen: a tap on the close button does not reach it.
    tapNode(panel->getButton(SettingLayer::kClose));
    seconds(0.5f);
    EXPECT_EQ(panel->getParent(), scene);
    clearSounds();
    // The listener is called directly because the indicator blocks touches, as the tap just above
    // has shown. This is the way to close the panel in the middle of a request.
    panel->btnListener(panel->getButton(SettingLayer::kClose));
    EXPECT_EQ(effectCount(1022), 1);
    seconds(0.5f);
    EXPECT_EQ(scene->getChildByTag(SettingLayer::kWaitingTag), waiting());
    for (engine::Node* c : scene->getChildren()) EXPECT_EQ(dynamic_cast<SettingLayer*>(c), nullptr);
    const int before = coins();
    // With the panel gone, nobody takes these answers. The good gift code adds no coins, and
    // neither event removes the indicator.
    dispatch(kNameEvent, R"({"s":"OK"})");
    dispatch(kGiftEvent, R"({"s":"OK","cdkey":{"items":[{"tag":"xingyunbi","num":5}]}})");
    EXPECT_EQ(coins(), before);
    EXPECT_NE(waiting(), nullptr);
    // Together with the two half seconds above, this makes six seconds since the tap, which is
    // past the time-out.
    seconds(5);
    EXPECT_EQ(waiting(), nullptr);
}

// Both pages are opened from the same panel, so each has to be fully closed before the next button
// can be tapped.
TEST_F(SettingTest, TextPagesShowTheFilesAndCloseOnATouch) {
    SettingLayer* panel = open();
    ASSERT_NE(panel, nullptr);
    for (auto [tag, file] :
         {std::pair{SettingLayer::kPrivacy, "privacy.txt"}, {SettingLayer::kService, "service.txt"}}) {
        SCOPED_TRACE(file);
        tapNode(panel->getButton(tag));
        seconds(0.5f);
        PopLayer* page = topPopup(panel);
        ASSERT_NE(page, nullptr);
        // The expected text is read through the same file lookup by bare name, so the test follows
        // whichever copy the search paths lead to.
        const std::string text = engine::FileUtils::getInstance()->getStringFromFile(file);
        EXPECT_FALSE(text.empty());
        EXPECT_EQ(labelText(page, SettingLayer::kMessageName), text);
        EXPECT_NE(findOf<engine::ScrollView>(page), nullptr);
        // A touch near the bottom edge, outside the text, closes the page.
        host->tapWorld(engine::Vec2(360, 60));
        seconds(0.5f);
        EXPECT_EQ(topPopup(panel), nullptr);
    }
}

// A privacy text of any length is held whole by the page's scrolled area: the text's last
// line comes into view when the page is scrolled to its end. Fixture texts of 40, 43 and 90
// lines: under, just over and far over the 1200 points the area used to have.
TEST_F(SettingTest, TextPagesHoldTextsOfAnyLength) {
    const std::string dir = dataDir + "long-texts/";
    engine::FileUtils::getInstance()->createDirectory(dir);
    // The new folder goes to the front of the search paths, so its privacy.txt is found before the
    // shipped one.
    engine::FileUtils::getInstance()->addSearchPath(dir, true);
    for (int lines : {40, 43, 90}) {
        SCOPED_TRACE(lines);
        std::string text;
        for (int i = 1; i <= lines; ++i) text += "第" + std::to_string(i) + "条：我们只在本机保存您的游戏进度。\n";
        text += "最后一行";
        // The file is written before the panel opens, and each round overwrites the text of the
        // round before.
        ASSERT_TRUE(engine::FileUtils::getInstance()->writeStringToFile(text, dir + "privacy.txt"));
        SettingLayer* panel = open();
        ASSERT_NE(panel, nullptr);
        panel->btnListener(panel->getButton(SettingLayer::kPrivacy));
        seconds(0.5f);
        PopLayer* page = topPopup(panel);
        ASSERT_NE(page, nullptr);
        auto* scroll = findOf<engine::ScrollView>(page);
        ASSERT_NE(scroll, nullptr);
        engine::Node* label = nullptr;
        // Only direct children of the container are looked at, so the label's bounding box is in
        // the container's coordinates and can be compared with its size.
        for (engine::Node* c : scroll->getContainer()->getChildren())
            if (c->getName() == SettingLayer::kMessageName) label = c;
        ASSERT_NE(label, nullptr);
        const engine::Rect box = label->getBoundingBox();  // in the scrolled area
        const engine::Size area = scroll->getContainer()->getContentSize();
        // The y axis points up and the area starts at 0, so a negative lower edge means that the
        // last lines are cut off.
        EXPECT_GE(box.getMinY(), 0) << "the text runs out of the bottom of a " << area.height << "-point area";
        EXPECT_LE(box.getMaxY(), area.height);
        // Scrolled to the end, the last line is inside the view.
        scroll->setContentOffset(engine::Vec2(0, 0));
        // The point is in the label's own coordinates: halfway across and 12 points above its
        // lower edge, which falls within the last line. It is turned into world coordinates to be
        // compared with the view.
        const engine::Vec2 lastLine = label->convertToWorldSpace(engine::Vec2(box.size.width / 2, 12));
        const engine::Rect view(scroll->convertToWorldSpace(engine::Vec2::ZERO), scroll->getViewSize());
        EXPECT_TRUE(view.containsPoint(lastLine));
        panel->removeFromParent();
    }
    // The added folder still leads the search paths at this point, so the long text is removed to
    // keep it from standing in for the shipped one.
    engine::FileUtils::getInstance()->removeFile(dir + "privacy.txt");
}

}  // namespace

namespace {

// The language button names the language shown; a tap saves the other one, switches the
// texts and the pictures that carry a text, and rebuilds the menu with the panel open on it.
TEST_F(SettingTest, LanguageButtonSwitchesSavesAndRebuildsTheMenuInTheOtherLanguage) {
    engine::FileUtils* files = engine::FileUtils::getInstance();
    // Taken while Chinese is active, to be compared after the switch to English and back.
    const std::vector<std::string> paths = files->getSearchPaths();
    // A failed ASSERT returns from the test at once, so the language is put back by a destructor,
    // which runs on each way out.
    struct BackInChinese {
        ~BackInChinese() { language::apply(language::kChinese); }  // for the tests after this one
    } restore;
    struct Step {
        const char* shownBefore;
        const char* saved;
        const char* shownAfter;
        bool englishPictures;
    };
    // The steps form a chain: the second starts in the English that the first leaves behind, so
    // their order matters.
    const Step steps[] = {
        {"语言  中文", "en_US", "Language  English", true},
        {"Language  English", "zh_CN", "语言  中文", false},
    };
    SettingLayer* panel = open();
    ASSERT_NE(panel, nullptr);
    for (const Step& s : steps) {
        SCOPED_TRACE(s.saved);
        EXPECT_EQ(labelText(panel, "language"), s.shownBefore);
        tapNode(panel->getButton(SettingLayer::kLanguage));
        seconds(1.0f);
        EXPECT_EQ(save->loadString(SaveId::kLanguage), s.saved);
        EXPECT_EQ(config->language, s.saved);
        // A picture with a text comes from the language's own folder; one without stays.
        const std::string button = files->fullPathForFilename("btn_privacy.png");
        EXPECT_EQ(button.find("/lang/en_US/game/btn_privacy.png") != std::string::npos, s.englishPictures) << button;
        EXPECT_EQ(files->fullPathForFilename("bg_setting.png").find("/lang/"), std::string::npos);
        engine::Scene* now = engine::Director::getInstance()->getRunningScene();
        // The old scene pointer serves only for this comparison and is not followed, since its
        // scene has been replaced.
        ASSERT_NE(now, scene) << "the menu is built anew";
        // The panel that was tapped went with the old scene, so the pointer must be fetched again
        // from the new one before further use.
        panel = findOf<SettingLayer>(now);
        ASSERT_NE(panel, nullptr) << "with the settings open on it";
        EXPECT_EQ(labelText(panel, "language"), s.shownAfter);
        // The fixture takes over the new scene, so the next round compares against this one and
        // not against the first.
        scene = now;
    }
    EXPECT_EQ(files->getSearchPaths(), paths) << "back in Chinese, the search paths are as they were";
}

}  // namespace
