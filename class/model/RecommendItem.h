#pragma once
// A recommended comic of the book city's recommendation blocks. A plain record: one thread at a time.
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/foundation/Value.h"

class RecommendItem {
public:
    using Text = std::optional<std::string>;  // none is nil

    // Every field none, 0 or false.
    static std::shared_ptr<RecommendItem> init() { return std::make_shared<RecommendItem>(); }

    // Fills every field from one element of a recommendation list: "comic_id" as text whatever its
    // type (a number as its decimal text, anything else ""); "name", "cover",
    // "last_update_chapter_name", "description", "user_id" and "nickname" as texts by the same rule;
    // "accredit", "last_update_time" and "is_dujia" by integer value.
    void updateRecommendItem(const platform::Value& map);

    const Text& comicId() const { return comicId_; }
    void setComicId(Text v) { comicId_ = std::move(v); }
    const Text& name() const { return name_; }
    void setName(Text v) { name_ = std::move(v); }
    const Text& cover() const { return cover_; }
    void setCover(Text v) { cover_ = std::move(v); }
    int32_t accredit() const { return accredit_; }
    void setAccredit(int32_t v) { accredit_ = v; }
    // Unix seconds, 64-bit so that times past 2038 stay right.
    int64_t lastUpdateTime() const { return lastUpdateTime_; }
    void setLastUpdateTime(int64_t v) { lastUpdateTime_ = v; }
    const Text& lastUpdateChapterName() const { return lastUpdateChapterName_; }
    void setLastUpdateChapterName(Text v) { lastUpdateChapterName_ = std::move(v); }
    const Text& description1() const { return description1_; }
    void setDescription1(Text v) { description1_ = std::move(v); }
    const Text& userId() const { return userId_; }
    void setUserId(Text v) { userId_ = std::move(v); }
    const Text& nickName() const { return nickName_; }
    void setNickName(Text v) { nickName_ = std::move(v); }
    int32_t isDujia() const { return isDujia_; }
    void setIsDujia(int32_t v) { isDujia_ = v; }

private:
    Text comicId_;
    Text name_;
    Text cover_;
    int32_t accredit_ = 0;
    int64_t lastUpdateTime_ = 0;
    Text lastUpdateChapterName_;
    Text description1_;
    Text userId_;
    Text nickName_;
    int32_t isDujia_ = 0;
};
