/*
 * Turns parsed service replies into comment records, and writes those records to a keyed archive
 * or restores them from one. Building goes from the outside in: the thread hands each list entry
 * to the comment's fromReply, which hands each nested entry to the reply's, and an entry that is
 * not a map is dropped on the way. Texts taken from a reply pass through replyText, so a record
 * holds them already cut to size. Encoding and decoding meet only through the key strings, so a
 * field or key changed on one side must change on the other.
 */
#include "class/comment/CommentInfo1.h"

#include <cstdlib>
#include <limits>

#include "platform/uikit/TextMeasure.h"

using platform::Value;

namespace comment {

// A comment's texts are shown, never sent back whole: a huge one is cut to what any row can show once,
// here, instead of at every measure and draw.
std::string replyText(const Value& v) {
    // The record keeps the cut text, so an archive made from it holds the shortened form too.
    return v.isText() ? platform::BoundedText::shownSource(v.text()) : std::string();
}

// Group 1 at level 3 gives "user_vip_3.png", group 2 at level 3 gives "user_vip_gray_3.png". The
// level is not checked against a range: a level that read as 0 still names a picture,
// "user_vip_0.png". The empty answer for group 0 is what showBadge takes as the sign to hide the
// badge.
std::string badgeImageName(int64_t groupUser, int64_t level) {
    if (groupUser == 0) return {};
    return (groupUser == 1 ? "user_vip_" : "user_vip_gray_") + std::to_string(level) + ".png";
}

// Parsed by hand so that odd input gives a number instead of an exception: " -12ab" gives -12,
// "abc" gives 0 and "99999999999" gives 2147483647.
int32_t leadingInt32(const std::string& text) {
    size_t i = 0;
    while (i < text.size() && (text[i] == ' ' || text[i] == '\t' || text[i] == '\n')) ++i;
    bool negative = false;
    // Takes one sign at most. In "+-5" the second sign stops the digit loop at once, and the
    // result is 0.
    if (i < text.size() && (text[i] == '-' || text[i] == '+')) negative = text[i++] == '-';
    // Wider than the result, so that a value past the 32-bit limits can be held and compared
    // before it is narrowed.
    int64_t n = 0;
    bool any = false;
    for (; i < text.size() && text[i] >= '0' && text[i] <= '9'; ++i) {
        any = true;
        n = n * 10 + (text[i] - '0');
        // The limit is 2147483648, one above the largest int32, because with a minus sign that
        // value is still valid. Stopping here keeps n below 21474836490 however many digits
        // follow, so the multiplication cannot overflow.
        if (n > int64_t(std::numeric_limits<int32_t>::max()) + 1) break;  // saturates below
    }
    if (!any) return 0;
    // The sign goes on before the limits are applied: "-2147483648" stays exact, while
    // "2147483648" comes down to 2147483647.
    if (negative) n = -n;
    if (n > std::numeric_limits<int32_t>::max()) return std::numeric_limits<int32_t>::max();
    if (n < std::numeric_limits<int32_t>::min()) return std::numeric_limits<int32_t>::min();
    return int32_t(n);
}

}  // namespace comment

namespace {

using comment::replyText;

// The level sits one map deeper than the other numbers: {"level": {"level": 3}} gives 3, while a
// bare 3 in the outer place gives 0.
int64_t levelOf(const Value& level) {
    return level.isMap() ? level["level"].integerValue() : 0;
}

std::string nicknameOf(const Value& v) {
    std::string name = replyText(v);
    return name.empty() ? std::string("游客") : name;
}

}  // namespace

// The null result for a non-map is how the comment's loop knows to skip the entry.
std::shared_ptr<CommentReplyInfo1> CommentReplyInfo1::fromReply(const Value& r) {
    if (!r.isMap()) return nullptr;
    auto reply = init();
    reply->replyComment_id = replyText(r["comment_id"]);
    // Only the filtered text is kept for a reply, whereas a comment keeps both "content" and
    // "content_filter".
    reply->replyContent = replyText(r["content_filter"]);
    reply->replyFace = replyText(r["face"]);
    reply->replySex = replyText(r["sex"]);
    reply->replyNickname = nicknameOf(r["nickname"]);
    reply->replyCreate_time = double(r["create_time"].integerValue());
    reply->replyGroup_user = r["group_user"].integerValue();
    reply->replyLevel = levelOf(r["level"]);
    reply->replyFloor = r["floor"].integerValue();
    reply->replyCreate_time_str = replyText(r["create_time_str"]);
    return reply;
}

// is_lock is not read from the reply. It stays false unless the record is restored from an
// archive.
std::shared_ptr<CommentDetail1> CommentDetail1::fromReply(const Value& c) {
    if (!c.isMap()) return nullptr;
    auto comment = init();
    comment->color = replyText(c["color"]);
    comment->images = replyText(c["images"]);
    comment->comment_from = replyText(c["comment_from"]);
    comment->comment_id = replyText(c["comment_id"]);
    comment->user_id = replyText(c["user_id"]);
    comment->content = replyText(c["content"]);
    comment->content_filter = replyText(c["content_filter"]);
    comment->create_time_str = replyText(c["create_time_str"]);
    comment->nickname = nicknameOf(c["nickname"]);
    comment->face = replyText(c["face"]);
    comment->sex = replyText(c["sex"]);
    // Skipped entries leave no gap, so positions in the vector can differ from those in the reply.
    // total_reply has its own key and need not equal the vector's size.
    if (c["reply"].isList())
        for (const Value& r : c["reply"].items())
            if (auto reply = CommentReplyInfo1::fromReply(r)) comment->reply.push_back(std::move(reply));
    comment->create_time = double(c["create_time"].integerValue());
    comment->total_reply = c["total_reply"].integerValue();
    comment->vip_exp = c["vip_exp"].intValue();
    comment->exp = c["exp"].floatValue();
    comment->face_type = c["face_type"].intValue();
    comment->group_user = c["group_user"].integerValue();
    comment->floor = c["floor"].integerValue();
    comment->level = levelOf(c["level"]);
    comment->castTicket = c["castTicket"].intValue();
    return comment;
}

// The totals describe the whole thread and commentData just the page received: with 200 comments
// and 20 in the list, commentTotal is 200 and commentData holds 20. objectType is left empty here.
std::shared_ptr<CommentInfo1> CommentInfo1::fromReply(const Value& r, const std::string& threadId) {
    if (!r.isMap()) return nullptr;
    auto info = init();
    info->commentThread_id = threadId;
    info->commentObject_id = replyText(r["objectId"]);
    info->commentTotal = r["commentCount"].integerValue();
    info->commentTotal_page = r["pageCount"].integerValue();
    if (r["commentList"].isList())
        for (const Value& c : r["commentList"].items())
            if (auto comment = CommentDetail1::fromReply(c)) info->commentData.push_back(std::move(comment));
    return info;
}

// ===================== Archiving =====================

namespace {

// A comment's texts and integers with their archive keys.
constexpr std::pair<std::string CommentDetail1::*, const char*> kDetailTexts[] = {
    {&CommentDetail1::color, "color"},
    {&CommentDetail1::images, "images"},
    {&CommentDetail1::comment_from, "comment_from"},
    {&CommentDetail1::comment_id, "comment_id"},
    {&CommentDetail1::user_id, "user_id"},
    {&CommentDetail1::content, "content"},
    {&CommentDetail1::content_filter, "content_filter"},
    {&CommentDetail1::create_time_str, "create_time_str"},
    {&CommentDetail1::nickname, "nickname"},
    {&CommentDetail1::face, "face"},
    {&CommentDetail1::sex, "sex"}};
// Both archive directions walk these tables, so a row added here is written and restored without
// further code. The member pointer's type admits int64_t fields only, which is why exp, a double,
// is handled apart. Changing a key loses the value in archives written under the old one.
constexpr std::pair<int64_t CommentDetail1::*, const char*> kDetailIntegers[] = {
    {&CommentDetail1::total_reply, "total_reply"},
    {&CommentDetail1::vip_exp, "vip_exp"},
    {&CommentDetail1::face_type, "face_type"},
    {&CommentDetail1::group_user, "group_user"},
    {&CommentDetail1::floor, "floor"},
    {&CommentDetail1::level, "level"},
    {&CommentDetail1::castTicket, "castTicket"}};

}  // namespace

// Values are found again by key, not by position, so the order of these calls is free but each key
// must match its partner in initWithCoder.
void CommentReplyInfo1::encodeWithCoder(platform::Coder& c) const {
    c.encodeText(replyComment_id, "replyComment_id");
    c.encodeText(replyContent, "replyContent");
    c.encodeText(replyFace, "replyFace");
    c.encodeText(replySex, "replySex");
    c.encodeText(replyNickname, "replyNickname");
    c.encodeDate(replyCreate_time, "replyCreate_time");
    c.encodeInt64(replyGroup_user, "replyGroup_user");
    c.encodeInt64(replyLevel, "replyLevel");
    c.encodeInt64(replyFloor, "replyFloor");
    c.encodeText(replyCreate_time_str, "replyCreate_time_str");
}

void CommentReplyInfo1::initWithCoder(const platform::Coder& c) {
    replyComment_id = c.decodeText("replyComment_id");
    replyContent = c.decodeText("replyContent");
    replyFace = c.decodeText("replyFace");
    replySex = c.decodeText("replySex");
    replyNickname = c.decodeText("replyNickname");
    // The decoded date is optional. Without one the time becomes 0, the same as in a fresh record.
    replyCreate_time = c.decodeDate("replyCreate_time").value_or(0);
    replyGroup_user = c.decodeInt64("replyGroup_user");
    replyLevel = c.decodeInt64("replyLevel");
    replyFloor = c.decodeInt64("replyFloor");
    replyCreate_time_str = c.decodeText("replyCreate_time_str");
}

void CommentDetail1::encodeWithCoder(platform::Coder& c) const {
    c.encodeBool(is_lock, "is_lock");
    for (const auto& [value, key] : kDetailTexts) c.encodeText(this->*value, key);
    c.encodeObjects(reply, "reply");
    c.encodeDate(create_time, "create_time");
    for (const auto& [value, key] : kDetailIntegers) c.encodeInt64(this->*value, key);
    // A fraction is dropped for good: 12.7 is written as 12 and comes back as 12.0.
    c.encodeInt64(int64_t(exp), "exp");  // whole, as the record is archived
}

// Assigns every field, so whatever the record held before is replaced, including the list of
// replies.
void CommentDetail1::initWithCoder(const platform::Coder& c) {
    is_lock = c.decodeBool("is_lock");
    for (const auto& [value, key] : kDetailTexts) this->*value = c.decodeText(key);
    reply = c.decodeObjectsOfClass<CommentReplyInfo1>("reply");
    create_time = c.decodeDate("create_time").value_or(0);
    for (const auto& [value, key] : kDetailIntegers) this->*value = c.decodeInt64(key);
    exp = double(c.decodeInt64("exp"));
}

void CommentInfo1::encodeWithCoder(platform::Coder& c) const {
    c.encodeText(commentThread_id, "commentThread_id");
    c.encodeText(commentObject_id, "commentObject_id");
    c.encodeInt64(commentTotal, "commentTotal");
    c.encodeInt64(commentTotal_page, "commentTotal_page");
    c.encodeObjects(commentData, "commentData");
    c.encodeText(objectType, "objectType");
}

// Restores the thread id from the archive, where fromReply takes it from the caller, and also
// objectType, which fromReply does not fill.
void CommentInfo1::initWithCoder(const platform::Coder& c) {
    commentThread_id = c.decodeText("commentThread_id");
    commentObject_id = c.decodeText("commentObject_id");
    commentTotal = c.decodeInt64("commentTotal");
    commentTotal_page = c.decodeInt64("commentTotal_page");
    commentData = c.decodeObjectsOfClass<CommentDetail1>("commentData");
    objectType = c.decodeText("objectType");
}
