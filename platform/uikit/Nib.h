#pragma once
// Interface files are builder functions: each makes its views, sets their tags and wires outlets and
// actions to its owner. Builders are registered by nib name (usually by a static NibRegistration in the
// owner's source file) and loaded by name.
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace platform {

class View;

class NibRegistry {
public:
    // Builds the nib's top-level objects for an owner (may be null). The owner's type is known to the
    // builder, which casts it with std::static_pointer_cast.
    using Builder = std::function<std::vector<std::shared_ptr<View>>(const std::shared_ptr<void>& owner)>;

    static void registerNib(const std::string& name, Builder builder);
    static void unregisterNib(const std::string& name);
    static bool hasNib(const std::string& name);
    // The top-level objects; empty when no nib of that name is registered.
    static std::vector<std::shared_ptr<View>> loadNibNamed(const std::string& name,
                                                           const std::shared_ptr<void>& owner = nullptr);
    // The first top-level object as T (null when missing or of another type).
    template <class T>
    static std::shared_ptr<T> firstObject(const std::string& name, const std::shared_ptr<void>& owner = nullptr) {
        auto objects = loadNibNamed(name, owner);
        return objects.empty() ? nullptr : std::dynamic_pointer_cast<T>(objects.front());
    }
};

// Registers a builder at start-up: `static NibRegistration reg("LoadingFailView", build);`
struct NibRegistration {
    NibRegistration(const std::string& name, NibRegistry::Builder builder) {
        NibRegistry::registerNib(name, std::move(builder));
    }
};

}  // namespace platform
