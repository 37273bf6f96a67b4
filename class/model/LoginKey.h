#pragma once
// A login key on its way into the account record (User::setKey). Only the login's road makes one:
// Utility's storing of a login reply (which ends the account logged in, starts a new login and drops
// the copies kept for the previous one) and its renewal of the login in use (which never logs anybody
// in). A way in that stored a key by itself, skipping all that, does not compile. Tests make theirs
// with tests/support/LoginKeyForTests.h.
#include <optional>
#include <string>
#include <utility>

class LoginKey {
public:
    const std::optional<std::string>& text() const { return text_; }

private:
    explicit LoginKey(std::optional<std::string> text) : text_(std::move(text)) {}
    std::optional<std::string> text_;

    friend class Utility;
    friend struct LoginKeyForTests;
};
