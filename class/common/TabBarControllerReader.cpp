/*
 * Opens the reader in two steps, making the screen through its route and presenting it from the
 * tab bar controller, and answers false when either step fails.
 */
#include "class/common/TabBarControllerReader.h"

#include "class/common/Routes.h"
#include "platform/uikit/TabBarController.h"

bool presentVCWichComicID_withChapterID_withPageID(platform::TabBarController& tabBarController,
                                                   const std::optional<std::string>& comicId,
                                                   const std::optional<std::string>& chapterId,
                                                   const std::optional<std::string>& pageId) {
    auto reader = Routes::reader(comicId, chapterId, pageId);
    // An unregistered reader route ends here too.
    if (!reader) return false;
    return tabBarController.presentViewController(reader, true, [] {});
}
