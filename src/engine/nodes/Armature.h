// Armature: frame animations with named movements, described by our own .ExportJson files
// (see docs/armature-format.md). ArmatureDataManager registers descriptions by armature
// name; Armature::create(name) makes a node that plays them; getAnimation() plays a
// movement by name or index, looping or once.
#pragma once

#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "engine/core/Node.h"

namespace engine {

class Sprite;
class Armature;

struct ArmatureFrameData {
    std::string frame;   // sprite-frame name
    float duration = 1;  // in units of the movement's frameDuration
    Vec2 offset;
    float scale = 1;
    uint8_t opacity = 255;
};

struct ArmatureMovementData {
    std::string name;
    float frameDuration = 1.0f / 24;
    bool loop = false;
    std::vector<ArmatureFrameData> frames;
    float totalTime() const;
};

struct ArmatureData {
    std::string name;
    Size size;
    std::vector<ArmatureMovementData> movements;
    const ArmatureMovementData* find(const std::string& movement) const;
};

// Parses the text of an .ExportJson file. False with a message when it has no name or no
// usable movement; frames naming sprite frames that `frameExists` rejects are dropped.
bool parseArmatureJson(const std::string& text, ArmatureData& out, std::vector<std::string>& sheets, std::string* error,
                       const std::function<bool(const std::string&)>& frameExists = nullptr);

class ArmatureDataManager {
public:
    static ArmatureDataManager* getInstance();
    // Loads the sheet(s) and the description. `image`/`plist` may be empty (the JSON lists
    // its sheets). Returns false (logged) when the description cannot be used.
    bool addArmatureFileInfo(const std::string& image, const std::string& plist, const std::string& config);
    bool addArmatureFileInfo(const std::string& config) { return addArmatureFileInfo("", "", config); }
    const ArmatureData* getArmatureData(const std::string& name) const;
    std::shared_ptr<const ArmatureData> shareArmatureData(const std::string& name) const;
    void removeArmatureFileInfo(const std::string& config);
    void clear();

private:
    ArmatureDataManager() = default;
    // Shared with the armatures made from them, so dropping a description never leaves a
    // playing armature without its data.
    std::map<std::string, std::shared_ptr<const ArmatureData>> _armatures;  // by armature name
    std::map<std::string, std::string> _configToName;                       // by description file
};

enum class MovementEventType { START, COMPLETE, LOOP_COMPLETE };

class ArmatureAnimation {
public:
    // loop: -1 = the movement's own flag, 0 = once, 1 = loop. durationTo is accepted for
    // compatibility (frame animations have nothing to blend).
    void play(const std::string& movement, int durationTo = -1, int loop = -1);
    void playWithIndex(int index, int durationTo = -1, int loop = -1);
    void stop();
    void pause() { _paused = true; }
    void resume() { _paused = false; }
    bool isPlaying() const { return _playing && !_paused; }
    bool isComplete() const { return _complete; }
    bool isPaused() const { return _paused; }
    void setSpeedScale(float s) { _speed = s; }
    float getSpeedScale() const { return _speed; }
    const std::string& getCurrentMovementID() const { return _movementName; }
    int getCurrentFrameIndex() const { return _frameIndex; }
    int getMovementCount() const;
    void setMovementEventCallFunc(
        const std::function<void(Armature*, MovementEventType, const std::string&)>& callback) {
        _callback = callback;
    }

private:
    friend class Armature;
    explicit ArmatureAnimation(Armature* owner) : _owner(owner) {}
    void start(const ArmatureMovementData* m, int loop);
    void advance(float dt);
    void showFrame(int index);

    Armature* _owner;
    const ArmatureMovementData* _movement = nullptr;
    std::string _movementName;
    bool _loop = false;
    bool _playing = false;
    bool _paused = false;
    bool _complete = false;
    float _time = 0;
    float _speed = 1;
    int _frameIndex = -1;
    std::function<void(Armature*, MovementEventType, const std::string&)> _callback;
};

class Armature : public Node {
public:
    // Null when no armature of that name is registered (logged).
    static Armature* create(const std::string& name);

    ArmatureAnimation* getAnimation() { return &_animation; }
    const ArmatureData* getArmatureData() const { return _data.get(); }
    // Removes the armature from its parent when a once-played movement completes.
    void setRemoveOnFinish(bool remove) { _removeOnFinish = remove; }
    bool isRemoveOnFinish() const { return _removeOnFinish; }
    Sprite* getDisplay() const { return _display; }

    void update(float dt) override;
    void onEnter() override;

protected:
    Armature();
    ~Armature() override;
    bool initWithName(const std::string& name);

    friend class ArmatureAnimation;
    void movementCompleted();

    ArmatureAnimation _animation;
    std::shared_ptr<const ArmatureData> _data;
    std::string _dataName;
    Sprite* _display = nullptr;  // child
    bool _removeOnFinish = false;
};

}  // namespace engine
