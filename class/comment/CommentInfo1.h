#pragma once
// The records of a comic's comment thread: the thread with one page of comments (CommentInfo1), one
// comment (CommentDetail1) and one reply (CommentReplyInfo1). Plain records, built by the comment pages
// from the list and reply-list replies; one thread at a time.
//
// Texts are read by one rule: a text value as sent; missing, null, a number, a list or a map read as "".
// Integers come from numbers or from a text's leading digits; missing reads as 0.
//
// Each can be keyed-archived under its field names (the client builds them from replies only).
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "platform/foundation/KeyedArchive.h"
#include "platform/foundation/Value.h"

class CommentReplyInfo1 : public platform::Codable {
  public:
    void encodeWithCoder(platform::Coder& coder) const override;
    void initWithCoder(const platform::Coder& coder) override;
    static std::shared_ptr<CommentReplyInfo1> init() { return std::make_shared<CommentReplyInfo1>(); }
    // One reply object (of a comment's "reply" or of "replyList"); none for anything but a map.
    static std::shared_ptr<CommentReplyInfo1> fromReply(const platform::Value& reply);

    std::string replyComment_id;
    std::string replyContent;  // "content_filter", the text shown
    std::string replyFace;
    std::string replySex;
    std::string replyNickname;    // "游客" when the reply has none
    double replyCreate_time = 0;  // seconds since 1970
    int64_t replyGroup_user = 0;
    int64_t replyLevel = 0;
    int64_t replyFloor = 0;
    std::string replyCreate_time_str;
};

class CommentDetail1 : public platform::Codable {
  public:
    void encodeWithCoder(platform::Coder& coder) const override;
    void initWithCoder(const platform::Coder& coder) override;
    static std::shared_ptr<CommentDetail1> init() { return std::make_shared<CommentDetail1>(); }
    // One comment object of "commentList"; none for anything but a map.
    static std::shared_ptr<CommentDetail1> fromReply(const platform::Value& comment);

    bool is_lock = false;
    std::string color;
    std::string images;
    std::string comment_from;
    std::string comment_id;
    std::string user_id;
    std::string content;
    std::string content_filter;  // the text shown
    std::string create_time_str;
    std::string nickname;  // "游客" when the comment has none
    std::string face;
    std::string sex;
    std::vector<std::shared_ptr<CommentReplyInfo1>> reply;  // the first replies, in the reply's order
    double create_time = 0;
    int64_t total_reply = 0;
    int64_t vip_exp = 0;
    double exp = 0;
    int64_t face_type = 0;
    int64_t group_user = 0;  // badge: 0 none, 1 coloured, anything else grey
    int64_t floor = 0;
    int64_t level = 0;
    int64_t castTicket = 0;
};

class CommentInfo1 : public platform::Codable {
  public:
    void encodeWithCoder(platform::Coder& coder) const override;
    void initWithCoder(const platform::Coder& coder) override;
    static std::shared_ptr<CommentInfo1> init() { return std::make_shared<CommentInfo1>(); }
    // The list reply's "returnData" for the thread id the page asked with; none for anything but a map.
    static std::shared_ptr<CommentInfo1> fromReply(const platform::Value& returnData,
                                                   const std::string& threadId);

    std::string commentThread_id;  // the comic's thread id, not read from the reply
    std::string commentObject_id;
    int64_t commentTotal = 0;
    int64_t commentTotal_page = 0;
    std::vector<std::shared_ptr<CommentDetail1>> commentData;
    std::string objectType;
};

namespace comment {

// The text rule above.
std::string replyText(const platform::Value& v);
// The badge picture of a membership group and level: "user_vip_<level>.png" for group 1,
// "user_vip_gray_<level>.png" for any other non-zero group, "" for group 0.
std::string badgeImageName(int64_t groupUser, int64_t level);
// The integer of a text the way the post requests send ids: its leading decimal digits as a 32-bit
// signed number, 0 when there are none.
int32_t leadingInt32(const std::string& text);

}  // namespace comment
