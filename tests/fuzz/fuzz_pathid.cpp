// The checked join of a server's id into a folder: whatever the id, an answered path is one entry of
// the folder, named id + suffix, never "." or "..", hidden, nested or one of the folder's own names.
// The first byte picks the suffix; the rest is the id.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "platform/foundation/Files.h"

namespace {
void check(bool ok) {
    if (!ok) std::abort();
}
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size == 0) return 0;
    static const std::string_view suffixes[] = {"", ".png", ".txt", ""};
    const std::string_view suffix = suffixes[data[0] & 3];
    const std::string_view id(reinterpret_cast<const char*>(data + 1), size - 1);
    const std::string dir = "/sandbox/ComicBook/7";
    auto path = platform::files::joinId(dir + "/", id, suffix, {"chapterInfo.txt", "comicInfo.txt"});
    check(path.has_value() == platform::files::isSafeId(id, suffix, {"chapterInfo.txt", "comicInfo.txt"}));
    if (!path) return 0;
    check(path->compare(0, dir.size() + 1, dir + "/") == 0);
    const std::string name = path->substr(dir.size() + 1);
    check(name == std::string(id) + std::string(suffix));
    check(!name.empty() && name.size() <= 255 && name[0] != '.');
    check(name.find('/') == std::string::npos && name.find('\0') == std::string::npos);
    check(name != "chapterInfo.txt" && name != "comicInfo.txt");
    check(platform::files::lastPathComponent(*path) == name);
    check(platform::files::deletingLastPathComponent(*path) == dir);
    return 0;
}
