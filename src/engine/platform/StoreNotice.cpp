/*
 * Turns a damaged-store incident into one log line and, at most once until the counter is reset, a
 * notice for the player. reportStoreIncident builds the line, writes it to the engine log and
 * hands it to the sink or the waiting list, and only then decides whether the player hears of it.
 * Installing a sink drains that list. The sink, list and counter are shared without a lock, so
 * calls must not overlap across threads.
 */
#include "engine/platform/StoreNotice.h"

#include <vector>

#include "engine/base/Log.h"
#include "engine/host/HostCalls.h"
#include "engine/platform/Application.h"

namespace engine {

namespace {

std::function<void(const std::string&)> g_sink;
std::vector<std::string> g_pending;  // lines reported before a sink was installed
int g_shown = 0;

// Matches only at position 0: "zh-Hant" counts as Chinese, "en-zh" does not.
bool chinese(const std::string& language) { return language.rfind("zh", 0) == 0; }

const char* outcomeWord(StoreIncident::Outcome o) {
    switch (o) {
        case StoreIncident::Outcome::Recovered: return "every record recovered";
        case StoreIncident::Outcome::PartlyRecovered: return "some records could not be read";
        case StoreIncident::Outcome::NotRecovered: return "nothing could be recovered";
    }
    return "";
}

// Without a sink, the first 64 lines wait and later ones are dropped here; the engine log already
// has them.
void toSink(const std::string& line) {
    if (g_sink)
        g_sink(line);
    else if (g_pending.size() < 64)
        g_pending.push_back(line);
}

}  // namespace

std::string storeNoticeTitle(const std::string& language) { return chinese(language) ? "存档" : "Saved game"; }

std::string storeNoticeText(StoreIncident::Outcome outcome, const std::string& language) {
    const bool zh = chinese(language);
    switch (outcome) {
        case StoreIncident::Outcome::Recovered:
            return zh ? "存档文件损坏了，你的进度已经全部恢复。损坏的文件已另行保存。"
                      : "Your saved game was damaged. All your progress has been recovered; the damaged file was kept.";
        case StoreIncident::Outcome::PartlyRecovered:
            return zh ? "存档文件损坏了，大部分进度已经恢复，少量记录无法读取。损坏的文件已另行保存。"
                      : "Your saved game was damaged. Most of your progress has been recovered, but some records "
                        "could not be read. The damaged file was kept.";
        case StoreIncident::Outcome::NotRecovered:
            return zh ? "存档文件损坏了，进度无法恢复，游戏将从头开始。损坏的文件已另行保存。"
                      : "Your saved game was damaged and your progress could not be recovered. The game starts "
                        "afresh; the damaged file was kept.";
    }
    return {};
}

void reportStoreIncident(const StoreIncident& incident) {
    std::string line =
        "store repair: " + incident.store + " (" + incident.file + "): " + incident.what + "; " +
        outcomeWord(incident.outcome) + ", " + std::to_string(incident.recovered) +
        " records in the new file; damaged copy " +
        (incident.keptAs.empty() ? std::string("not kept (nothing to keep)") : "kept as " + incident.keptAs);
    log("%s", line.c_str());
    toSink(line);
    // Tested after logging, so later incidents still reach the log, and one not about progress
    // leaves the single notice unused.
    if (!incident.aboutProgress || g_shown > 0) return;
    // Counted before the host call, so an incident reported while the box is up cannot open a
    // second. The log fallback below counts too.
    ++g_shown;
    Application* app = Application::getInstance();
    // With no Application yet, the notice is in Chinese.
    const std::string language = app ? app->getCurrentLanguageCode() : "zh";
    const std::string text = storeNoticeText(incident.outcome, language);
    const std::string title = storeNoticeTitle(language);
    auto shown =
        HostCalls::getInstance()->call("com/norvik/framework/AppInformation", "showMessageBox",
                                       "(Ljava/lang/String;Ljava/lang/String;)V", {HostValue(text), HostValue(title)});
    if (!shown.found) log("player notice: [%s] %s", title.c_str(), text.c_str());
}

void setStoreLogSink(std::function<void(const std::string&)> sink) {
    g_sink = std::move(sink);
    // Clearing the sink keeps the waiting lines for the next one.
    if (!g_sink) return;
    std::vector<std::string> pending;
    // Emptying the list first means no later sink gets these lines again.
    pending.swap(g_pending);
    for (const std::string& line : pending) g_sink(line);
}

int storeNoticesShown() { return g_shown; }

// The installed sink stays in place.
void resetStoreNoticesForTests() {
    g_shown = 0;
    g_pending.clear();
}

}  // namespace engine
