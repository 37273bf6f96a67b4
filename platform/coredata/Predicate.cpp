/*
 * Builds, parses, tests and prints filter conditions held as trees of shared nodes: And, Or and
 * Not hold child nodes, Compare holds a key, an operator and a constant or variable name. A format
 * string goes through a recursive-descent parser that builds its nodes with the same factories
 * callers can use directly. Variables have to be replaced with withSubstitutionVariables before
 * evaluate or appendSQL, because those two read just the constant. evaluate tests one row in
 * memory, while appendSQL writes a SQL condition with ? marks and collects the values to bind.
 * Both first convert constants to the attribute's type.
 */
#include "platform/coredata/Predicate.h"

#include <cctype>
#include <cmath>
#include <cstring>

#include "platform/coredata/ManagedObjectModel.h"
#include "platform/coredata/StoreInternal.h"

namespace platform {

namespace detail {

// Null and missing input both become null, so callers need a single null check afterwards. A value
// already of the right type is passed on unchanged.
Value coerce(AttributeType type, const Value& v) {
    if (v.isNullOrMissing()) return Value::null();
    switch (type) {
        case AttributeType::Text:
            if (v.isText()) return v;
            // Against a Text attribute a list or map counts as null, not as some printed form of
            // it.
            if (v.isList() || v.isMap()) return Value::null();
            return Value(v.stringValue());
        case AttributeType::Integer64:
            if (v.isInt()) return v;
            return Value(static_cast<long long>(v.longLongValue()));
        case AttributeType::Boolean:
            if (v.isBool()) return v;
            return Value(v.boolValue());
        // Dates are handled as real numbers, here and in compareValues.
        case AttributeType::Date:
        case AttributeType::Real:
            if (v.isReal()) return v;
            return Value(v.doubleValue());
    }
    return Value::null();
}

// Answers -1, 0 or 1. Two nulls are equal and a null sorts before any value. evaluate settles
// nulls before calling this, so that null order does not affect its answers.
int compareValues(AttributeType type, const Value& a, const Value& b) {
    bool an = a.isNullOrMissing(), bn = b.isNullOrMissing();
    if (an || bn) return an == bn ? 0 : (an ? -1 : 1);
    switch (type) {
        case AttributeType::Text: {
            // Stored text is always text; anything else is compared through its text (a copy).
            int c = (a.isText() && b.isText()) ? a.text().compare(b.text()) : a.stringValue().compare(b.stringValue());
            // compare() may answer any negative or positive number, so it is reduced to its sign.
            // The order is by bytes: "Z" comes before "a".
            return c < 0 ? -1 : (c > 0 ? 1 : 0);
        }
        case AttributeType::Integer64:
        case AttributeType::Boolean: {
            int64_t x = a.longLongValue(), y = b.longLongValue();
            // Compared, not subtracted: the difference of two distant 64-bit numbers could
            // overflow.
            return x < y ? -1 : (x > y ? 1 : 0);
        }
        case AttributeType::Date:
        case AttributeType::Real: {
            double x = a.doubleValue(), y = b.doubleValue();
            return x < y ? -1 : (x > y ? 1 : 0);
        }
    }
    return 0;
}

}  // namespace detail

namespace {

const char* opText(Predicate::Op op) {
    switch (op) {
        case Predicate::Op::Equal: return "==";
        case Predicate::Op::NotEqual: return "!=";
        case Predicate::Op::Less: return "<";
        case Predicate::Op::LessOrEqual: return "<=";
        case Predicate::Op::Greater: return ">";
        case Predicate::Op::GreaterOrEqual: return ">=";
        case Predicate::Op::In: return "IN";
    }
    return "?";
}

// Column names cannot be bound as ? values, so they are quoted. An inner quote is doubled: a"b
// becomes "a""b".
std::string quoteIdentifier(const std::string& s) {
    std::string out = "\"";
    for (char c : s) {
        if (c == '"') out += '"';
        out += c;
    }
    return out + "\"";
}

}  // namespace

// One node, built at the first call and shared by all trees that use it.
PredicatePtr Predicate::truePredicate() {
    static PredicatePtr p = std::make_shared<Predicate>(Kind::True);
    return p;
}
PredicatePtr Predicate::falsePredicate() {
    static PredicatePtr p = std::make_shared<Predicate>(Kind::False);
    return p;
}

PredicatePtr Predicate::compare(std::string key, Op op, Value constant) {
    auto p = std::make_shared<Predicate>(Kind::Compare);
    p->key_ = std::move(key);
    p->op_ = op;
    p->constant_ = std::move(constant);
    return p;
}

// constant_ keeps its default until withSubstitutionVariables replaces this node with one that has
// a real constant.
PredicatePtr Predicate::compareVariable(std::string key, Op op, std::string variable) {
    auto p = std::make_shared<Predicate>(Kind::Compare);
    p->key_ = std::move(key);
    p->op_ = op;
    p->variable_ = std::move(variable);
    return p;
}

// Null parts are dropped, so optional conditions can be passed as they are. If none remain, the
// And matches every row.
PredicatePtr Predicate::andOf(std::vector<PredicatePtr> parts) {
    auto p = std::make_shared<Predicate>(Kind::And);
    for (auto& x : parts)
        if (x) p->parts_.push_back(std::move(x));
    return p;
}

// Null parts are dropped as in andOf, but an Or left without parts matches nothing.
PredicatePtr Predicate::orOf(std::vector<PredicatePtr> parts) {
    auto p = std::make_shared<Predicate>(Kind::Or);
    for (auto& x : parts)
        if (x) p->parts_.push_back(std::move(x));
    return p;
}

// A null inner stands for the true predicate, so notOf(nullptr) matches nothing.
PredicatePtr Predicate::notOf(PredicatePtr inner) {
    auto p = std::make_shared<Predicate>(Kind::Not);
    p->parts_.push_back(inner ? std::move(inner) : truePredicate());
    return p;
}

// Answers a new tree and leaves this one unchanged, so one parsed predicate can be used again with
// other variables. A name absent from variables becomes null: "owner == $id" without id then
// matches rows whose owner is null.
PredicatePtr Predicate::withSubstitutionVariables(const Value& variables) const {
    switch (kind_) {
        case Kind::True:
        case Kind::False:
            return kind_ == Kind::True ? truePredicate() : falsePredicate();
        case Kind::Compare: {
            if (variable_.empty()) return compare(key_, op_, constant_);
            const Value& v = variables[variable_];
            return compare(key_, op_, v.isMissing() ? Value::null() : v);
        }
        case Kind::And:
        case Kind::Or:
        case Kind::Not: {
            auto p = std::make_shared<Predicate>(kind_);
            for (auto& x : parts_) p->parts_.push_back(x->withSubstitutionVariables(variables));
            return p;
        }
    }
    return truePredicate();
}

// values must be in the order of entity.attributes(), since the attribute's index is used to pick
// the value. And and Or stop at the first part that settles the answer.
bool Predicate::evaluate(const EntityDescription& entity, const std::vector<Value>& values) const {
    switch (kind_) {
        case Kind::True: return true;
        case Kind::False: return false;
        case Kind::And:
            for (auto& p : parts_)
                if (!p->evaluate(entity, values)) return false;
            return true;
        case Kind::Or:
            for (auto& p : parts_)
                if (p->evaluate(entity, values)) return true;
            return false;
        case Kind::Not: return parts_.empty() || !parts_[0]->evaluate(entity, values);
        case Kind::Compare: break;
    }
    int i = entity.indexOfAttribute(key_);
    // An unknown key or a row that is too short does not match, whatever the operator, and a Not
    // around it turns that into a match. appendSQL refuses an unknown key instead.
    if (i < 0 || static_cast<size_t>(i) >= values.size()) return false;
    AttributeType type = entity.attributes()[static_cast<size_t>(i)].type;
    const Value& lhs = values[static_cast<size_t>(i)];
    if (op_ == Op::In) {
        // A null attribute is in no list, not even one containing nil, because null items are
        // skipped below.
        if (lhs.isNullOrMissing()) return false;
        for (auto& item : constant_.items()) {
            Value c = detail::coerce(type, item);
            if (!c.isNull() && detail::compareValues(type, lhs, c) == 0) return true;
        }
        return false;
    }
    Value c = detail::coerce(type, constant_);
    bool lnull = lhs.isNullOrMissing(), cnull = c.isNull();
    switch (op_) {
        // With a null on either side, the values are equal just when both are null, like SQL's IS:
        // null == nil holds, null == 5 does not.
        case Op::Equal: return (lnull || cnull) ? lnull == cnull : detail::compareValues(type, lhs, c) == 0;
        case Op::NotEqual: return (lnull || cnull) ? lnull != cnull : detail::compareValues(type, lhs, c) != 0;
        default: break;
    }
    // A null attribute matches neither "age < 5" nor "age >= 5". Without this line compareValues
    // would rank null below 5 and the first would match.
    if (lnull || cnull) return false;
    int r = detail::compareValues(type, lhs, c);
    switch (op_) {
        case Op::Less: return r < 0;
        case Op::LessOrEqual: return r <= 0;
        case Op::Greater: return r > 0;
        case Op::GreaterOrEqual: return r >= 0;
        default: return false;
    }
}

// Appends to what sql and binds already hold, adding values in the order of their ? marks. On
// false, for example for an unknown key, both may hold part of a condition, such as an open
// parenthesis, so the caller must discard them.
bool Predicate::appendSQL(const EntityDescription& entity, std::string& sql, std::vector<Value>& binds) const {
    switch (kind_) {
        case Kind::True: sql += "1"; return true;
        case Kind::False: sql += "0"; return true;
        case Kind::And:
        case Kind::Or: {
            // Joining no parts would write "()", which is not valid SQL. The constants give the
            // same answers as evaluate.
            if (parts_.empty()) {
                sql += kind_ == Kind::And ? "1" : "0";
                return true;
            }
            // The parentheses keep the grouping: in SQL, AND binds tighter than OR, so an Or
            // inside an And would otherwise be split.
            sql += "(";
            for (size_t i = 0; i < parts_.size(); ++i) {
                if (i) sql += kind_ == Kind::And ? " AND " : " OR ";
                if (!parts_[i]->appendSQL(entity, sql, binds)) return false;
            }
            sql += ")";
            return true;
        }
        case Kind::Not:
            sql += "NOT (";
            if (!parts_.empty() && !parts_[0]->appendSQL(entity, sql, binds)) return false;
            if (parts_.empty()) sql += "1";
            sql += ")";
            return true;
        case Kind::Compare: break;
    }
    const AttributeDescription* a = entity.attribute(key_);
    if (!a) return false;
    std::string col = quoteIdentifier(a->name);
    if (op_ == Op::In) {
        // Nulls are filtered out before any text is written, so the number of ? marks equals the
        // number of binds: {1, nil, 3} on an integer attribute gives IN (?,?) with 1 and 3. If
        // nothing remains the condition is 0.
        std::vector<Value> items;
        for (auto& item : constant_.items()) {
            Value c = detail::coerce(a->type, item);
            if (!c.isNull()) items.push_back(std::move(c));
        }
        if (items.empty()) {
            sql += "0";
            return true;
        }
        sql += col + " IN (";
        for (size_t i = 0; i < items.size(); ++i) {
            sql += i ? ",?" : "?";
            binds.push_back(std::move(items[i]));
        }
        sql += ")";
        return true;
    }
    Value c = detail::coerce(a->type, constant_);
    switch (op_) {
        // IS and IS NOT also work when the bound value is NULL; "= NULL" would match no row.
        case Op::Equal: sql += col + " IS ?"; break;
        case Op::NotEqual: sql += col + " IS NOT ?"; break;
        case Op::Less: sql += col + " < ?"; break;
        case Op::LessOrEqual: sql += col + " <= ?"; break;
        case Op::Greater: sql += col + " > ?"; break;
        case Op::GreaterOrEqual: sql += col + " >= ?"; break;
        default: return false;
    }
    binds.push_back(std::move(c));
    return true;
}

std::string Predicate::description() const {
    switch (kind_) {
        case Kind::True: return "TRUEPREDICATE";
        case Kind::False: return "FALSEPREDICATE";
        case Kind::And:
        case Kind::Or: {
            std::string s = "(";
            for (size_t i = 0; i < parts_.size(); ++i) {
                if (i) s += kind_ == Kind::And ? " AND " : " OR ";
                s += parts_[i]->description();
            }
            return s + ")";
        }
        case Kind::Not: return "NOT " + (parts_.empty() ? std::string("TRUEPREDICATE") : parts_[0]->description());
        case Kind::Compare: break;
    }
    // A variable that has not been replaced prints as $name, as in "age > $min".
    std::string rhs = variable_.empty() ? (constant_.isText() ? "\"" + constant_.text() + "\"" : constant_.toJSON())
                                        : "$" + variable_;
    return key_ + " " + opText(op_) + " " + rhs;
}

// ---- Parser ----

namespace {

// One method per precedence level: parseOr calls parseAnd, which calls parseUnary, so "a == 1 OR b
// == 2 AND c == 3" becomes Or(a, And(b, c)). pos_ moves only forward; a failure passes up as null
// or ok = false and ends the whole parse, so nothing has to rewind.
class Parser {
public:
    explicit Parser(std::string_view s) : s_(s) {}

    PredicatePtr parseAll() {
        auto p = parseOr();
        skipSpace();
        // Leftover text fails the parse: "a == 1 b" gives null, not a predicate for its first
        // part.
        if (!p || pos_ != s_.size()) return nullptr;
        return p;
    }

private:
    // Nesting (parentheses, NOT, value lists) beyond this is refused: each level is a stack frame, and
    // no query of ours nests deeper.
    static constexpr int kMaxNesting = 100;
    std::string_view s_;
    size_t pos_ = 0;
    int depth_ = 0;

    // Counts one level while it is parsed.
    struct Nest {
        // ++d yields the caller's counter itself, so the member refers to it and the destructor
        // lowers the same counter on every return path.
        explicit Nest(int& d) : depth(++d) {}
        ~Nest() { --depth; }
        int& depth;
    };

    void skipSpace() {
        while (pos_ < s_.size() && std::isspace(static_cast<unsigned char>(s_[pos_]))) ++pos_;
    }
    bool eatSymbol(std::string_view sym) {
        skipSpace();
        // substr shortens at the end of the input, so a symbol that is cut off simply does not
        // match. No boundary is checked after it, so "a==1&&b==2" parses without spaces.
        if (s_.substr(pos_, sym.size()) == sym) {
            pos_ += sym.size();
            return true;
        }
        return false;
    }
    // The dot belongs to the identifier, so "a.b" is one key.
    static bool identChar(char c) { return std::isalnum(static_cast<unsigned char>(c)) || c == '_' || c == '.'; }
    // A keyword, case-insensitive, not followed by an identifier character.
    bool eatWord(std::string_view w) {
        skipSpace();
        if (pos_ + w.size() > s_.size()) return false;
        // Only the input is converted to upper case, so w must be passed in capitals.
        for (size_t i = 0; i < w.size(); ++i)
            if (std::toupper(static_cast<unsigned char>(s_[pos_ + i])) != w[i]) return false;
        // Keeps OR from matching the start of "order".
        if (pos_ + w.size() < s_.size() && identChar(s_[pos_ + w.size()])) return false;
        pos_ += w.size();
        return true;
    }
    std::string identifier() {
        skipSpace();
        size_t start = pos_;
        while (pos_ < s_.size() && identChar(s_[pos_])) ++pos_;
        return std::string(s_.substr(start, pos_ - start));
    }

    PredicatePtr parseOr() {
        std::vector<PredicatePtr> parts;
        auto p = parseAnd();
        if (!p) return nullptr;
        parts.push_back(p);
        while (eatWord("OR") || eatSymbol("||")) {
            auto q = parseAnd();
            if (!q) return nullptr;
            parts.push_back(q);
        }
        // A single part is returned as it is, without an Or around it.
        return parts.size() == 1 ? parts[0] : Predicate::orOf(std::move(parts));
    }
    PredicatePtr parseAnd() {
        std::vector<PredicatePtr> parts;
        auto p = parseUnary();
        if (!p) return nullptr;
        parts.push_back(p);
        while (eatWord("AND") || eatSymbol("&&")) {
            auto q = parseUnary();
            if (!q) return nullptr;
            parts.push_back(q);
        }
        return parts.size() == 1 ? parts[0] : Predicate::andOf(std::move(parts));
    }
    PredicatePtr parseUnary() {
        Nest nest(depth_);
        // A bare comparison is at depth 1 and each parenthesis or NOT adds one, so 99 parentheses
        // around a comparison parse and 100 do not. Conditions side by side do not add up.
        if (depth_ > kMaxNesting) return nullptr;
        // NOT takes just the next unary: "NOT a == 1 AND b == 2" negates the first comparison
        // alone.
        if (eatWord("NOT") || (peekBang() && eatSymbol("!"))) {
            auto p = parseUnary();
            return p ? Predicate::notOf(p) : nullptr;
        }
        if (eatSymbol("(")) {
            auto p = parseOr();
            if (!p || !eatSymbol(")")) return nullptr;
            return p;
        }
        if (eatWord("TRUEPREDICATE")) return Predicate::truePredicate();
        if (eatWord("FALSEPREDICATE")) return Predicate::falsePredicate();
        return parseComparison();
    }
    bool peekBang() {
        skipSpace();
        return pos_ + 1 < s_.size() && s_[pos_] == '!' && s_[pos_ + 1] != '=';
    }
    PredicatePtr parseComparison() {
        std::string key = identifier();
        if (key.empty()) return nullptr;
        Predicate::Op op;
        // Longer symbols are tried before their own beginnings. If "<" came before "<=", "a <= 5"
        // would leave "= 5" to be read as the value and fail.
        if (eatSymbol("==")) op = Predicate::Op::Equal;
        else if (eatSymbol("!=") || eatSymbol("<>")) op = Predicate::Op::NotEqual;
        else if (eatSymbol("<=") || eatSymbol("=<")) op = Predicate::Op::LessOrEqual;
        else if (eatSymbol(">=") || eatSymbol("=>")) op = Predicate::Op::GreaterOrEqual;
        else if (eatSymbol("<")) op = Predicate::Op::Less;
        else if (eatSymbol(">")) op = Predicate::Op::Greater;
        else if (eatSymbol("=")) op = Predicate::Op::Equal;
        else if (eatWord("IN")) op = Predicate::Op::In;
        else return nullptr;
        skipSpace();
        if (eatSymbol("$")) {
            std::string var = identifier();
            if (var.empty()) return nullptr;
            return Predicate::compareVariable(key, op, var);
        }
        bool ok = false;
        Value v = parseValue(ok);
        if (!ok) return nullptr;
        // IN takes a literal list or, through the branch above, a variable whose value is not
        // checked here.
        if (op == Predicate::Op::In && !v.isList()) return nullptr;
        return Predicate::compare(key, op, std::move(v));
    }
    // Success is reported through ok because the answer alone cannot tell: nil is a valid literal.
    Value parseValue(bool& ok) {
        ok = false;
        skipSpace();
        if (pos_ >= s_.size()) return Value();
        char c = s_[pos_];
        if (c == '"' || c == '\'') {
            ++pos_;
            std::string out;
            while (pos_ < s_.size() && s_[pos_] != c) {
                // A backslash makes the next character literal, which allows the closing quote
                // inside the text. There are no special escapes: \n gives the letter n.
                if (s_[pos_] == '\\' && pos_ + 1 < s_.size()) ++pos_;
                out += s_[pos_++];
            }
            if (pos_ >= s_.size()) return Value();
            ++pos_;
            ok = true;
            return Value(out);
        }
        if (c == '{') {
            Nest nest(depth_);
            // The list counts on top of the parseUnary levels still open around it.
            if (depth_ > kMaxNesting) return Value();
            ++pos_;
            Value list = Value::list();
            if (eatSymbol("}")) {
                ok = true;
                return list;
            }
            for (;;) {
                bool itemOk = false;
                Value item = parseValue(itemOk);
                // A value must follow each comma, so "{1,}" fails although "{}" is accepted.
                if (!itemOk) return Value();
                list.push(std::move(item));
                if (eatSymbol("}")) break;
                if (!eatSymbol(",")) return Value();
            }
            ok = true;
            return list;
        }
        if (eatWord("TRUE") || eatWord("YES")) { ok = true; return Value(true); }
        if (eatWord("FALSE") || eatWord("NO")) { ok = true; return Value(false); }
        if (eatWord("NIL") || eatWord("NULL")) { ok = true; return Value::null(); }
        size_t start = pos_;
        if (pos_ < s_.size() && (s_[pos_] == '-' || s_[pos_] == '+')) ++pos_;
        bool real = false, digits = false;
        // Collects the characters loosely and leaves the checking to strtod and strtoll: "1.2.3"
        // is gathered whole, then refused because strtod stops at the second dot.
        while (pos_ < s_.size() && (std::isdigit(static_cast<unsigned char>(s_[pos_])) || s_[pos_] == '.' ||
                                    s_[pos_] == 'e' || s_[pos_] == 'E')) {
            // A dot or an e makes the number real: 1e3 becomes the real 1000, while 1000 stays an
            // integer.
            if (std::isdigit(static_cast<unsigned char>(s_[pos_]))) digits = true;
            else real = true;
            ++pos_;
        }
        // Refuses a lone sign, and any unquoted word that is not one of the keywords above.
        if (!digits) return Value();
        std::string num(s_.substr(start, pos_ - start));
        char* end = nullptr;
        if (real) {
            double d = std::strtod(num.c_str(), &end);
            if (*end) return Value();
            ok = true;
            return Value(d);
        }
        // strtoll clamps a number beyond the range of long long to the nearest limit, so it is
        // accepted with that value.
        long long n = std::strtoll(num.c_str(), &end, 10);
        if (*end) return Value();
        ok = true;
        return Value(n);
    }
};

}  // namespace

// Names and values are copied into the tree, so format needs to stay valid only during this call.
// Answers null if the text does not parse.
PredicatePtr Predicate::parse(std::string_view format) { return Parser(format).parseAll(); }

}  // namespace platform
