/*
 * Keeps a scrolling table populated with just the cells its view needs. reloadData() turns the
 * data source's sizes into running start positions, and scrollViewDidScroll() converts the current
 * offset into an index range, recycles cells outside it and asks the data source for the absent
 * ones. A recycled cell waits in _cellsFreed until the data source dequeues it while building
 * another row. Position lookups, taps and filling all read _positions, so a change in cell count
 * or size needs a reloadData() first.
 */
#include "engine/ui/TableView.h"

#include <algorithm>

#include "engine/core/Touch.h"

namespace engine {

TableViewCell* TableViewCell::create() { return createAutoreleased(new TableViewCell()); }

// The data source is called from inside this function, before the caller has the table, so its row
// count and sizes must be ready by then.
TableView* TableView::create(TableViewDataSource* dataSource, const Size& size, Node* container) {
    TableView* t = createAutoreleased(new TableView(), &TableView::initWithViewSize, size, container);
    if (t) {
        t->setDataSource(dataSource);
        t->reloadData();
    }
    return t;
}

bool TableView::initWithViewSize(const Size& size, Node* container) {
    if (!ScrollView::initWithViewSize(size, container)) return false;
    _direction = Direction::VERTICAL;
    return true;
}

// Queued cells have no parent, so the queue's own reference is released here. Cells in _cellsUsed
// are children of the container and hold no extra reference.
TableView::~TableView() {
    for (TableViewCell* c : _cellsFreed) c->release();
    _cellsFreed.clear();
}

// With no live cells nothing is rebuilt, and the order takes effect at the next reload.
void TableView::setVerticalFillOrder(VerticalFillOrder order) {
    if (order == _fillOrder) return;
    _fillOrder = order;
    if (!_cellsUsed.empty()) reloadData();
}

void TableView::updateContentSize() {
    ssize_t n = _dataSource ? std::max<ssize_t>(0, _dataSource->numberOfCellsInTableView(this)) : 0;
    // The extra last entry is the total length, so cell i spans entries i to i + 1. Three cells of
    // 40 give 0, 40, 80, 120.
    _positions.assign(static_cast<size_t>(n) + 1, 0.f);
    float pos = 0;
    for (ssize_t i = 0; i < n; ++i) {
        _positions[static_cast<size_t>(i)] = pos;
        Size s = _dataSource->tableCellSizeForIndex(this, i);
        pos += vertical() ? s.height : s.width;
    }
    _positions[static_cast<size_t>(n)] = pos;
    // A top-down table shorter than its view still starts at the view's top edge.
    float along = pos;
    if (vertical() && _fillOrder == VerticalFillOrder::TOP_DOWN) along = std::max(pos, _viewSize.height);
    Size content = vertical() ? Size(_viewSize.width, along) : Size(along, _viewSize.height);
    ScrollView::setContentSize(content);
}

// An index out of range gives zero, which is also a valid cell origin. With TOP_DOWN, cells of 40
// and a content height of 200, cell 0 sits at 200 - 0 - 40 = 160.
Vec2 TableView::offsetFromIndex(ssize_t idx) const {
    if (idx < 0 || static_cast<size_t>(idx) + 1 >= _positions.size()) return Vec2::ZERO;
    float start = _positions[static_cast<size_t>(idx)];
    if (!vertical()) return Vec2(start, 0);
    if (_fillOrder == VerticalFillOrder::TOP_DOWN) {
        float h = _positions[static_cast<size_t>(idx) + 1] - start;
        return Vec2(0, getContentSize().height - start - h);
    }
    return Vec2(0, start);
}

ssize_t TableView::indexFromOffset(const Vec2& offset) const {
    // `offset` is a container-space point; returns the cell holding it, or -1.
    if (_positions.size() < 2) return -1;
    float along = vertical() ? offset.y : offset.x;
    if (vertical() && _fillOrder == VerticalFillOrder::TOP_DOWN) along = getContentSize().height - along;
    if (along < 0 || along > _positions.back()) return -1;
    // The total is left out of the search, so a point exactly on the far end belongs to the last
    // cell. With starts 0, 40, 80, a distance of 40 finds 80 and steps back to cell 1.
    auto it = std::upper_bound(_positions.begin(), _positions.end() - 1, along);
    ssize_t idx = static_cast<ssize_t>(it - _positions.begin()) - 1;
    return std::clamp<ssize_t>(idx, 0, static_cast<ssize_t>(_positions.size()) - 2);
}

// The cell queued longest comes out first and still has its children, so a caller that reuses it
// must update or remove them.
TableViewCell* TableView::dequeueCell() {
    if (_cellsFreed.empty()) return nullptr;
    TableViewCell* c = _cellsFreed.front();
    _cellsFreed.pop_front();
    c->autorelease();  // the queue's reference goes to the caller's frame
    return c;
}

TableViewCell* TableView::dequeueOrCreateCell() {
    TableViewCell* cell = dequeueCell();
    if (!cell) return TableViewCell::create();
    cell->removeAllChildrenWithCleanup(true);
    return cell;
}

TableViewCell* TableViewCellBuilder::tableCellAtIndex(TableView* table, ssize_t idx) {
    TableViewCell* cell = table->dequeueOrCreateCell();
    addToCell(cell, idx);
    return cell;
}

TableView* TableViewCellBuilder::addTopDownTable(Node* parent, const Size& viewSize, const Vec2& position, int z) {
    // create() already loads the rows in the default bottom-up order. Setting TOP_DOWN below then
    // reloads them if there are live cells, so addToCell can run twice for a row before the table
    // has a parent.
    TableView* table = TableView::create(this, viewSize);
    if (!table) return nullptr;
    table->setDirection(ScrollView::Direction::VERTICAL);
    table->setVerticalFillOrder(TableView::VerticalFillOrder::TOP_DOWN);
    table->setPosition(position);
    table->setDelegate(this);
    parent->addChild(table, z);
    return table;
}

TableViewCell* TableView::cellAtIndex(ssize_t idx) const {
    for (TableViewCell* c : _cellsUsed)
        if (c->getIdx() == idx) return c;
    return nullptr;
}

// The delegate is told first, while the cell still has its index and parent. The retain must come
// before removeChild, which drops the container's reference and could otherwise destroy the cell.
void TableView::moveCellOutOfSight(TableViewCell* cell) {
    if (_tableDelegate) _tableDelegate->tableCellWillRecycle(this, cell);
    cell->retain();
    _cellsFreed.push_back(cell);
    _cellsUsed.erase(std::remove(_cellsUsed.begin(), _cellsUsed.end(), cell), _cellsUsed.end());
    cell->reset();
    if (cell->getParent() == _container) _container->removeChild(cell, true);
}

void TableView::placeCell(TableViewCell* cell, ssize_t idx) {
    cell->setAnchorPoint(Vec2::ZERO);
    cell->setPosition(offsetFromIndex(idx));
    cell->setIdx(idx);
    if (cell->getParent() != _container) {
        if (cell->getParent()) cell->removeFromParentAndCleanup(false);
        _container->addChild(cell);
    }
    // A cell the data source handed back twice must not be listed twice.
    _cellsUsed.erase(std::remove(_cellsUsed.begin(), _cellsUsed.end(), cell), _cellsUsed.end());
    // The new index is already set and any old entry is gone, so a binary search finds the place
    // that keeps the list sorted.
    auto pos = std::lower_bound(_cellsUsed.begin(), _cellsUsed.end(), idx,
                                [](TableViewCell* c, ssize_t i) { return c->getIdx() < i; });
    _cellsUsed.insert(pos, cell);
}

void TableView::updateCellAtIndex(ssize_t idx) {
    if (!_dataSource || idx < 0 || static_cast<size_t>(idx) + 1 >= _positions.size()) return;
    // Recycling the old cell first lets the data source dequeue it for the same row. Positions are
    // not recomputed, so a row that changed size needs reloadData().
    if (TableViewCell* old = cellAtIndex(idx)) moveCellOutOfSight(old);
    TableViewCell* cell = _dataSource->tableCellAtIndex(this, idx);
    if (cell) placeCell(cell, idx);
}

void TableView::reloadData(bool keepOffset) {
    Vec2 old = getContentOffset();
    while (!_cellsUsed.empty()) moveCellOutOfSight(_cellsUsed.back());
    updateContentSize();
    Vec2 target;
    if (keepOffset) {
        target = clamped(old);
    } else if (vertical() && _fillOrder == VerticalFillOrder::TOP_DOWN) {
        target = Vec2(0, minContainerOffset().y);  // the first cell at the top of the view
    } else {
        target = Vec2::ZERO;
    }
    // A running animation or leftover drag speed would carry the table away from the target.
    _animLeft = 0;
    _velocity = Vec2::ZERO;
    applyOffset(target);
}

void TableView::offsetChanged() {
    scrollViewDidScroll();
    ScrollView::offsetChanged();
}

void TableView::scrollViewDidScroll() {
    if (!_dataSource || _inScroll || !_container) return;
    // Placing or recycling cells calls outside code that may change the offset again; the flag
    // makes such a nested call return at once.
    _inScroll = true;
    ssize_t n = static_cast<ssize_t>(_positions.size()) - 1;
    if (n <= 0) {
        while (!_cellsUsed.empty()) moveCellOutOfSight(_cellsUsed.back());
        _inScroll = false;
        return;
    }
    // The visible stretch of the container, in container coordinates.
    Vec2 o = getContentOffset();
    float sx = _container->getScaleX(), sy = _container->getScaleY();
    float lo, hi;
    if (vertical()) {
        // Dividing by the scale turns view distances into container ones: offset -100, view 200
        // and scale 2 give 50 to 150. A zero scale counts as 1.
        lo = -o.y / (sy != 0 ? sy : 1);
        hi = lo + _viewSize.height / (sy != 0 ? sy : 1);
    } else {
        lo = -o.x / (sx != 0 ? sx : 1);
        hi = lo + _viewSize.width / (sx != 0 ? sx : 1);
    }
    float total = _positions.back();
    // Along the fill axis: for TOP_DOWN, index 0 sits at the container's top.
    float a = lo, b = hi;
    if (vertical() && _fillOrder == VerticalFillOrder::TOP_DOWN) {
        float h = getContentSize().height;
        // Flips the stretch to distances from the top. With content 600, view 200 and offset -400,
        // lo 400 and hi 600 become a 0 and b 200.
        a = h - hi;
        b = h - lo;
    }
    a = clampf(a, 0, total);
    b = clampf(b, 0, total);
    auto first = std::upper_bound(_positions.begin(), _positions.end() - 1, a);
    ssize_t startIdx = std::max<ssize_t>(0, static_cast<ssize_t>(first - _positions.begin()) - 1);
    // Starts 0, 40, 80, 120, 160 with a 60 and b 160 give cells 1 to 3; one starting exactly at b
    // stays out.
    auto last = std::lower_bound(_positions.begin(), _positions.end() - 1, b);
    ssize_t endIdx = std::min<ssize_t>(n - 1, static_cast<ssize_t>(last - _positions.begin()) - 1);
    // Scrolled wholly before the start, a and b are both 0 and endIdx is -1, so the first cell is
    // kept.
    if (endIdx < startIdx) endIdx = startIdx;

    // Iterates over a copy because moveCellOutOfSight() erases from _cellsUsed. Recycling runs
    // before filling so that the new rows can reuse these cells.
    std::vector<TableViewCell*> used = _cellsUsed;
    for (TableViewCell* c : used)
        if (c->getIdx() < startIdx || c->getIdx() > endIdx) moveCellOutOfSight(c);
    for (ssize_t i = startIdx; i <= endIdx; ++i) {
        if (cellAtIndex(i)) continue;
        TableViewCell* cell = _dataSource->tableCellAtIndex(this, i);
        if (cell) placeCell(cell, i);
    }
    _inScroll = false;
}

void TableView::onTouchEnded(Touch* touch, Event* event) {
    // Read before the base handler, which may change both flags.
    bool wasTap = _dragging && !_touchMoved;
    ScrollView::onTouchEnded(touch, event);
    if (!wasTap || !_tableDelegate || !isVisibleInHierarchy()) return;
    Vec2 p = _container->convertToNodeSpace(touch->getLocation());
    ssize_t idx = indexFromOffset(p);
    if (TableViewCell* cell = idx >= 0 ? cellAtIndex(idx) : nullptr) _tableDelegate->tableCellTouched(this, cell);
}

}  // namespace engine
