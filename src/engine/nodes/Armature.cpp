/*
 * Loads armature descriptions from JSON and plays their movements by changing the frame of one
 * child sprite. ArmatureDataManager parses a description, loads the sheets it lists and stores the
 * result by armature name; Armature::initWithName() then takes a shared reference to it, so
 * registration has to come first. Each update() hands the frame time to
 * ArmatureAnimation::advance(), which turns elapsed time into a frame index, applies it through
 * showFrame() and reports loops and completion to the callback.
 */
#include "engine/nodes/Armature.h"

#include <json/json.h>

#include <algorithm>
#include <memory>

#include "engine/base/Log.h"
#include "engine/nodes/Sprite.h"
#include "engine/nodes/SpriteFrame.h"
#include "engine/platform/FileUtils.h"

namespace engine {

namespace {
constexpr int kKnownVersion = 1;

// Keeps the trailing slash so a file name can be appended directly: "a/b.json" gives "a/", and
// "b.json" gives an empty string.
std::string dirOf(const std::string& path) {
    size_t p = path.find_last_of('/');
    return p == std::string::npos ? std::string() : path.substr(0, p + 1);
}
}  // namespace

float ArmatureMovementData::totalTime() const {
    float t = 0;
    for (const auto& f : frames) t += f.duration * frameDuration;
    return t;
}

// The result points into the movements vector, so it is valid only while this data lives and the
// vector is unchanged.
const ArmatureMovementData* ArmatureData::find(const std::string& movement) const {
    for (const auto& m : movements)
        if (m.name == movement) return &m;
    return nullptr;
}

// Both outputs are reset first. The sheet list is filled before the movements are checked, so a
// caller can still use it when parsing fails for lack of usable movements; a failure on the name
// or version leaves it empty.
bool parseArmatureJson(const std::string& text, ArmatureData& out, std::vector<std::string>& sheets, std::string* error,
                       const std::function<bool(const std::string&)>& frameExists) {
    out = ArmatureData();
    sheets.clear();
    Json::CharReaderBuilder b;
    b["collectComments"] = false;
    b["stackLimit"] = 64;
    std::unique_ptr<Json::CharReader> reader(b.newCharReader());
    Json::Value root;
    std::string errs;
    if (!reader->parse(text.data(), text.data() + text.size(), &root, &errs) || !root.isObject()) {
        if (error) *error = "not a JSON object: " + errs;
        return false;
    }
    auto fail = [&](const std::string& why) {
        if (error) *error = why;
        return false;
    };
    if (!root["name"].isString() || root["name"].asString().empty()) return fail("no armature name");
    // A missing version is accepted. isMember() is asked first because root["version"] would add a
    // null entry for a missing key, and null fails the numeric test.
    if (root.isMember("version") && (!root["version"].isNumeric() || root["version"].asInt() > kKnownVersion))
        return fail("unknown format version");
    out.name = root["name"].asString();
    for (const auto& s : root["sheets"])
        if (s.isString()) sheets.push_back(s.asString());
    if (root["size"].isArray() && root["size"].size() == 2 && root["size"][0].isNumeric() &&
        root["size"][1].isNumeric())
        out.size = Size(root["size"][0].asFloat(), root["size"][1].asFloat());
    const Json::Value& moves = root["movements"];
    if (!moves.isArray()) return fail("no movements");
    for (const auto& mv : moves) {
        if (!mv.isObject() || !mv["name"].isString()) continue;
        ArmatureMovementData m;
        m.name = mv["name"].asString();
        if (out.find(m.name)) continue;  // names are unique; the first wins
        // Frames shorter than a millisecond are taken as a millisecond: a looping movement
        // must not wrap thousands of times in one frame.
        if (mv["frameDuration"].isNumeric() && mv["frameDuration"].asFloat() > 0)
            m.frameDuration = std::max(0.001f, mv["frameDuration"].asFloat());
        m.loop = mv["loop"].isBool() && mv["loop"].asBool();
        for (const auto& fr : mv["frames"]) {
            ArmatureFrameData f;
            if (fr.isString()) {
                f.frame = fr.asString();
            } else if (fr.isObject() && fr["frame"].isString()) {
                f.frame = fr["frame"].asString();
                // With this floor and the one on frameDuration, a frame's time is above zero, so a
                // movement with frames has a positive totalTime() and the loop in advance() can
                // end.
                if (fr["duration"].isNumeric() && fr["duration"].asFloat() > 0)
                    f.duration = std::max(0.01f, fr["duration"].asFloat());
                if (fr["offset"].isArray() && fr["offset"].size() == 2)
                    f.offset = Vec2(fr["offset"][0].asFloat(), fr["offset"][1].asFloat());
                if (fr["scale"].isNumeric()) f.scale = fr["scale"].asFloat();
                // Clamped before narrowing: 300 becomes 255, where a plain cast would wrap to 44.
                if (fr["opacity"].isNumeric())
                    f.opacity = static_cast<uint8_t>(std::clamp(fr["opacity"].asInt(), 0, 255));
            } else {
                continue;
            }
            if (frameExists && !frameExists(f.frame)) {
                log("armature \"%s\": movement \"%s\": no sprite frame \"%s\"", out.name.c_str(), m.name.c_str(),
                    f.frame.c_str());
                continue;
            }
            m.frames.push_back(f);
        }
        // Movements left without frames are dropped, so start() can show frame 0 of a stored
        // movement without checking.
        if (!m.frames.empty()) out.movements.push_back(std::move(m));
    }
    if (out.movements.empty()) return fail("no movement with frames");
    return true;
}

// ----- data manager -----

ArmatureDataManager* ArmatureDataManager::getInstance() {
    static ArmatureDataManager* m = new ArmatureDataManager();
    return m;
}

// Parses the text twice: the first pass collects the sheet list, and the second checks frame names
// once those sheets are loaded. A config that is already registered returns true without reading
// anything again.
bool ArmatureDataManager::addArmatureFileInfo(const std::string& image, const std::string& plist,
                                              const std::string& config) {
    auto* fu = FileUtils::getInstance();
    auto* frames = SpriteFrameCache::getInstance();
    if (_configToName.count(config)) return true;
    bool ok = false;
    std::string text = fu->getStringFromFile(config, &ok);
    if (!ok) {
        log("armature: \"%s\" not found", config.c_str());
        return false;
    }
    if (!plist.empty()) frames->addSpriteFramesWithFile(plist, image);
    // Sheets listed in the file are relative to it; load them before checking frame names.
    ArmatureData probe;
    std::vector<std::string> sheets;
    std::string err;
    // The result is ignored because the second parse meets the same error and logs it.
    parseArmatureJson(text, probe, sheets, &err);
    for (const std::string& s : sheets) {
        // For config "ui/hero.json" and sheet "hero.plist" this tries "ui/hero.plist" first; if
        // that file does not exist, the name is passed on as written.
        std::string p = dirOf(config) + s;
        if (p != plist && !frames->isSpriteFramesWithFileLoaded(p))
            frames->addSpriteFramesWithFile(fu->isFileExist(p) ? p : s);
    }
    ArmatureData data;
    if (!parseArmatureJson(text, data, sheets, &err,
                           [frames](const std::string& n) { return frames->getSpriteFrameByName(n) != nullptr; })) {
        log("armature: \"%s\": %s", config.c_str(), err.c_str());
        return false;
    }
    // Without a usable size, each axis takes the largest original frame size: frames of 40x90 and
    // 60x80 give 60x90.
    if (data.size.width <= 0 || data.size.height <= 0) {
        Size s;
        for (const auto& m : data.movements)
            for (const auto& f : m.frames)
                if (SpriteFrame* sf = frames->getSpriteFrameByName(f.frame)) {
                    s.width = std::max(s.width, sf->getOriginalSize().width);
                    s.height = std::max(s.height, sf->getOriginalSize().height);
                }
        data.size = s;
    }
    std::string name = data.name;
    _configToName[config] = name;
    // A description with the same name replaces the earlier one here, while armatures already made
    // keep the old data through their shared pointers.
    _armatures[name] = std::make_shared<const ArmatureData>(std::move(data));
    return true;
}

std::shared_ptr<const ArmatureData> ArmatureDataManager::shareArmatureData(const std::string& name) const {
    auto it = _armatures.find(name);
    return it == _armatures.end() ? nullptr : it->second;
}

// The raw pointer owns nothing: it stays valid only while the manager or some other holder keeps
// the shared data.
const ArmatureData* ArmatureDataManager::getArmatureData(const std::string& name) const {
    return shareArmatureData(name).get();
}

void ArmatureDataManager::removeArmatureFileInfo(const std::string& config) {
    auto it = _configToName.find(config);
    if (it == _configToName.end()) return;
    _armatures.erase(it->second);
    _configToName.erase(it);
}

void ArmatureDataManager::clear() {
    _armatures.clear();
    _configToName.clear();
}

// ----- animation -----

int ArmatureAnimation::getMovementCount() const {
    return _owner->_data ? static_cast<int>(_owner->_data->movements.size()) : 0;
}

void ArmatureAnimation::play(const std::string& movement, int, int loop) {
    const ArmatureData* d = _owner->_data.get();
    const ArmatureMovementData* m = d ? d->find(movement) : nullptr;
    // An unknown name leaves the current movement and its state untouched.
    if (!m) {
        log("armature \"%s\": no movement \"%s\"", d ? d->name.c_str() : "?", movement.c_str());
        return;
    }
    start(m, loop);
}

void ArmatureAnimation::playWithIndex(int index, int, int loop) {
    const ArmatureData* d = _owner->_data.get();
    if (!d || index < 0 || index >= static_cast<int>(d->movements.size())) {
        log("armature: no movement #%d", index);
        return;
    }
    start(&d->movements[static_cast<size_t>(index)], loop);
}

void ArmatureAnimation::start(const ArmatureMovementData* m, int loop) {
    _movement = m;
    _movementName = m->name;
    _loop = loop < 0 ? m->loop : loop > 0;
    _playing = true;
    _paused = false;
    _complete = false;
    _time = 0;
    // Resetting to -1 gets showFrame(0) past its same-index check; otherwise a previous movement
    // that stood at frame 0 would keep its picture on screen.
    _frameIndex = -1;
    showFrame(0);
    // Sent after the state is set, so a callback that calls play() or stop() has the last word.
    if (_callback) _callback(_owner, MovementEventType::START, _movementName);
}

// Time and frame stay where they are. resume() does not undo this, as it clears only the pause
// flag; starting a movement does.
void ArmatureAnimation::stop() { _playing = false; }

void ArmatureAnimation::showFrame(int index) {
    if (!_movement || index == _frameIndex) return;
    _frameIndex = index;
    const ArmatureFrameData& f = _movement->frames[static_cast<size_t>(index)];
    Sprite* s = _owner->_display;
    // A frame no longer in the cache leaves the previous picture, while the position, scale and
    // opacity below still apply.
    if (SpriteFrame* sf = SpriteFrameCache::getInstance()->getSpriteFrameByName(f.frame)) s->setSpriteFrame(sf);
    s->setVisible(true);
    const Size& sz = _owner->getContentSize();
    // Offsets are measured from the centre of the content: a 100x80 armature with offset (5, -10)
    // puts the sprite at (55, 30).
    s->setPosition(sz.width / 2 + f.offset.x, sz.height / 2 + f.offset.y);
    s->setScale(f.scale);
    s->setOpacity(f.opacity);
}

void ArmatureAnimation::advance(float dt) {
    if (!_playing || _paused || !_movement || _complete) return;
    float total = _movement->totalTime();
    _time += dt * _speed;
    if (_time >= total) {
        if (_loop && total > 0) {
            // One LOOP_COMPLETE per wrap, even when a long frame covers several.
            while (_time >= total) {
                // Subtracting keeps the overshoot, so the loop stays in step: 0.25 s in a 0.1 s
                // movement sends two events and leaves about 0.05 s.
                _time -= total;
                if (_callback) _callback(_owner, MovementEventType::LOOP_COMPLETE, _movementName);
                // If the callback started another movement, _time is back at 0, which ends this
                // loop, and the frame search below uses the new movement.
                if (!_playing || _movement == nullptr) return;  // the callback changed things
            }
        } else {
            showFrame(static_cast<int>(_movement->frames.size()) - 1);
            _complete = true;
            _playing = false;
            // The callback gets a copy because starting another movement from inside it overwrites
            // _movementName.
            std::string name = _movementName;
            if (_callback) _callback(_owner, MovementEventType::COMPLETE, name);
            // Still not playing means the callback started nothing new. If it did, the armature
            // must stay for that movement.
            if (!_playing) _owner->movementCompleted();
            return;
        }
    }
    float t = 0;
    int idx = 0;
    // Adds up the frames' end times until one lies beyond _time: with three 0.1 s frames, 0.15 is
    // past 0.1 but before 0.2, so frame 1 shows. A negative _time, from a negative speed scale,
    // gives frame 0.
    for (size_t i = 0; i < _movement->frames.size(); ++i) {
        t += _movement->frames[i].duration * _movement->frameDuration;
        if (_time < t) {
            idx = static_cast<int>(i);
            break;
        }
        idx = static_cast<int>(i);
    }
    showFrame(idx);
}

// ----- armature -----

Armature::Armature() : _animation(this) { _anchorPoint = Vec2(0.5f, 0.5f); }
Armature::~Armature() = default;

Armature* Armature::create(const std::string& name) {
    return createAutoreleased(new Armature(), &Armature::initWithName, name);
}

bool Armature::initWithName(const std::string& name) {
    if (!Node::init()) return false;
    _data = ArmatureDataManager::getInstance()->shareArmatureData(name);
    if (!_data) {
        log("armature: \"%s\" is not registered", name.c_str());
        return false;
    }
    _dataName = name;
    setAnchorPoint(Vec2(0.5f, 0.5f));
    setContentSize(_data->size);
    _display = Sprite::create();
    // Hidden until showFrame() makes it visible, so an armature that has not played yet shows no
    // empty sprite.
    _display->setVisible(false);
    addChild(_display);
    scheduleUpdate();
    return true;
}

void Armature::onEnter() {
    Node::onEnter();
    scheduleUpdate();
}

void Armature::update(float dt) {
    retain();  // a completed movement may remove us
    _animation.advance(dt);
    release();
}

// advance() touches nothing after this call, and the reference held by update() keeps the
// animation, a member of this node, alive through the removal.
void Armature::movementCompleted() {
    if (_removeOnFinish && getParent()) removeFromParentAndCleanup(true);
}

}  // namespace engine
