#pragma once
// Finding views of one kind in a view tree, for tests that look for what a screen put up (alerts,
// HUDs, cells) wherever it sits.
#include <memory>
#include <vector>

#include "platform/uikit/View.h"

namespace kuvtest {

// Every view of type T in the tree under root (root included), depth first, in subview order.
template <class T>
void collectViews(const std::shared_ptr<platform::View>& root, std::vector<std::shared_ptr<T>>& out) {
    if (!root) return;
    if (auto v = std::dynamic_pointer_cast<T>(root)) out.push_back(v);
    for (const auto& s : root->subviews()) collectViews(s, out);
}

template <class T>
std::vector<std::shared_ptr<T>> findViews(const std::shared_ptr<platform::View>& root) {
    std::vector<std::shared_ptr<T>> out;
    collectViews(root, out);
    return out;
}

}  // namespace kuvtest
