#pragma once
// The four requests of a comic's comment thread. Each keeps the whole reply in `data` when it is a JSON
// map (nulls turned into ""), else Missing; the pages read the reply themselves.
//
// - ComicCommentListService: GET "comment/list" with "thread_id", "object_id" and "page" as given.
// - ComicCommentSerVice: form POST "comment/add" with the integers of "thread_id" and "object_id" and
//   the "content" as typed.
// - ComicCommentReplySerVice: form POST "comment/reply" with the integers of "comment_id" and
//   "thread_id", the "content" and the integer of "object_id".
// - ComicRepleService: GET "comment/replylist" with "device_id", "thread_id", "comment_id" and "page".
//
// A parameter never set is left out. Main thread only, like every background request.
#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "class/service/BaseWebService.h"

// What the four have in common: the reply kept as a map.
class CommentRequest : public BaseWebService {
  public:
    void parseResponseString(const std::string& text) override { data_ = parseReplyMap(text); }
    const platform::Value& data() const { return data_; }

  private:
    platform::Value data_;
};

class ComicCommentListService : public CommentRequest {
  public:
    using Text = std::optional<std::string>;
    static std::shared_ptr<ComicCommentListService> init() {
        return std::make_shared<ComicCommentListService>();
    }
    int kuvHttpMethod() override { return kHttpGet; }
    std::string path() override { return "v3/app/ios/phone/comment/list"; }
    platform::Value parameter() override;

    Text thread_id, object_id;
    Text page;  // "1" for the first page
};

class ComicCommentSerVice : public CommentRequest {
  public:
    using Text = std::optional<std::string>;
    static std::shared_ptr<ComicCommentSerVice> init() { return std::make_shared<ComicCommentSerVice>(); }
    int kuvHttpMethod() override { return kHttpPost; }
    std::string path() override { return "v3/app/ios/phone/comment/add"; }
    platform::Value parameter() override;

    Text thread_id, object_id, content;
};

class ComicCommentReplySerVice : public CommentRequest {
  public:
    using Text = std::optional<std::string>;
    static std::shared_ptr<ComicCommentReplySerVice> init() {
        return std::make_shared<ComicCommentReplySerVice>();
    }
    int kuvHttpMethod() override { return kHttpPost; }
    std::string path() override { return "v3/app/ios/phone/comment/reply"; }
    platform::Value parameter() override;

    Text comment_id;  // the comment answered
    Text content;
    Text tread_id;  // the thread
    Text object_id;
};

class ComicRepleService : public CommentRequest {
  public:
    using Text = std::optional<std::string>;
    static std::shared_ptr<ComicRepleService> init() { return std::make_shared<ComicRepleService>(); }
    int kuvHttpMethod() override { return kHttpGet; }
    std::string path() override { return "v3/app/ios/phone/comment/replylist"; }
    platform::Value parameter() override;

    Text thread_id;
    Text commend_id;   // the comment whose replies are listed
    int64_t page = 0;  // first page 1
};
