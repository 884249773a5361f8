#include "play/PlayReport.h"

#include "engine/base/Report.h"
#include "engine/base/Value.h"
#include "play/HelloWorld.h"

namespace plonko {

void publishPlayReport(const HelloWorld* game) {
    engine::Report* r = engine::Report::getInstance();
    const HelloWorld::Stats& s = game->getStats();
    r->setNumber("pieces_dropped", game->piecesDropped.getInt());
    r->setNumber("rows_cleared", game->rowsCleared.getInt());
    r->setNumber("score", game->score.getInt());
    r->setNumber("best", game->best.getInt());
    r->setNumber("lucky_coins", game->luckyCoins.getInt());
    r->setNumber("landings", s.landings);
    engine::ValueVector rest;
    rest.reserve(s.restFrames.size());
    for (int f : s.restFrames) rest.push_back(engine::Value(f));
    r->set("rest_frames", engine::Value(rest));
    r->setNumber("max_stack_height", static_cast<int>(s.maxStackHeight + 0.5f));
    r->setNumber("pieces_outside", s.piecesOutside);
    if (s.gameOverFrame < 0)
        r->setNull("game_over_frame");
    else
        r->setNumber("game_over_frame", static_cast<double>(s.gameOverFrame));
}

}  // namespace plonko
