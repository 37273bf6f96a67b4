/*
 * Wraps the store's fetched-results controller and translates between its index paths and change
 * types and the plain ones of the header. Calls go down through OrvFetchedResults, which answers
 * with empty values when there is no controller. Changes come up through Relay, the controller's
 * delegate, which converts each one and passes it to the observer. create must join controller and
 * relay before an observer can be set.
 */
#include "class/common/OrvFetchedResults.h"

#include "platform/coredata/FetchedResultsController.h"

using namespace platform;

namespace {

// An absent path stays absent, so the observer can still tell a missing place from row 0 of
// section 0.
std::optional<OrvFetchedResults::Path> toPath(const std::optional<IndexPath>& p) {
    if (!p) return std::nullopt;
    return OrvFetchedResults::Path{static_cast<long>(p->section), static_cast<long>(p->row)};
}

}  // namespace

struct OrvFetchedResults::Relay : FetchedResultsControllerDelegate {
    // Each callback locks this pointer: a destroyed observer is skipped, and a living one cannot
    // be destroyed in the middle of the call.
    std::weak_ptr<Observer> observer;

    void controllerWillChangeContent(FetchedResultsController&) override {
        if (auto o = observer.lock()) o->fetchedResultsWillChange();
    }
    void controllerDidChangeSection(FetchedResultsController&, const FetchedResultsSectionInfo&, size_t sectionIndex,
                                    FetchedResultsChangeType type) override {
        // The cast goes by number, so Change must keep the numbering of the controller's type; an
        // insertion, 1, arrives as Insert. The same holds for object changes below.
        if (auto o = observer.lock()) o->fetchedResultsDidChangeSection(static_cast<long>(sectionIndex), Change(int(type)));
    }
    void controllerDidChangeObject(FetchedResultsController&, const std::shared_ptr<ManagedObject>&,
                                   std::optional<IndexPath> indexPath, FetchedResultsChangeType type,
                                   std::optional<IndexPath> newIndexPath) override {
        if (auto o = observer.lock()) o->fetchedResultsDidChangeObject(toPath(indexPath), Change(int(type)), toPath(newIndexPath));
    }
    void controllerDidChangeContent(FetchedResultsController&) override {
        if (auto o = observer.lock()) o->fetchedResultsDidChange();
    }
};

OrvFetchedResults::OrvFetchedResults() = default;
OrvFetchedResults::~OrvFetchedResults() = default;

std::shared_ptr<OrvFetchedResults> OrvFetchedResults::create(std::shared_ptr<FetchRequest> request,
                                                             std::shared_ptr<ManagedObjectContext> context,
                                                             const std::string& sectionKey,
                                                             const std::string& cacheName) {
    // The constructor is private, so make_shared cannot reach it and plain new is used here.
    std::shared_ptr<OrvFetchedResults> results(new OrvFetchedResults());
    results->controller_ = FetchedResultsController::create(std::move(request), std::move(context), sectionKey, cacheName);
    // Made even when no controller came back, because setObserver uses relay_ without a check.
    results->relay_ = std::make_shared<Relay>();
    if (results->controller_) results->controller_->setDelegate(results->relay_);
    return results;
}

void OrvFetchedResults::setObserver(std::weak_ptr<Observer> observer) { relay_->observer = std::move(observer); }

bool OrvFetchedResults::performFetch(std::string* error) {
    if (!controller_) {
        if (error) *error = "no controller";
        return false;
    }
    StoreError storeError;
    const bool ok = controller_->performFetch(&storeError);
    // The message is copied only on failure; after a successful fetch the caller's string keeps
    // what it held.
    if (!ok && error) *error = storeError.message;
    return ok;
}

long OrvFetchedResults::numberOfSections() const {
    return controller_ ? static_cast<long>(controller_->numberOfSections()) : 0;
}

long OrvFetchedResults::numberOfObjectsInSection(long section) const {
    // A negative section is stopped before the cast to size_t, which would turn it into a very
    // large index.
    if (!controller_ || section < 0) return 0;
    return static_cast<long>(controller_->numberOfObjectsInSection(static_cast<size_t>(section)));
}

std::string OrvFetchedResults::sectionName(long section) const {
    // The upper bound is checked here because sections() is indexed directly: with 2 sections, 0
    // and 1 are valid and 2 gives an empty name.
    if (!controller_ || section < 0 || section >= numberOfSections()) return {};
    return controller_->sections()[static_cast<size_t>(section)].name;
}

std::shared_ptr<ManagedObject> OrvFetchedResults::objectAtIndexPath(const Path& path) const {
    // Only negative values are turned away here; an index past the end is left to the controller.
    if (!controller_ || path.section < 0 || path.row < 0) return nullptr;
    return controller_->objectAtIndexPath(IndexPath{long(path.section), long(path.row)});
}

std::optional<OrvFetchedResults::Path> OrvFetchedResults::indexPathForObject(const std::shared_ptr<ManagedObject>& object) const {
    if (!controller_ || !object) return std::nullopt;
    return toPath(controller_->indexPathForObject(object));
}

const std::shared_ptr<FetchedResultsController>& OrvFetchedResults::controller() const { return controller_; }

const std::shared_ptr<FetchRequest>& OrvFetchedResults::fetchRequest() const {
    // The function returns a reference, so the null result needs an object that outlives the call;
    // a temporary would leave the reference dangling.
    static const std::shared_ptr<FetchRequest> none;
    return controller_ ? controller_->fetchRequest() : none;
}

std::shared_ptr<ManagedObjectContext> OrvFetchedResults::managedObjectContext() const {
    return controller_ ? controller_->managedObjectContext() : nullptr;
}

std::string OrvFetchedResults::sectionNameKeyPath() const { return controller_ ? controller_->sectionNameKeyPath() : std::string(); }

std::string OrvFetchedResults::cacheName() const { return controller_ ? controller_->cacheName() : std::string(); }
