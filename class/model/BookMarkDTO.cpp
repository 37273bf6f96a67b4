/*
 * Orders bookmarks by the time they were made, so that an ascending sort puts time 200 ahead of
 * time 100.
 */
#include "class/model/BookMarkDTO.h"

std::weak_ordering BookMarkDTO::positiveUpdate(const BookMarkDTO& other) const {
    const double mine = addBookmarkTime_.value_or(-1e300);
    const double theirs = other.addBookmarkTime_.value_or(-1e300);
    if (mine > theirs) return std::weak_ordering::less;
    if (mine < theirs) return std::weak_ordering::greater;
    return std::weak_ordering::equivalent;
}
