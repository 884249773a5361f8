// Sprite sheets: pack drawn frames into one texture and describe them in a TexturePacker plist
// (format 2), the form the engine's sprite-frame cache reads.
#pragma once

#include "Canvas.h"

#include <functional>
#include <string>
#include <vector>

namespace assetgen {

struct Frame {
    std::string name;  // frame name, e.g. "cube_01.png"
    int w = 0, h = 0;
    std::function<void(Canvas&)> draw;
};

// Writes <dir>/<stem>.png and <dir>/<stem>.plist. Frames are packed on shelves, tallest first, with
// two pixels of clear space around each so that bilinear sampling never bleeds a neighbour in.
bool writeSheet(const std::string& dir, const std::string& stem, const std::vector<Frame>& frames);

// Escapes text for an XML element body.
std::string xmlEscape(const std::string& s);

// Writes a file, creating its folders; false with a message on stderr on failure.
bool writeText(const std::string& path, const std::string& text);
bool makeDirs(const std::string& dir);

}  // namespace assetgen
