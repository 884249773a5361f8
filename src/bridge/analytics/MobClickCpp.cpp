#include "bridge/analytics/MobClickCpp.h"

#include <cstdio>
#include <ctime>
#include <memory>
#include <sstream>

#include <json/json.h>

#include "engine/platform/FileUtils.h"

namespace umeng {
namespace {

struct Session {
    bool started = false;
    bool logEnabled = false;
    std::string channel;
    double seconds = 0.0;   // frame time pumped through mainloop
};

Session& session()
{
    static Session s;
    return s;
}

std::string text(const char* s) { return s ? std::string(s) : std::string(); }

// Appends {"t":..., "call":name, ...fields} as one line. The file is opened per report:
// reports are rare (a handful per game) and this way a crash never loses buffered lines.
void report(const char* call, Json::Value fields, bool force = false)
{
    if (!session().started && !force) return;
    fields["t"] = Json::Int64(std::time(nullptr));
    fields["call"] = call;
    Json::StreamWriterBuilder builder;
    builder["indentation"] = "";
    builder["emitUTF8"] = true;
    std::string line = Json::writeString(builder, fields);
    line += '\n';
    std::FILE* f = std::fopen(MobClickCpp::logPath().c_str(), "ab");
    if (!f) return;
    std::fwrite(line.data(), 1, line.size(), f);
    std::fclose(f);
}

}  // namespace

std::string MobClickCpp::logPath()
{
    return engine::FileUtils::getInstance()->getWritablePath() + "analytics.log";
}

bool MobClickCpp::isStarted() { return session().started; }

void MobClickCpp::doNotCallItFromYourCode(const char* appKey, const char* channelId)
{
    Session& s = session();
    s.started = true;
    s.channel = text(channelId);
    s.seconds = 0.0;
    Json::Value f;
    // The key itself stays out of the log; only whether one was given.
    f["app_key_set"] = appKey != nullptr && *appKey != '\0';
    f["channel"] = s.channel;
    report("start", f);
}

void MobClickCpp::mainloop(float dt)
{
    if (session().started && dt > 0.0f) session().seconds += dt;
}

void MobClickCpp::end()
{
    if (!session().started) return;
    Json::Value f;
    f["seconds"] = session().seconds;
    report("end", f);
    session().started = false;
}

void MobClickCpp::applicationDidEnterBackground() { report("background", Json::Value(Json::objectValue)); }

void MobClickCpp::applicationWillEnterForeground() { report("foreground", Json::Value(Json::objectValue)); }

void MobClickCpp::setLogEnabled(bool enabled)
{
    session().logEnabled = enabled;
    Json::Value f;
    f["enabled"] = enabled;
    report("setLogEnabled", f);
}

static void levelReport(const char* call, const char* level)
{
    Json::Value f;
    f["level"] = text(level);
    report(call, f);
}

void MobClickCpp::startLevel(const char* level) { levelReport("startLevel", level); }
void MobClickCpp::finishLevel(const char* level) { levelReport("finishLevel", level); }
void MobClickCpp::failLevel(const char* level) { levelReport("failLevel", level); }

void MobClickCpp::eventWithAttributesString(const char* eventId, const char* attributes, int counter)
{
    Json::Value f;
    f["event"] = text(eventId);
    f["attributes"] = text(attributes);
    f["counter"] = counter;
    report("event", f);
}

void MobClickCpp::use(const char* item, int amount, double price)
{
    Json::Value f;
    f["item"] = text(item);
    f["amount"] = amount;
    f["price"] = price;
    report("use", f);
}

void MobClickCpp::bonus(double coin, int source)
{
    Json::Value f;
    f["coin"] = coin;
    f["source"] = source;
    report("bonus", f);
}

void MobClickCpp::bonus(const char* item, int amount, double price, int source)
{
    Json::Value f;
    f["item"] = text(item);
    f["amount"] = amount;
    f["price"] = price;
    f["source"] = source;
    report("bonus", f);
}

void MobClickCpp::profileSignIn(const char* puid, const char* provider)
{
    Json::Value f;
    f["puid"] = text(puid);
    if (provider) f["provider"] = provider;
    report("profileSignIn", f);
}

}  // namespace umeng
