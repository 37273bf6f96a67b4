#pragma once
// How the store names its tables and columns and moves values in and out of SQLite, shared by the
// coordinator and the fetched-results listing (which reads a few columns through a connection of its own).

#include <sqlite3.h>

#include <string>

#include "platform/coredata/ManagedObjectModel.h"
#include "platform/foundation/Value.h"

namespace platform::detail {

// A table or column name as SQL takes it.
std::string quoteId(const std::string& name);
// Binds a value already converted to the column's type; the value must outlive the statement's step.
// Inline: a save runs it for every field of every row.
inline int bindValue(sqlite3_stmt* st, int index, const Value& v) {
    switch (v.type()) {
        case Value::Type::Text: {
            const std::string& t = v.text();
            return sqlite3_bind_text(st, index, t.data(), static_cast<int>(t.size()), SQLITE_STATIC);
        }
        case Value::Type::Int: return sqlite3_bind_int64(st, index, v.longLongValue());
        case Value::Type::Bool: return sqlite3_bind_int64(st, index, v.boolValue() ? 1 : 0);
        case Value::Type::Real: return sqlite3_bind_double(st, index, v.doubleValue());
        default: return sqlite3_bind_null(st, index);
    }
}
// A column as the store reads it for the attribute's type.
Value readColumn(sqlite3_stmt* st, int col, AttributeType type);

}  // namespace platform::detail
