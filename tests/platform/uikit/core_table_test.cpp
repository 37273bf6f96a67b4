/*
 * Checks a table view from the outside: rows of strings go in through a data source, and the tests
 * read back row rectangles, cells, selection and the calls the delegate got. One object serves as
 * both data source and delegate, so a single log shows the order of its calls. Tests change the
 * source's rows first and tell the table second, because the table checks its updated counts
 * against the source. Time passes only when a test moves the run loop's manual clock.
 */
#include <string>
#include <vector>

#include "core_support.h"
#include "platform/uikit/GestureRecognizer.h"
#include "platform/uikit/TableView.h"
#include "platform/media/Image.h"

using namespace platform;

namespace {

// A table of named rows per section; counts how many cells it had to make.
class Source : public TableViewDataSource, public TableViewDelegate {
public:
    // Outer index is the section, inner index the row. Tests edit this directly and must then
    // reload or send the matching update.
    std::vector<std::vector<std::string>> rows;
    int made = 0;
    bool commits = true;
    std::vector<std::string> log;

    long numberOfSectionsInTableView(TableView&) override { return long(rows.size()); }
    long tableView_numberOfRowsInSection(TableView&, long s) override { return long(rows[size_t(s)].size()); }
    std::shared_ptr<TableViewCell> tableView_cellForRowAtIndexPath(TableView& t, const IndexPath& ip) override {
        // The identifier must equal the one given to new cells below, or no cell would be found
        // for reuse and `made` would rise with each row shown.
        auto cell = t.dequeueReusableCellWithIdentifier("row");
        if (!cell) {
            ++made;
            cell = TableViewCell::initWithStyle_reuseIdentifier(TableViewCellStyle::Subtitle, "row");
        }
        // Done for new and reused cells alike: a reused cell may still carry the name of the row
        // it served before.
        cell->textLabel()->setText(rows[size_t(ip.section)][size_t(ip.row)]);
        return cell;
    }
    std::string tableView_titleForHeaderInSection(TableView&, long s) override { return "Section " + std::to_string(s); }
    bool answersCommitEditingStyle() const override { return commits; }
    void tableView_commitEditingStyle_forRowAtIndexPath(TableView& t, TableViewCellEditingStyle,
                                                        const IndexPath& ip) override {
        log.push_back("commit " + rows[size_t(ip.section)][size_t(ip.row)]);
        // The source loses the row before the table is told. With a0 to a3 and row 2 committed,
        // three names are left, which matches the table's four minus one. In the other order the
        // counts would not agree.
        rows[size_t(ip.section)].erase(rows[size_t(ip.section)].begin() + ip.row);
        t.deleteRowsAtIndexPaths({ip});
    }
    bool answersHeightForRow() const override { return true; }
    double tableView_heightForRowAtIndexPath(TableView&, const IndexPath& ip) override {
        // One tall row makes positions uneven, so multiplying the index by a single height would
        // give wrong places. In section 0 of the plain table, row n from 1 on starts at 22 + 100 +
        // (n - 1) * 50.
        return ip.section == 0 && ip.row == 0 ? 100 : 50;
    }
    // The returned path is the row to select, and an empty optional vetoes the selection. The call
    // is logged before the veto, so a refused row leaves a will entry without a did entry.
    std::optional<IndexPath> tableView_willSelectRowAtIndexPath(TableView&, const IndexPath& ip) override {
        log.push_back("willSelect " + std::to_string(ip.row));
        if (ip.row == 3) return std::nullopt;  // row 3 cannot be selected
        return ip;
    }
    void tableView_didSelectRowAtIndexPath(TableView&, const IndexPath& ip) override {
        log.push_back("didSelect " + std::to_string(ip.row));
    }
    void tableView_didDeselectRowAtIndexPath(TableView&, const IndexPath& ip) override {
        log.push_back("didDeselect " + std::to_string(ip.row));
    }
    std::string tableView_titleForDeleteConfirmationButtonForRowAtIndexPath(TableView&, const IndexPath& ip) override {
        return ip.row == 0 ? "移除" : "";
    }
    void tableView_willBeginEditingRowAtIndexPath(TableView&, const IndexPath& ip) override {
        log.push_back("willBeginEditing " + std::to_string(ip.row));
    }
    void tableView_didEndEditingRowAtIndexPath(TableView&, const IndexPath& ip) override {
        log.push_back("didEndEditing " + std::to_string(ip.row));
    }
};

// names("a", 3) gives a0, a1, a2. The number is the row's index at the start, so after moves a
// cell's text still tells which row it came from.
std::vector<std::string> names(const std::string& prefix, int n) {
    std::vector<std::string> out;
    for (int i = 0; i < n; ++i) out.push_back(prefix + std::to_string(i));
    return out;
}

// A plain table, 400 points high, in a visible window, with one `Source` in both roles. The rows
// start out empty, so each test fills them and then reloads or lets the run loop turn.
class CoreTable : public uitest::UITest {
protected:
    void SetUp() override {
        UITest::SetUp();
        table = TableView::initWithFrame_style({0, 0, 320, 400}, TableViewStyle::Plain);
        src = std::make_shared<Source>();
        table->setDataSource(src);
        table->setDelegate(src);
        window = Window::create({0, 0, 320, 480});
        window->addSubview(table);
        window->makeKeyAndVisible();
    }
    std::string text(const IndexPath& ip) {
        auto c = table->cellForRowAtIndexPath(ip);
        return c ? c->textLabel()->text() : "<none>";
    }
    std::shared_ptr<TableView> table;
    std::shared_ptr<Source> src;
    std::shared_ptr<Window> window;
};

}  // namespace

TEST_F(CoreTable, LayoutAndCellReuseWhileScrolling) {
    src->rows = {names("a", 30), names("b", 5)};
    RunLoop::main().runPending();  // the first layout loads the table
    ASSERT_TRUE(table->hasLoaded());
    EXPECT_EQ(table->numberOfSections(), 2);
    // Section 0: header 22, row 0 of 100, then rows of 50.
    EXPECT_EQ(table->rectForRowAtIndexPath({0, 0}), Rect(0, 22, 320, 100));
    EXPECT_EQ(table->rectForRowAtIndexPath({0, 1}), Rect(0, 122, 320, 50));
    EXPECT_EQ(table->rectForHeaderInSection(1), Rect(0, 22 + 100 + 29 * 50, 320, 22));
    EXPECT_EQ(table->rectForRowAtIndexPath({0, 99}), Rect());
    // The sum is 1844: 1572 for section 0 with its header, then 22 and five rows of 50. With 400
    // points in view the largest offset is 1444, which the scroll to the last row reaches below.
    EXPECT_EQ(table->contentSize().height, 22 + 100 + 29 * 50 + 22 + 5 * 50);
    // Rows 0..6 reach into the 400-point window.
    EXPECT_EQ(table->visibleCells().size(), 7u);
    // Row 6 starts at 22 + 100 + 5 * 50 = 372 and is cut off at 400; row 7 would start at 422.
    EXPECT_EQ(text({0, 6}), "a6");
    // The first window needs seven cells. At offset 600 rows 10 to 18 are in view, nine of them,
    // and at 1200 again nine: rows 22 to 29 and the first of section 1. Hence the allowance of two
    // more below.
    int madeAtStart = src->made;
    table->setContentOffset({0, 600});
    EXPECT_EQ(text({0, 0}), "<none>");
    EXPECT_EQ(text({0, 12}), "a12");
    table->setContentOffset({0, 1200});
    table->setContentOffset({0, 0});
    // Scrolling reused the cells that left: no more than a window's worth were ever made.
    EXPECT_LE(src->made, madeAtStart + 2);
    // Header titles get title views; cells get their separator line.
    auto header = table->headerViewForSection(0);
    ASSERT_NE(header, nullptr);
    ASSERT_EQ(header->subviews().size(), 1u);
    EXPECT_EQ(std::dynamic_pointer_cast<Label>(header->subviews()[0])->text(), "Section 0");
    EXPECT_EQ(header->superview(), table);
    EXPECT_NE(table->cellForRowAtIndexPath({0, 1})->separatorView(), nullptr);
    table->setSeparatorStyle(TableViewCellSeparatorStyle::None);
    table->reloadData();
    EXPECT_EQ(table->cellForRowAtIndexPath({0, 1})->separatorView(), nullptr);
    EXPECT_EQ(table->indexPathForRowAtPoint({10, 130}), (IndexPath{0, 1}));
    EXPECT_FALSE(table->indexPathForRowAtPoint({10, 5}).has_value());  // the header
    table->scrollToRowAtIndexPath({1, 4}, TableViewScrollPosition::Bottom, false);
    EXPECT_EQ(table->contentOffset().y, table->maxContentOffset().y);
    EXPECT_EQ(text({1, 4}), "b4");
}

TEST_F(CoreTable, BatchUpdatesKeepSurvivingCells) {
    // All seven rows reach into the view: section 0 ends at 322 and b1 starts at 394. So each has
    // a cell whose identity can be compared after the update.
    src->rows = {names("a", 5), names("b", 2)};
    table->reloadData();
    auto c2 = table->cellForRowAtIndexPath({0, 2});
    auto c4 = table->cellForRowAtIndexPath({0, 4});
    table->selectRowAtIndexPath(IndexPath{0, 4}, false, TableViewScrollPosition::None);

    // Delete rows 0 and 1, insert a new row at 0 and one at the end of section 1.
    src->rows[0] = {"new", "a2", "a3", "a4"};
    src->rows[1] = {"b0", "b1", "bNew"};
    table->beginUpdates();
    // Paths to delete count in the old order, paths to insert in the new one. Section 0 goes from
    // 5 to 5 - 2 + 1 = 4 rows and section 1 from 2 to 3, the sizes the source already has.
    table->deleteRowsAtIndexPaths({{0, 0}, {0, 1}});
    table->insertRowsAtIndexPaths({{0, 0}, {1, 2}});
    EXPECT_TRUE(table->endUpdates());
    EXPECT_EQ(table->cellForRowAtIndexPath({0, 1}), c2);  // a2 moved from row 2 to row 1, same cell
    EXPECT_EQ(table->cellForRowAtIndexPath({0, 3}), c4);
    EXPECT_EQ(text({0, 0}), "new");
    EXPECT_EQ(text({1, 2}), "bNew");
    EXPECT_EQ(table->indexPathForSelectedRow(), (IndexPath{0, 3}));  // the selection moved with its row

    // Sections: delete section 0.
    src->rows.erase(src->rows.begin());
    // Section 1 becomes section 0. The selected row went with the deleted section, so the
    // selection is cleared and does not pass to another row.
    table->deleteSections({0});
    EXPECT_TRUE(table->lastUpdateSucceeded());
    EXPECT_EQ(table->numberOfSections(), 1);
    EXPECT_EQ(text({0, 2}), "bNew");
    EXPECT_FALSE(table->indexPathForSelectedRow().has_value());

    // Counts that do not match: the table reloads everything and says so.
    src->rows[0].push_back("extra");
    src->rows[0].push_back("extra2");
    // The table had 3 rows and is told of one more, but the source now has 5. As 3 + 1 is not 5,
    // the update fails and the table reloads.
    table->insertRowsAtIndexPaths({{0, 3}});
    EXPECT_FALSE(table->lastUpdateSucceeded());
    EXPECT_EQ(table->numberOfRowsInSection(0), 5);
    EXPECT_EQ(text({0, 4}), "extra2");
    // Deleting a row that does not exist is refused the same way.
    table->deleteRowsAtIndexPaths({{0, 42}});
    EXPECT_FALSE(table->lastUpdateSucceeded());
}

TEST_F(CoreTable, TapSelectsThroughTheDelegate) {
    src->rows = {names("a", 6)};
    table->reloadData();
    auto cell = table->cellForRowAtIndexPath({0, 1});
    ASSERT_NE(cell, nullptr);
    cell->textLabel()->simulateTap({5, 5});  // labels pass touches on to the table
    EXPECT_EQ(src->log, (std::vector<std::string>{"willSelect 1", "didSelect 1"}));
    EXPECT_TRUE(cell->isSelected());
    EXPECT_TRUE(cell->isShowingSelectedBackground());
    src->log.clear();
    advance(1);
    table->simulateSelectRowAtIndexPath({0, 2});
    // The new row is asked about first, and the old one is deselected only once the answer allows
    // it. In the refused case below, row 2 therefore stays selected and gets no deselect call.
    EXPECT_EQ(src->log, (std::vector<std::string>{"willSelect 2", "didDeselect 1", "didSelect 2"}));
    EXPECT_FALSE(cell->isSelected());
    src->log.clear();
    table->simulateSelectRowAtIndexPath({0, 3});  // refused by will-select
    EXPECT_EQ(src->log, (std::vector<std::string>{"willSelect 3"}));
    EXPECT_EQ(table->indexPathForSelectedRow(), (IndexPath{0, 2}));
    // Code selects and deselects silently.
    src->log.clear();
    table->deselectRowAtIndexPath({0, 2}, true);
    table->selectRowAtIndexPath(IndexPath{0, 0}, false, TableViewScrollPosition::None);
    EXPECT_TRUE(src->log.empty());
    table->reloadData();
    EXPECT_FALSE(table->indexPathForSelectedRow().has_value());
}

TEST_F(CoreTable, SwipeToDeleteWithTheTablesButtonTitle) {
    src->rows = {names("a", 4)};
    table->setDeleteButtonTitle("删除");
    table->reloadData();
    auto cell = table->cellForRowAtIndexPath({0, 2});
    cell->simulateSwipe({200, 20}, kSwipeDirectionLeft);
    ASSERT_TRUE(cell->showingDeleteConfirmation());
    EXPECT_EQ(cell->deleteConfirmationButton()->currentTitle(), "删除");
    EXPECT_EQ(table->indexPathShowingDeleteConfirmation(), (IndexPath{0, 2}));
    advance(1);
    cell->deleteConfirmationButton()->simulateTap();
    EXPECT_EQ(src->log, (std::vector<std::string>{"willBeginEditing 2", "commit a2", "didEndEditing 2"}));
    EXPECT_EQ(table->numberOfRowsInSection(0), 3);
    EXPECT_EQ(text({0, 2}), "a3");
    EXPECT_FALSE(table->indexPathShowingDeleteConfirmation().has_value());

    // The delegate's title wins for row 0; a tap elsewhere closes the button without deleting.
    src->log.clear();
    ASSERT_TRUE(table->simulateSwipeToDelete({0, 0}));
    EXPECT_EQ(table->cellForRowAtIndexPath({0, 0})->deleteConfirmationButton()->currentTitle(), "移除");
    advance(1);
    // The log stays free of select calls: this tap is spent on closing the button.
    table->cellForRowAtIndexPath({0, 1})->simulateTap({5, 5});
    EXPECT_EQ(src->log, (std::vector<std::string>{"willBeginEditing 0", "didEndEditing 0"}));
    EXPECT_EQ(table->numberOfRowsInSection(0), 3);

    // A data source that does not commit edits offers no delete button.
    src->commits = false;
    EXPECT_FALSE(table->simulateSwipeToDelete({0, 0}));
}

TEST_F(CoreTable, GroupedStyleReloadedRowsAndInsertedSections) {
    // A second table on the same source, so both styles are measured with the same rows. Later
    // steps change the source and notify only the grouped table; the plain one is not read after
    // the loop below.
    auto grouped = TableView::initWithFrame_style({0, 0, 320, 400}, TableViewStyle::Grouped);
    grouped->setDataSource(src);
    grouped->setDelegate(src);
    window->addSubview(grouped);
    src->rows = {{"a0", "a1"}, {"b0"}};
    grouped->reloadData();
    table->reloadData();
    // Grouped sections keep a gap under them even without a footer; plain ones do not.
    EXPECT_EQ(grouped->rectForFooterInSection(0).height(), 10);
    EXPECT_EQ(table->rectForFooterInSection(0).height(), 0);
    EXPECT_EQ(grouped->rectForHeaderInSection(1).y(), grouped->rectForFooterInSection(0).maxY());
    EXPECT_FALSE(grouped->backgroundColor() == Color::white());
    // A titled header has room for its title: the label lies inside the header and the table's width.
    EXPECT_GE(grouped->rectForHeaderInSection(0).height(), 38);
    EXPECT_EQ(table->rectForHeaderInSection(0).height(), 22);
    for (auto* t : {grouped.get(), table.get()}) {
        t->layoutIfNeeded();
        auto header = t->headerViewForSection(0);
        ASSERT_NE(header, nullptr);
        ASSERT_FALSE(header->subviews().empty());
        Rect label = header->subviews()[0]->frame();
        EXPECT_GE(label.minY(), 0);
        EXPECT_LE(label.maxY(), header->bounds().height());
        EXPECT_GE(label.height(), 16);
        EXPECT_LE(label.maxX(), t->bounds().width());
    }

    auto cellOf = [&](const IndexPath& ip) { return grouped->cellForRowAtIndexPath(ip); };
    auto textOf = [&](const IndexPath& ip) { return cellOf(ip) ? cellOf(ip)->textLabel()->text() : "<none>"; };
    auto a0 = cellOf({0, 0});
    // A reloaded row asks the data source again; its neighbours keep their cells.
    src->rows[0][1] = "a1 changed";
    grouped->reloadRowsAtIndexPaths({{0, 1}});
    EXPECT_TRUE(grouped->lastUpdateSucceeded());
    EXPECT_EQ(textOf({0, 1}), "a1 changed");
    EXPECT_EQ(cellOf({0, 0}), a0);

    // A section inserted in front inside a batch moves the others down with their cells.
    src->rows.insert(src->rows.begin(), {"n0", "n1"});
    grouped->beginUpdates();
    // Old sections 0 and 1 become 1 and 2, so a0 is found in section 1 with the same cell, and b0
    // in section 2.
    grouped->insertSections({0});
    EXPECT_TRUE(grouped->endUpdates());
    EXPECT_EQ(grouped->numberOfSections(), 3);
    EXPECT_EQ(textOf({0, 1}), "n1");
    EXPECT_EQ(cellOf({1, 0}), a0);
    EXPECT_EQ(textOf({2, 0}), "b0");
    // Reloading a section is a delete and insert of it: counts may change.
    src->rows[2] = {"b0", "b1", "b2"};
    grouped->reloadSections({2});
    EXPECT_TRUE(grouped->lastUpdateSucceeded());
    EXPECT_EQ(grouped->numberOfRowsInSection(2), 3);
    grouped->scrollToRowAtIndexPath({2, 2}, TableViewScrollPosition::Bottom, false);
    EXPECT_EQ(textOf({2, 2}), "b2");
}

TEST_F(CoreTable, DefaultCellStylesImageAccessoryAndSelectedBackground) {
    struct Case {
        TableViewCellStyle style;
        bool hasDetail;
    };
    for (auto cs : {Case{TableViewCellStyle::Default, false}, Case{TableViewCellStyle::Value1, true},
                    Case{TableViewCellStyle::Value2, true}, Case{TableViewCellStyle::Subtitle, true}}) {
        auto cell = TableViewCell::initWithStyle_reuseIdentifier(cs.style, "c");
        EXPECT_EQ(cell->detailTextLabel() != nullptr, cs.hasDetail) << int(cs.style);
        cell->setFrame({0, 0, 320, 44});
        cell->textLabel()->setText("海贼王");
        cell->layoutIfNeeded();
        double plainX = cell->textLabel()->frame().x();
        double plainContent = cell->contentView()->frame().width();
        // A picture goes on the left and pushes the text right; an accessory narrows the content.
        cell->imageView()->setImage(Image::solidColor(30, 30, Color8{1, 2, 3, 255}));
        cell->setAccessoryType(TableViewCellAccessoryType::DisclosureIndicator);
        // `layoutIfNeeded` acts only on a pending request, so the request is made explicitly
        // before measuring again.
        cell->setNeedsLayout();
        cell->layoutIfNeeded();
        // Centred in the 44-point height: (44 - 30) / 2 = 7, with 15 points kept free on the left.
        EXPECT_EQ(cell->imageView()->frame(), Rect(15, 7, 30, 30)) << int(cs.style);
        EXPECT_GT(cell->textLabel()->frame().x(), plainX) << int(cs.style);
        EXPECT_LT(cell->contentView()->frame().width(), plainContent) << int(cs.style);
    }

    // A cell's own selected background stands behind its content only while it is selected.
    src->rows = {names("a", 3)};
    table->reloadData();
    auto cell = table->cellForRowAtIndexPath({0, 1});
    auto selectedBg = View::create();
    // Setting the view does not yet put it in the cell. It is added on selection and taken out on
    // deselection, so its superview tells which state the cell is in.
    cell->setSelectedBackgroundView(selectedBg);
    EXPECT_FALSE(cell->isShowingSelectedBackground());
    table->simulateSelectRowAtIndexPath({0, 1});
    EXPECT_TRUE(cell->isShowingSelectedBackground());
    EXPECT_EQ(selectedBg->superview(), cell);
    EXPECT_EQ(selectedBg->frame(), cell->bounds());
    table->deselectRowAtIndexPath({0, 1}, false);
    EXPECT_EQ(selectedBg->superview(), nullptr);
    // This style governs only the look: the row still becomes selected, but no background is
    // shown.
    cell->setSelectionStyle(TableViewCellSelectionStyle::None);
    table->simulateSelectRowAtIndexPath({0, 1});
    EXPECT_TRUE(cell->isSelected());
    EXPECT_FALSE(cell->isShowingSelectedBackground());
}
