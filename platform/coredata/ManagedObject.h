#pragma once
// A stored record: the values of one entity's attributes, registered in one context.
//
// Threads: an object belongs to the context that made or fetched it. Read and change it only where
// that context may be used: inside the context's perform blocks, on the main thread for a main-queue
// context, or on the one thread that is using a private context directly. (Accesses are locked, so a
// stray access does not corrupt memory, but it can see half of another thread's work.)
//
// Record classes derive from ManagedObject and add typed accessors over the generic ones:
//
//   class Bookmark : public platform::ManagedObject {
//   public:
//       int64_t pageIndex() const { return integerValue("pageIndex"); }
//       void setPageIndex(int64_t v) { setInteger("pageIndex", v); }
//   };
//   platform::registerManagedObjectClass<Bookmark>("Bookmark");
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "platform/coredata/ManagedObjectModel.h"
#include "platform/foundation/Value.h"

namespace platform {

class ManagedObjectContext;
namespace detail {
struct RecordKey;
struct ContextCore;
struct ContextAccess;
}  // namespace detail

// Names one record in every context of a chain. A newly inserted object has a temporary id that names
// it in the context that made it and in each ancestor it is saved into; once the root context has
// written it, the same id becomes permanent, everywhere at once.
class ManagedObjectID {
public:
    ManagedObjectID() = default;
    bool isNull() const { return !key_; }
    explicit operator bool() const { return key_ != nullptr; }
    bool isTemporaryID() const;
    std::string entityName() const;
    int64_t rowID() const;  // 0 while temporary
    // "kuv-store://<Entity>/p<row>" or "kuv-store://<Entity>/t<n>" while temporary.
    std::string URIRepresentation() const;

    bool operator==(const ManagedObjectID& o) const { return key_ == o.key_; }
    bool operator!=(const ManagedObjectID& o) const { return key_ != o.key_; }
    size_t hash() const { return std::hash<const void*>()(key_.get()); }

private:
    friend struct detail::ContextAccess;
    explicit ManagedObjectID(std::shared_ptr<detail::RecordKey> k) : key_(std::move(k)) {}
    std::shared_ptr<detail::RecordKey> key_;
};

struct ManagedObjectIDHash {
    size_t operator()(const ManagedObjectID& id) const { return id.hash(); }
};

// An attribute name written once at a call site (a record class's accessor), which remembers the
// attribute's index in the entity it was last used with, so the accessor finds it without looking at
// names. Declare it static at the call site: static const AttributeKey key("comicId").
class AttributeKey {
public:
    constexpr explicit AttributeKey(std::string_view name) : name_(name) {}
    AttributeKey(const AttributeKey&) = delete;
    AttributeKey& operator=(const AttributeKey&) = delete;
    std::string_view name() const { return name_; }

private:
    friend class ManagedObject;
    std::string_view name_;
    // The entity's serial shifted up by 8 bits, then the index plus one; 0 when nothing is known. One
    // word, so a reader never pairs one entity with another's index.
    mutable std::atomic<uint64_t> found_{0};
};

class ManagedObject : public std::enable_shared_from_this<ManagedObject> {
public:
    ManagedObject() = default;
    virtual ~ManagedObject();
    ManagedObject(const ManagedObject&) = delete;
    ManagedObject& operator=(const ManagedObject&) = delete;

    const std::shared_ptr<const EntityDescription>& entity() const { return entity_; }
    std::string entityName() const;
    ManagedObjectID objectID() const;
    // The owning context; nullptr once the context is gone or was reset.
    std::shared_ptr<ManagedObjectContext> managedObjectContext() const;

    // Generic access by attribute name. An attribute with nothing stored reads as a null Value; an
    // unknown key reads as Missing. Values are converted to the attribute's type on the way in
    // (text of a number, integer of a text, ...). setValueForKey answers false for an unknown key.
    Value valueForKey(std::string_view key) const;
    bool setValueForKey(std::string_view key, const Value& value);
    bool setValueForKey(std::string_view key, Value&& value);

    // Typed access: empty text, 0 or false when nothing is stored. Dates are seconds since 1970.
    std::string textValue(std::string_view key) const;
    int64_t integerValue(std::string_view key) const;
    bool boolValue(std::string_view key) const;
    double realValue(std::string_view key) const;
    double dateValue(std::string_view key) const;
    bool hasValue(std::string_view key) const;  // something (not null) is stored
    void setText(std::string_view key, const std::string& v) { setValueForKey(key, Value(v)); }
    void setInteger(std::string_view key, int64_t v) { setValueForKey(key, Value(static_cast<long long>(v))); }
    void setBool(std::string_view key, bool v) { setValueForKey(key, Value(v)); }
    void setReal(std::string_view key, double v) { setValueForKey(key, Value(v)); }
    void setDate(std::string_view key, double secondsSince1970) { setValueForKey(key, Value(secondsSince1970)); }
    void setNull(std::string_view key) { setValueForKey(key, Value::null()); }

    // The same through a call site's key (the record classes' accessors). A value of the attribute's
    // own type is stored as it is; any other goes through the conversions of setValueForKey.
    std::string textValue(const AttributeKey& key) const;
    int64_t integerValue(const AttributeKey& key) const;
    bool boolValue(const AttributeKey& key) const;
    double realValue(const AttributeKey& key) const;
    double dateValue(const AttributeKey& key) const { return realValue(key); }
    void setText(const AttributeKey& key, const std::string& v);
    void setInteger(const AttributeKey& key, int64_t v);
    void setBool(const AttributeKey& key, bool v);
    void setReal(const AttributeKey& key, double v);
    void setDate(const AttributeKey& key, double secondsSince1970) { setReal(key, secondsSince1970); }

    // Holds the owning context's lock across a run of changes to one object, which this thread's accessors
    // then skip; put nothing inside that takes another context's lock or waits for another thread.
    class EditScope {
    public:
        explicit EditScope(const ManagedObject& o);
        ~EditScope();
        EditScope(const EditScope&) = delete;
        EditScope& operator=(const EditScope&) = delete;

    private:
        std::shared_ptr<detail::ContextCore> core_;
    };

    // Every attribute as a Value map, in the entity's order (nulls included).
    Value dictionaryRepresentation() const;

    // Change state in the owning context.
    bool hasChanges() const;  // inserted, deleted, or changed attributes not yet saved
    bool isInserted() const;
    bool isUpdated() const;
    bool isDeleted() const;
    std::vector<std::string> changedKeys() const;  // attributes changed since the last save

protected:
    // Called once, right after the object is inserted into a context (outside the context's lock).
    virtual void awakeFromInsert() {}
    // Called after the object was first read from a fetch or looked up by id.
    virtual void awakeFromFetch() {}

private:
    friend struct detail::ContextAccess;
    // Runs use on the attribute's value under the context's lock; false for an unknown key.
    template <class F>
    bool readValue(std::string_view key, F&& use) const;
    // Answers use's answer for the value at the index (null for -1), made under the context's lock.
    template <class F>
    auto readAt(int index, F&& use) const;
    // Stores a value already of the attribute's type and tracks the change.
    void storeAt(size_t index, Value&& v);
    // The same through `assign`, which changes the stored value in place (`same` tells an unchanged one).
    template <class Same, class Assign>
    void storeWith(size_t index, Same&& same, Assign&& assign);
    // Stores a value as it is when it is of the attribute's type, else converted.
    void setTyped(const AttributeKey& key, Value&& v);
    // Reads a fault's values (the lock held).
    void fillFault() const;
    // The attribute's index (-1 when unknown, or for an object of no entity). Record classes read and
    // set attributes in runs in the entity's order, so the one after the last found is tried before the
    // entity's names are scanned.
    int attributeIndex(std::string_view key) const;
    int attributeIndex(const AttributeKey& key) const;
    // Everything below is guarded by the owning context's lock (core_->mu).
    std::shared_ptr<const EntityDescription> entity_;
    std::shared_ptr<detail::RecordKey> key_;
    std::shared_ptr<detail::ContextCore> core_;  // fixed when the object is made
    std::vector<Value> values_;
    uint64_t changedMask_ = 0;  // attributes changed since the last save
    uint64_t editCount_ = 0;    // bumped on every change; a root save clears only what it wrote
    uint64_t sequence_ = 0;     // order of registration, to keep unsorted results stable
    bool inserted_ = false;
    bool updated_ = false;
    bool deleted_ = false;
    bool detached_ = false;  // the context forgot it (reset, deleted and saved, context gone)
    // Its values are not read yet: a deletion that reached a context not holding the record needs only
    // its id, so the values are read from above on first use (or before the deletion leaves, for one
    // somebody holds).
    bool fault_ = false;
    mutable std::atomic<uint8_t> nextIndex_{0};  // a guess only: any thread may move it
};

}  // namespace platform
