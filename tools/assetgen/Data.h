// The generator's outputs, one function per kind. Each writes below `outDir` (the merged asset tree)
// and returns false after printing why on stderr.
#pragma once

#include "Canvas.h"

#include <functional>
#include <string>
#include <vector>

namespace assetgen {

// A standalone picture: written as <outDir>/<folder>/<name>.
struct Picture {
    std::string name;
    std::string folder;  // "game", "level", "particles", ... (the engine's search paths)
    int w = 0, h = 0;
    std::function<void(Canvas&)> draw;
};

const std::vector<Picture>& pictures();           // every picture of the game (Art.cpp)
bool writePictures(const std::string& outDir);    // all of pictures()
bool writeCubeSheet(const std::string& outDir);   // cubes.plist + cubes.png
bool writeShapes(const std::string& outDir);      // newboxes.plist
bool writeParticles(const std::string& outDir);   // particles/smash0N.plist + their texture
bool writeBitmapFont(const std::string& outDir);  // fonts/font_shop_gold_num.fnt + page
bool writeArmatures(const std::string& outDir);   // animations/ef_loadingdata, animations/cube_effect
// The atlas pages and their index, atlas/atlas.tsv, made from the pictures already in the
// tree: call it after everything else is written.
bool writeAtlases(const std::string& outDir);

// The application icon, drawn at every size of appIconSizes() into
// <themeDir>/hicolor/<n>x<n>/apps/<iconName>.png, and once at 128 x 128 into `file` for the window.
const std::vector<int>& appIconSizes();
bool writeAppIcons(const std::string& themeDir, const std::string& iconName);
bool writeWindowIcon(const std::string& file);

// Lays every PNG below `treeDir` out on one picture with its name under it.
bool writeContactSheet(const std::string& treeDir, const std::string& outPng);

// The five cube colours, red, blue, purple, green, yellow (colour index 0..4).
Rgb cubeColor(int index);

}  // namespace assetgen
