#pragma once
// Shared class operations used across the system. Each section has its own source file.
#include <cstdint>
#include <memory>
#include <optional>
#include <string>

class Utility {
public:
    Utility() = delete;

    // ===================== Directories, files, network and device (UtilityFiles.cpp) =====================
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

    // The service's web host reachable over mobile data or Wi-Fi ("没有网络" is logged when not).
    static bool isExistenceNetwork();
    static bool isExistenceWifi();  // reachable over Wi-Fi only

    // A new random identifier: 36 upper-case hexadecimal characters in the 8-4-4-4-12 grouping.
    static std::string generateUUID();
    static uint64_t totalDiskSpace();  // bytes of the file system holding the sandbox
    static uint64_t freeDiskSpace();
    static double fileSizeOfDir(const std::string& path);  // MiB of every file under the directory

    // ===================== Alerts, notices and view factories (UtilityAlerts.cpp) =====================

    // ===================== end of sections =====================
};
