#pragma once
// Finding views of one kind in a view tree, for tests that look for what a screen put up (alerts,
// HUDs, cells) wherever it sits. Every search goes depth first, the root before its subviews and the
// subviews in order, so "first" is the one furthest back and "last" the one in front.
#include <memory>
#include <string>
#include <vector>

#include "platform/uikit/Button.h"
#include "platform/uikit/View.h"

namespace kuvtest {

// What a search takes when the kind alone decides.
struct AnyView {
    bool operator()(const platform::View&) const { return true; }
};

// What a search takes when it looks for one tag.
inline auto tagged(long tag) {
    return [tag](const platform::View& v) { return v.tag() == tag; };
}

// Every view of type T in the tree under root (root included) that `accept` takes.
template <class T, class Accept = AnyView>
void collectViews(const std::shared_ptr<platform::View>& root, std::vector<std::shared_ptr<T>>& out,
                  const Accept& accept = {}) {
    if (!root) return;
    if (auto v = std::dynamic_pointer_cast<T>(root); v && accept(*v)) out.push_back(v);
    for (const auto& s : root->subviews()) collectViews(s, out, accept);
}

template <class T, class Accept = AnyView>
std::vector<std::shared_ptr<T>> findViews(const std::shared_ptr<platform::View>& root,
                                          const Accept& accept = {}) {
    std::vector<std::shared_ptr<T>> out;
    collectViews(root, out, accept);
    return out;
}

// The first view of type T under root (root included) that `accept` takes, or null; the search stops there.
template <class T, class Accept = AnyView>
std::shared_ptr<T> findView(const std::shared_ptr<platform::View>& root, const Accept& accept = {}) {
    if (!root) return nullptr;
    if (auto v = std::dynamic_pointer_cast<T>(root); v && accept(*v)) return v;
    for (const auto& s : root->subviews())
        if (auto found = findView<T>(s, accept)) return found;
    return nullptr;
}

// The last such view, the one in front, or null.
template <class T, class Accept = AnyView>
std::shared_ptr<T> lastView(const std::shared_ptr<platform::View>& root, const Accept& accept = {}) {
    auto all = findViews<T>(root, accept);
    return all.empty() ? nullptr : all.back();
}

// The first button with the title in the tree under root, as a person finds it by its words.
inline std::shared_ptr<platform::Button> buttonTitled(const std::shared_ptr<platform::View>& root, const std::string& title) {
    return findView<platform::Button>(root,
                                      [&](const platform::Button& b) { return b.currentTitle() == title; });
}

}  // namespace kuvtest
