#pragma once
// Shared pieces of the outside-SDK stand-ins: the record of calls that tests read, and the URL texts
// with which the outside applications hand answers back.
#include <cstddef>
#include <deque>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/foundation/Value.h"

namespace platform {

// One call into a stand-in: the operation's name and its arguments as a map of named values.
struct SdkCall {
    std::string name;
    Value args;
};

// What a stand-in was asked to do, oldest first. Bounded: the oldest calls drop out past the capacity.
// Thread-safe (analytics and push calls also come from worker threads).
class CallRecord {
public:
    explicit CallRecord(size_t capacity = 2000) : capacity_(capacity) {}
    void add(std::string name, Value args = Value::map());
    std::vector<SdkCall> calls() const;
    std::vector<SdkCall> named(std::string_view name) const;
    std::optional<SdkCall> last(std::string_view name) const;  // the latest call of that name
    size_t count(std::string_view name) const;
    size_t size() const;
    void clear();

private:
    mutable std::mutex mutex_;
    std::deque<SdkCall> calls_;
    size_t capacity_;
};

// The address of a server a stand-in asks (the pay processors', the recommendations'): the one a test
// set, else the environment's. Thread-safe.
class ServerAddress {
public:
    explicit ServerAddress(const char* env) : env_(env) {}
    std::string get() const;               // with a trailing slash, or empty
    void set(const std::string& address);  // overrides the environment; empty: back to it

private:
    const char* env_;
    mutable std::mutex mutex_;
    std::optional<std::string> set_;
};

namespace sdkurl {
// Percent-escapes everything but unreserved characters (RFC 3986), byte by byte (UTF-8 stays UTF-8).
std::string escape(std::string_view text);
// Decodes %XX escapes ('+' stays '+'); malformed escapes are kept as they are.
std::string unescape(std::string_view text);
// "a=1&b=x%20y" -> {a: "1", b: "x y"}; a piece without '=' has an empty value.
std::map<std::string, std::string> parseQuery(std::string_view query);
std::string buildQuery(const std::vector<std::pair<std::string, std::string>>& items);
// Parts of "scheme://host/path?query": the scheme ("" when there is no "://"), the host, and the query.
std::string scheme(std::string_view url);
std::string host(std::string_view url);
std::string query(std::string_view url);
}  // namespace sdkurl

}  // namespace platform
