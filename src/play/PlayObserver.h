// PlayObserver: the seam through which a game in the play scene is recorded or played back.
//
// The play scene calls the one installed observer (HelloWorld::playObserver, none by
// default) at fixed points of a game's life. The replay recorder keeps what it needs from
// them; the replay player uses them to put a recorded game's state back and to check that
// the game it plays goes the way the recording went. Observers never change the game
// except where a call says so (clockSeed).
//
// All calls come on the main thread.
#pragma once

class HelloWorld;

class PlayObserver {
public:
    enum class Item { Trash, Swap, Net, Undo };
    enum class End { Over, Left, Quit };

    virtual ~PlayObserver() = default;

    // Start of HelloWorld::init, before the scene reads any save record or draws any
    // random number.
    virtual void gameCreated(HelloWorld*) {}
    // The scene entered (its timers and listeners run from here); under a fade it enters
    // when the fade starts.
    virtual void gameEntered(HelloWorld*) {}
    // The scene is the running scene on its own (a fade into it has ended).
    virtual void gameSettled(HelloWorld*) {}
    // An item or the undo was used (after the use took effect).
    virtual void itemUsed(HelloWorld*, Item) {}
    // The random numbers are reseeded with the clock, by a play scene (`scene`) or outside a
    // game (null). `reseed` and `seed` hold what is about to happen; an observer may change
    // both (a replay gives back the recorded seed).
    virtual void clockSeed(HelloWorld* /*scene*/, bool& /*reseed*/, long& /*seed*/) {}
    // The game is over (results requested), was left from a panel, or its scene went away
    // while it was still running (Quit). Called once per game.
    virtual void gameEnded(HelloWorld*, End) {}
    // The host sent the application to the background or brought it back.
    virtual void hostBackground(bool /*background*/) {}
};
