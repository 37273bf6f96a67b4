#include "platform/foundation/UserDefaults.h"

#include <cmath>

#include "platform/foundation/DamagedFiles.h"
#include "platform/foundation/Files.h"
#include "platform/foundation/KeptWrites.h"
#include "platform/foundation/Log.h"
#include "platform/foundation/Text.h"

namespace platform {

namespace {

std::string currentPath() { return files::join(Sandbox::preferences(), Bundle::identifier() + ".json"); }

}  // namespace

UserDefaults& UserDefaults::standard() {
    static UserDefaults* instance = new UserDefaults();  // lives for the process, also past static teardown
    return *instance;
}

void UserDefaults::ensureLoaded() const {
    // Only a new sandbox root moves the file; reads stay in memory otherwise.
    uint64_t generation = Sandbox::generation();
    if (!loadedPath_.empty() && generation == loadedGeneration_) return;
    std::string path = currentPath();
    loadedPath_ = path;
    loadedGeneration_ = generation;
    unwritten_ = false;
    values_ = Value::map();
    auto bytes = files::read(path);
    if (!bytes || bytes->empty()) return;
    Value parsed = Value::parseJSON(*bytes);
    if (parsed.isMap()) {
        values_ = std::move(parsed);
    } else {
        // Starting empty, the next set would write over what is left of it (kept records, open orders):
        // it is put beside, and the launch says so.
        logf(LogLevel::Warning, "user defaults: %s is damaged; starting empty", path.c_str());
        damagedfiles::keepBeside(path);
    }
}

bool UserDefaults::writeLocked() const {
    if (loadedPath_.empty()) return false;
    // Settings change often (a brightness slider): the write is atomic but not flushed to the disk.
    std::string json = values_.toJSON(true);
    unwritten_ = false;
    // A write that fails is kept and tried again (a full disk): the settings are not lost untold.
    if (KeptWrites::write(loadedPath_, json, 0600, false)) return true;
    // The folder may have been removed under us; make it again once.
    if (files::makeDirectories(files::deletingLastPathComponent(loadedPath_)) &&
        KeptWrites::write(loadedPath_, json, 0600, false))
        return true;
    unwritten_ = true;
    logf(LogLevel::Warning, "user defaults: cannot write %s", loadedPath_.c_str());
    return false;
}

void UserDefaults::setLocked(std::string_view key, Value v) {
    std::lock_guard<std::mutex> lock(mutex_);
    ensureLoaded();
    if (v.isNullOrMissing()) {
        if (values_.remove(key)) writeLocked();
        return;
    }
    // Bytes that are not UTF-8 would make the whole file unreadable: such a value is refused.
    if (!text::isValidUtf8(v.toJSON())) {
        logf(LogLevel::Warning, "user defaults: the value of %.*s is not UTF-8 text; not stored",
             static_cast<int>(key.size()), key.data());
        return;
    }
    values_.set(key, std::move(v));
    writeLocked();
}

Value UserDefaults::objectForKey(std::string_view key) const {
    std::lock_guard<std::mutex> lock(mutex_);
    ensureLoaded();
    return values_[key];
}

bool UserDefaults::hasKey(std::string_view key) const {
    std::lock_guard<std::mutex> lock(mutex_);
    ensureLoaded();
    return values_.has(key);
}

bool UserDefaults::boolForKey(std::string_view key) const { return objectForKey(key).boolValue(); }
int64_t UserDefaults::integerForKey(std::string_view key) const { return objectForKey(key).integerValue(); }
float UserDefaults::floatForKey(std::string_view key) const { return objectForKey(key).floatValue(); }
double UserDefaults::doubleForKey(std::string_view key) const { return objectForKey(key).doubleValue(); }

std::optional<std::string> UserDefaults::stringForKey(std::string_view key) const {
    Value v = objectForKey(key);
    if (v.isText() || v.isNumber()) return v.stringValue();
    return std::nullopt;
}

std::optional<std::string> UserDefaults::dataForKey(std::string_view key) const {
    Value v = objectForKey(key);
    if (!v.isMap() || v.size() != 1 || !v["$data"].isText()) return std::nullopt;
    return text::base64Decode(v["$data"].text());
}

Value UserDefaults::arrayForKey(std::string_view key) const {
    Value v = objectForKey(key);
    return v.isList() ? v : Value();
}

Value UserDefaults::dictionaryForKey(std::string_view key) const {
    Value v = objectForKey(key);
    return v.isMap() ? v : Value();
}

Value UserDefaults::dictionaryRepresentation() const {
    std::lock_guard<std::mutex> lock(mutex_);
    ensureLoaded();
    return values_;
}

void UserDefaults::setBool(bool v, std::string_view key) { setLocked(key, Value(v)); }
void UserDefaults::setInteger(int64_t v, std::string_view key) { setLocked(key, Value(static_cast<long long>(v))); }
void UserDefaults::setFloat(float v, std::string_view key) { setDouble(static_cast<double>(v), key); }

void UserDefaults::setDouble(double v, std::string_view key) {
    // JSON cannot hold NaN or infinities; such a value is not kept.
    if (!std::isfinite(v)) {
        logf(LogLevel::Warning, "user defaults: %.*s is not a finite number; removed", static_cast<int>(key.size()),
             key.data());
        setLocked(key, Value());
        return;
    }
    setLocked(key, Value(v));
}

void UserDefaults::setString(std::string_view v, std::string_view key) { setLocked(key, Value(v)); }

void UserDefaults::setData(std::string_view bytes, std::string_view key) {
    setLocked(key, Value::map({{"$data", Value(text::base64Encode(bytes))}}));
}

void UserDefaults::setObject(const Value& v, std::string_view key) { setLocked(key, v); }
void UserDefaults::removeObjectForKey(std::string_view key) { setLocked(key, Value()); }

bool UserDefaults::synchronize() {
    std::lock_guard<std::mutex> lock(mutex_);
    ensureLoaded();
    // A kept write may have gone through with another one since.
    if (unwritten_ && !KeptWrites::isKept(loadedPath_)) unwritten_ = false;
    return unwritten_ ? writeLocked() : true;
}

std::string UserDefaults::path() const {
    std::lock_guard<std::mutex> lock(mutex_);
    ensureLoaded();
    return loadedPath_;
}

void UserDefaults::reloadForTests() {
    std::lock_guard<std::mutex> lock(mutex_);
    loadedPath_.clear();
    ensureLoaded();
}

}  // namespace platform
