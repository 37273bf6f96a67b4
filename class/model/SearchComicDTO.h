#pragma once
// A comic row of the category and keyword lists. The latest-update page archives its rows in the
// comic information cache: every field under its own name, `accredit` as an integer, the others as
// objects. A plain record: one thread at a time.
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>
#include "platform/foundation/KeyedArchive.h"

class SearchComicDTO : public platform::Codable {
public:
    using Text = std::optional<std::string>;  // none is nil

    // Every field none, 0 or false.
    static std::shared_ptr<SearchComicDTO> init() { return std::make_shared<SearchComicDTO>(); }

    const Text& comicId() const { return comicId_; }
    void setComicId(Text v) { comicId_ = std::move(v); }
    const Text& name() const { return name_; }
    void setName(Text v) { name_ = std::move(v); }
    // Rights badge: 0 none, 1 exclusive, 2 and 3 signed (KuvWebServiceUtility::comicAccreditWithString).
    int32_t accredit() const { return accredit_; }
    void setAccredit(int32_t v) { accredit_ = v; }
    // Short description.
    const Text& description1() const { return description1_; }
    void setDescription1(Text v) { description1_ = std::move(v); }
    // Last update, seconds since 1970.
    const std::optional<double>& lastUpdateTime() const { return lastUpdateTime_; }
    void setLastUpdateTime(std::optional<double> v) { lastUpdateTime_ = v; }
    const Text& coverUrl() const { return coverUrl_; }
    void setCoverUrl(Text v) { coverUrl_ = std::move(v); }
    // The author's nickname.
    const Text& nickName() const { return nickName_; }
    void setNickName(Text v) { nickName_ = std::move(v); }
    const Text& lastUpdateChapterName() const { return lastUpdateChapterName_; }
    void setLastUpdateChapterName(Text v) { lastUpdateChapterName_ = std::move(v); }
    const std::vector<std::string>& tags() const { return tags_; }
    void setTags(std::vector<std::string> v) { tags_ = std::move(v); }
    // The row's extra value, shown by the list cells.
    const Text& extraValue() const { return extraValue_; }
    void setExtraValue(Text v) { extraValue_ = std::move(v); }
    const Text& typeExplainUrl() const { return typeExplainUrl_; }
    void setTypeExplainUrl(Text v) { typeExplainUrl_ = std::move(v); }
    // The author's user id.
    const Text& userId() const { return userId_; }
    void setUserId(Text v) { userId_ = std::move(v); }
    // Exclusive flag.
    const Text& is_dujia() const { return is_dujia_; }
    void setIs_dujia(Text v) { is_dujia_ = std::move(v); }
    const Text& click_total() const { return click_total_; }
    void setClick_total(Text v) { click_total_ = std::move(v); }
    const Text& series_status() const { return series_status_; }
    void setSeries_status(Text v) { series_status_ = std::move(v); }

    void encodeWithCoder(platform::Coder& coder) const override;
    void initWithCoder(const platform::Coder& coder) override;
    std::string archiveClassName() const override { return "SearchComicDTO"; }

private:
    Text comicId_;
    Text name_;
    int32_t accredit_ = 0;
    Text description1_;
    std::optional<double> lastUpdateTime_;
    Text coverUrl_;
    Text nickName_;
    Text lastUpdateChapterName_;
    std::vector<std::string> tags_;
    Text extraValue_;
    Text typeExplainUrl_;
    Text userId_;
    Text is_dujia_;
    Text click_total_;
    Text series_status_;
};
