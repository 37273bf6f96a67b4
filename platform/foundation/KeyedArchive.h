#pragma once
// Keyed archives: one root object under one root key, written whole and atomically.
//
// A record takes part by deriving from Codable and writing/reading its own fields by key through a
// Coder. The archive is JSON:
//   {"$archiver":"kuv","$version":1,"$top":{"<root key>": <node>}}
// where a record node is a map {"$class":"<class name>", "<field key>": <field>, ...}. Bytes are stored
// as {"$data":"<Base64>"}, dates as seconds since 1970. Reading never throws: a missing, damaged or
// keyless archive, or a record of a class that cannot be made, reads as nothing; a missing field or one
// of the wrong type reads as the field's empty value.
#include <concepts>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <typeinfo>
#include <vector>

#include "platform/foundation/Value.h"

namespace platform {

class Coder;

class Codable {
public:
    virtual ~Codable() = default;
    virtual void encodeWithCoder(Coder& coder) const = 0;
    virtual void initWithCoder(const Coder& coder) = 0;
    // The name stored with the record; by default the C++ class name ("User", "platform::X").
    // A class that answers another name must be registered (KeyedArchive::registerClass).
    virtual std::string archiveClassName() const;
};

// Writes fields into a record node (encoding) or reads them from one (decoding). Keys starting
// with '$' are reserved for the archive.
class Coder {
public:
    // ---- encoding ----
    void encodeInt64(int64_t v, std::string_view key);
    void encodeInt32(int32_t v, std::string_view key) { encodeInt64(v, key); }
    void encodeDouble(double v, std::string_view key);
    void encodeFloat(float v, std::string_view key) { encodeDouble(static_cast<double>(v), key); }
    void encodeBool(bool v, std::string_view key);
    void encodeText(const std::string& v, std::string_view key);
    void encodeText(const char* v, std::string_view key);               // null: none
    void encodeText(const std::optional<std::string>& v, std::string_view key);  // none is kept as none
    void encodeDate(std::optional<double> secondsSince1970, std::string_view key);
    void encodeBytes(const std::optional<std::string>& bytes, std::string_view key);
    void encodeValue(const Value& v, std::string_view key);  // maps, lists and plain values as they are
    void encodeObject(const Codable* object, std::string_view key);  // null: none
    void encodeObject(const std::shared_ptr<const Codable>& object, std::string_view key) {
        encodeObject(object.get(), key);
    }
    template <class T>
    void encodeObjects(const std::vector<std::shared_ptr<T>>& objects, std::string_view key) {
        static_assert(std::is_base_of_v<Codable, T>, "records must derive from Codable");
        Value list = Value::list();
        for (const auto& o : objects) list.push(o ? recordNode(*o) : Value::null());
        store_.set(key, std::move(list));
    }

    // ---- decoding ----
    bool containsValueForKey(std::string_view key) const;
    int64_t decodeInt64(std::string_view key) const;  // numbers only; a real is truncated; else 0
    int32_t decodeInt32(std::string_view key) const;  // saturating
    double decodeDouble(std::string_view key) const;
    float decodeFloat(std::string_view key) const { return static_cast<float>(decodeDouble(key)); }
    bool decodeBool(std::string_view key) const;
    std::string decodeText(std::string_view key) const;                   // "" unless a text
    std::optional<std::string> decodeOptionalText(std::string_view key) const;  // none unless a text
    std::optional<double> decodeDate(std::string_view key) const;
    std::optional<std::string> decodeBytes(std::string_view key) const;
    Value decodeValue(std::string_view key) const;  // Missing when absent
    template <class T>
    std::shared_ptr<T> decodeObjectOfClass(std::string_view key) const {
        return decodeNode<T>(store_[key]);
    }
    // Records of the wrong class or damaged ones are skipped.
    template <class T>
    std::vector<std::shared_ptr<T>> decodeObjectsOfClass(std::string_view key) const {
        std::vector<std::shared_ptr<T>> out;
        for (const Value& node : store_[key].items())
            if (auto o = decodeNode<T>(node)) out.push_back(std::move(o));
        return out;
    }

    // The record node itself (for tests and tools).
    const Value& node() const { return store_; }

    // A coder that decodes the given node, or encodes into a new one.
    explicit Coder(Value node) : store_(std::move(node)) {}
    Coder() : store_(Value::map()) {}

    // Helpers the templates use.
    static Value recordNode(const Codable& object);
    static std::string nameOfType(const std::type_info& type);
    static std::shared_ptr<Codable> makeRegistered(const std::string& className);
    static int& depth();  // nesting of the record being decoded on this thread

private:
    template <class T>
    static std::shared_ptr<T> makeForDecoding() {
        if constexpr (requires { { T::makeForDecoding() } -> std::convertible_to<std::shared_ptr<T>>; })
            return T::makeForDecoding();
        else if constexpr (std::is_default_constructible_v<T> && !std::is_abstract_v<T>)
            return std::make_shared<T>();
        else
            return nullptr;
    }

    template <class T>
    static std::shared_ptr<T> decodeNode(const Value& node) {
        static_assert(std::is_base_of_v<Codable, T>, "records must derive from Codable");
        const Value& cls = node["$class"];
        if (!cls.isText()) return nullptr;
        std::shared_ptr<T> object;
        if (auto registered = makeRegistered(cls.text()))
            object = std::dynamic_pointer_cast<T>(registered);
        else if (cls.text() == nameOfType(typeid(T)))
            object = makeForDecoding<T>();
        if (!object) return nullptr;
        // A hostile archive cannot recurse without end.
        if (depth() >= kMaxDepth) return nullptr;
        struct Nesting {
            Nesting() { ++depth(); }
            ~Nesting() { --depth(); }
        } nesting;
        Coder coder(node);
        object->initWithCoder(coder);
        return object;
    }

    static constexpr int kMaxDepth = 200;
    Value store_;
};

class KeyedArchive {
public:
    // ---- writing: answer success; the file is replaced atomically, never left half written ----
    // Without a key the root goes under "root", as the platform's archiver does.
    static std::string archivedDataWithRootObject(const Codable& object, std::string_view rootKey = "root");
    static bool archiveRootObject_toFile(const Codable& object, std::string_view rootKey, const std::string& path,
                                         unsigned mode = 0644);
    template <class T>
    static std::string archivedDataWithRootObjects(const std::vector<std::shared_ptr<T>>& objects,
                                                   std::string_view rootKey) {
        Coder top;
        top.encodeObjects(objects, rootKey);
        return finish(top);
    }
    template <class T>
    static bool archiveRootObjects_toFile(const std::vector<std::shared_ptr<T>>& objects, std::string_view rootKey,
                                          const std::string& path, unsigned mode = 0644) {
        return writeFile(archivedDataWithRootObjects(objects, rootKey), path, mode);
    }
    static std::string archivedDataWithRootValue(const Value& value, std::string_view rootKey);
    static bool archiveRootValue_toFile(const Value& value, std::string_view rootKey, const std::string& path,
                                        unsigned mode = 0644);

    // ---- reading: nothing for a missing file, damaged data, a missing root key or a wrong class ----
    template <class T>
    static std::shared_ptr<T> unarchiveObjectWithData(std::string_view data, std::string_view rootKey = "root") {
        auto top = open(data);
        if (!top) return nullptr;
        return guarded([&] { return top->template decodeObjectOfClass<T>(rootKey); }, std::shared_ptr<T>());
    }
    template <class T>
    static std::shared_ptr<T> unarchiveObjectWithFile(const std::string& path, std::string_view rootKey) {
        auto data = readFile(path);
        return data ? unarchiveObjectWithData<T>(*data, rootKey) : nullptr;
    }
    // A root list of records; nothing when the root is missing or not a list.
    template <class T>
    static std::optional<std::vector<std::shared_ptr<T>>> unarchiveObjectsWithData(std::string_view data,
                                                                                  std::string_view rootKey) {
        auto top = open(data);
        if (!top || !top->decodeValue(rootKey).isList()) return std::nullopt;
        using List = std::optional<std::vector<std::shared_ptr<T>>>;
        return guarded([&] { return List(top->template decodeObjectsOfClass<T>(rootKey)); }, List());
    }
    template <class T>
    static std::optional<std::vector<std::shared_ptr<T>>> unarchiveObjectsWithFile(const std::string& path,
                                                                                  std::string_view rootKey) {
        auto data = readFile(path);
        if (!data) return std::nullopt;
        return unarchiveObjectsWithData<T>(*data, rootKey);
    }
    static Value unarchiveValueWithData(std::string_view data, std::string_view rootKey);  // Missing if none
    static Value unarchiveValueWithFile(const std::string& path, std::string_view rootKey);

    // Records whose stored name is not their C++ name, or subclasses decoded through a base class.
    static void registerClass(const std::string& className, std::function<std::shared_ptr<Codable>()> make);
    template <class T>
    static void registerClass(const std::string& className) {
        registerClass(className, [] { return std::static_pointer_cast<Codable>(std::make_shared<T>()); });
    }

    // The top coder of an archive, or nothing when the data is not one of ours.
    static std::optional<Coder> open(std::string_view data);
    static std::string finish(const Coder& top);
    static bool writeFile(const std::string& data, const std::string& path, unsigned mode);
    static std::optional<std::string> readFile(const std::string& path);

private:
    // A record's own decoding may throw; the archive then reads as nothing.
    template <class F, class R>
    static R guarded(F&& f, R fallback) {
        try {
            return f();
        } catch (...) {
            return fallback;
        }
    }
};

}  // namespace platform
