#pragma once
// Files and the application's sandbox. Errors are values: nothing throws.
#include <cstdint>
#include <functional>
#include <initializer_list>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace platform {

// The sandbox: one root directory ($KUV_HOME, else $XDG_DATA_HOME/kuv, else ~/.local/share/kuv) with
// Documents, Library/Caches, Library/Application Support and tmp. Tests set their own root.
// Each directory is made when asked for if it is missing; no path answered here ends with '/'.
class Sandbox {
public:
    static std::string root();
    static void setRoot(const std::string& path);  // makes the standard directories
    static std::string documents();
    static std::string caches();              // Library/Caches
    static std::string applicationSupport();  // Library/Application Support
    static std::string temporary();           // tmp
    static std::string library();             // Library
    static std::string preferences();         // Library/Preferences (the user defaults' file)
    // The root a fresh process would use (from the environment), ignoring setRoot.
    static std::string defaultRoot();
    // Changes on every setRoot (also to the same path): holders of sandbox files reload on a change.
    static uint64_t generation();
};

// The program's bundle: resources folder, identifier and version keys.
class Bundle {
public:
    static std::string resourcesPath();  // $KUV_RESOURCES, else <source>/resources, else next to the program
    static void setResourcesPath(const std::string& path);
    static std::string pathForResource(const std::string& name, const std::string& ext);  // "" if absent
    static std::string identifier();      // "com.kuv.comic" by default
    static std::string shortVersion();    // CFBundleShortVersionString
    static std::string buildVersion();    // CFBundleVersion
    // All three come from Info.json in the resources folder ("CFBundleIdentifier",
    // "CFBundleShortVersionString", "CFBundleVersion"); absent ones are "com.kuv.comic", "1.0", "1".
};

struct FileInfo {
    std::string name;  // last path component
    std::string path;
    bool isDirectory = false;
    uint64_t size = 0;
    double modified = 0;  // seconds since 1970
};

namespace files {
std::string join(const std::string& a, const std::string& b);  // path join with one '/'
// The one way a name from outside (an id in a server's reply) becomes part of a path: the entry
// dir/<id><suffix>, or nullopt when the id cannot name one entry of dir of its own. Refused: empty,
// "." and "..", a leading '.' (the folder's hidden temporary files), '/', NUL, a name longer than a
// file name may be, and `reserved`, the names the folder keeps for its own files (compared with id +
// suffix, whole and case for case).
std::optional<std::string> joinId(const std::string& dir, std::string_view id, std::string_view suffix = {},
                                  std::initializer_list<std::string_view> reserved = {});
bool isSafeId(std::string_view id, std::string_view suffix = {}, std::initializer_list<std::string_view> reserved = {});
// Below the sandbox root the client touches only its own files, through no symbolic link: every
// function here opens the folders on the way from the root one by one without following a link (a link
// or a file standing for one fails the call), then works relative to the folder it opened, so a link
// swapped in meanwhile is not followed either. A link below the root is not one of the client's files:
// it is not read, listed, copied or answered as there; removing it removes the link. Paths outside the
// sandbox are the person's own and are taken as they are.
bool exists(const std::string& path);
bool isDirectory(const std::string& path);
// mkdir -p; true when it exists afterwards. Below the sandbox root every folder on the way must be a
// folder of its own: a symbolic link (or a file) there fails it, and nothing is made where a link points.
bool makeDirectories(const std::string& path);
bool removeAll(const std::string& path);        // recursive; true when gone afterwards
bool removeFile(const std::string& path);
bool rename(const std::string& from, const std::string& to);  // replaces an existing file at `to`
// Copies a file or a whole directory; fails when something (a link included) already exists at `to`,
// at a link at `from` below the sandbox root, and at a link met inside a copied directory.
bool copy(const std::string& from, const std::string& to);
// Whole file as bytes; below the sandbox root only a regular file (no link, no pipe) is read.
std::optional<std::string> read(const std::string& path);
// For a library that opens a file by its path itself (the store's database): walks the folders on the
// way as the calls above do (none is made) and answers the path through the folder opened, every link above the
// sandbox root resolved, so that the library's own refusal of links (SQLite's no-follow flag) meets
// only a link planted at the file. Nothing when a link or a file stands on the way or a link at the file.
std::optional<std::string> pathForOpening(const std::string& path);
// Atomic: writes a temporary file beside it, fsyncs, renames over the old one. A failed write keeps
// the old file. Below the sandbox root it fails, writing nothing, when a symbolic link stands for a
// folder on the way (a link at the file itself is replaced, never written through).
// mode: permission bits of a new file. durable = false skips the two fsyncs (several
// milliseconds each): the file is still never half written, but a power cut may lose the latest
// write; meant for caches and for settings written often.
bool writeAtomic(const std::string& path, const std::string& bytes, unsigned mode = 0644, bool durable = true);
// A folder of the sandbox kept open while many files are written into it (a chapter's pages): the walk
// from the root is made once, when it is opened, and each file is then written as writeAtomic writes,
// relative to the open folder. Right before a written file takes its name the folder must still stand
// where it was opened, by the kernel's own name for the open folder: one removed, moved away, or with a
// link swapped in for it or for any folder above it fails the write, and its temporary file goes. The
// descriptor is closed when the last holder lets go.
class KeptFolder : public std::enable_shared_from_this<KeptFolder> {
public:
    // Below the sandbox root only (made first when `make`); nothing when a link or a file stands on the
    // way, or the folder is outside the sandbox.
    static std::shared_ptr<KeptFolder> open(const std::string& dir, bool make);
    ~KeptFolder();
    KeptFolder(const KeptFolder&) = delete;
    KeptFolder& operator=(const KeptFolder&) = delete;
    const std::string& path() const { return path_; }
    // writeAtomic of `file`, which must be an entry of this folder (path() + "/" + a name without '/'
    // that does not begin with '.'); false for any other path.
    bool writeAtomic(const std::string& file, const std::string& bytes, unsigned mode = 0644,
                     bool durable = true) const;

    // A file of the folder written piece by piece (a picture as it arrives from the network): a
    // temporary file until commit() gives it its name as writeAtomic does (the folder checked in place
    // first, no sync to disk waited for). Dropped uncommitted, the temporary goes: a file is whole or
    // absent. Not a save the exit waits for until commit: a process ended meanwhile leaves only the
    // temporary, which removeStaleTemporaries takes.
    class NewFile {
    public:
        ~NewFile();
        NewFile(const NewFile&) = delete;
        NewFile& operator=(const NewFile&) = delete;
        // Appends the bytes. False once a write failed (a full disk): the file can then only be dropped.
        bool write(std::string_view bytes);
        // The first bytes written (up to 64): enough to tell what the file holds.
        const std::string& head() const { return head_; }
        bool failed() const { return failed_; }
        // Puts the file in place; false (nothing left behind) when a write failed or the folder moved.
        bool commit();

    private:
        friend class KeptFolder;
        NewFile(std::shared_ptr<const KeptFolder> folder, int fd, std::string tmp, std::string name, bool injected);
        void drop();
        std::shared_ptr<const KeptFolder> folder_;
        int fd_ = -1;
        std::string tmp_, name_, head_;
        bool failed_ = false;
        bool injected_ = false;  // a full disk set by setWriteFailureForTests
    };
    // A new file for `file`, an entry of this folder as for writeAtomic; nothing when it cannot be made.
    std::unique_ptr<NewFile> newFile(const std::string& file, unsigned mode = 0644) const;

private:
    // The entry's name, when `file` is an entry of this folder writeAtomic may write.
    std::optional<std::string> entryName(const std::string& file) const;
    bool stillInPlace() const;
    KeptFolder(int fd, std::string path, std::string where);
    int fd_ = -1;
    std::string path_;   // as the caller named it
    std::string where_;  // as the kernel named it when it was opened
};
// Removes writeAtomic's own temporaries (AtomicTemporary.h) a process killed mid-write left in a folder
// and its subfolders down to `depth` levels, no link followed, those changed before `before` (seconds
// since 1970) by more than the file clock's slack: a write of this run that is still going keeps its own. Answers how many went.
size_t removeStaleTemporaries(const std::string& dir, int depth, double before);
// For a folder handed to a library that opens the files in it by their paths itself (the page engine's
// storage): removes every symbolic link found in it and its subfolders down to `depth` levels, none
// followed, so that what the library writes there stays there. Answers how many went.
size_t removeLinksWithin(const std::string& dir, int depth);
// A folder of the sandbox to hand to such a library (the web engine's storage, the desktop libraries'
// caches): made through no symbolic link, cleared of links inside (as above), and answered as the kernel
// names it. Nothing when a link or a file stands for it or for a folder on the way: the library must
// then not be given it.
std::optional<std::string> folderForLibrary(const std::string& dir);
// Tests: a full disk. While set, a writeAtomic whose path the predicate accepts writes part of its bytes
// to the temporary file and then fails as a write on a full file system does (the temporary file is
// removed, the old file stays). An empty predicate ends it.
void setWriteFailureForTests(std::function<bool(const std::string& path)> fails);
// Tests: a disk of a given size. While set, the writes of this module (writeAtomic, KeptFolder::writeAtomic,
// makeReserveFile, removeFile) draw on it as on a file system that has `freeBytes` bytes and
// `freeFiles` new files left: a new file takes one of the files, its bytes take space, a file replaced
// or removed gives both back. A write that finds too little fails as on a full file system (ENOSPC:
// part of the bytes written, the temporary removed, the old file kept); freeSpace answers what is left.
// A test gives room back by setting the disk again. Nothing: the real disk again.
struct TestDisk {
    uint64_t freeBytes = 0;
    uint64_t freeFiles = 0;
};
void setDiskForTests(std::optional<TestDisk> disk);
std::optional<TestDisk> diskForTests();
// The errno of the calling thread's last failed writeAtomic, makeReserveFile or overwriteInPlace
// (ENOSPC or EDQUOT: for want of space), 0 after one that succeeded.
int lastWriteError();
// Writes `bytes` at `offset` into the file as it stands, not a new one: it needs no new file (inode)
// and, within the file's size, no new space, so it can be done on a full disk. False when the file is
// missing, is no regular file of its own, or the bytes would reach past its end. Synced to disk.
bool overwriteInPlace(const std::string& path, uint64_t offset, std::string_view bytes);
// A file of `bytes` bytes of space taken now (allocated, not sparse), made atomically: space set aside
// while there is some, to be given back (removeFile) when it is needed.
bool makeReserveFile(const std::string& path, uint64_t bytes);
// Cuts such a file down to `bytes` bytes in place, giving the rest of its space back: a part of the
// reserve handed over without the rest. False when it is no regular file of its own or is smaller.
bool shrinkReserveFile(const std::string& path, uint64_t bytes);
// Tests: a folder swapped for a link while the client works in it. Called each time a walk below the
// sandbox root has opened a folder `dir` on its way, before going on in it, and each time a write into
// a KeptFolder begins (`dir` its path). An empty function ends it.
void setFolderReachedForTests(std::function<void(const std::string& dir)> reached);
std::vector<FileInfo> list(const std::string& dir);  // immediate children, sorted by name
std::optional<FileInfo> info(const std::string& path);
// Sets the time of the file itself, never of what a symbolic link points at; below the sandbox root it
// fails when a link stands for a folder on the way.
bool setModified(const std::string& path, double secondsSince1970);
uint64_t directorySize(const std::string& path);  // recursive: bytes of regular files, links not followed
uint64_t freeSpace(const std::string& path);   // bytes available on that file system; 0 on error
// New files (inodes) that can still be made on that file system; 0 on error, UINT64_MAX when it
// counts none.
uint64_t freeFiles(const std::string& path);
uint64_t totalSpace(const std::string& path);  // size of that file system in bytes; 0 on error
// Path texts split as the platform does: "/a/b/" -> "b" and "/a"; "/" -> "/" and "/"; "a" -> "a" and "".
std::string lastPathComponent(const std::string& path);
std::string deletingLastPathComponent(const std::string& path);
std::string pathExtension(const std::string& path);  // "b.tar.gz" -> "gz"; ".profile" and "b" -> ""
}  // namespace files

}  // namespace platform
