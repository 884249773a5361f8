#include "play/PlayReport.h"

#include <algorithm>
#include <vector>

#include "engine/base/Report.h"
#include "engine/base/Value.h"
#include "persist/SaveHelper.h"
#include "engine/base/Singleton.h"
#include "play/HelloWorld.h"

namespace plonko {

namespace {

// The run's counters: a fixed set of numbers, cheap to copy.
struct Totals {
    int games = 0, gamesOver = 0;
    long piecesDropped = 0, rowsCleared = 0, score = 0, luckyCoins = 0, landings = 0, piecesOutside = 0;
    int best = 0;
    float maxStackHeight = 0;
    int trash = 0, swap = 0, net = 0, undos = 0;
    long gameOverFrame = -1;
};

Totals& totals() {
    static Totals t;
    return t;
}

// Frames to rest of every landing of the finished games, in order: one entry per landing,
// so it is kept apart from the counters and never copied.
std::vector<int>& runRestFrames() {
    static std::vector<int> v;
    return v;
}

void add(Totals& t, const HelloWorld* g) {
    const HelloWorld::Stats& s = g->getStats();
    ++t.games;
    if (g->isGameOver()) ++t.gamesOver;
    t.piecesDropped += g->piecesDropped.getInt();
    t.rowsCleared += g->rowsCleared.getInt();
    t.score += g->score.getInt();
    t.luckyCoins += g->luckyCoins.getInt();
    t.landings += s.landings;
    t.piecesOutside += s.piecesOutside;
    t.best = std::max(t.best, g->best.getInt());
    t.maxStackHeight = std::max(t.maxStackHeight, s.maxStackHeight);
    t.trash += s.trashUsed;
    t.swap += s.swapUsed;
    t.net += s.netUsed;
    t.undos += s.undos;
    if (s.gameOverFrame >= 0) t.gameOverFrame = s.gameOverFrame;
}

// The rest frames listed are the run's, then `more` (the game in progress) when given.
void write(const Totals& t, const std::vector<int>* more = nullptr) {
    const std::vector<int>* rest = &runRestFrames();
    engine::Report* r = engine::Report::getInstance();
    r->setNumber("games", t.games);
    r->setNumber("games_over", t.gamesOver);
    r->setNumber("pieces_dropped", static_cast<double>(t.piecesDropped));
    r->setNumber("rows_cleared", static_cast<double>(t.rowsCleared));
    r->setNumber("score", static_cast<double>(t.score));
    r->setNumber("best", t.best);
    r->setNumber("lucky_coins", static_cast<double>(t.luckyCoins));
    r->setNumber("landings", static_cast<double>(t.landings));
    engine::ValueVector list;
    list.reserve(rest->size() + (more ? more->size() : 0));
    for (int f : *rest) list.push_back(engine::Value(f));
    if (more)
        for (int f : *more) list.push_back(engine::Value(f));
    r->set("rest_frames", engine::Value(std::move(list)));
    r->setNumber("max_stack_height", static_cast<int>(t.maxStackHeight + 0.5f));
    r->setNumber("pieces_outside", static_cast<double>(t.piecesOutside));
    engine::ValueMap items;
    items["trash"] = engine::Value(t.trash);
    items["swap"] = engine::Value(t.swap);
    items["net"] = engine::Value(t.net);
    r->set("items_used", engine::Value(items));
    r->setNumber("undos", t.undos);
    if (t.gameOverFrame < 0)
        r->setNull("game_over_frame");
    else
        r->setNumber("game_over_frame", static_cast<double>(t.gameOverFrame));
}

}  // namespace

void publishPlayReport(const HelloWorld* game) {
    if (!game || game->getStats().folded) {
        write(totals());
        return;
    }
    // The run's counters plus this game's (a handful of numbers).
    Totals t = totals();
    add(t, game);
    write(t, &game->getStats().restFrames);
}

void foldPlayReport(HelloWorld* game) {
    if (!game) return;
    HelloWorld::Stats& s = game->statsForReport();
    if (!s.folded) {
        add(totals(), game);
        runRestFrames().insert(runRestFrames().end(), s.restFrames.begin(), s.restFrames.end());
        s.folded = true;
    }
    write(totals());
}

void resetPlayReport() {
    totals() = Totals();
    std::vector<int>().swap(runRestFrames());
    // Built when the report is asked for (at exit, or by a test), from whichever play scene
    // is up: never every frame, as the list of landings grows with the run.
    engine::Report::getInstance()->setProvider(
        "play", [] { publishPlayReport(Singleton<SaveHelper>::GetInstance()->getGame()); });
}

}  // namespace plonko
