// EndLayer: the results screen of a finished game.
//
// Shows the score (animated letters), the level's best score, the coins earned, the top of
// the level's ranking with the player's own rank, and a promotional picture when the
// scripts have one. Buttons: back to the menu (1), play again (2), share (3, official
// channel only: the screen saved as a PNG in the player's pictures folder, then the
// scripts' share) and refresh the ranking (4, shown after a time-out).
//
// The play scene's end-of-game hand-off (HelloWorld::showEnd) settles the records first
// and then adds this screen to the running scene at z 10, so it is built from final
// counters and listens before the ranking ("EVT_RECORD_SCORE_OK") can arrive. While it is
// open the play scene is stopped and no longer registered as SaveHelper's current game.
//
// Ranking state: connecting (animation, tag 299) -> data shown, or after 5 s without an
// answer -> no data (picture, tag 137, and the refresh button). Refresh clears the shown
// rows and returns to connecting.
//
// Script answers that do not parse, or whose "s" is not the expected value, leave their
// element out quietly. Both event listeners go when the screen leaves the scene.
#pragma once

#include <sys/types.h>

#include <functional>
#include <string>
#include <vector>

#include "engine/ui/TableView.h"
#include "panels/PopLayer.h"
#include "persist/SaveHelper.h"

class HelloWorld;
namespace screencapture {
struct Frame;
}

namespace engine {
class EventCustom;
class MenuItemSprite;
class Scale9Sprite;
class Value;
}  // namespace engine

class EndLayer : public PopLayer, public engine::TableViewCellBuilder {
public:
    enum ButtonTag { kMenu = 1, kRetry = 2, kShare = 3, kRefresh = 4 };
    static constexpr int kConnectingTag = 299;
    static constexpr int kNoDataTag = 137;
    static constexpr int kOwnRankTag = 138;
    static constexpr float kTimeOut = 5.0f;
    static constexpr int kShareReward = 3;
    static constexpr int kShareNoticeTag = 141;  // "saved as ..." after a share
    static constexpr float kShareNoticeTime = 4.0f;

    // How the screen reaches the scripts; unset, LuaBridge::callFunc. Tests install fakes.
    using ScriptCaller = std::function<std::string(const std::string& module, const std::string& function,
                                                   const std::vector<engine::Value>& args)>;
    static void setScriptCaller(ScriptCaller caller);
    // How an address is opened; unset, the host activity's openUrl. Only http(s) addresses
    // are ever passed on.
    using UrlOpener = std::function<void(const std::string& url)>;
    static void setUrlOpener(UrlOpener opener);

    static EndLayer* create(HelloWorld* game);
    bool init() override;
    void onEnter() override;

    void startConnectAnimation();
    // Rows and the own-rank entry from the text of a ranking event.
    void getLeaderBoard(const std::string& data);
    void getAds();
    void btnListener(engine::Ref* sender);

    // ---- table ----
    engine::Size tableCellSizeForIndex(engine::TableView* table, ssize_t idx) override;
    ssize_t numberOfCellsInTableView(engine::TableView* table) override;

    HelloWorld* getGame() const { return _game; }
    void setGame(HelloWorld* game) { _game = game; }
    const std::vector<_LeaderBoardItem>& getRows() const { return _rows; }
    engine::TableView* getTableView() const { return _table; }
    engine::MenuItemSprite* getRefreshButton() const { return _refresh; }
    engine::Scale9Sprite* getBackground() const { return _background; }

    // A picture named by the scripts, looked up among the downloaded single pictures and
    // saved (RGB) under that name in the writable directory. The saved path, or "" when the
    // name is not a plain file name, nothing is found, or decoding or saving fails.
    static std::string saveScriptPicture(const std::string& shortName);

protected:
    explicit EndLayer(HelloWorld* game) : _game(game) {}

    // The parts of the screen, in the order init adds them.
    void addShade();
    void addBackground();
    void addTitle();
    void addLevelBadge();
    void addScore();
    void addBest();
    void addCoinsEarned();
    void addButtons();
    void addRankTable();
    void addRefreshButton();
    // The scene y of the background's top edge.
    float backgroundTop() const { return _visibleSize.height / 2 + 350; }

    void addToCell(engine::TableViewCell* cell, ssize_t row) override;
    void timeOut();
    void onRankData(engine::EventCustom* event);
    void onShareDone(engine::EventCustom* event);
    // Share: the screen is captured after the next draw, saved as a PNG in the player's
    // pictures folder (screencapture::picturesDirectory), a notice says where, and
    // logic.Share wxShare gets the path ("" when there is no picture). The daily reward
    // follows on "EVT_SHARE_WX_OK".
    void share();
    void finishShare(const screencapture::Frame* frame, const std::string& name);
    void showShareNotice(const std::string& path);
    void addOwnRank(int rank, int score);

    HelloWorld* _game = nullptr;  // the finished play scene, in the same scene as this screen
    engine::Size _visibleSize;
    std::vector<_LeaderBoardItem> _rows;
    engine::TableView* _table = nullptr;
    engine::Size _cellSize{620, 64};
    engine::MenuItemSprite* _refresh = nullptr;
    engine::Scale9Sprite* _background = nullptr;
    bool _sharing = false;
};
