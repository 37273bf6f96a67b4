#pragma once
// What a screen that opens others is, as those see it below themselves on the navigation stack: the
// detail and search-result pages name the page a reader came from in their analytics, and the screens
// that open them sit in features above them.
#include <cstdint>

class OpenerPage {
public:
    enum class Kind { BookCity, ComicList, SearchResults };

    virtual ~OpenerPage() = default;
    virtual Kind openerPageKind() const = 0;
    // The tab showing, for a screen with tabs (the book city's selectedTabIndex); -1 for the others.
    virtual int64_t openerPageTab() const { return -1; }
};
