/*
 * Turns analytics calls into JSON lines and either holds them in memory or appends them to a log
 * file, as decided by one process-wide session object. The public calls build a JSON object and
 * pass it to report, which holds the line before the start, writes it while the session runs and
 * drops it after the end. Starting writes its own line first and then flushes the held ones;
 * starting again after the end opens the session anew.
 */
#include "bridge/analytics/MobClickCpp.h"

#include <cstdio>
#include <ctime>
#include <memory>
#include <sstream>
#include <vector>

#include <json/json.h>

#include "engine/platform/FileUtils.h"

namespace umeng {
namespace {

enum class State { BeforeStart, Running, Ended };

// With 256 lines held, the 257th is dropped and the earlier ones stay.
constexpr size_t kMaxKept = 256;

struct Session {
    State state = State::BeforeStart;
    bool logEnabled = false;
    std::vector<std::string> kept;  // lines reported before the start
    std::string channel;
    double seconds = 0.0;  // frame time pumped through mainloop
};

Session& session() {
    static Session s;
    return s;
}

// A null pointer becomes an empty string, because building a std::string from null is undefined.
std::string text(const char* s) { return s ? std::string(s) : std::string(); }

// Appends {"t":..., "call":name, ...fields} as one line. The file is opened per report:
// reports are rare (a handful per game) and this way a crash never loses buffered lines.
void append(const std::string& text) {
    // Binary append mode leaves the newline bytes as they are. If the file can't be opened, the
    // text is dropped silently.
    std::FILE* f = std::fopen(MobClickCpp::logPath().c_str(), "ab");
    if (!f) return;
    std::fwrite(text.data(), 1, text.size(), f);
    std::fclose(f);
}

// The time is taken here, so a held line keeps the moment of its call, not of its writing.
void report(const char* call, Json::Value fields) {
    Session& s = session();
    if (s.state == State::Ended) return;
    if (s.state == State::BeforeStart && s.kept.size() >= kMaxKept) return;
    fields["t"] = Json::Int64(std::time(nullptr));
    fields["call"] = call;
    Json::StreamWriterBuilder builder;
    // Empty indentation keeps the object on one line. JsonCpp sorts the keys, so startLevel("3")
    // gives {"call":"startLevel","level":"3","t":...}.
    builder["indentation"] = "";
    builder["emitUTF8"] = true;
    std::string line = Json::writeString(builder, fields);
    line += '\n';
    if (s.state == State::BeforeStart) {
        s.kept.push_back(std::move(line));
    } else {
        append(line);
    }
}

}  // namespace

std::string MobClickCpp::logPath() { return engine::FileUtils::getInstance()->getWritablePath() + "analytics.log"; }

bool MobClickCpp::isStarted() { return session().state == State::Running; }

void MobClickCpp::resetSession() {
    Session& s = session();
    s.state = State::BeforeStart;
    s.kept.clear();
    s.seconds = 0.0;
}

void MobClickCpp::doNotCallItFromYourCode(const char* appKey, const char* channelId) {
    Session& s = session();
    // Must come before report("start"): in BeforeStart the start line would be held instead of
    // written first.
    s.state = State::Running;
    s.channel = text(channelId);
    s.seconds = 0.0;
    Json::Value f;
    // The key itself stays out of the log; only whether one was given.
    f["app_key_set"] = appKey != nullptr && *appKey != '\0';
    f["channel"] = s.channel;
    report("start", f);
    std::string kept;
    for (const std::string& line : s.kept) kept += line;
    s.kept.clear();
    if (!kept.empty()) append(kept);
}

void MobClickCpp::mainloop(float dt) {
    // The comparison also rejects NaN, which would otherwise spoil the sum for good.
    if (session().state == State::Running && dt > 0.0f) session().seconds += dt;
}

void MobClickCpp::end() {
    Session& s = session();
    if (s.state == State::Running) {
        // The end line must go out before the state changes, since report drops everything once it
        // is Ended.
        Json::Value f;
        f["seconds"] = s.seconds;
        report("end", f);
    }
    s.state = State::Ended;
    s.kept.clear();
}

void MobClickCpp::applicationDidEnterBackground() { report("background", Json::Value(Json::objectValue)); }

void MobClickCpp::applicationWillEnterForeground() { report("foreground", Json::Value(Json::objectValue)); }

void MobClickCpp::setLogEnabled(bool enabled) {
    session().logEnabled = enabled;
    Json::Value f;
    f["enabled"] = enabled;
    report("setLogEnabled", f);
}

static void levelReport(const char* call, const char* level) {
    Json::Value f;
    f["level"] = text(level);
    report(call, f);
}

void MobClickCpp::startLevel(const char* level) { levelReport("startLevel", level); }
void MobClickCpp::finishLevel(const char* level) { levelReport("finishLevel", level); }
void MobClickCpp::failLevel(const char* level) { levelReport("failLevel", level); }

void MobClickCpp::eventWithAttributesString(const char* eventId, const char* attributes, int counter) {
    Json::Value f;
    f["event"] = text(eventId);
    f["attributes"] = text(attributes);
    f["counter"] = counter;
    report("event", f);
}

void MobClickCpp::use(const char* item, int amount, double price) {
    Json::Value f;
    f["item"] = text(item);
    f["amount"] = amount;
    f["price"] = price;
    report("use", f);
}

void MobClickCpp::bonus(double coin, int source) {
    Json::Value f;
    f["coin"] = coin;
    f["source"] = source;
    report("bonus", f);
}

void MobClickCpp::bonus(const char* item, int amount, double price, int source) {
    Json::Value f;
    f["item"] = text(item);
    f["amount"] = amount;
    f["price"] = price;
    f["source"] = source;
    report("bonus", f);
}

void MobClickCpp::profileSignIn(const char* puid, const char* provider) {
    Json::Value f;
    f["puid"] = text(puid);
    // Without a provider the key is left out, so null and "" look different in the log.
    if (provider) f["provider"] = provider;
    report("profileSignIn", f);
}

}  // namespace umeng
