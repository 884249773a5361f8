// Atlas pages: the pictures of the tree packed into a few large textures, so that a frame of the
// play scene or of a panel draws from few textures (docs/atlas-format.md).
//
// Runs last, over the finished tree: every PNG stays where it is (the game still names and finds
// it), and atlas/ gains the pages and atlas/atlas.tsv, which says where each picture, or each
// frame of a sprite sheet, sits on which page. Pixels are copied exactly (straight alpha, read
// and written through SDL2_image); each piece gets a border of its own edge pixels so that
// filtering at its edge never mixes in a neighbour, and each page a block of white texels that
// coloured quads draw from.
#include "Data.h"
#include "Sheets.h"

#include <SDL.h>
#include <SDL_image.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <deque>
#include <filesystem>
#include <fstream>
#include <map>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <vector>

namespace assetgen {

namespace {

namespace fs = std::filesystem;

constexpr int kPageMax = 2048;  // widest and tallest page
constexpr int kBorder = 2;      // extruded edge pixels around each piece
constexpr int kWhite = 4;       // the white block's side
constexpr int kWidthStep = 64;  // page widths tried: multiples of this up to kPageMax

struct Image {
    int w = 0, h = 0;
    std::vector<uint8_t> rgba;  // straight alpha, top row first
};

bool loadPng(const std::string& path, Image& img) {
    SDL_Surface* s = IMG_Load(path.c_str());
    if (!s) return false;
    SDL_Surface* c = SDL_ConvertSurfaceFormat(s, SDL_PIXELFORMAT_ABGR8888, 0);  // bytes R, G, B, A
    SDL_FreeSurface(s);
    if (!c) return false;
    img.w = c->w;
    img.h = c->h;
    img.rgba.resize(size_t(img.w) * img.h * 4);
    for (int y = 0; y < img.h; ++y)
        std::memcpy(&img.rgba[size_t(y) * img.w * 4], static_cast<uint8_t*>(c->pixels) + size_t(y) * c->pitch,
                    size_t(img.w) * 4);
    SDL_FreeSurface(c);
    return true;
}

bool savePng(const std::string& path, const Image& img) {
    SDL_Surface* s = SDL_CreateRGBSurfaceWithFormatFrom(const_cast<uint8_t*>(img.rgba.data()), img.w, img.h, 32,
                                                        img.w * 4, SDL_PIXELFORMAT_ABGR8888);
    if (!s) return false;
    int rc = IMG_SavePNG(s, path.c_str());
    SDL_FreeSurface(s);
    return rc == 0;
}

// One rectangle of one source picture: a whole picture, or a frame of a sheet.
struct Piece {
    std::string source;  // path below the tree, e.g. "game/btn_close.png"
    std::string frame;   // the frame's name in its sheet; empty for a whole picture
    int sx = 0, sy = 0, w = 0, h = 0;
    int page = -1, px = 0, py = 0;  // where it lands (inside its border)
};

// The frames of our own sheets (TexturePacker format 2, as Sheets.cpp writes them).
std::vector<Piece> sheetFrames(const std::string& plistPath, const std::string& source) {
    std::ifstream in(plistPath);
    std::stringstream ss;
    ss << in.rdbuf();
    std::string text = ss.str();
    std::vector<Piece> out;
    // Each frame: its name, then (first in its dict) its rect.
    static const std::regex frame(
        R"(<key>([^<]+)</key>\s*<dict>\s*<key>frame</key><string>\{\{(\d+),(\d+)\},\{(\d+),(\d+)\}\}</string>)");
    for (auto it = std::sregex_iterator(text.begin(), text.end(), frame); it != std::sregex_iterator(); ++it) {
        Piece p;
        p.source = source;
        p.frame = (*it)[1];
        p.sx = std::stoi((*it)[2]);
        p.sy = std::stoi((*it)[3]);
        p.w = std::stoi((*it)[4]);
        p.h = std::stoi((*it)[5]);
        out.push_back(p);
    }
    return out;
}

// Which page group a picture belongs to: the pictures one screen shows together share one.
// The first rule that matches wins; what no rule names goes with the panels.
struct Rule {
    const char* group;
    const char* pattern;  // regex over the path below the tree
};
const Rule kRules[] = {
    {"", R"(game/app_icon\.png)"},  // the window icon, never drawn by the game
    // The sea layers are drawn over every level's floor, the level's own look under them.
    {"play", R"(level/pic_sea_0\d\.png)"},
    {"level1", R"(level/[a-z]+(_[a-z]+)*_01(_[a-z]+)*\.png)"},
    {"level2", R"(level/[a-z]+(_[a-z]+)*_02(_[a-z]+)*\.png)"},
    {"level3", R"(level/[a-z]+(_[a-z]+)*_03(_[a-z]+)*\.png)"},
    // The cube effects that play all game long (the bird, the wind, the landing smoke, the item
    // change); what only a row clear or a combo shows (banners, row tips, the star burst, the
    // particle chips and those cube-effect frames, kFrameRules) on a page of its own, so that
    // it is resident only while clears are being shown.
    {"effects", R"(animations/cube_effect/.*)"},
    {"clears", R"(particles/.*|game/combo0\d\.png|game/pa_.*|game/tip_t0\d_game\.png)"},
    // The tutorial's guides, speech bubbles and words, shown over the menu and the first game.
    {"tutorial",
     R"(game/(blueman_\w+|greenman_\w+|perpman|yellowman|pic_font_[\d_]+_jc|pic_ground_jc|pop_jc|tip_clicktogo_jc|)"
     R"(pic_write_0\d)\.png)"},
    // The loading ring is loaded at start-up with the cube sheet: one page for both.
    {"play",
     R"(cubes\.png|animations/ef_loadingdata/.*|game/(bg_game_01|bg_grid|bg_top|bg_acheve_game|btn_delete(_0)?|btn_item(_0)?|btn_paused|)"
     R"(btn_sghs_game|btn_todead_game|btn_toright|coin|item_\w+|pic_cloud_03|pic_deadline|pic_helpline|pic_jc_01_2|)"
     R"(tip_0\d|tip_money_select|tip_gold_game|transparent|pic_ground_main)\.png)"},
    // The panels that open over a game each on a page of their own: a game that shows one
    // panel loads only that panel's pictures on top of the play pages. Level selection shows
    // the medals (pic_zs) of the results page; the shop also opens from the menu.
    {"results",
     R"(game/(bg_result|bg_rank_0\d|bg_rank_me|bg_rank_more|btn_menu_result|btn_retry_result|btn_share_result|)"
     R"(btn_refreshdata|pic_nodata|pic_tittle_result|tip_top\d|pic_zs_0\d)\.png)"},
    {"pause", R"(game/(bg_paused|btn_back_paused|btn_bmenu_paused|btn_retry_paused)\.png)"},
    {"shop",
     R"(game/(bg_shop|bg_item_shop|btn_buyitem|btn_close_shop|btn_sellitems(_s)?|pic_tittle_shop|tip_sale_shop)\.png)"},
    // The menu's panels each on a page of their own, with the widgets they share on another: a
    // panel loads only its own pictures.
    // The coin counter (its picture and bitmap font) is shared by the shop, achievements and sign-in.
    {"common",
     R"(fonts/.*|game/(bg_pop|btn_close|btn_close_setting|btn_getjl_ok|tip_coinshow_shop|line_huodong|btn_tab_rank(_0)?|)"
     R"(btn_getalljl_rank|pic_block_libao|pic_ugetbouns|bg_dhm_setting)\.png)"},
    {"achievements", R"(game/(bg_acheve|ldline_ach(_ok)?|pic_get(_0)?|pic_tittle_achevement|tip_gold_acheve(_0)?|)"
                     R"(tip_needunlock_acheve|tip_new)\.png)"},
    {"signin", R"(game/(bg_sign|btn_sign_\w+|num_0\d_sign|pic_tittle_sign)\.png)"},
    {"settings",
     R"(game/(bg_setting|btn_exchange|btn_music0\d(_0)?|btn_privacy|btn_rename|btn_service|pic_tittle_setting|)"
     R"(tip_version)\.png)"},
    {"leaderboard",
     R"(game/(bg_gray0\d|bg_mine_rank|bg_rank|bg_rank_l|bg_rank_mine_l|bg_sm_rank|btn_getgift_rank|btn_sm_rank|)"
     R"(pic_tittle_rank|tip_top_all|tip_top_mine)\.png)"},
    {"activities", R"(game/(bg_huodong|btn_\w+_huodong|pic_tittle_huodong|tiao_huodong(_0)?)\.png)"},
    {"notices", R"(game/(bg_gonggao|bg_notice|btn_tonotice_\w+|pic_tittle_gonggao|pic_tittle_notice)\.png)"},
    {"menu",
     R"(game/(bg_select|logo|btn_play|btn_achievement|btn_active|btn_setting|btn_shop|)"
     R"(btn_top|btn_rank_select|btn_left_select|btn_right_select|btn_startgame|btn_unlcok_levelselect|)"
     R"(btn_getgift_select|bg_task_select|pic_decoration_main|pic_leaf_main|pic_lock_select|pic_tittle_0\d_select|)"
     R"(pic_wood0\d_main|tip_get_select|tip_unget_select|tip_net_select|tip_unnet_select|tip_new_main|)"
     R"(tip_money_select|btn_makename|btn_renamelater|tip_makename)\.png)"},
};

// Frames of a sheet that go to another page than their sheet's: matched against
// "<sheet path>#<frame name>", before the sheet's own rule.
const Rule kFrameRules[] = {
    // The cube effects shown only by a row clear (the coins, the combo flash): the landing
    // smoke, the wind, the bird and the item change stay with the always-drawn effects.
    {"clears", R"(animations/cube_effect/E_cube_effect0\.png#E_cube_effect_(yingbi|combo)_\d+\.png)"},
};

// A translated picture, "lang/<locale>/<base>": its locale and the picture it stands in for.
bool splitTranslated(const std::string& path, std::string& locale, std::string& base) {
    static const std::regex translated(R"(lang/([^/]+)/(.*))");
    std::smatch m;
    if (!std::regex_match(path, m, translated)) return false;
    locale = m[1].str();
    base = m[2].str();
    return true;
}

// The language tag of the pages that hold the pictures as they are in the tree (the game's
// own language), when a group has pages per language.
constexpr const char* kBaseLanguage = "base";

// A translated picture (lang/<locale>/...) goes with the picture it stands in for.
std::string groupOf(const std::string& path) {
    std::string locale, base;
    if (!splitTranslated(path, locale, base)) base = path;
    for (const Rule& r : kRules)
        if (std::regex_match(base, std::regex(r.pattern))) return r.group;
    return "panels";
}

std::string groupOf(const Piece& piece) {
    if (!piece.frame.empty()) {
        const std::string key = piece.source + "#" + piece.frame;
        for (const Rule& r : kFrameRules)
            if (std::regex_match(key, std::regex(r.pattern))) return r.group;
    }
    return groupOf(piece.source);
}

struct Page {
    std::string group;
    std::string language;  // empty: for every language
    int index = 0;         // within the group and language
    int w = 0, h = 0;
    int whiteX = 0, whiteY = 0;
};

// Skyline packing: each piece goes where its bottom edge ends highest (then leftmost) on
// the outline of what is already placed. Tallest first, into pages of at most kPageMax square.
class Skyline {
public:
    explicit Skyline(int width) : _width(width) { _segs.push_back({0, 0, width}); }
    // The top-left of a w x h rectangle, or false when it does not fit under `maxH`.
    bool place(int w, int h, int maxH, int& outX, int& outY) {
        int bestI = -1, bestY = 0, bestBottom = 0;
        for (size_t i = 0; i < _segs.size(); ++i) {
            int x = _segs[i].x;
            if (x + w > _width) break;
            int y = 0, covered = 0;
            for (size_t j = i; j < _segs.size() && covered < w; ++j) {
                y = std::max(y, _segs[j].y);
                covered = _segs[j].x + _segs[j].w - x;
            }
            if (y + h > maxH) continue;
            if (bestI < 0 || y + h < bestBottom) {
                bestI = static_cast<int>(i);
                bestY = y;
                bestBottom = y + h;
            }
        }
        if (bestI < 0) return false;
        outX = _segs[static_cast<size_t>(bestI)].x;
        outY = bestY;
        add(outX, bestY + h, w);
        return true;
    }
    int height() const {
        int h = 0;
        for (const Seg& s : _segs) h = std::max(h, s.y);
        return h;
    }
    int usedWidth() const {
        int w = 0;
        for (const Seg& s : _segs)
            if (s.y > 0) w = s.x + s.w;
        return w;
    }

private:
    struct Seg {
        int x, y, w;
    };
    void add(int x, int y, int w) {
        std::vector<Seg> out;
        for (const Seg& s : _segs) {
            int s0 = s.x, s1 = s.x + s.w;
            if (s1 <= x || s0 >= x + w) {
                out.push_back(s);
                continue;
            }
            if (s0 < x) out.push_back({s0, s.y, x - s0});
            if (s1 > x + w) out.push_back({x + w, s.y, s1 - (x + w)});
        }
        out.push_back({x, y, w});
        std::sort(out.begin(), out.end(), [](const Seg& a, const Seg& b) { return a.x < b.x; });
        _segs.clear();
        for (const Seg& s : out) {
            if (!_segs.empty() && _segs.back().y == s.y)
                _segs.back().w += s.w;
            else
                _segs.push_back(s);
        }
    }
    int _width;
    std::vector<Seg> _segs;
};

// Packs `pieces` (from `next` on) onto one page of the given width; returns how many it took.
size_t fillPage(std::vector<Piece*>& pieces, size_t next, int width, int pageNo, Page& page) {
    const int step = 2 * kBorder;
    Skyline sky(width);
    int x = 0, y = 0;
    sky.place(kWhite + step, kWhite + step, kPageMax, x, y);  // the white block, top-left
    page.whiteX = x + kBorder;
    page.whiteY = y + kBorder;
    size_t taken = 0;
    for (size_t i = next; i < pieces.size(); ++i) {
        Piece* p = pieces[i];
        if (p->page >= 0 && p->page != pageNo) continue;
        p->page = -1;
        if (p->w + step > width || p->h + step > kPageMax) continue;  // cannot go on this page
        if (!sky.place(p->w + step, p->h + step, kPageMax, x, y)) continue;
        p->page = pageNo;
        p->px = x + kBorder;
        p->py = y + kBorder;
        ++taken;
    }
    // GL 2 takes any size; a page only as tall as what it holds keeps texture memory down.
    page.w = width;
    page.h = (sky.height() + 3) / 4 * 4;
    return taken;
}

void pack(std::vector<Piece*>& pieces, const std::string& group, const std::string& language,
          std::vector<Page>& pages) {
    std::stable_sort(pieces.begin(), pieces.end(),
                     [](const Piece* a, const Piece* b) { return a->h != b->h ? a->h > b->h : a->w > b->w; });
    int index = 0;
    for (;;) {
        std::vector<Piece*> left;
        for (Piece* p : pieces)
            if (p->page < 0 && p->w + 2 * kBorder <= kPageMax && p->h + 2 * kBorder <= kPageMax) left.push_back(p);
        if (left.empty()) break;
        const int pageNo = static_cast<int>(pages.size());
        // Of the widths that take everything left, the one whose page has the fewest texels (GL 2
        // takes any size, and a page's texels are what it costs in memory once uploaded); when no
        // width takes everything, a full-width page and the rest on the next.
        Page page;
        page.group = group;
        page.language = language;
        page.index = index++;
        int bestWidth = kPageMax;
        long long bestArea = -1;
        for (int width = kWidthStep; width <= kPageMax; width += kWidthStep) {
            for (Piece* p : left) p->page = -1;
            Page trial = page;
            if (fillPage(left, 0, width, pageNo, trial) != left.size()) continue;
            const long long area = static_cast<long long>(trial.w) * trial.h;
            if (bestArea < 0 || area < bestArea) {
                bestArea = area;
                bestWidth = width;
            }
        }
        for (Piece* p : left) p->page = -1;
        size_t taken = fillPage(left, 0, bestWidth, pageNo, page);
        pages.push_back(page);
        if (taken == 0) break;
    }
}

// Copies a piece with its edge pixels repeated kBorder times around it.
void blit(const Image& src, const Piece& p, Image& dst) {
    for (int dy = -kBorder; dy < p.h + kBorder; ++dy) {
        int sy = p.sy + std::clamp(dy, 0, p.h - 1);
        for (int dx = -kBorder; dx < p.w + kBorder; ++dx) {
            int sx = p.sx + std::clamp(dx, 0, p.w - 1);
            int tx = p.px + dx, ty = p.py + dy;
            if (tx < 0 || ty < 0 || tx >= dst.w || ty >= dst.h) continue;
            std::memcpy(&dst.rgba[(size_t(ty) * dst.w + tx) * 4], &src.rgba[(size_t(sy) * src.w + sx) * 4], 4);
        }
    }
}

}  // namespace

bool writeAtlases(const std::string& outDir) {
    const fs::path root(outDir);
    const fs::path atlasDir = root / "atlas";
    std::error_code ec;
    fs::remove_all(atlasDir, ec);
    if (!makeDirs(atlasDir.string())) return false;

    // Every picture of the tree, sheets split into their frames.
    std::vector<std::string> files;
    for (auto it = fs::recursive_directory_iterator(root, ec); !ec && it != fs::recursive_directory_iterator(); ++it) {
        if (!it->is_regular_file() || it->path().extension() != ".png") continue;
        std::string rel = fs::relative(it->path(), root).generic_string();
        if (rel.rfind("atlas/", 0) == 0) continue;
        files.push_back(rel);
    }
    std::sort(files.begin(), files.end());
    std::vector<Piece> pieces;
    std::map<std::string, std::vector<Piece*>> groups;
    std::map<std::string, Image> images;
    for (const std::string& rel : files) {
        std::string group = groupOf(rel);
        if (group.empty()) continue;
        Image img;
        if (!loadPng((root / rel).string(), img)) {
            std::fprintf(stderr, "assetgen: atlas: cannot read %s: %s\n", rel.c_str(), IMG_GetError());
            return false;
        }
        fs::path plist = (root / rel).replace_extension(".plist");
        std::vector<Piece> frames = fs::exists(plist) ? sheetFrames(plist.string(), rel) : std::vector<Piece>{};
        if (frames.empty()) {
            Piece p;
            p.source = rel;
            p.w = img.w;
            p.h = img.h;
            frames.push_back(p);
        }
        for (Piece& p : frames) pieces.push_back(p);
        images[rel] = std::move(img);
    }
    for (Piece& p : pieces) groups[groupOf(p)].push_back(&p);

    // A group with translated pictures gets a set of pages per language: one with the pictures
    // as they are, and one per locale with that locale's pictures in place of the ones they
    // translate. Pictures without a text are on each set, so a run draws one language's pages
    // and never holds the other language's pictures (a third of the results page).
    std::vector<Page> pages;
    std::deque<Piece> copies;  // the pictures without a text on the pages of a locale
    for (auto& [group, list] : groups) {
        std::map<std::string, std::set<std::string>> translated;  // locale: the pictures it translates
        std::string locale, base;
        for (const Piece* p : list)
            if (splitTranslated(p->source, locale, base)) translated[locale].insert(base);
        if (translated.empty()) {
            pack(list, group, "", pages);
            continue;
        }
        std::vector<Piece*> asTheyAre;
        for (Piece* p : list)
            if (!splitTranslated(p->source, locale, base)) asTheyAre.push_back(p);
        pack(asTheyAre, group, kBaseLanguage, pages);
        for (const auto& [code, bases] : translated) {
            std::vector<Piece*> own;
            for (Piece* p : list) {
                if (splitTranslated(p->source, locale, base)) {
                    if (locale == code) own.push_back(p);
                } else if (!bases.count(p->source)) {
                    copies.push_back(*p);
                    copies.back().page = -1;
                    own.push_back(&copies.back());
                }
            }
            pack(own, group, code, pages);
        }
    }
    std::vector<const Piece*> placed;
    for (const Piece& p : pieces) placed.push_back(&p);
    for (const Piece& p : copies) placed.push_back(&p);

    std::string index = "# plonko atlas 2\n";
    for (size_t n = 0; n < pages.size(); ++n) {
        const Page& pg = pages[n];
        std::string file = "atlas/" + pg.group + (pg.language.empty() ? "" : "-" + pg.language) + "-" +
                           std::to_string(pg.index) + ".png";
        Image page;
        page.w = pg.w;
        page.h = pg.h;
        page.rgba.assign(size_t(pg.w) * pg.h * 4, 0);
        for (int y = pg.whiteY - kBorder; y < pg.whiteY + kWhite + kBorder; ++y)
            for (int x = pg.whiteX - kBorder; x < pg.whiteX + kWhite + kBorder; ++x)
                std::memset(&page.rgba[(size_t(y) * pg.w + x) * 4], 255, 4);
        for (const Piece* p : placed)
            if (p->page == static_cast<int>(n)) blit(images[p->source], *p, page);
        if (!savePng((root / file).string(), page)) {
            std::fprintf(stderr, "assetgen: atlas: cannot write %s: %s\n", file.c_str(), IMG_GetError());
            return false;
        }
        char line[512];
        std::snprintf(line, sizeof line, "page\t%s\t%d\t%d\t%d\t%d\t%d\t%d", file.c_str(), pg.w, pg.h, pg.whiteX,
                      pg.whiteY, kWhite, kWhite);
        index += line;
        index += pg.language.empty() ? "\n" : "\t" + pg.language + "\n";
        for (const Piece* p : placed) {
            if (p->page != static_cast<int>(n)) continue;
            std::snprintf(line, sizeof line, "piece\t%s\t%d\t%d\t%d\t%d\t%d\t%d\n", p->source.c_str(), p->sx, p->sy,
                          p->w, p->h, p->px, p->py);
            index += line;
        }
    }
    return writeText((atlasDir / "atlas.tsv").string(), index);
}

}  // namespace assetgen
