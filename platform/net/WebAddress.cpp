/*
 * Decides which addresses may load and whether two addresses share a web origin. The checks keep
 * no state and first turn away control characters and spaces, then read the scheme, which picks
 * the rule to apply. A web address is judged by its text alone, while a file address is also
 * decoded, resolved on disk and compared with the two permitted folders, so its answer depends on
 * what exists at that moment. The origin comparison parses both addresses into normalised parts
 * and compares those.
 */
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

// realpath succeeds only for a path that exists, so a missing file yields nothing, as an empty
// path does.
std::optional<std::string> resolved(const std::string& path) {
    if (path.empty()) return std::nullopt;
    char buffer[PATH_MAX];
    if (!::realpath(path.c_str(), buffer)) return std::nullopt;
    return std::string(buffer);
}

// `path` must already be resolved, as only the root is resolved here. A root that does not exist
// holds nothing.
bool inside(const std::string& path, const std::string& root) {
    auto top = resolved(root);
    if (!top) return false;
    if (*top == "/") return false;  // a root of "/" would hold every file
    // The separator after the prefix matters: with root "/a/res", "/a/res/x" is inside but
    // "/a/resold/x" is not.
    return path == *top || (path.size() > top->size() && path.compare(0, top->size(), *top) == 0 &&
                            path[top->size()] == '/');
}

}  // namespace

std::optional<std::string> webClientFilePath(std::string_view url) {
    // Read as unsigned, so UTF-8 bytes from 0x80 up do not turn negative and fail the test.
    for (unsigned char c : url)
        if (c <= 0x20 || c == 0x7F) return std::nullopt;
    if (schemeOf(url) != "file") return std::nullopt;
    // Five characters are "file:", the same length in whatever case it was written.
    std::string_view rest = url.substr(5);
    if (rest.substr(0, 2) != "//") return std::nullopt;
    rest.remove_prefix(2);
    size_t slash = rest.find('/');
    if (slash == std::string_view::npos) return std::nullopt;
    std::string host(rest.substr(0, slash));
    for (char& c : host) c = lowerAscii(c);
    if (!host.empty() && host != "localhost") return std::nullopt;  // another machine's file
    rest.remove_prefix(slash);
    // Cut before decoding, so an escaped "%3F" stays in the file name: "/a%3Fb?x" becomes "/a?b".
    rest = rest.substr(0, rest.find_first_of("?#"));
    const std::string path = text::percentDecode(rest);
    // A decoded "%00" would end the C string given to realpath early, and a shorter path would be
    // resolved.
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
    // The whole address must match, so "about:blank#x" is refused.
    if (scheme == "about") {
        std::string all(url);
        for (char& c : all) c = lowerAscii(c);
        return all == "about:blank";
    }
    // For the service the test stops at the origin, without touching the disk.
    if (scheme == "file") return origin == WebAddressOrigin::Client && webClientFilePath(url).has_value();
    return false;
}

namespace {

// The origin of an http or https address: scheme, host in lower case and port (the scheme's default
// when none is written). Nothing for an address whose authority a browser might read otherwise than
// this does: user information ('@'), backslashes, percent escapes, spaces or control characters.
struct WebOrigin {
    // Ports are compared as text, so webOriginOf must bring them to one spelling.
    std::string scheme, host, port;
    bool operator==(const WebOrigin&) const = default;
};

std::optional<WebOrigin> webOriginOf(std::string_view url) {
    for (unsigned char c : url)
        if (c <= 0x20 || c == 0x7F) return std::nullopt;
    WebOrigin o;
    o.scheme = schemeOf(url);
    if (o.scheme != "http" && o.scheme != "https") return std::nullopt;
    std::string_view rest = url.substr(o.scheme.size() + 1);
    if (rest.substr(0, 2) != "//") return std::nullopt;
    rest.remove_prefix(2);
    const std::string_view authority = rest.substr(0, rest.find_first_of("/?#"));
    if (authority.empty() || authority.find_first_of("@\\%") != std::string_view::npos) return std::nullopt;
    std::string_view host = authority, port;
    // A bracketed IPv6 host has colons of its own, so the port is sought after the bracket:
    // "[::1]:8080" gives "[::1]" and "8080".
    if (authority.front() == '[') {
        const size_t close = authority.find(']');
        if (close == std::string_view::npos) return std::nullopt;
        host = authority.substr(0, close + 1);
        port = authority.substr(close + 1);
        if (!port.empty() && port.front() != ':') return std::nullopt;
        if (!port.empty()) port.remove_prefix(1);
    } else if (const size_t colon = authority.find(':'); colon != std::string_view::npos) {
        host = authority.substr(0, colon);
        port = authority.substr(colon + 1);
    }
    if (host.empty()) return std::nullopt;
    // Digits only, then leading zeros go but the last digit stays: "0080" becomes "80", "00"
    // becomes "0".
    for (char c : port)
        if (c < '0' || c > '9') return std::nullopt;
    while (port.size() > 1 && port.front() == '0') port.remove_prefix(1);
    for (char c : host) o.host += lowerAscii(c);
    // A trailing dot names the same host.
    if (o.host.size() > 1 && o.host.back() == '.') o.host.pop_back();
    o.port = port.empty() ? (o.scheme == "https" ? "443" : "80") : std::string(port);
    return o;
}

}  // namespace

bool sameWebOrigin(std::string_view url, std::string_view base) {
    const auto a = webOriginOf(url), b = webOriginOf(base);
    // Both must have parsed: two empty optionals compare equal, which would put two refused
    // addresses on one origin.
    return a && b && *a == *b;
}

}  // namespace platform
