#pragma once
// The download manager's pending list: chapter records in order (the first one runs), with how many
// entries each chapter id has, so that a long comic's rows ask for their status without walking the
// list. The only way to change the list is through this class, which keeps the two in step. Main thread.
#include <cstddef>
#include <memory>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

class DownloadChapter1;

class PendingChapters {
public:
    using ChapterList = std::vector<std::shared_ptr<DownloadChapter1>>;

    // The id a record is listed under ("" for none).
    static std::string idOf(const std::shared_ptr<DownloadChapter1>& c);

    const ChapterList& items() const { return items_; }
    bool empty() const { return items_.empty(); }
    size_t size() const { return items_.size(); }
    const std::shared_ptr<DownloadChapter1>& front() const { return items_.front(); }
    // The id the first entry was listed under.
    const std::string& frontId() const { return ids_.front(); }
    // Entries listed under the id.
    size_t count(const std::string& id) const {
        const auto it = counts_.find(id);
        return it == counts_.end() ? 0 : it->second;
    }

    // Lists the records before the entry at `at` (at the end for size()).
    void insert(size_t at, const ChapterList& records);
    void append(const ChapterList& records) { insert(items_.size(), records); }
    // Removes, in one pass, every entry for which remove(entry, its listed id) holds.
    template <typename Pred>
    void removeIf(Pred remove) {
        size_t out = 0;
        for (size_t i = 0; i < items_.size(); ++i) {
            if (remove(items_[i], ids_[i])) {
                if (auto it = counts_.find(ids_[i]); it != counts_.end() && --it->second == 0) counts_.erase(it);
                continue;
            }
            if (out != i) {
                items_[out] = std::move(items_[i]);
                ids_[out] = std::move(ids_[i]);
            }
            ++out;
        }
        items_.resize(out);
        ids_.resize(out);
    }
    void popFront() {
        bool first = true;
        removeIf([&first](const auto&, const auto&) { return std::exchange(first, false); });
    }
    void clear() {
        items_.clear();
        ids_.clear();
        counts_.clear();
    }

private:
    ChapterList items_;
    std::vector<std::string> ids_;  // the id of each entry when it was listed
    std::unordered_map<std::string, size_t> counts_;
};
