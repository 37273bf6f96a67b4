#pragma once
// The object store's failure value. Store operations answer one instead of throwing.
#include <string>

namespace platform {

struct StoreError {
    enum class Code {
        None = 0,
        NoStore,         // the coordinator has no open store (missing, damaged or foreign file)
        CannotOpen,      // the file could not be opened or created
        NotAStore,       // the file is readable but is not one of our stores
        Migration,       // the model's tables could not be created or extended
        SQLite,          // a statement failed while reading or writing
        UnknownEntity,   // the model has no entity of that name
        UnknownKey,      // a predicate or sort descriptor names an attribute the entity lacks
        ObjectNotFound,  // an object id names nothing in the context, its ancestors or the store
        NoCoordinator,   // the context chain ends without a coordinator
        InvalidArgument,
    };

    Code code = Code::None;
    std::string message;

    bool ok() const { return code == Code::None; }
    bool failed() const { return code != Code::None; }
    // "<code name>: <message>", the text written to the log.
    std::string description() const;

    static StoreError make(Code c, std::string msg) { return StoreError{c, std::move(msg)}; }
};

}  // namespace platform
