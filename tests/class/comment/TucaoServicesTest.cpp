// The on-page comment requests: what each sends, and how the edit replies are read, with nulls, numeric
// ids, text that is no JSON and dropped connections.
#include <gtest/gtest.h>

#include "class/comment/GetTucaoService.h"
#include "class/comment/TucaoServices.h"
#include "tests/class/service/ServiceTestSupport.h"

namespace {

using platform::Value;

class TucaoServicesTest : public ServiceTest {
  protected:
    // Hands back the transport error, if there was one. It is needed to tell a dropped connection
    // from an unreadable reply, as both leave the code at 0.
    std::optional<platform::HttpError> send(const std::shared_ptr<HttpBaseService>& request) {
        return sendInBackground(request);
    }
};

TEST_F(TucaoServicesTest, EachRequestSendsItsParametersByItsMethod) {
    service.onPrefix("*", "/v3/app/ios/phone/tucao/", kuvtest::Reply::json(R"({"code":1})"));

    auto add = AddTucaoService::init();
    add->objectId = "301";
    add->content = "好看 & more";
    add->comicId = "77";
    // Has a fraction, so that cutting (1) and rounding (2) give different results.
    add->createTime = 1.9;
    add->x = 10, add->y = 20, add->width = 120, add->height = 40;
    send(add);
    auto r = service.lastRequest();
    EXPECT_EQ(r.method, "POST");
    EXPECT_EQ(r.path, "/v3/app/ios/phone/tucao/add");
    EXPECT_EQ(r.formField("image_id"), "301");
    EXPECT_EQ(r.formField("content"), "好看 & more");
    EXPECT_EQ(r.formField("comic_id"), "77");
    // color and back were never set, and this post sends them as 0, while the delete request below
    // leaves its unset comic_id out.
    EXPECT_EQ(r.formField("color"), "0");
    EXPECT_EQ(r.formField("back"), "0");
    EXPECT_EQ(r.formField("create_time"), "1") << "the fraction is dropped";
    EXPECT_EQ(r.formField("x"), "10");
    EXPECT_EQ(r.formField("y"), "20");
    EXPECT_EQ(r.formField("w"), "120");
    EXPECT_EQ(r.formField("h"), "40");

    auto edit = UpdateTucaoService::init();
    edit->tucaoId = "9";
    edit->x = 1, edit->y = 2, edit->width = 3, edit->height = 4;
    send(edit);
    r = service.lastRequest();
    EXPECT_EQ(r.method, "GET");
    EXPECT_EQ(r.path, "/v3/app/ios/phone/tucao/edit");
    EXPECT_EQ(r.param("tucao_id"), "9");
    // Four different digits joined in order: a value sent under the wrong name would change the
    // 1234.
    EXPECT_EQ(r.param("x") + r.param("y") + r.param("w") + r.param("h"), "1234");

    auto del = DeleteTucaoService::init();
    del->tucaoId = "9";
    send(del);
    r = service.lastRequest();
    EXPECT_EQ(r.path, "/v3/app/ios/phone/tucao/delete");
    EXPECT_EQ(r.param("tucao_id"), "9");
    EXPECT_FALSE(r.hasParam("comic_id")) << "an unset field is left out";

    // Both ids are set on purpose to show which one decides: the first id is sent, the last id is
    // dropped, and the type becomes prev_page.
    auto page = GetTucaoService::init();
    page->setFirstId(std::string("5"));
    page->setLastId(std::string("100000000"));
    send(page);
    r = service.lastRequest();
    EXPECT_EQ(r.param("first_id"), "5");
    EXPECT_FALSE(r.hasParam("last_id")) << "a first id wins";
    EXPECT_FALSE(r.hasParam("image_id")) << "no page id, no image_id";
    EXPECT_EQ(r.param("type"), "prev_page");
}

TEST_F(TucaoServicesTest, EditRepliesAreReadAtTheTopLevel) {
    // The code may be a number or digits as text, but message and tucao_id must be strings, so the
    // id 123 reads as empty and "123" is kept. An id nested inside data is not looked for. A body
    // that is no JSON object leaves 0 and empty texts.
    struct Case {
        const char* reply;
        int64_t code;
        const char* message;
        const char* tucaoId;
    } cases[] = {
        {R"({"code":1,"message":null,"tucao_id":123})", 1, "", ""},
        {R"({"code":1,"message":"ok","tucao_id":"123"})", 1, "ok", "123"},
        {R"({"code":"0","message":"已删除","data":{"tucao_id":"5"}})", 0, "已删除", ""},
        {R"({"code":0,"message":12})", 0, "", ""},
        {"<html>busy</html>", 0, "", ""},
        {R"(["code",1])", 0, "", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.reply);
        // Both routes are bound again in each pass, so the two requests read the same body.
        service.on("POST", "/v3/app/ios/phone/tucao/add", kuvtest::Reply::text(c.reply));
        service.on("GET", "/v3/app/ios/phone/tucao/edit", kuvtest::Reply::text(c.reply));
        // New request objects in each pass, so no value read from an earlier reply can satisfy a
        // later case.
        auto add = AddTucaoService::init();
        send(add);
        EXPECT_EQ(add->code(), c.code);
        EXPECT_EQ(add->message(), c.message);
        EXPECT_EQ(add->tucaoId(), c.tucaoId);
        auto edit = UpdateTucaoService::init();
        send(edit);
        EXPECT_EQ(edit->code(), c.code);
        EXPECT_EQ(edit->message(), c.message);
    }
}

TEST_F(TucaoServicesTest, ADroppedConnectionReachesTheOwnerAsAnError) {
    service.on("GET", "/v3/app/ios/phone/tucao/delete", kuvtest::Reply::dropConnection());
    auto del = DeleteTucaoService::init();
    del->tucaoId = "9";
    EXPECT_TRUE(send(del).has_value());
    // The code alone looks like a refusal by the service; an owner has to check the error to know
    // that no reply came.
    EXPECT_EQ(del->code(), 0);
}

}  // namespace
