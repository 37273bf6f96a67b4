/*
 * Builds HTTP requests and errors as plain values and compares them with exact expected results,
 * without sending anything. The form and multipart factories are checked down to the bytes of the
 * body and the header that describes it. Header storage is checked through setting, replacing and
 * removing one name, and the error cases pin numeric codes and message texts.
 */
#include "platform/net/HttpRequest.h"

#include <gtest/gtest.h>

#include "platform/net/HttpResponse.h"

using namespace platform;

TEST(HttpRequest, FormEncodingEscapesEverythingButUnreservedInOrder) {
    struct Case {
        HttpFields fields;
        std::string expected;
    };
    // Escaping works on UTF-8 bytes, so 漫 becomes the three escapes %E6%BC%AB. A space becomes
    // %20, not +, and a literal + becomes %2B. Fields keep their given order, b before a.
    const Case cases[] = {
        {{}, ""},
        {{{"comicid", "42"}}, "comicid=42"},
        {{{"b", "2"}, {"a", "1"}}, "b=2&a=1"},
        {{{"name", "漫画"}}, "name=%E6%BC%AB%E7%94%BB"},
        {{{"q", "a b&c=d+e/f?"}}, "q=a%20b%26c%3Dd%2Be%2Ff%3F"},
        {{{"keep", "AZaz09-._~"}, {"empty", ""}}, "keep=AZaz09-._~&empty="},
    };
    for (const auto& c : cases) EXPECT_EQ(httpFormURLEncode(c.fields), c.expected);
}

TEST(HttpRequest, FormPostCarriesBodyAndContentType) {
    auto r = HttpRequest::formPost("http://h/p", {{"a", "1"}, {"b", "中"}});
    EXPECT_EQ(r.method, HttpMethod::POST);
    EXPECT_EQ(r.bodyKind, HttpBodyKind::Form);
    EXPECT_EQ(r.body, "a=1&b=%E4%B8%AD");
    EXPECT_EQ(r.header("content-type"), "application/x-www-form-urlencoded; charset=utf-8");
    // The test sets no timeout, so this pins the default.
    EXPECT_EQ(r.timeoutSeconds, 15.0);
}

TEST(HttpRequest, MultipartBodyByteForByte) {
    // The explicit length keeps the NUL and the byte after it; without it the string would end
    // after 8 bytes.
    std::string png("\x89PNG\r\n\x1a\n\0\x01", 10);
    // The fixed boundary makes the body predictable. "uid" has no filename or type and gets no
    // Content-Type line; "raw" has a filename but no type and falls back to
    // application/octet-stream.
    auto r = HttpRequest::multipartPost(
        "http://h/upload",
        {{"uid", "7", "", ""}, {"file", png, "a.png", "image/png"}, {"raw", "x", "b.bin", ""}}, "XyZ");
    std::string expected =
        "--XyZ\r\nContent-Disposition: form-data; name=\"uid\"\r\n\r\n7\r\n"
        "--XyZ\r\nContent-Disposition: form-data; name=\"file\"; filename=\"a.png\"\r\nContent-Type: image/png\r\n\r\n" +
        png +
        "\r\n"
        "--XyZ\r\nContent-Disposition: form-data; name=\"raw\"; filename=\"b.bin\"\r\n"
        "Content-Type: application/octet-stream\r\n\r\nx\r\n"
        "--XyZ--\r\n";
    EXPECT_EQ(r.body, expected);
    EXPECT_EQ(r.bodyKind, HttpBodyKind::Multipart);
    EXPECT_EQ(r.header("Content-Type"), "multipart/form-data; boundary=XyZ");
}

TEST(HttpRequest, SetHeaderReplacesCaseInsensitivelyAndEmptyRemoves) {
    auto r = HttpRequest::get("http://h/");
    r.setHeader("X-Token", "a");
    r.setHeader("x-token", "b");
    ASSERT_EQ(r.headers.size(), 1u);
    EXPECT_EQ(r.header("X-TOKEN"), "b");
    r.setHeader("X-Token", "");
    EXPECT_TRUE(r.headers.empty());
    // A missing header reads as an empty string.
    EXPECT_EQ(r.header("X-Token"), "");
}

TEST(HttpError, CarriesPlatformCodesAndTexts) {
    auto e = HttpError::make(kHttpErrorTimedOut, "after 1 s");
    EXPECT_EQ(e.code, -1001);
    // The detail is appended in parentheses to the code's own text.
    EXPECT_EQ(e.message, "The request timed out. (after 1 s)");
    EXPECT_EQ(kHttpErrorCannotConnectToHost, -1004);
    EXPECT_EQ(kHttpErrorCannotFindHost, -1003);
    EXPECT_EQ(kHttpErrorNotConnectedToInternet, -1009);
    EXPECT_EQ(kHttpErrorCancelled, -999);
    EXPECT_EQ(kHttpErrorBadURL, -1000);
    EXPECT_EQ(kHttpErrorNetworkConnectionLost, -1005);
    EXPECT_EQ(kHttpErrorBadServerResponse, -1011);
    // A code without a text of its own gets this general one.
    EXPECT_EQ(HttpError::describe(12345), std::string("An unknown error occurred."));
    auto r = HttpResult::failure(kHttpErrorCancelled);
    EXPECT_FALSE(r.ok());
    EXPECT_EQ(r.errorCode(), -999);
}
