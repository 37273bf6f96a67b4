/*
 * Turns records and plain values into JSON text and back. Writing fills a top Coder with the root
 * under its key, and finish() wraps that node with an archiver name and version; open() checks
 * this wrapping and returns a Coder over the inner node. Values that JSON cannot carry, such as
 * NaN or raw bytes, travel as small maps under a '$' key, which the matching decode methods undo.
 * The class registry and the type-name cache are shared by all threads, each under its own mutex,
 * while the nesting depth is per thread.
 */
#include "platform/foundation/KeyedArchive.h"

#include <cxxabi.h>

#include <cmath>
#include <cstdlib>
#include <limits>
#include <map>
#include <mutex>
#include <typeindex>
#include <unordered_map>

#include "platform/foundation/Files.h"
#include "platform/foundation/Log.h"
#include "platform/foundation/Text.h"

namespace platform {

namespace {

// finish() writes this and open() demands it, so changing it makes existing archives unreadable.
constexpr const char* kArchiver = "kuv";
constexpr int64_t kVersion = 1;

using text::base64Decode;
using text::base64Encode;

// JSON has no NaN or infinities; they travel as a tagged text.
Value realValue(double v) {
    if (std::isfinite(v)) return Value(v);
    // NaN is tested first because v > 0 is false for it, and it would otherwise be stored as
    // "-inf".
    const char* t = std::isnan(v) ? "nan" : (v > 0 ? "inf" : "-inf");
    return Value::map({{"$real", Value(t)}});
}

std::optional<double> readReal(const Value& v) {
    if (v.isInt() || v.isReal() || v.isBool()) return v.doubleValue();
    if (v.isMap() && v["$real"].isText()) {
        const std::string& t = v["$real"].text();
        if (t == "nan") return std::numeric_limits<double>::quiet_NaN();
        if (t == "inf") return std::numeric_limits<double>::infinity();
        if (t == "-inf") return -std::numeric_limits<double>::infinity();
    }
    return std::nullopt;
}

// A text that is not valid UTF-8 cannot go into JSON as is; it travels in Base64 and reads back intact.
Value textValue(std::string_view s) {
    if (text::isValidUtf8(s)) return Value(s);
    return Value::map({{"$text", Value(base64Encode(s))}});
}

std::optional<std::string> readText(const Value& v) {
    if (v.isText()) return v.text();
    if (v.isMap() && v["$text"].isText()) return base64Decode(v["$text"].text());
    return std::nullopt;
}

std::mutex& registryMutex() {
    // Built on first use, so classes may be registered from static initialisers in other source
    // files.
    static std::mutex m;
    return m;
}
std::map<std::string, std::function<std::shared_ptr<Codable>()>, std::less<>>& registry() {
    static std::map<std::string, std::function<std::shared_ptr<Codable>()>, std::less<>> r;
    return r;
}

}  // namespace

// typeid on *this gives the dynamic type, so a subclass is stored under its own name. decodeNode
// does not match that name when asked for the base class, unless it is registered.
std::string Codable::archiveClassName() const { return Coder::nameOfType(typeid(*this)); }

// ---- Coder: encoding ----

void Coder::encodeInt64(int64_t v, std::string_view key) { store_.set(key, Value(static_cast<long long>(v))); }
void Coder::encodeDouble(double v, std::string_view key) { store_.set(key, realValue(v)); }
void Coder::encodeBool(bool v, std::string_view key) { store_.set(key, Value(v)); }
void Coder::encodeText(const std::string& v, std::string_view key) { store_.set(key, textValue(v)); }
void Coder::encodeText(const char* v, std::string_view key) { store_.set(key, v ? textValue(v) : Value::null()); }
void Coder::encodeText(const std::optional<std::string>& v, std::string_view key) {
    store_.set(key, v ? textValue(*v) : Value::null());
}
void Coder::encodeDate(std::optional<double> secondsSince1970, std::string_view key) {
    store_.set(key, secondsSince1970 ? realValue(*secondsSince1970) : Value::null());
}
void Coder::encodeBytes(const std::optional<std::string>& bytes, std::string_view key) {
    store_.set(key, bytes ? Value::map({{"$data", Value(base64Encode(*bytes))}}) : Value::null());
}
void Coder::encodeValue(const Value& v, std::string_view key) {
    store_.set(key, v.isMissing() ? Value::null() : v);
}
void Coder::encodeObject(const Codable* object, std::string_view key) {
    store_.set(key, object ? recordNode(*object) : Value::null());
}

// Each record gets a fresh coder, so its keys cannot clash with its parent's. Nested records come
// back here through encodeObject; nothing tracks identity, so a record reached twice is written
// twice, and the object graph must have no cycles.
Value Coder::recordNode(const Codable& object) {
    Coder coder;
    coder.store_.set("$class", Value(object.archiveClassName()));
    object.encodeWithCoder(coder);
    return std::move(coder.store_);
}

// ---- Coder: decoding ----

bool Coder::containsValueForKey(std::string_view key) const { return store_.has(key); }

int64_t Coder::decodeInt64(std::string_view key) const {
    const Value& v = store_[key];
    return v.isNumber() ? v.longLongValue() : 0;
}

int32_t Coder::decodeInt32(std::string_view key) const {
    const Value& v = store_[key];
    return v.isNumber() ? v.intValue() : 0;
}

// The tagged form is undone here: {"$real":"inf"} gives infinity, while an absent key or a plain
// text gives 0.0.
double Coder::decodeDouble(std::string_view key) const { return readReal(store_[key]).value_or(0.0); }

bool Coder::decodeBool(std::string_view key) const {
    const Value& v = store_[key];
    return v.isNumber() && v.boolValue();
}

std::string Coder::decodeText(std::string_view key) const { return readText(store_[key]).value_or(std::string()); }

std::optional<std::string> Coder::decodeOptionalText(std::string_view key) const { return readText(store_[key]); }

std::optional<double> Coder::decodeDate(std::string_view key) const { return readReal(store_[key]); }

std::optional<std::string> Coder::decodeBytes(std::string_view key) const {
    const Value& d = store_[key]["$data"];
    if (!d.isText()) return std::nullopt;
    return base64Decode(d.text());
}

Value Coder::decodeValue(std::string_view key) const { return store_[key]; }

std::string Coder::nameOfType(const std::type_info& type) {
    // Long lists of records ask for the same few names over and over.
    static std::mutex cacheMutex;
    static std::unordered_map<std::type_index, std::string> cache;
    {
        std::lock_guard<std::mutex> lock(cacheMutex);
        auto it = cache.find(std::type_index(type));
        if (it != cache.end()) return it->second;
    }
    // The lock is not held while demangling, so two threads may both work out the same name;
    // emplace keeps the first, and both are equal.
    int status = 0;
    char* demangled = abi::__cxa_demangle(type.name(), nullptr, nullptr, &status);
    std::string name = (status == 0 && demangled) ? demangled : type.name();
    // __cxa_demangle allocates with malloc, so the buffer is freed by hand once name holds a copy;
    // freeing null is harmless.
    std::free(demangled);
    std::lock_guard<std::mutex> lock(cacheMutex);
    cache.emplace(std::type_index(type), name);
    return name;
}

std::shared_ptr<Codable> Coder::makeRegistered(const std::string& className) {
    // The factory is copied under the lock and called outside it, because a factory that itself
    // registers a class would otherwise lock the same mutex twice.
    std::function<std::shared_ptr<Codable>()> make;
    {
        std::lock_guard<std::mutex> lock(registryMutex());
        auto it = registry().find(className);
        if (it == registry().end()) return nullptr;
        make = it->second;
    }
    return make ? make() : nullptr;
}

int& Coder::depth() {
    // decodeNode raises this around initWithCoder and lowers it in a destructor, so it is restored
    // even when a record throws. At 200 a further nested record reads as null.
    thread_local int d = 0;
    return d;
}

// ---- KeyedArchive ----

void KeyedArchive::registerClass(const std::string& className, std::function<std::shared_ptr<Codable>()> make) {
    std::lock_guard<std::mutex> lock(registryMutex());
    // Registering a name again replaces its factory; an empty function removes it.
    if (make)
        registry()[className] = std::move(make);
    else
        registry().erase(className);
}

// A record "User" with n = 5 under "root" arrives as {"root":{"$class":"User","n":5}} and becomes
// the value of "$top".
std::string KeyedArchive::finish(const Coder& top) {
    Value archive = Value::map({{"$archiver", Value(kArchiver)},
                                {"$version", Value(static_cast<long long>(kVersion))},
                                {"$top", top.node()}});
    return archive.toJSON();
}

std::optional<Coder> KeyedArchive::open(std::string_view data) {
    if (data.empty()) return std::nullopt;
    Value archive = Value::parseJSON(data);
    if (!archive.isMap() || archive["$archiver"].text() != kArchiver) return std::nullopt;
    const Value& version = archive["$version"];
    // With kVersion at 1 only the integer 1 passes; 0, 2 and 1.5 are refused. Raising kVersion
    // still admits the older versions.
    if (!version.isInt() || version.longLongValue() < 1 || version.longLongValue() > kVersion) return std::nullopt;
    const Value& top = archive["$top"];
    if (!top.isMap()) return std::nullopt;
    return Coder(top);
}

bool KeyedArchive::writeFile(const std::string& data, const std::string& path, unsigned mode) {
    if (files::writeAtomic(path, data, mode)) return true;
    logf(LogLevel::Warning, "archive: cannot write %s", path.c_str());
    return false;
}

std::optional<std::string> KeyedArchive::readFile(const std::string& path) {
    if (path.empty()) return std::nullopt;
    return files::read(path);
}

std::string KeyedArchive::archivedDataWithRootObject(const Codable& object, std::string_view rootKey) {
    Coder top;
    top.encodeObject(&object, rootKey);
    return finish(top);
}

bool KeyedArchive::archiveRootObject_toFile(const Codable& object, std::string_view rootKey, const std::string& path,
                                            unsigned mode) {
    return writeFile(archivedDataWithRootObject(object, rootKey), path, mode);
}

std::string KeyedArchive::archivedDataWithRootValue(const Value& value, std::string_view rootKey) {
    Coder top;
    // No class name is added to the value, so this archive is read back with
    // unarchiveValueWithData, not as a record.
    top.encodeValue(value, rootKey);
    return finish(top);
}

bool KeyedArchive::archiveRootValue_toFile(const Value& value, std::string_view rootKey, const std::string& path,
                                           unsigned mode) {
    return writeFile(archivedDataWithRootValue(value, rootKey), path, mode);
}

Value KeyedArchive::unarchiveValueWithData(std::string_view data, std::string_view rootKey) {
    auto top = open(data);
    // An unreadable archive and an absent root key both give a missing value, so the caller cannot
    // tell them apart.
    return top ? top->decodeValue(rootKey) : Value();
}

Value KeyedArchive::unarchiveValueWithFile(const std::string& path, std::string_view rootKey) {
    auto data = readFile(path);
    return data ? unarchiveValueWithData(*data, rootKey) : Value();
}

}  // namespace platform
