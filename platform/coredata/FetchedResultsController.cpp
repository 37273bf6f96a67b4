#include "platform/coredata/FetchedResultsController.h"

#include <algorithm>
#include <cstdint>
#include <unordered_map>
#include <unordered_set>

#include "platform/coredata/ManagedObjectContext.h"
#include "platform/foundation/Log.h"

namespace platform {

std::shared_ptr<FetchedResultsController> FetchedResultsController::create(std::shared_ptr<FetchRequest> request,
                                                                           std::shared_ptr<ManagedObjectContext> context,
                                                                           std::string sectionNameKeyPath,
                                                                           std::string cacheName) {
    std::shared_ptr<FetchedResultsController> c(new FetchedResultsController());
    c->request_ = std::move(request);
    c->context_ = std::move(context);
    c->sectionKey_ = std::move(sectionNameKeyPath);
    c->cacheName_ = std::move(cacheName);
    return c;
}

FetchedResultsController::~FetchedResultsController() {
    if (context_ && observerToken_) context_->removeChangeObserver(observerToken_);
}

std::vector<FetchedResultsSectionInfo> FetchedResultsController::group(std::vector<std::shared_ptr<ManagedObject>> objects) const {
    std::vector<FetchedResultsSectionInfo> out;
    if (sectionKey_.empty()) {  // one section, present even while empty
        out.emplace_back();
        out.back().objects = std::move(objects);
        return out;
    }
    std::unordered_map<std::string, size_t> byName;
    for (auto& o : objects) {
        std::string name = o->valueForKey(sectionKey_).stringValue();
        auto it = byName.find(name);
        if (it == byName.end()) {
            it = byName.emplace(name, out.size()).first;
            out.emplace_back();
            out.back().name = name;
            out.back().indexTitle = name.substr(0, name.empty() ? 0 : 1);
        }
        out[it->second].objects.push_back(o);
    }
    return out;
}

bool FetchedResultsController::performFetch(StoreError* error) {
    if (error) *error = {};
    if (!request_ || !context_) {
        if (error) *error = StoreError::make(StoreError::Code::InvalidArgument, "no fetch request or context");
        return false;
    }
    if (!observerToken_) {
        std::weak_ptr<FetchedResultsController> weak = weak_from_this();
        observerToken_ = context_->addChangeObserver([weak](const ContextChanges& changes) {
            if (auto self = weak.lock()) self->contextChanged(changes);
        });
    }
    auto r = context_->executeFetchRequest(*request_);
    sections_ = group(std::move(r.objects));
    fetched_ = true;
    if (r.error.failed() && r.error.code != StoreError::Code::NoStore) {
        if (error) *error = r.error;
        logf(LogLevel::Warning, "store: fetched results: %s", r.error.description().c_str());
        return false;
    }
    if (error) *error = r.error;
    return r.error.ok();
}

std::vector<std::shared_ptr<ManagedObject>> FetchedResultsController::fetchedObjects() const {
    std::vector<std::shared_ptr<ManagedObject>> out;
    for (auto& s : sections_) out.insert(out.end(), s.objects.begin(), s.objects.end());
    return out;
}

size_t FetchedResultsController::numberOfObjectsInSection(size_t section) const {
    return section < sections_.size() ? sections_[section].objects.size() : 0;
}

std::shared_ptr<ManagedObject> FetchedResultsController::objectAtIndexPath(const IndexPath& p) const {
    if (p.section < 0 || p.row < 0 || size_t(p.section) >= sections_.size() ||
        size_t(p.row) >= sections_[p.section].objects.size())
        return nullptr;
    return sections_[p.section].objects[p.row];
}

std::optional<IndexPath> FetchedResultsController::indexPathForObject(const std::shared_ptr<ManagedObject>& o) const {
    for (size_t s = 0; s < sections_.size(); ++s)
        for (size_t r = 0; r < sections_[s].objects.size(); ++r)
            if (sections_[s].objects[r] == o) return IndexPath{long(s), long(r)};
    return std::nullopt;
}

void FetchedResultsController::contextChanged(const ContextChanges& changes) {
    if (!fetched_ || !request_ || !changes.touchesEntity(request_->entityName())) return;
    auto self = shared_from_this();  // a delegate may drop its controller while being told
    auto r = context_->executeFetchRequest(*request_);
    if (r.error.failed() && r.error.code != StoreError::Code::NoStore) {
        logf(LogLevel::Warning, "store: fetched results: %s", r.error.description().c_str());
        return;
    }
    auto oldSections = std::move(sections_);
    sections_ = group(std::move(r.objects));

    std::unordered_map<const ManagedObject*, IndexPath> oldPlace, newPlace;
    for (size_t s = 0; s < oldSections.size(); ++s)
        for (size_t i = 0; i < oldSections[s].objects.size(); ++i) oldPlace[oldSections[s].objects[i].get()] = {long(s), long(i)};
    for (size_t s = 0; s < sections_.size(); ++s)
        for (size_t i = 0; i < sections_[s].objects.size(); ++i) newPlace[sections_[s].objects[i].get()] = {long(s), long(i)};
    std::unordered_set<const ManagedObject*> updated;
    for (auto& o : changes.updated) updated.insert(o.get());
    // A child's save arriving from another thread can change objects after this report was taken, so
    // the new fetch may already show changes reported only next time. An object whose section or whose
    // place among the other unreported objects changed is handled as updated now.
    {
        std::unordered_map<const ManagedObject*, size_t> oldRank;
        for (auto& sec : oldSections)
            for (auto& o : sec.objects) oldRank.emplace(o.get(), oldRank.size());
        std::vector<const ManagedObject*> seq;  // unreported objects in their new order
        for (auto& sec : sections_)
            for (auto& o : sec.objects) {
                auto op = oldPlace.find(o.get());
                if (op == oldPlace.end() || updated.count(o.get())) continue;
                if (oldSections[op->second.section].name != sec.name) updated.insert(o.get());
                else seq.push_back(o.get());
            }
        // Those outside a longest run in old order moved.
        std::vector<size_t> tails, tailAt, prev(seq.size(), SIZE_MAX);
        for (size_t i = 0; i < seq.size(); ++i) {
            size_t r = oldRank[seq[i]];
            size_t pos = std::lower_bound(tails.begin(), tails.end(), r) - tails.begin();
            if (pos == tails.size()) {
                tails.push_back(r);
                tailAt.push_back(i);
            } else {
                tails[pos] = r;
                tailAt[pos] = i;
            }
            if (pos > 0) prev[i] = tailAt[pos - 1];
        }
        std::vector<bool> inRun(seq.size(), false);
        for (size_t i = tailAt.empty() ? SIZE_MAX : tailAt.back(); i != SIZE_MAX; i = prev[i]) inRun[i] = true;
        for (size_t i = 0; i < seq.size(); ++i)
            if (!inRun[i]) updated.insert(seq[i]);
    }

    // An updated object moved when its section changed or its place among the steady objects did.
    auto steady = [&](const ManagedObject* o) { return oldPlace.count(o) && newPlace.count(o) && !updated.count(o); };
    std::unordered_map<const ManagedObject*, std::pair<size_t, size_t>> ranks;  // old rank, new rank
    {
        size_t n = 0;
        for (auto& sec : oldSections)
            for (auto& o : sec.objects) {
                if (steady(o.get())) ++n;
                else ranks[o.get()].first = n;
            }
        n = 0;
        for (auto& sec : sections_)
            for (auto& o : sec.objects) {
                if (steady(o.get())) ++n;
                else ranks[o.get()].second = n;
            }
    }

    std::unordered_set<std::string> oldNames, newNames;
    for (auto& s : oldSections) oldNames.insert(s.name);
    for (auto& s : sections_) newNames.insert(s.name);

    struct ObjectChange {
        std::shared_ptr<ManagedObject> object;
        std::optional<IndexPath> from, to;
        FetchedResultsChangeType type;
    };
    std::vector<ObjectChange> objectChanges;
    for (auto& sec : oldSections)
        for (auto& o : sec.objects)
            if (!newPlace.count(o.get()))
                objectChanges.push_back({o, oldPlace[o.get()], std::nullopt, FetchedResultsChangeType::Delete});
    for (auto& sec : sections_)
        for (auto& o : sec.objects) {
            auto op = oldPlace.find(o.get());
            if (op == oldPlace.end()) {
                objectChanges.push_back({o, std::nullopt, newPlace[o.get()], FetchedResultsChangeType::Insert});
                continue;
            }
            if (!updated.count(o.get())) continue;
            const IndexPath& from = op->second;
            const IndexPath& to = newPlace[o.get()];
            bool sectionChanged = oldSections[from.section].name != sections_[to.section].name;
            auto& rk = ranks[o.get()];
            if (sectionChanged || rk.first != rk.second)
                objectChanges.push_back({o, from, to, FetchedResultsChangeType::Move});
            else
                objectChanges.push_back({o, from, std::nullopt, FetchedResultsChangeType::Update});
        }

    bool sectionsChanged = oldNames != newNames;
    if (objectChanges.empty() && !sectionsChanged) return;
    auto d = delegate_.lock();
    if (!d) return;
    d->controllerWillChangeContent(*this);
    for (size_t s = 0; s < oldSections.size(); ++s)
        if (!newNames.count(oldSections[s].name))
            d->controllerDidChangeSection(*this, oldSections[s], s, FetchedResultsChangeType::Delete);
    for (size_t s = 0; s < sections_.size(); ++s)
        if (!oldNames.count(sections_[s].name))
            d->controllerDidChangeSection(*this, sections_[s], s, FetchedResultsChangeType::Insert);
    for (auto& c : objectChanges) d->controllerDidChangeObject(*this, c.object, c.from, c.type, c.to);
    d->controllerDidChangeContent(*this);
}

}  // namespace platform
