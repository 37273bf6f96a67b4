#pragma once
// The archived application status: launch count, help and guide counters, the time of the last shelf
// synchronisation, device identity and push token, the switches of the server's version check, the
// chosen page image variant and the ranking list version. Archived under "AppStatus" in "AppStatus.txt"
// by AppGlobalData. Thread-safe: the page loader and the sync tasks read it on worker threads.
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "platform/foundation/KeyedArchive.h"

class AppStatus : public platform::Codable {
public:
    using Text = std::optional<std::string>;  // none is nil

    // A bare record: every integer 0, texts and dates none, isSort NO. The defaults of a first launch
    // are given by AppStatus::initWithDefaults (what AppGlobalData makes when no archive exists).
    static std::shared_ptr<AppStatus> init();
    // fromAppStore 1, readStatus 1, sign "0", bookshelfUpdateTime now, deviceId the persistent
    // device identifier, the counters 0.
    static std::shared_ptr<AppStatus> initWithDefaults();
    AppStatus() = default;
    AppStatus(const AppStatus& other);
    AppStatus& operator=(const AppStatus& other);

    int64_t appOpenCount() const;
    void setAppOpenCount(int64_t v);
    int64_t appHelpBookshelfCount() const;
    void setAppHelpBookshelfCount(int64_t v);
    int64_t appHelpFirstPageCount() const;
    void setAppHelpFirstPageCount(int64_t v);
    int64_t appHelpCommentCount() const;
    void setAppHelpCommentCount(int64_t v);
    std::optional<double> bookshelfUpdateTime() const;  // seconds since 1970
    void setBookshelfUpdateTime(std::optional<double> v);
    Text deviceId() const;
    void setDeviceId(Text v);
    // 1 while the store review is on: screens hide what involves payment and notices stay silent.
    int64_t fromAppStore() const;
    void setFromAppStore(int64_t v);
    int64_t showComicGuideCount() const;
    void setShowComicGuideCount(int64_t v);
    int64_t rankVersion() const;
    void setRankVersion(int64_t v);
    int64_t auto_update() const;
    void setAuto_update(int64_t v);
    // Stored as the server sent it; a number archived here reads back as its decimal text.
    Text sign() const;
    void setSign(Text v);
    bool isSort() const;
    void setIsSort(bool v);
    // Page image variant: 1 high, 2 standard, 3 compatibility.
    int64_t readStatus() const;
    void setReadStatus(int64_t v);
    int64_t is_month() const;
    void setIs_month(int64_t v);
    Text deviceToken() const;
    void setDeviceToken(Text v);

    // Keyed archiving: integers as integers, isSort as a boolean, the rest as objects. A key missing
    // from an older archive reads as 0, NO or none.
    void encodeWithCoder(platform::Coder& coder) const override;
    void initWithCoder(const platform::Coder& coder) override;
    std::string archiveClassName() const override { return "AppStatus"; }

private:
    mutable std::mutex mutex_;
    int64_t appOpenCount_ = 0;
    int64_t appHelpBookshelfCount_ = 0;
    int64_t appHelpFirstPageCount_ = 0;
    int64_t appHelpCommentCount_ = 0;
    std::optional<double> bookshelfUpdateTime_;
    Text deviceId_;
    int64_t fromAppStore_ = 0;
    int64_t showComicGuideCount_ = 0;
    int64_t rankVersion_ = 0;
    int64_t auto_update_ = 0;
    Text sign_;
    bool isSort_ = false;
    int64_t readStatus_ = 0;
    int64_t is_month_ = 0;
    Text deviceToken_;
};
