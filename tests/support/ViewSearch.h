#pragma once
// Finding views of one kind in a view tree, for tests that look for what a screen put up (alerts,
// HUDs, cells) wherever it sits.
#include <memory>
#include <string>
#include <vector>

#include "platform/uikit/Button.h"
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

// The first button with the title in the tree under root, as a person finds it by its words.
inline std::shared_ptr<platform::Button> buttonTitled(const std::shared_ptr<platform::View>& root, const std::string& title) {
    for (const auto& b : findViews<platform::Button>(root))
        if (b->currentTitle() == title) return b;
    return nullptr;
}

}  // namespace kuvtest
