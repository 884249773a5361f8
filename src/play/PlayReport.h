// The play scene's figures in the run report (--report): counters of the game, landings
// and how long the stack took to come to rest after each, the highest stack, pieces that
// escaped the container and the frame the game ended on.
#pragma once

class HelloWorld;

namespace plonko {

void publishPlayReport(const HelloWorld* game);

}  // namespace plonko
