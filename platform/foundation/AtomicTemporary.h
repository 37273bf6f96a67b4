#pragma once
// The temporary files of files::writeAtomic are named kTemporaryPrefix and six letters or digits, a
// name no other program gives its files; files::removeStaleTemporaries removes only regular files of
// exactly that name, and follows no symbolic link (the folder it is given included: a linked folder is
// not entered, a link bearing that name stays).
#include <string_view>

namespace platform::files {

inline constexpr std::string_view kTemporaryPrefix = ".kuv-tmp.";
bool isOwnTemporary(std::string_view name);

}  // namespace platform::files
