#pragma once
// The last searches of the older search page: most recent first, at most five, no two equal. Archived
// under "historyList"; the store keeps it in "SearchHistory.txt" under "History".
#include <string>
#include <vector>

#include "platform/foundation/KeyedArchive.h"

class SearchHistory : public platform::Codable {
public:
    static constexpr size_t kLimit = 5;

    const std::vector<std::string>& getAllHistory() const { return searchKeyList; }
    // An empty text changes nothing; otherwise the text moves (or goes) to the front and the oldest
    // entry drops out past five.
    void addSearchKey(const std::string& text);
    void cleanAllHistory() { searchKeyList.clear(); }

    void encodeWithCoder(platform::Coder& coder) const override;
    void initWithCoder(const platform::Coder& coder) override;

    std::vector<std::string> searchKeyList;
};
