/*
 * Builds and looks up a record schema: entities with typed attributes plus named fetch templates,
 * declared in code or read from JSON. fromFile parses the file and hands it to fromDescription,
 * which adds its parts through the same addEntity and addFetchRequestTemplate that code calls, so
 * both ways obey the same checks. An entity has to be added before a template that names it. New
 * objects come from makeObject, which takes the entity's own factory or looks one up by entity
 * name in a process-wide table. That table has a lock; the model itself has none.
 */
#include "platform/coredata/ManagedObjectModel.h"

#include <atomic>
#include <mutex>
#include <unordered_set>

#include "platform/coredata/ManagedObject.h"
#include "platform/coredata/StoreError.h"
#include "platform/foundation/Files.h"
#include "platform/foundation/Log.h"

namespace platform {

namespace {
// Factories by entity name, shared by all models in the process. The mutex covers the map alone: a
// factory is copied out under it and run after it is released.
struct ClassRegistry {
    std::mutex mu;
    std::unordered_map<std::string, ManagedObjectFactory> factories;
};
ClassRegistry& classRegistry() {
    static ClassRegistry* r = new ClassRegistry();  // lives for the process, also during static teardown
    return *r;
}
}  // namespace

// Registering a name a second time replaces the earlier factory; objects already made are not
// affected.
void registerManagedObjectClass(const std::string& entityName, ManagedObjectFactory factory) {
    auto& r = classRegistry();
    std::lock_guard<std::mutex> lock(r.mu);
    r.factories[entityName] = std::move(factory);
}

// The table is indexed by the numeric value of the code, so its order must follow the enum's: a
// code added in the middle of the enum needs its text at the same place here. A code past the end
// reads "error". With a message the result looks like "sqlite: disk I/O error".
std::string StoreError::description() const {
    static const char* names[] = {"none",          "no store",       "cannot open",     "not a store",
                                  "migration",     "sqlite",         "unknown entity",  "unknown key",
                                  "object not found", "no coordinator", "invalid argument"};
    auto i = static_cast<size_t>(code);
    std::string s = i < sizeof(names) / sizeof(names[0]) ? names[i] : "error";
    if (!message.empty()) s += ": " + message;
    return s;
}

EntityDescription::EntityDescription(std::string name, std::vector<AttributeDescription> attributes,
                                     ManagedObjectFactory factory)
    : name_(std::move(name)), attributes_(std::move(attributes)), factory_(std::move(factory)) {
    // Counting starts at 1, so 0 is not the serial of a constructed description. Copying or moving
    // does not run this constructor and therefore keeps the number.
    static std::atomic<uint64_t> serials{0};
    serial_ = ++serials;
    for (size_t i = 0; i < attributes_.size(); ++i) index_.emplace(attributes_[i].name, static_cast<int>(i));
}

// The keys are not checked here; an unknown one makes the migration fail when the store is opened.
// Call this before addEntity, which keeps the entity as const.
EntityDescription& EntityDescription::withIndex(std::vector<std::string> keys) {
    indexes_.push_back(std::move(keys));
    return *this;
}

int EntityDescription::indexOfAttribute(std::string_view key) const {
    // Entities are small: a linear scan beats hashing a temporary string.
    // The first byte and the length rule out nearly every other name before the bytes are compared.
    if (key.empty()) return -1;
    for (size_t i = 0; i < attributes_.size(); ++i) {
        const std::string& n = attributes_[i].name;
        if (n.size() == key.size() && n[0] == key[0] && n == key) return static_cast<int>(i);
    }
    return -1;
}

// The pointer goes into this description's own list, so it is good only as long as the description
// lives.
const AttributeDescription* EntityDescription::attribute(std::string_view key) const {
    int i = indexOfAttribute(key);
    return i < 0 ? nullptr : &attributes_[static_cast<size_t>(i)];
}

// Returns a copy, so the caller runs the factory without the registry's lock. A record class whose
// constructor uses the registry would otherwise deadlock on it.
ManagedObjectFactory EntityDescription::objectFactory() const {
    if (factory_) return factory_;
    auto& r = classRegistry();
    std::lock_guard<std::mutex> lock(r.mu);
    auto it = r.factories.find(name_);
    return it == r.factories.end() ? ManagedObjectFactory() : it->second;
}

// A factory that returns null is treated like no factory: the caller still gets a plain object,
// not null.
std::shared_ptr<ManagedObject> EntityDescription::makeObject() const {
    auto f = objectFactory();
    std::shared_ptr<ManagedObject> o = f ? f() : nullptr;
    return o ? o : std::make_shared<ManagedObject>();
}

// All checks come before the first change, so a refused entity leaves the model as it was.
bool ManagedObjectModel::addEntity(EntityDescription entity) {
    if (entity.name().empty() || byName_.count(entity.name())) {
        logf(LogLevel::Error, "model: entity name \"%s\" is empty or taken", entity.name().c_str());
        return false;
    }
    // The limit comes from the saves: the coordinator marks changed attributes in a 64-bit mask,
    // one bit for each attribute index.
    if (entity.attributes().size() > EntityDescription::kMaxAttributes) {
        logf(LogLevel::Error, "model: entity %s has more than %zu attributes", entity.name().c_str(),
             EntityDescription::kMaxAttributes);
        return false;
    }
    std::unordered_set<std::string> seen;
    for (auto& a : entity.attributes()) {
        // Z_PK is the row number column that the store puts into each entity's table, so an
        // attribute of that name would clash with it.
        if (a.name.empty() || a.name == "Z_PK" || !seen.insert(a.name).second) {
            logf(LogLevel::Error, "model: entity %s has a bad or repeated attribute \"%s\"", entity.name().c_str(),
                 a.name.c_str());
            return false;
        }
    }
    auto e = std::make_shared<const EntityDescription>(std::move(entity));
    // The map takes its copy of the pointer first, because the next line moves it away. Both
    // containers share the one description, whose address the coordinator uses as a lookup key.
    byName_[e->name()] = e;
    entities_.push_back(std::move(e));
    return true;
}

// Stops at the first problem and returns null; the partly filled model is dropped with its last
// reference, so a caller does not see half a schema.
std::shared_ptr<ManagedObjectModel> ManagedObjectModel::fromDescription(const Value& description, std::string* error) {
    auto fail = [&](const std::string& why) -> std::shared_ptr<ManagedObjectModel> {
        if (error) *error = why;
        logf(LogLevel::Error, "model: %s", why.c_str());
        return nullptr;
    };
    static const std::pair<const char*, AttributeType> kTypes[] = {
        {"text", AttributeType::Text},       {"string", AttributeType::Text},     {"date", AttributeType::Date},
        {"integer", AttributeType::Integer64}, {"integer64", AttributeType::Integer64}, {"boolean", AttributeType::Boolean},
        {"real", AttributeType::Real},       {"double", AttributeType::Real}};
    if (!description.isMap() || !description["entities"].isList()) return fail("the description has no entity list");
    auto model = create();
    for (auto& e : description["entities"].items()) {
        const std::string& name = e["name"].text();
        if (name.empty() || !e["attributes"].isList()) return fail("an entity without a name or attribute list");
        std::vector<AttributeDescription> attrs;
        for (auto& a : e["attributes"].items()) {
            AttributeDescription d;
            d.name = a["name"].text();
            bool known = false;
            for (auto& [typeName, type] : kTypes)
                if (a["type"].text() == typeName) {
                    d.type = type;
                    known = true;
                }
            // An unknown type name is an error and not text by default, since the type decides the
            // column that is created in the file.
            if (d.name.empty() || !known) return fail("entity " + name + " has an attribute without a name or known type");
            if (a.has("default")) d.defaultValue = a["default"];
            attrs.push_back(std::move(d));
        }
        if (!model->addEntity(EntityDescription(name, std::move(attrs)))) return fail("entity " + name + " cannot be added");
    }
    const Value& requests = description["fetchRequests"];
    // The list of fetch requests may be left out, but something else in its place is refused. It
    // is read after the entities, as each template needs its entity to be known.
    if (!requests.isMissing() && !requests.isList()) return fail("fetchRequests is not a list");
    for (auto& r : requests.items()) {
        PredicatePtr predicate;
        const std::string& format = r["predicate"].text();
        // Without predicate text the pointer stays null and the template matches all records; only
        // text that is present and does not parse is an error.
        if (!format.empty() && !(predicate = Predicate::parse(format)))
            return fail("fetch request " + r["name"].text() + " has a malformed predicate: " + format);
        if (!model->addFetchRequestTemplate(r["name"].text(), r["entity"].text(), predicate))
            return fail("fetch request " + r["name"].text() + " cannot be added");
    }
    return model;
}

// Reading and parsing failures are told apart in the error text. A parse that yields a missing
// value counts as not JSON.
std::shared_ptr<ManagedObjectModel> ManagedObjectModel::fromFile(const std::string& path, std::string* error) {
    auto bytes = files::read(path);
    if (!bytes) {
        if (error) *error = "cannot read " + path;
        logf(LogLevel::Error, "model: cannot read %s", path.c_str());
        return nullptr;
    }
    Value description = Value::parseJSON(*bytes);
    if (description.isMissing()) {
        if (error) *error = path + " is not JSON";
        logf(LogLevel::Error, "model: %s is not JSON", path.c_str());
        return nullptr;
    }
    return fromDescription(description, error);
}

std::shared_ptr<const EntityDescription> ManagedObjectModel::entityNamed(std::string_view name) const {
    auto it = byName_.find(std::string(name));
    return it == byName_.end() ? nullptr : it->second;
}

// The entity is checked now, so a misspelt name shows while the model is built and not at the
// first fetch.
bool ManagedObjectModel::addFetchRequestTemplate(const std::string& name, const std::string& entityName,
                                                 PredicatePtr predicate) {
    if (!entityNamed(entityName) || templates_.count(name)) {
        logf(LogLevel::Error, "model: fetch template \"%s\" names an unknown entity or is taken", name.c_str());
        return false;
    }
    auto r = FetchRequest::fetchRequestWithEntityName(entityName);
    r->setPredicate(std::move(predicate));
    templates_[name] = std::move(r);
    return true;
}

std::shared_ptr<const FetchRequest> ManagedObjectModel::fetchRequestTemplateForName(std::string_view name) const {
    auto it = templates_.find(std::string(name));
    return it == templates_.end() ? nullptr : it->second;
}

// Works on a copy of the template, so the caller may change the request without affecting later
// ones. A template without a predicate ignores the variables.
std::shared_ptr<FetchRequest> ManagedObjectModel::fetchRequestFromTemplateWithName(
    std::string_view name, const Value& substitutionVariables) const {
    auto t = fetchRequestTemplateForName(name);
    if (!t) return nullptr;
    auto r = std::make_shared<FetchRequest>(*t);
    if (r->predicate()) r->setPredicate(r->predicate()->withSubstitutionVariables(substitutionVariables));
    return r;
}

}  // namespace platform
