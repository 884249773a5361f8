// The inventory: coins and the three items, granted and spent by item key.
//
//   "xingyunbi"   coins        record 4
//   "jiaohuanqiu" swap items   record 14
//   "lajitong"    trash items  record 15
//   "wangge"      net items    record 16
//
// Holds no state of its own: each operation reads the save record, changes it and writes it
// back (flushed) at once. Nothing is checked: callers compare counts before spending, and
// counts may go negative if they do not. Every reward of the game ends in applyReward, which
// also reports the grant to analytics. Main thread only.
#pragma once

#include <string>

class IAPHelper {
public:
    static IAPHelper* GetInstance();
    static IAPHelper* nIAPHelper;

    // 16 "wangge", 14 "jiaohuanqiu", 15 "lajitong", -1 otherwise (coins included).
    int getItemTag(const std::string& itemKey) const;

    void gainCoin(int n);
    void consumeCoin(int n);
    void gainItem(const std::string& itemKey, int n);  // coins and unknown keys: no-op
    void consumeItem(const std::string& itemKey, int n);
    // Coins: gainCoin + analytics coin bonus (source 0). Anything else: gainItem +
    // analytics item bonus with unit price 5 for "wangge", 2 otherwise (reported even for
    // keys that are not items).
    void applyReward(const std::string& itemKey, int n);
};
