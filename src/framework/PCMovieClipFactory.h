// Pictures the scripts and the game fetch by name: downloaded single pictures and
// sprite frames of texture sheets that may not be loaded yet. Main thread only.
#pragma once

#include <string>

namespace engine {
class Sprite;
}

namespace norvik {

class PCMovieClipFactory {
public:
    static void init() {}
    static bool checkExistByName(const std::string&) { return false; }

    // Path of the downloaded picture "asset/anim/singleimage_" + shortName, or "" when
    // the resource lookup finds none.
    static std::string getSingleImageNameByShortName(const std::string& shortName);

    // An autoreleased sprite of the frame: from the sprite-frame cache when it is there,
    // else after loading the sheet the texture information names for it; null otherwise.
    static engine::Sprite* getBimapDisplayByName(const std::string& frameName);
};

}  // namespace norvik
