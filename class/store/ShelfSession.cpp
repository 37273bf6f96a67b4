#include "class/store/ShelfSession.h"

#include "platform/foundation/Log.h"

std::shared_ptr<ShelfSession> ShelfSession::current() {
    auto session = Session::current();
    if (!session) return nullptr;
    auto shelf = std::dynamic_pointer_cast<ShelfSession>(session);
    if (!shelf) platform::log(platform::LogLevel::Error, "ShelfSession: the session keeps no shelf");
    return shelf;
}
