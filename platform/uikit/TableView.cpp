/*
 * Lays out a scrolling list of sections and rows and keeps cells only for the rows on screen.
 * computeLayout() asks the data source and delegate for counts, titles and heights and caches them
 * as sections_; tile() then compares that cache with the bounds, pools cells that left and fetches
 * cells for rows that came in. Scrolling and layout passes run tile() alone, while reloads and
 * batch updates rebuild the cache first. Between those rebuilds, queries and hit tests answer from
 * the cache, so a changed data source must be announced by reloadData() or an update batch.
 * Touches feed selection and swipe-to-delete through the same index paths.
 */
#include "platform/uikit/TableView.h"

#include <algorithm>
#include <set>

#include "platform/foundation/Log.h"

namespace platform {

// Adds up the rows on each call, so its cost grows with the section's row count.
double TableView::Section::height() const {
    double h = headerHeight + footerHeight;
    for (double r : rowHeights) h += r;
    return h;
}

// A grouped table starts with gaps of 10 above and below its sections; computeLayout() uses them
// even for sections that have neither a title nor a view.
TableView::TableView(const Rect& frame, TableViewStyle style) : ScrollView(frame), style_(style) {
    setAlwaysBounceVertical(true);
    setBackgroundColor(style == TableViewStyle::Grouped ? Color(0.94, 0.94, 0.96, 1) : Color::white());
    if (style == TableViewStyle::Grouped) sectionHeaderHeight_ = sectionFooterHeight_ = 10;
}

std::shared_ptr<TableView> TableView::initWithFrame_style(const Rect& frame, TableViewStyle style) {
    return std::make_shared<TableView>(frame, style);
}

// The same object is registered twice: here for the table's own callbacks and in the base class
// for the scrolling ones.
void TableView::setDelegate(const std::shared_ptr<TableViewDelegate>& d) {
    tableDelegate_ = d;
    ScrollView::setDelegate(d);
}

// Answers from the cached layout, not from the data source, and gives 0 for a section that does
// not exist. During a batch update it therefore still reports the old count until the layout is
// rebuilt.
long TableView::numberOfRowsInSection(long section) const {
    if (section < 0 || size_t(section) >= sections_.size()) return 0;
    return sections_[size_t(section)].rows;
}

// ---- Layout ------------------------------------------------------------------------------------------------

std::shared_ptr<View> TableView::makeTitleView(const std::string& title, bool header) const {
    // A grouped table sets its titles apart: a header's title sits low above its rows, a footer's just
    // under them, and both take more room than the bare gap between groups.
    bool plain = style_ == TableViewStyle::Plain;
    double height = header ? sectionHeaderHeight_ : sectionFooterHeight_;
    // With the grouped default of 10, a titled header becomes 38 high and a titled footer 30; a
    // larger configured height is kept.
    if (!plain) height = std::max(height, header ? 38.0 : 30.0);
    // The width of 320 is only a starting size. tile() later sets the view to the table's width,
    // and the flexible-width mask lets the label follow with its margins of 15.
    const double width = 320, lineHeight = 22;
    auto v = View::create({0, 0, width, height});
    v->setBackgroundColor(plain ? Color::white(0.97) : Color::clear());
    auto label = Label::create();
    label->setText(title);
    label->setFont(header && plain ? Font::boldSystemFont(14) : Font::systemFont(13));
    label->setTextColor(plain ? Color::black() : Color::gray());
    label->setBackgroundColor(Color::clear());
    if (plain) {
        label->setFrame({15, 0, width - 30, height});
        label->setAutoresizingMask(kAutoresizingFlexibleWidth | kAutoresizingFlexibleHeight);
    } else if (header) {
        // In a header 38 high the label starts at 38 - 22 - 6 = 10 and ends at 32, 6 above the
        // rows. The flexible top margin keeps that lower gap if the header grows.
        label->setFrame({15, std::max(0.0, height - lineHeight - 6), width - 30, lineHeight});
        label->setAutoresizingMask(kAutoresizingFlexibleWidth | kAutoresizingFlexibleTopMargin);
    } else {
        label->setFrame({15, 4, width - 30, lineHeight});
        label->setAutoresizingMask(kAutoresizingFlexibleWidth | kAutoresizingFlexibleBottomMargin);
    }
    v->addSubview(label);
    return v;
}

// Rebuilds sections_ from scratch without creating any cells, so callers follow it with tile().
// The old header and footer views must leave the table first: once sections_ is cleared, nothing
// here could find them to remove them.
void TableView::computeLayout() {
    auto ds = dataSource();
    auto d = tableDelegate();
    for (auto& s : sections_) {
        if (s.headerView) s.headerView->removeFromSuperview();
        if (s.footerView) s.footerView->removeFromSuperview();
    }
    sections_.clear();
    double y = tableHeader_ ? tableHeader_->frame().height() : 0;
    // No data source, or a negative count, gives a table without sections.
    long count = ds ? std::max(0L, ds->numberOfSectionsInTableView(*this)) : 0;
    for (long si = 0; si < count; ++si) {
        Section s;
        s.rows = std::max(0L, ds->tableView_numberOfRowsInSection(*this, si));
        s.headerTitle = ds->tableView_titleForHeaderInSection(*this, si);
        s.footerTitle = ds->tableView_titleForFooterInSection(*this, si);
        // A view from the delegate wins over a title; a title view is built only where the
        // delegate gave none.
        if (d) {
            s.headerView = d->tableView_viewForHeaderInSection(*this, si);
            s.footerView = d->tableView_viewForFooterInSection(*this, si);
        }
        // Titles without views of their own get the platform's plain title views.
        if (!s.headerView && !s.headerTitle.empty()) s.headerView = makeTitleView(s.headerTitle, true);
        if (!s.footerView && !s.footerTitle.empty()) s.footerView = makeTitleView(s.footerTitle, false);
        // The height comes from the first source that applies: the delegate's answer, the view's
        // own frame, then the table's default. The footer below follows the same order.
        if (d && d->answersHeightForHeader())
            s.headerHeight = d->tableView_heightForHeaderInSection(*this, si);
        else if (s.headerView && s.headerView->frame().height() > 0)
            s.headerHeight = s.headerView->frame().height();
        else if (s.headerView || style_ == TableViewStyle::Grouped)
            s.headerHeight = sectionHeaderHeight_;
        if (d && d->answersHeightForFooter())
            s.footerHeight = d->tableView_heightForFooterInSection(*this, si);
        else if (s.footerView && s.footerView->frame().height() > 0)
            s.footerHeight = s.footerView->frame().height();
        else if (s.footerView || style_ == TableViewStyle::Grouped)
            s.footerHeight = sectionFooterHeight_;
        // Positions are in content coordinates. A section at 0 with a header of 10, two rows of 44
        // and a footer of 10 gets rowY 10 and 54, and the next section starts at 98 + 10 = 108.
        s.y = y;
        double ry = y + s.headerHeight;
        for (long r = 0; r < s.rows; ++r) {
            double h = (d && d->answersHeightForRow()) ? d->tableView_heightForRowAtIndexPath(*this, {si, r}) : rowHeight_;
            // Negative heights become 0 so that rowY never decreases; the binary searches in
            // tile() and indexPathForRowAtPoint() depend on that order.
            h = std::max(0.0, h);
            s.rowY.push_back(ry);
            s.rowHeights.push_back(h);
            ry += h;
        }
        y = ry + s.footerHeight;
        sections_.push_back(std::move(s));
    }
    // The footer view keeps its height but takes the table's width, and lands below the last
    // section.
    if (tableFooter_) {
        Rect f = tableFooter_->frame();
        tableFooter_->setFrame({0, y, bounds().width(), f.height()});
        y += f.height();
    }
    Size cs{bounds().width(), y};
    if (!(contentSize() == cs)) {
        tiling_ = true;  // the content size change itself must not tile a half-built table
        setContentSize(cs);
        tiling_ = false;
    }
}

// Brings the subviews in line with the visible rectangle. The tiling_ flag makes a nested call
// return at once, since moving views and calling out to the delegate can lead back here while
// visible_ is being walked.
void TableView::tile() {
    if (!loaded_ || tiling_) return;
    tiling_ = true;
    // Holds the table alive while callbacks run, in case one of them drops the last outside
    // reference.
    auto keep = weak_from_this().lock();
    auto ds = dataSource();
    auto d = tableDelegate();
    Rect visibleRect = bounds();
    double width = bounds().width();
    // The bounds move with the scroll offset, so setting the frame again on each pass keeps the
    // background in place behind the scrolling rows.
    if (backgroundView_) backgroundView_->setFrame(bounds());

    // Cells that left the visible rectangle go back to the reuse pool.
    for (auto it = visible_.begin(); it != visible_.end();) {
        // A path that no longer exists yields an empty rectangle, so its cell is released just
        // like one that scrolled away.
        Rect r = rectForRowAtIndexPath(it->first);
        if (r.isEmpty() || !r.intersects(visibleRect)) {
            // The path and cell are copied because erase() invalidates the iterator. Erasing
            // before enqueue() means the delegate callback there already finds the row gone from
            // visible_.
            auto ip = it->first;
            auto cell = it->second;
            it = visible_.erase(it);
            enqueue(ip, cell);
        } else {
            it->second->setFrame(r);
            ++it;
        }
    }
    for (long si = 0; si < long(sections_.size()); ++si) {
        auto& s = sections_[size_t(si)];
        // Header and footer views are added when they first come into view and are not removed on
        // scrolling away; computeLayout() takes them out at the next rebuild.
        Rect hr = rectForHeaderInSection(si);
        if (s.headerView) {
            s.headerView->setFrame({0, hr.y(), width, hr.height()});
            if (hr.intersects(visibleRect) && s.headerView->superview().get() != this) addSubview(s.headerView);
        }
        Rect fr = rectForFooterInSection(si);
        if (s.footerView) {
            s.footerView->setFrame({0, fr.y(), width, fr.height()});
            if (fr.intersects(visibleRect) && s.footerView->superview().get() != this) addSubview(s.footerView);
        }
        // Edges that merely touch do not count: a section ending exactly at the top of the visible
        // area is skipped.
        if (s.y >= visibleRect.maxY() || s.y + s.height() <= visibleRect.minY()) continue;
        // The first row that may show: the last one starting at or above the top edge.
        auto firstIt = std::upper_bound(s.rowY.begin(), s.rowY.end(), visibleRect.minY());
        // With rowY 10, 54, 98 and a top edge of 60, the search stops at 98 (index 2), so the
        // first row is 1, which starts at 54. When the edge lies above all rows the result would
        // be -1, hence the floor of 0.
        long first = std::max(0L, long(firstIt - s.rowY.begin()) - 1);
        for (long r = first; r < s.rows; ++r) {
            double y = s.rowY[size_t(r)], h = s.rowHeights[size_t(r)];
            // Rows are in ascending order, so the first one below the visible area ends the
            // section. Rows of height 0 are passed over and get no cell.
            if (y >= visibleRect.maxY()) break;
            if (y + h <= visibleRect.minY() || h <= 0) continue;
            IndexPath ip{si, r};
            // Cells kept from the previous pass already got their frames in the loop above, and
            // the data source is not asked for them again.
            if (visible_.count(ip)) continue;
            std::shared_ptr<TableViewCell> cell = ds ? ds->tableView_cellForRowAtIndexPath(*this, ip) : nullptr;
            if (!cell) {
                logf(LogLevel::Error, "The table view's data source gave no cell for section %ld row %ld", si, r);
                cell = TableViewCell::initWithStyle_reuseIdentifier(TableViewCellStyle::Default, "");
            }
            cell->setFrame({0, y, width, h});
            cell->setSeparator(separatorStyle_ != TableViewCellSeparatorStyle::None, separatorColor_,
                               separatorInset_.left);
            // Editing and selection are set afresh because a reused cell may still show another
            // row's state. Selection lives in selection_, which is how it survives scrolling out
            // and back.
            cell->setEditing(editing_);
            cell->setSelected(std::find(selection_.begin(), selection_.end(), ip) != selection_.end());
            // The delegate comes after the table's own settings, so its changes to the cell stand.
            // The cell is not in visible_ yet, so cellForRowAtIndexPath() does not find it during
            // this call.
            if (d) d->tableView_willDisplayCell_forRowAtIndexPath(*this, *cell, ip);
            if (cell->superview().get() != this) {
                // Cells go in near the back, just above the table header or background if there is
                // one, so that section headers and footers stay in front of them.
                if (tableHeader_ && tableHeader_->superview().get() == this)
                    insertSubview_aboveSubview(cell, tableHeader_);
                else if (backgroundView_ && backgroundView_->superview().get() == this)
                    insertSubview_aboveSubview(cell, backgroundView_);
                else
                    insertSubview(cell, 0);
            }
            cell->layoutIfNeeded();
            visible_[ip] = cell;
        }
    }
    tiling_ = false;
}

// Takes a cell off the screen and offers it for reuse. The delegate is told even when the cell is
// then dropped, which happens when it has no identifier or its pool already holds kMaxReusable
// cells. The caller must already have taken it out of visible_.
void TableView::enqueue(const IndexPath& ip, const std::shared_ptr<TableViewCell>& cell) {
    if (!cell) return;
    cell->hideDeleteConfirmation();
    cell->setHighlighted(false);
    cell->removeFromSuperview();
    if (auto d = tableDelegate()) d->tableView_didEndDisplayingCell_forRowAtIndexPath(*this, *cell, ip);
    if (cell->reuseIdentifier().empty()) return;
    auto& pool = reuse_[cell->reuseIdentifier()];
    if (pool.size() < kMaxReusable) pool.push_back(cell);
}

// Starts over from the data source: every visible cell goes back through enqueue(), the selection
// is lost, and the scroll position is kept as far as the new content allows.
void TableView::reloadData() {
    auto keep = weak_from_this().lock();
    // Must come before visible_ is emptied, because it closes the button by walking the visible
    // cells. The delegate is not told.
    hideDeleteConfirmation(false);
    // The map is moved aside so that delegate callbacks from enqueue() cannot disturb the loop and
    // see no visible rows.
    auto old = std::move(visible_);
    visible_.clear();
    for (auto& [ip, cell] : old) enqueue(ip, cell);
    selection_.clear();
    // Set before the steps below because tile() does nothing on a table that is not loaded.
    loaded_ = true;
    computeLayout();
    // The content may have become shorter: an offset of 600 with a new maximum of 200 becomes 200.
    setContentOffset(Point{contentOffset().x, std::clamp(contentOffset().y, minContentOffset().y, maxContentOffset().y)});
    tile();
}

// The first layout pass loads the data, so a table needs no explicit reloadData() to show its
// rows. reloadData() ends with tile(), hence the early return.
void TableView::layoutSubviews() {
    if (!loaded_) {
        reloadData();
        return;
    }
    tile();
}

// Requests the layout pass in which a table that is not loaded yet first reads its data source.
void TableView::didMoveToSuperview() { setNeedsLayout(); }

void TableView::contentOffsetDidChange() { tile(); }

// ---- Reuse and queries ---------------------------------------------------------------------------------------

std::shared_ptr<TableViewCell> TableView::dequeueReusableCellWithIdentifier(const std::string& identifier) {
    // Hands out the cell pooled last and removes it from the pool, so no two rows get the same
    // one. Highlight and delete button were reset in enqueue(); selection is cleared here, before
    // the cell's own prepareForReuse(). Returns null when the pool is empty.
    auto it = reuse_.find(identifier);
    if (it == reuse_.end() || it->second.empty()) return nullptr;
    auto cell = it->second.back();
    it->second.pop_back();
    cell->setSelected(false);
    cell->prepareForReuse();
    return cell;
}

void TableView::registerCellFactory(const std::string& identifier,
                                    std::function<std::shared_ptr<TableViewCell>()> factory) {
    factories_[identifier] = std::move(factory);
}

std::shared_ptr<TableViewCell> TableView::dequeueReusableCellWithIdentifier_forIndexPath(const std::string& identifier,
                                                                                        const IndexPath&) {
    // The pool is tried first and the factory second; null means neither had a cell. enqueue()
    // files cells by their own reuseIdentifier(), so a factory's cells come back under this name
    // only if they carry it. The index path plays no part.
    if (auto c = dequeueReusableCellWithIdentifier(identifier)) return c;
    auto it = factories_.find(identifier);
    if (it == factories_.end() || !it->second) return nullptr;
    return it->second();
}

size_t TableView::reusableCellCount(const std::string& identifier) const {
    auto it = reuse_.find(identifier);
    return it == reuse_.end() ? 0 : it->second.size();
}

std::shared_ptr<TableViewCell> TableView::cellForRowAtIndexPath(const IndexPath& ip) const {
    auto it = visible_.find(ip);
    return it == visible_.end() ? nullptr : it->second;
}

std::vector<std::shared_ptr<TableViewCell>> TableView::visibleCells() const {
    std::vector<std::shared_ptr<TableViewCell>> out;
    for (auto& [ip, c] : visible_) out.push_back(c);
    return out;
}

std::vector<IndexPath> TableView::indexPathsForVisibleRows() const {
    std::vector<IndexPath> out;
    for (auto& [ip, c] : visible_) out.push_back(ip);
    return out;
}

// Compares by identity over the visible cells only, so a cell waiting in the pool has no path.
std::optional<IndexPath> TableView::indexPathForCell(const TableViewCell* cell) const {
    for (auto& [ip, c] : visible_)
        if (c.get() == cell) return ip;
    return std::nullopt;
}

// Takes a point in content coordinates. With rowY 10 and 54 and rows of 44, y = 60 finds row 1, y
// = 5 lies in the header, and y = 100 is past the last row's end at 98 and so in the footer.
std::optional<IndexPath> TableView::indexPathForRowAtPoint(Point p) const {
    if (p.x < 0 || p.x >= bounds().width()) return std::nullopt;
    for (long si = 0; si < long(sections_.size()); ++si) {
        auto& s = sections_[size_t(si)];
        if (p.y < s.y || p.y >= s.y + s.height()) continue;
        auto it = std::upper_bound(s.rowY.begin(), s.rowY.end(), p.y);
        if (it == s.rowY.begin()) return std::nullopt;  // in the header
        long r = long(it - s.rowY.begin()) - 1;
        if (p.y < s.rowY[size_t(r)] + s.rowHeights[size_t(r)]) return IndexPath{si, r};
        return std::nullopt;  // in the footer
    }
    return std::nullopt;
}

// The empty rectangle doubles as the answer for "no such row", but an existing row of height 0 is
// empty as well.
Rect TableView::rectForRowAtIndexPath(const IndexPath& ip) const {
    if (ip.section < 0 || size_t(ip.section) >= sections_.size()) return {};
    auto& s = sections_[size_t(ip.section)];
    if (ip.row < 0 || ip.row >= s.rows) return {};
    return {0, s.rowY[size_t(ip.row)], bounds().width(), s.rowHeights[size_t(ip.row)]};
}

Rect TableView::rectForSection(long section) const {
    if (section < 0 || size_t(section) >= sections_.size()) return {};
    auto& s = sections_[size_t(section)];
    return {0, s.y, bounds().width(), s.height()};
}

Rect TableView::rectForHeaderInSection(long section) const {
    if (section < 0 || size_t(section) >= sections_.size()) return {};
    auto& s = sections_[size_t(section)];
    return {0, s.y, bounds().width(), s.headerHeight};
}

Rect TableView::rectForFooterInSection(long section) const {
    if (section < 0 || size_t(section) >= sections_.size()) return {};
    auto& s = sections_[size_t(section)];
    // Measured back from the section's end: a section at 0 that is 108 high with a footer of 10
    // has its footer at 98.
    return {0, s.y + s.height() - s.footerHeight, bounds().width(), s.footerHeight};
}

std::shared_ptr<View> TableView::headerViewForSection(long section) const {
    if (section < 0 || size_t(section) >= sections_.size()) return nullptr;
    return sections_[size_t(section)].headerView;
}

// ---- Batch updates ----------------------------------------------------------------------------------------

void TableView::beginUpdates() {
    // Only the outermost call clears the collected edits; nested calls add to the same batch.
    if (updateDepth_++ == 0) {
        insRows_.clear();
        delRows_.clear();
        reloadRows_.clear();
        insSections_.clear();
        delSections_.clear();
        reloadSections_.clear();
    }
}

bool TableView::endUpdates() {
    // An unmatched call returns false. A nested one returns true merely to say the edits are still
    // waiting; the real outcome comes from the outermost call and stays in lastUpdateOk_.
    if (updateDepth_ == 0) return false;
    if (--updateDepth_ > 0) return true;
    lastUpdateOk_ = applyUpdates();
    return lastUpdateOk_;
}

// Wraps each edit in its own begin/end pair: alone it is applied at once, inside an open batch it
// only joins the list. The body must follow beginUpdates(), which would otherwise clear what it
// had just added.
#define KUV_BATCH(body) \
    do {                \
        beginUpdates(); \
        body;           \
        endUpdates();   \
    } while (0)

// Inserted paths use the numbering after the batch, whereas deleted and reloaded ones use the
// numbering before it. The animation argument of these methods is ignored.
void TableView::insertRowsAtIndexPaths(const std::vector<IndexPath>& ips, TableViewRowAnimation) {
    KUV_BATCH(insRows_.insert(insRows_.end(), ips.begin(), ips.end()));
}
void TableView::deleteRowsAtIndexPaths(const std::vector<IndexPath>& ips, TableViewRowAnimation) {
    KUV_BATCH(delRows_.insert(delRows_.end(), ips.begin(), ips.end()));
}
void TableView::reloadRowsAtIndexPaths(const std::vector<IndexPath>& ips, TableViewRowAnimation) {
    KUV_BATCH(reloadRows_.insert(reloadRows_.end(), ips.begin(), ips.end()));
}
void TableView::insertSections(const std::vector<long>& s, TableViewRowAnimation) {
    KUV_BATCH(insSections_.insert(insSections_.end(), s.begin(), s.end()));
}
void TableView::deleteSections(const std::vector<long>& s, TableViewRowAnimation) {
    KUV_BATCH(delSections_.insert(delSections_.end(), s.begin(), s.end()));
}
void TableView::reloadSections(const std::vector<long>& s, TableViewRowAnimation) {
    KUV_BATCH(reloadSections_.insert(reloadSections_.end(), s.begin(), s.end()));
}
#undef KUV_BATCH

namespace {
// Maps the surviving old indexes (not removed) onto the new indexes not inserted, in order.
std::map<long, long> mapIndexes(long oldCount, long newCount, const std::set<long>& removed, const std::set<long>& inserted) {
    // Example: 4 old indexes, 1 removed, 0 inserted, 4 new. Old 0 skips the inserted slot and
    // becomes 1, old 2 stays 2 and old 3 stays 3; old 1 has no entry.
    std::map<long, long> out;
    long n = 0;
    for (long o = 0; o < oldCount; ++o) {
        if (removed.count(o)) continue;
        while (n < newCount && inserted.count(n)) ++n;
        if (n >= newCount) break;
        out[o] = n++;
    }
    return out;
}
}  // namespace

// Applies the collected edits to a data source that must already hold the new data. All checks
// come before the first change to the cells or the selection, so a failed check can simply fall
// back to reloadData().
bool TableView::applyUpdates() {
    auto keep = weak_from_this().lock();
    // Without a loaded layout there are no old counts to compare with; a full load shows the new
    // data and counts as success.
    if (!loaded_) {
        reloadData();
        return true;
    }
    auto ds = dataSource();
    hideDeleteConfirmation(false);
    long oldSections = long(sections_.size());
    // The data source already reports the new counts, so the old ones have to come from the cached
    // sections.
    std::vector<long> oldRows;
    for (auto& s : sections_) oldRows.push_back(s.rows);
    std::set<long> delS(delSections_.begin(), delSections_.end()), insS(insSections_.begin(), insSections_.end());
    // Reloading counts as deleting and inserting at the same number, so the section's cells are
    // fetched anew and the total is unchanged.
    for (long s : reloadSections_) {
        delS.insert(s);
        insS.insert(s);
    }
    long newSections = ds ? std::max(0L, ds->numberOfSectionsInTableView(*this)) : 0;
    // The fallback reload also clears the selection, which a successful update would carry over.
    auto fail = [&](const std::string& why) {
        log(LogLevel::Error, "Invalid table view update: " + why + "; reloading the whole table");
        reloadData();
        return false;
    };
    for (long s : delS)
        if (s < 0 || s >= oldSections) return fail("a deleted section does not exist");
    // Example: 3 sections with 1 deleted and 2 inserted must now be 4. Since these are sets, an
    // index listed twice counts once.
    if (newSections != oldSections - long(delS.size()) + long(insS.size()))
        return fail("the number of sections does not match the inserted and deleted sections");
    auto sectionMap = mapIndexes(oldSections, newSections, delS, insS);

    std::map<long, std::set<long>> delR, insR;
    for (auto& ip : delRows_) delR[ip.section].insert(ip.row);
    for (auto& ip : reloadRows_) {
        delR[ip.section].insert(ip.row);
        // The row is reinserted at the same row number in its section's new position. If the
        // section itself is going away, only the deletion is recorded.
        auto it = sectionMap.find(ip.section);
        if (it != sectionMap.end()) insR[it->second].insert(ip.row);
    }
    for (auto& ip : insRows_) insR[ip.section].insert(ip.row);
    for (auto& [s, rows] : delR) {
        if (s < 0 || s >= oldSections) return fail("a deleted row's section does not exist");
        for (long r : rows)
            if (r < 0 || r >= oldRows[size_t(s)]) return fail("a deleted row does not exist");
    }
    std::map<long, std::map<long, long>> rowMaps;  // old section -> (old row -> new row)
    // Without a data source the new section count is 0 and this map is empty, so ds is not
    // touched. Example for the count: 5 old rows, 2 deleted and 1 inserted must give 4.
    for (auto& [os, ns] : sectionMap) {
        long actual = std::max(0L, ds->tableView_numberOfRowsInSection(*this, ns));
        long expected = oldRows[size_t(os)] - long(delR[os].size()) + long(insR[ns].size());
        if (actual != expected)
            return fail("section " + std::to_string(ns) + " has " + std::to_string(actual) + " rows, expected " +
                        std::to_string(expected));
        for (long r : insR[ns])
            if (r < 0 || r >= actual) return fail("an inserted row is beyond its section");
        rowMaps[os] = mapIndexes(oldRows[size_t(os)], actual, delR[os], insR[ns]);
    }

    // Surviving cells move to their new index paths; the others go back to the pool.
    auto old = std::move(visible_);
    // A moved-from map has no guaranteed content, so it is emptied before being refilled.
    visible_.clear();
    // Dropped cells are only collected here and released further down, once visible_ and
    // selection_ use the new numbering, because enqueue() calls the delegate. They are reported
    // under their old paths.
    std::vector<std::pair<IndexPath, std::shared_ptr<TableViewCell>>> dropped;
    for (auto& [ip, cell] : old) {
        auto sm = sectionMap.find(ip.section);
        if (sm != sectionMap.end()) {
            auto& rm = rowMaps[ip.section];
            auto r = rm.find(ip.row);
            if (r != rm.end()) {
                // After deleting row 1, the cell of row 2 is filed under row 1. It stays the same
                // object with the same content, and tile() moves it to its new place.
                visible_[IndexPath{sm->second, r->second}] = cell;
                continue;
            }
        }
        dropped.emplace_back(ip, cell);
    }
    // The selection follows its rows to their new paths; deleted and reloaded rows lose theirs.
    std::vector<IndexPath> newSelection;
    for (auto& ip : selection_) {
        auto sm = sectionMap.find(ip.section);
        if (sm == sectionMap.end()) continue;
        auto& rm = rowMaps[ip.section];
        auto r = rm.find(ip.row);
        if (r != rm.end()) newSelection.push_back({sm->second, r->second});
    }
    selection_ = newSelection;
    for (auto& [ip, cell] : dropped) enqueue(ip, cell);
    computeLayout();
    setContentOffset(Point{contentOffset().x, std::clamp(contentOffset().y, minContentOffset().y, maxContentOffset().y)});
    tile();
    return true;
}

// ---- Selection --------------------------------------------------------------------------------------------

void TableView::selectRowAtIndexPath(const std::optional<IndexPath>& ip, bool animated, TableViewScrollPosition pos) {
    // No path means clear the selection. The loop runs over a copy because
    // deselectRowAtIndexPath() edits selection_.
    if (!ip) {
        auto sel = selection_;
        for (auto& s : sel) deselectRowAtIndexPath(s, animated);
        return;
    }
    // A row of height 0 has an empty rectangle too, so the row count decides whether the row is
    // really past the end.
    if (rectForRowAtIndexPath(*ip).isEmpty() && numberOfRowsInSection(ip->section) <= ip->row) return;
    // Selecting from code skips the will/did callbacks that handleTap() makes.
    if (!allowsMultipleSelection_) {
        auto sel = selection_;
        for (auto& s : sel)
            if (!(s == *ip)) deselectRowAtIndexPath(s, animated);
    }
    if (std::find(selection_.begin(), selection_.end(), *ip) == selection_.end()) selection_.push_back(*ip);
    if (auto c = cellForRowAtIndexPath(*ip)) c->setSelected(true, animated);
    if (pos != TableViewScrollPosition::None) scrollToRowAtIndexPath(*ip, pos, animated);
}

// A row that is off screen only leaves the list; tile() gives its cell the right state when it
// next appears.
void TableView::deselectRowAtIndexPath(const IndexPath& ip, bool animated) {
    selection_.erase(std::remove(selection_.begin(), selection_.end(), ip), selection_.end());
    if (auto c = cellForRowAtIndexPath(ip)) c->setSelected(false, animated);
}

std::optional<IndexPath> TableView::indexPathForSelectedRow() const {
    if (selection_.empty()) return std::nullopt;
    return selection_.front();
}

// Acts on a tap, letting the delegate veto each change by returning no path or redirect it by
// returning another one.
void TableView::handleTap(const IndexPath& ipIn) {
    auto keep = weak_from_this().lock();
    if (deleteRow_) {
        hideDeleteConfirmation(true);  // a tap elsewhere only closes the delete button
        return;
    }
    if (!allowsSelection_ || (editing_ && !allowsSelectionDuringEditing_)) return;
    auto d = tableDelegate();
    bool already = std::find(selection_.begin(), selection_.end(), ipIn) != selection_.end();
    // With multiple selection, tapping a selected row deselects it.
    if (allowsMultipleSelection_ && already) {
        auto target = d ? d->tableView_willDeselectRowAtIndexPath(*this, ipIn) : std::optional<IndexPath>(ipIn);
        if (!target) return;
        deselectRowAtIndexPath(*target, false);
        if (d) d->tableView_didDeselectRowAtIndexPath(*this, *target);
        return;
    }
    auto target = d ? d->tableView_willSelectRowAtIndexPath(*this, ipIn) : std::optional<IndexPath>(ipIn);
    if (!target) return;
    if (!allowsMultipleSelection_) {
        // Walks a copy because deselecting edits selection_. If the delegate refuses to deselect a
        // row, it stays selected beside the new one.
        auto sel = selection_;
        for (auto& s : sel) {
            if (s == *target) continue;
            auto t = d ? d->tableView_willDeselectRowAtIndexPath(*this, s) : std::optional<IndexPath>(s);
            if (!t) continue;
            deselectRowAtIndexPath(*t, false);
            if (d) d->tableView_didDeselectRowAtIndexPath(*this, *t);
        }
    }
    // Tapping the selected row again in single selection still reaches the delegate but adds no
    // second entry.
    if (std::find(selection_.begin(), selection_.end(), *target) == selection_.end()) selection_.push_back(*target);
    if (auto c = cellForRowAtIndexPath(*target)) c->setSelected(true);
    if (d) d->tableView_didSelectRowAtIndexPath(*this, *target);
}

void TableView::simulateSelectRowAtIndexPath(const IndexPath& ip) {
    // Rows that do not exist or have height 0 cannot be tapped.
    if (rectForRowAtIndexPath(ip).isEmpty()) return;
    handleTap(ip);
}

void TableView::touchesBegan(const Touches& touches) {
    if (touches.empty()) return;
    touchStart_ = touches[0].locationInView(this);
    touchMoved_ = false;
    // The row is remembered from the start of the touch, so a tap goes to the row first touched.
    // While a delete button is open no row is highlighted, since the tap will only close it.
    touchRow_ = indexPathForRowAtPoint(touchStart_);
    if (touchRow_ && !deleteRow_) {
        auto d = tableDelegate();
        auto c = cellForRowAtIndexPath(*touchRow_);
        if (c && c->selectionStyle() != TableViewCellSelectionStyle::None &&
            (!d || d->tableView_shouldHighlightRowAtIndexPath(*this, *touchRow_)) && allowsSelection_)
            c->setHighlighted(true);
    }
}

void TableView::touchesMoved(const Touches& touches) {
    if (touches.empty() || !touchRow_) return;
    Point p = touches[0].locationInView(this);
    // Movement of up to 10 still counts as a tap: 6 across and 8 down is exactly 10. Once past
    // that, touchMoved_ stays set, so bringing the finger back does not make it a tap again.
    if (p.distanceTo(touchStart_) > 10 && !touchMoved_) {
        touchMoved_ = true;
        if (auto c = cellForRowAtIndexPath(*touchRow_)) c->setHighlighted(false);
    }
}

void TableView::touchesEnded(const Touches& touches) {
    if (touches.empty()) return;
    // The touch state is cleared before any handler runs, so callbacks find no touch in progress.
    auto row = touchRow_;
    touchRow_.reset();
    if (!row) {
        if (deleteRow_) hideDeleteConfirmation(true);
        return;
    }
    if (auto c = cellForRowAtIndexPath(*row)) c->setHighlighted(false);
    Point p = touches[0].locationInView(this);
    double dx = p.x - touchStart_.x, dy = p.y - touchStart_.y;
    // A swipe goes left by more than 30 and mostly sideways: 40 left with 15 down qualifies
    // because 15 < 20, while 25 down does not.
    if (dx < -30 && std::fabs(dy) < std::fabs(dx) / 2) {
        simulateSwipeToDelete(*row);
        return;
    }
    if (!touchMoved_) handleTap(*row);
}

void TableView::touchesCancelled(const Touches&) {
    if (touchRow_)
        if (auto c = cellForRowAtIndexPath(*touchRow_)) c->setHighlighted(false);
    touchRow_.reset();
}

// ---- Editing ------------------------------------------------------------------------------------------------

void TableView::setEditing(bool editing, bool animated) {
    // Closes an open delete button first, and the delegate hears that its row's editing ended.
    // Cells that appear later take the mode from editing_ in tile().
    hideDeleteConfirmation(true);
    editing_ = editing;
    for (auto& [ip, c] : visible_) c->setEditing(editing, animated);
}

std::optional<IndexPath> TableView::indexPathShowingDeleteConfirmation() const { return deleteRow_; }

bool TableView::simulateSwipeToDelete(const IndexPath& ip) {
    auto ds = dataSource();
    auto d = tableDelegate();
    // Returns false unless the data source can commit edits, the table is not in editing mode, the
    // row has a visible cell and may be edited, and the delegate's style is Delete. Having no
    // delegate counts as Delete.
    if (!ds || !ds->answersCommitEditingStyle() || editing_) return false;
    auto cell = cellForRowAtIndexPath(ip);
    if (!cell || !ds->tableView_canEditRowAtIndexPath(*this, ip)) return false;
    if (d && d->tableView_editingStyleForRowAtIndexPath(*this, ip) != TableViewCellEditingStyle::Delete) return false;
    // Closes another row's button first, so the delegate gets that row's end before this row's
    // begin.
    hideDeleteConfirmation(true);
    std::string title = d ? d->tableView_titleForDeleteConfirmationButtonForRowAtIndexPath(*this, ip) : "";
    if (title.empty()) title = deleteTitle_;
    if (d) d->tableView_willBeginEditingRowAtIndexPath(*this, ip);
    deleteRow_ = ip;
    // The table holds the cell and the cell receives this closure, so strong pointers here could
    // keep both alive in a cycle.
    std::weak_ptr<View> weakTable = weak_from_this();
    std::weak_ptr<View> weakCell = cell;
    cell->showDeleteConfirmation(title, [weakTable, weakCell] {
        auto t = std::static_pointer_cast<TableView>(weakTable.lock());
        auto c = std::static_pointer_cast<TableViewCell>(weakCell.lock());
        if (!t || !c) return;
        // Looks the row up when the button is pressed, rather than trusting the path from when it
        // was shown; a cell no longer visible deletes nothing.
        if (auto where = t->indexPathForCell(c.get())) t->commitDeletionOfRowAtIndexPath(*where);
    });
    return true;
}

void TableView::commitDeletionOfRowAtIndexPath(const IndexPath& ip) {
    auto keep = weak_from_this().lock();
    auto ds = dataSource();
    auto d = tableDelegate();
    if (auto c = cellForRowAtIndexPath(ip)) c->hideDeleteConfirmation();
    // Cleared before the data source is called: it will usually delete the row through an update
    // batch, whose hideDeleteConfirmation() then finds nothing open. The delegate thus hears of
    // the end once, below, with the path from before the deletion.
    deleteRow_.reset();
    if (ds) ds->tableView_commitEditingStyle_forRowAtIndexPath(*this, TableViewCellEditingStyle::Delete, ip);
    if (d) d->tableView_didEndEditingRowAtIndexPath(*this, ip);
}

void TableView::hideDeleteConfirmation(bool tellDelegate) {
    if (!deleteRow_) return;
    auto ip = *deleteRow_;
    // Reset before the callback, so a nested call returns at the first line. Reloads and updates
    // pass false to stay silent.
    deleteRow_.reset();
    for (auto& [vip, c] : visible_) c->hideDeleteConfirmation();
    if (tellDelegate)
        if (auto d = tableDelegate()) d->tableView_didEndEditingRowAtIndexPath(*this, ip);
}

// ---- Scrolling and extras -------------------------------------------------------------------------------------

void TableView::scrollToRowAtIndexPath(const IndexPath& ip, TableViewScrollPosition pos, bool animated) {
    Rect r = rectForRowAtIndexPath(ip);
    if (r.isEmpty() && rectForSection(ip.section).isEmpty()) {
        logf(LogLevel::Warning, "Scrolling to a row that does not exist (section %ld row %ld)", ip.section, ip.row);
        return;
    }
    double h = bounds().height();
    Point off = contentOffset();
    // For a view 400 high and a row from 600 to 644, Top gives 600, Middle 622 - 200 = 422 and
    // Bottom 644 - 400 = 244.
    switch (pos) {
        case TableViewScrollPosition::Top: off.y = r.y(); break;
        case TableViewScrollPosition::Middle: off.y = r.midY() - h / 2; break;
        case TableViewScrollPosition::Bottom: off.y = r.maxY() - h; break;
        case TableViewScrollPosition::None: scrollRectToVisible(r, animated); return;
    }
    // Rows near either end cannot reach the asked position without scrolling past the content, so
    // the offset stops at the limit.
    off.y = std::clamp(off.y, minContentOffset().y, maxContentOffset().y);
    setContentOffset(off, animated);
}

void TableView::setTableHeaderView(const std::shared_ptr<View>& v) {
    if (tableHeader_) tableHeader_->removeFromSuperview();
    tableHeader_ = v;
    if (v) {
        v->setFrame({0, 0, bounds().width(), v->frame().height()});
        // The header goes directly above the background view, and tile() in turn inserts cells
        // above the header.
        insertSubview(v, backgroundView_ ? 1 : 0);
    }
    if (loaded_) {
        computeLayout();
        // A different header height shifts all rows, so the visible cells move at once, even if
        // tile() returns early because a pass is already running.
        for (auto& [ip, c] : visible_) c->setFrame(rectForRowAtIndexPath(ip));
        tile();
    }
}

void TableView::setTableFooterView(const std::shared_ptr<View>& v) {
    if (tableFooter_) tableFooter_->removeFromSuperview();
    tableFooter_ = v;
    // The footer gets its place from computeLayout(), so before the first load it keeps the frame
    // it came with.
    if (v) addSubview(v);
    if (loaded_) {
        computeLayout();
        tile();
    }
}

void TableView::setBackgroundView(const std::shared_ptr<View>& v) {
    if (backgroundView_) backgroundView_->removeFromSuperview();
    backgroundView_ = v;
    if (v) {
        v->setFrame(bounds());
        // Index 0 puts it behind everything else; setTableHeaderView() and tile() rely on it being
        // at the back.
        insertSubview(v, 0);
    }
}

}  // namespace platform
