// Scroll views, table views and edit boxes.
#include <set>

#include "ContentFixture.h"
#include "engine/core/Director.h"
#include "engine/core/Scene.h"
#include "engine/nodes/Label.h"
#include "engine/nodes/Menu.h"
#include "engine/nodes/Scale9Sprite.h"
#include "engine/nodes/Sprite.h"
#include "engine/render/Renderer.h"
#include "engine/ui/EditBox.h"
#include "engine/ui/ScrollView.h"
#include "engine/ui/TableView.h"

using namespace engine;
using namespace content_test;

class UiTest : public ContentTest {
protected:
    void SetUp() override {
        ContentTest::SetUp();
        // Matches the size that Rows reports for each table row, so one picture fills one cell
        // exactly.
        writePng(_dir + "/cell.png", 620, 64, Color4B::WHITE);
    }
};

TEST_F(UiTest, ScrollViewClipsToItsViewAndClampsWithoutBounce) {
    writePng(_dir + "/row.png", 700, 100, Color4B::WHITE);
    ScrollView* sv = ScrollView::create(Size(700, 654));
    sv->setDirection(ScrollView::Direction::VERTICAL);
    sv->setContentSize(Size(700, 1200));
    EXPECT_EQ(sv->getContentSize(), Size(700, 1200));
    EXPECT_EQ(sv->getViewSize(), Size(700, 654));
    // The lowest offset is the view height minus the content height: 654 - 1200 = -546. At that
    // offset the top of the content meets the top of the view.
    EXPECT_EQ(sv->minContainerOffset(), Vec2(0, -546));
    Sprite* row = Sprite::create("row.png");
    // Centred at y = 1150 and 100 high, the row covers 1100 to 1200, the very top of the content.
    row->setPosition(350, 1150);
    sv->addChild(row);
    // Children go into the container, which is the part that moves. A child hung on the scroll
    // view itself would not scroll.
    EXPECT_EQ(row->getParent(), sv->getContainer());
    sv->setPosition(10, 250);
    runScene(sv);

    sv->setBounceable(false);
    // Both ends are tried with values far outside: -5000 stops at -546 and 300 stops at 0.
    sv->setContentOffset(Vec2(0, -5000));
    EXPECT_EQ(sv->getContentOffset(), Vec2(0, -546));
    sv->setContentOffset(Vec2(0, 300));
    EXPECT_EQ(sv->getContentOffset(), Vec2(0, 0));
    frames();
    EXPECT_FALSE(_null.isDrawn("row.png")) << "the top row is above the view at offset 0";
    // The draw is still recorded although nothing of it shows: at offset 0 the view covers content
    // y 0 to 654. So drawsNamed finds it, while isDrawn takes the scissor into account.
    auto d = drawsNamed("row.png");
    ASSERT_EQ(d.size(), 1u);
    EXPECT_TRUE(d[0].scissored);
    // The clip is the scroll view's position with its view size, not the 1200 high content size
    // that getContentSize reports.
    EXPECT_TRUE(d[0].scissor.equals(Rect(10, 250, 700, 654)));
    sv->setContentOffset(sv->minContainerOffset());
    frames();
    EXPECT_TRUE(_null.isDrawn("row.png")) << "scrolled to the top of the content";
}

TEST_F(UiTest, DragScrollsAndBounceSpringsBack) {
    ScrollView* sv = ScrollView::create(Size(400, 400));
    sv->setDirection(ScrollView::Direction::VERTICAL);
    sv->setContentSize(Size(400, 1000));
    sv->setPosition(100, 100);
    runScene(sv);
    // The view is 400 high and the content 1000, so this offset is -600, and the drag has room to
    // move up before it meets the limit at 0.
    sv->setContentOffset(sv->minContainerOffset());  // the top of the content in view
    touchBegin(Vec2(300, 300));
    // Ten moves of 20 carry the finger up by 200, so the offset goes from -600 to -400. The
    // sideways drift of 30 in total must be ignored.
    for (int i = 1; i <= 10; ++i) touchMove(Vec2(300 + i * 3, 300 + i * 20));
    EXPECT_TRUE(sv->isTouchMoved());
    EXPECT_NEAR(sv->getContentOffset().y, -400, 1) << "followed the finger up";
    EXPECT_EQ(sv->getContentOffset().x, 0) << "vertical only";
    touchEnd(Vec2(330, 500));
    // Gives any movement left after the release time to run out. The exact resting place is left
    // open; it just has to lie within -600 to 0.
    frames(240);
    float y = sv->getContentOffset().y;
    EXPECT_GE(y, -600.01f);
    EXPECT_LE(y, 0.01f);

    // Pull past the end: the content follows at half speed, then returns when let go.
    sv->setContentOffset(Vec2(0, 0));
    touchBegin(Vec2(300, 300));
    for (int i = 1; i <= 10; ++i) touchMove(Vec2(300, 300 + i * 20));
    float pulled = sv->getContentOffset().y;
    // The finger travels 200, so half speed gives about 100. The wide bounds accept some
    // difference at the start of the drag but rule out full speed and no movement.
    EXPECT_GT(pulled, 40);
    EXPECT_LT(pulled, 200);
    touchEnd(Vec2(300, 500));
    frames(240);
    EXPECT_NEAR(sv->getContentOffset().y, 0, 0.5);

    // An animated move gets there in 0.15 s and tells the delegate on the way.
    struct Counter : ScrollViewDelegate {
        int scrolls = 0;
        void scrollViewDidScroll(ScrollView*) override { ++scrolls; }
    } counter;
    // The delegate is set after the drags above, so their scrolling is not counted.
    sv->setDelegate(&counter);
    sv->setContentOffset(Vec2(0, -300), true);
    EXPECT_EQ(sv->getContentOffset(), Vec2(0, 0)) << "nothing moves before the next frame";
    // Four frames fall inside the animation, so the offset must be strictly between start and
    // target. The ten frames after that carry it past its end, where it must hit -300 exactly.
    frames(4);
    EXPECT_GT(sv->getContentOffset().y, -300);
    EXPECT_LT(sv->getContentOffset().y, 0);
    frames(10);
    EXPECT_EQ(sv->getContentOffset(), Vec2(0, -300));
    EXPECT_GE(counter.scrolls, 5);
    // The counter is a local variable that ends with this body, so the scroll view must not keep
    // its address.
    sv->setDelegate(nullptr);
}

// ----- table view -----

namespace {

// Serves as both data source and delegate, and keeps books on cell reuse. A test may change count
// at any time, but has to call reloadData for the table to take it up.
class Rows : public TableViewDataSource, public TableViewDelegate {
public:
    ssize_t count = 1000;
    // Counts newly created cells. Together with distinct, which gathers the address of each cell
    // handed out, it shows whether rows are served by reused cells.
    int made = 0;
    std::set<TableViewCell*> distinct;
    std::vector<ssize_t> touched;

    Size tableCellSizeForIndex(TableView*, ssize_t) override { return Size(620, 64); }
    ssize_t numberOfCellsInTableView(TableView*) override { return count; }
    TableViewCell* tableCellAtIndex(TableView* table, ssize_t idx) override {
        // A retired cell is asked for first and a new one is made when none is waiting. This is
        // what keeps the number of cells small over a long table.
        TableViewCell* cell = table->dequeueCell();
        if (!cell) {
            cell = TableViewCell::create();
            ++made;
        } else {
            // A reused cell still holds the sprite of its former row. Without this it would be
            // drawn along with the new one, under the old row's name.
            cell->removeAllChildren();
        }
        distinct.insert(cell);
        Sprite* bg = Sprite::create("cell.png");
        bg->setAnchorPoint(Vec2::ZERO);
        // Draws are recorded under this name, which lets a test look for a given row by its index.
        bg->setName("row " + std::to_string(idx));
        cell->addChild(bg);
        return cell;
    }
    // The index comes from the table: tableCellAtIndex above does not set it on the cell.
    void tableCellTouched(TableView*, TableViewCell* cell) override { touched.push_back(cell->getIdx()); }
};

// Collects the indexes of the cells now in the container, passing over children of other types.
// They are sorted because the order of children need not follow the order of rows once cells are
// reused.
std::vector<ssize_t> liveIndexes(TableView* t) {
    std::vector<ssize_t> out;
    for (Node* n : t->getContainer()->getChildren())
        if (auto* c = dynamic_cast<TableViewCell*>(n)) out.push_back(c->getIdx());
    std::sort(out.begin(), out.end());
    return out;
}

}  // namespace

TEST_F(UiTest, TableViewReusesCellsOverAThousandRows) {
    Rows rows;
    TableView* t = TableView::create(&rows, Size(620, 448));  // 7 rows of 64 in view
    t->setDirection(ScrollView::Direction::VERTICAL);
    t->setVerticalFillOrder(TableView::VerticalFillOrder::TOP_DOWN);
    t->setDelegate(&rows);
    t->reloadData();
    t->setPosition(50, 100);
    runScene(t);
    EXPECT_EQ(t->getContentSize(), Size(620, 64000));
    EXPECT_EQ(liveIndexes(t), (std::vector<ssize_t>{0, 1, 2, 3, 4, 5, 6}));
    // World y grows upwards, so the first row gets the highest position: 63936, one row below the
    // content's top edge of 64000.
    EXPECT_EQ(t->cellAtIndex(0)->getPosition(), Vec2(0, 64000 - 64)) << "row 0 at the top";

    // Scroll through the whole table a row and a half at a time.
    Vec2 o = t->getContentOffset();
    // The offset starts at 448 - 64000 = -63552 and rises by 96 until the minimum stops it at 0.
    // No frame runs in the loop, so the table has to swap its cells inside setContentOffset.
    while (o.y < 0) {
        o.y = std::min(0.f, o.y + 96);
        t->setContentOffset(o);
        // Seven rows fit exactly when the offset lies on a row edge. Half a row further, parts of
        // eight are in view, so eight is the upper limit.
        EXPECT_LE(t->liveCellCount(), 8u);
    }
    EXPECT_EQ(liveIndexes(t), (std::vector<ssize_t>{993, 994, 995, 996, 997, 998, 999}));
    EXPECT_LE(rows.made, 10) << "cells come back from the reuse queue";
    // Equal numbers mean that each cell handed out was one created by Rows, and that none was made
    // without being used.
    EXPECT_EQ(rows.distinct.size(), static_cast<size_t>(rows.made));
    frames();
    EXPECT_TRUE(_null.find("row 999") != nullptr);
    EXPECT_TRUE(_null.find("row 990") == nullptr);
}

TEST_F(UiTest, TableViewReloadResetsOrKeepsTheOffset) {
    Rows rows;
    rows.count = 50;
    TableView* t = TableView::create(&rows, Size(620, 448));
    t->setVerticalFillOrder(TableView::VerticalFillOrder::TOP_DOWN);
    t->reloadData();
    runScene(t);
    Vec2 top = t->getContentOffset();
    // Fifty rows are 3200 high, so the top of the table is at offset 448 - 3200 = -2752.
    EXPECT_EQ(top, Vec2(0, 448 - 50 * 64));
    // Raising the offset by 640 moves ten rows of 64 out past the top edge, so row 10 becomes the
    // first live one.
    t->setContentOffset(Vec2(0, top.y + 640));  // ten rows down
    EXPECT_EQ(liveIndexes(t).front(), 10);
    // With true the offset survives the reload; the plain call further down goes back to the top.
    t->reloadData(true);
    EXPECT_EQ(t->getContentOffset(), Vec2(0, top.y + 640));
    EXPECT_EQ(liveIndexes(t).front(), 10);
    t->reloadData();
    EXPECT_EQ(t->getContentOffset(), top);
    EXPECT_EQ(liveIndexes(t).front(), 0);
    // Fewer rows than fit: the rows hang from the top of the view.
    rows.count = 2;
    t->reloadData();
    EXPECT_EQ(liveIndexes(t), (std::vector<ssize_t>{0, 1}));
    // Two rows take up 128 of the 448 in view. Row 0 must still touch the top edge, so its lower
    // edge is at 448 - 64 = 384.
    EXPECT_EQ(t->cellAtIndex(0)->convertToWorldSpace(Vec2::ZERO).y, 448 - 64);
    rows.count = 0;
    t->reloadData();
    EXPECT_TRUE(liveIndexes(t).empty());
}

TEST_F(UiTest, ButtonsScrolledOutOfTheViewCannotBeTouched) {
    writePng(_dir + "/btn.png", 100, 60, Color4B::WHITE);
    ScrollView* sv = ScrollView::create(Size(300, 200));
    sv->setDirection(ScrollView::Direction::VERTICAL);
    sv->setContentSize(Size(300, 600));
    sv->setPosition(100, 100);  // the view spans y 100..300
    int hits = 0;
    MenuItemImage* inside = MenuItemImage::create("btn.png", "btn.png", [&](Ref*) { ++hits; });
    // Adds 100 where the other button adds 1, so a single counter tells which button fired.
    MenuItemImage* beyond = MenuItemImage::create("btn.png", "btn.png", [&](Ref*) { hits += 100; });
    inside->setPosition(150, 100);
    beyond->setPosition(150, 400);  // container y 400: at world 500, above the view
    Menu* menu = Menu::create(inside, beyond, nullptr);
    // A new menu sits at the centre of the screen. Moving it to zero makes the item positions
    // count from the container's corner.
    menu->setPosition(Vec2::ZERO);
    sv->addChild(menu);
    runScene(sv);
    sv->setContentOffset(Vec2::ZERO);
    frames();
    // The button really is at this point, since 100 + 400 = 500, but the view ends at y = 300. The
    // second tap hits the other button at 100 + 100 = 200, which proves that the menu itself
    // works.
    tap(Vec2(250, 500));
    EXPECT_EQ(hits, 0) << "hidden by the view";
    tap(Vec2(250, 200));
    EXPECT_EQ(hits, 1);
}

TEST_F(UiTest, TableViewTapTouchesACellButADragDoesNot) {
    Rows rows;
    rows.count = 20;
    TableView* t = TableView::create(&rows, Size(620, 448));
    t->setVerticalFillOrder(TableView::VerticalFillOrder::TOP_DOWN);
    t->setDelegate(&rows);
    t->reloadData();
    t->setPosition(50, 100);
    runScene(t);
    // The view's top edge is at y = 548, so row 0 covers 484 to 548 and row 1 covers 420 to 484.
    // The two taps land at 538 and 474.
    tap(Vec2(100, 100 + 448 - 10));  // inside the top row
    tap(Vec2(100, 100 + 448 - 64 - 10));
    EXPECT_EQ(rows.touched, (std::vector<ssize_t>{0, 1}));
    touchBegin(Vec2(100, 300));
    // A move of 40 turns the touch into a scroll, so the release must not count as touching the
    // cell.
    touchMove(Vec2(100, 340));
    touchEnd(Vec2(100, 340));
    EXPECT_EQ(rows.touched.size(), 2u);
    // The view starts at x = 50, so this tap falls to the left of it although its height matches.
    tap(Vec2(5, 300));  // outside the view
    EXPECT_EQ(rows.touched.size(), 2u);
}

// ----- edit box -----

namespace {
// Writes all events into a single list, so a test can check their order against each other and not
// just that they happened.
class Recorder : public EditBoxDelegate {
public:
    std::vector<std::string> log;
    void editBoxEditingDidBegin(EditBox*) override { log.push_back("begin"); }
    void editBoxEditingDidEnd(EditBox*) override { log.push_back("end"); }
    void editBoxTextChanged(EditBox*, const std::string& t) override { log.push_back("text " + t); }
    void editBoxReturn(EditBox* b) override { log.push_back("return " + b->getText()); }
};
}  // namespace

TEST_F(UiTest, EditBoxTakesKeyboardTextWhenTouched) {
    writePng(_dir + "/bg_dhm_setting.png", 300, 60, Color4B::WHITE);
    Recorder rec;
    std::vector<bool> hook;
    // The hook is static and shared by all edit boxes, and this one captures a local vector by
    // reference. It has to be cleared before the test ends.
    EditBox::setTextInputHook([&](bool on) { hook.push_back(on); });
    EditBox* box = EditBox::create(Size(300, 60), Scale9Sprite::create("bg_dhm_setting.png"));
    ASSERT_NE(box, nullptr);
    box->setFont("/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf", 25);
    box->setFontColor(Color3B::WHITE);
    box->setPlaceHolder("name");
    // The limit counts characters, not bytes: the two Chinese characters typed below take six
    // bytes in UTF-8 and still leave room for two more.
    box->setMaxLength(4);
    box->setReturnType(EditBox::KeyboardReturnType::DONE);
    box->setDelegate(&rec);
    box->setPosition(360, 640);
    runScene(box);
    frames();
    EXPECT_TRUE(_null.isDrawn("name")) << "the placeholder while empty";

    box->insertText("x");
    EXPECT_EQ(box->getText(), "") << "no text before the box is focused";
    tap(Vec2(360, 640));
    EXPECT_TRUE(box->isEditing());
    EXPECT_EQ(EditBox::getFocused(), box);
    box->insertText("玩家");
    // The newline is dropped and the rest of the same string is kept, so "12" still arrives.
    box->insertText("\n12");  // control characters never enter a one-line box
    box->insertText("3");     // beyond 4 characters
    EXPECT_EQ(box->getText(), "玩家12");
    // Removes one whole character. It also makes room under the limit again.
    box->deleteBackward();
    EXPECT_EQ(box->getText(), "玩家1");
    frames();
    EXPECT_TRUE(_null.isDrawn("玩家1"));
    box->pressReturn();
    EXPECT_FALSE(box->isEditing());
    // The text typed before focus and the rejected "3" leave no entry, so a change is reported
    // when the text really changed. On return, the return event comes before the end of editing.
    EXPECT_EQ(rec.log,
              (std::vector<std::string>{"begin", "text 玩家", "text 玩家12", "text 玩家1", "return 玩家1", "end"}));
    EXPECT_EQ(hook, (std::vector<bool>{true, false}));

    // A touch elsewhere ends editing too.
    tap(Vec2(360, 640));
    EXPECT_TRUE(box->isEditing());
    tap(Vec2(100, 100));
    EXPECT_FALSE(box->isEditing());
    // The limit applies to text set from code as well, and cuts off the end.
    box->setText("abcdefgh");
    EXPECT_EQ(box->getText(), "abcd");
    // Text wider than the box shows its end; the text itself stays whole.
    box->setMaxLength(0);
    box->setText("a very long player name that cannot fit into the box");
    EXPECT_LE(box->getTextLabel()->getContentSize().width, 300 - 16 + 0.5f);
    EXPECT_EQ(box->getText(), "a very long player name that cannot fit into the box");
    const std::string& shown = box->getTextLabel()->getString();
    // The whole text is 52 characters long, so the substring is its last shown.size() characters.
    // If 10 were shown, it would start at 42.
    EXPECT_EQ(shown, std::string("a very long player name that cannot fit into the box").substr(52 - shown.size()));
    // Drops the lambda, since the vector it refers to ends with this body.
    EditBox::setTextInputHook(nullptr);
}
