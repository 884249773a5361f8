/*
 * Shows one activity, chosen by tag, as a table of goals and pays the goals' rewards. initActivity
 * loads the activity once; the table then asks for one row per condition, and row number, goal
 * number and button tag are the same number. goalState decides both which button a row gets and
 * whether a tap pays, from the counters and the collected marks in the save records. After a
 * payment the row is rebuilt from those records, not patched.
 */
#include "panels/ActivityLayer.h"

#include <algorithm>

#include "bridge/AudioHelper.h"
#include "config/ConfigHelper.h"
#include "engine/core/Director.h"
#include "engine/core/Scene.h"
#include "engine/nodes/Label.h"
#include "engine/nodes/Menu.h"
#include "engine/nodes/ProgressTimer.h"
#include "engine/nodes/Sprite.h"
#include "persist/IAPHelper.h"
#include "persist/SaveHelper.h"
#include "engine/base/Singleton.h"

using namespace engine;

namespace {

const Color3B kInk(59, 74, 93);

SaveHelper* save() { return Singleton<SaveHelper>::GetInstance(); }
ConfigHelper* config() { return Singleton<ConfigHelper>::GetInstance(); }
AudioHelper* audio() { return Singleton<AudioHelper>::GetInstance(); }

// Maps a level's name to its number, counted from 1; 0 means unknown, and progressOf then reports
// no progress.
int levelOf(const std::string& name) {
    if (name == "xiaoshiniudao") return 1;
    if (name == "rulvbobing") return 2;
    if (name == "jingdizhiwa") return 3;
    return 0;
}

// Tests for the prefix at the start of s and puts what follows it into rest; without a match rest
// is left unchanged. "challenge_rulvbobing" with "challenge_" gives "rulvbobing".
bool suffix(const std::string& s, const char* prefix, std::string* rest) {
    const std::string p(prefix);
    if (s.compare(0, p.size(), p) != 0) return false;
    *rest = s.substr(p.size());
    return true;
}

}  // namespace

// The tag must be set before initActivity, which looks the activity up by it.
ActivityLayer* ActivityLayer::create(const std::string& tag) {
    ActivityLayer* p = createAutoreleased(new ActivityLayer());
    if (p) {
        p->setActivityTag(tag);
        p->initActivity();
    }
    return p;
}

// Reads the saved counter that an action name stands for: the first argument of loadActivity picks
// the kind, the second the level, 0 where the action has none. So "remove_line_jingdizhiwa" reads
// loadActivity(4, 3). An unknown action or level counts as 0.
int ActivityLayer::progressOf(const std::string& action) {
    std::string rest;
    if (suffix(action, "challenge_", &rest)) {
        const int level = levelOf(rest);
        return level ? save()->loadActivity(0, level) : 0;
    }
    if (suffix(action, "remove_line_", &rest)) {
        const int level = levelOf(rest);
        return level ? save()->loadActivity(4, level) : 0;
    }
    if (action == "use_wangge") return save()->loadActivity(1, 0);
    if (action == "use_lajitong") return save()->loadActivity(2, 0);
    if (action == "use_jiaohuanqiu") return save()->loadActivity(3, 0);
    return 0;
}

// The collected mark is tested before the counter, so a paid goal stays collected whatever its
// counter says later. A count of 0 or less is never reached, and a goal number past the end is
// treated the same, which keeps the index below in range.
ActivityLayer::GoalState ActivityLayer::goalState(size_t goal) const {
    if (goal >= _activity.conditions.size()) return kNotReached;
    if (save()->loadActivityReward(_activityIndex, static_cast<int>(goal)) != 0) return kCollected;
    const _JsonActivityConditionItem& c = _activity.conditions[goal];
    if (c.count <= 0 || progressOf(c.action) < c.count) return kNotReached;
    return kCollectable;
}

void ActivityLayer::initActivity() {
    _visibleSize = Director::getInstance()->getVisibleSize();
    const float W = _visibleSize.width, H = _visibleSize.height;
    setScale(0);
    _activity = config()->getActivityByTag(_activityTag);
    _activityIndex = config()->getActivityIndexByTag(_activityTag);

    // Background 640 x 900 centred; its well starts 130 points below the top.
    addSpriteSingle("bg_huodong.png", Vec2(W / 2, H / 2), -1, -1);
    // With H 1280 this is 640 + 450 = 1090. The title, the text and the close button hang from it,
    // while the table stands 50 above the lower edge, at 190 + 50 = 240.
    const float top = H / 2 + 450;
    addSpriteSingle("pic_tittle_huodong.png", Vec2(W / 2, top), -1, 6);
    if (!_activity.desc.empty())
        if (Label* desc = PopLayer::makeText(config()->getTranslation(_activity.desc), "changcheng.ttf", 26, kInk)) {
            desc->setPosition(Vec2(W / 2, top - 95));
            desc->setDimensions(560, 0);
            desc->setAlignment(TextHAlignment::CENTER);
            addChild(desc, 2);
        }
    _close = addButton("btn_close_setting.png", "btn_close_setting.png", Vec2(W / 2 + 300, top - 10),
                       menu_selector(ActivityLayer::btnListener), kClose, this);

    _table = addTopDownTable(this, Size(kTableW, kTableH), Vec2((W - kTableW) / 2, H / 2 - 450 + 50), 2);
    if (_table) _table->reloadData();
    audio()->playEffect(1025);
}

void ActivityLayer::btnListener(Ref*) {
    audio()->playEffect(1000);
    close();
}

void ActivityLayer::rewardClick(Ref* sender) {
    auto* item = dynamic_cast<MenuItemSprite*>(sender);
    if (!item) return;
    const int goal = item->getTag();
    audio()->playEffect(1000);
    // Checked again here: a second tap before the cell is rebuilt must not pay twice.
    if (goal < 0 || goalState(static_cast<size_t>(goal)) != kCollectable) return;
    const _JsonActivityConditionItem& c = _activity.conditions[static_cast<size_t>(goal)];
    // The mark is saved before paying; goalState reads it, so a repeated call stops at the check
    // above.
    save()->saveActivityReward(_activityIndex, goal, 1);
    for (const auto& [key, n] : c.rewards) IAPHelper::GetInstance()->applyReward(key, n);
    if (Scene* running = Director::getInstance()->getRunningScene())
        if (PopLayer* popup = PopLayer::createWithRewards("bg_pop.png", c.rewards)) running->addChild(popup, 11);
    // The cell's menu holds the tapped item: rebuild the cell once this touch is over.
    if (_table) {
        // The key contains the goal, "refresh_goal2" for goal 2, so refreshes of two goals tapped
        // close together stay apart.
        TableView* table = _table;
        scheduleOnce([table, goal](float) { table->updateCellAtIndex(goal); }, 0.0f,
                     "refresh_goal" + std::to_string(goal));
    }
}

// ---------------------------------------------------------------- table

Size ActivityLayer::tableCellSizeForIndex(TableView*, ssize_t) { return _cellSize; }

ssize_t ActivityLayer::numberOfCellsInTableView(TableView*) {
    return static_cast<ssize_t>(_activity.conditions.size());
}

// The three helpers index the conditions without a check of their own and rely on the range test
// here.
void ActivityLayer::addToCell(TableViewCell* cell, ssize_t row) {
    if (row < 0 || row >= static_cast<ssize_t>(_activity.conditions.size())) return;
    const size_t goal = static_cast<size_t>(row);
    addGoalText(cell, goal);
    addGoalProgress(cell, goal);
    addGoalButton(cell, goal);
}

// What to do and what it pays.
void ActivityLayer::addGoalText(TableViewCell* cell, size_t goal) {
    const _JsonActivityConditionItem& c = _activity.conditions[goal];
    const float h = _cellSize.height;
    if (Label* what = PopLayer::makeText(config()->getTranslation(c.action), "changcheng.ttf", 30, kInk)) {
        what->setAnchorPoint(Vec2(0, 0.5f));
        what->setPosition(Vec2(20, h - 34));
        what->setName("action");
        cell->addChild(what, 1);
    }
    // x is where the next piece of the line starts, and it moves on only past pieces that were
    // created. With a label 60 wide the first icon's slot starts at 20 + 60 + 8 = 88 and its
    // amount at 88 + 44 = 132.
    float x = 20;
    if (Label* label = PopLayer::makeText(config()->getTranslation("activity_reward"), "changcheng.ttf", 24, kInk)) {
        label->setAnchorPoint(Vec2(0, 0.5f));
        label->setPosition(Vec2(x, h - 82));
        cell->addChild(label, 1);
        x += label->getContentSize().width + 8;
    }
    for (size_t n = 0; n < c.rewards.size(); ++n) {
        if (Sprite* icon = PopLayer::makeSprite(config()->getItemIcon(c.rewards[n].first))) {
            // Scales the icon to a height of 40: an image 80 high gets 0.5. A height of 0 keeps
            // scale 1 rather than dividing by zero.
            const float s = icon->getContentSize().height > 0 ? 40 / icon->getContentSize().height : 1;
            icon->setScale(s);
            icon->setPosition(Vec2(x + 20, h - 82));
            cell->addChild(icon, 1);
            x += 44;
        }
        if (Label* amount = PopLayer::makeText("+" + std::to_string(c.rewards[n].second), "citydbol.ttf", 24, kInk)) {
            amount->setAnchorPoint(Vec2(0, 0.5f));
            amount->setPosition(Vec2(x, h - 82));
            amount->setName("reward" + std::to_string(n));
            cell->addChild(amount, 1);
            x += amount->getContentSize().width + 16;
        }
    }
}

// Progress: counter / target and a bar, over the line that parts the rows.
void ActivityLayer::addGoalProgress(TableViewCell* cell, size_t goal) {
    const _JsonActivityConditionItem& c = _activity.conditions[goal];
    const float w = _cellSize.width;
    const int counter = progressOf(c.action);
    if (Sprite* track = PopLayer::makeSprite("tiao_huodong_0.png")) {
        track->setAnchorPoint(Vec2(0, 0.5f));
        track->setPosition(Vec2(20, 36));
        cell->addChild(track, 1);
        if (Sprite* fillSprite = PopLayer::makeSprite("tiao_huodong.png")) {
            if (ProgressTimer* bar = ProgressTimer::create(fillSprite)) {
                bar->setType(ProgressTimer::Type::BAR);
                bar->setMidpoint(Vec2(0, 0.5f));
                bar->setBarChangeRate(Vec2(1, 0));
                // 30 of 40 gives 0.75, so 75 percent; 50 of 40 is held at 1, while the text below
                // keeps the true numbers, "50/40". A count of 0 or less leaves the bar empty, in
                // line with goalState.
                const float ratio = c.count > 0 ? std::min(1.0f, static_cast<float>(counter) / c.count) : 0.0f;
                bar->setPercentage(std::max(0.0f, ratio) * 100.0f);
                bar->setAnchorPoint(Vec2(0, 0.5f));
                bar->setPosition(Vec2(20, 36));
                bar->setName("bar");
                cell->addChild(bar, 2);
            }
        }
        if (Label* count =
                PopLayer::makeText(std::to_string(counter) + "/" + std::to_string(c.count), "citydbol.ttf", 22, kInk)) {
            count->setPosition(Vec2(20 + track->getContentSize().width / 2, 36));
            count->setName("progress");
            cell->addChild(count, 3);
        }
    }
    if (Sprite* line = PopLayer::makeSprite("line_huodong.png")) {
        line->setPosition(Vec2(w / 2, 2));
        cell->addChild(line, 0);
    }
}

// The button of the goal's state: collect, collected, or keep going.
void ActivityLayer::addGoalButton(TableViewCell* cell, size_t goal) {
    const float w = _cellSize.width, h = _cellSize.height;
    const GoalState state = goalState(goal);
    const char* image = state == kCollectable ? "btn_woling_huodong.png"
                        : state == kCollected ? "btn_lingwanle_huodong.png"
                                              : "btn_jiayou_huodong.png";
    // Two sprites of the same image, because a node can have only one parent; the pressed one is
    // slightly smaller.
    Sprite* normal = PopLayer::makeSprite(image);
    Sprite* pressed = PopLayer::makeSprite(image);
    if (normal && pressed) {
        pressed->setScale(0.98f);
        // Only a collectable goal's button gets a handler; in the other two states a tap reaches
        // no code here.
        MenuItemSprite* button =
            state == kCollectable
                ? MenuItemSprite::create(normal, pressed, this, menu_selector(ActivityLayer::rewardClick))
                : MenuItemSprite::create(normal, pressed);
        button->setTag(static_cast<int>(goal));
        button->setName(kGoalButtonName);
        button->setPosition(Vec2(w - 90, h / 2));
        Menu* menu = Menu::create();
        menu->setPosition(Vec2::ZERO);
        menu->addChild(button);
        cell->addChild(menu, 4);
    }
}
