/*
 * Keeps a short list of search texts, newest first, and carries it to and from an archive as a
 * list of texts.
 */
#include "class/store/SearchHistory.h"

#include <algorithm>

using platform::Value;

void SearchHistory::addSearchKey(const std::string& text) {
    if (text.empty()) return;
    if (auto it = std::find(searchKeyList.begin(), searchKeyList.end(), text); it != searchKeyList.end())
        searchKeyList.erase(it);
    // A repeated text is already erased here, so it costs no other entry. With a, b, c, d, e
    // stored, adding f cuts the list to a, b, c, d and gives f, a, b, c, d.
    if (searchKeyList.size() >= kLimit) searchKeyList.resize(kLimit - 1);
    searchKeyList.insert(searchKeyList.begin(), text);
}

void SearchHistory::encodeWithCoder(platform::Coder& coder) const {
    Value list = Value::list();
    for (const auto& k : searchKeyList) list.push(k);
    coder.encodeValue(list, "historyList");
}

void SearchHistory::initWithCoder(const platform::Coder& coder) {
    searchKeyList.clear();
    const Value list = coder.decodeValue("historyList");
    if (!list.isList()) return;
    // Items that are not text are skipped, and reading stops adding at kLimit.
    for (const auto& item : list.items())
        if (item.isText() && searchKeyList.size() < kLimit) searchKeyList.push_back(item.text());
}
