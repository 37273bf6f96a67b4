#pragma once
// A dynamically typed value, the shape of every parsed reply and of stored dictionaries.
// Null and "missing" are distinct: operator[] on a map answers a shared Missing value for absent keys.
#include <atomic>
#include <cstdint>
#include <initializer_list>
#include <memory>
#include <new>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace platform {

class Value {
public:
    enum class Type { Missing, Null, Bool, Int, Real, Text, List, Map };
    using List = std::vector<Value>;
    // Ordered map: keys keep their insertion order (JSON object order).
    using Map = std::vector<std::pair<std::string, Value>>;

    Value() noexcept {}  // Missing; user-provided, so a const Value can be default-initialised under clang too
    static Value null() { return Value(nullptr); }
    static Value missing() { return Value(); }
    Value(std::nullptr_t) : type_(Type::Null) {}
    Value(bool b) : type_(Type::Bool) { b_ = b; }
    Value(int i);
    Value(long i);
    Value(long long i) : type_(Type::Int), i_(i) {}
    Value(unsigned i);
    Value(unsigned long i);
    Value(unsigned long long i);
    Value(double d) : type_(Type::Real) { d_ = d; }
    Value(const char* s);
    Value(std::string s);
    Value(std::string_view s) : type_(Type::Text), s_(s) {}
    Value(List l);
    Value(Map m);
    static Value list(std::initializer_list<Value> items = {});
    static Value map(std::initializer_list<std::pair<std::string, Value>> items = {});

    Type type() const { return type_; }
    bool isMissing() const { return type_ == Type::Missing; }
    bool isNull() const { return type_ == Type::Null; }
    bool isNullOrMissing() const { return type_ == Type::Null || type_ == Type::Missing; }
    bool isBool() const { return type_ == Type::Bool; }
    bool isInt() const { return type_ == Type::Int; }
    bool isReal() const { return type_ == Type::Real; }
    bool isNumber() const { return type_ == Type::Int || type_ == Type::Real || type_ == Type::Bool; }
    bool isText() const { return type_ == Type::Text; }
    bool isList() const { return type_ == Type::List; }
    bool isMap() const { return type_ == Type::Map; }

    // Conversions with the phone platform's rules. Text: leading integer ("12abc" -> 12, "abc" -> 0),
    // saturating. Real -> integer truncates. Missing/null/list/map -> 0 / false / "".
    int64_t longLongValue() const;
    int32_t intValue() const;      // 32-bit reading, saturating
    int64_t integerValue() const;  // 64-bit (NSInteger on 64-bit)
    double doubleValue() const;
    float floatValue() const;
    // Bool of text: true when it starts (after white space and sign/zeros) with Y, y, T, t or a digit 1-9.
    bool boolValue() const;
    // Text of a value: text as is, integers in decimal, reals in shortest form ("1.5"), bools "1"/"0",
    // everything else "".
    std::string stringValue() const;

    // Direct access (empty references when the type differs).
    const std::string& text() const { return type_ == Type::Text ? s_ : emptyText(); }
    // Only of a value that outlives the use: a temporary's list or map may be freed by the time a loop
    // over it runs (the holder the copy shared it with can let go on another thread).
    const List& items() const&;
    const Map& entries() const&;
    const List& items() const&& = delete;
    const Map& entries() const&& = delete;
    List& mutableItems();  // converts to an empty list when not a list
    Map& mutableEntries(); // converts to an empty map when not a map

    // Map access: missing keys answer a Missing value; on a non-map answers Missing.
    // Of a temporary, a copy (sharing its list or map): a reference into it would outlive it.
    const Value& operator[](std::string_view key) const&;
    Value operator[](std::string_view key) const&& { return (*this)[key]; }
    const Value& operator[](const char* key) const& { return (*this)[std::string_view(key)]; }
    Value operator[](const char* key) const&& { return (*this)[std::string_view(key)]; }
    const Value& get(std::string_view key) const { return (*this)[key]; }
    bool has(std::string_view key) const;
    void set(std::string_view key, Value v);  // replaces in place or appends; makes this a map if needed
    bool remove(std::string_view key);
    // List access: out-of-range answers Missing.
    const Value& operator[](size_t index) const&;
    Value operator[](size_t index) const&& { return (*this)[index]; }
    // An int overload keeps v[0] from being ambiguous with the const char* key overload.
    const Value& operator[](int index) const& {
        return index < 0 ? (*this)[static_cast<size_t>(-1)] : (*this)[static_cast<size_t>(index)];
    }
    Value operator[](int index) const&& { return (*this)[index]; }
    const Value& at(size_t index) const { return (*this)[index]; }
    void push(Value v);  // makes this a list if needed
    size_t size() const; // items of a list, entries of a map, else 0
    bool empty() const { return size() == 0; }

    bool operator==(const Value& o) const;
    bool operator!=(const Value& o) const { return !(*this == o); }

    // JSON. parse never throws: malformed text, invalid UTF-8 or (with requireContainer) a top level
    // that is not an object or array answer Missing.
    static Value parseJSON(std::string_view json, bool requireContainer = true);
    // Compact: {"a":1,"b":[1,2]}. Pretty: two-space indent and " : " separators.
    std::string toJSON(bool pretty = false) const;

    // Replaces every JSON null anywhere inside with an empty text (request replies promise this).
    void replaceNullsWithEmptyText();

    // Storage of lists and maps. Copying, moving and dropping values and reading texts happen millions
    // of times (every stored record's every field), so they are inline here; only making and freeing a
    // box's contents are not.
    struct Box {
        std::atomic<uint32_t> refs{1};
    };

    Value(const Value& o) : type_(o.type_) {
        if (type_ == Type::Text) {
            new (&s_) std::string(o.s_);
            return;
        }
        i_ = o.i_;  // the whole payload word, whatever it holds
        if (boxed() && box_) box_->refs.fetch_add(1, std::memory_order_relaxed);
    }
    Value(Value&& o) noexcept : type_(o.type_) { take(o); }
    Value& operator=(const Value& o) {
        if (this != &o) {
            Value copy(o);
            *this = std::move(copy);
        }
        return *this;
    }
    Value& operator=(Value&& o) noexcept {
        if (this != &o) {
            release();
            type_ = o.type_;
            take(o);
        }
        return *this;
    }
    ~Value() { release(); }
    // Makes this the text s, reusing a text's own buffer.
    void setText(std::string_view s) {
        if (type_ == Type::Text) {
            s_.assign(s);
            return;
        }
        release();
        new (&s_) std::string(s);
        type_ = Type::Text;
    }

private:
    // Forty bytes a value. A text is a string in the value itself, so one of up to fifteen bytes takes
    // no heap block of its own (a stored record's ids, flags and short names) and a copy copies its
    // characters. Lists and maps live in a shared, reference-counted box (copy-on-write keeps copies
    // cheap); an empty one has none.
    Type type_ = Type::Missing;
    union {
        int64_t i_ = 0;
        double d_;
        bool b_;
        Box* box_;
        std::string s_;
    };
    bool boxed() const { return type_ == Type::List || type_ == Type::Map; }
    int64_t intOf() const;
    double doubleOf() const;
    // Takes o's payload (type_ already copied); o is left Missing.
    void take(Value& o) noexcept {
        if (type_ == Type::Text) {
            new (&s_) std::string(std::move(o.s_));
            o.s_.~basic_string();
        } else {
            i_ = o.i_;
        }
        o.type_ = Type::Missing;
        o.i_ = 0;
    }
    // Leaves the value Missing.
    void release() noexcept {
        if (type_ == Type::Text) {
            s_.~basic_string();
        } else if (boxed() && box_) {
            // The only holder needs no atomic decrement: no other value can reach the box to take a
            // reference meanwhile (the acquire pairs with other holders' releasing decrements).
            if (box_->refs.load(std::memory_order_acquire) == 1 || box_->refs.fetch_sub(1, std::memory_order_acq_rel) == 1)
                destroyBox();
        }
        type_ = Type::Missing;
        i_ = 0;
    }
    void destroyBox() noexcept;  // frees the box of this value's type
    static const std::string& emptyText();
    void detach();
};

}  // namespace platform
