/*
 * Supplies the two sort orders of shelf rows, by update time and by first letter; both treat a
 * missing value as an ordinary case.
 */
#include "class/model/BookshelfDTO.h"

std::weak_ordering BookshelfDTO::updateTimeCompare(const BookshelfDTO& other) const {
    const double mine = updateTime_.value_or(-1e300);
    const double theirs = other.updateTime_.value_or(-1e300);
    if (mine > theirs) return std::weak_ordering::less;
    if (mine < theirs) return std::weak_ordering::greater;
    return std::weak_ordering::equivalent;
}

std::weak_ordering BookshelfDTO::nameFirstLetterCompare(const BookshelfDTO& other) const {
    // False orders before true, so a row without a letter comes first and two such rows tie.
    if (!nameFirstLetter_ || !other.nameFirstLetter_)
        return nameFirstLetter_.has_value() <=> other.nameFirstLetter_.has_value();
    // Compares by character code, so "B" comes before "a".
    const int c = nameFirstLetter_->compare(*other.nameFirstLetter_);
    return c < 0 ? std::weak_ordering::less : c > 0 ? std::weak_ordering::greater : std::weak_ordering::equivalent;
}
