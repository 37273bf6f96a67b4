/*
 * Lists the stored bookmarks in a table that is its own data source and delegate. Most of the
 * overrides first test whether `dataArr_` is empty: if so, the table shows a single placeholder
 * row that can be neither selected nor edited, otherwise the base class or the bookmark code takes
 * over. A tap is not acted on here but posted as a notice with its index path. A delete goes to
 * the store, and the fetched-results callbacks deal with changes to the rows.
 */
#include "class/reader/BookMarkCoreDataTableView.h"

#include "class/common/Notices.h"

#include <algorithm>
#include <cstdio>

#include "class/store/Bookmark.h"
#include "class/store/DatabaseManager2.h"
#include "class/store/PersistenceManager.h"
#include "platform/foundation/DateFormat.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/media/Image.h"
#include "platform/uikit/ImageView.h"
#include "platform/uikit/Label.h"
#include "platform/uikit/TableViewCell.h"

using namespace platform;

namespace {

// Gives null when there is no persistence manager, so callers test the result before using it.
std::shared_ptr<DatabaseManager2> store() {
    auto pm = PersistenceManager::sharePersistenceManagerObj();
    return pm ? pm->databaseManager2() : nullptr;
}

// Builds the bookmark cell's views once; fill() puts a bookmark into them.
std::shared_ptr<TableViewCell> makeBookmarkCell() {
    auto cell = TableViewCell::initWithStyle_reuseIdentifier(TableViewCellStyle::Default,
                                                             BookMarkCoreDataTableView::kCellIdentifier);
    cell->setAccessoryType(TableViewCellAccessoryType::DisclosureIndicator);
    cell->setSelectionStyle(TableViewCellSelectionStyle::None);
    auto icon = ImageView::initWithImage(Image::named("catalogue_bookmark.png"));
    icon->setTag(BookMarkCoreDataTableView::kIconTag);
    cell->contentView()->addSubview(icon);
    for (long tag : {BookMarkCoreDataTableView::kNameTag, BookMarkCoreDataTableView::kPlaceTag,
                     BookMarkCoreDataTableView::kDateTag}) {
        auto label = Label::create();
        // The tag is the one link between this function and fill(), which looks the views up by it
        // in new and recycled cells alike. No frames are set here, because they depend on the
        // bookmark's text.
        label->setTag(tag);
        label->setBackgroundColor(Color::clear());
        label->setFont(Font::systemFont(tag == BookMarkCoreDataTableView::kNameTag ? 14 : 10));
        cell->contentView()->addSubview(label);
    }
    auto line = View::create();
    line->setTag(BookMarkCoreDataTableView::kLineTag);
    line->setBackgroundColor(Color::rgb255(245, 245, 245));
    line->setOpaque(true);
    cell->contentView()->addSubview(line);
    return cell;
}

// Lays the cell out from top to bottom: each frame starts from the bottom edge of the one above,
// so every text has to be set and measured before the next view is placed.
void fill(TableViewCell& cell, const Bookmark& mark, double tableWidth) {
    auto icon = cell.viewWithTagAs<ImageView>(BookMarkCoreDataTableView::kIconTag);
    auto name = cell.viewWithTagAs<Label>(BookMarkCoreDataTableView::kNameTag);
    auto place = cell.viewWithTagAs<Label>(BookMarkCoreDataTableView::kPlaceTag);
    auto date = cell.viewWithTagAs<Label>(BookMarkCoreDataTableView::kDateTag);
    auto line = cell.viewWithTag(BookMarkCoreDataTableView::kLineTag);
    // A cell that lacks one of the tagged views is left untouched rather than half filled.
    if (!icon || !name || !place || !date || !line) return;

    const Size iconSize = ImageView::imageSize(icon->image().get());
    icon->setFrame(Rect(5, (BookMarkCoreDataTableView::kRowHeight - iconSize.height) / 2, iconSize.width, iconSize.height));
    // All three labels share this left edge; an icon 20 points wide puts it at 5 + 20 + 5 = 30.
    const double x = icon->frame().maxX() + 5;

    name->setText(mark.comicName());
    const Size nameSize = name->sizeThatFits(Size(189, 1000));
    // The name takes its measured width up to a limit of 189: a measured 120 stays 120, while 240
    // would be cut to 189.
    name->setFrame(Rect(x, 5, std::min(189.0, nameSize.width), nameSize.height));

    // The page index counts from zero and is shown from one: id "12", chapter "3" and index 0 read
    // "12_3_第1页".
    const std::string text = mark.comicId() + "_" + mark.chapterName() + "_第" +
                             std::to_string(mark.pageIndex() + 1) + "页";
    place->setText(text);
    // The place and date lines share this width; a table 320 points wide gives them 265.
    const double width = tableWidth - 55;
    place->setFrame(Rect(x, name->frame().maxY() + 2, width, place->sizeThatFits(Size(width, 1000)).height));

    date->setText(DateFormat::formatDate(mark.addBookmarkTime(), "yyyy-MM-dd"));
    date->setFrame(Rect(x, place->frame().maxY() + 2, width, date->sizeThatFits(Size(width, 1000)).height));

    // The separator follows the date's bottom edge and not the row height, so it moves down when
    // the texts above it grow taller.
    line->setFrame(Rect(0, date->frame().maxY() + 2, tableWidth, 2));
}

}  // namespace

BookMarkCoreDataTableView::BookMarkCoreDataTableView(const Rect& frame) : OrvCoreDataTableView(frame) {}

// No nib is loaded: the table is set up in code. It needs a factory because it is handed to itself
// as data source and delegate through a shared pointer.
std::shared_ptr<BookMarkCoreDataTableView> BookMarkCoreDataTableView::initFromNib(const Rect& frame) {
    auto table = std::make_shared<BookMarkCoreDataTableView>(frame);
    table->setTag(kTag);
    table->setDataSource(table);
    table->setDelegate(table);
    table->setDeleteButtonTitle(kDeleteTitle);
    // Without a store the context is left unset, while the entity name is still given.
    if (auto db = store()) table->setContext(db->backgroundContext());
    table->setEntityName("Bookmark");
    return table;
}

std::shared_ptr<TableViewCell> BookMarkCoreDataTableView::DefaultCellForTableView_atIndexPath(TableView& tableView,
                                                                                            const IndexPath&) {
    // The placeholder has a reuse identifier of its own, which keeps its cells apart from the
    // bookmark cells, whose tagged views fill() relies on.
    auto cell = tableView.dequeueReusableCellWithIdentifier(kEmptyCellIdentifier);
    if (!cell) cell = TableViewCell::initWithStyle_reuseIdentifier(TableViewCellStyle::Default, kEmptyCellIdentifier);
    cell->setSelectionStyle(TableViewCellSelectionStyle::None);
    auto& label = cell->textLabel();
    label->setFont(Font::named("Helvetica", 14));
    label->setTextAlignment(TextAlignment::Center);
    label->setNumberOfLines(1);
    label->setText(kEmptyText);
    return cell;
}

long BookMarkCoreDataTableView::numberOfSectionsInTableView(TableView& tableView) {
    // Goes together with the row count below: both must make the same test, so that an empty list
    // comes out as exactly one section with one row.
    if (dataArr_.empty()) return 1;
    return OrvCoreDataTableView::numberOfSectionsInTableView(tableView);
}

long BookMarkCoreDataTableView::tableView_numberOfRowsInSection(TableView& tableView, long section) {
    if (dataArr_.empty()) return 1;
    return OrvCoreDataTableView::tableView_numberOfRowsInSection(tableView, section);
}

std::shared_ptr<TableViewCell> BookMarkCoreDataTableView::tableView_cellForRowAtIndexPath(TableView& tableView,
                                                                                         const IndexPath& ip) {
    // This has to come before objectAtIndexPath(), since the placeholder's index path has no
    // bookmark behind it.
    if (dataArr_.empty()) return DefaultCellForTableView_atIndexPath(tableView, ip);
    auto cell = tableView.dequeueReusableCellWithIdentifier(kCellIdentifier);
    if (!cell) cell = makeBookmarkCell();
    // The current table width is passed on each time a cell is asked for, so a recycled cell is
    // laid out afresh for it.
    if (auto mark = std::dynamic_pointer_cast<Bookmark>(objectAtIndexPath(ip))) fill(*cell, *mark, bounds().width());
    return cell;
}

std::optional<IndexPath> BookMarkCoreDataTableView::tableView_willSelectRowAtIndexPath(TableView&, const IndexPath& ip) {
    // Refusing the selection here keeps a tap on the placeholder from reaching the did-select
    // method, which posts its path without a test.
    if (dataArr_.empty()) return std::nullopt;
    return ip;
}

void BookMarkCoreDataTableView::tableView_didSelectRowAtIndexPath(TableView&, const IndexPath& ip) {
    // Listeners get the index path and not the bookmark, so they have to look it up while the
    // table's rows are still the same.
    kDidSelectBookMarkTB.post(ip);
}

void BookMarkCoreDataTableView::tableView_didDeselectRowAtIndexPath(TableView&, const IndexPath& ip) {
    auto cell = cellForRowAtIndexPath(ip);
    // A row without a cell at the moment has no colours to reset.
    if (!cell) return;
    cell->setSelectedBackgroundView(nullptr);
    cell->contentView()->setBackgroundColor(Color::white());
}

bool BookMarkCoreDataTableView::tableView_canEditRowAtIndexPath(TableView&, const IndexPath&) {
    return !dataArr_.empty();
}

TableViewCellEditingStyle BookMarkCoreDataTableView::tableView_editingStyleForRowAtIndexPath(TableView&,
                                                                                            const IndexPath&) {
    return dataArr_.empty() ? TableViewCellEditingStyle::None : TableViewCellEditingStyle::Delete;
}

std::string BookMarkCoreDataTableView::tableView_titleForDeleteConfirmationButtonForRowAtIndexPath(TableView&,
                                                                                                  const IndexPath&) {
    return kDeleteTitle;
}

void BookMarkCoreDataTableView::tableView_commitEditingStyle_forRowAtIndexPath(TableView&,
                                                                              TableViewCellEditingStyle style,
                                                                              const IndexPath& ip) {
    if (style != TableViewCellEditingStyle::Delete || dataArr_.empty()) return;
    auto mark = std::dynamic_pointer_cast<Bookmark>(objectAtIndexPath(ip));
    auto db = store();
    // Only the store is told; neither the row nor `dataArr_` is changed here.
    if (mark && db) db->deleteBookmark(mark);
}

void BookMarkCoreDataTableView::fetchedResultsWillChange() {
    // Step-by-step updates count on the rows shown being real bookmarks. With the placeholder up,
    // inserting the first bookmark would make 1 + 1 = 2 rows where the data has one, so this
    // callback and the next two skip the base class while the list is empty.
    if (!dataArr_.empty()) OrvCoreDataTableView::fetchedResultsWillChange();
}

void BookMarkCoreDataTableView::fetchedResultsDidChangeSection(long section, OrvFetchedResults::Change type) {
    if (!dataArr_.empty()) OrvCoreDataTableView::fetchedResultsDidChangeSection(section, type);
}

void BookMarkCoreDataTableView::fetchedResultsDidChangeObject(std::optional<OrvFetchedResults::Path> path,
                                                              OrvFetchedResults::Change type,
                                                              std::optional<OrvFetchedResults::Path> newPath) {
    if (!dataArr_.empty()) OrvCoreDataTableView::fetchedResultsDidChangeObject(path, type, newPath);
}

void BookMarkCoreDataTableView::fetchedResultsDidChange() {
    // With an empty list no single steps were passed on, so a full reload makes the table ask for
    // its counts and cells again.
    if (!dataArr_.empty()) OrvCoreDataTableView::fetchedResultsDidChange();
    else reloadData();
}
