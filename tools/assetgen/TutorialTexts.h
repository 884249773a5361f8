// The two lines of each tutorial hint (steps 1 to 9), drawn into pic_font_*_jc.png. Each
// hint names the gesture its step waits for: step 3 turns the falling piece with a tap inside
// the window, step 4 drags it to the left, step 5 drops it with a swipe down.
#pragma once

inline constexpr const char* kTutorialTexts[9][2] = {
    {"欢迎来到叠叠方块!", "点击开始按钮吧"}, {"先从第一关开始", "点击开始游戏"},
    {"轻点屏幕", "旋转下落的方块"},          {"按住屏幕向左拖动", "把方块移到左边"},
    {"向下滑动手指", "方块就会快速落下"},    {"方块落地后会翻滚", "一行摆满8个就能消除"},
    {"一次消除多行", "还有连击加分"},        {"带金币的方块", "消除后能得到幸运币"},
    {"用幸运币购买道具", "挑战更高分吧!"},
};
