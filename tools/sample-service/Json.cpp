/*
 * Fills JSON values and writes them as compact text. push() and set() turn a null into the
 * container they need, and dumpTo() walks the finished tree, appending to one shared string.
 * Member names and texts both pass through appendQuoted(), which escapes them and replaces broken
 * UTF-8.
 */
#include "Json.h"

#include <cmath>
#include <cstdio>

#include "Codec.h"

namespace sample {

Json Json::map(std::initializer_list<std::pair<const char*, Json>> members) {
    Json j = map();
    // Going through set() means a key listed twice keeps its first place and takes the last value.
    for (const auto& m : members) j.set(m.first, m.second);
    return j;
}

Json& Json::push(Json v) {
    if (kind_ == Kind::Null) kind_ = Kind::List;
    // On a value that is neither null nor a list, the item is dropped silently.
    if (kind_ == Kind::List) items_.push_back(std::move(v));
    return *this;
}

Json& Json::set(std::string_view key, Json v) {
    if (kind_ == Kind::Null) kind_ = Kind::Map;
    if (kind_ != Kind::Map) return *this;
    // A linear search keeps insertion order without an index; its cost grows with the number of
    // members.
    for (auto& m : members_) {
        if (m.first == key) {
            m.second = std::move(v);
            return *this;
        }
    }
    members_.emplace_back(std::string(key), std::move(v));
    return *this;
}

void appendQuoted(std::string& out, std::string_view text) {
    out.push_back('"');
    for (size_t i = 0; i < text.size(); ++i) {
        const unsigned char c = static_cast<unsigned char>(text[i]);
        if (c >= 0x80) {
            // Texts that readers sent may hold broken UTF-8; a reply must not, or the whole reply
            // becomes unreadable to the client. Each broken byte becomes U+FFFD.
            const size_t n = utf8CharLength(text, i);
            if (n == 0) {
                out += "\xef\xbf\xbd";
            } else {
                out.append(text.substr(i, n));
                // The loop adds the last step itself: a three-byte character at 4 moves i to 6,
                // then to 7.
                i += n - 1;
            }
            continue;
        }
        switch (c) {
        case '"': out += "\\\""; break;
        case '\\': out += "\\\\"; break;
        case '\n': out += "\\n"; break;
        case '\r': out += "\\r"; break;
        case '\t': out += "\\t"; break;
        default:
            if (c < 0x20) {
                char buf[8];
                std::snprintf(buf, sizeof buf, "\\u%04x", c);
                out += buf;
            } else {
                out.push_back(static_cast<char>(c));
            }
        }
    }
    out.push_back('"');
}

void Json::dumpTo(std::string& out) const {
    switch (kind_) {
    case Kind::Null: out += "null"; break;
    case Kind::Bool: out += int_ ? "true" : "false"; break;
    case Kind::Int: out += std::to_string(int_); break;
    case Kind::Real: {
        // JSON has no NaN or infinity; writing 0 keeps the reply parseable.
        if (!std::isfinite(real_)) {
            out += "0";
            break;
        }
        char buf[32];
        // Six significant digits are kept: 0.85 stays 0.85, while 1234567.0 becomes 1.23457e+06.
        std::snprintf(buf, sizeof buf, "%.6g", real_);
        out += buf;
        break;
    }
    case Kind::Text: appendQuoted(out, text_); break;
    case Kind::List:
        out.push_back('[');
        for (size_t i = 0; i < items_.size(); ++i) {
            // The comma goes before every item but the first, so an empty list gives [].
            if (i) out.push_back(',');
            items_[i].dumpTo(out);
        }
        out.push_back(']');
        break;
    case Kind::Map:
        out.push_back('{');
        for (size_t i = 0; i < members_.size(); ++i) {
            if (i) out.push_back(',');
            appendQuoted(out, members_[i].first);
            out.push_back(':');
            members_[i].second.dumpTo(out);
        }
        out.push_back('}');
        break;
    }
}

std::string Json::dump() const {
    std::string out;
    dumpTo(out);
    return out;
}

}  // namespace sample
