#include "class/common/TabBarControllerReader.h"

#include "class/reader/ReadComicManager.h"
#include "platform/uikit/TabBarController.h"

bool presentVCWichComicID_withChapterID_withPageID(platform::TabBarController& tabBarController,
                                                   const std::optional<std::string>& comicId,
                                                   const std::optional<std::string>& chapterId,
                                                   const std::optional<std::string>& pageId) {
    auto reader = ReadComicManager::initReaderWithComicId_chapterId_pageId(comicId, chapterId, pageId);
    if (!reader) return false;
    return tabBarController.presentViewController(reader, true, [] {});
}
