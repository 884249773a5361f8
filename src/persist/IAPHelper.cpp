/*
 * Turns item keys into save record ids and changes the counts stored there by loading, adding or
 * subtracting, and saving through the shared SaveHelper. applyReward sits on top: it picks the
 * coin or the item path by key, then reports the grant. Coins have no item id, so they are handled
 * apart from the other keys.
 */
#include "persist/IAPHelper.h"

#include "persist/AnalyticsReport.h"
#include "persist/SaveHelper.h"
#include "engine/base/Singleton.h"

IAPHelper* IAPHelper::nIAPHelper = nullptr;

IAPHelper* IAPHelper::GetInstance() {
    if (!nIAPHelper) nIAPHelper = new IAPHelper();
    return nIAPHelper;
}

int IAPHelper::getItemTag(const std::string& itemKey) const {
    if (itemKey == "wangge") return SaveId::kNetItems;
    if (itemKey == "jiaohuanqiu") return SaveId::kSwapItems;
    if (itemKey == "lajitong") return SaveId::kTrashItems;
    return -1;
}

void IAPHelper::gainCoin(int n) {
    SaveHelper* save = Singleton<SaveHelper>::GetInstance();
    save->saveInt(SaveId::kCoins, save->loadInt(SaveId::kCoins) + n);
}

void IAPHelper::consumeCoin(int n) {
    SaveHelper* save = Singleton<SaveHelper>::GetInstance();
    save->saveInt(SaveId::kCoins, save->loadInt(SaveId::kCoins) - n);
}

void IAPHelper::gainItem(const std::string& itemKey, int n) {
    int id = getItemTag(itemKey);
    // The -1 of an unknown key stops here; without this test the count would be written to a
    // record "fs-1".
    if (id <= 0) return;
    SaveHelper* save = Singleton<SaveHelper>::GetInstance();
    save->saveInt(id, save->loadInt(id) + n);
}

void IAPHelper::consumeItem(const std::string& itemKey, int n) {
    int id = getItemTag(itemKey);
    if (id <= 0) return;
    SaveHelper* save = Singleton<SaveHelper>::GetInstance();
    save->saveInt(id, save->loadInt(id) - n);
}

// For example, ("wangge", 3) adds 3 to record 16 and then reports (7, 3, 5, 0, "wangge").
void IAPHelper::applyReward(const std::string& itemKey, int n) {
    if (itemKey == "xingyunbi") {
        gainCoin(n);
        persist::reportAnalytics(6, n, 0, 0, std::string());
        return;
    }
    gainItem(itemKey, n);
    persist::reportAnalytics(7, n, itemKey == "wangge" ? 5 : 2, 0, itemKey);
}
