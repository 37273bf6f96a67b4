#pragma once
// The screens a feature opens that belong to a feature above it. A screen may only know the modules
// below its own, so it asks here for the other screen by what it needs; the module that owns that
// screen fills the entry when the shell starts (one register...Routes function per owning module).
//
// Each call makes the screen, not yet shown, with the values the caller gives it set: the caller pushes
// or presents it as it did before. A route nobody registered logs an error and answers null (or ""),
// and the caller then shows nothing.
//
// Main thread only.
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>

namespace platform {
class ViewController;
}  // namespace platform

class ComicInfoDTO;
class changeUserPhotoDelegate;

class Routes {
public:
    using Screen = std::shared_ptr<platform::ViewController>;
    using Text = std::optional<std::string>;

    // ---- Calls

    // The detail page of a comic (detail).
    static Screen comicDetail(const std::shared_ptr<ComicInfoDTO>& comic);
    // The month-ticket page of a comic (detail).
    static Screen monthTicket(const std::shared_ptr<ComicInfoDTO>& comic);
    // The reader at a comic, chapter and page (reader); null too when the reader cannot be made.
    static Screen reader(const Text& comicId, const Text& chapterId, const Text& pageId);
    // The paged comic list of one argument (book city), e.g. ("作者名", "author", encoded name); isAuthor
    // and isCategory are the list's flags of the same names.
    static Screen comicList(const std::string& title, const std::string& argName, const std::string& argValue,
                            bool isAuthor, bool isCategory);
    // The login page (account) in the given state, telling its analytics which page asked.
    static Screen signIn(int32_t state, uint64_t previousPageType);
    // The daily sign-in page (account).
    static Screen signCalendar();
    // The page that changes the reader's name and avatar (account); the delegate hears of a new avatar.
    static Screen userInfo(const std::weak_ptr<changeUserPhotoDelegate>& delegate);

    // Not a screen, but the book city's knowledge a detail page shows: the names of a comma-separated
    // list of category ids, joined by spaces ("" unregistered).
    static std::string categoryNamesOf(const std::string& ids);

    // ---- The table the owners fill
    struct Table {
        std::function<Screen(const std::shared_ptr<ComicInfoDTO>&)> comicDetail;
        std::function<Screen(const std::shared_ptr<ComicInfoDTO>&)> monthTicket;
        std::function<Screen(const Text&, const Text&, const Text&)> reader;
        std::function<Screen(const std::string&, const std::string&, const std::string&, bool, bool)> comicList;
        std::function<Screen(int32_t, uint64_t)> signIn;
        std::function<Screen()> signCalendar;
        std::function<Screen(const std::weak_ptr<changeUserPhotoDelegate>&)> userInfo;
        std::function<std::string(const std::string&)> categoryNamesOf;
    };
    static Table& table();
};
