// What happened to a damaged database of the player's, told to the debug log and, once per
// run, to the player.
//
// The stores (the save store, the scripts' player database, the setting database) call
// reportStoreIncident after they set a damaged file aside. Every incident goes to the
// engine log and to the log sink (the framework's debug log, once it exists; lines reported
// before it is installed are handed to it when it is). The first incident that concerns the
// player's progress in a run is also shown to the player, in the game's language: through
// the host's message box ("com/norvik/framework/AppInformation" showMessageBox) when the
// host has one (the desktop), as a log line otherwise (headless).
#pragma once

#include <functional>
#include <string>

namespace engine {

struct StoreIncident {
    enum class Outcome {
        Recovered,        // every record that was there is in the new file
        PartlyRecovered,  // some records could not be read back
        NotRecovered,     // nothing could be read back
    };
    std::string store;   // which store: "save", "player database", "settings"
    std::string file;    // the file that was damaged
    std::string keptAs;  // where the damaged copy now is (empty: nothing to keep)
    std::string what;    // what was wrong, for the log
    int recovered = 0;   // records in the new file
    Outcome outcome = Outcome::Recovered;
    bool aboutProgress = true;  // false: only the log hears of it (the settings)
};

void reportStoreIncident(const StoreIncident& incident);

// Where the lines for the debug log go. Null: only the engine log.
void setStoreLogSink(std::function<void(const std::string&)> sink);

// The player notice and its title in a language ("zh..." Chinese, anything else English).
std::string storeNoticeText(StoreIncident::Outcome outcome, const std::string& language);
std::string storeNoticeTitle(const std::string& language);

// How many notices the player was shown this run (0 or 1); tests reset it.
int storeNoticesShown();
void resetStoreNoticesForTests();

}  // namespace engine
