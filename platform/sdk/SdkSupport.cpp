#include "platform/sdk/SdkSupport.h"

#include <cstdlib>

namespace platform {

std::string ServerAddress::get() const {
    std::string a;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        if (set_) a = *set_;
    }
    // The environment is read on each call that finds no override, so a changed variable takes
    // effect at the next request.
    if (a.empty())
        if (const char* env = std::getenv(env_)) a = env;
    if (!a.empty() && a.back() != '/') a += '/';
    return a;
}

void ServerAddress::set(const std::string& address) {
    std::lock_guard<std::mutex> lock(mutex_);
    // An empty text is stored as no override, so set_ never holds an empty address.
    if (address.empty()) set_.reset();
    else set_ = address;
}

void CallRecord::add(std::string name, Value args) {
    std::lock_guard<std::mutex> lock(mutex_);
    // Appends first and trims after: at the default capacity of 2000, the 2001st call pushes out
    // the first. Counts therefore cover only what is still kept.
    calls_.push_back({std::move(name), std::move(args)});
    while (calls_.size() > capacity_) calls_.pop_front();
}

std::vector<SdkCall> CallRecord::calls() const {
    std::lock_guard<std::mutex> lock(mutex_);
    // A copy, so the caller can walk it while other threads go on adding.
    return {calls_.begin(), calls_.end()};
}

std::vector<SdkCall> CallRecord::named(std::string_view name) const {
    std::lock_guard<std::mutex> lock(mutex_);
    std::vector<SdkCall> out;
    for (const auto& c : calls_)
        if (c.name == name) out.push_back(c);
    return out;
}

std::optional<SdkCall> CallRecord::last(std::string_view name) const {
    std::lock_guard<std::mutex> lock(mutex_);
    // Searches from the newest end, so the first match is the latest call.
    for (auto it = calls_.rbegin(); it != calls_.rend(); ++it)
        if (it->name == name) return *it;
    return std::nullopt;
}

size_t CallRecord::count(std::string_view name) const {
    std::lock_guard<std::mutex> lock(mutex_);
    size_t n = 0;
    for (const auto& c : calls_)
        if (c.name == name) ++n;
    return n;
}

size_t CallRecord::size() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return calls_.size();
}

void CallRecord::clear() {
    std::lock_guard<std::mutex> lock(mutex_);
    calls_.clear();
}

namespace sdkurl {

std::string escape(std::string_view text) {
    static const char* hex = "0123456789ABCDEF";
    std::string out;
    out.reserve(text.size());
    // The bytes must be unsigned: a negative char would give a negative index into the hex digits
    // below. A space (0x20) becomes "%20".
    for (unsigned char c : text) {
        if ((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' || c == '.' ||
            c == '_' || c == '~') {
            out += static_cast<char>(c);
        } else {
            out += '%';
            out += hex[c >> 4];
            out += hex[c & 15];
        }
    }
    return out;
}

static int hexDigit(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

std::string unescape(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (size_t i = 0; i < text.size(); ++i) {
        // Needs two characters after the '%', so "100%" or a trailing "%4" is copied as it stands.
        // "%41" gives 4 * 16 + 1 = 65, which is 'A'.
        if (text[i] == '%' && i + 2 < text.size()) {
            int hi = hexDigit(text[i + 1]), lo = hexDigit(text[i + 2]);
            if (hi >= 0 && lo >= 0) {
                out += static_cast<char>(hi * 16 + lo);
                i += 2;
                continue;
            }
        }
        out += text[i];
    }
    return out;
}

// Splits before decoding, so an escaped "%26" or "%3D" inside a value doesn't cut it. Only the
// first '=' separates: "a=b=c" gives a the value "b=c". Empty pieces are skipped, and of a
// repeated name the last value stays.
std::map<std::string, std::string> parseQuery(std::string_view q) {
    std::map<std::string, std::string> out;
    size_t start = 0;
    while (start <= q.size()) {
        size_t end = q.find('&', start);
        if (end == std::string_view::npos) end = q.size();
        std::string_view piece = q.substr(start, end - start);
        if (!piece.empty()) {
            size_t eq = piece.find('=');
            if (eq == std::string_view::npos)
                out[unescape(piece)] = "";
            else
                out[unescape(piece.substr(0, eq))] = unescape(piece.substr(eq + 1));
        }
        // After the last piece this becomes size + 1, which ends the loop.
        start = end + 1;
    }
    return out;
}

std::string buildQuery(const std::vector<std::pair<std::string, std::string>>& items) {
    std::string out;
    for (const auto& [k, v] : items) {
        if (!out.empty()) out += '&';
        out += escape(k);
        out += '=';
        out += escape(v);
    }
    return out;
}

std::string scheme(std::string_view url) {
    size_t p = url.find("://");
    return p == std::string_view::npos ? std::string() : std::string(url.substr(0, p));
}

std::string host(std::string_view url) {
    size_t p = url.find("://");
    if (p == std::string_view::npos) return {};
    std::string_view rest = url.substr(p + 3);
    size_t end = rest.find_first_of("/?#");
    return std::string(rest.substr(0, end));
}

std::string query(std::string_view url) {
    size_t p = url.find('?');
    if (p == std::string_view::npos) return {};
    std::string_view rest = url.substr(p + 1);
    size_t end = rest.find('#');
    return std::string(rest.substr(0, end));
}

}  // namespace sdkurl
}  // namespace platform
