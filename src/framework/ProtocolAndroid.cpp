/*
 * Carries requests to the host SDK and brings its answers back. Calls with a typed answer go
 * through HostCalls with a JNI-style signature; named messages go through NDKHelper, except
 * sendToServer, which is posted from here. Answers arrive through bridge selectors and reach the
 * script handlers first, then the listener. A separate part records fatal signals: the handler
 * appends a note to a file, and InitCrashReport collects it at the next start before it installs
 * the handler. The collected text stays in a pending file until crashNoteDelivered removes it.
 */
#include "framework/ProtocolAndroid.h"

#include <curl/curl.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <vector>

#include "engine/base/Log.h"
#include "engine/host/HostCalls.h"
#include "framework/AppInformation.h"
#include "framework/CommunicationManager.h"
#include "framework/NDKHelper.h"

using engine::HostCalls;
using engine::HostValue;
using norvik::NDKHelper;

namespace {

// A null Value means no argument at all, not an empty one. The signature must come from the same
// params, or it would disagree with the argument list.
engine::HostCallResult callSdk(const std::string& method, const std::string& signature, const engine::Value& params) {
    engine::HostArgs args;
    if (!params.isNull()) args.emplace_back(NDKHelper::toJson(params));
    return HostCalls::getInstance()->call(InterfaceProtocol::kSdkClass, method, signature, args);
}

// "(Ljava/lang/String;)X" with parameters, "()X" without.
std::string signatureFor(const engine::Value& params, const char* result) {
    return std::string(params.isNull() ? "()" : "(Ljava/lang/String;)") + result;
}

engine::Value dictionary(std::initializer_list<std::pair<const std::string, engine::Value>> entries) {
    return engine::Value(engine::ValueMap(entries));
}

}  // namespace

ProtocolAndroid* ProtocolAndroid::shareProtocolAndroid() {
    static ProtocolAndroid* instance = new ProtocolAndroid();  // process-wide, never released
    return instance;
}

void ProtocolAndroid::resetForTests() {
    _scriptHandlers.reset();
    _listener = nullptr;
    _loginScriptHandler = 0;
    _crashInfo = engine::Value();
    // Cleared together with the selector group: if it stayed true, the next registerScriptHandlers
    // would not add receiveCallBack again.
    _callbackSelectorRegistered = false;
    NDKHelper::removeSelectorsInGroup(kSelectorGroup);
}

// ---- calls into the host ----

void ProtocolAndroid::callOCFunctionWithName_noParam_noBack(const std::string& name) {
    HostCalls::getInstance()->call(kSdkClass, name, "()V");
}

int ProtocolAndroid::callIntFuncWithParam(const std::string& name, const engine::Value& params) {
    int answer = static_cast<int>(callSdk(name, signatureFor(params, "I"), params).asInt(0));
    engine::log("callIntFuncWithParam return,%d", answer);
    return answer;
}

bool ProtocolAndroid::callBoolFuncWithParam(const std::string& name, const engine::Value& params) {
    bool answer = callSdk(name, signatureFor(params, "Z"), params).asBool(false);
    engine::log("callBoolFuncWithParam return,%d", answer ? 1 : 0);
    return answer;
}

float ProtocolAndroid::callFloatFuncWithParam(const std::string& name, const engine::Value& params) {
    float answer = static_cast<float>(callSdk(name, signatureFor(params, "F"), params).asDouble(0.0));
    engine::log("callFloatFuncWithParam return,%f", answer);
    return answer;
}

std::string ProtocolAndroid::callStringFuncWithParam(const std::string& name, const engine::Value& params) {
    std::string answer = callSdk(name, signatureFor(params, "Ljava/lang/String;"), params).asString();
    engine::log("callStringFuncWithParam return,%s", answer.c_str());
    return answer;
}

engine::Value ProtocolAndroid::callOCFunctionWithName_oneParam_oneBack(const std::string& name,
                                                                       const engine::Value& params) {
    // Unlike callSdk this passes one string even for null parameters, because the signature below
    // is fixed to one String argument.
    engine::HostArgs args{HostValue(params.isNull() ? std::string() : NDKHelper::toJson(params))};
    auto result = HostCalls::getInstance()->call(kSdkClass, name, "(Ljava/lang/String;)Ljava/lang/String;", args);
    // The result is null when the method is not found or its answer does not parse, an empty map
    // when it parses to something else, such as a list, and otherwise the parsed map.
    if (!result.found) return {};
    engine::Value answer;
    if (!NDKHelper::fromJson(result.asString().c_str(), answer)) return {};
    if (answer.getType() != engine::Value::Type::MAP) return engine::Value(engine::ValueMap());
    return answer;
}

void ProtocolAndroid::callOCFunctionWithName_oneParam_noBack(const std::string& name, const engine::Value& params) {
    // Served here without the host. A missing url or data stays empty, and an empty url ends in
    // sdkSendToServer before any transfer. The caller waits until the post is over.
    if (name == "sendToServer") {
        std::string url, data;
        if (params.getType() == engine::Value::Type::MAP) {
            const auto& map = params.asValueMap();
            if (auto it = map.find("url"); it != map.end()) url = it->second.asString();
            if (auto it = map.find("data"); it != map.end()) data = it->second.asString();
        }
        sdkSendToServer(url, data);
        return;
    }
    // Kept for getCrashInfo and forwarded as well; a later message replaces the earlier one.
    if (name == "setCrashInfo") _crashInfo = params;
    NDKHelper::sendMessageWithParams(name, params);
}

void ProtocolAndroid::initialize() {
    callOCFunctionWithName_oneParam_noBack("initialize", engine::Value(engine::ValueMap()));
}

void ProtocolAndroid::loginOut() {
    callOCFunctionWithName_oneParam_noBack("logout", engine::Value(engine::ValueMap()));
}

void ProtocolAndroid::setAppId(int id) {
    // The number travels as text: id 7 becomes {"appId": "7"}.
    callOCFunctionWithName_oneParam_noBack("setAppId", dictionary({{"appId", engine::Value(std::to_string(id))}}));
}

void ProtocolAndroid::setAppKey(const std::string& key) {
    callOCFunctionWithName_oneParam_noBack("setAppKey", dictionary({{"appKey", engine::Value(key)}}));
}

void ProtocolAndroid::enterPlatform(int n) {
    callOCFunctionWithName_oneParam_noBack("enterPlatform", dictionary({{"param1", engine::Value(std::to_string(n))}}));
}

void ProtocolAndroid::showToolBar() { HostCalls::getInstance()->call(kSdkClass, "showToolBar", "()V"); }

bool ProtocolAndroid::isLogin() { return HostCalls::getInstance()->call(kSdkClass, "isLogin", "()Z").asBool(false); }

void ProtocolAndroid::login() {
    // Added before the request goes out, because the request names this selector in "to_be_called"
    // as the place for the answer.
    NDKHelper::addSelector(kSelectorGroup, "receiveLoginInfo",
                           [this](const engine::Value& params) { receiveLoginInfo(params); });
    callOCFunctionWithName_oneParam_noBack("login", dictionary({{"to_be_called", engine::Value("receiveLoginInfo")}}));
}

std::string ProtocolAndroid::getSDcardPath() {
    return HostCalls::getInstance()->call(kSdkClass, "getSDCardPath", "()Ljava/lang/String;").asString();
}

// ---- answers from the host ----

void ProtocolAndroid::registerScriptHandlers(const std::string& name, int handler) {
    InterfaceProtocol::registerScriptHandlers(name, handler);
    // One receiveCallBack selector serves all handler names, so the flag lets only the first
    // registration add it.
    if (!_callbackSelectorRegistered) {
        NDKHelper::addSelector(kSelectorGroup, "receiveCallBack",
                               [this](const engine::Value& params) { receiveCallBack(params); });
        _callbackSelectorRegistered = true;
    }
}

void ProtocolAndroid::receiveCallBack(const engine::Value& params) {
    engine::log("Called from native environment");
    engine::ValueMap map;
    // Anything but a map is treated as an empty one, so the listener still hears of the call;
    // receiveLoginInfo drops such an answer instead.
    if (params.getType() == engine::Value::Type::MAP) map = params.asValueMap();
    std::string functionName;
    if (auto it = map.find("functionName"); it != map.end()) functionName = it->second.asString();
    if (_scriptHandlers) {
        // A copy: a script function may register handlers while it runs.
        const std::map<std::string, int> handlers = *_scriptHandlers;
        for (const auto& [name, handler] : handlers)
            if (name == functionName) callLuaFun(handler, map);
    }
    if (_listener) _listener->onCallBack(map);
}

void ProtocolAndroid::receiveLoginInfo(const engine::Value& params) {
    if (params.getType() != engine::Value::Type::MAP) return;
    loginResult(params.asValueMap());
}

void ProtocolAndroid::loginResult(const engine::ValueMap& params) {
    if (_loginScriptHandler != 0) callLuaFun(_loginScriptHandler, params);
    if (_listener) _listener->onCallBack(params);
}

void ProtocolAndroid::sendCrashReport(const std::string& text) {
    if (!_scriptHandlers || _scriptHandlers->empty()) {
        engine::log("have not call back function registed");
        return;
    }
    // Handler 0 means none under this name, so the text is dropped when only other handlers are
    // registered.
    if (int handler = getScriptHandler("handleCrash")) callScript(handler, engine::Value(text));
}

extern "C" void Java_com_platform_main_sdk_base_InterfaceAndroid_handleCrash(const char* text) {
    // Null becomes an empty text, since building a std::string from a null pointer is undefined.
    ProtocolAndroid::shareProtocolAndroid()->sendCrashReport(text ? text : "");
}

// ---- direct post ----

namespace {
// libcurl takes any return other than the byte count it passed as a write error, so the full size
// is claimed to let the transfer finish. Without a callback the body would go to standard output.
size_t discardBody(char*, size_t size, size_t count, void*) { return size * count; }
}  // namespace

bool sdkSendToServer(const std::string& url, const std::string& data) {
    if (url.empty() || !norvik::ensureCurlGlobalInit()) return false;
    CURL* curl = curl_easy_init();
    if (!curl) return false;
    curl_easy_setopt(curl, CURLOPT_URL, url.c_str());
    // The address comes from script data: only web transfers, never local files or
    // other protocols libcurl happens to support.
    curl_easy_setopt(curl, CURLOPT_PROTOCOLS_STR, "http,https");
    // Stops libcurl from using signals for its timeouts, since those would act on the whole
    // process.
    curl_easy_setopt(curl, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(curl, CURLOPT_POST, 1L);
    // libcurl keeps this pointer without copying, so data must live until curl_easy_perform
    // returns. The explicit size below lets the body contain zero bytes, where strlen would stop.
    curl_easy_setopt(curl, CURLOPT_POSTFIELDS, data.data());
    curl_easy_setopt(curl, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(data.size()));
    curl_easy_setopt(curl, CURLOPT_HEADER, 0L);
    curl_easy_setopt(curl, CURLOPT_TIMEOUT, 10L);
    curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, discardBody);
    CURLcode rc = curl_easy_perform(curl);
    curl_easy_cleanup(curl);
    // This tells about the transfer, not the server's verdict: a 404 answer still gives true, as
    // CURLOPT_FAILONERROR is not set.
    return rc == CURLE_OK;
}

// ---- crash reports ----

namespace {

constexpr int kCrashSignals[] = {SIGILL, SIGABRT, SIGBUS, SIGFPE, SIGSEGV, SIGPIPE};

// Everything the handler touches is set up before it can run: no allocation, no locks,
// no stdio inside it. The note file is opened by the handler itself (open is safe there),
// so a run that never crashes leaves no file behind.
struct sigaction g_previous[NSIG];
// An empty path turns the note off; the handler then writes to standard error only.
char g_notePath[4096];
char g_buildLine[96];  // "build <id>\n", formatted at install time
size_t g_buildLineLength = 0;

// write may take fewer bytes than asked, so the loop goes on with the rest: 10 of 16 taken leaves
// 6 for the next turn. Zero or an error ends it with the rest unwritten.
void writeAll(int fd, const char* text, size_t length) {
    while (length > 0) {
        ssize_t n = write(fd, text, length);
        if (n <= 0) return;
        text += n;
        length -= static_cast<size_t>(n);
    }
}

// Decimal digits of a non-negative number into buf; returns the length.
size_t formatNumber(long long value, char* buf) {
    // Digits come out lowest first and are reversed below: 137 is stored as 7, 3, 1. A 64-bit
    // value has at most 19 digits, so 24 places are enough. buf gets no terminating zero.
    char tmp[24];
    size_t n = 0;
    if (value < 0) value = 0;
    // The body runs before the test so that 0 still yields one digit.
    do {
        tmp[n++] = static_cast<char>('0' + value % 10);
        value /= 10;
    } while (value > 0 && n < sizeof tmp);
    for (size_t i = 0; i < n; ++i) buf[i] = tmp[n - 1 - i];
    return n;
}

// Returns the offset after the copied text, where the next piece goes: "signal " at 0 gives 7. No
// terminating zero is written, and the caller must leave enough room in buf.
size_t appendText(char* buf, size_t at, const char* text) {
    const size_t n = std::strlen(text);
    std::memcpy(buf + at, text, n);
    return at + n;
}

void crashHandler(int sig, siginfo_t* info, void* context) {
    // "signal <n>\n" to standard error; the note adds the build and the wall-clock time
    // (clock_gettime is async-signal-safe, time() and localtime are not guaranteed to be).
    char line[64];
    // Signal 11 gives "signal 11\n", 10 bytes; the length is carried along because the line has no
    // terminator.
    size_t len = appendText(line, 0, "signal ");
    len += formatNumber(sig, line + len);
    line[len++] = '\n';
    writeAll(STDERR_FILENO, "native crash: ", 14);
    writeAll(STDERR_FILENO, line, len);
    if (g_notePath[0]) {
        // O_APPEND puts this block after any already in the note, as when two signals arrive in
        // one run. Mode 0600 limits a newly created file to its owner.
        int fd = open(g_notePath, O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0600);
        if (fd >= 0) {
            char when[48];
            struct timespec now {};
            clock_gettime(CLOCK_REALTIME, &now);
            // At most 5 + 19 + 1 = 25 bytes, within the 48 of the buffer.
            size_t wlen = appendText(when, 0, "time ");
            wlen += formatNumber(static_cast<long long>(now.tv_sec), when + wlen);
            when[wlen++] = '\n';
            writeAll(fd, line, len);
            writeAll(fd, g_buildLine, g_buildLineLength);
            writeAll(fd, when, wlen);
            close(fd);
        }
    }

    // Hand the signal on exactly as if we had never been installed.
    const struct sigaction& previous = g_previous[sig];
    // Restored before the signal is passed on, so that the raise below or a second fault meets the
    // previous action and does not come back here.
    sigaction(sig, &previous, nullptr);
    // The flag tells which handler member is valid: the three-argument form with it, the plain one
    // (or SIG_DFL, SIG_IGN) without it.
    if (previous.sa_flags & SA_SIGINFO) {
        if (previous.sa_sigaction) previous.sa_sigaction(sig, info, context);
    } else if (previous.sa_handler == SIG_DFL) {
        // Delivered with the default action once this handler returns (or, for a fault,
        // when the instruction runs again).
        raise(sig);
    } else if (previous.sa_handler != SIG_IGN && previous.sa_handler) {
        // Reached only for a real function. After SIG_IGN nothing is called, and the restored
        // setting keeps ignoring the signal.
        previous.sa_handler(sig);
    }
}

}  // namespace

void installCrashHandler(const char* notePath, const char* buildId) {
    // Path and build line are filled in before the first sigaction below, since the handler may
    // run as soon as it is installed.
    std::snprintf(g_notePath, sizeof g_notePath, "%s", notePath ? notePath : "");
    const int n = std::snprintf(g_buildLine, sizeof g_buildLine, "build %s\n", buildId && *buildId ? buildId : "?");
    // snprintf returns the length the full text would have had. A 200-character id gives 207, but
    // only 95 characters fit before the terminator, so the length is capped there.
    g_buildLineLength = n < 0 ? 0 : std::min(static_cast<size_t>(n), sizeof g_buildLine - 1);
    struct sigaction sa {};
    sa.sa_sigaction = crashHandler;
    // SA_ONSTACK runs the handler on the thread's alternate signal stack if it has one, which is
    // what makes a stack overflow possible to handle.
    sa.sa_flags = SA_SIGINFO | SA_ONSTACK;
    sigemptyset(&sa.sa_mask);
    for (int sig : kCrashSignals) {
        // Never record our own handler as the previous one; but a signal whose handler was
        // replaced since (by a library, by a test) gets ours again.
        struct sigaction current {};
        // Without this test a second install would store crashHandler in g_previous, and passing a
        // signal on would call the handler from itself again and again.
        if (sigaction(sig, nullptr, &current) == 0 && (current.sa_flags & SA_SIGINFO) &&
            current.sa_sigaction == crashHandler)
            continue;
        sigaction(sig, &sa, &g_previous[sig]);
    }
}

std::string takeRecordedCrash(const char* notePath) {
    if (!notePath || !notePath[0]) return {};
    std::FILE* f = std::fopen(notePath, "rb");
    if (!f) return {};
    // A note is a few short lines per fatal signal; more than this is not ours.
    std::string text(kMaxCrashNoteBytes, '\0');
    const size_t n = std::fread(text.data(), 1, text.size(), f);
    std::fclose(f);
    // Cuts the zero bytes beyond what was read, so an empty file gives "" just as a missing one
    // does.
    text.resize(n);
    // Removed once read so that the same crash is not returned twice; from here the caller holds
    // the text.
    std::remove(notePath);
    return text;
}

bool reportRecordedCrash(const char* notePath) {
    // An empty note counts as none: its file is removed, but the host is not told.
    if (takeRecordedCrash(notePath).empty()) return false;
    HostCalls::getInstance()->call(InterfaceProtocol::kSdkClass, "onNativeCrashed", "()V");
    return true;
}

std::string crashNotePath() { return AppInformation::getInstance()->writeablePath + "crash.txt"; }

std::string InitCrashReport() {
    const std::string note = crashNotePath();
    const std::string pending = note + kPendingSuffix;
    // A note not yet handed over (the scripts did not start last time) comes first.
    std::string text = takeRecordedCrash(pending.c_str());
    const std::string fresh = takeRecordedCrash(note.c_str());
    // Only a fresh note is announced; the pending text was announced by the start that first took
    // it.
    if (!fresh.empty()) HostCalls::getInstance()->call(InterfaceProtocol::kSdkClass, "onNativeCrashed", "()V");
    text += fresh;
    // The oldest bytes go first: 4000 pending and 300 fresh make 4300, so the first 204 are
    // erased.
    if (text.size() > kMaxCrashNoteBytes) text.erase(0, text.size() - kMaxCrashNoteBytes);
    // Kept aside until crashNoteDelivered(): a crash of this run writes a new note meanwhile.
    if (!text.empty()) {
        // Both parts go back as one file, because takeRecordedCrash has removed the files they
        // came from.
        if (std::FILE* f = std::fopen(pending.c_str(), "wb")) {
            std::fwrite(text.data(), 1, text.size(), f);
            std::fclose(f);
        }
    }
    AppInformation* info = AppInformation::getInstance();
    // Comes after the old note is taken, so that a block written by this run is not mixed up with
    // an earlier one.
    installCrashHandler(note.c_str(), info->getValue("APP_BUILD_NUM").c_str());
    return text;
}

void crashNoteDelivered() { std::remove((crashNotePath() + kPendingSuffix).c_str()); }

void initCoredump() {
    engine::log("initCoredump begin");
    struct rlimit limit {};
    limit.rlim_cur = RLIM_INFINITY;
    limit.rlim_max = RLIM_INFINITY;
    // Raising the hard limit needs privilege. When that is refused, getrlimit replaces the wish
    // with the real limits and the soft one is lifted to the hard one: soft 0 and hard 1000000
    // become 1000000 for both.
    if (setrlimit(RLIMIT_CORE, &limit) != 0 && getrlimit(RLIMIT_CORE, &limit) == 0) {
        limit.rlim_cur = limit.rlim_max;  // as far as the hard limit allows
        setrlimit(RLIMIT_CORE, &limit);
    }
    engine::log("initCoredump end");
}
