// The platform protocol of this build: host SDK calls through the host-call registry
// (class InterfaceProtocol::kSdkClass) and answers through the message bridge.
// One instance, shareProtocolAndroid(). Main thread only, except the crash handler.
#pragma once

#include <cstddef>
#include <string>

#include "engine/base/Ref.h"
#include "framework/InterfaceProtocol.h"

class ProtocolAndroid : public InterfaceProtocol, public engine::Ref {
public:
    // Selector group of the bridge callbacks.
    static constexpr const char* kSelectorGroup = "Protocl";

    static ProtocolAndroid* shareProtocolAndroid();

    void login() override;
    void registerScriptHandlers(const std::string& name, int handler) override;
    void loginOut() override;
    void setAppId(int id) override;
    void setAppKey(const std::string& key) override;
    void initialize() override;
    bool isLogin() override;
    void enterPlatform(int n) override;
    void showToolBar() override;
    void callOCFunctionWithName_oneParam_noBack(const std::string& name, const engine::Value& params) override;
    void callOCFunctionWithName_noParam_noBack(const std::string& name) override;
    engine::Value callOCFunctionWithName_oneParam_oneBack(const std::string& name,
                                                          const engine::Value& params) override;
    std::string callStringFuncWithParam(const std::string& name, const engine::Value& params) override;
    int callIntFuncWithParam(const std::string& name, const engine::Value& params) override;
    bool callBoolFuncWithParam(const std::string& name, const engine::Value& params) override;
    float callFloatFuncWithParam(const std::string& name, const engine::Value& params) override;

    // From the message bridge.
    void receiveCallBack(const engine::Value& params);
    void receiveLoginInfo(const engine::Value& params);
    void loginResult(const engine::ValueMap& params);

    // The host's crash text (handleCrash native): to the script function "handleCrash".
    void sendCrashReport(const std::string& text);
    // The host's "getSDCardPath", or "".
    std::string getSDcardPath();
    // The dictionary kept by the last "setCrashInfo" message.
    const engine::Value& getCrashInfo() const { return _crashInfo; }

    // Forgets handlers, listener, crash info and bridge registrations (tests only).
    void resetForTests();

private:
    ProtocolAndroid() = default;
    ~ProtocolAndroid() override = default;

    bool _callbackSelectorRegistered = false;
    engine::Value _crashInfo;
};

// Posts `data` to `url` (http or https only) on the calling thread, 10 s timeout,
// answer discarded. True when the transfer succeeded.
bool sdkSendToServer(const std::string& url, const std::string& data);

// Crash reports.
//
// The note of a crash is a few lines in the writable directory (crashNotePath(),
// "crash.txt"): "signal <n>", "build <id>", "time <unix seconds>", one block per fatal
// signal. The handler does only async-signal-safe work (open/write/close of the note, a
// line on standard error, sigaction, raise) and then hands the signal to the previous
// handler. Nothing is sent from inside the handler: the next start finds the note.
constexpr size_t kMaxCrashNoteBytes = 4096;
std::string crashNotePath();
// Takes the note of an earlier run (and tells the host's "onNativeCrashed" about it) and
// installs the handler for SIGILL, SIGABRT, SIGBUS, SIGFPE, SIGSEGV and SIGPIPE, keeping
// the previous handlers. Returns the earlier note's text, "" when none; the caller hands it
// to the scripts once they run and then calls crashNoteDelivered(). Until then the text
// waits in crashNotePath() + kPendingSuffix, so a run whose scripts never start loses
// nothing: the next start returns it again (before any newer note).
constexpr const char* kPendingSuffix = ".pending";
std::string InitCrashReport();
void crashNoteDelivered();
// The handler with an explicit note path and build id (both copied; tests use it).
void installCrashHandler(const char* notePath, const char* buildId = nullptr);
// The text of a note (at most kMaxCrashNoteBytes), removing the file; "" when none.
std::string takeRecordedCrash(const char* notePath);
// Tells the host about a crash recorded by an earlier run and removes the note. True when
// there was one.
bool reportRecordedCrash(const char* notePath);
// Raises the core-file size limit as far as allowed.
void initCoredump();

extern "C" void Java_com_platform_main_sdk_base_InterfaceAndroid_handleCrash(const char* text);
