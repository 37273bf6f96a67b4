#pragma once
// User defaults: small named settings kept in one JSON file of the sandbox
// (Library/Preferences/<bundle identifier>.json). Every set writes the file through at once, atomically;
// a write that fails is kept and tried again (KeptWrites), so a full disk loses no setting untold.
// Thread-safe. A missing or damaged file reads as empty; nothing throws.
//
// Stored forms: booleans, integers, reals and texts as JSON values; a float as the double of its
// single-precision value (0.7f reads back as 0.699999988); bytes as {"$data":"<Base64>"}; lists and
// maps of Values as they are.
#include <cstdint>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

#include "platform/foundation/Value.h"

namespace platform {

class UserDefaults {
public:
    // The defaults of the current sandbox. When the sandbox root is set again (tests), the next call
    // reads the file of the new root.
    static UserDefaults& standard();

    // ---- reading ----
    Value objectForKey(std::string_view key) const;  // Missing when absent
    bool hasKey(std::string_view key) const;
    bool boolForKey(std::string_view key) const;        // absent: false; texts "YES"/"true"/"1" are true
    int64_t integerForKey(std::string_view key) const;  // absent: 0
    float floatForKey(std::string_view key) const;
    double doubleForKey(std::string_view key) const;
    // A text, or the decimal text of a number; none for anything else.
    std::optional<std::string> stringForKey(std::string_view key) const;
    std::optional<std::string> dataForKey(std::string_view key) const;  // bytes stored with setData
    Value arrayForKey(std::string_view key) const;       // a list, else Missing
    Value dictionaryForKey(std::string_view key) const;  // a map, else Missing
    Value dictionaryRepresentation() const;              // every stored key

    // ---- writing: each one writes the file through ----
    void setBool(bool v, std::string_view key);
    void setInteger(int64_t v, std::string_view key);
    void setFloat(float v, std::string_view key);
    void setDouble(double v, std::string_view key);
    void setString(std::string_view v, std::string_view key);
    void setData(std::string_view bytes, std::string_view key);
    void setObject(const Value& v, std::string_view key);  // Missing or null removes the key
    void removeObjectForKey(std::string_view key);
    void remove(std::string_view key) { removeObjectForKey(key); }

    // Every set already wrote the file; this writes it again only when the last write failed.
    // Answers whether the file holds what is in memory.
    bool synchronize();
    // The file this instance reads and writes.
    std::string path() const;
    // Forgets what is in memory and reads the file again.
    void reloadForTests();

    UserDefaults(const UserDefaults&) = delete;
    UserDefaults& operator=(const UserDefaults&) = delete;

private:
    UserDefaults() = default;
    void ensureLoaded() const;   // with mutex_ held
    bool writeLocked() const;    // with mutex_ held
    void setLocked(std::string_view key, Value v);

    mutable std::mutex mutex_;
    mutable std::string loadedPath_;  // empty: not loaded
    mutable uint64_t loadedGeneration_ = 0;
    mutable bool unwritten_ = false;  // the last write failed
    mutable Value values_;
};

}  // namespace platform
