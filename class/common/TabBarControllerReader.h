#pragma once
// An operation added to the tab bar controller: opens the reader at a comic, chapter and page by
// presenting it modally from the tab bar controller.
#include <optional>
#include <string>

namespace platform {
class TabBarController;
}

// Asks the reader route (Routes::reader) for the reading screen and presents it with animation. Answers whether a
// screen was presented: nothing is shown when no reader could be made or the tab bar controller
// already presents a screen.
bool presentVCWichComicID_withChapterID_withPageID(platform::TabBarController& tabBarController,
                                                   const std::optional<std::string>& comicId,
                                                   const std::optional<std::string>& chapterId,
                                                   const std::optional<std::string>& pageId);
