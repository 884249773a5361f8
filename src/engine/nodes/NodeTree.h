// NodeTree: a flat record of a scene tree as it stands, for layout dumps and layout checks.
//
// collectNodeTree(root) walks the tree in drawing order (children with z < 0, the node, the
// other children, each group by z then arrival) and gives one record per node: its class,
// name and tag, text (labels) or picture (sprites), the axis-aligned world rectangle of its
// content box, z-order, whether it and every ancestor are visible, its displayed opacity,
// whether it takes touches, and the area a scroll view clips it to. Records refer to their
// parent by index, so a check can walk up to a node's card or panel.
//
// Nothing is changed in the tree; the walk may run at any point between frames. Children of
// an invisible node are recorded too (visible = false), so a dump shows hidden controls.
//
// writeNodeTreeJson(path, root) writes the records as JSON (docs/layout-dump.md); false with
// a message when the file cannot be written.
#pragma once

#include <string>
#include <vector>

#include "engine/base/Geometry.h"

namespace engine {

class Node;

struct NodeRecord {
    const Node* node = nullptr;  // the node itself (for callers holding the tree; not dumped)
    int index = 0;
    int parent = -1;  // index of the parent record; -1 for the root
    int depth = 0;
    std::string type;  // the class, namespace removed ("Sprite", "Label", "EndLayer")
    std::string name;
    int tag = -1;
    std::string text;        // labels: the string shown
    std::string picture;     // sprites: the file or frame they show
    Rect world;              // content box in world points (origin bottom left)
    int z = 0;               // local z-order
    int drawOrder = 0;       // position in drawing order (larger: drawn later, on top)
    bool visible = true;     // this node and every ancestor visible
    int opacity = 255;       // displayed opacity
    bool touchable = false;  // a touch listener on it, or an enabled item in an enabled menu
    bool clipped = false;    // inside a clipping scroll view: only `clip` of it shows
    Rect clip;
    int clipper = -1;      // nearest ClippingNode ancestor (a stencil cut-out), or -1
    bool stencil = false;  // the stencil of a ClippingNode (recorded as its first child; not drawn)
    bool isLabel = false;
    bool isSprite = false;
    // Labels only.
    float fontSize = 0;
    int lines = 0;
    float lineHeight = 0;
    Size box;  // fixed dimensions; zero when the label fits its text
    float maxLineWidth = 0;
    // Drawn content of a label or a sprite, colour layer or nine-slice (not bare containers).
    bool draws = false;
};

std::vector<NodeRecord> collectNodeTree(const Node* root);

// The records as JSON text: {"window": {...}, "nodes": [...]}.
std::string nodeTreeJson(const std::vector<NodeRecord>& records);

// Writes the running scene's tree (root null) or root's tree to `path`.
bool writeNodeTreeJson(const std::string& path, const Node* root = nullptr, std::string* error = nullptr);

}  // namespace engine
