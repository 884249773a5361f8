/*
 * Swaps a text for its English form by lookup and keeps two records on the side: whether a
 * translation was used, and which non-ASCII texts had none. Both records and the language are
 * file-level state, so the language must be set before the lookups it should govern. The flag can
 * be reset to watch one stretch of lookups, while the misses pile up for the whole run and come
 * out as one string at the end.
 */
#include "Localize.h"

#include <map>
#include <set>

namespace assetgen {

namespace {

std::string gLanguage = "zh_CN";
bool gTranslated = false;
// A set, so a text looked up many times is reported once, and the report's order does not depend
// on the order of lookups.
std::set<std::string> gMissing;

// Every Chinese text drawn into a picture, in English. Short: they sit on buttons, badges
// and titles drawn for the Chinese words; drawText shrinks what still does not fit.
const std::map<std::string, std::string>& english() {
    // Built on the first call and kept, so the reference handed out stays valid. Keys must match
    // the looked-up text byte for byte, punctuation included. An empty value is a real
    // translation: that text becomes an empty string and still counts as translated.
    static const std::map<std::string, std::string> table = {
        {"一次消除多行", "Clear several rows at once"},
        {"一行摆满8个就能消除", "8 in a row clear the row"},
        {"一键领取", "Collect all"},
        {"下一个", "Next"},
        {"不错!", "Nice!"},
        {"真棒!", "Great!"},
        {"太厉害了!", "Amazing!"},
        {"完美!", "Perfect!"},
        {"漂亮!", "Beautiful!"},
        {"海", "1"},
        {"冰", "2"},
        {"井", "3"},
        {"以后再说", "Later"},
        {"修改", "Rename"},
        {"先从第一关开始", "Start with the first level"},
        {"兑换", "Redeem"},
        {"公告", "Notice"},
        {"关卡未解锁", "Level locked"},
        {"再把它拖到左边", "then drag it to the left"},
        {"再来一局", "Again"},
        {"分享", "Share"},
        {"刷新", "Refresh"},
        {"加油", "Go on"},
        {"叠叠方块", "Plonko"},
        {"P L O N K O", ""},
        {"向下滑动手指", "Swipe down"},
        {"商店", "Shop"},
        {"声音", "Sound"},
        {"音效", "Effects"},
        {"音乐", "Music"},
        {"已领取", "Collected"},
        {"带金币的方块", "Blocks with a coin"},
        {"开始", "Play"},
        {"开始游戏", "Start"},
        {"恭喜获得", "You got"},
        {"悔棋", "Undo"},
        {"成就", "Awards"},
        {"我", "Me"},
        {"榜", "All"},
        {"新", "New"},
        {"按住屏幕左右拖动", "Hold and drag sideways"},
        {"挑战更高分吧!", "Go for a higher score!"},
        {"排行", "Rank"},
        {"排行榜", "Ranking"},
        {"排行榜奖励", "Ranking rewards"},
        {"方块就会快速落下", "and the piece drops fast"},
        {"方块落地后会翻滚", "Landed pieces tumble"},
        {"暂无数据", "No data yet"},
        {"服务条款", "Terms"},
        {"隐私政策", "Privacy"},
        {"欢迎来到叠叠方块!", "Welcome to Plonko!"},
        {"每日签到", "Daily sign-in"},
        {"活动", "Events"},
        {"活动公告", "Event news"},
        {"精彩活动", "Events"},
        {"消除后能得到幸运币", "give lucky coins when cleared"},
        {"游戏暂停", "Paused"},
        {"游戏结束", "Game over"},
        {"点击屏幕继续", "Tap to go on"},
        {"点击开始按钮吧", "Tap the play button"},
        {"点击开始游戏", "Tap Start"},
        {"点击要删除的方块", "Tap the piece to remove"},
        {"热卖", "Hot"},
        {"版本 1.0.423", "v1.0.423"},
        {"用幸运币购买道具", "Buy items with lucky coins"},
        {"确定", "OK"},
        {"移动下落的方块", "to move the falling piece"},
        {"结束", "End"},
        {"给自己取个响亮的名字吧", "Pick a name to be known by"},
        {"继续", "Resume"},
        {"菜单", "Menu"},
        {"解锁关卡", "Unlock"},
        {"解锁关卡后开启", "Opens with the level"},
        {"设置", "Settings"},
        {"轻点屏幕旋转方块", "Tap to turn the piece"},
        {"轻点屏幕", "Tap the screen"},
        {"旋转下落的方块", "to turn the falling piece"},
        {"按住屏幕向左拖动", "Hold and drag left"},
        {"把方块移到左边", "to move the piece left"},
        {"达成成就", "Award won"},
        {"还有连击加分", "and combos score extra"},
        {"道具", "Items"},
        {"道具商店", "Item shop"},
        {"重来", "Retry"},
        {"领取", "Collect"},
    };
    return table;
}

// Texts built from a fixed start and a number ("连击 ×3").
const std::pair<const char*, const char*> kEnglishPrefixes[] = {{"连击 ×", "Combo ×"}};

}  // namespace

void setPictureLanguage(const std::string& code) { gLanguage = code; }
const std::string& pictureLanguage() { return gLanguage; }

// Tries the whole text first, then the fixed starts, and otherwise returns the text unchanged. Any
// language code other than en_US skips the lookup, so neither the flag nor the list of misses
// changes.
std::string localizedText(const std::string& text) {
    if (gLanguage != "en_US") return text;
    const auto& table = english();
    if (auto it = table.find(text); it != table.end()) {
        gTranslated = true;
        return it->second;
    }
    for (const auto& [zh, en] : kEnglishPrefixes) {
        const std::string prefix = zh;
        // Searching backwards from position 0 can match only at the very start, which makes this a
        // starts-with test.
        if (text.rfind(prefix, 0) == 0) {
            gTranslated = true;
            // The prefix size is in bytes. "连击 ×3" has a 9-byte prefix (3 + 3 + 1 + 2), so "3" is
            // left and the result is "Combo ×3".
            return en + text.substr(prefix.size());
        }
    }
    // Read as unsigned char because plain char may be signed, and UTF-8 bytes from 0x80 up would
    // then be negative and fail the test. Digits and Latin text pass through unreported.
    for (unsigned char ch : text)
        if (ch >= 0x80) {  // not plain ASCII: a Chinese text left untranslated
            gMissing.insert(text);
            break;
        }
    return text;
}

bool translatedSinceReset() { return gTranslated; }
// Clears the flag alone; the collected misses stay.
void resetTranslated() { gTranslated = false; }

std::string untranslatedTexts() {
    std::string out;
    for (const std::string& t : gMissing) out += t + "\n";
    return out;
}

}  // namespace assetgen
