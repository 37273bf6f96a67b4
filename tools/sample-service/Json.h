#pragma once
// A small JSON document for building replies: null, booleans, integers, reals, texts, lists and maps
// whose members keep their insertion order (the replies read best in the order a real service sends).
#include <cstdint>
#include <initializer_list>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace sample {

class Json {
public:
    enum class Kind { Null, Bool, Int, Real, Text, List, Map };

    Json() = default;  // null
    Json(std::nullptr_t) {}
    Json(bool b) : kind_(Kind::Bool), int_(b ? 1 : 0) {}
    Json(int v) : kind_(Kind::Int), int_(v) {}
    Json(long v) : kind_(Kind::Int), int_(v) {}
    Json(long long v) : kind_(Kind::Int), int_(v) {}
    Json(unsigned v) : kind_(Kind::Int), int_(v) {}
    Json(unsigned long v) : kind_(Kind::Int), int_(static_cast<long long>(v)) {}
    Json(double v) : kind_(Kind::Real), real_(v) {}
    Json(const char* s) : kind_(Kind::Text), text_(s) {}
    Json(std::string s) : kind_(Kind::Text), text_(std::move(s)) {}
    Json(std::string_view s) : kind_(Kind::Text), text_(s) {}

    static Json list() { Json j; j.kind_ = Kind::List; return j; }
    static Json list(std::initializer_list<Json> items) {
        Json j = list();
        for (const auto& i : items) j.push(i);
        return j;
    }
    static Json map() { Json j; j.kind_ = Kind::Map; return j; }
    static Json map(std::initializer_list<std::pair<const char*, Json>> members);

    Kind kind() const { return kind_; }
    // Appends to a list (a null becomes an empty list first).
    Json& push(Json v);
    // Sets a member of a map (a null becomes an empty map first); an existing member is replaced in place.
    Json& set(std::string_view key, Json v);
    size_t size() const { return kind_ == Kind::List ? items_.size() : members_.size(); }

    std::string dump() const;
    void dumpTo(std::string& out) const;

private:
    Kind kind_ = Kind::Null;
    long long int_ = 0;
    double real_ = 0;
    std::string text_;
    std::vector<Json> items_;
    std::vector<std::pair<std::string, Json>> members_;
};

// Appends a JSON string literal (quotes included) for UTF-8 text.
void appendQuoted(std::string& out, std::string_view text);

}  // namespace sample
