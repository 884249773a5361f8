// Small vector icons drawn on buttons and badges. Each fits the square (cx ± s/2, cy ± s/2).
#pragma once

#include "Canvas.h"

namespace assetgen {

enum class Icon {
    Close,
    Pause,
    Play,
    Arrow,
    Undo,
    Flag,
    Trash,
    Swap,
    Grid,
    Trophy,
    Medal,
    Cart,
    Gear,
    Megaphone,
    Note,
    Speaker,
    Bell,
    Refresh,
    Question,
    Share,
    Home,
    Lock,
    Check,
    Gift,
    Star,
    Calendar,
    Scroll,
    Hand
};

// Draws the icon in `c` with a darker outline so it reads on any button colour.
void drawIcon(cairo_t* cr, Icon icon, double cx, double cy, double s, const Rgb& c, const Rgb& edge);

}  // namespace assetgen
