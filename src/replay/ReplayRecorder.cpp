/*
 * Writes games out as replay text while they are played, so a game cut off midway still leaves its
 * lines behind. gameCreated() notes the starting conditions in _pending; gameEntered() makes that
 * the _active game, opens its own file and writes its settings. From then on the input listeners,
 * tick() and the scene callbacks pass events to add(), which stamps the frame and writes to both
 * the game's file and the session file, where they are open. gameEnded() adds the end line, closes
 * the game's file and lets keep() update the level's best game and remove old ones.
 */
#include "replay/ReplayRecorder.h"

#include <algorithm>
#include <filesystem>
#include <memory>
#include <system_error>

#include "engine/base/Clock.h"
#include "engine/base/Log.h"
#include "engine/core/Director.h"
#include "engine/core/EventDispatcher.h"
#include "engine/core/EventListener.h"
#include "engine/core/GLView.h"
#include "engine/core/Scheduler.h"
#include "engine/core/Touch.h"
#include "engine/core/Transition.h"
#include "persist/SaveHelper.h"
#include "engine/base/Singleton.h"
#include "play/HelloWorld.h"
#include "replay/BuildId.h"
#include "replay/StateHash.h"

namespace fs = std::filesystem;
using namespace engine;

namespace plonko::replay {

namespace {

// The installed recorder, owned here: uninstall deletes it (never a destructor at exit, which
// would run after the director it unschedules from).
ReplayRecorder* g_recorder = nullptr;
// Before everything else, so the recorder sees each input as it was dispatched.
constexpr int kListenerPriority = -1000000;

SaveHelper* save() { return Singleton<SaveHelper>::GetInstance(); }

// game-000042.plr -> 42; 0 for other names.
int sequenceOf(const std::string& name) {
    // Fifteen characters are "game-" (5), six digits and ".plr" (4). The length is tested first
    // because substr(11) throws on a name shorter than that.
    if (name.size() != 15 || name.rfind("game-", 0) != 0 || name.substr(11) != ".plr") return 0;
    int n = 0;
    for (size_t i = 5; i < 11; ++i) {
        if (name[i] < '0' || name[i] > '9') return 0;
        n = n * 10 + (name[i] - '0');
    }
    return n;
}

// The padding gives the fixed length sequenceOf() insists on, so numbers up to 999999 read back.
std::string sequenceName(int n) {
    char buf[32];
    std::snprintf(buf, sizeof buf, "game-%06d.plr", n);
    return buf;
}

// Without a view, this falls back to the same size a Game has by default.
Size frameSize() {
    GLView* v = Director::getInstance()->getOpenGLView();
    return v ? v->getFrameSize() : Size(720, 1280);
}

}  // namespace

// The earlier recorder is gone even when this fails. The new one stays in the unique_ptr until
// nothing can fail any more, so an early return deletes it and leaves no recorder installed.
bool ReplayRecorder::install(const Options& options, std::string& error) {
    uninstall();
    std::unique_ptr<ReplayRecorder> r(new ReplayRecorder(options));
    if (!options.recordPath.empty()) {
        r->_recordFile = std::fopen(options.recordPath.c_str(), "wb");
        if (!r->_recordFile) {
            error = "cannot write the replay file " + options.recordPath;
            return false;
        }
        std::fputs(headerText(buildIdentity()).c_str(), r->_recordFile);
        std::fflush(r->_recordFile);
    }
    if (!options.replaysDir.empty()) {
        std::error_code ec;
        // With the error code, failures here do not throw; a directory that cannot be opened
        // counts as holding no games.
        fs::create_directories(options.replaysDir, ec);
        // Numbering goes on above the highest file found: with 41 and 42 present, the next is 43.
        // Gaps are not refilled, so a higher number means a newer game, which keep() relies on.
        for (const auto& entry : fs::directory_iterator(options.replaysDir, ec))
            r->_nextSequence = std::max(r->_nextSequence, sequenceOf(entry.path().filename().string()) + 1);
    }
    g_recorder = r.release();
    HelloWorld::playObserver = g_recorder;
    return true;
}

void ReplayRecorder::uninstall() {
    if (!g_recorder) return;
    if (HelloWorld::playObserver == g_recorder) HelloWorld::playObserver = nullptr;
    delete g_recorder;
    g_recorder = nullptr;
}

ReplayRecorder* ReplayRecorder::instance() { return g_recorder; }

ReplayRecorder::ReplayRecorder(const Options& options) : _options(options) {}

// The scheduled tick and the listeners' callbacks hold this object's pointer, so they are taken
// down before it goes. release() balances the retain() in ensureListeners(). A game still active
// gets no end line and reads as cut off.
ReplayRecorder::~ReplayRecorder() {
    Director* d = Director::getInstance();
    d->getScheduler()->unschedule("replay_recorder", this);
    for (EventListener* l : _listeners) {
        if (l->isRegistered()) d->getEventDispatcher()->removeEventListener(l);
        l->release();
    }
    if (_active && _active->own) std::fclose(_active->own);
    if (_recordFile) std::fclose(_recordFile);
}

uint32_t ReplayRecorder::frameNow() const {
    if (!_active) return 0;
    return Director::getInstance()->getTotalFrames() - _active->base;
}

// Either file may be absent. The text may stay in the stdio buffers until flush(), which tick()
// calls, so many events in one frame cost one flush.
void ReplayRecorder::write(const std::string& text) {
    if (_active && _active->own) std::fputs(text.c_str(), _active->own);
    if (_recordFile) std::fputs(text.c_str(), _recordFile);
    _dirty = true;
}

void ReplayRecorder::flush() {
    if (!_dirty) return;
    if (_active && _active->own) std::fflush(_active->own);
    if (_recordFile) std::fflush(_recordFile);
    _dirty = false;
}

// Events outside a game are dropped. The file holds frame differences, so lastFrame must follow
// each write: events at frames 120 and 125 put a 5 on the second line.
void ReplayRecorder::add(Event e) {
    if (!_active) return;
    e.frame = frameNow();
    write(eventText(e, _active->lastFrame));
    _active->lastFrame = e.frame;
}

// Nothing is written yet, since a scene may be made and not entered. A second scene made before
// that replaces the first in _pending.
void ReplayRecorder::gameCreated(HelloWorld* scene) {
    auto r = std::make_unique<Recording>();
    r->scene = scene;
    Game& g = r->game;
    SaveHelper* s = save();
    // A level outside 1 to 3 is recorded as the nearest one, so 0 becomes 1 and 5 becomes 3.
    g.level = std::clamp(s->currentLevel, 1, 3);
    g.startTime = static_cast<long long>(Clock::now());
    g.random = currentRandomState();
    const Size view = frameSize();
    g.viewWidth = view.width;
    g.viewHeight = view.height;
    g.clockReseeding = HelloWorld::isClockReseeding();
    g.skipTutorial = HelloWorld::isTutorialSkipped();
    g.netArmed = s->useNet;
    g.paused = s->isPaused;
    for (int id : recordedSaveIds()) g.records[id] = s->loadInt(id);
    // The best score's id depends on the level, so it cannot be in the fixed list.
    g.records[SaveId::kBestScoreBase + g.level] = s->loadInt(SaveId::kBestScoreBase + g.level);
    _pending = std::move(r);
}

void ReplayRecorder::gameEntered(HelloWorld* scene) {
    if (!_pending || _pending->scene != scene) return;
    if (_active) gameEnded(_active->scene, End::Quit);  // cannot happen: a game ends before the next enters
    _active = std::move(_pending);
    Recording& r = *_active;
    Director* d = Director::getInstance();
    r.entered = true;
    r.base = d->getTotalFrames();
    // Under a transition the running scene is the transition itself, and its duration is the fade
    // the player must repeat. Otherwise fade stays 0.
    if (auto* t = dynamic_cast<TransitionScene*>(d->getRunningScene())) r.game.fade = t->getDuration();
    // The net is read when play begins; a launch may arm it after making the scene.
    r.game.netArmed = save()->useNet;
    const Size view = frameSize();
    r.viewW = view.width;
    r.viewH = view.height;

    if (!_options.replaysDir.empty()) {
        r.ownPath = (fs::path(_options.replaysDir) / sequenceName(_nextSequence++)).string();
        // If this fails, own stays null: the session file still gets the game, and gameEnded()
        // skips keep().
        r.own = std::fopen(r.ownPath.c_str(), "wb");
        if (!r.own)
            log("replay: cannot write %s; this game is not kept", r.ownPath.c_str());
        else
            std::fputs(headerText(buildIdentity()).c_str(), r.own);
        _lastGamePath = r.ownPath;
    }
    // Set aside because the settings lines must come first in the file. add() then stamps them
    // with frame 0, as base has just been set.
    std::vector<Event> early = std::move(r.game.events);  // reseeds during the scene's set-up
    r.game.events.clear();
    write(gameHeaderText(r.game));
    for (const Event& e : early) add(e);
    ++_gamesRecorded;
    ensureListeners();
    Scheduler* sch = d->getScheduler();
    // The schedule outlives a single game, so it is set up once and found again by its key.
    if (!sch->isScheduled("replay_recorder", this))
        sch->schedule([this](float dt) { tick(dt); }, this, 0.0f, false, "replay_recorder");
    flush();
}

void ReplayRecorder::gameSettled(HelloWorld* scene) {
    if (!_active || _active->scene != scene) return;
    Event e;
    e.kind = Event::Kind::Random;
    e.random = currentRandomState();
    add(e);
    flush();
}

void ReplayRecorder::itemUsed(HelloWorld* scene, Item item) {
    if (!_active || _active->scene != scene) return;
    Event e;
    e.kind = Event::Kind::Item;
    e.slot = static_cast<int>(item);
    add(e);
}

// Only listens: reseed and seed are left as the game had them. During set-up the game has no file
// yet, so the event waits in _pending for gameEntered().
void ReplayRecorder::clockSeed(HelloWorld* scene, bool& reseed, long& seed) {
    if (!reseed || !scene) return;
    Event e;
    e.kind = Event::Kind::Reseed;
    e.seed = seed;
    if (_pending && _pending->scene == scene)
        _pending->game.events.push_back(e);
    else if (_active && _active->scene == scene)
        add(e);
}

void ReplayRecorder::hostBackground(bool background) {
    if (!_active) return;
    Event e;
    e.kind = background ? Event::Kind::Background : Event::Kind::Foreground;
    add(e);
    // Flushed now rather than left to tick(), as frames may stop while the program is in the
    // background.
    flush();
}

void ReplayRecorder::gameEnded(HelloWorld* scene, End how) {
    if (_pending && _pending->scene == scene) {
        _pending.reset();  // never entered: nothing was played
        return;
    }
    if (!_active || _active->scene != scene) return;
    GameEnd end;
    end.present = true;
    end.how = how == End::Over ? "over" : how == End::Left ? "left" : "quit";
    end.frame = frameNow();
    end.score = scene->score.getInt();
    end.rowsCleared = scene->rowsCleared.getInt();
    end.piecesDropped = scene->piecesDropped.getInt();
    end.stateHash = stateHashText(scene);
    write(endText(end));
    flush();
    // Taken out of _active first, so write() and flush() cannot reach the file once it is closed.
    std::unique_ptr<Recording> done = std::move(_active);
    if (done->own) {
        // keep() copies and reads by path, so everything buffered has to be in the file before it
        // runs.
        std::fclose(done->own);
        done->own = nullptr;
        done->game.end = end;
        keep(*done);
    }
}

void ReplayRecorder::keep(const Recording& r) {
    std::error_code ec;
    const fs::path dir(_options.replaysDir);
    // The best finished game of the level.
    if (r.game.end.how == "over") {
        const fs::path best = dir / ("best-level" + std::to_string(r.game.level) + ".plr");
        Replay old;
        std::string err;
        bool better = !fs::exists(best, ec);
        // An existing best gives way when it cannot be read, holds no game, has no end or scored
        // lower. On an equal score the older one stays.
        if (!better) {
            better = !readReplayFile(best.string(), old, err) || old.games.empty() || !old.games[0].end.present ||
                     r.game.end.score > old.games[0].end.score;
        }
        if (better) {
            // Copied under another name and then renamed, so a copy that breaks off does not
            // damage the best game already there.
            const fs::path tmp = dir / ("best-level" + std::to_string(r.game.level) + ".plr.tmp");
            fs::copy_file(r.ownPath, tmp, fs::copy_options::overwrite_existing, ec);
            if (!ec) fs::rename(tmp, best, ec);
            if (ec)
                log("replay: cannot keep %s as the best of level %d: %s", r.ownPath.c_str(), r.game.level,
                    ec.message().c_str());
        }
    }
    // The newest games.
    std::vector<std::pair<int, fs::path>> games;
    for (const auto& entry : fs::directory_iterator(dir, ec))
        if (int n = sequenceOf(entry.path().filename().string())) games.push_back({n, entry.path()});
    // Sorted by number, which puts the oldest first. The best games are not in this list, because
    // sequenceOf() gives 0 for their names.
    std::sort(games.begin(), games.end());
    const size_t keepN = static_cast<size_t>(std::max(1, _options.keepLast));
    // With 12 games and 10 to keep, 0 and 1 are removed. Adding on the left avoids an unsigned
    // subtraction that would wrap when there are fewer games than keepN.
    for (size_t i = 0; i + keepN < games.size(); ++i) fs::remove(games[i].second, ec);
}

void ReplayRecorder::tick(float dt) {
    if (_active) {
        // An exact comparison is meant: the player assumes kFixedDt when no delta event is there,
        // so the slightest difference must be written.
        if (dt != kFixedDt) {
            Event e;
            e.kind = Event::Kind::Delta;
            e.dt = dt;
            add(e);
        }
        const Size view = frameSize();
        // Compared with the last size written, so a change gives one event and not one per frame.
        if (view.width != _active->viewW || view.height != _active->viewH) {
            _active->viewW = view.width;
            _active->viewH = view.height;
            Event e;
            e.kind = Event::Kind::View;
            e.x = view.width;
            e.y = view.height;
            add(e);
        }
    }
    flush();
}

// Maps the platform's touch ids to small numbers. If ids 7 and 9 hold slots 0 and 1 and 7 ends, a
// new id 12 gets slot 0. An unknown touch that is not beginning gets -1.
int ReplayRecorder::slotFor(int touchId, bool begin) {
    auto it = _slots.find(touchId);
    if (it != _slots.end()) return it->second;
    if (!begin) return -1;
    // The lowest slot no live touch holds.
    int slot = 0;
    while (std::any_of(_slots.begin(), _slots.end(), [slot](const auto& p) { return p.second == slot; })) ++slot;
    _slots[touchId] = slot;
    return slot;
}

// Run as each game enters. If any listener has lost its registration, all of them are rebuilt, so
// no input is recorded twice or left out.
void ReplayRecorder::ensureListeners() {
    EventDispatcher* ed = Director::getInstance()->getEventDispatcher();
    bool registered = !_listeners.empty();
    for (EventListener* l : _listeners) registered = registered && l->isRegistered();
    if (registered) return;
    for (EventListener* l : _listeners) {
        if (l->isRegistered()) ed->removeEventListener(l);
        l->release();
    }
    _listeners.clear();

    auto touchEvent = [this](Touch* t, Event::Kind kind) {
        const bool begin = kind == Event::Kind::TouchBegan;
        const bool last = kind == Event::Kind::TouchEnded || kind == Event::Kind::TouchCancelled;
        const int slot = slotFor(t->getID(), begin);
        // Slots are followed even between games, but a touch is written only if it began in this
        // game. A finger held down since before the game keeps its slot, and its moves and end
        // stay out of the recording.
        if (slot >= 0 && _active) {
            if (begin) _active->touches.insert(t->getID());
            if (_active->touches.count(t->getID())) {
                Event e;
                e.kind = kind;
                e.slot = slot;
                e.x = t->getLocationInView().x;
                e.y = t->getLocationInView().y;
                add(e);
            }
            if (last) _active->touches.erase(t->getID());
        }
        // Freed last, after the event has used the slot, and also when no game is active;
        // otherwise the number would stay taken.
        if (last) _slots.erase(t->getID());
    };
    auto* touches = EventListenerTouchOneByOne::create();
    // The game's own listeners must still get the touches this one sees first.
    touches->setSwallowTouches(false);
    touches->onTouchBegan = [touchEvent](Touch* t, engine::Event*) {
        touchEvent(t, Event::Kind::TouchBegan);
        return true;  // sees the touch's moves and end; takes it from no one
    };
    touches->onTouchMoved = [touchEvent](Touch* t, engine::Event*) { touchEvent(t, Event::Kind::TouchMoved); };
    touches->onTouchEnded = [touchEvent](Touch* t, engine::Event*) { touchEvent(t, Event::Kind::TouchEnded); };
    touches->onTouchCancelled = [touchEvent](Touch* t, engine::Event*) { touchEvent(t, Event::Kind::TouchCancelled); };

    auto* keys = EventListenerKeyboard::create();
    auto keyEvent = [this](EventKeyboard::KeyCode k, bool pressed) {
        Event e;
        e.kind = Event::Kind::Key;
        e.slot = static_cast<int>(k);
        e.pressed = pressed;
        add(e);
    };
    keys->onKeyPressed = [keyEvent](EventKeyboard::KeyCode k, engine::Event*) { keyEvent(k, true); };
    keys->onKeyReleased = [keyEvent](EventKeyboard::KeyCode k, engine::Event*) { keyEvent(k, false); };

    auto* accel = EventListenerAcceleration::create([this](Acceleration* a, engine::Event*) {
        Event e;
        e.kind = Event::Kind::Accel;
        e.ax = a->x;
        e.ay = a->y;
        e.az = a->z;
        e.at = a->timestamp;
        add(e);
    });
    for (EventListener* l : std::initializer_list<EventListener*>{touches, keys, accel}) {
        ed->addEventListenerWithFixedPriority(l, kListenerPriority);
        // Keeps the object alive if the dispatcher lets go of it, so the isRegistered() checks
        // above and in the destructor have a valid pointer.
        l->retain();
        _listeners.push_back(l);
    }
}

}  // namespace plonko::replay
