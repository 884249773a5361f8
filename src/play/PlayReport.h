// The play scene's figures in the run report (--report), totals over every game of the run:
// games, counters of the games, landings and how long the stack took to come to rest after
// each, the highest stack, pieces that escaped the container, items and undos used and the
// frame the last game ended on. See docs/play.md for the keys.
//
// Nothing here runs every frame: a game adds its counters when it ends or is left, and the
// report is built when asked for (the engine Report's provider "play", which runs at exit or
// when a test calls Report::refresh()).
#pragma once

class HelloWorld;

namespace plonko {

// Writes the totals of the finished games plus the game in progress (when not yet added).
void publishPlayReport(const HelloWorld* game);
// Adds a game to the run's totals once (game end, or leaving a game unfinished) and writes
// the report. Later calls for the same game change nothing.
void foldPlayReport(HelloWorld* game);
// Forgets the totals (a new launch, tests) and registers the report's provider.
void resetPlayReport();

}  // namespace plonko
