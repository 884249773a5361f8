/*
 * Plays recorded games through the live play scene and judges them against what the recording
 * stored. beforeFrame() drives it: it starts the game at _index, closes one whose recording has
 * run out, and feeds the events due for the coming frame to the director. The scene answers
 * through the observer callbacks, which check item uses, hand out recorded reseed values and close
 * the game when it ends. Inputs, items and reseeds walk the same event list with separate cursors.
 * finish() stores the result and leaves the stage at Done; _index moves on at the next
 * beforeFrame(), so game() still names the finished game until then.
 */
#include "replay/ReplayPlayer.h"

#include "engine/base/Clock.h"
#include "engine/base/Log.h"
#include "engine/base/Report.h"
#include "engine/core/Director.h"
#include "engine/core/GLView.h"
#include "engine/core/Scene.h"
#include "engine/platform/Application.h"
#include "persist/SaveHelper.h"
#include "engine/base/Singleton.h"
#include "play/HelloWorld.h"
#include "replay/BuildId.h"
#include "replay/StateHash.h"

using namespace engine;

namespace plonko::replay {

namespace {
// Owned here: install() creates it and uninstall() deletes it, so a pointer from instance() is
// good until either is called.
ReplayPlayer* g_player = nullptr;
}

// The player keeps its own copy of the replay, so the caller's may go away afterwards.
ReplayPlayer* ReplayPlayer::install(const Replay& replay) {
    uninstall();
    g_player = new ReplayPlayer(replay);
    HelloWorld::playObserver = g_player;
    return g_player;
}

void ReplayPlayer::uninstall() {
    if (!g_player) return;
    // Another observer may have taken the place since; it stays, and the pointer is cleared only
    // when it would dangle.
    if (HelloWorld::playObserver == g_player) HelloWorld::playObserver = nullptr;
    delete g_player;
    g_player = nullptr;
}

ReplayPlayer* ReplayPlayer::instance() { return g_player; }

std::string ReplayPlayer::buildWarning() const {
    const std::string here = buildIdentity();
    if (_replay.build == here) return std::string();
    return "this replay was recorded by build " + (_replay.build.empty() ? std::string("(none)") : _replay.build) +
           ", this is " + here + "; it may not play out the same";
}

// The size comparison keeps this false while games are still to be played; a replay without games
// does not match either.
bool ReplayPlayer::matches() const {
    if (_results.size() != _replay.games.size() || _results.empty()) return false;
    for (const Result& r : _results)
        if (!r.matches) return false;
    return true;
}

// game() indexes by _index, so finished() has to be asked first. On false, w and h are left as
// they were.
bool ReplayPlayer::viewSize(float& w, float& h) const {
    if (finished()) return false;
    w = game().viewWidth;
    h = game().viewHeight;
    return true;
}

// Counts from _base, so it means something only once startGame() has set that: a director total of
// 1500 with a base of 1200 is frame 300.
uint32_t ReplayPlayer::frameNow() const { return Director::getInstance()->getTotalFrames() - _base; }

// Keeps the first reason, since later differences usually follow from it. Before the game runs, as
// when its set-up asks for a reseed, _base is not yet this game's and the frame is given as 0.
void ReplayPlayer::diverge(const std::string& why) {
    if (_current.divergedAt >= 0) return;
    _current.divergedAt = _stage == Stage::Running ? static_cast<long>(frameNow()) : 0;
    _current.note = why;
}

void ReplayPlayer::startGame() {
    const Game& g = game();
    SaveHelper* s = Singleton<SaveHelper>::GetInstance();
    s->currentLevel = g.level;
    for (const auto& [id, value] : g.records) s->saveInt(id, value);
    s->useNet = g.netArmed;
    s->isPaused = g.paused;
    HelloWorld::setTutorialSkipped(g.skipTutorial);
    Director* d = Director::getInstance();
    if (GLView* view = d->getOpenGLView()) {
        const Size f = view->getFrameSize();
        if (f.width != g.viewWidth || f.height != g.viewHeight) view->setFrameSize(g.viewWidth, g.viewHeight);
    }
    // A simulated clock (headless) shows the game's own date, as when it was played.
    if (auto* sim = dynamic_cast<SimulatedClock*>(Clock::get())) sim->setTime(static_cast<double>(g.startTime));

    // Cleared before the scene is made, because clockSeed() can already advance _seedCursor or
    // record a divergence during its set-up.
    _current = Result();
    _cursor = _itemCursor = _seedCursor = 0;
    _scene = nullptr;
    // Set right before the scene is made; a number drawn in between would shift the whole
    // sequence.
    setRandomState(g.random);
    // While this is set, gameCreated() takes the scene as the replay's own. Scenes the game makes
    // at other times are not adopted, and their callbacks are turned away.
    _creating = true;
    Scene* scene = HelloWorld::createScene();
    _creating = false;
    // The stage is still Idle here, so the step from Done that advances _index will not happen and
    // it is done by hand. The next beforeFrame() then tries the following game; this result keeps
    // matches at false.
    if (!scene || !_scene) {
        _current.note = "the play scene could not be made";
        _current.how = "cut";
        _results.push_back(_current);
        ++_index;
        return;
    }
    // The scene enters at the start of the coming frame, as it did when recorded.
    _base = d->getTotalFrames();
    // Has to come before the scene enters, as gameEntered() ignores calls at any other stage.
    _stage = Stage::Running;
    d->replaceScene(scene, g.fade);
}

// Must be called while the stage is Running, so that diverge() notes the real frame. The checks go
// from coarse to fine (ending and frame, counts, state hash), so the note names the plainest
// difference.
void ReplayPlayer::finish(const std::string& how) {
    const Game& g = game();
    Result& r = _current;
    r.how = how;
    r.frames = frameNow();
    if (_scene) {
        r.score = _scene->score.getInt();
        r.rowsCleared = _scene->rowsCleared.getInt();
        r.piecesDropped = _scene->piecesDropped.getInt();
        r.stateHash = stateHashText(_scene);
    }
    const GameEnd& e = g.end;
    if (!e.present) {
        diverge("the recording stops before its game ended");
    } else if (how != e.how || r.frames != e.frame) {
        diverge("the game ended (" + how + ") at frame " + std::to_string(r.frames) + ", the recording (" + e.how +
                ") at frame " + std::to_string(e.frame));
    } else if (r.score != e.score || r.rowsCleared != e.rowsCleared || r.piecesDropped != e.piecesDropped) {
        diverge("score, rows or pieces differ from the recording");
    } else if (r.stateHash != e.stateHash) {
        diverge("the final state differs from the recording");
    }
    // Straying during play fails the game even when its final numbers agree.
    r.matches = r.divergedAt < 0;
    _results.push_back(r);
    _stage = Stage::Done;
    _scene = nullptr;
}

float ReplayPlayer::beforeFrame() {
    float dt = kFixedDt;
    // Falls through to the Idle step below, so the next game starts in this same call.
    if (_stage == Stage::Done) {
        _stage = Stage::Idle;
        ++_index;
    }
    if (finished()) return dt;
    if (_stage == Stage::Idle) startGame();
    if (_stage != Stage::Running) return dt;

    const Game& g = game();
    const uint32_t now = frameNow();
    if (g.end.present) {
        // A game that ran past its recorded end has strayed; one that was cut off by the end of
        // the program (quit) ends when the recording did.
        if ((g.end.how == "quit" && now >= g.end.frame) || now > g.end.frame) {
            // With an end at frame 1834, a "quit" game is closed at 1834 and can match. An "over"
            // game may still end by itself during 1834; if it is open at 1835 it is closed as
            // "running", which counts as a divergence.
            finish(g.end.how == "quit" && now == g.end.frame ? "quit" : "running");
            return dt;
        }
    } else if (_cursor >= g.events.size() && (g.events.empty() || now > g.events.back().frame)) {
        // The frame of the last event is still played: with that event at frame 50, the game is
        // closed at 51.
        finish("cut");
        return dt;
    }

    Director* d = Director::getInstance();
    // _cursor carries over between calls and relies on events being in frame order. At frame 10,
    // events of frames 9 and 10 are applied and one of frame 12 waits.
    for (; _cursor < g.events.size() && g.events[_cursor].frame <= now; ++_cursor) {
        const Event& e = g.events[_cursor];
        switch (e.kind) {
            case Event::Kind::TouchBegan: d->queueTouch(EventTouch::EventCode::BEGAN, e.slot, Vec2(e.x, e.y)); break;
            case Event::Kind::TouchMoved: d->queueTouch(EventTouch::EventCode::MOVED, e.slot, Vec2(e.x, e.y)); break;
            case Event::Kind::TouchEnded: d->queueTouch(EventTouch::EventCode::ENDED, e.slot, Vec2(e.x, e.y)); break;
            case Event::Kind::TouchCancelled:
                d->queueTouch(EventTouch::EventCode::CANCELLED, e.slot, Vec2(e.x, e.y));
                break;
            case Event::Kind::Key: d->queueKey(static_cast<EventKeyboard::KeyCode>(e.slot), e.pressed); break;
            case Event::Kind::Accel: {
                Acceleration a;
                a.x = e.ax;
                a.y = e.ay;
                a.z = e.az;
                a.timestamp = e.at;
                d->queueAcceleration(a);
                break;
            }
            // Holds for this frame alone; the next call starts from kFixedDt again.
            case Event::Kind::Delta: dt = e.dt; break;
            case Event::Kind::Random: setRandomState(e.random); break;
            case Event::Kind::View:
                if (GLView* view = d->getOpenGLView()) view->setFrameSize(e.x, e.y);
                break;
            case Event::Kind::Background:
            case Event::Kind::Foreground:
                if (Application* app = Application::getInstance()) {
                    if (e.kind == Event::Kind::Background)
                        app->applicationDidEnterBackground();
                    else
                        app->applicationWillEnterForeground();
                }
                break;
            case Event::Kind::Item:    // checked when the game uses one
            case Event::Kind::Reseed:  // given when the game asks
                break;
        }
    }
    return dt;
}

void ReplayPlayer::gameCreated(HelloWorld* scene) {
    if (_creating) _scene = scene;
}

void ReplayPlayer::gameEntered(HelloWorld* scene) {
    if (scene != _scene || _stage != Stage::Running) return;
    // Event frames count from the scene's entry, so a late entry would put the inputs at the wrong
    // moments of the game.
    if (Director::getInstance()->getTotalFrames() != _base) diverge("the game's scene entered late");
}

// Item events are not queued as input: the replayed touches and keys should bring the use about,
// and this checks that it came. Uses are compared in order, and a mismatched one is consumed too.
void ReplayPlayer::itemUsed(HelloWorld* scene, Item item) {
    if (scene != _scene || _stage != Stage::Running) return;
    const auto& ev = game().events;
    while (_itemCursor < ev.size() && ev[_itemCursor].kind != Event::Kind::Item) ++_itemCursor;
    if (_itemCursor >= ev.size()) {
        diverge(std::string("the game used an item the recording does not have (") + itemName(static_cast<int>(item)) +
                ")");
        return;
    }
    const Event& e = ev[_itemCursor++];
    if (e.slot != static_cast<int>(item) || e.frame != frameNow())
        diverge(std::string("the game used ") + itemName(static_cast<int>(item)) + " at frame " +
                std::to_string(frameNow()) + ", the recording " + itemName(e.slot) + " at frame " +
                std::to_string(e.frame));
}

// Also called during set-up, when the stage is not yet Running, so only Done is turned away. Seeds
// are handed out by order; their frames are not compared.
void ReplayPlayer::clockSeed(HelloWorld* scene, bool& reseed, long& seed) {
    if (!scene) return;  // outside a game (the results screen): the game's own start state covers it
    if (scene != _scene || _stage == Stage::Done) {
        reseed = false;  // a scene the replay did not start (a retry it replaces) leaves the numbers alone
        return;
    }
    const Game& g = game();
    if (!g.clockReseeding) {
        reseed = false;
        return;
    }
    const auto& ev = g.events;
    while (_seedCursor < ev.size() && ev[_seedCursor].kind != Event::Kind::Reseed) ++_seedCursor;
    if (_seedCursor >= ev.size()) {
        reseed = false;
        diverge("the game reseeded more often than the recording");
        return;
    }
    reseed = true;
    seed = ev[_seedCursor++].seed;
}

void ReplayPlayer::gameEnded(HelloWorld* scene, End how) {
    if (scene != _scene || _stage != Stage::Running) return;
    finish(how == End::Over ? "over" : how == End::Left ? "left" : "quit");
}

// Totals cover finished games, while state_hash is that of the last one. A game that did not stray
// has an empty diverged_at.
void ReplayPlayer::fillReport() const {
    Report* r = Report::getInstance();
    long long score = 0, rows = 0, pieces = 0;
    ValueVector games;
    for (const Result& res : _results) {
        score += res.score;
        rows += res.rowsCleared;
        pieces += res.piecesDropped;
        ValueMap m;
        m["score"] = Value(res.score);
        m["rows_cleared"] = Value(res.rowsCleared);
        m["pieces_dropped"] = Value(res.piecesDropped);
        m["state_hash"] = Value(res.stateHash);
        m["end"] = Value(res.how);
        m["frames"] = Value(static_cast<long long>(res.frames));
        m["matches"] = Value(res.matches);
        m["diverged_at"] = res.divergedAt >= 0 ? Value(static_cast<long long>(res.divergedAt)) : Value();
        if (!res.note.empty()) m["note"] = Value(res.note);
        games.push_back(Value(std::move(m)));
    }
    r->set("replay_games", Value(std::move(games)));
    r->set("replay_matches", Value(matches()));
    r->set("replay_build", Value(_replay.build));
    r->set("replay_build_matches", Value(buildWarning().empty()));
    r->set("state_hash", _results.empty() ? Value() : Value(_results.back().stateHash));
    r->setNumber("score", static_cast<double>(score));
    r->setNumber("rows_cleared", static_cast<double>(rows));
    r->setNumber("pieces_dropped", static_cast<double>(pieces));
}

}  // namespace plonko::replay
