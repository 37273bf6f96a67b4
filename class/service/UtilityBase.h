#pragma once
// The part of Utility that needs nothing above the request layer: where the system keeps its files and
// the file-system calls every subsystem uses, the cache of raw chapter replies and the comic update
// records. The request layer and the store call it directly; above them Utility (class/common) adds the
// alerts, views and texts, and every Utility::x() of these still works through it.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "class/service/Login.h"

namespace platform {
class Value;
}  // namespace platform

class UtilityBase {
public:
    UtilityBase() = delete;

    // ===================== Directories, files, network and device (class/service/UtilityFiles.cpp) =====================
    // Paths are composed again on every call (nothing is cached) and nothing here creates anything,
    // except the create… operations and appTmpDirectory. Directory paths end with "/" unless noted.
    // An empty text stands for a directory the platform cannot report. Callable from any thread.

    static std::string getAppHomeDirectory();          // the sandbox root, no trailing "/"
    static std::string getDocumentDirectory();         // [Documents]/
    static std::string getCacheDirectory();            // [Caches], no trailing "/"
    static std::string applicationSupportDirectory();  // [Application Support]/
    static std::string userDataDirectory();            // [Documents]/[bundle id]/userData/
    static std::string supportDataDirectory();         // [Application Support]/[bundle id]/SupportData/
    // The offline comic directory: SupportData/ComicBook/, or appCache/ComicBook/ on a system whose
    // version text begins with "4" or is "5.0".
    static std::string comicBookDirectory();
    static std::string appCacheDirectory();        // [Caches]/appCache/
    static std::string commonCacheDirectory();     // [Caches]/appCache/common/
    static std::string chapterCacheDirectory();    // [Caches]/appCache/chapter/
    static std::string comicCacheDirectory();      // [Caches]/appCache/comic/
    static std::string pageCacheDirectory();       // [Caches]/appCache/page/
    static std::string bookCityCacheDirectory();   // [Caches]/appCache/bookCity/
    // Creates [tmp]/comicTmpCache (tried twice) and answers its path, no trailing "/".
    static std::string appTmpDirectory();
    static void removeTmpDir();

    // Start-up creates these when missing; the support data directory is excluded from backup once,
    // right after it is made.
    static void createUserDataDirectory();
    static void createSupportDataDirectory();
    static void createComicBookDirectory();

    static bool isFileExist(const std::string& path);  // a file or a directory
    static void createDir(const std::string& path);    // with intermediate directories; silent
    static void deleteDir(const std::string& path);    // the file or the directory with its contents; silent
    // Mark an existing item as excluded from backup; false when it does not exist or marking fails.
    static bool addSkipBackupAttributeForIos51AndLaterToItemAtURL(const std::string& path);
    static bool addSkipBackupAttributeForIos501ToItemAtURL(const std::string& path);
    // Whether an item carries the exclusion mark (either form).
    static bool isExcludedFromBackup(const std::string& path);

    // The service's web host reachable over mobile data or Wi-Fi ("没有网络" is logged when not), and
    // the service's own address not known to refuse connections (refused: offline until a reply or
    // the monitor's probe finds it back).
    static bool isExistenceNetwork();
    static bool isExistenceWifi();  // reachable over Wi-Fi only (offline as above)

    // A new random identifier: 36 upper-case hexadecimal characters in the 8-4-4-4-12 grouping.
    static std::string generateUUID();
    static uint64_t totalDiskSpace();  // bytes of the file system holding the sandbox
    static uint64_t freeDiskSpace();
    static double fileSizeOfDir(const std::string& path);  // MiB of every file under the directory

    // ===================== Chapter reply cache (class/service/UtilityChapterCache.cpp) =====================
    // Raw chapter replies below [Caches]/appCache/comicJson/: one directory per comic, one file per
    // chapter named by its id. A comic or chapter id that is empty or could leave its directory ("..",
    // "/") names nothing: no path, no write, no removal. Callable from any thread.

    static std::string chapterJsonCacheDirectory();  // [Caches]/appCache/comicJson, no trailing "/"
    // The comic's directory, made with its intermediates when missing; none when it cannot be made.
    static std::optional<std::string> backChapterJsonCachePathWithComidID(const std::string& comicId);
    // The chapter's file in that directory (the directory made as above); none for unsafe ids.
    static std::optional<std::string> chapterJsonCacheFileWithComicID_chapterID(const std::string& comicId,
                                                                                const std::string& chapterId);
    // Advanced by every removal. A reply is written with the generation taken when it arrived: one
    // that arrived before a removal is not written after it, or it would bring back what the removal
    // dropped (the locked reply of a chapter bought since).
    static uint64_t chapterJsonCacheGeneration();
    // Writes the bytes to the chapter file, atomically; false when that fails or when the cache was
    // removed from since the generation `takenAt`.
    static bool createChapterJsonCacheFileWithComidID_withJsonName_withJsonData(
        const std::string& comicId, const std::string& chapterId, const std::string& bytes,
        std::optional<uint64_t> takenAt = std::nullopt);
    // The purge at launch, on a global queue: every entry (comic directory or chapter file) whose
    // modification is seven days (604800 s) old or more goes.
    static void checkChapterJsonCache();
    // The purge itself, on the calling thread, against the given time (seconds since 1970).
    static void purgeChapterJsonCacheOlderThanWeek(double now);
    // With a chapter id its file, without one the comic's whole directory; nothing when absent.
    static void removeJsonCacheWithComicId_withChapterID(const std::string& comicId,
                                                         const std::optional<std::string>& chapterId);
    static void removeJsonCacheDir();  // the whole cache
    // After a download: fetches each chapter's reply in turn on a global queue (blocking sends) and
    // caches every successful one; a failed chapter is skipped, and so is one already cached. Asked for
    // `login` (the one whose purchases unlock the chapters); nothing is cached once it has ended.
    static void downloadJsonSaveLocalCacheWithComicID_withChapterIDArr(const std::string& comicId,
                                                                       const std::vector<std::string>& chapterIds,
                                                                       const Login& login);

    // ===================== Comic update records (class/service/UtilityComicUpdate.cpp) =====================
    // "UpdateTimeArr" in the user defaults: maps of "comicID" and "chapterID", up to which chapter the
    // user has seen each comic's updates. Comic ids compare as texts (a number as its decimal text),
    // chapter ids as 64-bit whole numbers of their leading digits.

    // Whether some record is of the comic.
    static bool checkComicUpdateTimeInSandbox(const std::string& comicId);
    // True with no records at all, or when a record of the comic holds a smaller chapter number.
    static bool checkComicUpdateTimeChpaterInfoWithComicID_withChpaterID(const std::string& comicId,
                                                                          const std::string& chapterId);
    // The stored list, or Missing.
    static platform::Value backComicUpdateTimeInSandbox();
    // Removes the list (written through).
    static void removeComicUpdateTimeInSandbox();
    // Drops the comic's first record with a smaller chapter number and appends the new one (written
    // through); a record with an equal or greater number stays beside it.
    static void saveComicUpdateTimeChpaterInfoWithComicID_withChpaterID(const std::string& comicId,
                                                                         const std::string& chapterId);
    static constexpr const char* kUpdateTimeArrKey = "UpdateTimeArr";
};
