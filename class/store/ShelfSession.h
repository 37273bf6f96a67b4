#pragma once
// The session as the store sees it: also the in-memory bookshelf the shelf screens show, which the store
// reloads when it changes the stored shelf. AppGlobalData (common) implements it.
#include <memory>

#include "class/service/Session.h"

class BookshelfManager;

class ShelfSession : public Session {
public:
    virtual std::shared_ptr<BookshelfManager> bookshelfManager() const = 0;

    // Session::current() as a shelf session; null (logged) when there is none or it keeps no shelf.
    static std::shared_ptr<ShelfSession> current();
};
