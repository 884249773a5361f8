/*
 * Feeds deployment settings into AppInformation's value table and passes reports and figures
 * between the game and the logic.Online scripts. Two function-local statics carry state from call
 * to call: the script caller and the crash note. installCrashReporting fills the note, and
 * sendStartupReports hands it over and empties it. Script calls go through callScript, so one
 * setScriptCaller call redirects both the reports and the figures. publishOnlineReport falls back
 * on the script_backend value that loadDeploymentValues may have set, so the values have to be
 * loaded before it runs.
 */
#include "app/OnlineStartup.h"

#include <json/json.h>
#include <sys/stat.h>

#include <cctype>
#include <memory>

#include "bridge/LuaBridge.h"
#include "bridge/luaLoader_Corvane.h"
#include "engine/base/Report.h"
#include "engine/base/Value.h"
#include "engine/platform/FileUtils.h"
#include "framework/AppInformation.h"
#include "framework/PCCrypto.h"
#include "framework/ProtocolAndroid.h"

namespace onlinestartup {

namespace {

// Values holding 32-byte keys as 64 hex digits.
constexpr const char* kKeyValues[] = {"pc_request_key", "pc_script_sign_key", "pc_script_key"};

// Returned by reference so that setScriptCaller can assign to the one shared instance.
ScriptCaller& scriptCaller() {
    static ScriptCaller caller;
    return caller;
}

std::string callScript(const std::string& module, const std::string& function,
                       const std::vector<engine::Value>& args = {}) {
    // An empty std::function tests false, so setting an empty caller brings LuaBridge back.
    if (scriptCaller()) return scriptCaller()(module, function, args);
    return LuaBridge::getInstance()->callFunc(module, function, args);
}

std::string& crashNote() {
    static std::string note;
    return note;
}

bool fileExists(const std::string& path) {
    struct stat st {};
    return stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

// Valid JSON is not enough: "[1]" parses but gives false, because callers look members up by name.
bool parseObject(const std::string& text, Json::Value& out) {
    Json::CharReaderBuilder builder;
    std::unique_ptr<Json::CharReader> reader(builder.newCharReader());
    std::string errors;
    return reader->parse(text.data(), text.data() + text.size(), &out, &errors) && out.isObject();
}

// Fractions are cut towards zero, so 2.7 gives 2. Strings, null and absent members give the
// fallback.
long long integerOf(const Json::Value& v, long long fallback) {
    if (v.isIntegral()) return v.asInt64();
    if (v.isDouble()) return static_cast<long long>(v.asDouble());
    return fallback;
}

}  // namespace

bool isServerUrl(const std::string& url) {
    size_t hostAt = 0;
    if (url.rfind("http://", 0) == 0)
        hostAt = 7;
    else if (url.rfind("https://", 0) == 0)
        hostAt = 8;
    else
        return false;
    if (url.size() <= hostAt || url[hostAt] == '/') return false;
    // The cast matters: std::isspace is undefined for negative values, which bytes from 0x80 up
    // can be where char is signed.
    for (char c : url)
        if (std::isspace(static_cast<unsigned char>(c)) || static_cast<unsigned char>(c) < 0x20) return false;
    return true;
}

bool loadDeploymentValues(const std::string& valuesFile, const std::string& serverUrl, std::string* error) {
    AppInformation* info = AppInformation::getInstance();
    std::string path = valuesFile;
    const bool given = !path.empty();
    if (!given) path = info->writeablePath + kValuesFileName;
    // A path given by the caller enters this block even if the file is missing, so that it ends in
    // the error below. A missing default file skips the block silently.
    if (given || fileExists(path)) {
        std::vector<int> skipped;
        if (!fileExists(path) || !info->loadValuesFromFile(path, &skipped)) {
            if (given) {
                if (error) *error = "cannot read the values file " + path;
                return false;
            }
            info->log(AppInformation::PC_LOG_WARNING, "values file %s cannot be read; running without it",
                      path.c_str());
        } else {
            for (int line : skipped)
                info->log(AppInformation::PC_LOG_WARNING, "%s:%d: not a key=value line, skipped", path.c_str(), line);
            info->log(AppInformation::PC_LOG_INFO, "values from %s", path.c_str());
        }
        for (const char* key : kKeyValues) {
            const std::string v = info->getValue(key);
            if (!v.empty() && !norvik::parseHexKey(v))
                info->log(AppInformation::PC_LOG_WARNING, "value %s is not 64 hexadecimal digits; it is not used", key);
        }
    }
    // Handled after the file so that the command-line address overrides a server_url loaded from
    // it.
    if (!serverUrl.empty()) {
        if (!isServerUrl(serverUrl)) {
            if (error) *error = "--server needs an http:// or https:// address, not \"" + serverUrl + "\"";
            return false;
        }
        std::string url = serverUrl;
        while (url.size() > 1 && url.back() == '/') url.pop_back();
        info->setValue("server_url", url);
        info->setValue("script_backend", "network");
    }
    return true;
}

void setScriptCaller(ScriptCaller caller) { scriptCaller() = std::move(caller); }

void installCrashReporting() { crashNote() = InitCrashReport(); }

const std::string& pendingCrashNote() { return crashNote(); }

int sendStartupReports() {
    int sent = 0;
    if (!crashNote().empty()) {
        callScript("logic.Online", "report", {engine::Value("crash"), engine::Value(crashNote())});
        // Emptying the note keeps a second call from reporting the same crash again.
        crashNote().clear();
        crashNoteDelivered();
        ++sent;
    }
    for (const std::string& name : scriptloader::takeRefusedUpdates()) {
        callScript("logic.Online", "report", {engine::Value("script_refused"), engine::Value(name)});
        ++sent;
    }
    return sent;
}

void publishOnlineReport() {
    AppInformation* info = AppInformation::getInstance();
    std::string backend = info->getValue("script_backend");
    if (backend.empty()) backend = "local";
    long long playerId = 0, sent = 0, acked = 0, queued = 0, lastRankWeek = -1;
    std::string failure;

    Json::Value root;
    const std::string answer = callScript("logic.Online", "getFigures");
    const Json::Value* d = nullptr;
    // The order of the tests matters: members are looked up only once parseObject has confirmed an
    // object. The accepted shape is {"s":"ok","d":{...}}, and d points into root, so root must
    // outlive it.
    if (parseObject(answer, root) && root["s"].isString() && root["s"].asString() == "ok" && root["d"].isObject())
        d = &root["d"];
    if (d) {
        if ((*d)["backend"].isString()) backend = (*d)["backend"].asString();
        playerId = integerOf((*d)["player_id"], 0);
        sent = integerOf((*d)["scores_sent"], 0);
        acked = integerOf((*d)["scores_acked"], 0);
        queued = integerOf((*d)["scores_queued"], 0);
        lastRankWeek = integerOf((*d)["last_rank_week"], -1);
    } else {
        failure = answer.empty() ? std::string("no answer") : answer;
        // Caps the raw answer at 200 bytes so that a long script error cannot swell the report.
        if (failure.size() > 200) failure.resize(200);
    }
    engine::ValueMap online;
    online["backend"] = engine::Value(backend);
    online["player_id"] = engine::Value(playerId);
    online["scores_sent"] = engine::Value(sent);
    online["scores_acked"] = engine::Value(acked);
    online["scores_queued"] = engine::Value(queued);
    online["last_rank_week"] = engine::Value(lastRankWeek);
    if (!failure.empty()) online["error"] = engine::Value("the scripts gave no figures: " + failure);
    engine::Report::getInstance()->set("online", engine::Value(online));
}

}  // namespace onlinestartup
