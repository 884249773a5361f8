// Sound: maps the game's sound ids to files, keeps the player's two switches (music,
// effects) and drives the engine's simple audio engine. It also carries the host-activity
// wrappers and the analytics report routine, which every scene reaches through here.
//
// Sound ids: 100 background music, 1000..1025 effects; any other id names "null" (a file
// that does not exist, so nothing is heard). Files are "<name>.mp3" found through the
// search paths.
//
// Singleton<AudioHelper>::GetInstance(); never destroyed. Main thread only.
#pragma once

#include <string>

class AudioHelper {
public:
    static constexpr int kMusicId = 100;
    static constexpr int kFirstEffectId = 1000;

    // Reads both switches from save records 2 and 3; effects volume 1.0, music volume 0.5.
    AudioHelper();

    // File name of id: "<base>.mp3", or "null". The pointer is into one shared buffer and
    // is valid until the next call.
    const char* getFilename(int id);

    void preload();        // every effect from 1000 up, then music from 100 up
    void playBGM(int id);  // only with music on and nothing playing; loops, volume 0.5
    void stopBGM();
    void resumeBGM();             // only with music on
    void playEffect(int id);      // only with effects on
    void changeMute(bool music);  // flip a switch, save it, then mute()
    void mute();                  // apply both switches to the engine

    int getMusicSwitch() const { return _music; }
    int getEffectSwitch() const { return _effect; }

    // ---- analytics ----
    // Starts analytics: schedules the per-frame pump and calls the library's start with the
    // application key (value "analytics_app_key" of AppInformation, else the build setting)
    // and the host's channel.
    static void initStat();
    // One report. kind: 1 startLevel(name), 2 finishLevel(name), 3 failLevel(name),
    // 4 score event (a = score, b = rows), 5 use(name, a, b), 6 coin bonus(a, b),
    // 7 item bonus(name, a, b, c), 11 profileSignIn(name). Other kinds do nothing.
    static void talkingdata(int kind, int a, int b, int c, const std::string& name);
    // "key,value" entries joined by "|" in key order, for the kind-4 event.
    static std::string scoreAttributes(int score, int rows);

    // ---- host activity (com/corvane/plonko/AppActivity); skipped when the host lacks them ----
    static void showExit();           // host offers to quit
    static std::string getChannel();  // "official" when the host has none
    static void openUrl(const std::string& url);

private:
    int _music;
    int _effect;
    char _name[1024];
};
