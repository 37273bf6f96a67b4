// The comment requests and records: what each request sends, and how replies become records by the
// text rule, with nulls, numbers and wrong kinds.
#include <gtest/gtest.h>

#include "class/comment/CommentInfo1.h"
#include "class/comment/CommentServices.h"
#include "class/model/AppStatus.h"
#include "tests/class/service/ServiceTestSupport.h"

namespace {

using platform::Value;

// Adds a short name for the base fixture's sendInBackground. Its fake `service` answers each
// request and records it, so a case sends first and then reads what arrived through lastRequest().
class CommentRecordsTest : public ServiceTest {
  protected:
    // Sends the request and waits for its one report.
    void send(const std::shared_ptr<HttpBaseService>& request) { sendInBackground(request); }
};

// One prefix handler gives every comment route the same reply, so the cases differ only in what
// they send. `r` is refilled after each send because lastRequest() gives the newest request.
TEST_F(CommentRecordsTest, EachRequestSendsItsParametersByItsMethod) {
    service.onPrefix("*", "/v3/app/ios/phone/comment/", kuvtest::Reply::json(R"({"code":1,"data":null})"));
    // Set before the first send: the reply list request below carries it as device_id.
    AppGlobalData::shareAppGlobalData()->appStatus()->setDeviceId(std::string("dev-1"));

    auto list = ComicCommentListService::init();
    list->thread_id = "3077";
    list->object_id = "77";
    list->page = "2";
    send(list);
    auto r = service.lastRequest();
    EXPECT_EQ(r.method, "GET");
    EXPECT_EQ(r.path, "/v3/app/ios/phone/comment/list");
    EXPECT_EQ(r.param("thread_id"), "3077");
    EXPECT_EQ(r.param("object_id"), "77");
    EXPECT_EQ(r.param("page"), "2");
    // The reply as a whole is a JSON object, so data() is a map; this must hold before its "data"
    // entry is looked up.
    ASSERT_TRUE(list->data().isMap());
    EXPECT_EQ(list->data()["data"], Value("")) << "a null arrives as an empty text";

    // Posts send the ids as integers: an unset id and a number that is no number go as 0.
    auto add = ComicCommentSerVice::init();
    // The leading digits are kept and the rest is dropped, so "3077abc" goes as 3077. object_id is
    // left unset here and goes as 0.
    add->thread_id = "3077abc";
    // Holds both form separators: unless "&" and "=" are escaped, the text would arrive as content
    // "a" plus a second field named b.
    add->content = "a&b=c 😀";
    send(add);
    r = service.lastRequest();
    EXPECT_EQ(r.method, "POST");
    EXPECT_EQ(r.path, "/v3/app/ios/phone/comment/add");
    EXPECT_EQ(r.formField("thread_id"), "3077");
    EXPECT_EQ(r.formField("object_id"), "0");
    EXPECT_EQ(r.formField("content"), "a&b=c 😀");
    // The text travels in the form body and must not appear as a query parameter too.
    EXPECT_FALSE(r.hasParam("content"));

    auto reply = ComicCommentReplySerVice::init();
    // An empty id follows the same integer rule as an unset one and goes as 0. The field tread_id
    // is sent under the name thread_id.
    reply->comment_id = "";
    reply->tread_id = "3077";
    reply->object_id = "77";
    reply->content = "";
    send(reply);
    r = service.lastRequest();
    EXPECT_EQ(r.method, "POST");
    EXPECT_EQ(r.formField("comment_id"), "0");
    EXPECT_EQ(r.formField("thread_id"), "3077");
    EXPECT_EQ(r.formField("object_id"), "77");
    EXPECT_EQ(r.formField("content"), "");

    auto replies = ComicRepleService::init();
    replies->thread_id = "3077";
    // The field commend_id is sent as comment_id. The page is an integer here, while the comment
    // list takes it as text.
    replies->commend_id = "555";
    replies->page = 3;
    send(replies);
    r = service.lastRequest();
    EXPECT_EQ(r.method, "GET");
    EXPECT_EQ(r.path, "/v3/app/ios/phone/comment/replylist");
    EXPECT_EQ(r.param("device_id"), "dev-1");
    EXPECT_EQ(r.param("comment_id"), "555");
    EXPECT_EQ(r.param("page"), "3");
    EXPECT_FALSE(r.hasParam("page_num"));

    // A reply that is no JSON map leaves nothing.
    service.onPrefix("*", "/v3/app/ios/phone/comment/", kuvtest::Reply::json("[1,2]"));
    // Sends the same request object a second time, so the map it kept from the earlier reply has
    // to go as well.
    send(replies);
    EXPECT_TRUE(replies->data().isMissing());
}

// Text fields take only JSON strings, and any other kind becomes empty. Number fields take a
// number or its digits as text, so "31" and 4 both count.
TEST_F(CommentRecordsTest, AThreadReplyBecomesRecordsByTheTextRule) {
    const Value returnData = Value::parseJSON(R"({
        "objectId": 77, "commentCount": "31", "pageCount": 4,
        "commentList": [
            {"comment_id": 12, "content_filter": "正文", "nickname": "", "face": "http://f/1.jpg",
             "total_reply": "2", "group_user": "1", "level": {"level": "3"}, "castTicket": 2,
             "create_time": 1700000000, "create_time_str": "1天前", "vip_exp": 100, "exp": 12.5,
             "images": ["a"], "color": {"x": 1},
             "reply": [{"comment_id": "r1", "content_filter": "回", "nickname": null, "level": 5},
                       "not a reply", {"comment_id": "r2", "nickname": "乙", "group_user": 2,
                                       "level": {"level": 1}}]},
            "not a comment",
            {"comment_id": "13", "level": 4, "reply": "none"}
        ]})");
    // The thread id comes from the caller, since the reply holds only the objectId.
    auto info = CommentInfo1::fromReply(returnData, "3077");
    ASSERT_TRUE(info);
    EXPECT_EQ(info->commentThread_id, "3077");
    EXPECT_EQ(info->commentObject_id, "") << "a number is no text";
    EXPECT_EQ(info->commentTotal, 31);
    EXPECT_EQ(info->commentTotal_page, 4);
    // Three entries were sent; the bare string "not a comment" is skipped, so index 1 is the
    // comment with id "13".
    ASSERT_EQ(info->commentData.size(), 2u);
    const auto& c = *info->commentData[0];
    EXPECT_EQ(c.comment_id, "") << "a number sent as the id becomes empty; a reply to it sends 0";
    EXPECT_EQ(c.content_filter, "正文");
    // An empty nickname is replaced by the guest name, and so is the null one in the first reply
    // below.
    EXPECT_EQ(c.nickname, "游客");
    EXPECT_EQ(c.face, "http://f/1.jpg");
    EXPECT_EQ(c.total_reply, 2);
    EXPECT_EQ(c.group_user, 1);
    // The level is read from inside an object: {"level": "3"} gives 3, while a bare 5 or 4 in its
    // place gives 0.
    EXPECT_EQ(c.level, 3);
    EXPECT_EQ(c.castTicket, 2);
    EXPECT_DOUBLE_EQ(c.create_time, 1700000000);
    EXPECT_EQ(c.create_time_str, "1天前");
    EXPECT_EQ(c.vip_exp, 100);
    EXPECT_FLOAT_EQ(float(c.exp), 12.5f);
    // A list or a map sent for a text field also ends as empty text.
    EXPECT_EQ(c.images, "");
    EXPECT_EQ(c.color, "");
    // The string among the three replies is skipped, as in the comment list, and the order of the
    // others is kept.
    ASSERT_EQ(c.reply.size(), 2u);
    EXPECT_EQ(c.reply[0]->replyComment_id, "r1");
    EXPECT_EQ(c.reply[0]->replyNickname, "游客");
    EXPECT_EQ(c.reply[0]->replyLevel, 0) << "a level that is no object";
    EXPECT_EQ(c.reply[1]->replyGroup_user, 2);
    EXPECT_EQ(comment::badgeImageName(c.reply[1]->replyGroup_user, c.reply[1]->replyLevel),
              "user_vip_gray_1.png");
    // This comment sent a bare 4 as its level and the text "none" as its replies: neither fits,
    // yet the comment itself is kept.
    EXPECT_EQ(info->commentData[1]->level, 0);
    EXPECT_TRUE(info->commentData[1]->reply.empty());

    // Anything but a map gives no record at all, while an empty map gives a record without
    // comments. Callers must therefore check for null before reading.
    EXPECT_FALSE(CommentInfo1::fromReply(Value(""), "1"));
    auto empty = CommentInfo1::fromReply(Value::map(), "1");
    ASSERT_TRUE(empty);
    EXPECT_TRUE(empty->commentData.empty());
}

TEST_F(CommentRecordsTest, BadgesAndIdIntegers) {
    // Group 0 has no badge whatever the level, group 1 has the plain one, and the other groups
    // tried, 2 and -1, have the gray one. The level only picks the number in the name.
    struct Case {
        int64_t group, level;
        const char* name;
    } cases[] = {
        {0, 3, ""}, {1, 3, "user_vip_3.png"}, {2, 3, "user_vip_gray_3.png"}, {-1, 0, "user_vip_gray_0.png"}};
    for (const auto& c : cases) EXPECT_EQ(comment::badgeImageName(c.group, c.level), c.name);
    EXPECT_EQ(comment::leadingInt32(""), 0);
    EXPECT_EQ(comment::leadingInt32("x1"), 0);
    // Leading spaces are passed over and reading stops at the first character that is no digit;
    // with no digits at all the result is 0.
    EXPECT_EQ(comment::leadingInt32(" 42abc"), 42);
    EXPECT_EQ(comment::leadingInt32("-7"), -7);
    // A number too large for 32 bits is held at the largest value instead of wrapping round.
    EXPECT_EQ(comment::leadingInt32("99999999999"), 2147483647);
}

}  // namespace

#include "class/comment/CommentCell.h"
#include "platform/uikit/Label.h"

namespace {

TEST_F(CommentRecordsTest, TheBlackCommentRowSizesItsTextToTheComment) {
    auto cell = CommentCell::initWithReuseIdentifier("commentCell");
    cell->setFrame(platform::Rect(0, 0, 320, 200));
    auto comment = CommentDetail1::init();
    comment->content_filter = std::string(200, 'w');
    cell->commentDetail = comment;
    // The label starts with a place and a size far too small for the text. layoutSubviews has to
    // keep the origin (60, 55) and replace the size.
    cell->contentLabel->setFrame(platform::Rect(60, 55, 10, 10));
    cell->layoutSubviews();
    const auto f = cell->contentLabel->frame();
    EXPECT_DOUBLE_EQ(f.origin.x, 60);
    EXPECT_DOUBLE_EQ(f.origin.y, 55);
    EXPECT_LE(f.size.width, CommentCell::kTextWidth);
    EXPECT_GT(f.size.height, 20) << "a long text takes several lines";
    EXPECT_EQ(cell->backgroundColor(), platform::Color::black());
}

}  // namespace

namespace {

// Goes through the archive and back, so a field left out of either direction shows up as a lost
// value here.
TEST_F(CommentRecordsTest, AThreadRecordIsArchivedWithItsCommentsAndReplies) {
    auto info = CommentInfo1::fromReply(
        Value::parseJSON(R"({"objectId":"77","commentCount":2,"pageCount":1,"commentList":[
            {"comment_id":"5","content_filter":"文😀","nickname":"甲","total_reply":1,"exp":7.9,"castTicket":2,
             "create_time":1700000000,"group_user":1,"level":{"level":3},
             "reply":[{"comment_id":"6","content_filter":"回","nickname":"乙","create_time":1700000100}]}]})"),
        "3077");
    ASSERT_TRUE(info);
    const std::string data = platform::KeyedArchive::archivedDataWithRootObject(*info, "comments");
    // The key must be the one the record was archived under.
    auto back = platform::KeyedArchive::unarchiveObjectWithData<CommentInfo1>(data, "comments");
    ASSERT_TRUE(back);
    EXPECT_EQ(back->commentThread_id, "3077");
    EXPECT_EQ(back->commentObject_id, "77");
    EXPECT_EQ(back->commentTotal, 2);
    ASSERT_EQ(back->commentData.size(), 1u);
    const auto& c = *back->commentData[0];
    EXPECT_EQ(c.content_filter, "文😀");
    EXPECT_EQ(c.level, 3);
    EXPECT_EQ(c.castTicket, 2);
    // The fraction is cut, not rounded: 7.9 comes back as 7. A record made straight from a reply
    // still has its fraction.
    EXPECT_DOUBLE_EQ(c.exp, 7) << "kept whole";
    EXPECT_DOUBLE_EQ(c.create_time, 1700000000);
    ASSERT_EQ(c.reply.size(), 1u);
    EXPECT_EQ(c.reply[0]->replyNickname, "乙");
    EXPECT_DOUBLE_EQ(c.reply[0]->replyCreate_time, 1700000100);
    // Bytes that are no archive give null, so a damaged copy reads like an absent one.
    EXPECT_FALSE(platform::KeyedArchive::unarchiveObjectWithData<CommentInfo1>("not an archive", "comments"));
}

}  // namespace
