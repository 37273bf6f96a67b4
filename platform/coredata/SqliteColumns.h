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
int bindValue(sqlite3_stmt* st, int index, const Value& v);
// A column as the store reads it for the attribute's type.
Value readColumn(sqlite3_stmt* st, int col, AttributeType type);

}  // namespace platform::detail
