#pragma once
// Files of ours found damaged and kept beside (platform/foundation/DamagedFiles.h) are told to the
// person, each file once: those the launch read, by the launch, and one found later, when it is kept.
namespace keptbeside {

// The settings (or any other file of ours but the store's and the login's) could not be read: they
// start anew and the file is kept beside (title "提示").
inline constexpr const char* kSettingsUnreadableText = "设置信息已损坏，已恢复为默认设置";
// The store's file could not be read: it is kept beside and a new store starts empty (title "提示").
inline constexpr const char* kStoreUnreadableText = "书架、阅读记录和下载记录的文件已损坏，已另存备份并重新开始";

// Main thread. Takes the files noted and not told yet and tells them: the store's (its file and journal)
// in the store's words, any other but the login's (whose reader tells of it) in the settings' words;
// one notice for each of the two at most.
void tellFilesKept();
// Has a file noted from now on told on the main thread as soon as it is kept.
void tellFilesKeptFromNowOn();

}  // namespace keptbeside
