#pragma once
// A table that lists the records of one entity through a fetched-results controller and follows the
// store: records inserted, deleted, moved or changed in its context become row insertions, deletions
// and reloads, without a full reload. It is its own data source and delegate and the controller's
// observer.
//
// A base class: it makes no cells. Subclasses (the shelf, recent-read, download and bookmark tables)
// supply cells, heights and selection, and their owners set the fetch fields (context, entity,
// predicate, sort order…) before createFetchTableViewInfomation, and call it again whenever they
// change them.
//
// Main thread only: the context must be a main-queue context (the fetch runs on its queue while the
// caller waits, and the reload happens in that same block).
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "class/common/OrvFetchedResults.h"
#include "platform/coredata/FetchRequest.h"
#include "platform/uikit/TableView.h"

namespace platform {
class ManagedObject;
class ManagedObjectContext;
}  // namespace platform

class OrvCoreDataTableView : public platform::TableView,
                             public platform::TableViewDataSource,
                             public platform::TableViewDelegate,
                             public OrvFetchedResults::Observer {
public:
    static constexpr const char* kNoControllerMessage = "没有创建 frc";
    static constexpr const char* kFetchErrorMessage = "Fetch error";

    // The table as an interface file makes it: no set-up, so a batch size of 0 (no batching); whoever
    // makes it sets the data source, the delegate, the context and the entity.
    explicit OrvCoreDataTableView(const platform::Rect& frame = {});
    ~OrvCoreDataTableView() override;

    // The table of the frame, its own data source and delegate, batches of 10, no bouncing, no moving,
    // edit style 0, zero separator inset.
    static std::shared_ptr<OrvCoreDataTableView> initWithFrame(const platform::Rect& frame);

    // ---- Fetch fields ----
    bool canMoveRow() const { return canMoveRow_; }
    void setCanMoveRow(bool b) { canMoveRow_ = b; }
    const std::shared_ptr<OrvFetchedResults>& frc() const { return frc_; }
    void setFrc(std::shared_ptr<OrvFetchedResults> frc);
    const std::shared_ptr<platform::ManagedObjectContext>& context() const { return context_; }
    void setContext(std::shared_ptr<platform::ManagedObjectContext> c) { context_ = std::move(c); }
    int64_t batchSize() const { return batchSize_; }
    void setBatchSize(int64_t n) { batchSize_ = n; }
    const std::string& entityName() const { return entityName_; }
    void setEntityName(std::string n) { entityName_ = std::move(n); }
    const std::optional<std::string>& cacheName() const { return cacheName_; }
    void setCacheName(std::optional<std::string> n) { cacheName_ = std::move(n); }
    const std::optional<std::string>& sectionKey() const { return sectionKey_; }
    void setSectionKey(std::optional<std::string> k) { sectionKey_ = std::move(k); }
    const std::vector<platform::SortDescriptor>& sortArray() const { return sortArray_; }
    void setSortArray(std::vector<platform::SortDescriptor> s) { sortArray_ = std::move(s); }
    const platform::PredicatePtr& predicate() const { return predicate_; }
    void setPredicate(platform::PredicatePtr p) { predicate_ = std::move(p); }
    // The editing style every row reports: 0 none, 1 delete, 2 insert.
    int64_t editStyle() const { return editStyle_; }
    void setEditStyle(int64_t s) { editStyle_ = s; }

    // ---- Fetching ----
    // configureFetch, then performFetch.
    void createFetchTableViewInfomation();
    // A new controller from the fetch fields, observed by this table, in place of the old one.
    virtual void configureFetch();
    // Fetches on the context's queue, waiting for it, and reloads the table; logs (and does nothing
    // else) without a controller, logs a failed fetch and reloads with what the controller holds.
    virtual void performFetch();

    // The record of a row (null out of range or before a fetch), for the subclasses' cells.
    std::shared_ptr<platform::ManagedObject> objectAtIndexPath(const platform::IndexPath& ip) const;

    // ---- Data source ----
    long numberOfSectionsInTableView(platform::TableView& tableView) override;
    long tableView_numberOfRowsInSection(platform::TableView& tableView, long section) override;
    std::shared_ptr<platform::TableViewCell> tableView_cellForRowAtIndexPath(platform::TableView& tableView,
                                                                            const platform::IndexPath& ip) override;
    std::string tableView_titleForHeaderInSection(platform::TableView& tableView, long section) override;
    bool tableView_canMoveRowAtIndexPath(platform::TableView& tableView, const platform::IndexPath& ip) override;
    // Does nothing; subclasses that allow deletion override it (and answersCommitEditingStyle).
    void tableView_commitEditingStyle_forRowAtIndexPath(platform::TableView& tableView,
                                                        platform::TableViewCellEditingStyle style,
                                                        const platform::IndexPath& ip) override;

    // ---- Delegate ----
    platform::TableViewCellEditingStyle tableView_editingStyleForRowAtIndexPath(platform::TableView& tableView,
                                                                               const platform::IndexPath& ip) override;

    // ---- The controller's changes ----
    void fetchedResultsWillChange() override;
    void fetchedResultsDidChangeSection(long section, OrvFetchedResults::Change type) override;
    void fetchedResultsDidChangeObject(std::optional<OrvFetchedResults::Path> path, OrvFetchedResults::Change type,
                                       std::optional<OrvFetchedResults::Path> newPath) override;
    void fetchedResultsDidChange() override;

protected:
    // What initWithFrame sets up; subclasses' own factories call it after making the table.
    void setUpTable();

private:
    // Systems 8.x report an unchanged object as a move to its own place, or an update without a place.
    static bool isSystemVersion8();

    bool canMoveRow_ = false;
    std::shared_ptr<OrvFetchedResults> frc_;
    std::shared_ptr<platform::ManagedObjectContext> context_;
    int64_t batchSize_ = 0;
    std::string entityName_;
    std::optional<std::string> cacheName_;
    std::optional<std::string> sectionKey_;
    std::vector<platform::SortDescriptor> sortArray_;
    platform::PredicatePtr predicate_;
    int64_t editStyle_ = 0;
    bool inChangeBracket_ = false;
    bool reloadAfterChanges_ = false;
};
