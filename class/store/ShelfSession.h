#pragma once
// The session as the store sees it: the account in use and the in-memory bookshelf the shelf screens
// show, which the store reloads when it changes the stored shelf. AppGlobalData (common) implements it.
// The account lives here, above the request layer, which cannot include it: a request reaches an account
// only through the login its owner gave it (loginInUse() below).
#include <memory>

#include "class/service/Login.h"
#include "class/service/Session.h"

class BookshelfManager;
class User;

class ShelfSession : public Session {
public:
    // Never null. Changed in place; the owner saves it.
    virtual std::shared_ptr<User> user() const = 0;
    virtual std::shared_ptr<BookshelfManager> bookshelfManager() const = 0;

    // Session::current() as a shelf session; null (logged) when there is none or it keeps no shelf.
    static std::shared_ptr<ShelfSession> current();
};

// The login in use now, as the value a request is given: its generation is taken before the account is
// read, so what is read is never newer than the generation it carries. No key while logged out.
Login loginInUse();
// Whether somebody is logged in now by a login made since `askedIn` (a logout alone is not): a login or
// registration answered after the person logged in another way meanwhile asks this, and the later
// login stands.
bool anotherLoginSince(LoginGeneration askedIn);
