#pragma once
// A place in a sectioned list: the row inside its section. Shared by table views and fetched results.

namespace platform {

struct IndexPath {
    long section = 0;
    long row = 0;
    static IndexPath forRow_inSection(long row, long section) { return IndexPath{section, row}; }
    auto operator<=>(const IndexPath&) const = default;
};

}  // namespace platform
