// The replay file format: what is written reads back the same, what breaks the format is
// refused with the line it is on, and a file cut off mid-write still reads.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "replay/ReplayFormat.h"

using namespace plonko::replay;

namespace {

// Builds games as text and parses them again to pin down what the replay parser accepts, what it
// rejects and how exactly values survive. One fixture game holds events of many kinds, and a
// helper writes it out with the format's own writers. The round-trip and cut-off tests both parse
// that text, while the refusal test feeds hand-written lines so that each breaks one rule. The
// last test works on the process-wide lrand48 generator, whose state a replay has to capture and
// restore.
Game sampleGame() {
    Game g;
    g.level = 2;
    g.startTime = 1767225600;
    g.random = {0x330e, 0x1234, 0xabcd};
    g.viewWidth = 540;
    g.viewHeight = 960;
    g.fade = 0.2f;
    g.clockReseeding = true;
    g.skipTutorial = true;
    g.netArmed = true;
    g.records = {{4, 17}, {14, 2}, {102, 350}};
    // Fields a kind does not use keep their defaults. They are compared after parsing too, so the
    // parser must leave them alone.
    auto ev = [](uint32_t frame, Event::Kind k) {
        Event e;
        e.frame = frame;
        e.kind = k;
        return e;
    };
    Event b = ev(3, Event::Kind::TouchBegan);
    b.slot = 1;
    b.x = 359.123456f;  // not a short decimal: must come back bit for bit
    b.y = 0.1f;
    // Copied from the touch start, so the move keeps slot 1 and the same y; only kind, frame and x
    // differ.
    Event m = b;
    m.kind = Event::Kind::TouchMoved;
    m.frame = 4;
    m.x = -2.5f;
    Event k = ev(4, Event::Kind::Key);
    // The slot field is shared: a touch index above, the key here, the item further down.
    k.slot = 38;
    k.pressed = true;
    Event a = ev(9, Event::Kind::Accel);
    a.ax = 0.1;
    a.ay = -0.98;
    a.az = 1e-9;
    // The stamp is 1.25 past startTime. A float of this size steps by 128, so the fraction
    // survives only with double precision in the text as well.
    a.at = 1767225601.25;
    Event t = ev(10, Event::Kind::Delta);
    t.dt = 1.0f / 30.0f;
    Event i = ev(11, Event::Kind::Item);
    i.slot = 3;
    Event r = ev(11, Event::Kind::Reseed);
    r.seed = 1767225612;
    Event gr = ev(12, Event::Kind::Random);
    gr.random = {1, 2, 0xffff};
    Event v = ev(700, Event::Kind::View);
    v.x = 720;
    v.y = 1280;
    // Frames must not go down in this list, because text() hands each event the frame before it.
    // Pairs on one frame, such as 11 and 800, cover a delta of zero and must keep their order.
    g.events = {b, m, k, a, t, i, r, gr, v, ev(800, Event::Kind::Background), ev(800, Event::Kind::Foreground)};
    Event e = ev(801, Event::Kind::TouchEnded);
    e.slot = 1;
    g.events.push_back(e);
    g.end.present = true;
    g.end.how = "over";
    g.end.frame = 900;
    g.end.score = 120;
    g.end.rowsCleared = 4;
    g.end.piecesDropped = 31;
    // Sixteen hex digits; the refusal test shows that a hash like "nothex" makes the end line bad.
    g.end.stateHash = "0123456789abcdef";
    return g;
}

std::string text(const Game& g, bool withEnd = true) {
    std::string s = headerText("plonko-test");
    s += gameHeaderText(g);
    uint32_t last = 0;
    for (const Event& e : g.events) {
        // Each line carries the frames since the previous event, not the absolute frame: the first
        // event at 3 starts with "3", and the background event at 800 follows the view change at
        // 700 with 100.
        s += eventText(e, last);
        last = e.frame;
    }
    if (withEnd && g.end.present) s += endText(g.end);
    return s;
}

TEST(ReplayFormat, AGameReadsBackAsWritten) {
    const Game g = sampleGame();
    Replay r;
    std::string err;
    // The second copy is cut from its "game" line on, since the header and build line appear once
    // per file. This gives two identical games behind one header.
    ASSERT_TRUE(parseReplay(text(g) + text(g).substr(text(g).find("game\n")), r, err)) << err;
    EXPECT_EQ(r.build, "plonko-test");
    ASSERT_EQ(r.games.size(), 2u);
    for (const Game& back : r.games) {
        EXPECT_EQ(back.level, 2);
        EXPECT_EQ(back.startTime, g.startTime);
        EXPECT_EQ(back.random, g.random);
        EXPECT_EQ(back.viewWidth, 540);
        EXPECT_EQ(back.viewHeight, 960);
        EXPECT_EQ(back.fade, 0.2f);
        EXPECT_TRUE(back.clockReseeding);
        EXPECT_TRUE(back.skipTutorial);
        EXPECT_TRUE(back.netArmed);
        // Never set in the sample, so this checks that a flag left off does not come back on.
        EXPECT_FALSE(back.paused);
        EXPECT_EQ(back.records, g.records);
        // Must stop the test on a mismatch, as the loop below indexes both lists by the same i.
        ASSERT_EQ(back.events.size(), g.events.size());
        for (size_t i = 0; i < g.events.size(); ++i) {
            const Event &a = g.events[i], &b = back.events[i];
            SCOPED_TRACE(i);
            EXPECT_EQ(a.frame, b.frame);
            EXPECT_EQ(a.kind, b.kind);
            EXPECT_EQ(a.slot, b.slot);
            EXPECT_EQ(a.pressed, b.pressed);
            EXPECT_EQ(a.x, b.x);  // exact: a rounding apart would change the game
            EXPECT_EQ(a.y, b.y);
            EXPECT_EQ(a.ax, b.ax);
            EXPECT_EQ(a.ay, b.ay);
            EXPECT_EQ(a.az, b.az);
            EXPECT_EQ(a.at, b.at);
            EXPECT_EQ(a.dt, b.dt);
            EXPECT_EQ(a.seed, b.seed);
            EXPECT_EQ(a.random, b.random);
        }
        EXPECT_TRUE(back.end.present);
        EXPECT_EQ(back.end.how, "over");
        EXPECT_EQ(back.end.frame, 900u);
        EXPECT_EQ(back.end.score, 120);
        EXPECT_EQ(back.end.rowsCleared, 4);
        EXPECT_EQ(back.end.piecesDropped, 31);
        EXPECT_EQ(back.end.stateHash, "0123456789abcdef");
    }
}

// A crash stops the file anywhere: at a line end the game simply has no end; inside a line
// the broken line is left out.
TEST(ReplayFormat, AFileCutOffReadsUpToTheCut) {
    // Each cut is a length found by searching the text. Cutting after the space in front of "B"
    // leaves a bare delta on the last line, so the nine events before it remain.
    const std::string full = text(sampleGame());
    const size_t endLine = full.find("end over");
    struct Case {
        size_t cut;
        size_t events;
    } cases[] = {
        {endLine, 12},                // before the end line
        {endLine + 5, 12},            // inside the end line
        {full.find(" B\n") + 1, 9},   // inside the background event
        {full.find("\n3 b") + 1, 0},  // before the first event
    };
    for (const Case& c : cases) {
        Replay r;
        std::string err;
        ASSERT_TRUE(parseReplay(full.substr(0, c.cut), r, err)) << c.cut << ": " << err;
        ASSERT_EQ(r.games.size(), 1u);
        // Holds for the cut inside the end line too: half an end line counts as none.
        EXPECT_FALSE(r.games[0].end.present);
        EXPECT_EQ(r.games[0].events.size(), c.events) << c.cut;
    }
}

// A replay may come from anywhere (the online service will check submitted ones): anything
// outside the format is refused, naming the line.
TEST(ReplayFormat, WhatBreaksTheFormatIsRefused) {
    const std::string head = "plonko-replay 1\nbuild x\ngame\nlevel 1\n";
    struct Case {
        std::string text;
        std::string message;
    } cases[] = {
        {"plonko-replay 2\nbuild x\n", "format version 2"},
        {"hello\n", "not a plonko replay"},
        {"plonko-replay 1\nlevel 1\n", "line 2: missing build line"},
        {"plonko-replay 1\nbuild x\nlevel 1\n", "before the first game"},
        {head + "level 4\n", "line 5: bad level"},
        {head + "save 999 5\n", "not one a replay sets"},
        {head + "save 4 x\n", "bad save record"},
        {head + "colour red\n", "unknown setting"},
        {head + "0 k 38 1\nnet 1\n", "after the events began"},
        {head + "0 z\n", "unknown event code 'z'"},
        {head + "-1 k 38 1\n", "bad frame delta"},
        {head + "5000000 k 38 1\n200000 k 38 0\n", "line 6: frame out of range"},  // past a day of play
        {head + "end quit 9999999 1 1 1 0123456789abcdef\n", "bad end"},
        {head + "0 b 0 nan 3\n", "bad touch"},
        {head + "0 b 0 1e30 3\n", "bad touch"},
        {head + "0 b 0 12\n", "bad touch"},
        {head + "0 k 38 2\n", "bad key"},
        {head + "0 t -0.5\n", "bad frame delta time"},
        {head + "0 i rocket\n", "bad item"},
        {head + "0 g 12345\n", "bad random state"},
        {head + "0 v 0 1280\n", "bad view size"},
        {head + "end over 10 1 1 1 nothex\n", "bad end"},
        {head + "end over 10 1 1 1 0123456789abcdef\n0 k 38 1\n", "after the end of a game"},
    };
    for (const Case& c : cases) {
        Replay r;
        std::string err;
        EXPECT_FALSE(parseReplay(c.text, r, err)) << c.text;
        // Matches part of the message only, so the wording around it may change; cases that
        // include "line N" also fix the reported line.
        EXPECT_NE(err.find(c.message), std::string::npos) << c.text << " -> " << err;
    }
}

TEST(ReplayFormat, ReadingTheRandomStateLeavesTheSequenceAlone) {
    srand48(77);
    // Reading must not use up a draw or disturb the state: the five draws after it have to equal
    // those of a fresh srand48(77) without the read.
    const RandomState s = currentRandomState();
    std::vector<long> after;
    for (int i = 0; i < 5; ++i) after.push_back(lrand48());
    srand48(77);
    for (int i = 0; i < 5; ++i) EXPECT_EQ(lrand48(), after[i]);
    setRandomState(s);  // the state read back restarts the same sequence
    for (int i = 0; i < 5; ++i) EXPECT_EQ(lrand48(), after[i]);
    RandomState parsed{};
    // The text form must also give back an equal state, since that is how it travels in a replay
    // file.
    ASSERT_TRUE(parseRandomState(formatRandomState(s), parsed));
    EXPECT_EQ(parsed, s);
}

}  // namespace
