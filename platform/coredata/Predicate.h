#pragma once
// A small predicate tree for fetches: comparisons of one attribute with a constant or a substitution
// variable ($ID, $ID_LIST), joined with AND / OR / NOT. Built in code or parsed from a simple format
// such as `comicId == $ID AND isCloud != "0"`. Immutable once built, so it may be shared between threads.
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "platform/foundation/Value.h"

namespace platform {

class EntityDescription;
class Predicate;
using PredicatePtr = std::shared_ptr<const Predicate>;

class Predicate {
public:
    enum class Kind { True, False, Compare, And, Or, Not };
    enum class Op { Equal, NotEqual, Less, LessOrEqual, Greater, GreaterOrEqual, In };

    static PredicatePtr truePredicate();
    static PredicatePtr falsePredicate();
    // key <op> constant. For In the constant is a list; comparisons coerce the constant to the
    // attribute's type (a number compared with a text attribute compares its decimal text).
    static PredicatePtr compare(std::string key, Op op, Value constant);
    // key <op> $variable; the variable is filled in by withSubstitutionVariables.
    static PredicatePtr compareVariable(std::string key, Op op, std::string variable);
    static PredicatePtr equal(std::string key, Value constant) { return compare(std::move(key), Op::Equal, std::move(constant)); }
    static PredicatePtr notEqual(std::string key, Value constant) { return compare(std::move(key), Op::NotEqual, std::move(constant)); }
    static PredicatePtr in(std::string key, Value list) { return compare(std::move(key), Op::In, std::move(list)); }
    static PredicatePtr andOf(std::vector<PredicatePtr> parts);
    static PredicatePtr orOf(std::vector<PredicatePtr> parts);
    static PredicatePtr notOf(PredicatePtr p);

    // Parses `key == value`, `!=`/`<>`, `<`, `<=`, `>`, `>=`, `IN {a, b}` / `IN $LIST`, joined by
    // AND/&&, OR/||, NOT/! and parentheses. Values: "text" or 'text', numbers, TRUE/YES, FALSE/NO,
    // NIL/NULL, $VARIABLE, {list}. Answers nullptr for a malformed format.
    static PredicatePtr parse(std::string_view format);

    // A copy with every $variable replaced from the map `variables` (a Value map such as
    // {"ID": "12"}); a variable without a value compares as null.
    PredicatePtr withSubstitutionVariables(const Value& variables) const;

    Kind kind() const { return kind_; }
    Op op() const { return op_; }
    const std::string& key() const { return key_; }
    const Value& constant() const { return constant_; }
    const std::string& variable() const { return variable_; }  // empty when a constant
    const std::vector<PredicatePtr>& parts() const { return parts_; }

    // Used by the store. values holds one entry per attribute of entity, in the entity's order.
    // A key the entity lacks never matches.
    bool evaluate(const EntityDescription& entity, const std::vector<Value>& values) const;
    // Appends an SQL condition over the entity's columns and its bound values. False when a key is
    // not an attribute of the entity.
    bool appendSQL(const EntityDescription& entity, std::string& sql, std::vector<Value>& binds) const;
    // The predicate as a format string (for logs).
    std::string description() const;

    Predicate(Kind k) : kind_(k) {}

private:
    Kind kind_;
    Op op_ = Op::Equal;
    std::string key_;
    Value constant_;
    std::string variable_;
    std::vector<PredicatePtr> parts_;
};

}  // namespace platform
