/*
 * Builds a fetched-results controller from the fetch fields, fetches, and answers the table's
 * data-source questions from it, with zero counts while there is no controller. Later changes
 * arrive as a bracket: fetchedResultsWillChange opens the batch updates, the section and object
 * callbacks add their edits, and fetchedResultsDidChange closes them. Two flags shared by these
 * callbacks carry a full reload past the end of the bracket when one row edit cannot express the
 * change.
 */
#include "class/common/OrvCoreDataTableView.h"

#include <cstdlib>

#include "platform/coredata/ManagedObjectContext.h"
#include "platform/foundation/Device.h"
#include "platform/foundation/Log.h"

using namespace platform;

namespace {

IndexPath toIndexPath(const OrvFetchedResults::Path& p) { return IndexPath{p.section, p.row}; }

}  // namespace

OrvCoreDataTableView::OrvCoreDataTableView(const Rect& frame) : TableView(frame) {}

OrvCoreDataTableView::~OrvCoreDataTableView() = default;

std::shared_ptr<OrvCoreDataTableView> OrvCoreDataTableView::initWithFrame(const Rect& frame) {
    auto table = std::make_shared<OrvCoreDataTableView>(frame);
    table->setUpTable();
    return table;
}

// Uses shared_from_this, so it must run after a shared_ptr owns the table; calling it from the
// constructor would throw. That is why initWithFrame makes the table first and sets it up
// afterwards.
void OrvCoreDataTableView::setUpTable() {
    auto self = std::static_pointer_cast<OrvCoreDataTableView>(shared_from_this());
    setDataSource(self);
    setDelegate(self);
    batchSize_ = 10;
    setBounces(false);
    canMoveRow_ = false;
    editStyle_ = 0;
    setSeparatorInset(EdgeInsets::zero());
}

void OrvCoreDataTableView::setFrc(std::shared_ptr<OrvFetchedResults> frc) {
    frc_ = std::move(frc);
    // The table owns the controller and the controller holds the table weakly, so the two form no
    // ownership cycle. Passing null just drops the old controller.
    if (frc_) frc_->setObserver(std::static_pointer_cast<OrvCoreDataTableView>(shared_from_this()));
}

void OrvCoreDataTableView::createFetchTableViewInfomation() {
    configureFetch();
    performFetch();
}

void OrvCoreDataTableView::configureFetch() {
    auto request = FetchRequest::fetchRequestWithEntityName(entityName_);
    request->setPredicate(predicate_);
    if (!sortArray_.empty()) request->setSortDescriptors(sortArray_);
    // A negative size becomes 0, since the cast to size_t would turn -1 into a huge batch.
    request->setFetchBatchSize(batchSize_ > 0 ? static_cast<size_t>(batchSize_) : 0);
    // An unset section key or cache name goes in as an empty string. The fields are read only
    // here, so a field changed later has no effect on the existing controller until this runs
    // again.
    setFrc(OrvFetchedResults::create(request, context_, sectionKey_.value_or(""), cacheName_.value_or("")));
}

void OrvCoreDataTableView::performFetch() {
    if (!frc_) {
        log(LogLevel::Warning, kNoControllerMessage);
        return;
    }
    // Holds the table until the function returns, because the block uses the bare this pointer and
    // the reload may run code that releases the last other owner.
    auto keep = shared_from_this();
    auto fetch = [this] {
        std::string error;
        if (!frc_->performFetch(&error)) log(LogLevel::Error, std::string(kFetchErrorMessage) + ": " + error);
        reloadData();
    };
    // A controller made without a context has no queue to run on; its fetch fails and is logged.
    if (auto ctx = frc_->managedObjectContext())
        ctx->performAndWait(fetch);
    else
        fetch();
}

std::shared_ptr<ManagedObject> OrvCoreDataTableView::objectAtIndexPath(const IndexPath& ip) const {
    return frc_ ? frc_->objectAtIndexPath({ip.section, ip.row}) : nullptr;
}

long OrvCoreDataTableView::numberOfSectionsInTableView(TableView&) { return frc_ ? frc_->numberOfSections() : 0; }

long OrvCoreDataTableView::tableView_numberOfRowsInSection(TableView&, long section) {
    return frc_ ? frc_->numberOfObjectsInSection(section) : 0;
}

std::shared_ptr<TableViewCell> OrvCoreDataTableView::tableView_cellForRowAtIndexPath(TableView&, const IndexPath&) {
    return nullptr;
}

// An empty string stands for no title, both without a controller and for a section that does not
// exist.
std::string OrvCoreDataTableView::tableView_titleForHeaderInSection(TableView&, long section) {
    return frc_ ? frc_->sectionName(section) : std::string();
}

bool OrvCoreDataTableView::tableView_canMoveRowAtIndexPath(TableView&, const IndexPath&) { return canMoveRow_; }

void OrvCoreDataTableView::tableView_commitEditingStyle_forRowAtIndexPath(TableView&, TableViewCellEditingStyle,
                                                                        const IndexPath&) {}

// Values other than 1 and 2, negative ones included, give None.
TableViewCellEditingStyle OrvCoreDataTableView::tableView_editingStyleForRowAtIndexPath(TableView&, const IndexPath&) {
    switch (editStyle_) {
        case 1: return TableViewCellEditingStyle::Delete;
        case 2: return TableViewCellEditingStyle::Insert;
        default: return TableViewCellEditingStyle::None;
    }
}

bool OrvCoreDataTableView::isSystemVersion8() {
    const std::string version = Device::systemVersion();
    // strtod stops at the second dot, so "8.4.1" reads as 8.4 and passes, while "9.0" and "10.3"
    // fall outside the range.
    const double v = std::strtod(version.c_str(), nullptr);
    return v >= 8 && v < 9;
}

void OrvCoreDataTableView::fetchedResultsWillChange() {
    inChangeBracket_ = true;
    // Clears a reload request left from an earlier bracket, so that it cannot trigger a reload
    // after this one.
    reloadAfterChanges_ = false;
    beginUpdates();
}

void OrvCoreDataTableView::fetchedResultsDidChangeSection(long section, OrvFetchedResults::Change type) {
    using Change = OrvFetchedResults::Change;
    // Only insertions and deletions concern whole sections; other kinds are ignored.
    if (type == Change::Insert)
        insertSections({section}, TableViewRowAnimation::Fade);
    else if (type == Change::Delete)
        deleteSections({section}, TableViewRowAnimation::Fade);
}

void OrvCoreDataTableView::fetchedResultsDidChangeObject(std::optional<OrvFetchedResults::Path> path,
                                                         OrvFetchedResults::Change type,
                                                         std::optional<OrvFetchedResults::Path> newPath) {
    using Change = OrvFetchedResults::Change;
    constexpr auto none = TableViewRowAnimation::None;
    switch (type) {
        case Change::Insert:
            if (newPath) insertRowsAtIndexPaths({toIndexPath(*newPath)}, none);
            break;
        case Change::Delete:
            if (path) deleteRowsAtIndexPaths({toIndexPath(*path)}, none);
            break;
        case Change::Move:
            if (!path || !newPath) break;
            // On 8.x a move from row 3 to row 3 of one section becomes a single reload of that
            // row. A real move, say from row 3 to row 5, is a deletion at the old path and an
            // insertion at the new one, both inside the same batch.
            if (isSystemVersion8() && *path == *newPath) {
                reloadRowsAtIndexPaths({toIndexPath(*newPath)}, none);
            } else {
                deleteRowsAtIndexPaths({toIndexPath(*path)}, none);
                insertRowsAtIndexPaths({toIndexPath(*newPath)}, none);
            }
            break;
        case Change::Update:
            // With a new place the update is treated like a move, and the old row is removed only
            // if its path is known. Without one, 8.x takes the full reload even when path is
            // given; other systems reload just that row.
            if (newPath) {
                if (path) deleteRowsAtIndexPaths({toIndexPath(*path)}, none);
                insertRowsAtIndexPaths({toIndexPath(*newPath)}, none);
            } else if (isSystemVersion8()) {
                // The whole table, once the bracket closes: a reload in the middle of batch updates
                // would count the rows before the other changes of the bracket were applied.
                if (inChangeBracket_)
                    reloadAfterChanges_ = true;
                else
                    reloadData();
            } else if (path) {
                reloadRowsAtIndexPaths({toIndexPath(*path)}, none);
            }
            break;
    }
}

void OrvCoreDataTableView::fetchedResultsDidChange() {
    // The batch must close before the reload, and the flag is cleared before reloadData so that
    // the request is used once.
    endUpdates();
    inChangeBracket_ = false;
    if (reloadAfterChanges_) {
        reloadAfterChanges_ = false;
        reloadData();
    }
}
