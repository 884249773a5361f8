#include "play/PlayReport.h"

#include <algorithm>
#include <vector>

#include "engine/base/Report.h"
#include "engine/base/Value.h"
#include "play/HelloWorld.h"

namespace plonko {

namespace {

struct Totals {
    int games = 0, gamesOver = 0;
    long piecesDropped = 0, rowsCleared = 0, score = 0, luckyCoins = 0, landings = 0, piecesOutside = 0;
    int best = 0;
    float maxStackHeight = 0;
    std::vector<int> restFrames;
    int trash = 0, swap = 0, net = 0, undos = 0;
    long gameOverFrame = -1;
};

Totals& totals() {
    static Totals t;
    return t;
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
    t.restFrames.insert(t.restFrames.end(), s.restFrames.begin(), s.restFrames.end());
    t.trash += s.trashUsed;
    t.swap += s.swapUsed;
    t.net += s.netUsed;
    t.undos += s.undos;
    if (s.gameOverFrame >= 0) t.gameOverFrame = s.gameOverFrame;
}

void write(const Totals& t) {
    engine::Report* r = engine::Report::getInstance();
    r->setNumber("games", t.games);
    r->setNumber("games_over", t.gamesOver);
    r->setNumber("pieces_dropped", static_cast<double>(t.piecesDropped));
    r->setNumber("rows_cleared", static_cast<double>(t.rowsCleared));
    r->setNumber("score", static_cast<double>(t.score));
    r->setNumber("best", t.best);
    r->setNumber("lucky_coins", static_cast<double>(t.luckyCoins));
    r->setNumber("landings", static_cast<double>(t.landings));
    engine::ValueVector rest;
    rest.reserve(t.restFrames.size());
    for (int f : t.restFrames) rest.push_back(engine::Value(f));
    r->set("rest_frames", engine::Value(rest));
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
    Totals t = totals();
    add(t, game);
    write(t);
}

void foldPlayReport(HelloWorld* game) {
    if (!game) return;
    HelloWorld::Stats& s = game->statsForReport();
    if (!s.folded) {
        add(totals(), game);
        s.folded = true;
    }
    write(totals());
}

void resetPlayReport() { totals() = Totals(); }

}  // namespace plonko
