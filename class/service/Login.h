#pragma once
// The login a request speaks for, as a value: its generation, its key and its user id. A request is
// given one when it is made (HttpBaseService::setLogin); its address and form take the key from it and
// nothing else, and each send's reply is judged by the login that send carried. The request layer
// cannot read the account in use: only the layers above the store can make the login in use
// (class/store/LoginInUse.h), so a request speaks only for an account its owner gave it.
#include <optional>
#include <string>
#include <utility>

#include "class/service/LoginGeneration.h"

class Login {
public:
    // No login at all: no key, no user id, and a generation that is never the one in use. What a
    // request carries unless its owner gives it one.
    Login() = default;
    // A logged-in account when `key` is set (any text, the empty one too), else the logged-out state of
    // that generation.
    Login(LoginGeneration generation, std::optional<std::string> key, std::optional<std::string> userId)
        : generation_(generation), key_(std::move(key)), userId_(std::move(userId)) {
        if (!key_) userId_.reset();
    }

    LoginGeneration generation() const { return generation_; }
    // The login key, none when logged out: a request sends "key" only when there is one.
    const std::optional<std::string>& key() const { return key_; }
    const std::optional<std::string>& userId() const { return userId_; }
    bool loggedIn() const { return key_.has_value(); }
    // Whether this is still the login in use (a logout, or any login since, ends it).
    bool isCurrent() const { return generation_.isCurrent(); }
    // The account as one text, for records kept for an account: "id:<user id>", "key:<key>" where it has
    // no id, "" when logged out.
    std::string account() const {
        if (!key_) return {};
        return userId_ && !userId_->empty() ? "id:" + *userId_ : "key:" + *key_;
    }

    friend bool operator==(const Login&, const Login&) = default;

private:
    LoginGeneration generation_;
    std::optional<std::string> key_;
    std::optional<std::string> userId_;
};
