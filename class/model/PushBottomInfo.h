#pragma once
// A recommended comic of the search result page and of the reader's end-of-comic panel. A plain
// record: one thread at a time.
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

class PushBottomInfo {
public:
    using Text = std::optional<std::string>;  // none is nil

    // Every field none, 0 or false.
    static std::shared_ptr<PushBottomInfo> init() { return std::make_shared<PushBottomInfo>(); }

    int32_t comicId() const { return comicId_; }
    void setComicId(int32_t v) { comicId_ = v; }
    const Text& coverUrl() const { return coverUrl_; }
    void setCoverUrl(Text v) { coverUrl_ = std::move(v); }
    const Text& name() const { return name_; }
    void setName(Text v) { name_ = std::move(v); }

private:
    int32_t comicId_ = 0;
    Text coverUrl_;
    Text name_;
};
