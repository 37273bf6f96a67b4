#pragma once
// The comic handed to the detail page and the monthly-ticket page: openers fill at least `comicId`,
// the detail page the rest from its Comic1. A plain record: one thread at a time.
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

class ComicInfoDTO {
public:
    using Text = std::optional<std::string>;  // none is nil

    // Every field none, 0 or false.
    static std::shared_ptr<ComicInfoDTO> init() { return std::make_shared<ComicInfoDTO>(); }

    const Text& comicId() const { return comicId_; }
    void setComicId(Text v) { comicId_ = std::move(v); }
    const Text& name() const { return name_; }
    void setName(Text v) { name_ = std::move(v); }
    const Text& authorName() const { return authorName_; }
    void setAuthorName(Text v) { authorName_ = std::move(v); }
    const Text& description() const { return description_; }
    void setDescription(Text v) { description_ = std::move(v); }
    const Text& theme() const { return theme_; }
    void setTheme(Text v) { theme_ = std::move(v); }
    const Text& type() const { return type_; }
    void setType(Text v) { type_ = std::move(v); }
    const Text& threadName() const { return threadName_; }
    void setThreadName(Text v) { threadName_ = std::move(v); }
    const Text& thread_id() const { return thread_id_; }
    void setThread_id(Text v) { thread_id_ = std::move(v); }
    // Whether the comic has a comment thread, once its detail was read (Comic1::hasCommentThread);
    // none while that is not known (a comic handed on from a list).
    std::optional<bool> hasCommentThread() const { return hasCommentThread_; }
    void setHasCommentThread(std::optional<bool> v) { hasCommentThread_ = v; }
    // Number of shelf collections.
    const Text& str_totalCollection() const { return str_totalCollection_; }
    void setStr_totalCollection(Text v) { str_totalCollection_ = std::move(v); }
    // Last update, as text.
    const Text& updateTime() const { return updateTime_; }
    void setUpdateTime(Text v) { updateTime_ = std::move(v); }
    const Text& comment_total() const { return comment_total_; }
    void setComment_total(Text v) { comment_total_ = std::move(v); }
    const Text& is_free() const { return is_free_; }
    void setIs_free(Text v) { is_free_ = std::move(v); }
    // The comic is on the user's shelf.
    bool isInBookshelf() const { return isInBookshelf_; }
    void setIsInBookshelf(bool v) { isInBookshelf_ = v; }
    int32_t serialStatus() const { return serialStatus_; }
    void setSerialStatus(int32_t v) { serialStatus_ = v; }
    const Text& coverUrl() const { return coverUrl_; }
    void setCoverUrl(Text v) { coverUrl_ = std::move(v); }
    const Text& oriCoverUrl() const { return oriCoverUrl_; }
    void setOriCoverUrl(Text v) { oriCoverUrl_ = std::move(v); }
    const Text& clickTotal() const { return clickTotal_; }
    void setClickTotal(Text v) { clickTotal_ = std::move(v); }
    // Number of on-page comments.
    int64_t tucaoTotal() const { return tucaoTotal_; }
    void setTucaoTotal(int64_t v) { tucaoTotal_ = v; }
    // Monthly tickets received.
    int64_t ticketTotal() const { return ticketTotal_; }
    void setTicketTotal(int64_t v) { ticketTotal_ = v; }
    int64_t is_vip() const { return is_vip_; }
    void setIs_vip(int64_t v) { is_vip_ = v; }

private:
    Text comicId_;
    Text name_;
    Text authorName_;
    Text description_;
    Text theme_;
    Text type_;
    Text threadName_;
    Text thread_id_;
    std::optional<bool> hasCommentThread_;
    Text str_totalCollection_;
    Text updateTime_;
    Text comment_total_;
    Text is_free_;
    bool isInBookshelf_ = false;
    int32_t serialStatus_ = 0;
    Text coverUrl_;
    Text oriCoverUrl_;
    Text clickTotal_;
    int64_t tucaoTotal_ = 0;
    int64_t ticketTotal_ = 0;
    int64_t is_vip_ = 0;
};
