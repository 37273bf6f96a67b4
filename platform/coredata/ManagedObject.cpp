#include "platform/coredata/ManagedObject.h"

#include "platform/coredata/StoreInternal.h"
#include "platform/foundation/Log.h"

namespace platform {

using detail::ContextCore;
using detail::RecordKey;

bool ManagedObjectID::isTemporaryID() const { return key_ && key_->rowID.load(std::memory_order_acquire) == 0; }

std::string ManagedObjectID::entityName() const { return key_ && key_->entity ? key_->entity->name() : ""; }

int64_t ManagedObjectID::rowID() const { return key_ ? key_->rowID.load(std::memory_order_acquire) : 0; }

std::string ManagedObjectID::URIRepresentation() const {
    if (!key_) return "";
    int64_t row = rowID();
    std::string uri = "kuv-store://";
    uri += entityName();
    uri += row ? "/p" : "/t";
    uri += std::to_string(row ? static_cast<uint64_t>(row) : key_->temp);
    return uri;
}

ManagedObject::~ManagedObject() = default;

namespace {
// The context this thread holds locked through its innermost edit scope; none once that scope ends
// (an outer scope's accessors then re-enter the lock, which is still right).
thread_local const ContextCore* tlEditing = nullptr;
// The owning context's lock, or none for an object that was never registered or whose context this
// thread holds in an edit scope already.
struct ObjectLock {
    explicit ObjectLock(const std::shared_ptr<ContextCore>& core) : core_(core.get() == tlEditing ? nullptr : core.get()) {
        if (core_) core_->mu.lock();
    }
    ~ObjectLock() {
        if (core_) core_->mu.unlock();
    }
    ContextCore* core_;
};
}  // namespace

ManagedObject::EditScope::EditScope(const ManagedObject& o) : core_(o.core_) {
    if (core_) core_->mu.lock();
    tlEditing = core_.get();
}
ManagedObject::EditScope::~EditScope() {
    tlEditing = nullptr;
    if (core_) core_->mu.unlock();
}

std::string ManagedObject::entityName() const { return entity_ ? entity_->name() : ""; }

ManagedObjectID ManagedObject::objectID() const { return detail::ContextAccess::makeID(key_); }

std::shared_ptr<ManagedObjectContext> ManagedObject::managedObjectContext() const {
    ObjectLock lock(core_);
    if (!core_ || detached_ || !core_->alive) return nullptr;
    return core_->owner.lock();
}

Value ManagedObject::valueForKey(std::string_view key) const {
    Value out;
    readValue(key, [&](const Value& v) { out = v; });
    return out;
}

int ManagedObject::attributeIndex(std::string_view key) const {
    if (!entity_) return -1;
    auto& attrs = entity_->attributes();
    auto remember = [&](size_t i) {
        nextIndex_.store(i + 1 < attrs.size() && i + 1 < 256 ? static_cast<uint8_t>(i + 1) : 0, std::memory_order_relaxed);
    };
    size_t guess = nextIndex_.load(std::memory_order_relaxed);
    if (guess < attrs.size() && attrs[guess].name == key) {
        remember(guess);
        return static_cast<int>(guess);
    }
    int i = entity_->indexOfAttribute(key);
    if (i >= 0) remember(static_cast<size_t>(i));
    return i;
}

int ManagedObject::attributeIndex(const AttributeKey& key) const {
    if (!entity_) return -1;
    const uint64_t serial = entity_->serial() << 8;
    uint64_t found = key.found_.load(std::memory_order_relaxed);
    if ((found & ~uint64_t(0xff)) == serial && (found & 0xff)) return static_cast<int>(found & 0xff) - 1;
    int i = attributeIndex(key.name());
    if (i >= 0 && i < 255) key.found_.store(serial | static_cast<uint64_t>(i + 1), std::memory_order_relaxed);
    return i;
}

namespace {
const Value kNullValue = Value::null();
}  // namespace

void ManagedObject::fillFault() const {
    if (core_) core_->fireFaultLocked(const_cast<ManagedObject&>(*this));
}

// Answers use's answer for the attribute's value, made under the lock; an unknown attribute (-1) reads
// as null.
template <class F>
auto ManagedObject::readAt(int i, F&& use) const {
    if (i < 0) return use(kNullValue);
    ObjectLock lock(core_);
    if (fault_) fillFault();
    const size_t idx = static_cast<size_t>(i);
    return use(idx < values_.size() ? values_[idx] : kNullValue);
}

template <class F>
bool ManagedObject::readValue(std::string_view key, F&& use) const {
    const int i = attributeIndex(key);
    if (i < 0) return false;
    readAt(i, std::forward<F>(use));
    return true;
}

bool ManagedObject::setValueForKey(std::string_view key, const Value& value) { return setValueForKey(key, Value(value)); }

bool ManagedObject::setValueForKey(std::string_view key, Value&& value) {
    if (!entity_) return false;
    int i = attributeIndex(key);
    if (i < 0) {
        logf(LogLevel::Warning, "store: %s has no attribute \"%.*s\"", entity_->name().c_str(),
             static_cast<int>(key.size()), key.data());
        return false;
    }
    size_t idx = static_cast<size_t>(i);
    storeAt(idx, detail::coerce(entity_->attributes()[idx].type, std::move(value)));
    return true;
}

void ManagedObject::storeAt(size_t idx, Value&& v) {
    storeWith(idx, [&](const Value& slot) { return slot == v; }, [&](Value& slot) { slot = std::move(v); });
}

// Stores under the lock through `assign`, which changes the slot in place; an object whose changes are
// tracked skips a value equal to the one it has.
template <class Same, class Assign>
void ManagedObject::storeWith(size_t idx, Same&& same, Assign&& assign) {
    ObjectLock lock(core_);
    if (fault_) fillFault();
    if (idx >= values_.size()) values_.resize(entity_->attributes().size(), Value::null());
    Value& slot = values_[idx];
    // A new object is saved whole anyway: no change tracking beyond the edit count.
    const bool tracked = !inserted_ && core_ && !detached_ && !deleted_ && core_->alive;
    if (tracked && same(slot)) return;
    assign(slot);
    ++editCount_;
    if (!tracked) return;
    changedMask_ |= uint64_t(1) << idx;
    core_->noteUpdated(*this);
}

void ManagedObject::setTyped(const AttributeKey& key, Value&& v) {
    const int i = attributeIndex(key);
    if (i < 0) {
        setValueForKey(key.name(), std::move(v));  // warns of an unknown key
        return;
    }
    // A value already of the attribute's type is moved in as it is; others are converted.
    const size_t idx = static_cast<size_t>(i);
    const AttributeType type = entity_->attributes()[idx].type;
    if (detail::isOfType(type, v)) storeAt(idx, std::move(v));
    else storeAt(idx, detail::coerce(type, static_cast<const Value&>(v)));
}

// Most fields a record class sets are texts: one of the attribute's own type is copied straight into
// the stored value (reusing its buffer) instead of through a temporary value.
void ManagedObject::setText(const AttributeKey& key, const std::string& v) {
    const int i = attributeIndex(key);
    if (i < 0 || entity_->attributes()[static_cast<size_t>(i)].type != AttributeType::Text) {
        setTyped(key, Value(std::string_view(v)));
        return;
    }
    storeWith(
        static_cast<size_t>(i), [&](const Value& slot) { return slot.isText() && slot.text() == v; },
        [&](Value& slot) { slot.setText(v); });
}
void ManagedObject::setInteger(const AttributeKey& key, int64_t v) { setTyped(key, Value(static_cast<long long>(v))); }
void ManagedObject::setBool(const AttributeKey& key, bool v) { setTyped(key, Value(v)); }
void ManagedObject::setReal(const AttributeKey& key, double v) { setTyped(key, Value(v)); }

// The typed readers make their answer from the stored value in place, under the lock.
namespace {
std::string textOf(const Value& v) { return v.isText() ? v.text() : v.stringValue(); }
int64_t integerOf(const Value& v) { return v.longLongValue(); }
bool boolOf(const Value& v) { return v.boolValue(); }
double realOf(const Value& v) { return v.doubleValue(); }
}  // namespace

std::string ManagedObject::textValue(std::string_view key) const { return readAt(attributeIndex(key), textOf); }
int64_t ManagedObject::integerValue(std::string_view key) const { return readAt(attributeIndex(key), integerOf); }
bool ManagedObject::boolValue(std::string_view key) const { return readAt(attributeIndex(key), boolOf); }
double ManagedObject::realValue(std::string_view key) const { return readAt(attributeIndex(key), realOf); }
double ManagedObject::dateValue(std::string_view key) const { return realValue(key); }

std::string ManagedObject::textValue(const AttributeKey& key) const { return readAt(attributeIndex(key), textOf); }
int64_t ManagedObject::integerValue(const AttributeKey& key) const { return readAt(attributeIndex(key), integerOf); }
bool ManagedObject::boolValue(const AttributeKey& key) const { return readAt(attributeIndex(key), boolOf); }
double ManagedObject::realValue(const AttributeKey& key) const { return readAt(attributeIndex(key), realOf); }
bool ManagedObject::hasValue(std::string_view key) const {
    bool out = false;
    readValue(key, [&](const Value& v) { out = !v.isNullOrMissing(); });
    return out;
}

Value ManagedObject::dictionaryRepresentation() const {
    Value out = Value::map();
    if (!entity_) return out;
    ObjectLock lock(core_);
    if (fault_) fillFault();
    auto& attrs = entity_->attributes();
    for (size_t i = 0; i < attrs.size() && i < values_.size(); ++i) out.set(attrs[i].name, values_[i]);
    return out;
}

bool ManagedObject::hasChanges() const {
    ObjectLock lock(core_);
    return !detached_ && (inserted_ || deleted_ || (updated_ && changedMask_ != 0));
}
bool ManagedObject::isInserted() const {
    ObjectLock lock(core_);
    return inserted_;
}
bool ManagedObject::isUpdated() const {
    ObjectLock lock(core_);
    return updated_ && changedMask_ != 0;
}
bool ManagedObject::isDeleted() const {
    ObjectLock lock(core_);
    return deleted_;
}

std::vector<std::string> ManagedObject::changedKeys() const {
    std::vector<std::string> out;
    if (!entity_) return out;
    ObjectLock lock(core_);
    auto& attrs = entity_->attributes();
    for (size_t i = 0; i < attrs.size(); ++i)
        if (changedMask_ & (uint64_t(1) << i)) out.push_back(attrs[i].name);
    return out;
}

}  // namespace platform
