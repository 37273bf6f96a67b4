#pragma once
// 清空缓存's deletion: the client's own cache folders, emptied on a worker so that a large cache never
// holds the window, one clearing at a time, its end heard on the main thread.
#include <functional>
#include <string>
#include <vector>

namespace cacheclearing {

// The folders a clearing removes: the common, comic, page and chapter caches and the chapter replies,
// every one inside the client's cache folder (the downloads, the book-city lists and the library stay).
std::vector<std::string> folders();

// Starts a clearing on a worker and runs `done` on the main thread once the folders are gone. Answers
// false, and starts nothing, while one is under way: a second press never runs a second deletion.
// Called on the main thread.
bool start(std::function<void()> done);
bool underway();

// Removes the folders, blocking: a link among them goes as the link, nothing it points at is touched.
// Never on the main thread (checked), nor on a folder outside the client's cache folder (checked).
void removeFolders();

// Runs on the worker just before the folders go (tests hold the deletion there).
void setBeforeRemovalForTests(std::function<void()> hook);

}  // namespace cacheclearing
