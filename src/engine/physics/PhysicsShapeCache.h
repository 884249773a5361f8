// Named body outlines from PhysicsEditor's Box2D plist files, added to Box2D bodies on
// demand. The file format (the subset we read, defaults and errors) is in
// docs/physics-shapes.md.
//
// Load a file once (`addShapesWithFile`), then give any number of bodies the fixtures of a
// named shape (`addFixturesToBody`). Points in the file are engine points around the
// picture's anchor; fixtures are built in metres at 32 points per metre, the play world's
// scale. Process-wide singleton, main thread only; failures are returned and logged.
#pragma once

#include <map>
#include <string>
#include <vector>

#include "engine/base/Geometry.h"

class b2Body;

namespace engine {

class PhysicsShapeCache {
public:
    static constexpr float kPointsPerMetre = 32.0f;

    static PhysicsShapeCache* getInstance();
    static void destroyInstance();

    // Reads a shape file through FileUtils and adds (or replaces) its bodies. False, with
    // nothing added, when the file is missing or is not a usable shape file.
    bool addShapesWithFile(const std::string& plist);
    // The same from the file's text; `source` names it in log lines and for removal.
    bool addShapesWithData(const std::string& xml, const std::string& source);

    // Creates the named shape's fixtures on `body` (density, friction, restitution, sensor
    // flag and filter as in the file). False when the name is unknown, the body is null or
    // its world is inside a step (Box2D cannot add fixtures then).
    bool addFixturesToBody(b2Body* body, const std::string& name) const;
    // The picture's anchor for the named shape (fractions of its size); (0, 0) when unknown.
    Vec2 anchorPointForShape(const std::string& name) const;
    bool hasShape(const std::string& name) const;

    // Forgets the bodies loaded from one file (as named to addShapesWithFile) / all bodies.
    void removeShapesWithFile(const std::string& plist);
    void removeAllShapes();
    void reset() { removeAllShapes(); }

    // One fixture as read from the file, already in metres.
    struct Fixture {
        float density = 0.0f;
        float friction = 0.2f;
        float restitution = 0.0f;
        bool isSensor = false;
        uint16_t categoryBits = 0x0001;
        uint16_t maskBits = 0xFFFF;
        int16_t groupIndex = 0;
        bool isCircle = false;
        std::vector<std::vector<Vec2>> polygons;  // POLYGON: one convex polygon each, metres
        float radius = 0.0f;                      // CIRCLE: metres
        Vec2 center;                              // CIRCLE: metres, around the body origin
    };
    struct Body {
        Vec2 anchorPoint;
        std::vector<Fixture> fixtures;
        std::string source;
    };
    // The parsed shape, or null (tools and tests inspect it).
    const Body* getShape(const std::string& name) const;

private:
    PhysicsShapeCache() = default;
    std::map<std::string, Body> _bodies;
};

}  // namespace engine
