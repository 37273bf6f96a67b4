#include "platform/net/WebAddress.h"

#include <climits>
#include <cstdlib>

#include "platform/foundation/Files.h"
#include "platform/foundation/Text.h"

namespace platform {

namespace {

char lowerAscii(char c) { return c >= 'A' && c <= 'Z' ? char(c - 'A' + 'a') : c; }

bool isAlpha(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }

// The scheme in lower case, or "" when the address does not start with a well-formed one.
std::string schemeOf(std::string_view url) {
    size_t colon = url.find(':');
    if (colon == std::string_view::npos || colon == 0 || !isAlpha(url[0])) return {};
    std::string scheme;
    for (size_t i = 0; i < colon; ++i) {
        char c = url[i];
        if (!(isAlpha(c) || (c >= '0' && c <= '9') || c == '+' || c == '-' || c == '.')) return {};
        scheme += lowerAscii(c);
    }
    return scheme;
}

std::optional<std::string> resolved(const std::string& path) {
    if (path.empty()) return std::nullopt;
    char buffer[PATH_MAX];
    if (!::realpath(path.c_str(), buffer)) return std::nullopt;
    return std::string(buffer);
}

bool inside(const std::string& path, const std::string& root) {
    auto top = resolved(root);
    if (!top) return false;
    if (*top == "/") return false;  // a root of "/" would hold every file
    return path == *top || (path.size() > top->size() && path.compare(0, top->size(), *top) == 0 &&
                            path[top->size()] == '/');
}

}  // namespace

std::optional<std::string> webClientFilePath(std::string_view url) {
    for (unsigned char c : url)
        if (c <= 0x20 || c == 0x7F) return std::nullopt;
    if (schemeOf(url) != "file") return std::nullopt;
    std::string_view rest = url.substr(5);
    if (rest.substr(0, 2) != "//") return std::nullopt;
    rest.remove_prefix(2);
    size_t slash = rest.find('/');
    if (slash == std::string_view::npos) return std::nullopt;
    std::string host(rest.substr(0, slash));
    for (char& c : host) c = lowerAscii(c);
    if (!host.empty() && host != "localhost") return std::nullopt;  // another machine's file
    rest.remove_prefix(slash);
    rest = rest.substr(0, rest.find_first_of("?#"));
    const std::string path = text::percentDecode(rest);
    if (path.find('\0') != std::string::npos) return std::nullopt;
    auto real = resolved(path);
    if (!real) return std::nullopt;
    if (inside(*real, Bundle::resourcesPath()) || inside(*real, Sandbox::root())) return real;
    return std::nullopt;
}

bool webAddressAllowed(std::string_view url, WebAddressOrigin origin) {
    for (unsigned char c : url)
        if (c <= 0x20 || c == 0x7F) return false;
    const std::string scheme = schemeOf(url);
    if (scheme == "http" || scheme == "https") {
        std::string_view rest = url.substr(scheme.size() + 1);
        // An authority with a host: "http:foo" and "http:///x" are left to nobody's guess.
        return rest.size() > 2 && rest.substr(0, 2) == "//" && rest[2] != '/' && rest[2] != '?' && rest[2] != '#';
    }
    if (scheme == "about") {
        std::string all(url);
        for (char& c : all) c = lowerAscii(c);
        return all == "about:blank";
    }
    if (scheme == "file") return origin == WebAddressOrigin::Client && webClientFilePath(url).has_value();
    return false;
}

}  // namespace platform
