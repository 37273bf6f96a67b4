#pragma once
// The record model: entities with typed attributes (no relationships) and named fetch templates.
// Declare the whole model in code before handing it to a coordinator; after that it is read-only and
// may be read from any thread.
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "platform/coredata/FetchRequest.h"
#include "platform/foundation/Value.h"

namespace platform {

class ManagedObject;

// Stored as: Text -> TEXT, Date -> REAL seconds since 1970, Integer64 -> INTEGER,
// Boolean -> INTEGER 0/1, Real -> REAL.
enum class AttributeType { Text, Date, Integer64, Boolean, Real };

struct AttributeDescription {
    std::string name;
    AttributeType type = AttributeType::Text;
    Value defaultValue = Value::null();  // the value of a newly inserted object
};

// Makes an empty object of an entity's record class.
using ManagedObjectFactory = std::function<std::shared_ptr<ManagedObject>()>;

class EntityDescription {
public:
    static constexpr size_t kMaxAttributes = 64;

    EntityDescription(std::string name, std::vector<AttributeDescription> attributes,
                      ManagedObjectFactory factory = {});

    const std::string& name() const { return name_; }
    const std::vector<AttributeDescription>& attributes() const { return attributes_; }
    int indexOfAttribute(std::string_view key) const;  // -1 when absent
    const AttributeDescription* attribute(std::string_view key) const;
    // An empty object of the record class: the entity's own factory, else the class registered for
    // the entity's name (registerManagedObjectClass), else a plain ManagedObject.
    std::shared_ptr<ManagedObject> makeObject() const;
    // The factory makeObject uses (empty when objects are plain ManagedObjects).
    ManagedObjectFactory objectFactory() const;
    // Names this description's attribute list, never reused within the process (a copy keeps it: the
    // list is the same), so an index remembered with it stays right.
    uint64_t serial() const { return serial_; }
    // An index the store keeps on these attributes, in this order (a list's order, its counts); the
    // store makes it when it opens a file without it. An index slows each insert a little: only for a
    // large entity read in an order often.
    EntityDescription& withIndex(std::vector<std::string> keys);
    const std::vector<std::vector<std::string>>& indexes() const { return indexes_; }

private:
    std::string name_;
    std::vector<AttributeDescription> attributes_;
    std::vector<std::vector<std::string>> indexes_;
    uint64_t serial_ = 0;
    std::unordered_map<std::string, int> index_;
    ManagedObjectFactory factory_;
};

class ManagedObjectModel {
public:
    static std::shared_ptr<ManagedObjectModel> create() { return std::make_shared<ManagedObjectModel>(); }
    // A model from its description, e.g. a model file of the application package:
    //   {"entities": [{"name": "Bookmark", "attributes": [{"name": "comicId", "type": "text"},
    //                                                     {"name": "pageIndex", "type": "integer", "default": 0}]}],
    //    "fetchRequests": [{"name": "GetBookmarkByComicId", "entity": "Bookmark", "predicate": "comicId == $ID"}]}
    // Types: "text", "date", "integer", "boolean", "real". nullptr (and the reason in error) when the
    // description is malformed.
    static std::shared_ptr<ManagedObjectModel> fromDescription(const Value& description, std::string* error = nullptr);
    // The same from a JSON file.
    static std::shared_ptr<ManagedObjectModel> fromFile(const std::string& path, std::string* error = nullptr);

    // False (and logged) when the name is taken, empty, or the entity has too many attributes or a
    // repeated attribute name.
    bool addEntity(EntityDescription entity);
    std::shared_ptr<const EntityDescription> entityNamed(std::string_view name) const;
    const std::vector<std::shared_ptr<const EntityDescription>>& entities() const { return entities_; }

    // A named fetch template; predicate may be null (all records) and may use $variables.
    // False when the entity is unknown or the name is taken.
    bool addFetchRequestTemplate(const std::string& name, const std::string& entityName, PredicatePtr predicate);
    // The template itself (nullptr when unknown).
    std::shared_ptr<const FetchRequest> fetchRequestTemplateForName(std::string_view name) const;
    // A new request from the template with its variables filled from a Value map, e.g.
    // Value::map({{"ID", "12"}}) or Value::map({{"ID_LIST", Value::list({"1", "2"})}}).
    // nullptr when no template has that name.
    std::shared_ptr<FetchRequest> fetchRequestFromTemplateWithName(std::string_view name,
                                                                   const Value& substitutionVariables = Value()) const;

private:
    std::vector<std::shared_ptr<const EntityDescription>> entities_;
    std::unordered_map<std::string, std::shared_ptr<const EntityDescription>> byName_;
    std::unordered_map<std::string, std::shared_ptr<const FetchRequest>> templates_;
};

// The record class of an entity name, used when an entity has no factory of its own. Register once at
// start-up, before objects of the entity are made.
void registerManagedObjectClass(const std::string& entityName, ManagedObjectFactory factory);
template <class T>
void registerManagedObjectClass(const std::string& entityName) {
    registerManagedObjectClass(entityName, [] { return std::make_shared<T>(); });
}

}  // namespace platform
