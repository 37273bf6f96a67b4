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
// The owning context's lock, or none for an object that was never registered.
struct ObjectLock {
    explicit ObjectLock(const std::shared_ptr<ContextCore>& core) : core_(core.get()) {
        if (core_) core_->mu.lock();
    }
    ~ObjectLock() {
        if (core_) core_->mu.unlock();
    }
    ContextCore* core_;
};
}  // namespace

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
    const uint64_t serial = entity_->serial() << 8;
    uint64_t found = key.found_.load(std::memory_order_relaxed);
    if ((found & ~uint64_t(0xff)) == serial && (found & 0xff)) return static_cast<int>(found & 0xff) - 1;
    int i = attributeIndex(key.name());
    if (i >= 0 && i < 255) key.found_.store(serial | static_cast<uint64_t>(i + 1), std::memory_order_relaxed);
    return i;
}

template <class F>
bool ManagedObject::readAt(int i, F&& use) const {
    if (i < 0) return false;
    ObjectLock lock(core_);
    size_t idx = static_cast<size_t>(i);
    static const Value kNull = Value::null();
    use(idx < values_.size() ? values_[idx] : kNull);
    return true;
}

template <class F>
bool ManagedObject::readValue(std::string_view key, F&& use) const {
    return entity_ && readAt(attributeIndex(key), std::forward<F>(use));
}

template <class F>
bool ManagedObject::readValue(const AttributeKey& key, F&& use) const {
    return entity_ && readAt(attributeIndex(key), std::forward<F>(use));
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
    ObjectLock lock(core_);
    if (idx >= values_.size()) values_.resize(entity_->attributes().size(), Value::null());
    Value& slot = values_[idx];
    if (inserted_ || !core_ || detached_ || deleted_ || !core_->alive) {
        // A new object is saved whole anyway: no change tracking beyond the edit count.
        slot = std::move(v);
        ++editCount_;
        return;
    }
    if (slot == v) return;
    slot = std::move(v);
    changedMask_ |= uint64_t(1) << idx;
    ++editCount_;
    core_->noteUpdated(*this);
}

template <class Make>
void ManagedObject::setTyped(const AttributeKey& key, Make&& make) {
    int i = entity_ ? attributeIndex(key) : -1;
    if (i < 0) {
        setValueForKey(key.name(), make());  // warns of an unknown key
        return;
    }
    // A value already of the attribute's type is moved in as it is; others are converted.
    const size_t idx = static_cast<size_t>(i);
    storeAt(idx, detail::coerce(entity_->attributes()[idx].type, make()));
}

void ManagedObject::setText(const AttributeKey& key, const std::string& v) {
    // The box is made straight from the characters (no interim string). An empty text is a text too
    // (Value keeps it without a box).
    setTyped(key, [&] { return Value(std::string_view(v)); });
}
void ManagedObject::setInteger(const AttributeKey& key, int64_t v) {
    setTyped(key, [&] { return Value(static_cast<long long>(v)); });
}
void ManagedObject::setBool(const AttributeKey& key, bool v) {
    setTyped(key, [&] { return Value(v); });
}
void ManagedObject::setReal(const AttributeKey& key, double v) {
    setTyped(key, [&] { return Value(v); });
}

// The typed readers look at the stored value in place, under the lock, instead of copying it out.
std::string ManagedObject::textValue(std::string_view key) const {
    std::string out;
    readValue(key, [&](const Value& v) { out = v.isText() ? v.text() : v.stringValue(); });
    return out;
}
int64_t ManagedObject::integerValue(std::string_view key) const {
    int64_t out = 0;
    readValue(key, [&](const Value& v) { out = v.longLongValue(); });
    return out;
}
bool ManagedObject::boolValue(std::string_view key) const {
    bool out = false;
    readValue(key, [&](const Value& v) { out = v.boolValue(); });
    return out;
}
double ManagedObject::realValue(std::string_view key) const {
    double out = 0;
    readValue(key, [&](const Value& v) { out = v.doubleValue(); });
    return out;
}
double ManagedObject::dateValue(std::string_view key) const { return realValue(key); }

std::string ManagedObject::textValue(const AttributeKey& key) const {
    std::string out;
    readValue(key, [&](const Value& v) { out = v.isText() ? v.text() : v.stringValue(); });
    return out;
}
int64_t ManagedObject::integerValue(const AttributeKey& key) const {
    int64_t out = 0;
    readValue(key, [&](const Value& v) { out = v.longLongValue(); });
    return out;
}
bool ManagedObject::boolValue(const AttributeKey& key) const {
    bool out = false;
    readValue(key, [&](const Value& v) { out = v.boolValue(); });
    return out;
}
double ManagedObject::realValue(const AttributeKey& key) const {
    double out = 0;
    readValue(key, [&](const Value& v) { out = v.doubleValue(); });
    return out;
}
bool ManagedObject::hasValue(std::string_view key) const {
    bool out = false;
    readValue(key, [&](const Value& v) { out = !v.isNullOrMissing(); });
    return out;
}

Value ManagedObject::dictionaryRepresentation() const {
    Value out = Value::map();
    if (!entity_) return out;
    ObjectLock lock(core_);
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
