/*
 * Takes a snapshot of a node subtree as a flat list of records and prints it as JSON.
 * collectNodeTree starts a Walker whose visit recurses, handing the world transform, visibility
 * and clip area down as arguments, while the record list and the drawing counter are shared by the
 * whole walk. A record's index follows the order of visiting, with a parent before its
 * descendants, while drawOrder is filled in later, once the children below zero are done.
 * nodeTreeJson formats the list and writeNodeTreeJson runs both steps and saves the text.
 */
#include "engine/nodes/NodeTree.h"

#include <cxxabi.h>
#include <json/json.h>

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <typeinfo>

#include "engine/core/Director.h"
#include "engine/core/EventDispatcher.h"
#include "engine/core/Layer.h"
#include "engine/core/Scene.h"
#include "engine/nodes/ClippingNode.h"
#include "engine/nodes/Label.h"
#include "engine/nodes/Menu.h"
#include "engine/nodes/ProgressTimer.h"
#include "engine/nodes/Scale9Sprite.h"
#include "engine/nodes/Sprite.h"
#include "engine/ui/ScrollView.h"

namespace engine {

namespace {

std::string className(const Node* node) {
    // typeid on the dereferenced pointer gives the object's actual class, so node must not be
    // null.
    const char* raw = typeid(*node).name();
    int status = 0;
    char* demangled = abi::__cxa_demangle(raw, nullptr, nullptr, &status);
    // If demangling fails the raw name is used. The buffer comes from malloc, hence the free,
    // which also accepts null. "engine::Sprite" ends up as "Sprite".
    std::string name = status == 0 && demangled ? demangled : raw;
    std::free(demangled);
    const size_t colons = name.rfind("::");
    return colons == std::string::npos ? name : name.substr(colons + 2);
}

bool takesTouches(const Node* node) {
    const EventDispatcher* dispatcher = node->getEventDispatcher();
    if (!dispatcher) return false;
    // The listener belongs to the menu, not to the item, so an item is judged through its direct
    // parent. This matches Menu::itemForWorldPoint, which looks only at direct children.
    if (const auto* item = dynamic_cast<const MenuItem*>(node)) {
        const auto* menu = dynamic_cast<const Menu*>(node->getParent());
        return item->isEnabled() && menu && menu->isEnabled() && dispatcher->hasTouchListenerFor(menu);
    }
    return dispatcher->hasTouchListenerFor(node);
}

struct Walker {
    std::vector<NodeRecord> out;
    int order = 0;

    void visit(const Node* node, const AffineTransform& parentWorld, int parent, int depth, bool visible, bool clipped,
               const Rect& clip, int clipper) {
        // Building on the parent's world transform costs one concatenation per node instead of a
        // climb to the root.
        const AffineTransform world = node->getNodeToParentTransform().concat(parentWorld);
        NodeRecord r;
        r.node = node;
        // Read before the push_back below, so the index equals the record's slot in out.
        r.index = static_cast<int>(out.size());
        r.parent = parent;
        r.depth = depth;
        r.type = className(node);
        r.name = node->getName();
        r.tag = node->getTag();
        r.world = world.applyToRect(Rect(Vec2::ZERO, node->getContentSize()));
        r.z = node->getLocalZOrder();
        r.visible = visible && node->isVisible();
        r.opacity = node->getDisplayedOpacity();
        r.touchable = r.visible && takesTouches(node);
        r.clipped = clipped;
        r.clip = clip;
        r.clipper = clipper;
        if (const auto* label = dynamic_cast<const Label*>(node)) {
            r.isLabel = true;
            r.draws = !label->getString().empty();
            r.text = label->getString();
            r.fontSize = label->getFontSize();
            r.lines = label->getStringNumLines();
            r.lineHeight = label->getLineHeight();
            r.box = label->getDimensions();
            r.maxLineWidth = label->getMaxLineWidth();
        } else if (const auto* sprite = dynamic_cast<const Sprite*>(node)) {
            r.isSprite = true;
            r.picture = sprite->getDisplayName();
            r.draws = sprite->getSpriteFrame() != nullptr;
        } else if (dynamic_cast<const LayerColor*>(node) || dynamic_cast<const Scale9Sprite*>(node) ||
                   dynamic_cast<const ProgressTimer*>(node)) {
            r.draws = true;
        }
        // Kept as an index because the recursive calls grow out, and a reference into it could be
        // left dangling.
        const int self = r.index;
        out.push_back(r);

        // A clipping scroll view shows its content only inside its view rectangle.
        bool childClipped = clipped;
        // The scroll view's own record keeps the outer clip; only its descendants get the narrower
        // one.
        Rect childClip = clip;
        if (const auto* scroll = dynamic_cast<const ScrollView*>(node); scroll && scroll->isClippingToBounds()) {
            const Rect view = world.applyToRect(Rect(Vec2::ZERO, scroll->getViewSize()));
            // Nested views show just their overlap: a range of 0 to 100 around one of 50 to 150
            // leaves 50 to 100.
            childClip = clipped ? clip.intersection(view) : view;
            childClipped = true;
        }
        const int childClipper = dynamic_cast<const ClippingNode*>(node) ? self : clipper;
        if (const auto* clip = dynamic_cast<const ClippingNode*>(node); clip && clip->getStencil()) {
            // Everything appended from here on belongs to the stencil's subtree, so the loop marks
            // its descendants too. They still use up drawing order numbers.
            const size_t at = out.size();
            visit(clip->getStencil(), world, self, depth + 1, out[self].visible, childClipped, childClip, childClipper);
            for (size_t k = at; k < out.size(); ++k) {
                out[k].stencil = true;
                out[k].draws = false;
            }
        }

        // Drawing order: children below zero, the node, the others. Children are kept sorted
        // by the node only at visit time, so sort a copy the same way (z, then arrival).
        std::vector<Node*> kids = node->getChildren();
        std::stable_sort(kids.begin(), kids.end(),
                         [](const Node* a, const Node* b) { return a->getLocalZOrder() < b->getLocalZOrder(); });
        size_t i = 0;
        // With children A at z -1 and B at z 0, drawOrder is A 0, the node 1, B 2, while the
        // indexes are the node 0, A 1, B 2.
        for (; i < kids.size() && kids[i]->getLocalZOrder() < 0; ++i)
            visit(kids[i], world, self, depth + 1, out[self].visible, childClipped, childClip, childClipper);
        out[static_cast<size_t>(self)].drawOrder = order++;
        for (; i < kids.size(); ++i)
            visit(kids[i], world, self, depth + 1, out[self].visible, childClipped, childClip, childClipper);
    }
};

// Written as left, bottom, width, height.
Json::Value rectJson(const Rect& r) {
    Json::Value v(Json::arrayValue);
    for (float f : {r.getMinX(), r.getMinY(), r.size.width, r.size.height}) v.append(static_cast<double>(f));
    return v;
}

}  // namespace

std::vector<NodeRecord> collectNodeTree(const Node* root) {
    Walker w;
    if (!root) return {};
    // Starting from the parent's transform keeps the rectangles in world coordinates when root is
    // not the top of the tree. Clipping starts off, so the records know only of scroll views at
    // root or below.
    const AffineTransform parentWorld =
        root->getParent() ? root->getParent()->getNodeToWorldTransform() : AffineTransform::IDENTITY;
    w.visit(root, parentWorld, -1, 0, root->isVisibleInHierarchy(), false, Rect::ZERO, -1);
    // A member of a local is not moved on return by itself, so the move avoids copying the list.
    return std::move(w.out);
}

std::string nodeTreeJson(const std::vector<NodeRecord>& records) {
    Json::Value doc(Json::objectValue);
    Director* director = Director::getInstance();
    const Size visible = director->getVisibleSize();
    doc["window"]["width"] = visible.width;
    doc["window"]["height"] = visible.height;
    Json::Value& nodes = doc["nodes"];
    // Set explicitly so that an empty record list is written as [] and not as null.
    nodes = Json::Value(Json::arrayValue);
    // Name, tag, picture, clip, stencil and box are left out when they hold nothing, so a reader
    // must take a missing key as the default; a tag of -1 counts as none.
    for (const NodeRecord& r : records) {
        Json::Value n(Json::objectValue);
        n["id"] = r.index;
        n["parent"] = r.parent;
        n["type"] = r.type;
        if (!r.name.empty()) n["name"] = r.name;
        if (r.tag != -1) n["tag"] = r.tag;
        if (r.isLabel) n["text"] = r.text;
        if (!r.picture.empty()) n["picture"] = r.picture;
        n["rect"] = rectJson(r.world);
        n["z"] = r.z;
        n["order"] = r.drawOrder;
        n["visible"] = r.visible;
        n["opacity"] = r.opacity;
        n["touch"] = r.touchable;
        if (r.clipped) n["clip"] = rectJson(r.clip);
        if (r.stencil) n["stencil"] = true;
        if (r.isLabel) {
            n["font_size"] = r.fontSize;
            n["lines"] = r.lines;
            if (r.box.width > 0 || r.box.height > 0) {
                Json::Value box(Json::arrayValue);
                box.append(r.box.width);
                box.append(r.box.height);
                n["box"] = box;
            }
        }
        nodes.append(n);
    }
    Json::StreamWriterBuilder b;
    b["indentation"] = " ";
    // Label text is written as UTF-8 instead of escapes, and fractions keep one decimal place, so
    // 12.34 becomes 12.3.
    b["emitUTF8"] = true;
    b["precision"] = 1;
    b["precisionType"] = "decimal";
    return Json::writeString(b, doc) + "\n";
}

bool writeNodeTreeJson(const std::string& path, const Node* root, std::string* error) {
    // If no scene is running either, the file is still written, with an empty node list.
    if (!root) root = Director::getInstance()->getRunningScene();
    const std::string text = nodeTreeJson(collectNodeTree(root));
    std::ofstream f(path, std::ios::binary | std::ios::trunc);
    if (!f) {
        if (error) *error = "cannot open " + path + " for writing";
        return false;
    }
    f << text;
    // Buffered output may fail only when it is flushed, so the stream is checked again after
    // closing.
    f.close();
    if (!f) {
        if (error) *error = "cannot write " + path;
        return false;
    }
    return true;
}

}  // namespace engine
