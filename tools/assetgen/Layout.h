// Geometry shared by the pictures and the physics outlines, so that what the player sees and what the
// pieces collide with are the same lines. Engine points, 720-wide design, y up from the picture's bottom.
#pragma once

namespace assetgen {

constexpr int kDesignW = 720;
constexpr int kCube = 60;         // play cube
constexpr int kMiniCube = 30;     // main-menu cube
constexpr int kFloorH = 120;      // floor picture height; its top is the container's floor
constexpr int kWallH = 1080;      // side walls rise from the floor top to the lid (oy + 1200)
constexpr int kLeftWallX = 1;     // where the play scene puts the top-left block
constexpr int kRightWallX = 614;  // w - 106, where it puts the top-right block
constexpr int kInnerLeft = 120;   // container inside: 8 cubes from x 120 to x 600
constexpr int kInnerRight = 600;
// Box2D keeps a skin of 0.32 points around every polygon, walls and cubes alike, so a row of eight
// 60-point cubes needs about 485.8 points between the two wall outlines. The wall outlines therefore
// stand 3 points outside the drawn inner faces (486 points apart); the drawn rims hide the difference.
constexpr int kSkinAllowance = 3;
constexpr int kPhysInnerLeft = kInnerLeft - kSkinAllowance;
constexpr int kPhysInnerRight = kInnerRight + kSkinAllowance;
constexpr int kLeftWallPicW = 105;                           // the left column picture (x 1..106)
constexpr int kRightWallPicW = 106;                          // the right column picture (x 614..720)
constexpr int kRim = 14;                                     // inner wall faces, drawn by the play-area picture
constexpr int kAreaW = kInnerRight - kInnerLeft + 2 * kRim;  // 508: play area, rims included
constexpr int kAreaH = kWallH;
constexpr int kMenuGroundH = 64;    // main-menu ground picture
constexpr int kMenuGroundTop = 32;  // its walking surface (the tree and flowers stand on it)

}  // namespace assetgen
