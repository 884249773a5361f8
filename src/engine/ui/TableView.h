// TableView: a scroll view of cells in one column (vertical) or row (horizontal), made on
// demand by a data source and recycled: only the cells in view exist in the container;
// cells scrolled out go to a reuse queue that tableCellAtIndex takes from with
// dequeueCell() (or dequeueOrCreateCell(), which also empties the cell or makes a new one).
// TableViewCellBuilder is the data source and delegate of a table whose rows are built by
// one function. A touch that ends on a cell without having dragged tells the delegate.
//
// reloadData() rebuilds every cell from the data source and shows the start of the table
// (the top for TOP_DOWN). reloadData(true) keeps the current offset, clamped to the new size.
#pragma once

#include <sys/types.h>

#include <deque>
#include <vector>

#include "engine/ui/ScrollView.h"

namespace engine {

class TableView;

class TableViewCell : public Node {
public:
    static TableViewCell* create();
    ssize_t getIdx() const { return _idx; }
    void setIdx(ssize_t idx) { _idx = idx; }
    void reset() { _idx = -1; }

protected:
    TableViewCell() = default;
    ssize_t _idx = -1;
};

class TableViewDataSource {
public:
    virtual ~TableViewDataSource() = default;
    virtual Size tableCellSizeForIndex(TableView* table, ssize_t idx) {
        (void)idx;
        return cellSizeForTable(table);
    }
    virtual Size cellSizeForTable(TableView*) { return Size::ZERO; }
    virtual TableViewCell* tableCellAtIndex(TableView* table, ssize_t idx) = 0;
    virtual ssize_t numberOfCellsInTableView(TableView* table) = 0;
};

class TableViewDelegate : public ScrollViewDelegate {
public:
    virtual void tableCellTouched(TableView* table, TableViewCell* cell) = 0;
    virtual void tableCellHighlight(TableView*, TableViewCell*) {}
    virtual void tableCellUnhighlight(TableView*, TableViewCell*) {}
    virtual void tableCellWillRecycle(TableView*, TableViewCell*) {}
};

class TableView : public ScrollView {
public:
    enum class VerticalFillOrder { TOP_DOWN, BOTTOM_UP };

    static TableView* create(TableViewDataSource* dataSource, const Size& size, Node* container = nullptr);
    bool initWithViewSize(const Size& size, Node* container = nullptr);

    void setDataSource(TableViewDataSource* source) { _dataSource = source; }
    TableViewDataSource* getDataSource() const { return _dataSource; }
    void setDelegate(TableViewDelegate* d) {
        _tableDelegate = d;
        ScrollView::setDelegate(d);
    }
    TableViewDelegate* getDelegate() const { return _tableDelegate; }
    void setVerticalFillOrder(VerticalFillOrder order);
    VerticalFillOrder getVerticalFillOrder() const { return _fillOrder; }

    void reloadData() { reloadData(false); }
    void reloadData(bool keepOffset);
    TableViewCell* dequeueCell();
    // A cell from the reuse queue with its children removed, or a new cell when the queue is
    // empty: a cell to build a row into from scratch.
    TableViewCell* dequeueOrCreateCell();
    TableViewCell* cellAtIndex(ssize_t idx) const;  // null when not in view
    void updateCellAtIndex(ssize_t idx);
    void insertCellAtIndex(ssize_t idx) {
        (void)idx;
        reloadData(true);
    }
    void removeCellAtIndex(ssize_t idx) {
        (void)idx;
        reloadData(true);
    }

    // Cells alive in the container / waiting in the reuse queue.
    size_t liveCellCount() const { return _cellsUsed.size(); }
    size_t queuedCellCount() const { return _cellsFreed.size(); }
    // Container-space origin of a cell's box.
    Vec2 offsetFromIndex(ssize_t idx) const;
    ssize_t indexFromOffset(const Vec2& offset) const;

    void onTouchEnded(Touch* touch, Event* event) override;

protected:
    TableView() = default;
    ~TableView() override;
    void offsetChanged() override;
    void updateContentSize();
    void scrollViewDidScroll();
    void moveCellOutOfSight(TableViewCell* cell);
    void placeCell(TableViewCell* cell, ssize_t idx);
    bool vertical() const { return _direction != Direction::HORIZONTAL; }

    TableViewDataSource* _dataSource = nullptr;
    TableViewDelegate* _tableDelegate = nullptr;
    VerticalFillOrder _fillOrder = VerticalFillOrder::BOTTOM_UP;
    std::vector<float> _positions;           // cell start along the axis (n + 1 entries)
    std::vector<TableViewCell*> _cellsUsed;  // children of the container, sorted by index
    std::deque<TableViewCell*> _cellsFreed;  // retained
    bool _inScroll = false;
};

// The data source and delegate of a table whose rows are built from scratch by one
// function: tableCellAtIndex hands addToCell an empty cell (recycled or new). Touches and
// scrolling do nothing unless a subclass overrides them; the row count and sizes are the
// subclass's.
class TableViewCellBuilder : public TableViewDataSource, public TableViewDelegate {
public:
    TableViewCell* tableCellAtIndex(TableView* table, ssize_t idx) override;
    void tableCellTouched(TableView*, TableViewCell*) override {}
    void scrollViewDidScroll(ScrollView*) override {}
    void scrollViewDidZoom(ScrollView*) override {}

protected:
    // A vertical table of `viewSize` listing the rows from the top down, with this builder as
    // its data source and delegate, added to `parent` at `position` and z `z`. Null when it
    // cannot be made.
    TableView* addTopDownTable(Node* parent, const Size& viewSize, const Vec2& position, int z);
    // Builds row `row` into `cell`, which has no children.
    virtual void addToCell(TableViewCell* cell, ssize_t row) = 0;
};

}  // namespace engine
