#pragma once
// A chapter's price in coins as the service gave it: a whole count of 0 or more, or unpriced when the
// reply lacked it or garbled it (a negative, a fraction, "30abc"). The figure is reached only through
// coins(), which says when there is none, so no gate can show a negative price or count a garbled one
// off the balance: a gate sells a chapter only at a price it has.
#include <cstdint>
#include <optional>

#include "platform/foundation/Value.h"

class ChapterPrice {
public:
    // What a gate says when it will not sell a chapter whose price it has not got: the client's own
    // words for information that failed to load.
    static constexpr const char* kUnpricedText = "加载失败，请重新加载";

    ChapterPrice() = default;  // unpriced
    // A count of coins; a negative one is no price (unpriced).
    ChapterPrice(int64_t coins) {  // NOLINT(google-explicit-constructor): a count going in is checked here
        if (coins >= 0) coins_ = coins;
    }
    // A reply's "price": a whole number of 0 or more, as a number or its decimal text; anything else
    // (absent, null, a fraction, a negative, "30abc") is unpriced.
    static ChapterPrice of(const platform::Value& v);

    bool isPriced() const { return coins_.has_value(); }
    // Priced at nothing: readable without a purchase.
    bool isFree() const { return coins_ == int64_t(0); }
    const std::optional<int64_t>& coins() const { return coins_; }
    // A balance of `balance` coins pays for it (only a priced chapter can be paid for).
    bool affordableWith(int64_t balance) const { return coins_ && balance >= *coins_; }
    // The sum of two prices, unpriced when either is (a whole book is priced only when each chapter is).
    ChapterPrice operator+(const ChapterPrice& other) const;
    // The archived figure: the count, or -1 for unpriced (which reads back as unpriced).
    int64_t archived() const { return coins_.value_or(-1); }

    bool operator==(const ChapterPrice&) const = default;

private:
    std::optional<int64_t> coins_;
};
