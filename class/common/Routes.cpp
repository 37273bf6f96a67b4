/*
 * Each static call looks up its entry in one shared table and runs it through a single helper,
 * which tests the entry first. The owning modules assign their entries through table(), and a call
 * reads the entry anew, so a later assignment takes effect from the next call.
 */
#include "class/common/Routes.h"

#include <utility>

#include "platform/foundation/Log.h"

namespace {

// Calls the entry, or logs which one is missing and answers the empty value: a screen whose owner is
// not linked in (a feature's own test) does nothing rather than crash.
template <typename Result, typename Entry, typename... Args>
Result call(const Entry& entry, const char* name, Args&&... args) {
    if (!entry) {
        platform::log(platform::LogLevel::Error, std::string("no route registered: ") + name);
        // A null pointer for the screens, an empty string for categoryNamesOf.
        return Result();
    }
    // An empty std::function would throw std::bad_function_call here; the test above keeps that
    // from happening.
    return entry(std::forward<Args>(args)...);
}

}  // namespace

Routes::Table& Routes::table() {
    // Made on the first use, be it a registration or a call, so it doesn't depend on the order in
    // which source files initialise their statics.
    static Table t;
    return t;
}

Routes::Screen Routes::comicDetail(const std::shared_ptr<ComicInfoDTO>& comic) {
    return call<Screen>(table().comicDetail, "comicDetail", comic);
}

Routes::Screen Routes::monthTicket(const std::shared_ptr<ComicInfoDTO>& comic) {
    return call<Screen>(table().monthTicket, "monthTicket", comic);
}

Routes::Screen Routes::reader(const Text& comicId, const Text& chapterId, const Text& pageId) {
    return call<Screen>(table().reader, "reader", comicId, chapterId, pageId);
}

Routes::Screen Routes::comicList(const std::string& title, const std::string& argName, const std::string& argValue,
                                 bool isAuthor, bool isCategory) {
    return call<Screen>(table().comicList, "comicList", title, argName, argValue, isAuthor, isCategory);
}

Routes::Screen Routes::signIn(int32_t state, uint64_t previousPageType) {
    return call<Screen>(table().signIn, "signIn", state, previousPageType);
}

Routes::Screen Routes::signCalendar() { return call<Screen>(table().signCalendar, "signCalendar"); }

Routes::Screen Routes::userInfo(const std::weak_ptr<changeUserPhotoDelegate>& delegate) {
    return call<Screen>(table().userInfo, "userInfo", delegate);
}

std::string Routes::categoryNamesOf(const std::string& ids) {
    return call<std::string>(table().categoryNamesOf, "categoryNamesOf", ids);
}
