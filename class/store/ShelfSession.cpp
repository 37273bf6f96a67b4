/*
 * Narrows the current session to a shelf session and reads from it the login that a request is
 * given.
 */
#include "class/store/ShelfSession.h"

#include "class/model/User.h"
#include "platform/foundation/Log.h"

std::shared_ptr<ShelfSession> ShelfSession::current() {
    auto session = Session::current();
    // No session gives null without a log line; only a session of another kind is logged.
    if (!session) return nullptr;
    auto shelf = std::dynamic_pointer_cast<ShelfSession>(session);
    if (!shelf) platform::log(platform::LogLevel::Error, "ShelfSession: the session keeps no shelf");
    return shelf;
}

Login loginInUse() {
    const LoginGeneration generation = LoginGeneration::current();
    auto session = ShelfSession::current();
    auto user = session ? session->user() : nullptr;
    if (!user || !user->isLogin()) return Login(generation, std::nullopt, std::nullopt);
    // A logged-in user without a key gets an empty one, not the nullopt of a logged-out person.
    return Login(generation, user->key().value_or(std::string()), user->userId());
}

bool anotherLoginSince(LoginGeneration askedIn) { return !askedIn.isCurrent() && loginInUse().loggedIn(); }
