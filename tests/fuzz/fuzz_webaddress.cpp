// The web views' address rule. The service's addresses that pass are http or https with a host, or
// "about:blank", and hold no space or control character; a file address passes only for the client,
// and then resolves inside the package's resources or the sandbox (a sandbox with a link to "/" and
// to a file outside, so that escapes are there to be found).
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "platform/foundation/Files.h"
#include "platform/net/WebAddress.h"

namespace {
void check(bool ok) {
    if (!ok) std::abort();
}
std::string lower(std::string_view s) {
    std::string out(s);
    for (char& c : out)
        if (c >= 'A' && c <= 'Z') c = char(c - 'A' + 'a');
    return out;
}
bool within(const std::string& path, const std::string& root) {
    char real[4096];
    if (!::realpath(root.c_str(), real)) return false;
    const std::string top(real);
    return path == top || path.rfind(top + "/", 0) == 0;
}
}  // namespace

// A fixed place, so that seeds can name its files; made afresh for each run and removed at its end.
constexpr const char* kTop = "/tmp/kuv-fuzz-webaddress";

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    platform::files::removeAll(kTop);
    std::atexit([] { platform::files::removeAll(kTop); });
    const std::string tmpl = kTop;
    const std::string root = tmpl + "/home";
    platform::Sandbox::setRoot(root);
    platform::files::writeAtomic(root + "/Documents/a.html", "<title>a</title>");
    platform::files::writeAtomic(tmpl + "/outside.html", "<title>out</title>");
    (void)::symlink("/", (root + "/Documents/top").c_str());
    (void)::symlink((tmpl + "/outside.html").c_str(), (root + "/Documents/out.html").c_str());
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string_view url(reinterpret_cast<const char*>(data), size);
    const bool service = platform::webAddressAllowed(url, platform::WebAddressOrigin::Service);
    const bool client = platform::webAddressAllowed(url, platform::WebAddressOrigin::Client);
    const std::string low = lower(url);
    if (service) {
        check(client);
        check(low == "about:blank" || ((low.rfind("http://", 0) == 0 && low.size() > 7) ||
                                       (low.rfind("https://", 0) == 0 && low.size() > 8)));
        for (unsigned char c : url) check(c > 0x20 && c != 0x7F);
    }
    const auto file = platform::webClientFilePath(url);
    if (client && !service) {
        check(low.rfind("file:", 0) == 0 && file.has_value());
    }
    if (file) {
        check(low.rfind("file:", 0) == 0);
        check(within(*file, platform::Bundle::resourcesPath()) || within(*file, platform::Sandbox::root()));
        char real[4096];
        check(::realpath(file->c_str(), real) && *file == real);
    }
    return 0;
}
