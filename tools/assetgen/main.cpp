// plonko-assetgen: draws every picture, sheet, shape file, particle file, bitmap font and armature of
// the game into the merged asset tree, or lays the pictures of a tree out on one contact sheet.
//
//   plonko-assetgen --out DIR                 generate everything into DIR
//   plonko-assetgen --contact-sheet OUT.png [--tree DIR]
//   plonko-assetgen --icons DIR --icon-name NAME [--window-icon FILE]
//                                             the application icon as a hicolor theme tree (+ window icon)
#include "Data.h"

#include <cstdio>
#include <cstring>
#include <string>

int main(int argc, char** argv) {
    std::string out, sheet, tree, icons, iconName, windowIcon;
    for (int i = 1; i < argc; ++i) {
        std::string a = argv[i];
        auto next = [&]() -> std::string {
            if (i + 1 >= argc) {
                std::fprintf(stderr, "plonko-assetgen: %s needs a value\n", a.c_str());
                std::exit(2);
            }
            return argv[++i];
        };
        if (a == "--out")
            out = next();
        else if (a == "--contact-sheet")
            sheet = next();
        else if (a == "--tree")
            tree = next();
        else if (a == "--icons")
            icons = next();
        else if (a == "--icon-name")
            iconName = next();
        else if (a == "--window-icon")
            windowIcon = next();
        else {
            std::fprintf(stderr,
                         "usage: plonko-assetgen --out DIR | --contact-sheet OUT.png [--tree DIR] | --icons DIR "
                         "--icon-name NAME [--window-icon FILE]\n");
            return 2;
        }
    }
    using namespace assetgen;
    if (!out.empty()) {
        bool ok = writePictures(out) && writeCubeSheet(out) && writeShapes(out) && writeParticles(out) &&
                  writeBitmapFont(out) && writeArmatures(out) && writeAtlases(out);
        if (!ok) return 1;
        if (tree.empty()) tree = out;
    }
    if (!sheet.empty()) {
        if (tree.empty()) {
            std::fprintf(stderr, "plonko-assetgen: --contact-sheet needs --tree DIR (or --out DIR)\n");
            return 2;
        }
        if (!writeContactSheet(tree, sheet)) return 1;
    }
    if (!icons.empty()) {
        if (iconName.empty()) {
            std::fprintf(stderr, "plonko-assetgen: --icons needs --icon-name NAME\n");
            return 2;
        }
        if (!writeAppIcons(icons, iconName)) return 1;
    }
    if (!windowIcon.empty() && !writeWindowIcon(windowIcon)) return 1;
    if (out.empty() && sheet.empty() && icons.empty() && windowIcon.empty()) {
        std::fprintf(stderr,
                     "usage: plonko-assetgen --out DIR | --contact-sheet OUT.png [--tree DIR] | --icons DIR "
                     "--icon-name NAME [--window-icon FILE]\n");
        return 2;
    }
    return 0;
}
