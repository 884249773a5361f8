// Calls between the game and its host activity, class com/corvane/plonko/AppActivity.
//
// Outgoing calls go through the engine's host-call registry; a method the host has not
// registered is skipped. The natives are plain functions the host invokes on the main
// thread.
#pragma once

#include <functional>
#include <string>

namespace HostActivity {

constexpr const char* kClass = "com/corvane/plonko/AppActivity";
constexpr const char* kRtnActivitySig = "()Ljava/lang/Object;";
constexpr const char* kShowExitSig = "()V";
constexpr const char* kGetChannelSig = "()Ljava/lang/String;";
constexpr const char* kOpenUrlSig = "(Ljava/lang/String;)V";

// The running activity (rtnActivity); false when the host offers none.
bool hasActivity();
// showExit on the running activity; false when skipped.
bool showExit();
// getChannel; "official" when the host has none or answers an empty text.
std::string getChannel();
// openUrl; false when skipped. Only web addresses are sent (isWebAddress).
bool openUrl(const std::string& url);
// "http://" or "https://" (any case) and no control characters.
bool isWebAddress(const std::string& url);

// What exitApp does after ending analytics: ends the engine's director unless a host or a
// test installs something else (nullptr restores that).
using ExitHandler = std::function<void()>;
void setExitHandler(ExitHandler handler);

}  // namespace HostActivity

// ---- natives of the activity class, called by the host ----
// Analytics end, then the director ends (see setExitHandler).
void exitApp();
// Host code 0, 1, 2 -> network type 1 (none), 3 (mobile), 2 (Wi-Fi) of AppInformation;
// other codes are ignored.
void setNetWorkType(int code);
// Game-service sign-in flag of the save records = (state == 1).
void switchLoginNative(int state);
