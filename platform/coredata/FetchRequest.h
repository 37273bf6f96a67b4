#pragma once
// What to fetch: an entity, an optional predicate, sort descriptors and a limit.
#include <cstddef>
#include <memory>
#include <string>
#include <vector>

#include "platform/coredata/Predicate.h"

namespace platform {

// One sort key. Text attributes compare as text (byte order, so "10" sorts before "9"), numbers,
// dates and booleans by value; an attribute with nothing stored sorts before every value.
struct SortDescriptor {
    std::string key;
    bool ascending = true;
    SortDescriptor(std::string k, bool asc = true) : key(std::move(k)), ascending(asc) {}
};

class FetchRequest {
public:
    static std::shared_ptr<FetchRequest> fetchRequestWithEntityName(std::string entityName) {
        auto r = std::make_shared<FetchRequest>();
        r->entityName_ = std::move(entityName);
        return r;
    }

    const std::string& entityName() const { return entityName_; }
    void setEntityName(std::string n) { entityName_ = std::move(n); }
    const PredicatePtr& predicate() const { return predicate_; }
    void setPredicate(PredicatePtr p) { predicate_ = std::move(p); }
    const std::vector<SortDescriptor>& sortDescriptors() const { return sortDescriptors_; }
    void setSortDescriptors(std::vector<SortDescriptor> s) { sortDescriptors_ = std::move(s); }
    // 0: no limit.
    size_t fetchLimit() const { return fetchLimit_; }
    void setFetchLimit(size_t n) { fetchLimit_ = n; }
    // Accepted for compatibility; objects always arrive fully populated.
    size_t fetchBatchSize() const { return fetchBatchSize_; }
    void setFetchBatchSize(size_t n) { fetchBatchSize_ = n; }
    bool includesPropertyValues() const { return includesPropertyValues_; }
    void setIncludesPropertyValues(bool b) { includesPropertyValues_ = b; }
    bool returnsObjectsAsFaults() const { return returnsObjectsAsFaults_; }
    void setReturnsObjectsAsFaults(bool b) { returnsObjectsAsFaults_ = b; }

private:
    std::string entityName_;
    PredicatePtr predicate_;
    std::vector<SortDescriptor> sortDescriptors_;
    size_t fetchLimit_ = 0;
    size_t fetchBatchSize_ = 0;
    bool includesPropertyValues_ = true;
    bool returnsObjectsAsFaults_ = true;
};

}  // namespace platform
