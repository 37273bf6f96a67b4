#pragma once
// Tests set the account's login key directly (a logged-in or logged-out account to start from) through
// this maker; the program's code stores a key only through the login's road (class/model/LoginKey.h).
#include <optional>
#include <string>

#include "class/model/LoginKey.h"

struct LoginKeyForTests {
    static LoginKey make(std::optional<std::string> text) { return LoginKey(std::move(text)); }
};

namespace kuvtest {
inline LoginKey loginKey(std::optional<std::string> text) { return LoginKeyForTests::make(std::move(text)); }
}  // namespace kuvtest
