// LevelLayer: the full-screen level selection that the main menu's play button opens.
//
// One level per page (1 to 3): title, description, best score and best rows, and either
// the level's two daily tasks (unlocked) or its unlock condition (locked). From here the
// player starts a game, unlocks a level (free once the previous level's row record reaches
// the level's unlock_row, otherwise for strictly more coins than unlock_coin), switches the
// net item on for the next game, opens the level's leaderboard, collects daily-task rewards
// and pages with the arrows or a horizontal swipe of more than 50 points.
//
// Buttons (menu tag 128, all through menuListener):
//   0 close   1 start / unlock   2 previous page   3 next page   4 leaderboard   5 net toggle
//
// It is a plain layer, not a modal panel: it swallows every touch that reaches it. The main
// menu adds it at z 10 with tag 129 and calls showLevels. Main thread only.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "engine/base/Geometry.h"
#include "engine/core/Layer.h"
#include "engine/nodes/Sprite.h"

namespace engine {
class Label;
class Menu;
class MenuItemSprite;
class Node;
class Sprite;
}  // namespace engine

class LevelLayer : public engine::Layer {
public:
    enum ButtonTag { kClose = 0, kStart = 1, kLeft = 2, kRight = 3, kRank = 4, kNet = 5 };
    static constexpr int kMenuTag = 128;
    static constexpr int kMaxPage = 3;
    static constexpr int kNetPrice = 5;
    static constexpr float kSwipeDistance = 50.0f;

    static LevelLayer* create();
    bool init() override;

    void showLevels();
    void changePage();
    void showDailyTask();
    void showUnlockTips();
    void unlockLevel();
    void menuListener(engine::Ref* sender);
    void dailyRewardCollect(engine::Ref* sender);

    // ---- state, read by the tutorial and tests ----
    int getCurrentPage() const { return currentPage; }
    void setCurrentPage(int page) { currentPage = page; }
    bool isPageReady() const { return pageReady; }
    bool getNetFlag() const { return netFlag; }
    engine::Menu* getMenu() const { return menu; }
    void setMenuEnabled(bool enabled);
    engine::MenuItemSprite* getMenuItem(int tag) const;
    // The collect button of a task card (slot 0 or 1) of the current page; null when the
    // page shows no such button.
    engine::MenuItemSprite* getCollectButton(int slot) const;
    engine::Node* getLockCard() const { return lockCard; }
    engine::Node* getTaskCard(int slot) const { return slot == 0 ? taskCards[0] : taskCards[1]; }
    engine::Node* getUnlockItem() const { return unlockItem; }
    engine::Label* getUnlockPriceLabel() const { return unlockPrice; }
    engine::Label* getNetPriceLabel() const { return netPrice; }
    engine::Node* getBackground() const { return background; }

    // The leaderboard panel of a board (1-3); unset, the button only clicks.
    static std::function<engine::Node*(int board)> leaderboardFactory;

protected:
    LevelLayer() = default;

private:
    void onSwipe(const engine::Vec2& viewPoint);
    void startOrUnlock();
    void toggleNet(engine::MenuItemSprite* item);
    void openShop(int z);
    void removePageNodes();
    void coinBurst();
    void refreshNetPrice();
    engine::Label* label(const std::string& text, float size, const engine::Color3B& colour);
    void fadeInLetters(engine::Label* label);

    engine::Size win;
    engine::Size bgSize;
    float bgY = 0;
    int currentPage = 1;
    int maxPage = kMaxPage;
    bool pageReady = false;
    bool netFlag = false;
    engine::Vec2 swipeStart;

    engine::Menu* menu = nullptr;
    engine::Sprite* background = nullptr;
    engine::MenuItemSprite* btnClose = nullptr;
    engine::MenuItemSprite* btnStart = nullptr;
    engine::MenuItemSprite* btnLeft = nullptr;
    engine::MenuItemSprite* btnRight = nullptr;
    engine::MenuItemSprite* btnRank = nullptr;
    engine::MenuItemSprite* btnNet = nullptr;
    engine::Label* netPrice = nullptr;
    engine::Sprite* netCoin = nullptr;
    engine::Sprite* unlockItem = nullptr;
    engine::Label* unlockPrice = nullptr;

    // Per-page nodes (rebuilt by showLevels, removed by changePage).
    engine::Sprite* decoration = nullptr;
    engine::Sprite* title = nullptr;
    engine::Label* description = nullptr;
    engine::Label* bestScore = nullptr;
    engine::Label* bestRows = nullptr;
    engine::Label* rowsUnit = nullptr;
    engine::Node* lockCard = nullptr;
    engine::Node* taskCards[2] = {nullptr, nullptr};
};
