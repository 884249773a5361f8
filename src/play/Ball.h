// Ball: a playing piece (types 1-7: four cubes on one dynamic body) or a static part of a
// container (types -1 lid, 0 floor, 9 menu ground, 15/16 top-corner blocks).
//
// A piece owns its cube sprites (children with tag 10 + i) and its fixtures (fixture i is
// cube i). A cube is present exactly when its sprite is visible; a removed cube keeps its
// slot, with a null fixture. The body lives in the host's world and is destroyed by
// checkRemove once the last cube is gone.
#pragma once

#include <array>
#include <vector>

#include "play/b2Sprite.h"

class Ball : public b2Sprite {
public:
    // Builds a static part (initBottle) or a piece (initBallWithType); autoreleased, or null.
    static Ball* create(PieceHost* game, int type, const engine::Vec2& position, int colorIndex);

    Ball(PieceHost* game, int type, const engine::Vec2& birth);

    bool initBottle();
    bool initBallWithType(int type, int colorIndex);

    void hide();
    void reset();
    float mag() const;
    // Removes the piece (list, body, node) once no cube is visible.
    void checkRemove();
    // The node follows the body (position x 32, rotation = -angle in degrees).
    void update(float dt) override;

    // Removes cube i: destroys its fixture and hides its sprite. False when already gone.
    bool removeCube(int i);
    bool isCubePresent(int i) const;
    int presentCount() const;
    engine::Sprite* getCube(int i) const { return cubes[i & 3]; }
    b2Fixture* getFixture(int i) const { return fixtures[i & 3]; }
    bool isCoin(int i) const { return coins[i & 3]; }
    void setCoin(int i, bool coin);
    // Scene y (points, in the host layer's space) of cube i's centre, from the body.
    engine::Vec2 cubeWorldPosition(int i) const;
    float getCubeSize() const { return cubeSize; }
    const engine::Vec2& getBirthPosition() const { return birth; }

    virtual int getColorIndex() const { return colorIndex; }
    virtual void setColorIndex(int c) { colorIndex = c; }
    virtual bool getNeedRemove() const { return needRemove; }
    virtual void setNeedRemove(bool v) { needRemove = v; }
    virtual int getDirection() const { return direction; }
    virtual void setDirection(int d) { direction = d; }
    virtual engine::Vec2 getPrePosition() const { return prePosition; }
    virtual void setPrePosition(const engine::Vec2& p) { prePosition = p; }
    virtual float getPreAngle() const { return preAngle; }
    virtual void setPreAngle(float a) { preAngle = a; }
    virtual bool getIsAddScore() const { return isAddScore; }
    virtual void setIsAddScore(bool v) { isAddScore = v; }
    virtual int getMoneyCount() const { return moneyCount; }
    virtual void setMoneyCount(int n) { moneyCount = n; }
    virtual bool getFreeze() const { return freeze; }
    virtual void setFreeze(bool f) { freeze = f; }

    // Cube picture names of a colour (play scene, main menu, lucky coin).
    static std::string cubeFrame(int colorIndex, bool coin, bool menu);
    // Preview picture of the next piece of a type.
    static std::string previewFrame(int type);

    // Run statistics: this piece has been seen outside the container.
    bool outsideCounted = false;
    bool statsSeen = false;

private:
    int colorIndex = 0;
    int direction = 0;
    engine::Vec2 prePosition;
    float preAngle = 0.0f;
    bool isAddScore = false;
    int moneyCount = 0;
    bool freeze = false;
    bool needRemove = false;
    engine::Vec2 birth;
    std::array<b2Fixture*, 4> fixtures{};
    std::array<engine::Sprite*, 4> cubes{};
    std::array<bool, 4> coins{};
    float cubeSize = 60.0f;
};
