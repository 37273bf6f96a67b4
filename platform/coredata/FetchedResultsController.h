#pragma once
// The results of one fetch in a main-queue context, grouped into sections, kept in step with the
// context: after every change that touches the fetched entity (its own, or a child's save arriving)
// it fetches again and reports the differences to its delegate, between willChange and didChange.
// A fetch reads the matching records' ids in order (and their section keys), not their objects: an
// object is made when its row is first asked for, together with the rest of its batch (the request's
// fetch batch size, else 20 rows), so a long list costs only the rows shown. Counts and sections come
// from the ids. Used on the main thread only.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/coredata/FetchRequest.h"
#include "platform/foundation/IndexPath.h"
#include "platform/coredata/ManagedObject.h"
#include "platform/coredata/StoreError.h"

namespace platform {

class ManagedObjectContext;
class FetchedResultsController;
struct ContextChanges;

enum class FetchedResultsChangeType { Insert = 1, Delete = 2, Move = 3, Update = 4 };

struct FetchedResultsSectionInfo {
    std::string name;        // the section key's text ("" for the one section without a key path)
    std::string indexTitle;  // first character of the name
    size_t offset = 0;       // its first row's place among all the fetched rows
    size_t count = 0;
    size_t numberOfObjects() const { return count; }
};

// Optional operations have empty bodies.
class FetchedResultsControllerDelegate {
public:
    virtual ~FetchedResultsControllerDelegate() = default;
    virtual void controllerWillChangeContent(FetchedResultsController&) {}
    virtual void controllerDidChangeSection(FetchedResultsController&, const FetchedResultsSectionInfo&,
                                            size_t /*sectionIndex*/, FetchedResultsChangeType) {}
    // Insert: newIndexPath only. Delete: indexPath only. Move: both. Update: indexPath (the old place).
    virtual void controllerDidChangeObject(FetchedResultsController&, const std::shared_ptr<ManagedObject>&,
                                           std::optional<IndexPath> /*indexPath*/, FetchedResultsChangeType,
                                           std::optional<IndexPath> /*newIndexPath*/) {}
    virtual void controllerDidChangeContent(FetchedResultsController&) {}
};

class FetchedResultsController : public std::enable_shared_from_this<FetchedResultsController> {
public:
    // sectionNameKeyPath: attribute whose text groups rows (the sort order must group equal keys
    // together, normally by sorting on that key first); "" for one section, which is there even while
    // empty (so it is never reported as inserted or deleted). cacheName is accepted.
    static std::shared_ptr<FetchedResultsController> create(std::shared_ptr<FetchRequest> request,
                                                            std::shared_ptr<ManagedObjectContext> context,
                                                            std::string sectionNameKeyPath = "",
                                                            std::string cacheName = "");
    ~FetchedResultsController();

    // Fetches now; false (with error) when the fetch failed, the results then being empty.
    bool performFetch(StoreError* error = nullptr);

    const std::shared_ptr<FetchRequest>& fetchRequest() const { return request_; }
    const std::shared_ptr<ManagedObjectContext>& managedObjectContext() const { return context_; }
    const std::string& sectionNameKeyPath() const { return sectionKey_; }
    const std::string& cacheName() const { return cacheName_; }

    void setDelegate(std::weak_ptr<FetchedResultsControllerDelegate> d) { delegate_ = std::move(d); }
    std::shared_ptr<FetchedResultsControllerDelegate> delegate() const { return delegate_.lock(); }

    // Every fetched object, in order (makes them all).
    std::vector<std::shared_ptr<ManagedObject>> fetchedObjects() const;
    const std::vector<FetchedResultsSectionInfo>& sections() const { return sections_; }
    size_t numberOfSections() const { return sections_.size(); }
    size_t numberOfObjectsInSection(size_t section) const;
    std::shared_ptr<ManagedObject> objectAtIndexPath(const IndexPath& p) const;  // nullptr out of range
    std::optional<IndexPath> indexPathForObject(const std::shared_ptr<ManagedObject>& o) const;

private:
    FetchedResultsController() = default;
    // The matching ids in the controller's order (sections one after another) and their sections.
    struct Listing {
        std::vector<ManagedObjectID> ids;
        std::vector<FetchedResultsSectionInfo> sections;
        StoreError error;
    };
    Listing list();
    void contextChanged(const ContextChanges& changes);
    // The object of the row at flat index i, making it and its batch's others when needed.
    std::shared_ptr<ManagedObject> objectAt(size_t i) const;

    std::shared_ptr<FetchRequest> request_;
    std::shared_ptr<ManagedObjectContext> context_;
    std::string sectionKey_;
    std::string cacheName_;
    std::weak_ptr<FetchedResultsControllerDelegate> delegate_;
    std::vector<FetchedResultsSectionInfo> sections_;
    std::vector<ManagedObjectID> ids_;
    mutable std::vector<std::shared_ptr<ManagedObject>> objects_;  // null until the row is asked for
    struct Reader;
    std::shared_ptr<Reader> reader_;  // the store's reading connection, shared with the thread's other controllers
    uint64_t observerToken_ = 0;
    bool fetched_ = false;
};

}  // namespace platform
