#pragma once
// The fetched-results controller as the Core Data table sees it: keeps the store's controller out of
// the table's header and reports the controller's changes with plain paths.
//
// Owned by its table; main thread only, like the controller.
#include <memory>
#include <optional>
#include <string>

namespace platform {
class FetchRequest;
class FetchedResultsController;
class ManagedObject;
class ManagedObjectContext;
}  // namespace platform

class OrvFetchedResults {
public:
    struct Path {
        long section = 0;
        long row = 0;
        bool operator==(const Path&) const = default;
    };
    // The controller's change kinds, with its numbering.
    enum class Change { Insert = 1, Delete = 2, Move = 3, Update = 4 };

    // Told of the controller's changes, between willChange and didChange.
    class Observer {
    public:
        virtual ~Observer() = default;
        virtual void fetchedResultsWillChange() {}
        virtual void fetchedResultsDidChangeSection(long /*section*/, Change /*type*/) {}
        // Insert: newPath only. Delete: path only. Move: both. Update: path (the old place).
        virtual void fetchedResultsDidChangeObject(std::optional<Path> /*path*/, Change /*type*/,
                                                   std::optional<Path> /*newPath*/) {}
        virtual void fetchedResultsDidChange() {}
    };

    // A controller over `request` in `context`; sectionKey "" for one section.
    static std::shared_ptr<OrvFetchedResults> create(std::shared_ptr<platform::FetchRequest> request,
                                                     std::shared_ptr<platform::ManagedObjectContext> context,
                                                     const std::string& sectionKey, const std::string& cacheName);
    ~OrvFetchedResults();
    OrvFetchedResults(const OrvFetchedResults&) = delete;
    OrvFetchedResults& operator=(const OrvFetchedResults&) = delete;

    // Held weakly.
    void setObserver(std::weak_ptr<Observer> observer);

    // Fetches now; false (with the store's message) when the fetch failed, the results then empty.
    bool performFetch(std::string* error = nullptr);

    long numberOfSections() const;
    long numberOfObjectsInSection(long section) const;  // 0 for a section that does not exist
    std::string sectionName(long section) const;        // "" for a section that does not exist
    std::shared_ptr<platform::ManagedObject> objectAtIndexPath(const Path& path) const;  // null out of range
    std::optional<Path> indexPathForObject(const std::shared_ptr<platform::ManagedObject>& object) const;

    const std::shared_ptr<platform::FetchedResultsController>& controller() const;
    const std::shared_ptr<platform::FetchRequest>& fetchRequest() const;
    std::shared_ptr<platform::ManagedObjectContext> managedObjectContext() const;
    std::string sectionNameKeyPath() const;
    std::string cacheName() const;

private:
    OrvFetchedResults();
    struct Relay;
    std::shared_ptr<platform::FetchedResultsController> controller_;
    std::shared_ptr<Relay> relay_;  // the controller's delegate, held weakly by it
};
