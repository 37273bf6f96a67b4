/*
 * Holds one JSON-like value, tagged by type_, and converts it between numbers, text and JSON.
 * Lists and maps live in reference-counted boxes that several values may share; changes go through
 * mutableItems() or mutableEntries(), where detach() first gives the value a box of its own. An
 * empty container may have no box at all, so readers use items() and entries(), which fall back to
 * constant empty ones. parseJSON() runs simdjson and copies its tree with fromElement(); toJSON()
 * walks the value with writeJSON(). Scalar conversions report no error: unreadable text becomes 0
 * or false, integers saturate, and rejected JSON gives Missing.
 */
#include "platform/foundation/Value.h"


#include <simdjson.h>

#include <atomic>
#include <charconv>
#include <cmath>
#include <cstring>
#include <limits>
#include <memory>
#include <system_error>
#include <unordered_map>

namespace platform {

namespace {

// Accessors hand these out by reference when a value has nothing of the asked kind, so callers get
// a valid object instead of a null pointer or a dangling temporary.
const std::string kEmptyText;
const Value::List kEmptyList;
const Value::Map kEmptyMap;
const Value kMissing;

bool isSpace(char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f';
}
bool isDigit(char c) { return c >= '0' && c <= '9'; }

// The leading integer of a text: white space, an optional sign, then digits; saturates at the
// 64-bit limits. No digits reads as 0.
int64_t leadingInteger(std::string_view s) {
    size_t i = 0;
    while (i < s.size() && isSpace(s[i])) ++i;
    bool negative = false;
    if (i < s.size() && (s[i] == '+' || s[i] == '-')) {
        negative = s[i] == '-';
        ++i;
    }
    // Accumulate as a negative number so INT64_MIN is reachable without overflow.
    constexpr int64_t kMin = std::numeric_limits<int64_t>::min();
    int64_t acc = 0;
    bool overflow = false;
    for (; i < s.size() && isDigit(s[i]); ++i) {
        int digit = s[i] - '0';
        // Once past the limit, the remaining digits are only skipped; the sign alone decides the
        // result.
        if (overflow) continue;
        // Tests before multiplying, since signed overflow is undefined. With acc at
        // -922337203685477580, digit 8 gives the bound -922337203685477580 and passes, reaching
        // INT64_MIN exactly; digit 9 gives -922337203685477579, so acc is below it and overflow is
        // set.
        if (acc < (kMin + digit) / 10) {
            overflow = true;
            continue;
        }
        acc = acc * 10 - digit;
    }
    if (overflow) return negative ? kMin : std::numeric_limits<int64_t>::max();
    if (negative) return acc;
    // A positive 9223372036854775808 accumulates to INT64_MIN without setting overflow. Negating
    // that is itself an overflow, so it saturates here.
    if (acc == kMin) return std::numeric_limits<int64_t>::max();
    return -acc;
}

// The leading real number of a text: white space, sign, digits with an optional fraction and
// exponent. Anything else (also "inf"/"nan"/hex) reads as 0; overflow gives an infinity.
double leadingReal(std::string_view s) {
    size_t i = 0;
    while (i < s.size() && isSpace(s[i])) ++i;
    bool negative = false;
    if (i < s.size() && (s[i] == '+' || s[i] == '-')) {
        negative = s[i] == '-';
        ++i;
    }
    size_t start = i;
    // Counts digits on both sides of the point, so ".5" and "5." are numbers while "." or a bare
    // sign is not.
    size_t digits = 0;
    while (i < s.size() && isDigit(s[i])) ++i, ++digits;
    if (i < s.size() && s[i] == '.') {
        ++i;
        while (i < s.size() && isDigit(s[i])) ++i, ++digits;
    }
    if (digits == 0) return 0.0;
    if (i < s.size() && (s[i] == 'e' || s[i] == 'E')) {
        // The exponent is taken only when a digit follows it: "5e+" stops before the "e" and reads
        // as 5, "5e+2" reads as 500.
        size_t j = i + 1;
        if (j < s.size() && (s[j] == '+' || s[j] == '-')) ++j;
        if (j < s.size() && isDigit(s[j])) {
            while (j < s.size() && isDigit(s[j])) ++j;
            i = j;
        }
    }
    double out = 0.0;
    // The range starts after the sign because from_chars does not accept a leading '+'; the sign
    // is put back at the end.
    auto res = std::from_chars(s.data() + start, s.data() + i, out, std::chars_format::general);
    if (res.ec == std::errc::result_out_of_range) {
        // Either too large (infinity) or too small (zero): decide from the exponent's sign.
        std::string_view num = s.substr(start, i - start);
        size_t e = num.find_first_of("eE");
        // "1e-999" has '-' right after the "e" and gives 0, while "1e999" gives infinity.
        bool tiny = e != std::string_view::npos && e + 1 < num.size() && num[e + 1] == '-';
        out = tiny ? 0.0 : std::numeric_limits<double>::infinity();
    } else if (res.ec != std::errc()) {
        out = 0.0;
    }
    return negative ? -out : out;
}

// Truncates toward zero, NaN to 0. The limits are tested first because casting an out-of-range
// double to an integer is undefined. The upper test uses >= with 2^63, since INT64_MAX itself has
// no exact double.
int64_t realToInt64(double d) {
    if (std::isnan(d)) return 0;
    if (d >= 9223372036854775808.0) return std::numeric_limits<int64_t>::max();
    if (d <= -9223372036854775808.0) return std::numeric_limits<int64_t>::min();
    return static_cast<int64_t>(d);
}

int32_t saturate32(int64_t v) {
    if (v > std::numeric_limits<int32_t>::max()) return std::numeric_limits<int32_t>::max();
    if (v < std::numeric_limits<int32_t>::min()) return std::numeric_limits<int32_t>::min();
    return static_cast<int32_t>(v);
}

// Bool of a text: skip white space, a sign and leading zeros, then Y/y/T/t or 1-9 means true.
bool textBool(std::string_view s) {
    size_t i = 0;
    while (i < s.size() && isSpace(s[i])) ++i;
    if (i < s.size() && (s[i] == '+' || s[i] == '-')) ++i;
    while (i < s.size() && s[i] == '0') ++i;
    if (i >= s.size()) return false;
    char c = s[i];
    // The first character left decides: "007" and "-1" are true, "No" is false, and so is "0.5",
    // where the point follows the skipped zero.
    return c == 'Y' || c == 'y' || c == 'T' || c == 't' || (c >= '1' && c <= '9');
}

void appendReal(std::string& out, double d) {
    if (std::isnan(d)) {
        out += "nan";
        return;
    }
    if (std::isinf(d)) {
        out += d < 0 ? "-inf" : "inf";
        return;
    }
    if (d == 0) d = 0;  // "-0" reads as "0"
    char buf[64];
    // Without a precision, to_chars writes the shortest text that reads back as the same double. A
    // whole number loses its point: 3.0 becomes "3", which parseJSON() reads as an Int; operator==
    // still finds the two equal.
    auto res = std::to_chars(buf, buf + sizeof buf, d);
    out.append(buf, res.ptr);
}

void appendInt(std::string& out, int64_t v) {
    char buf[32];
    auto res = std::to_chars(buf, buf + sizeof buf, v);
    out.append(buf, res.ptr);
}

// ---- JSON writing ----

void appendJSONString(std::string& out, std::string_view s) {
    static const char* kHex = "0123456789abcdef";
    out += '"';
    // Start of the stretch of plain characters not yet copied. Stretches are appended whole when
    // an escape interrupts them and once more after the loop.
    size_t runStart = 0;
    for (size_t i = 0; i < s.size(); ++i) {
        unsigned char c = static_cast<unsigned char>(s[i]);
        const char* esc = nullptr;
        switch (c) {
            case '"': esc = "\\\""; break;
            case '\\': esc = "\\\\"; break;
            case '/': esc = "\\/"; break;  // the platform writes slashes escaped
            case '\n': esc = "\\n"; break;
            case '\r': esc = "\\r"; break;
            case '\t': esc = "\\t"; break;
            case '\b': esc = "\\b"; break;
            case '\f': esc = "\\f"; break;
            default: break;
        }
        if (!esc && c >= 0x20) continue;
        out.append(s.data() + runStart, i - runStart);
        runStart = i + 1;
        if (esc) {
            out += esc;
        } else {
            out += "\\u00";
            out += kHex[c >> 4];
            out += kHex[c & 0xF];
        }
    }
    out.append(s.data() + runStart, s.size() - runStart);
    out += '"';
}

void appendIndent(std::string& out, int depth) { out.append(static_cast<size_t>(depth) * 2, ' '); }

// Appends v to out and calls itself for children with depth + 1; depth matters only to the pretty
// indentation. Missing, Null and non-finite reals are all written as null, so they cannot be told
// apart after reading back. Map entries keep their stored order.
void writeJSON(std::string& out, const Value& v, bool pretty, int depth) {
    switch (v.type()) {
        case Value::Type::Missing:
        case Value::Type::Null:
            out += "null";
            return;
        case Value::Type::Bool:
            out += v.boolValue() ? "true" : "false";
            return;
        case Value::Type::Int:
            appendInt(out, v.longLongValue());
            return;
        case Value::Type::Real: {
            double d = v.doubleValue();
            if (!std::isfinite(d)) {
                out += "null";  // JSON has no infinities or NaN
            } else {
                appendReal(out, d);
            }
            return;
        }
        case Value::Type::Text:
            appendJSONString(out, v.text());
            return;
        case Value::Type::List: {
            const auto& items = v.items();
            if (items.empty()) {
                out += "[]";
                return;
            }
            out += '[';
            bool first = true;
            for (const auto& item : items) {
                if (!first) out += ',';
                first = false;
                if (pretty) {
                    out += '\n';
                    appendIndent(out, depth + 1);
                }
                writeJSON(out, item, pretty, depth + 1);
            }
            if (pretty) {
                out += '\n';
                appendIndent(out, depth);
            }
            out += ']';
            return;
        }
        case Value::Type::Map: {
            const auto& entries = v.entries();
            if (entries.empty()) {
                out += "{}";
                return;
            }
            out += '{';
            bool first = true;
            for (const auto& [key, item] : entries) {
                if (!first) out += ',';
                first = false;
                if (pretty) {
                    out += '\n';
                    appendIndent(out, depth + 1);
                }
                appendJSONString(out, key);
                out += pretty ? " : " : ":";
                writeJSON(out, item, pretty, depth + 1);
            }
            if (pretty) {
                out += '\n';
                appendIndent(out, depth);
            }
            out += '}';
            return;
        }
    }
}

// ---- JSON reading ----

Value fromElement(simdjson::dom::element e) {
    using simdjson::dom::element_type;
    // Each case asks only for the type just found, which is what makes the unchecked
    // value_unsafe() calls valid.
    switch (e.type()) {
        case element_type::ARRAY: {
            Value::List list;
            simdjson::dom::array arr = e.get_array().value_unsafe();
            list.reserve(arr.size());
            for (simdjson::dom::element child : arr) list.push_back(fromElement(child));
            return Value(std::move(list));
        }
        case element_type::OBJECT: {
            simdjson::dom::object obj = e.get_object().value_unsafe();
            Value::Map map;
            map.reserve(obj.size());
            // A repeated key keeps its first place and its last value. Small objects are scanned;
            // large ones use an index so parsing stays linear.
            std::unordered_map<std::string_view, size_t> index;
            // With up to 16 members, comparing against the keys so far costs less than hashing;
            // beyond that, scanning would grow with the square of the count.
            const bool indexed = obj.size() > 16;
            for (simdjson::dom::key_value_pair kv : obj) {
                // map.size() stands for "not seen yet"; a smaller number is the position to
                // overwrite. {"a":1,"b":2,"a":3} ends as a:3, b:2.
                size_t found = map.size();
                if (indexed) {
                    auto it = index.find(kv.key);
                    if (it != index.end()) found = it->second;
                } else {
                    for (size_t k = 0; k < map.size(); ++k) {
                        if (map[k].first == kv.key) {
                            found = k;
                            break;
                        }
                    }
                }
                if (found < map.size()) {
                    map[found].second = fromElement(kv.value);
                } else {
                    // Recorded before the append, so the number is the position the new entry is
                    // about to take. The index's key views point at the parser's text, not at the
                    // strings in map.
                    if (indexed) index.emplace(kv.key, map.size());
                    map.emplace_back(std::string(kv.key), fromElement(kv.value));
                }
            }
            return Value(std::move(map));
        }
        case element_type::INT64:
            return Value(static_cast<long long>(e.get_int64().value_unsafe()));
        case element_type::UINT64:
            // simdjson reports UINT64 only for integers above INT64_MAX, which the Int form cannot
            // hold; the unsigned long long constructor makes the same choice.
            return Value(static_cast<double>(e.get_uint64().value_unsafe()));
        case element_type::DOUBLE:
            return Value(e.get_double().value_unsafe());
        case element_type::STRING:
            return Value(e.get_string().value_unsafe());
        case element_type::BOOL:
            return Value(e.get_bool().value_unsafe());
        case element_type::NULL_VALUE:
            return Value::null();
    }
    return Value();
}

// simdjson refuses integers beyond 64 bits; the platform reads them as reals. Rewrites every such
// integer literal (outside strings) with a ".0" so it parses as a double. Answers false when
// nothing needed rewriting.
bool widenBigIntegers(std::string_view in, std::string& out) {
    bool changed = false;
    bool inString = false;
    out.clear();
    out.reserve(in.size() + 16);
    for (size_t i = 0; i < in.size();) {
        char c = in[i];
        if (inString) {
            out += c;
            if (c == '\\' && i + 1 < in.size()) {
                out += in[i + 1];
                i += 2;
                continue;
            }
            if (c == '"') inString = false;
            ++i;
            continue;
        }
        if (c == '"') {
            inString = true;
            out += c;
            ++i;
            continue;
        }
        if (c == '-' || isDigit(c)) {
            size_t j = i + (c == '-' ? 1 : 0);
            size_t digitsStart = j;
            while (j < in.size() && isDigit(in[j])) ++j;
            bool plainInteger = j > digitsStart &&
                                (j >= in.size() || (in[j] != '.' && in[j] != 'e' && in[j] != 'E'));
            out.append(in.data() + i, j - i);
            if (plainInteger) {
                int64_t probe = 0;
                auto res = std::from_chars(in.data() + i, in.data() + j, probe);
                // The probe is signed: 9223372036854775808 would fit unsigned but is widened too.
                // It becomes a Real either way.
                if (res.ec == std::errc::result_out_of_range) {
                    out += ".0";
                    changed = true;
                }
            }
            if (j == i) {  // a lone '-' is copied and left for the parser to reject
                out += c;
                j = i + 1;
            }
            i = j;
            continue;
        }
        out += c;
        ++i;
    }
    return changed;
}

}  // namespace

namespace {

// The boxes carry no tag of their own; the type_ of the Value pointing at one tells which of the
// two it is. Each static_cast of box_ depends on type_ and box_ changing together.
struct ListBox : Value::Box {
    explicit ListBox(Value::List items) : l(std::move(items)) {}
    Value::List l;
};
struct MapBox : Value::Box {
    explicit MapBox(Value::Map entries) : m(std::move(entries)) {}
    Value::Map m;
};

}  // namespace

Value::Value(int i) : Value(static_cast<long long>(i)) {}
Value::Value(long i) : Value(static_cast<long long>(i)) {}
Value::Value(unsigned i) : Value(static_cast<long long>(i)) {}
// unsigned long has 64 bits on some platforms, so it takes the range-checked constructor; unsigned
// fits in a long long as it is.
Value::Value(unsigned long i) : Value(static_cast<unsigned long long>(i)) {}
Value::Value(unsigned long long i) {
    // Above INT64_MAX the value is kept as a Real and loses precision: 18446744073709551615 is
    // stored as 18446744073709551616.0.
    if (i > static_cast<unsigned long long>(std::numeric_limits<int64_t>::max())) {
        type_ = Type::Real;
        d_ = static_cast<double>(i);
    } else {
        type_ = Type::Int;
        i_ = static_cast<int64_t>(i);
    }
}
Value::Value(const char* s) {
    if (s) {
        type_ = Type::Text;
        // The string is constructed in place because s_ is alive only when type_ is Text; a null
        // pointer leaves it unbuilt and gives Null.
        new (&s_) std::string(s);
    } else {
        type_ = Type::Null;
    }
}
Value::Value(std::string s) : type_(Type::Text), s_(std::move(s)) {}
// An empty list gets no box, which saves an allocation. Code reading box_ must therefore allow for
// null while type_ is List or Map.
Value::Value(List l) : type_(Type::List) { box_ = l.empty() ? nullptr : new ListBox(std::move(l)); }
Value::Value(Map m) : type_(Type::Map) { box_ = m.empty() ? nullptr : new MapBox(std::move(m)); }

// Whatever is not a List is deleted as a MapBox, so this may run only while type_ is still List or
// Map. A null box_ does no harm.
void Value::destroyBox() noexcept {
    if (type_ == Type::List) delete static_cast<ListBox*>(box_);
    else delete static_cast<MapBox*>(box_);
}

// Covers only the number types; text gives 0 here and is parsed by longLongValue() instead.
int64_t Value::intOf() const {
    switch (type_) {
        case Type::Bool: return b_ ? 1 : 0;
        case Type::Int: return i_;
        case Type::Real: return realToInt64(d_);
        default: return 0;
    }
}

double Value::doubleOf() const {
    switch (type_) {
        case Type::Bool: return b_ ? 1.0 : 0.0;
        case Type::Int: return static_cast<double>(i_);
        case Type::Real: return d_;
        default: return 0.0;
    }
}

Value Value::list(std::initializer_list<Value> items) { return Value(List(items)); }
Value Value::map(std::initializer_list<std::pair<std::string, Value>> items) {
    Value out{Map{}};
    // Going through set() makes a repeated key keep its first place and last value, as parsing
    // does.
    for (const auto& [k, v] : items) out.set(k, v);
    return out;
}

int64_t Value::longLongValue() const {
    switch (type_) {
        case Type::Bool:
        case Type::Int:
        case Type::Real:
            return intOf();
        case Type::Text:
            return leadingInteger(text());
        default:
            return 0;
    }
}

// Narrows by clamping, not by dropping bits: 3000000000 gives 2147483647.
int32_t Value::intValue() const { return saturate32(longLongValue()); }
int64_t Value::integerValue() const { return longLongValue(); }

double Value::doubleValue() const {
    switch (type_) {
        case Type::Bool:
        case Type::Int:
        case Type::Real:
            return doubleOf();
        case Type::Text:
            return leadingReal(text());
        default:
            return 0.0;
    }
}

float Value::floatValue() const { return static_cast<float>(doubleValue()); }

// Numbers are true when not zero, NaN included. Text follows textBool(), so the Real 0.5 is true
// but the text "0.5" is false.
bool Value::boolValue() const {
    switch (type_) {
        case Type::Bool:
            return b_;
        case Type::Int:
            return i_ != 0;
        case Type::Real:
            return d_ != 0;
        case Type::Text:
            return textBool(text());
        default:
            return false;
    }
}

// A Bool gives "1" or "0" here, not the true or false of toJSON(). Missing, Null, lists and maps
// give an empty text.
std::string Value::stringValue() const {
    std::string out;
    switch (type_) {
        case Type::Text:
            return text();
        case Type::Bool:
            return b_ ? "1" : "0";
        case Type::Int:
            appendInt(out, i_);
            return out;
        case Type::Real:
            appendReal(out, d_);
            return out;
        default:
            return out;
    }
}

const std::string& Value::emptyText() { return kEmptyText; }
// A list without a box, or a value of another type, reads as the shared empty list. The reference
// is good only while this value keeps its box.
const Value::List& Value::items() const& {
    return type_ == Type::List && box_ ? static_cast<const ListBox*>(box_)->l : kEmptyList;
}
const Value::Map& Value::entries() const& {
    return type_ == Type::Map && box_ ? static_cast<const MapBox*>(box_)->m : kEmptyMap;
}

void Value::detach() {
    // Makes the box this value's own (and present) before it is changed.
    if (!boxed()) return;
    // A count of 1 means no other Value shares the box, so it can be changed in place. A null box_
    // goes on, to be given a real, empty one.
    if (box_ && box_->refs.load(std::memory_order_acquire) == 1) return;
    const Type type = type_;
    // The copy is made before release(), because items() and entries() still read the old box. If
    // the allocation throws, this value is unchanged.
    Box* own = type == Type::List ? static_cast<Box*>(new ListBox(items())) : new MapBox(entries());
    release();
    // Set again after release(), so that the tag matches the new box.
    type_ = type;
    box_ = own;
}

// Makes this value a list it owns alone. Anything that is not a list is dropped and replaced by an
// empty one, so push() on a text loses the text. Do not hold the reference while the value is
// copied: a Value sharing the box would see later changes too.
Value::List& Value::mutableItems() {
    if (type_ != Type::List) {
        *this = Value(List{});
    }
    detach();
    return static_cast<ListBox*>(box_)->l;
}

// The map counterpart of mutableItems(): a value of another type is replaced by an empty map, so
// set() turns it into one.
Value::Map& Value::mutableEntries() {
    if (type_ != Type::Map) {
        *this = Value(Map{});
    }
    detach();
    return static_cast<MapBox*>(box_)->m;
}

// Scans the entries in order, so the cost grows with the map. An absent key and a value that is no
// map both give Missing; has() tells an absent key from one stored as Missing.
const Value& Value::operator[](std::string_view key) const& {
    if (type_ != Type::Map) return kMissing;
    for (const auto& [k, v] : entries()) {
        if (k == key) return v;
    }
    return kMissing;
}

bool Value::has(std::string_view key) const {
    if (type_ != Type::Map) return false;
    for (const auto& entry : entries()) {
        if (entry.first == key) return true;
    }
    return false;
}

// Replaces the value in place, keeping the key's position, or appends a new key at the end. Null
// and Missing are stored like other values; only remove() takes a key out.
void Value::set(std::string_view key, Value v) {
    Map& entries = mutableEntries();
    for (auto& [k, existing] : entries) {
        if (k == key) {
            existing = std::move(v);
            return;
        }
    }
    entries.emplace_back(std::string(key), std::move(v));
}

bool Value::remove(std::string_view key) {
    // Checked before mutableEntries(), which would copy a shared box, or turn a non-map into a
    // map, even with nothing to remove. UserDefaults::setLocked writes its file only when this
    // answers true.
    if (type_ != Type::Map || !has(key)) return false;
    Map& entries = mutableEntries();
    for (auto it = entries.begin(); it != entries.end(); ++it) {
        if (it->first == key) {
            entries.erase(it);
            return true;
        }
    }
    return false;
}

const Value& Value::operator[](size_t index) const& {
    const List& list = items();
    // An index past the end, or a value that is no list, gives Missing instead of reading out of
    // bounds.
    if (index >= list.size()) return kMissing;
    return list[index];
}

void Value::push(Value v) { mutableItems().push_back(std::move(v)); }

// Counts list items or map entries; other types, text included, have size 0.
size_t Value::size() const {
    if (type_ == Type::List) return items().size();
    if (type_ == Type::Map) return entries().size();
    return 0;
}

bool Value::operator==(const Value& o) const {
    // Numbers compare by value across Int/Real/Bool, as the platform's numbers do.
    if (isNumber() && o.isNumber()) {
        // One Real makes the comparison run in doubles, so the Int 9007199254740993 equals the
        // Real 9007199254740992. Without a Real the comparison is exact.
        if (type_ == Type::Real || o.type_ == Type::Real) return doubleOf() == o.doubleOf();
        return intOf() == o.intOf();
    }
    if (type_ != o.type_) return false;
    switch (type_) {
        case Type::Missing:
        case Type::Null:
            return true;
        case Type::Text:
            return s_ == o.s_;
        case Type::List:
            // The same box, or no box on both sides, settles it without a walk. A null box and an
            // emptied one differ as pointers but still compare equal through items().
            return box_ == o.box_ || items() == o.items();
        case Type::Map:
            // Entries are compared in stored order, so two maps with the same keys added in a
            // different order are not equal.
            return box_ == o.box_ || entries() == o.entries();
        default:
            return false;
    }
}

Value Value::parseJSON(std::string_view json, bool requireContainer) {
    // Empty input and rejected input both answer Missing, which is why UserDefaults::ensureLoaded
    // tests for an empty file itself before calling a file damaged.
    if (json.empty()) return Value();
    // One parser per thread keeps its buffers between documents; a large document gets a parser of
    // its own so that its buffers are freed afterwards instead of staying with the thread.
    constexpr size_t kReusedParserLimit = 1 << 20;
    thread_local simdjson::dom::parser shared;
    std::unique_ptr<simdjson::dom::parser> own;
    if (json.size() > kReusedParserLimit) own = std::make_unique<simdjson::dom::parser>();
    simdjson::dom::parser& parser = own ? *own : shared;
    simdjson::dom::element root;
    // simdjson may read some bytes past the end of its input, so the text is copied into a buffer
    // with that padding.
    simdjson::padded_string padded(json);
    auto err = parser.parse(padded).get(root);
    std::string widened;
    simdjson::padded_string padded2;
    // The rewriting pass and second parse run only after a number error. If nothing was widened,
    // as with a lone '-', the first error stands.
    if (err == simdjson::NUMBER_ERROR && widenBigIntegers(json, widened)) {
        padded2 = simdjson::padded_string(widened);
        err = parser.parse(padded2).get(root);
    }
    if (err) return Value();
    // With requireContainer, a valid document such as 5 or "a" is turned down as well.
    if (requireContainer && !root.is_array() && !root.is_object()) return Value();
    // root points into the parser, whose buffers the next parse on this thread may reuse; the copy
    // into Values must be finished before returning.
    return fromElement(root);
}

std::string Value::toJSON(bool pretty) const {
    std::string out;
    writeJSON(out, *this, pretty, 0);
    return out;
}

void Value::replaceNullsWithEmptyText() {
    switch (type_) {
        case Type::Null:
            *this = Value(std::string());
            return;
        case Type::List: {
            // Looks first, so that a list of plain values is not copied out of a shared box for
            // nothing. A nested list or map counts because it may hold a null deeper down.
            bool any = false;
            for (const auto& item : items()) {
                if (item.isNull() || item.isList() || item.isMap()) {
                    any = true;
                    break;
                }
            }
            if (!any) return;
            // Each level detaches before it changes, so other values sharing the boxes keep their
            // nulls. [null,[null,1]] becomes ["",["",1]]; Missing items stay as they are.
            for (auto& item : mutableItems()) item.replaceNullsWithEmptyText();
            return;
        }
        case Type::Map: {
            bool any = false;
            for (const auto& entry : entries()) {
                if (entry.second.isNull() || entry.second.isList() || entry.second.isMap()) {
                    any = true;
                    break;
                }
            }
            if (!any) return;
            for (auto& entry : mutableEntries()) entry.second.replaceNullsWithEmptyText();
            return;
        }
        default:
            return;
    }
}

}  // namespace platform
