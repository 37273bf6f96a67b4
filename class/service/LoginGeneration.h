#pragma once
// Which login a request, a sync's reply or an acknowledgement belongs to. A login's generation is a
// number of this process that changes at every login (of another account, of the same account again,
// or over another account without a logout) and at every ending of an account; a profile refresh that
// rewrites the same login's record keeps it. A reply is judged by it, never by the user id: after a
// logout and a login of the same account, what the first login asked for is no longer the login's.
#include <cstdint>
#include <optional>

class LoginGeneration {
public:
    // Names no login: never the one in use.
    LoginGeneration() = default;

    // The login in use now. Take it before reading anything of the account (its key, its rows), so
    // what is read is never newer than the generation it is filed under.
    static LoginGeneration current();
    // Starts a new login generation. Called once the stored account has changed: at every login and at
    // every ending of an account, so a stamp taken before the change names the previous login.
    static void advance();

    bool isCurrent() const { return number_ != 0 && number_ == current().number_; }
    uint64_t number() const { return number_; }
    friend bool operator==(const LoginGeneration&, const LoginGeneration&) = default;

private:
    explicit LoginGeneration(uint64_t number) : number_(number) {}
    uint64_t number_ = 0;
};

// Proof that the login a reply was asked in is still the one in use. Made only by check(), so a step
// that takes one (the store's apply of a sync's reply) cannot run on a reply nobody checked. Valid for
// the step that checked: it is taken on the store's queue right before the apply, and every ending and
// login queues its own work on that queue behind it.
class SameLogin {
public:
    static std::optional<SameLogin> check(LoginGeneration askedIn);
    LoginGeneration generation() const { return generation_; }

private:
    explicit SameLogin(LoginGeneration g) : generation_(g) {}
    LoginGeneration generation_;
};
