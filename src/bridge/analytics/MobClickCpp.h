// Our own analytics library behind the interface the game reports through.
//
// Every report is appended as one JSON line to "analytics.log" in the writable directory:
//   {"t":<seconds since 1970>,"call":"<name>", ...arguments by name...}
// Nothing is sent anywhere. Reports made before the start (doNotCallItFromYourCode) are kept
// (up to 256) and written right after the start line, so start-up reports such as the
// first-run coin bonus are not lost; reports after end() are dropped. Main thread only.
#pragma once

#include <string>

namespace umeng {

class MobClickCpp {
public:
    // Starts a session: remembers the application key and channel and writes a "start" line.
    static void doNotCallItFromYourCode(const char* appKey, const char* channelId);
    // Per-frame pump; the frame time is accumulated into the session length.
    static void mainloop(float dt);
    static void end();
    static void applicationDidEnterBackground();
    static void applicationWillEnterForeground();

    static void setLogEnabled(bool enabled);
    static void startLevel(const char* level);
    static void finishLevel(const char* level);
    static void failLevel(const char* level);
    static void eventWithAttributesString(const char* eventId, const char* attributes, int counter);
    static void use(const char* item, int amount, double price);
    static void bonus(double coin, int source);
    static void bonus(const char* item, int amount, double price, int source);
    static void profileSignIn(const char* puid, const char* provider = nullptr);

    // For tests and tools: whether a session is running and the log file it writes.
    static bool isStarted();
    static std::string logPath();
    // Back to the state before any start, dropping anything kept (tests).
    static void resetSession();
};

}  // namespace umeng
