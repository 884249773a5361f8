// The rules of the layout check, applied to a node tree recorded by engine::collectNodeTree.
//
// Only what is shown counts: visible, not fully transparent, with a non-empty rectangle
// (what a clipping scroll view hides is cut away first). The rules look at one panel at a
// time, the subtree of `root`, so a dimmed panel under it is not judged against it.
//
//   text-overlap    two texts share ink
//   text-covered    a picture other than the text's own background lies over or under part of it
//   text-outside    a text leaves its card (the nearest picture or button it is on; a scroll
//                   view's content) or the screen; also a button leaving the card it is on
//   text-fit        a label of fixed dimensions has more lines than its box holds
//   target-crowded  two buttons of the panel less than a few points apart (captions drawn on
//                   a button's picture touching the next button count)
//   target-covered  the node a tutorial step asks the player to touch lies outside the step's
//                   window, or another node is drawn over the window or the target
#pragma once

#include <string>
#include <vector>

#include "engine/base/Geometry.h"
#include "engine/nodes/NodeTree.h"

namespace layout {

struct Fault {
    std::string rule;
    std::string text;  // what a failure prints: the rule, the nodes and their rectangles
};

struct CheckScope {
    int root = 0;     // record index of the panel to judge
    int target = -1;  // a tutorial step's touch target (record index), or -1
    int window = -1;  // the step's window picture (record index), or -1
    engine::Size screen{720, 1280};
};

std::vector<Fault> checkLayout(const std::vector<engine::NodeRecord>& nodes, const CheckScope& scope);

// A short description of a record: type, text or picture, name/tag, rectangle.
std::string describe(const engine::NodeRecord& r);

// The inner area of a picture that has a drawn frame or a margin around its usable face, as
// fractions of its size (left, bottom, right, top insets); texts on it must stay inside.
engine::Rect innerArea(const engine::NodeRecord& picture);

}  // namespace layout
