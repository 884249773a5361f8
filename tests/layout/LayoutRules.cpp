#include "tests/layout/LayoutRules.h"

#include <algorithm>
#include <cstdio>
#include <map>

using engine::NodeRecord;
using engine::Rect;

namespace layout {

namespace {

constexpr float kSlack = 1.0f;      // points a rectangle may cross an edge by (rounding)
constexpr float kButtonGap = 4.0f;  // least room between two buttons

struct Inset {
    float w, h;                      // picture size in pixels
    float left, bottom, right, top;  // frame widths in pixels
};

// Pictures whose frame is part of the picture: texts belong on the face inside it.
const std::map<std::string, Inset> kFramed = {
    {"bg_select.png", {720, 1280, 30, 130, 30, 164}}, {"bg_setting.png", {620, 560, 12, 18, 12, 12}},
    {"bg_sign.png", {620, 480, 12, 18, 12, 12}},      {"bg_shop.png", {640, 960, 12, 18, 12, 12}},
    {"bg_acheve.png", {680, 960, 12, 18, 12, 12}},
};

bool shown(const NodeRecord& r) {
    return r.visible && r.opacity > 0 && r.world.size.width > 0.5f && r.world.size.height > 0.5f;
}

Rect visibleRect(const NodeRecord& r) { return r.clipped ? r.world.intersection(r.clip) : r.world; }

// The part of a label's box that holds ink: the line box less the room a font keeps above
// capitals and below descenders.
Rect ink(const NodeRecord& r) {
    Rect v = visibleRect(r);
    const float scale = r.world.size.height / std::max(1.0f, r.lines * std::max(1.0f, r.lineHeight));
    const float pad = std::min(v.size.height * 0.3f, 0.15f * r.fontSize * scale);
    v.origin.y += pad;
    v.size.height = std::max(0.0f, v.size.height - 2 * pad);
    return v;
}

bool overlaps(const Rect& a, const Rect& b) {
    const Rect i = a.intersection(b);
    return i.size.width > kSlack && i.size.height > kSlack;
}

bool contains(const Rect& outer, const Rect& inner) {
    return inner.getMinX() >= outer.getMinX() - kSlack && inner.getMaxX() <= outer.getMaxX() + kSlack &&
           inner.getMinY() >= outer.getMinY() - kSlack && inner.getMaxY() <= outer.getMaxY() + kSlack;
}

bool isAncestor(const std::vector<NodeRecord>& n, int a, int b) {  // a is an ancestor of b
    for (int p = n[static_cast<size_t>(b)].parent; p >= 0; p = n[static_cast<size_t>(p)].parent)
        if (p == a) return true;
    return false;
}

bool inSubtree(const std::vector<NodeRecord>& n, int root, int i) { return i == root || isAncestor(n, root, i); }

bool isMenuItem(const NodeRecord& r) { return r.type.rfind("MenuItem", 0) == 0; }

// Pictures, colour layers and nine-slices; a label's letter sprites and a button's own
// images belong to the label or the button.
bool isPicture(const std::vector<NodeRecord>& n, const NodeRecord& r) {
    if (r.isLabel || !r.draws) return false;
    if (r.parent >= 0) {
        const NodeRecord& p = n[static_cast<size_t>(r.parent)];
        if (p.isLabel || isMenuItem(p)) return false;
    }
    return true;
}

bool fullScreen(const NodeRecord& r, const engine::Size& screen) {
    return r.world.size.width >= screen.width - 1 && r.world.size.height >= screen.height - 1;
}

// What a text or a button sits on: the nearest ancestor that is a picture or a button (a
// scroll view's content counts), or -1 for the screen.
int cardOf(const std::vector<NodeRecord>& n, int i, const engine::Size& screen) {
    for (int p = n[static_cast<size_t>(i)].parent; p >= 0; p = n[static_cast<size_t>(p)].parent) {
        const NodeRecord& r = n[static_cast<size_t>(p)];
        if (r.isLabel) continue;
        if (r.parent >= 0 && n[static_cast<size_t>(r.parent)].type.find("ScrollView") != std::string::npos) return p;
        if (r.parent >= 0 && n[static_cast<size_t>(r.parent)].type == "TableView") return p;
        // A caption beside a small control (its centre off the control) is on the card above.
        if (isMenuItem(r) || (r.isSprite && r.draws && !fullScreen(r, screen))) {
            const Rect self = n[static_cast<size_t>(i)].world;
            if (!r.world.containsPoint(self.getCenter())) continue;
            return p;
        }
        if (r.draws && !fullScreen(r, screen)) return p;
        if (r.draws && r.isSprite && kFramed.count(r.picture)) return p;
    }
    return -1;
}

}  // namespace

Rect innerArea(const NodeRecord& picture) {
    auto it = kFramed.find(picture.picture);
    if (it == kFramed.end()) return picture.world;
    const Inset& f = it->second;
    const float sx = picture.world.size.width / f.w, sy = picture.world.size.height / f.h;
    return Rect(picture.world.getMinX() + f.left * sx, picture.world.getMinY() + f.bottom * sy,
                picture.world.size.width - (f.left + f.right) * sx,
                picture.world.size.height - (f.bottom + f.top) * sy);
}

std::string describe(const NodeRecord& r) {
    char rect[96];
    std::snprintf(rect, sizeof rect, "[%.0f,%.0f %.0fx%.0f]", r.world.getMinX(), r.world.getMinY(), r.world.size.width,
                  r.world.size.height);
    std::string s = r.type;
    if (r.isLabel)
        s += " \"" + r.text + "\"";
    else if (!r.picture.empty())
        s += " " + r.picture;
    if (!r.name.empty()) s += " name=" + r.name;
    if (r.tag != -1) s += " tag=" + std::to_string(r.tag);
    return s + " " + rect;
}

std::vector<Fault> checkLayout(const std::vector<NodeRecord>& n, const CheckScope& scope) {
    std::vector<Fault> faults;
    auto fault = [&](const char* rule, const std::string& text) {
        faults.push_back({rule, std::string(rule) + ": " + text});
    };
    // A plain pop-up opened inside the panel (a reward, a text page) is a panel of its own.
    auto inNestedPopup = [&](int i) {
        for (int p = i; p >= 0 && p != scope.root; p = n[static_cast<size_t>(p)].parent)
            if (n[static_cast<size_t>(p)].type == "PopLayer") return true;
        return false;
    };
    std::vector<int> texts, pictures, buttons;
    for (const NodeRecord& r : n) {
        if (!inSubtree(n, scope.root, r.index) || !shown(r) || inNestedPopup(r.index)) continue;
        // Hidden by a clipping scroll view: nothing of it shows.
        if (r.clipped && (r.clip.size.width <= 0 || !overlaps(r.world, r.clip))) continue;
        if (r.isLabel && r.draws)
            texts.push_back(r.index);
        else if (isPicture(n, r))
            pictures.push_back(r.index);
        if (isMenuItem(r)) buttons.push_back(r.index);
    }
    const Rect screen(0, 0, scope.screen.width, scope.screen.height);
    auto at = [&](int i) -> const NodeRecord& { return n[static_cast<size_t>(i)]; };

    for (size_t a = 0; a < texts.size(); ++a)
        for (size_t b = a + 1; b < texts.size(); ++b) {
            const int i = texts[a], j = texts[b];
            if (isAncestor(n, i, j) || isAncestor(n, j, i)) continue;
            if (overlaps(ink(at(i)), ink(at(j)))) fault("text-overlap", describe(at(i)) + " and " + describe(at(j)));
        }

    for (int t : texts) {
        const Rect ti = ink(at(t));
        const int card = cardOf(n, t, scope.screen);
        for (int p : pictures) {
            if (isAncestor(n, p, t)) continue;
            // Drawn before the card the text is on: the card's backdrop, judged with the card.
            if (card >= 0 && at(p).drawOrder < at(card).drawOrder && !isAncestor(n, card, p)) continue;
            const NodeRecord& pic = at(p);
            const Rect pr = visibleRect(pic);
            if (!overlaps(ti, pr)) continue;
            // A picture drawn under the whole text is its background.
            if (pic.drawOrder < at(t).drawOrder && contains(pr, ti)) continue;
            fault("text-covered",
                  describe(at(t)) + (pic.drawOrder > at(t).drawOrder ? " is under " : " runs onto ") + describe(pic));
        }
    }

    // Two buttons of one panel closer than a finger can tell apart.
    for (size_t a = 0; a < buttons.size(); ++a)
        for (size_t b = a + 1; b < buttons.size(); ++b) {
            const NodeRecord &x = at(buttons[a]), &y = at(buttons[b]);
            if (!x.touchable || !y.touchable) continue;
            Rect grown = x.world;
            grown.origin.x -= kButtonGap;
            grown.origin.y -= kButtonGap;
            grown.size.width += 2 * kButtonGap;
            grown.size.height += 2 * kButtonGap;
            if (overlaps(grown, y.world)) fault("target-crowded", describe(x) + " and " + describe(y));
        }

    // A button drawn over part of a panel's title ribbon.
    for (int b : buttons) {
        for (int p : pictures) {
            const NodeRecord& pic = at(p);
            if (pic.picture.rfind("pic_tittle_", 0) != 0 || pic.drawOrder > at(b).drawOrder) continue;
            if (overlaps(at(b).world, pic.world))
                fault("text-covered", describe(at(b)) + " covers part of the title " + describe(pic));
        }
    }

    auto outside = [&](int i, const Rect& r) {
        const int card = cardOf(n, i, scope.screen);
        const Rect area = card >= 0 ? innerArea(at(card)) : screen;
        if (!contains(area, r))
            fault("text-outside",
                  describe(at(i)) + " leaves " + (card >= 0 ? describe(at(card)) : std::string("the screen")));
        else if (!contains(screen, r))
            fault("text-outside", describe(at(i)) + " leaves the screen");
    };
    for (int t : texts) outside(t, ink(at(t)));
    for (int b : buttons) {
        const int card = cardOf(n, b, scope.screen);
        if (card >= 0 && at(card).isSprite) outside(b, at(b).world);
    }

    for (int t : texts) {
        const NodeRecord& r = at(t);
        if (r.box.height > 0 && r.lines * r.lineHeight > r.box.height + kSlack) {
            char why[96];
            std::snprintf(why, sizeof why, " holds %d lines of %.0f in a box %.0f high", r.lines, r.lineHeight,
                          r.box.height);
            fault("text-fit", describe(r) + why);
        }
    }

    if (scope.target >= 0) {
        const NodeRecord& target = at(scope.target);
        const Rect tr = target.world;
        const Rect wr = scope.window >= 0 ? at(scope.window).world : screen;
        if (!wr.containsPoint(tr.getCenter()))
            fault("target-covered", describe(target) + " is outside the window " + describe(at(scope.window)));
        const int clipper = scope.window >= 0 ? at(scope.window).clipper : -1;
        for (const NodeRecord& r : n) {
            if (!shown(r) || !r.draws || r.drawOrder <= target.drawOrder) continue;
            if (r.index == scope.target || isAncestor(n, scope.target, r.index) || isAncestor(n, r.index, scope.target))
                continue;
            if (clipper >= 0 && inSubtree(n, clipper, r.index)) continue;  // the dimmer with its cut-out
            const Rect hole = tr.intersection(wr);
            if (overlaps(r.world, hole) || (scope.window >= 0 && overlaps(r.world, wr)))
                fault("target-covered", describe(r) + " is drawn over the window or " + describe(target));
        }
    }
    return faults;
}

}  // namespace layout
