/*
 * Reads a price through User::countOf and adds prices up without letting the sum wrap negative.
 */
#include "class/model/ChapterPrice.h"

#include "class/model/User.h"
#include "platform/foundation/Checked.h"

ChapterPrice ChapterPrice::of(const platform::Value& v) {
    const auto n = User::countOf(v);
    return n ? ChapterPrice(*n) : ChapterPrice();
}

ChapterPrice ChapterPrice::operator+(const ChapterPrice& other) const {
    // 30 plus unpriced is unpriced, not 30.
    if (!coins_ || !other.coins_) return {};
    return ChapterPrice(platform::saturatingAdd(*coins_, *other.coins_));
}
