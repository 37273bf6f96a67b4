// The sample service seen from outside: started as a process, spoken to over plain HTTP as the
// client speaks to it (common query pieces, GET queries, form POSTs), replies read as JSON.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>

#include <fstream>
#include <httplib.h>
#include <jpeglib.h>
#include <signal.h>
#include <simdjson.h>
#include <sys/wait.h>
#include <webp/decode.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <csetjmp>
#include <ctime>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <thread>
#include <tuple>
#include <vector>

#include "ServiceProcess.h"

namespace {

using kuvtest::ServiceProcess;
using Value = simdjson::simdjson_result<simdjson::dom::element>;

// Begins and ends with a slash, so an endpoint joins without one of its own: kApi + "member/login"
// is "/v3/app/ios/phone/member/login". Putting another "/" in front gives the double-slash
// spelling that the topic and pay tests ask for.
const std::string kApi = "/v3/app/ios/phone/";

// A parsed reply; the parser owns the document, so it travels with it.
struct Doc {
    // simdjson elements are views into the parser's memory, so a Value taken from a Doc may be
    // read only while a copy of that Doc lives. Sharing the parser lets a Doc be copied or
    // returned while root still points at the same document.
    std::shared_ptr<simdjson::dom::parser> parser = std::make_shared<simdjson::dom::parser>();
    simdjson::dom::element root;
    // Stays false in the Doc{} handed back when the request itself failed, so a dropped connection
    // and a body that is not JSON look the same to a test.
    bool valid = false;
    // A reply that did not parse reads as a missing value at every key.
    Value operator[](const char* key) const { return valid ? root[key] : Value(simdjson::NO_SUCH_FIELD); }
};

// Each call makes a new parser, so a later reply does not overwrite an earlier one that a test
// still reads. simdjson keeps the texts in the parser too, which is why the body may go away once
// this returns. The error code is zero on success, hence the negation.
Doc parse(const std::string& body) {
    Doc d;
    d.valid = !d.parser->parse(body).get(d.root);
    return d;
}

// These three are false for a missing key. isNull therefore proves that the key is there with a
// JSON null in it, which an absent field would not pass; value_unsafe is reached only after the
// error test.
bool isNull(Value v) { return !v.error() && v.value_unsafe().is_null(); }
bool isText(Value v) { return !v.error() && v.value_unsafe().is_string(); }
bool isNumber(Value v) { return !v.error() && v.value_unsafe().is_number(); }

// A missing key, a null and a number all read as "". A check that expects an empty text therefore
// passes for an absent field too, and a non-empty one proves that the field came as a JSON string.
// The copy outlives the Doc.
std::string text(Value v) {
    std::string_view s;
    return v.get(s) ? std::string() : std::string(s);
}

// The client's reading of a number: a number as it is, a text by its leading integer.
int64_t number(Value v, int64_t fallback = INT64_MIN) {
    // The default fallback, INT64_MIN, equals none of the codes the tests compare with, so
    // EXPECT_EQ on an absent field fails. EXPECT_NE(number(...), 1) passes on an absent field, so
    // it says no more than that the reply did not report success.
    if (v.error()) return fallback;
    simdjson::dom::element e = v.value_unsafe();
    if (e.is_int64()) return e.get_int64().value_unsafe();
    // Integers that fit int64_t were taken by the line above, so just those beyond INT64_MAX get
    // here, and the cast turns them negative.
    if (e.is_uint64()) return int64_t(e.get_uint64().value_unsafe());
    if (e.is_double()) return int64_t(e.get_double().value_unsafe());
    if (e.is_string()) {
        std::string s(e.get_string().value_unsafe());
        char* end = nullptr;
        // Reads as far as the digits go: "1400000000.000000" gives 1400000000 and "12abc" gives
        // 12. When no digit was read, as for "" or "abc", end still points at the start and the
        // fallback is answered.
        long long n = std::strtoll(s.c_str(), &end, 10);
        return end == s.c_str() ? fallback : n;
    }
    return fallback;
}

// Zero stands for an empty array, but also for a missing key, a null or a value of another type.
// Where the difference matters, the test has to check the state code or the type beside it.
size_t count(Value v) {
    simdjson::dom::array a;
    return v.get(a) ? 0 : a.size();
}

// Copies the elements out so that they can be indexed and sized; they still point into the Doc's
// parser, which must stay alive while they are used. A value that is not an array gives an empty
// list, so a loop over it runs no turn and its checks prove nothing unless the size is checked as
// well.
std::vector<simdjson::dom::element> items(Value v) {
    std::vector<simdjson::dom::element> out;
    simdjson::dom::array a;
    if (!v.get(a))
        for (auto e : a) out.push_back(e);
    return out;
}

// Talks to the service the way the client does: every URL carries the common pieces and ends in "&".
class Api {
public:
    // One Api stands for one reader with a key of its own. The timeouts end a request to a service
    // that hangs, and get() and post() then answer an invalid Doc instead of blocking the test
    // run.
    explicit Api(int port) : client_("127.0.0.1", port) {
        client_.set_connection_timeout(5);
        client_.set_read_timeout(15);
    }
    // An empty key leaves the "key=" piece out of the address, which is how a logged-out reader
    // asks.
    void setKey(std::string key) { key_ = std::move(key); }

    // The parameters go in as they are, so the caller percent-escapes them and ends them with "&".
    // With the key K, url("/p", "a=1&") gives "/p?key=K&version=1.0.0&...&time=...&a=1&".
    std::string url(const std::string& path, const std::string& params = "") const {
        std::string q = path + "?";
        if (!key_.empty()) q += "key=" + key_ + "&";
        q += "version=1.0.0&deviceId=sample-test&model=Linux%20PC&time=" + std::to_string(std::time(nullptr)) + "&";
        return q + params;
    }
    // Takes the endpoint after kApi, whereas post() takes the whole path, since some forms go to
    // addresses outside it such as "/pay/ajax.php".
    Doc get(const std::string& endpoint, const std::string& params = "") {
        auto res = client_.Get(url(kApi + endpoint, params));
        return res ? parse(res->body) : Doc{};
    }
    // The key and the common pieces travel in the address and the form's fields in the body, where
    // httplib escapes them; form values are therefore passed unescaped, unlike the query texts
    // given to get().
    Doc post(const std::string& path, const httplib::Params& form) {
        auto res = client_.Post(url(path), form);
        return res ? parse(res->body) : Doc{};
    }
    // Sends the address untouched, for tests that need the status, a header or the bytes, or an
    // address without the common pieces. The Result is empty when no reply came, so it has to be
    // tested before "->" is used on it.
    httplib::Result raw(const std::string& pathAndQuery) { return client_.Get(pathAndQuery); }

private:
    httplib::Client client_;
    std::string key_;
};

// Standard Base64 with padding, as the client encodes form values.
std::string base64(const std::string& bytes) {
    static const char* abc = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    std::string out;
    // Each turn packs up to three bytes into 24 bits and writes four characters. "Man" becomes
    // "TWFu"; with one byte short, "Ma" becomes "TWE=", and with two short, "M" becomes "TQ==". An
    // empty text stays empty.
    for (size_t i = 0; i < bytes.size(); i += 3) {
        // Without the cast to uint8_t a byte from 0x80 up, as in UTF-8 text, would be negative
        // where char is signed and would set the bits of its neighbours.
        uint32_t n = uint8_t(bytes[i]) << 16;
        if (i + 1 < bytes.size()) n |= uint8_t(bytes[i + 1]) << 8;
        if (i + 2 < bytes.size()) n |= uint8_t(bytes[i + 2]);
        out += abc[(n >> 18) & 63];
        out += abc[(n >> 12) & 63];
        out += i + 1 < bytes.size() ? abc[(n >> 6) & 63] : '=';
        out += i + 2 < bytes.size() ? abc[n & 63] : '=';
    }
    return out;
}

// 0 x 0 is what both decoders answer for a picture they could not decode, so a comparison with the
// expected size fails for a broken picture as well.
struct Size {
    int width = 0;
    int height = 0;
};

// Decodes the whole picture and not just its header, so data that cannot be decoded is noticed
// even when the header names a size. The pixels belong to libwebp's allocator and go back through
// WebPFree.
Size decodeWebp(const std::string& bytes) {
    Size s;
    uint8_t* rgba = WebPDecodeRGBA(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size(), &s.width, &s.height);
    if (!rgba) return {};
    WebPFree(rgba);
    return s;
}

// mgr has to stay the first member: libjpeg hands the error handler a pointer to mgr alone, and
// the handler casts it back to the whole struct to reach jump.
struct JpegError {
    jpeg_error_mgr mgr;
    jmp_buf jump;
};

// pixels: when given, the picture's RGB rows one after another.
Size decodeJpeg(const std::string& bytes, std::vector<unsigned char>* pixels = nullptr) {
    jpeg_decompress_struct info;
    JpegError err;
    info.err = jpeg_std_error(&err.mgr);
    // libjpeg's own error_exit ends the process, which would take the whole test run with it. This
    // one jumps back to the setjmp below instead, since the handler must not return to the
    // library.
    err.mgr.error_exit = [](j_common_ptr c) { longjmp(reinterpret_cast<JpegError*>(c->err)->jump, 1); };
    jpeg_create_decompress(&info);
    // setjmp answers 0 when it is first called and 1 when the handler jumps here. The second way
    // frees what libjpeg holds and answers 0 x 0.
    if (setjmp(err.jump)) {
        jpeg_destroy_decompress(&info);
        return {};
    }
    jpeg_mem_src(&info, reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size());
    jpeg_read_header(&info, TRUE);
    // Has to stand between the two calls: jpeg_read_header fills in the default output format, and
    // jpeg_start_decompress goes by what is set then. RGB output is what makes three bytes a pixel
    // right for the row buffer below.
    info.out_color_space = JCS_RGB;
    jpeg_start_decompress(&info);
    std::vector<unsigned char> row(size_t(info.output_width) * 3);
    // The rows are read to the end even when the caller wants the size alone, because
    // jpeg_finish_decompress reports an error if rows are left over. It also means the picture's
    // data is decoded, not just its header.
    while (info.output_scanline < info.output_height) {
        unsigned char* r = row.data();
        jpeg_read_scanlines(&info, &r, 1);
        // Rows are appended, so the caller passes an empty vector; pixel (x, y) then starts at (y
        // * width + x) * 3.
        if (pixels) pixels->insert(pixels->end(), row.begin(), row.end());
    }
    Size s{int(info.output_width), int(info.output_height)};
    jpeg_finish_decompress(&info);
    jpeg_destroy_decompress(&info);
    return s;
}

// One service for the suite (no faults); each test uses its own accounts, so they do not meet.
class SampleServiceTest : public ::testing::Test {
protected:
    // What one test buys, writes or shelves is still there for the next, because the process lives
    // as long as the suite. A test that needs options, an untouched balance or a restart therefore
    // starts a ServiceProcess of its own.
    static void SetUpTestSuite() { service_ = new ServiceProcess(); }
    static void TearDownTestSuite() {
        delete service_;
        service_ = nullptr;
    }
    // A fatal failure in SetUp keeps the test's body from running, so a service that did not start
    // is reported as such and not as a row of failed requests.
    void SetUp() override { ASSERT_TRUE(service_->started()) << "the service printed no base address"; }

    // Answers a new client without a key at each call, so one test can hold several readers,
    // logged in and logged out, side by side.
    Api api() const { return Api(service_->port()); }

    // Logs in and returns the key ("" on failure).
    std::string login(Api& api, const std::string& user, const std::string& password) {
        // The name and password are put into the address unescaped, so they must be plain letters
        // and digits, as the test accounts' are.
        Doc d = api.get("member/login", "username=" + user + "&password=" + password + "&");
        std::string key = text(d["data"]["returnData"]["key"]);
        // Set even when the login failed: the key is then "" and the client goes on as a
        // logged-out reader. Callers that need the account check the returned key first.
        api.setKey(key);
        return key;
    }

    // Asks the service for the balance at this moment through the renewal of the login, since the
    // figure in an earlier login reply does not follow later purchases. A failed request answers
    // INT64_MIN.
    int64_t coinsOf(Api& api, const std::string& key) {
        Doc d = api.get("member/autologin", "key=" + key + "&v=1.0.0&from=appstore1.0.0&");
        return number(d["data"]["returnData"]["user"]["coin"]);
    }

    static ServiceProcess* service_;
};

ServiceProcess* SampleServiceTest::service_ = nullptr;

// Other tests rely on this exact form: they cut the base address off a picture's address and put
// one "/" in front of the rest, which works because the base ends in a slash.
TEST_F(SampleServiceTest, PrintsItsLoopbackAddressFirst) {
    EXPECT_EQ(service_->baseUrl(), "http://127.0.0.1:" + std::to_string(service_->port()) + "/");
}

TEST_F(SampleServiceTest, VersionCheckCarriesTheSwitches) {
    Api a = api();
    Doc d = a.get("version/newVersion", "target=kuv&v=1.0.0&fromv=1.0.0&");
    ASSERT_TRUE(d.valid);
    EXPECT_EQ(number(d["code"]), 1);
    EXPECT_EQ(number(d["data"]["stateCode"]), 1);
    Value r = d["data"]["returnData"];
    EXPECT_EQ(number(r["from"]), 0);  // not in store review: payment features show
    EXPECT_EQ(number(r["auto_update"]), 0);
    EXPECT_TRUE(isNumber(r["is_month"]));
    EXPECT_TRUE(isText(r["sign"]));
    EXPECT_FALSE(text(r["name"]).empty());

    // Replies are compressed for a client that accepts gzip.
    httplib::Client raw("127.0.0.1", service_->port());
    // A client of its own, because Api has no way to add a header. Automatic decompression is off
    // so that the reply is left as it was sent; the header tells whether it was compressed.
    raw.set_decompress(false);
    auto res = raw.Get(a.url(kApi + "version/newVersion"), httplib::Headers{{"Accept-Encoding", "gzip"}});
    ASSERT_TRUE(res);
    EXPECT_EQ(res->get_header_value("Content-Encoding"), "gzip");
}

TEST_F(SampleServiceTest, LaunchAdvertisementPointsAtAPicture) {
    Api a = api();
    auto res = a.raw(kApi + "ad/launcher");  // sent without the common query
    ASSERT_TRUE(res);
    Doc d = parse(res->body);
    ASSERT_EQ(number(d["data"]["stateCode"]), 1);
    Value r = d["data"]["returnData"];
    EXPECT_EQ(text(r["receive_time"]).size(), 12u) << "yyyyMMddHHmm";
    EXPECT_EQ(number(r["show_time"]), 3000);
    const std::string picture = text(r["image_url"]);
    // rfind(prefix, 0) looks at position 0 alone, so 0 means "starts with". It is an ASSERT
    // because the line that follows cuts the prefix off by its length.
    ASSERT_EQ(picture.rfind(service_->baseUrl(), 0), 0u);
    auto image = a.raw("/" + picture.substr(service_->baseUrl().size()));
    ASSERT_TRUE(image);
    EXPECT_EQ(decodeJpeg(image->body).height, 1136);
}

TEST(SampleServiceSwitches, OptionsChangeTheVersionCheckAndTheAdvertisement) {
    struct Case {
        std::vector<std::string> args;
        int64_t from, autoUpdate;
        std::string name;
        int64_t adState;
    };
    // The first row, without options, is the base that the others are read against: --review turns
    // "from" to 1, --offer-update sets both the update flag and the version's name, and --no-ad
    // makes the advertisement's state -1. The columns a switch does not concern keep the first
    // row's values, which shows that it leaves them alone.
    for (const Case& c : {Case{{}, 0, 0, "1.0.0", 1}, Case{{"--review"}, 1, 0, "1.0.0", 1},
                          Case{{"--offer-update", "9.1.0"}, 0, 1, "9.1.0", 1}, Case{{"--no-ad"}, 0, 0, "1.0.0", -1}}) {
        ServiceProcess service(c.args);
        ASSERT_TRUE(service.started());
        Api a(service.port());
        Doc v = a.get("version/newVersion");
        EXPECT_EQ(number(v["data"]["returnData"]["from"]), c.from);
        EXPECT_EQ(number(v["data"]["returnData"]["auto_update"]), c.autoUpdate);
        EXPECT_EQ(text(v["data"]["returnData"]["name"]), c.name);
        EXPECT_EQ(number(a.get("ad/launcher")["data"]["stateCode"]), c.adState);
    }
}

TEST(SampleServiceCatalogue, TheSeedDecidesTheCatalogue) {
    auto names = [](const std::vector<std::string>& args) {
        ServiceProcess service(args);
        // EXPECT and not ASSERT, because ASSERT returns without a value and cannot stand in a
        // lambda that returns one.
        EXPECT_TRUE(service.started());
        Api a(service.port());
        std::vector<std::string> out;
        // The reply is kept in a named Doc on purpose. Looping over items(a.get(...)[...]) would,
        // before C++23, destroy the temporary reply ahead of the loop's body and leave the
        // elements pointing at freed memory.
        Doc list = a.get("list/index", "argName=all&argValue=0&page=1&size=100&");
        for (auto row : items(list["data"]["returnData"])) out.push_back(text(row["name"]));
        return out;
    };
    auto first = names({"--seed", "3"});
    EXPECT_EQ(first.size(), 40u);
    // A second process with the same seed has to list the same names in the same order. Together
    // with the check below, that another seed gives another list, this rules out both chance and a
    // fixed catalogue.
    EXPECT_EQ(first, names({"--seed", "3"}));
    EXPECT_NE(first, names({"--seed", "4"}));
}

// A large catalogue keeps the default one's comics first, and a whole shelf of 600 of them goes up as
// one form post and comes back; a body beyond the service's limit is refused with 413.
TEST(SampleServiceCatalogue, ASixHundredComicShelfIsSyncedWithALargeCatalogue) {
    ServiceProcess small({"--seed", "3"});
    ServiceProcess large({"--seed", "3", "--comics", "600"});
    ASSERT_TRUE(small.started());
    ASSERT_TRUE(large.started());
    auto names = [](Api& a, int page) {
        std::vector<std::string> out;
        Doc list = a.get("list/index", "argName=all&argValue=0&page=" + std::to_string(page) + "&size=100&");
        for (auto row : items(list["data"]["returnData"])) out.push_back(text(row["name"]));
        return out;
    };
    Api s(small.port()), a(large.port());
    const auto defaultNames = names(s, 1);
    const auto largeFirst = names(a, 1);
    ASSERT_EQ(defaultNames.size(), 40u);
    ASSERT_EQ(largeFirst.size(), 100u);
    // Compares 40 names, the length of the default list, with the first 40 of the large
    // catalogue's page of 100; the remaining 60 are not looked at.
    EXPECT_TRUE(std::equal(defaultNames.begin(), defaultNames.end(), largeFirst.begin()));

    Doc login = a.get("member/login", "username=poor&password=poor123&");
    const std::string key = text(login["data"]["returnData"]["key"]);
    ASSERT_FALSE(key.empty());
    a.setKey(key);
    std::string records;
    // A shelf record is "comic|action|date|1", and "^" ends it: the first is
    // "10001|add|1400000000.000000|1^" and the last has comic 10600. The dates rise by a second
    // each, so no two records share one.
    for (int i = 0; i < 600; ++i) records += std::to_string(10001 + i) + "|add|" + std::to_string(1400000000 + i) + ".000000|1^";
    Doc shelf = a.post(kApi + "fav/index", {{"key", key}, {"data", base64(records)}});
    ASSERT_EQ(number(shelf["data"]["stateCode"]), 1);
    EXPECT_EQ(count(shelf["data"]["returnData"]), 600u);
    // A form with empty data changes nothing and answers the shelf as it stands, which is how the
    // tests read it back. This second request shows that the 600 comics were stored, not merely
    // echoed.
    Doc again = a.post(kApi + "fav/index", {{"key", key}, {"data", ""}});
    // A set, so a comic listed twice counts once: 600 entries here mean 600 different comics. Ids
    // are read as texts, and one sent as a number would fall in as "".
    std::set<std::string> ids;
    for (auto row : items(again["data"]["returnData"])) ids.insert(text(row["comic_id"]));
    EXPECT_EQ(ids.size(), 600u);
    EXPECT_TRUE(ids.count("10001") && ids.count("10600"));

    httplib::Client raw("127.0.0.1", large.port());
    raw.set_read_timeout(15);
    // 5 << 20 is 5 MiB, or 5,242,880 letters that need no escaping. It goes through a plain client
    // because Api::post hides the status, and here the status is what counts.
    auto tooLarge = raw.Post(a.url(kApi + "fav/index"), httplib::Params{{"key", key}, {"data", std::string(5 << 20, 'A')}});
    ASSERT_TRUE(tooLarge);
    EXPECT_EQ(tooLarge->status, 413);
}

// A long comic: the coin comic gets 900 chapters in order, its newest one named as the comic's latest,
// each served; every other comic is as without the switch.
TEST(SampleServiceCatalogue, ALongComicHasTheChaptersAskedForAndLeavesTheOthersAsTheyWere) {
    ServiceProcess plain({"--seed", "3"});
    ServiceProcess longer({"--seed", "3", "--long-comic", "900"});
    ASSERT_TRUE(plain.started());
    ASSERT_TRUE(longer.started());
    Api p(plain.port()), l(longer.port());
    auto chapterIds = [](Api& a, const char* comic) {
        std::vector<std::string> ids;
        Doc d = a.get("comic/detail", std::string("comicid=") + comic + "&");
        for (auto c : items(d["data"]["returnData"]["chapter_list"])) ids.push_back(text(c["chapter_id"]));
        return ids;
    };
    Doc d = l.get("comic/detail", "comicid=10002&");
    auto chapters = items(d["data"]["returnData"]["chapter_list"]);
    ASSERT_EQ(chapters.size(), 900u);
    // A chapter's id is its comic's id followed by three digits for its place, so the first is
    // 10002001 and the 900th 10002900. Checking each against its index proves order, uniqueness
    // and the absence of gaps at once.
    for (size_t i = 0; i < chapters.size(); ++i)
        ASSERT_EQ(text(chapters[i]["chapter_id"]), std::to_string(10002000 + i + 1)) << "in order, unique";
    EXPECT_EQ(text(d["data"]["returnData"]["comic"]["last_update_chapter_id"]), "10002900");
    size_t coin = 0;
    // Adds 1 for a chapter of type 2 and 0 for another. Of 900 chapters the first three are not
    // coin chapters, which leaves 897.
    for (auto c : chapters) coin += number(c["type"]) == 2;
    EXPECT_EQ(coin, 897u) << "the coin comic's chapters from the fourth on cost coins";
    Doc first = l.get("comic/chapter", "chapter_id=10002001&imgtype=1&");
    ASSERT_EQ(number(first["data"]["stateCode"]), 1);
    EXPECT_FALSE(items(first["data"]["returnData"]).empty());
    // State 2 with a known chapter is different from the answer for one that does not exist: it
    // tells the client to offer the purchase.
    EXPECT_EQ(number(l.get("comic/chapter", "chapter_id=10002900&imgtype=1&")["data"]["stateCode"]), 2)
        << "the last chapter is known, and to be bought";
    // The comics on both sides of the long one and the last of the default 40 are compared with a
    // service run without the switch, chapter id by chapter id.
    for (const char* other : {"10001", "10003", "10040"}) EXPECT_EQ(chapterIds(l, other), chapterIds(p, other)) << other;
    EXPECT_LT(chapterIds(p, "10002").size(), 31u);
    // The place has three digits in the id, so a 1000th chapter of comic 10002 would get 10003000,
    // an id in the next comic's range. The service has to refuse the option by not starting.
    EXPECT_FALSE(ServiceProcess({"--long-comic", "1000"}).started()) << "at most 999 chapters";
}

TEST_F(SampleServiceTest, LoginThenAutoLoginRenewsTheSameAccount) {
    Api a = api();
    Doc bad = a.get("member/login", "username=test&password=wrong&");
    EXPECT_NE(number(bad["data"]["stateCode"]), 1);
    EXPECT_TRUE(text(bad["data"]["returnData"]["key"]).empty());

    Doc d = a.get("member/login", "username=test&password=test123&");
    ASSERT_EQ(number(d["data"]["stateCode"]), 1);
    const std::string key = text(d["data"]["returnData"]["key"]);
    ASSERT_FALSE(key.empty());
    Value user = d["data"]["returnData"]["user"];
    EXPECT_TRUE(isText(user["user_id"])) << "a numeric user id would be stored as empty text";
    EXPECT_EQ(text(user["username"]), "test");
    EXPECT_EQ(text(user["group_user"]), "0");
    EXPECT_GT(number(user["coin"]), 0);

    a.setKey(key);
    // The renewal answers the key it was given and does not issue another, so a client may keep
    // the stored key.
    Doc renewed = a.get("member/autologin", "key=" + key + "&v=1.0.0&from=appstore1.0.0&");
    EXPECT_EQ(number(renewed["code"]), 1);
    EXPECT_EQ(number(renewed["data"]["stateCode"]), 1);
    EXPECT_EQ(text(renewed["data"]["returnData"]["key"]), key);
    EXPECT_EQ(text(renewed["data"]["returnData"]["user"]["user_id"]), "880001");
    EXPECT_GT(number(renewed["public_var"]["qq_app_id"]), 0);

    // An unknown key is refused at the top level, which logs the client out.
    Api stranger = api();
    Doc expired = stranger.get("member/autologin", "key=no-such-key&v=1.0.0&from=appstore1.0.0&");
    // The refusal is looked for in the outer "code", not in data.stateCode, where a wrong password
    // at login shows.
    EXPECT_NE(number(expired["code"]), 1);

    // The older login answers at the top level.
    Doc old = parse(stranger.raw(stranger.url("/ios/phone/login.php", "username=test&password=test123&"))->body);
    EXPECT_EQ(number(old["code"]), 1);
    // Both logins answer the same key for the account, so logging in by one way does not end a
    // login made by the other.
    EXPECT_EQ(text(old["key"]), key);
    EXPECT_EQ(text(old["user"]["nickname"]), text(user["nickname"]));
}

// The QQ account logs in through the outside-account path with its name as open id and its password
// as access token; the site mark must be its own.
TEST_F(SampleServiceTest, OpenLoginAnswersTheQqAccount) {
    Api a = api();
    Doc d = a.get("member/openLogin", "open_id=qquser&access_token=qq123&site_mark=qq&");
    ASSERT_EQ(number(d["data"]["stateCode"]), 1);
    EXPECT_FALSE(text(d["data"]["returnData"]["key"]).empty());
    EXPECT_EQ(text(d["data"]["returnData"]["user"]["user_id"]), "880004");
    EXPECT_EQ(text(d["data"]["returnData"]["user"]["site"]), "qq");

    // Each query gets one thing wrong: the site mark, the token, an account that is not a QQ
    // account, and last the id and token left out. None of them may hand out a key.
    for (const char* query : {"open_id=qquser&access_token=qq123&site_mark=sina&",
                              "open_id=qquser&access_token=wrong&site_mark=qq&",
                              "open_id=test&access_token=test123&site_mark=qq&", "site_mark=qq&"}) {
        SCOPED_TRACE(query);
        Doc refused = a.get("member/openLogin", query);
        EXPECT_NE(number(refused["data"]["stateCode"]), 1);
        EXPECT_TRUE(text(refused["data"]["returnData"]["key"]).empty());
    }
}

// The partner ticket of a test account is "yto-" and its user name.
TEST_F(SampleServiceTest, PartnerTicketLoginAnswersTheTicketsAccount) {
    Api a = api();
    Doc d = a.get("member/ytologin", "session_id=yto-vip&");
    ASSERT_EQ(number(d["data"]["stateCode"]), 1);
    EXPECT_FALSE(text(d["data"]["returnData"]["key"]).empty());
    EXPECT_EQ(text(d["data"]["returnData"]["user"]["user_id"]), "880002");
    // In turn: the right form with an unknown name, a known name without the "yto-" prefix, the
    // prefix without a name, and no ticket at all. The empty name must not match an account by
    // accident.
    for (const char* query : {"session_id=yto-nobody&", "session_id=vip&", "session_id=yto-&", ""}) {
        SCOPED_TRACE(query);
        Doc refused = a.get("member/ytologin", query);
        EXPECT_NE(number(refused["data"]["stateCode"]), 1);
        EXPECT_TRUE(text(refused["data"]["returnData"]["key"]).empty());
    }
}

TEST_F(SampleServiceTest, DetailAndChapterPageListAgree) {
    Api a = api();
    Doc d = a.get("comic/detail", "comicid=10001&");
    ASSERT_EQ(number(d["data"]["stateCode"]), 1);
    Value comic = d["data"]["returnData"]["comic"];
    EXPECT_FALSE(text(comic["name"]).empty());
    EXPECT_EQ(number(comic["is_vip"]), 0);
    auto chapters = items(d["data"]["returnData"]["chapter_list"]);
    ASSERT_GE(chapters.size(), 2u);
    EXPECT_EQ(text(comic["last_update_chapter_id"]), text(chapters.back()["chapter_id"]));
    // The comment thread is a map of its id and name, and null for some comics.
    EXPECT_FALSE(text(comic["thread"]["name"]).empty());
    EXPECT_EQ(number(comic["thread"]["thread_id"]), number(comic["thread_id"]));
    // Reads a field of a temporary reply, which is fine here because the reply lives until the
    // whole statement ends. isNull is true only if the key is present, so a comic without the
    // "thread" key would fail.
    EXPECT_TRUE(isNull(a.get("comic/detail", "comicid=10003&")["data"]["returnData"]["comic"]["thread"]));

    int mismatched = 0;
    for (size_t i = 0; i < chapters.size(); ++i) {
        const std::string chapterId = text(chapters[i]["chapter_id"]);
        ASSERT_FALSE(chapterId.empty()) << "chapter ids are texts in the detail reply";
        EXPECT_EQ(number(chapters[i]["is_view"]), 1) << "a free comic";
        Doc c = a.get("comic/chapter", "chapter_id=" + chapterId + "&imgtype=1&");
        ASSERT_EQ(number(c["data"]["stateCode"]), 1);
        auto pages = items(c["data"]["returnData"]);
        ASSERT_FALSE(pages.empty());
        std::set<std::string> ids;
        for (auto p : pages) {
            const std::string id = text(p["image_id"]);
            // A page's id is its chapter's id and two digits for the page, as 1000100203 is page
            // 03 of chapter 10001002. The prefix check catches pages handed out under another
            // chapter.
            EXPECT_EQ(id.rfind(chapterId, 0), 0u) << id << " belongs to chapter " << chapterId;
            EXPECT_TRUE(ids.insert(id).second) << "page ids are unique";
            EXPECT_NE(text(p["img50"]).find(id), std::string::npos);
            EXPECT_EQ(text(p["domain"]), service_->baseUrl());
            EXPECT_GE(number(p["width"]), 800);
            EXPECT_LE(number(p["width"]), 1080);
        }
        if (int64_t(pages.size()) != number(chapters[i]["image_total"])) ++mismatched;
    }
    // Exactly one chapter of this comic must announce a wrong page count. None would mean that the
    // client's handling of that case goes untried, and more would mean that the counts are wrong
    // by accident.
    EXPECT_EQ(mismatched, 1) << "one chapter announces another page count than its list holds";

    Doc unknown = a.get("comic/detail", "comicid=999&");
    EXPECT_NE(number(unknown["data"]["stateCode"]), 1);
    EXPECT_EQ(count(unknown["data"]["returnData"]["chapter_list"]), 0u);
}

TEST_F(SampleServiceTest, PagePicturesComeAsJpegOrWebpByQuality) {
    Api a = api();
    Doc c = a.get("comic/chapter", "chapter_id=10004001&imgtype=1&");
    auto pages = items(c["data"]["returnData"]);
    ASSERT_FALSE(pages.empty());
    bool tallPage = false;
    // Three pages in three forms are nine pictures to fetch and decode, enough to compare the
    // announced size with the real one without decoding the whole chapter.
    for (size_t i = 0; i < pages.size() && i < 3; ++i) {
        const std::string domain = text(pages[i]["domain"]);
        const int64_t width = number(pages[i]["width"]), height = number(pages[i]["height"]);
        tallPage = tallPage || height >= 4000;
        struct Case {
            const char* key;
            bool webp;
        };
        // "location" is the JPEG; "img05" and "img50" are WebP. The quality may change the bytes
        // but not the measurements: each form must have the width and height the page list
        // announced, since a reader lays out the page from those before the picture arrives.
        for (Case k : {Case{"location", false}, Case{"img05", true}, Case{"img50", true}}) {
            SCOPED_TRACE(k.key);
            auto res = a.raw("/" + text(pages[i][k.key]));
            ASSERT_TRUE(res);
            ASSERT_EQ(res->status, 200);
            EXPECT_EQ(res->get_header_value("Content-Type"), k.webp ? "image/webp" : "image/jpeg");
            Size s = k.webp ? decodeWebp(res->body) : decodeJpeg(res->body);
            EXPECT_EQ(s.width, width);
            EXPECT_EQ(s.height, height);
        }
    }
    EXPECT_TRUE(tallPage || pages.size() > 3) << "the strip comic has tall pages";

    // Covers, small and full size, are JPEG.
    Doc detail = a.get("comic/detail", "comicid=10004&");
    Value comic = detail["data"]["returnData"]["comic"];
    // Both sizes have the shape 3:4, so the small cover can stand in for the full one without a
    // jump. Here the address is absolute, unlike the pages' relative ones, and its base is cut off
    // before it is asked for.
    for (auto [key, width, height] : {std::tuple{"cover", 330, 440}, std::tuple{"ori", 600, 800}}) {
        const std::string address = text(comic[key]);
        ASSERT_EQ(address.rfind(service_->baseUrl(), 0), 0u) << address;
        auto res = a.raw("/" + address.substr(service_->baseUrl().size()));
        ASSERT_TRUE(res);
        EXPECT_EQ(res->get_header_value("Content-Type"), "image/jpeg");
        Size s = decodeJpeg(res->body);
        EXPECT_EQ(s.width, width);
        EXPECT_EQ(s.height, height);
    }

    // The address is well formed, but its folders name chapter 10001001 and its file a page of
    // chapter 10002001. The service has to compare the two and not just read the file name.
    auto missing = a.raw("/img/page/10001/10001001/1000200101_50.webp");  // page of another chapter
    ASSERT_TRUE(missing);
    EXPECT_EQ(missing->status, 404);
}

TEST_F(SampleServiceTest, CoinPurchaseChangesTheBalanceAndOpensTheChapter) {
    Api a = api();
    const std::string key = login(a, "test", "test123");
    ASSERT_FALSE(key.empty());
    // Other tests of the suite may have spent from this account, so the balance is measured here
    // and later figures are compared with it, not with a fixed number.
    const int64_t before = coinsOf(a, key);

    Doc d = a.get("comic/detail", "comicid=10002&");
    std::string chapterId;
    int64_t price = 0;
    for (auto ch : items(d["data"]["returnData"]["chapter_list"])) {
        // Takes the first chapter that costs coins and is still closed to this account, which
        // keeps the test independent of what was bought before.
        if (number(ch["type"]) == 2 && number(ch["is_view"]) == 0) {
            chapterId = text(ch["chapter_id"]);
            price = number(ch["price"]);
            EXPECT_EQ(number(ch["buyed"]), 0);
            break;
        }
    }
    // Without these three checks the purchase below could pass for nothing: with no chapter found,
    // with a price of 0, or with too few coins to pay it.
    ASSERT_FALSE(chapterId.empty());
    ASSERT_GT(price, 0);
    ASSERT_GE(before, price);

    Doc locked = a.get("comic/chapter", "chapter_id=" + chapterId + "&imgtype=1&");
    // Before the purchase the page list must be empty. The same request after it has pages, so the
    // difference is due to the purchase.
    EXPECT_EQ(count(locked["data"]["returnData"]), 0u);

    // The service takes the chapters as a list in square brackets, also for a single one:
    // "chapter=[10002004]".
    Doc bought = a.get("buyChapter/buy", "comicId=10002&chapter=[" + chapterId + "]&");
    EXPECT_EQ(number(bought["code"]), 1);
    EXPECT_EQ(number(bought["data"]["stateCode"]), 1);
    EXPECT_FALSE(text(bought["data"]["message"]).empty());
    EXPECT_EQ(coinsOf(a, key), before - price);

    Doc after = a.get("comic/detail", "comicid=10002&");
    for (auto ch : items(after["data"]["returnData"]["chapter_list"])) {
        if (text(ch["chapter_id"]) != chapterId) continue;
        EXPECT_EQ(number(ch["is_view"]), 1);
        EXPECT_EQ(number(ch["buyed"]), 1);
    }
    Doc open = a.get("comic/chapter", "chapter_id=" + chapterId + "&imgtype=1&");
    EXPECT_GT(count(open["data"]["returnData"]), 0u);

    // Buying it again costs nothing.
    a.get("buyChapter/buy", "comicId=10002&chapter=[" + chapterId + "]&");
    // Compared with the same figure as after the first purchase: a client that repeats a request
    // whose answer it lost must not pay twice.
    EXPECT_EQ(coinsOf(a, key), before - price);
}

// Each device sends its whole shelf as adds at their own add dates: the newer record of a comic wins,
// and the time of a removal outlives a restart on the same folder.
TEST(SampleServiceAccounts, TheNewerShelfRecordOfAComicWinsAndARemovalOutlivesARestart) {
    std::string dir = (std::filesystem::temp_directory_path() / "kuv-sample-shelf-XXXXXX").string();
    // mkdtemp writes the name it chose over the six X in place, so dir holds the real folder
    // afterwards, and each run gets an empty one.
    ASSERT_NE(mkdtemp(dir.data()), nullptr);
    auto send = [](Api& a, const std::string& key, const std::string& records) {
        std::vector<std::string> ids;
        Doc d = a.post(kApi + "fav/index", {{"key", key}, {"data", base64(records)}});
        for (auto e : items(d["data"]["returnData"])) ids.push_back(text(e["comic_id"]));
        // Sorted, so that the steps compare which comics are on the shelf and not the order in
        // which the service lists them.
        std::sort(ids.begin(), ids.end());
        return ids;
    };
    using Ids = std::vector<std::string>;
    // The steps build on each other and cannot be reordered. Comic 10004 is added at 100.5 and
    // removed at 300.25; adds at 100.5, 300.25 and, after the restart, 299.0 then all lose, the
    // equal date going to the removal, until 400.0 brings it back. For 10007 it is the other way
    // round: a removal dated 150.0 loses to its add at 200.0.
    struct Step {
        const char* what;
        const char* records;
        Ids shelf;
        bool restartBefore = false;
    } steps[] = {
        {"two adds", "10004|add|100.5|1^10007|add|200.0|1^", {"10004", "10007"}},
        {"a removal on another device", "10004|delete|300.25|1^", {"10007"}},
        {"an older add of it, from a device still listing it", "10004|add|100.5|1^10007|add|200.0|1^", {"10007"}},
        {"an add as old as the removal", "10004|add|300.25|1^", {"10007"}},
        {"after a restart, the older add again", "10004|add|299.0|1^", {"10007"}, true},
        {"a removal older than the comic's add stays out", "10007|delete|150.0|1^", {"10007"}},
        {"an add made since the removal", "10004|add|400.0|1^", {"10004", "10007"}},
        {"the older add after it changes nothing", "10004|add|100.5|1^", {"10004", "10007"}},
    };
    std::unique_ptr<ServiceProcess> service;
    std::string key;
    for (const auto& step : steps) {
        SCOPED_TRACE(step.what);
        // Starts the process at the first step and again where a step asks for it. The step after
        // the restart sends an add dated 299.0, which is refused only if the removal's date,
        // 300.25, was read back from the folder; the shelf alone would not hold it.
        if (!service || step.restartBefore) {
            // The old process must have ended before a new one opens the same folder. The wait
            // status 0 means that it exited by itself with code 0, so it had the chance to finish
            // its writing.
            if (service) ASSERT_EQ(service->stopWith(SIGTERM), 0);
            service = std::make_unique<ServiceProcess>(std::vector<std::string>{"--data", dir});
            ASSERT_TRUE(service->started());
        }
        Api a(service->port());
        // Logs in at each step, because the key and the port may be others after a restart.
        Doc d = a.get("member/login", "username=poor&password=poor123&");
        key = text(d["data"]["returnData"]["key"]);
        ASSERT_FALSE(key.empty());
        EXPECT_EQ(send(a, key, step.records), step.shelf);
    }
    // Stopped before its folder is removed, so it does not write into a folder that is going away.
    if (service) service->stopWith(SIGTERM);
    std::filesystem::remove_all(dir);
}

// Accounts, purchases and balances are kept in the data folder: a restart on the same folder finds them.
TEST(SampleServiceAccounts, APurchaseOutlivesARestart) {
    std::string dir = (std::filesystem::temp_directory_path() / "kuv-sample-accounts-XXXXXX").string();
    ASSERT_NE(mkdtemp(dir.data()), nullptr);
    auto login = [](Api& a) {
        Doc d = a.get("member/login", "username=test&password=test123&");
        std::string key = text(d["data"]["returnData"]["key"]);
        a.setKey(key);
        return key;
    };
    auto coins = [](Api& a, const std::string& key) {
        Doc d = a.get("member/autologin", "key=" + key + "&v=1.0.0&from=appstore1.0.0&");
        return number(d["data"]["returnData"]["user"]["coin"]);
    };
    auto bought = [](Api& a, const std::string& chapterId) {
        Doc d = a.get("comic/detail", "comicid=10002&");
        for (auto ch : items(d["data"]["returnData"]["chapter_list"]))
            if (text(ch["chapter_id"]) == chapterId) return number(ch["buyed"]) == 1;
        return false;
    };
    int64_t left = 0;
    std::string chapterId;
    {
        // The inner blocks keep the two processes apart: the first object is destroyed at the
        // closing brace, before the second is made on the same folder. What the second finds can
        // then come from the folder alone.
        ServiceProcess first({"--data", dir});
        ASSERT_TRUE(first.started());
        Api a(first.port());
        const std::string key = login(a);
        ASSERT_FALSE(key.empty());
        Doc d = a.get("comic/detail", "comicid=10002&");
        // The test for an empty chapterId makes the first closed coin chapter stick; without it
        // the loop would end with the last one.
        for (auto ch : items(d["data"]["returnData"]["chapter_list"]))
            if (number(ch["type"]) == 2 && number(ch["is_view"]) == 0 && chapterId.empty()) chapterId = text(ch["chapter_id"]);
        ASSERT_FALSE(chapterId.empty());
        a.get("buyChapter/buy", "comicId=10002&chapter=[" + chapterId + "]&");
        // Read after the purchase and compared after the restart. Both the balance and the bought
        // mark are checked, since keeping one without the other would mean either a lost chapter
        // or coins given back.
        left = coins(a, key);
        ASSERT_TRUE(bought(a, chapterId));
    }
    {
        ServiceProcess again({"--data", dir});
        ASSERT_TRUE(again.started());
        Api a(again.port());
        const std::string key = login(a);
        EXPECT_EQ(coins(a, key), left);
        EXPECT_TRUE(bought(a, chapterId));
    }
    std::error_code ec;
    // The form with an error code does not throw, so a folder that cannot be removed does not turn
    // a passed test into a failed one.
    std::filesystem::remove_all(dir, ec);
}

TEST_F(SampleServiceTest, MonthlyTicketsAreCastUpToThreeAComicAndWhatTheReaderHas) {
    Api anonymous = api();
    // Ticket requests refuse a logged-out reader in the outer "code"; data.stateCode is not used
    // for it.
    EXPECT_EQ(number(anonymous.get("ticket/get", "comicid=10002&")["code"]), -1);

    Api a = api();
    ASSERT_FALSE(login(a, "test", "test123").empty());
    Doc got = a.get("ticket/get", "comicid=10002&");
    ASSERT_EQ(number(got["code"]), 1);
    auto figures = got["data"]["returnData"];
    const int64_t total = number(figures["total_ticket"]);
    EXPECT_GE(number(figures["rank"]), 1);
    // Two limits work together: the reader has 2 tickets, and 3 votes are left for this comic. The
    // smaller one decides, which the casts below try from both sides.
    EXPECT_EQ(number(figures["ticketNum"]), 2);
    EXPECT_EQ(number(figures["voteNum"]), 3);

    // Three is within the comic's limit but above the 2 tickets held, so it must be refused as a
    // whole and not cut down to 2.
    Doc tooMany = a.get("ticket/cast", "comicid=10002&pTicketNum=3&comment=&");
    EXPECT_EQ(number(tooMany["code"]), -1);
    EXPECT_FALSE(text(tooMany["msg"]).empty());

    // The comment is percent-escaped by hand because url() adds the parameters unchanged. After 2
    // tickets the figures must be 2 - 2 = 0 tickets and 3 - 2 = 1 vote left, with the comic's
    // total up by 2.
    Doc cast = a.get("ticket/cast", "comicid=10002&pTicketNum=2&comment=%E5%A5%BD%E7%9C%8B%E5%A5%BD%E7%9C%8B%E5%95%8A%E5%95%8A&");
    ASSERT_EQ(number(cast["code"]), 1);
    auto after = cast["data"]["returnData"];
    EXPECT_EQ(number(after["total_ticket"]), total + 2);
    EXPECT_EQ(number(after["month_ticket"]), 2);
    EXPECT_EQ(number(after["ticketNum"]), 0);
    EXPECT_EQ(number(after["voteNum"]), 1);
    // The comic's detail, asked by anybody, counts the vote too.
    EXPECT_EQ(number(anonymous.get("comic/detail", "comicid=10002&")["data"]["returnData"]["comic"]["total_ticket"]),
              total + 2);
    // One vote for the comic is left, but no ticket, so this refusal comes from the other limit
    // than a full comic would give.
    EXPECT_EQ(number(a.get("ticket/cast", "comicid=10002&pTicketNum=1&")["code"]), -1);
    EXPECT_EQ(number(a.get("ticket/get", "comicid=999999&")["code"]), -1);
}

TEST_F(SampleServiceTest, PurchaseIsRefusedWithoutLoginOrCoins) {
    Api anonymous = api();
    // Without a login the refusal is in the outer "code" with the reason in "msg"; the refusals
    // further down keep code 1 and put theirs inside data. A client has to look at both places.
    Doc refused = anonymous.get("buyChapter/buy", "comicId=10002&chapter=[10002006]&");
    EXPECT_EQ(number(refused["code"]), -1);
    EXPECT_FALSE(text(refused["msg"]).empty());

    Api a = api();
    const std::string key = login(a, "poor", "poor123");
    const int64_t before = coinsOf(a, key);
    // Too few coins: the usual envelope with stateCode 0 and the reason, as the clients read a refusal.
    Doc poor = a.get("buyChapter/buy", "comicId=10002&chapter=[10002006]&");
    EXPECT_EQ(number(poor["code"]), 1);
    EXPECT_EQ(number(poor["data"]["stateCode"]), 0);
    EXPECT_EQ(text(poor["data"]["message"]), "蓝蛟币余额不足,请充值");
    EXPECT_EQ(coinsOf(a, key), before);
    // A chapter of another comic is refused the same way.
    Doc stray = a.get("buyChapter/buy", "comicId=10001&chapter=[10002006]&");
    EXPECT_EQ(number(stray["code"]), 1);
    EXPECT_EQ(number(stray["data"]["stateCode"]), 0);
    EXPECT_EQ(text(stray["data"]["message"]), "章节不存在");

    // The older purchase answers "code" and "message" at the top level.
    auto res = httplib::Client("127.0.0.1", service_->port())
                   .Post(a.url("/ios/phone/buy_chapter.php"), httplib::Params{{"comic_id", "10002"}, {"chapter_ids", "10002006"}});
    ASSERT_TRUE(res);
    Doc old = parse(res->body);
    EXPECT_EQ(number(old["code"]), 0);
    EXPECT_FALSE(text(old["message"]).empty());
}

TEST_F(SampleServiceTest, OnPageCommentIsAddedReadBackEditedAndDeleted) {
    Api a = api();
    ASSERT_FALSE(login(a, "vip", "vip123").empty());
    const std::string pageId = "1000100203";
    Doc added = a.post(kApi + "tucao/add", {{"image_id", pageId}, {"content", "这一格画得真好"}, {"comic_id", "10001"},
                                            {"color", "0"}, {"back", "0"}, {"create_time", "1700000000"},
                                            {"x", "40"}, {"y", "60"}, {"w", "210"}, {"h", "40"}});
    ASSERT_EQ(number(added["code"]), 1);
    // Read with text(), so an id sent as a number would come out empty and stop the test here.
    const std::string id = text(added["tucao_id"]);
    ASSERT_FALSE(id.empty()) << "the new comment's id is a text";

    // Answers the comment's fields as numbers, with the author and the text reduced to 1 or 0 for
    // "as expected"; an empty map means that the comment is not on the page. The service gives
    // back other names than it takes: "w" returns as "width" and "create_time" as "ceate_time",
    // spelled so.
    auto find = [&](Api& api) -> std::map<std::string, int64_t> {
        Doc got = api.get("tucao/get", "image_id=" + pageId + "&last_id=100000000&page_size=200&type=next_page&");
        EXPECT_EQ(number(got["code"]), 1);
        for (auto t : items(got["data"]["returnData"])) {
            // Ids of other readers' comments come as numbers, the reader's own as texts.
            const std::string tid = isText(t["tucao_id"]) ? text(t["tucao_id"]) : std::to_string(number(t["tucao_id"]));
            if (tid == id)
                return {{"x", number(t["x"])}, {"w", number(t["width"])}, {"time", number(t["ceate_time"])},
                        {"mine", text(t["user_id"]) == "880002"}, {"text", text(t["content"]) == "这一格画得真好"}};
        }
        return {};
    };
    auto found = find(a);
    // Has to be an ASSERT before the lookups: operator[] on a map adds a 0 for an absent key,
    // which would read like a value the service had sent.
    ASSERT_FALSE(found.empty());
    EXPECT_EQ(found["x"], 40);
    EXPECT_EQ(found["w"], 210);
    EXPECT_EQ(found["time"], 1700000000);
    EXPECT_EQ(found["mine"], 1);
    EXPECT_EQ(found["text"], 1);

    // Another reader sees it but may not move it.
    Api other = api();
    login(other, "test", "test123");
    EXPECT_FALSE(find(other).empty());
    // This reader has a valid login and a real comment id, so what is refused is changing
    // another's comment.
    Doc foreign = other.get("tucao/edit", "tucao_id=" + id + "&x=1&y=1&w=10&h=10&");
    EXPECT_NE(number(foreign["code"]), 1);

    Doc edited = a.get("tucao/edit", "tucao_id=" + id + "&x=90&y=60&w=210&h=40&");
    EXPECT_EQ(number(edited["code"]), 1);
    // Read back through the list, because the edit's own reply only says that it was taken. x went
    // from 40 to 90.
    EXPECT_EQ(find(a)["x"], 90);

    Doc deleted = a.get("tucao/delete", "tucao_id=" + id + "&comic_id=10001&");
    EXPECT_EQ(number(deleted["code"]), 1);
    EXPECT_TRUE(find(a).empty());

    Doc empty = a.post(kApi + "tucao/add", {{"image_id", pageId}, {"content", ""}, {"comic_id", "10001"}});
    EXPECT_NE(number(empty["code"]), 1);
}

TEST_F(SampleServiceTest, ChapterSizeAddsUpTheChosenChapters) {
    Api a = api();
    auto size = [&](const std::string& ids) {
        Doc d = a.get("comic/size", "chapterIds=" + ids + "&");
        EXPECT_EQ(number(d["data"]["stateCode"]), 1);
        // Zero is a proper answer here: an empty list of ids still has state 1 and adds up to 0,
        // as the last call shows.
        return number(d["data"]["returnData"]["webp_50"]);  // numeric text, read as a number
    };
    const int64_t first = size("10001001"), second = size("10001002");
    EXPECT_GT(first, 0);
    EXPECT_GT(second, 0);
    // The ids travel joined by a percent-escaped bar; unknown ids add nothing.
    EXPECT_EQ(size("10001001%7C10001002"), first + second);
    EXPECT_EQ(size("10001001%7C99999999"), first);
    EXPECT_EQ(size(""), 0);
    // The detail's "size" of a chapter is the same amount in kilobytes.
    Doc detail = a.get("comic/detail", "comicid=10001&");
    auto chapters = items(detail["data"]["returnData"]["chapter_list"]);
    ASSERT_FALSE(chapters.empty());
    // Whole kilobytes with the rest dropped: 5000 bytes count as 4.
    EXPECT_EQ(number(chapters[0]["size"]), first / 1024);
}

TEST_F(SampleServiceTest, SevenDayLockedChaptersOpenForVipMembers) {
    struct Case {
        const char* user;
        const char* password;
        bool reads;
    };
    // Three readers against the same comic: logged out, logged in without membership, and a
    // member. The second shows that a login alone does not open the lock.
    for (Case c : {Case{nullptr, nullptr, false}, Case{"poor", "poor123", false}, Case{"vip", "vip123", true}}) {
        SCOPED_TRACE(c.user ? c.user : "logged out");
        Api a = api();
        if (c.user) {
            ASSERT_FALSE(login(a, c.user, c.password).empty());
        }
        Doc d = a.get("comic/detail", "comicid=10003&");
        ASSERT_EQ(number(d["data"]["returnData"]["comic"]["is_vip"]), 3);
        int locked = 0;
        for (auto ch : items(d["data"]["returnData"]["chapter_list"])) {
            // Type 3 marks the chapters under the lock. The others of this comic must be open to
            // each of the three readers, logged out or not.
            if (number(ch["type"]) != 3) {
                EXPECT_EQ(number(ch["is_view"]), 1);
                continue;
            }
            ++locked;
            // The lock covers the chapters of the last seven days only.
            EXPECT_LT(std::time(nullptr) - std::max(number(ch["pass_time"]), number(ch["release_time"])), 7 * 86400);
            EXPECT_EQ(number(ch["is_view"]), c.reads ? 1 : 0);
            Doc pages = a.get("comic/chapter", "chapter_id=" + text(ch["chapter_id"]) + "&imgtype=1&");
            // The lock must hold in the page list as well as in the detail's is_view: a reader it
            // shuts out gets state 2 and no pages, though the chapter is known.
            EXPECT_EQ(number(pages["data"]["stateCode"]), c.reads ? 1 : 2);
            EXPECT_EQ(count(pages["data"]["returnData"]) > 0, c.reads);
        }
        // If no chapter were locked, the loop would check nothing about the lock and still pass.
        // The catalogue has to hold at least one whose seven days have not run out.
        EXPECT_GE(locked, 1);
    }
}

TEST_F(SampleServiceTest, ShareRewardNeedsAValidKeyAndALogin) {
    Api a = api();
    ASSERT_FALSE(login(a, "poor", "poor123").empty());
    // The login is valid and the key has an ordinary shape, so the refusal must come from checking
    // the key against the other values.
    Doc forged = a.get("share/call", "sharekey=0123456789abcdef0123456789abcdef&stime=1700000000&snum=7&");
    EXPECT_EQ(number(forged["code"]), -1);
    EXPECT_FALSE(text(forged["msg"]).empty());
}

TEST_F(SampleServiceTest, CommentTextsComeBackAsValidUtf8) {
    Api a = api();
    ASSERT_FALSE(login(a, "vip", "vip123").empty());
    const std::string pageId = "1000100105";
    // The single letter in front moves the three-byte characters off the multiples of 3, so a
    // plain cut at 600 bytes would fall inside one. The longest whole text is 1 + 199 * 3 = 598
    // bytes.
    std::string longText = "a";
    for (int i = 0; i < 300; ++i) longText += "好";  // 901 bytes: more than a comment may hold
    // 0xFF and 0xFE occur nowhere in valid UTF-8, so the service cannot pass this text on
    // unchanged.
    const std::string broken = std::string("坏\xff\xfe") + "字";
    // From the id the service gave to the text that was sent, so that the page's other comments
    // can be skipped when the list is read back.
    std::map<std::string, std::string> ids;
    for (const std::string& content : {longText, broken}) {
        Doc added = a.post(kApi + "tucao/add", {{"image_id", pageId}, {"content", content}, {"comic_id", "10001"},
                                                {"x", "1"}, {"y", "1"}, {"w", "100"}, {"h", "40"}});
        ASSERT_EQ(number(added["code"]), 1);
        ids[text(added["tucao_id"])] = content;
    }
    auto res = a.raw(a.url(kApi + "tucao/get", "image_id=" + pageId + "&last_id=100000000&page_size=200&type=next_page&"));
    ASSERT_TRUE(res);
    Doc got = parse(res->body);  // the parser refuses text that is not UTF-8
    ASSERT_TRUE(got.valid) << "one reader's broken text must not spoil the page's comments";
    int seen = 0;
    for (auto t : items(got["data"]["returnData"])) {
        // An id may come as a text or as a number, so both are brought to text before the lookup.
        auto it = ids.find(isText(t["tucao_id"]) ? text(t["tucao_id"]) : std::to_string(number(t["tucao_id"])));
        if (it == ids.end()) continue;
        ++seen;
        const std::string content = text(t["content"]);
        if (it->second == longText) {
            EXPECT_LE(content.size(), 600u);
            // The kept part must be an exact beginning of what was sent. The check after it makes
            // sure that it ends on a whole character: one byte for "a", then a multiple of three.
            EXPECT_EQ(content, longText.substr(0, content.size())) << "cut between characters";
            EXPECT_EQ((content.size() - 1) % 3, 0u);
        } else {
            // Each of the two bad bytes is replaced by one U+FFFD, which is EF BF BD in UTF-8, and
            // the good characters on both sides stay.
            EXPECT_EQ(content, "坏\xef\xbf\xbd\xef\xbf\xbd字");
        }
    }
    // Without this count the test would pass if neither comment came back at all.
    EXPECT_EQ(seen, 2);
}

TEST_F(SampleServiceTest, ServesTheBookCityListsWithTheirQuirks) {
    Api a = api();
    Doc boutique = a.get("recommend/itemlist");
    std::set<int64_t> kinds;
    bool emptyBlock = false;
    for (auto item : items(boutique["data"]["returnData"]["dataList"])) {
        kinds.insert(number(item["itemViewType"]));
        if (number(item["itemViewType"]) == 0 && count(item["comicListItems"]) == 0) emptyBlock = true;
    }
    // The sets must be equal: a missing kind leaves one of the client's layouts untried, and an
    // unknown one is a failure as well.
    EXPECT_EQ(kinds, (std::set<int64_t>{0, 1, 2, 3}));
    EXPECT_TRUE(emptyBlock);

    // A block's title icon, a few points across beside its title, is a round badge on the row's grey: a
    // banner's gradient and caption shrunk to that size read as a smudge.
    int icons = 0;
    for (auto item : items(boutique["data"]["returnData"]["dataList"])) {
        if (number(item["itemViewType"]) != 0) continue;
        const std::string address = text(item["titleIconUrl"]);
        SCOPED_TRACE(address);
        ASSERT_EQ(address.rfind(service_->baseUrl(), 0), 0u);
        auto res = a.raw("/" + address.substr(service_->baseUrl().size()));
        ASSERT_TRUE(res);
        ASSERT_EQ(res->status, 200);
        std::vector<unsigned char> rgb;
        // Fills rgb with the picture's rows. The two ASSERTs that follow guard the pixel lookups,
        // since at() does not check its bounds and the positions are worked out from the width for
        // both directions.
        Size size = decodeJpeg(res->body, &rgb);
        ASSERT_EQ(size.width, size.height);
        ASSERT_EQ(rgb.size(), size_t(size.width) * size_t(size.height) * 3);
        auto at = [&](int x, int y) { return &rgb[(size_t(y) * size_t(size.width) + size_t(x)) * 3]; };
        // Within 7 of the grey 242 in each channel and not exactly equal, because JPEG does not
        // keep colours to the digit.
        auto ground = [](const unsigned char* p) {
            return std::abs(p[0] - 242) < 8 && std::abs(p[1] - 242) < 8 && std::abs(p[2] - 242) < 8;
        };
        // The corners are read a twentieth of the side inwards, away from the outermost pixels: a
        // picture 100 wide is read at 5 and 94. A round badge leaves those points grey, while a
        // picture that fills its square does not.
        const int w = size.width, edge = w / 20;
        for (auto [x, y] : {std::pair{edge, edge}, std::pair{w - 1 - edge, edge}, std::pair{edge, w - 1 - edge},
                            std::pair{w - 1 - edge, w - 1 - edge}})
            EXPECT_TRUE(ground(at(x, y))) << "corner " << x << "," << y;
        // The disc across its middle, left and right of its centre, in one colour.
        const unsigned char *left = at(w / 4, w / 2), *right = at(3 * w / 4, w / 2);
        EXPECT_FALSE(ground(left));
        for (int c = 0; c < 3; ++c) EXPECT_NEAR(left[c], right[c], 12) << c;
        ++icons;
    }
    EXPECT_GE(icons, 3);

    Doc first = a.get("list/index", "argName=sort&argValue=0&page=1&size=20&");
    EXPECT_EQ(number(first["total"]), 40);
    auto rows = items(first["data"]["returnData"]);
    ASSERT_EQ(rows.size(), 20u);
    bool numericId = false, textId = false, nullField = false;
    // Starts at the largest value, so the first row passes the order check.
    int64_t previous = INT64_MAX;
    for (auto r : rows) {
        numericId = numericId || isNumber(r["comic_id"]);
        textId = textId || isText(r["comic_id"]);
        nullField = nullField || isNull(r["description"]) || isNull(r["tags"]);
        EXPECT_LE(number(r["last_update_time"]), previous) << "latest update first";
        previous = number(r["last_update_time"]);
    }
    EXPECT_TRUE(numericId && textId) << "ids come both ways";
    EXPECT_TRUE(nullField);
    // 40 comics at 20 a page fill two pages. The page after them must be an empty list, by which a
    // client that loads on scrolling knows the end.
    EXPECT_EQ(count(a.get("list/index", "argName=sort&argValue=0&page=3&size=20&")["data"]["returnData"]), 0u);

    Doc ranks = a.get("rank/list", "rankVersion=0&");
    EXPECT_EQ(number(ranks["code"]), 1);
    auto rankList = items(ranks["data"]["returnData"]["rankinglist"]);
    ASSERT_FALSE(rankList.empty());
    bool emptyRank = false;
    for (auto r : rankList) {
        // argValue may come as a number or as a text, so it is read by number() and written out
        // again for the address.
        Doc list = a.get("list/index", "argName=" + text(r["argName"]) + "&argValue=" + std::to_string(number(r["argValue"])) + "&page=1&size=20&");
        emptyRank = emptyRank || count(list["data"]["returnData"]) == 0;
    }
    EXPECT_TRUE(emptyRank);

    Doc sorts = a.get("sort/list", "sortVersion=2&");
    EXPECT_EQ(text(sorts["data"]["message"]), "成功");
    auto cats = items(sorts["data"]["returnData"]["rankinglist"]);
    ASSERT_FALSE(cats.empty());
    int64_t inCategories = 0;
    for (auto cat : cats)
        inCategories += number(a.get("list/index", "argName=" + text(cat["argName"]) + "&argValue=" +
                                                       std::to_string(number(cat["argValue"])) + "&page=1&size=100&")["total"]);
    // The categories' totals add up to the size of the catalogue, as they do when each comic is in
    // one category; a comic in none or in two would shift the sum.
    EXPECT_EQ(inCategories, 40);
}

// The older search counts its pages from 1, as the client asks for them: page 1 holds the first results.
TEST_F(SampleServiceTest, TheOlderSearchsFirstPageHoldsTheFirstResults) {
    Api a = api();
    const auto page = [&](int n) {
        auto res = a.raw("/ios/phone/search.php?q=%E5%B7%A5%E4%BD%9C%E5%AE%A4&page=" + std::to_string(n) + "&from=appstore2");
        return res ? parse(res->body) : Doc{};
    };
    Doc first = page(1);
    const int64_t total = number(first["total"]);
    ASSERT_GT(total, 0) << "some authors are studios (工作室)";
    // Pages hold 20, so with 25 hits page 1 has 20 and both together 25. A search that counted
    // from 0 would answer page 1 with the remaining 5.
    EXPECT_EQ(int64_t(count(first["data"])), std::min<int64_t>(total, 20));
    EXPECT_EQ(int64_t(count(first["data"]) + count(page(2)["data"])), std::min<int64_t>(total, 40));
}

// The recommendation SDK's server: a plain list of comics of the catalogue with their names and covers;
// a reader's id picks where the list starts, and the same reader gets the same list.
TEST_F(SampleServiceTest, TheRecommendationServerListsComicsOfTheCatalogue) {
    Api a = api();
    const auto list = [&](const std::string& query) {
        auto res = a.raw("/sdk/recommend?slot=RCM_4C71A9E3_B20F_6D5A_93C1_E8F47A0D26B5" + query);
        EXPECT_TRUE(res && res->status == 200);
        return res ? parse(res->body) : Doc{};
    };
    // This server's reply is an array at the top, which Doc's lookup by key cannot reach, so a
    // copy of the root is wrapped to suit items(). A reply that did not parse gives an empty list.
    // The caller's Doc must outlive the result.
    const auto entriesOf = [](const Doc& d) {
        simdjson::dom::element root = d.root;
        return d.valid ? items(Value(std::move(root))) : items(Value(simdjson::NO_SUCH_FIELD));
    };
    Doc anyone = list("");
    auto entries = entriesOf(anyone);
    ASSERT_GE(entries.size(), 3u);
    for (auto e : entries) {
        EXPECT_GT(number(e["comicId"]), 0);
        EXPECT_FALSE(text(e["name"]).empty());
        const std::string cover = text(e["cover"]);
        const size_t path = cover.find('/', cover.find("://") + 3);
        ASSERT_NE(path, std::string::npos) << cover;
        auto picture = a.raw(cover.substr(path));
        ASSERT_TRUE(picture);
        EXPECT_EQ(picture->status, 200) << cover;
        // A recommended comic has to exist in the catalogue, or a tap on it would open nothing.
        Doc detail = a.get("comic/detail", "comicid=" + std::to_string(number(e["comicId"])) + "&");
        EXPECT_EQ(number(detail["data"]["stateCode"]), 1);
    }
    // Takes the Doc by value, so the reply handed in as a temporary lives while its elements are
    // read; the ids are then copied out as numbers.
    const auto ids = [&](Doc d) {
        std::vector<int64_t> out;
        for (auto e : entriesOf(d)) out.push_back(number(e["comicId"]));
        return out;
    };
    EXPECT_EQ(ids(list("&uid=5501")), ids(list("&uid=5501")));
    EXPECT_NE(ids(list("&uid=5501")), ids(list("&uid=77"))) << "two readers, two places in the list";
}

TEST_F(SampleServiceTest, SpecialTopicsAnswerTheirDoubleSlashPath) {
    // The client's base address ends in "/" and the topic list's path begins with one.
    Api a = api();
    // The extra slash gives "//v3/app/ios/phone/Special/item". The last check of this test asks
    // with a single slash and must get as many topics.
    auto res = a.raw(a.url("/" + kApi + "Special/item"));
    ASSERT_TRUE(res);
    EXPECT_EQ(res->status, 200);
    Doc topics = parse(res->body);
    auto list = items(topics["data"]["returnData"]["dataList"]);
    ASSERT_GE(list.size(), 2u);
    bool numericId = false, textId = false, withKey = false;
    for (auto t : list) {
        numericId = numericId || isNumber(t["id"]);
        textId = textId || isText(t["id"]);
        withKey = withKey || number(t["is_comment"]) == 1;
        EXPECT_FALSE(text(t["title"]).empty());
        EXPECT_NE(text(t["link_url"]).find("/web/"), std::string::npos);
        const std::string picture = text(t["Image_url_default"]);
        // Keeps the part from "/img/" on, whatever stands before it. An address without that part
        // makes substr throw, which fails the test.
        auto pic = a.raw(picture.substr(picture.find("/img/")));
        ASSERT_TRUE(pic);
        EXPECT_EQ(pic->status, 200);
        EXPECT_EQ(pic->get_header_value("Content-Type"), "image/jpeg");
    }
    EXPECT_TRUE(numericId && textId) << "ids come both ways";
    EXPECT_TRUE(withKey);
    EXPECT_EQ(count(a.get("Special/item")["data"]["returnData"]["dataList"]), list.size());
}

TEST_F(SampleServiceTest, TheTopicPageLinksComicsInTheMobileForm) {
    Api a = api();
    auto page = a.raw("/z/zt/appspecial/special_comic_list.html?special_id=1&is_comment=0");
    ASSERT_TRUE(page);
    EXPECT_EQ(page->status, 200);
    // The page has to carry the id twice in this form, with the two bars percent-escaped; compared
    // as text, because a client that picks the id out of the link depends on the spelling.
    const std::string link = "/c/10001.html?id=10001%7C%7Ctype";
    EXPECT_NE(page->body.find(link), std::string::npos) << page->body;
    EXPECT_FALSE(text(a.get("comic/detail", "comicid=10001&")["data"]["returnData"]["comic"]["name"]).empty());
}

TEST_F(SampleServiceTest, ShelfAndReadingHistoryFollowTheAccount) {
    Api a = api();
    // The test expects an empty history and, after two adds, exactly two shelf entries. Another
    // test of this suite that shelved or read something with this account would break it.
    const std::string key = login(a, "qquser", "qq123");
    ASSERT_FALSE(key.empty());
    Doc none = a.get("read/readhistory", "key=" + key + "&");
    EXPECT_EQ(text(none["data"]["message"]), "成功");
    EXPECT_EQ(count(none["data"]["returnData"]), 0u);

    // Two additions, one returned shelf.
    const std::string records = "10003|add|1400000000.000000|1^10006|add|1400000001.000000|1^";
    Doc shelf = a.post(kApi + "fav/index", {{"key", key}, {"data", base64(records)}});
    EXPECT_EQ(number(shelf["data"]["stateCode"]), 1);
    auto entries = items(shelf["data"]["returnData"]);
    ASSERT_EQ(entries.size(), 2u);
    EXPECT_EQ(text(entries[0]["comic_id"]), "10003");
    EXPECT_EQ(number(entries[0]["adddateTime"]), 1400000000);

    // A single deletion asking for no shelf back.
    Doc quiet = a.post(kApi + "fav/index", {{"key", key}, {"data", base64("10003|delete|1500000000.000000|1")}, {"query", "2"}});
    EXPECT_EQ(number(quiet["data"]["stateCode"]), 1);
    EXPECT_TRUE(isText(quiet["data"]["returnData"]));
    Doc remaining = a.post(kApi + "fav/index", {{"key", key}, {"data", ""}});
    ASSERT_EQ(count(remaining["data"]["returnData"]), 1u);

    // The page-read log becomes the reading history.
    const std::string log = "{\n  \"m10006\" : {\n    \"lr\" : \"10006001_1000600102\",\n    \"cps\" : {}\n  }\n}";
    Doc uploaded = a.post(kApi + "read/memberReadLog", {{"image_ids", base64(log)}, {"key", key}});
    EXPECT_EQ(number(uploaded["data"]["stateCode"]), 1);
    Doc history = a.get("read/readhistory", "key=" + key + "&");
    auto read = items(history["data"]["returnData"]);
    ASSERT_EQ(read.size(), 1u);
    EXPECT_EQ(text(read[0]["comic_id"]), "10006");
    EXPECT_EQ(text(read[0]["last_read_chapter_id"]), "10006001");
    EXPECT_EQ(text(read[0]["last_read_page"]), "1000600102");
    // A log without a read time (an older client) is stamped with its arrival.
    const int64_t arrived = number(read[0]["last_read_time"]);
    EXPECT_GE(arrived, int64_t(time(nullptr)) - 60);

    // The read time the client sends is the one kept, as text or as a number; a log sent late does
    // not undo a later read, and a time ahead of the service's clock counts as now.
    struct TimeCase {
        const char* name;
        std::string lt;  // the JSON value of "lt"
        const char* page;
        int64_t kept;    // -1: about now
        const char* keptPage;
    };
    const int64_t earlier = arrived - 3600;
    // The rows run in order on one comic. The first is stored; the second is 5 seconds older, so
    // page and time stay; the third is 10 seconds newer and replaces both. The last lies 100000
    // seconds ahead and is stored as now, which is still later than the third, so its page wins.
    for (const TimeCase& c : {TimeCase{"text", "\"" + std::to_string(earlier) + "\"", "1000700102", earlier, "1000700102"},
                              TimeCase{"older number", std::to_string(earlier - 5), "1000700103", earlier, "1000700102"},
                              TimeCase{"later number", std::to_string(earlier + 10), "1000700104", earlier + 10, "1000700104"},
                              TimeCase{"future", std::to_string(arrived + 100000), "1000700105", -1, "1000700105"}}) {
        SCOPED_TRACE(c.name);
        const std::string sent = "{\"m10007\":{\"lr\":\"10007001_" + std::string(c.page) + "\",\"lt\":" + c.lt + ",\"cps\":{}}}";
        Doc up = a.post(kApi + "read/memberReadLog", {{"image_ids", base64(sent)}, {"key", key}});
        EXPECT_EQ(number(up["data"]["stateCode"]), 1);
        bool found = false;
        Doc held = a.get("read/readhistory", "key=" + key + "&");
        for (auto entry : items(held["data"]["returnData"])) {
            // The history also holds comic 10006 from above, so the entry is looked up by its id
            // and not by its place.
            if (text(entry["comic_id"]) != "10007") continue;
            found = true;
            EXPECT_EQ(text(entry["last_read_page"]), c.keptPage);
            if (c.kept >= 0) EXPECT_EQ(number(entry["last_read_time"]), c.kept);
            else EXPECT_NEAR(double(number(entry["last_read_time"])), double(time(nullptr)), 60);
        }
        EXPECT_TRUE(found);
    }

    // The shelf's update records kept for the account as sent, and given back.
    Doc none2 = a.get("fav/getFavHistory", "user_id=880004&");
    EXPECT_EQ(text(none2["data"]["history"]), "");
    // The text is sent percent-escaped and must come back as the plain JSON text, character for
    // character, since the service only keeps it for the client.
    EXPECT_EQ(number(a.get("fav/setFavHistory", "user_id=880004&str=%5B%7B%22comicID%22%3A%2210003%22%7D%5D&")["code"]), 1);
    EXPECT_EQ(text(a.get("fav/getFavHistory", "user_id=880004&")["data"]["history"]), R"([{"comicID":"10003"}])");
    EXPECT_NE(number(a.get("fav/getFavHistory", "user_id=1&")["code"]), 1);

    Api anonymous = api();
    Doc refused = anonymous.post(kApi + "fav/index", {{"data", ""}});
    EXPECT_EQ(number(refused["data"]["stateCode"]), -1);
}

TEST_F(SampleServiceTest, TwoHundredPicturesFromEightThreads) {
    // Page addresses of a few chapters, in all three qualities.
    Api a = api();
    std::vector<std::string> paths;
    for (const char* chapter : {"10005001", "10006001", "10007001", "10008001"}) {
        Doc c = a.get("comic/chapter", std::string("chapter_id=") + chapter + "&imgtype=1&");
        for (auto p : items(c["data"]["returnData"]))
            for (const char* k : {"location", "img05", "img50"}) paths.push_back("/" + text(p[k]));
    }
    // Makes sure that there is a spread of addresses to ask for; the loop below also divides by
    // this count, which must not be 0.
    ASSERT_GE(paths.size(), 30u);
    std::atomic<int> next{0}, ok{0}, failed{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < 8; ++t) {
        threads.emplace_back([&] {
            httplib::Client client("127.0.0.1", service_->port());
            client.set_read_timeout(30);
            // The shared counter gives each number to one thread, so 200 requests are made in
            // total, however they are shared out. Each thread draws one number too many to learn
            // that it is done, so the counter ends at 208.
            for (int i = next++; i < 200; i = next++) {
                // The list is gone through again from its start when it runs out, so with fewer
                // than 200 addresses some pictures are asked for more than once, possibly by two
                // threads at a time.
                auto res = client.Get(paths[size_t(i) % paths.size()]);
                bool good = res && res->status == 200 && res->body.size() > 1000 &&
                            res->get_header_value("Content-Type").rfind("image/", 0) == 0;
                (good ? ok : failed)++;
            }
        });
    }
    // The threads use this function's variables by reference and the counters are read below, so
    // all of them have to be joined before the checks.
    for (auto& t : threads) t.join();
    EXPECT_EQ(ok.load(), 200);
    EXPECT_EQ(failed.load(), 0);
}

TEST_F(SampleServiceTest, StopsCleanlyOnSigintAndSigterm) {
    for (int sig : {SIGINT, SIGTERM}) {
        // A process for each signal, since the suite's own has to go on serving the other tests.
        ServiceProcess own;
        ASSERT_TRUE(own.started());
        // One answered request shows that the service was really at work when the signal came, and
        // not still starting.
        ASSERT_TRUE(Api(own.port()).get("version/newVersion").valid);
        int status = own.stopWith(sig);
        ASSERT_NE(status, -1) << "did not stop in time";
        // WIFEXITED tells a normal exit from death by the signal itself: a service that did not
        // handle SIGTERM would also be gone, but would fail here.
        EXPECT_TRUE(WIFEXITED(status));
        EXPECT_EQ(WEXITSTATUS(status), 0);
    }
}

// What one request met, as a client would see it.
enum class Seen { Fine, Slow, Dropped, HtmlPage, BadJson, Hostile };

// The requests go out one after another on one client, so the service meets them in the same order
// each time; with several at once, two runs with the same seed could not be compared entry by
// entry.
std::vector<Seen> run200(int port, int slowMs) {
    std::vector<Seen> seen;
    Api a(port);
    for (int i = 0; i < 200; ++i) {
        // The steady clock does not jump when the system's time is set, so a correction during the
        // run cannot make a reply look slow.
        auto start = std::chrono::steady_clock::now();
        auto res = a.raw(a.url(kApi + "version/newVersion"));
        auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start).count();
        // The order of these tests matters. Nothing of res may be read before it is known to
        // exist, the HTML page has to be named before the JSON test would call it bad JSON, and
        // size and slowness are judged only for replies that parsed.
        if (!res) seen.push_back(Seen::Dropped);
        else if (res->status >= 500 && res->body.rfind("<html", 0) == 0) seen.push_back(Seen::HtmlPage);
        else if (!parse(res->body).valid) seen.push_back(Seen::BadJson);
        else if (res->body.size() > 3000) seen.push_back(Seen::Hostile);  // the version's name is one endless word
        // A slow reply says so (and did take its time): a quick one a loaded machine held is not one.
        else if (res->get_header_value("X-Sample-Fault") == "slow" && ms >= slowMs) seen.push_back(Seen::Slow);
        else seen.push_back(Seen::Fine);
    }
    return seen;
}

TEST(SampleServiceFaults, EveryKindWithin200RequestsAndTheSameForTheSameSeed) {
    const int slowMs = 1000;
    std::vector<Seen> runs[2];
    for (auto& run : runs) {
        // A new process for each run, so that the second starts the sequence of faults from its
        // beginning as the first did.
        ServiceProcess service({"--faults", "--slow-ms", std::to_string(slowMs)});  // the default rate and seed
        ASSERT_TRUE(service.started());
        run = run200(service.port(), slowMs);
    }
    std::map<Seen, int> kinds;
    for (Seen s : runs[0]) kinds[s]++;
    for (Seen s : {Seen::Slow, Seen::Dropped, Seen::HtmlPage, Seen::BadJson, Seen::Hostile}) EXPECT_GE(kinds[s], 1) << int(s);
    EXPECT_GT(kinds[Seen::Fine], 100);
    // Compares all 200 places, not just how often each kind occurred.
    EXPECT_EQ(runs[0], runs[1]) << "the fault choice follows from the seed";
}

TEST(SampleServiceFaults, NoFaultsWithoutTheOption) {
    ServiceProcess service;
    ASSERT_TRUE(service.started());
    auto seen = run200(service.port(), 60000);  // no reply is slowed, however long the machine takes
    EXPECT_EQ(std::count(seen.begin(), seen.end(), Seen::Fine), 200);
}

// The pay paths: orders are placed with the leading slash the client sends ("//v3/..."); an order is
// paid once its channel settled it (WeChat's or Alipay's server, the bank page), which credits the
// account once; until then its state is 0.
TEST(SampleServicePay, OrdersArePaidOnceTheirChannelSettledThem) {
    ServiceProcess service;  // its own, so the credited coins reach no other case
    ASSERT_TRUE(service.started());
    Api a(service.port());
    // Answers the parsed reply, or an invalid Doc when none came. The "/" in front of kApi makes
    // the address begin with two slashes.
    auto pay = [&](const std::string& endpoint, const std::string& params) {
        auto res = a.raw(a.url("/" + kApi + "pay/" + endpoint, params));
        return res ? parse(res->body) : Doc{};
    };

    Doc refused = pay("bankAlipay", "product=coin&product_num=1000&total_money=10&way=wechat&rmb=10&");
    EXPECT_EQ(number(refused["data"]["stateCode"]), -1) << "not logged in";

    Doc login = a.get("member/login", "username=test&password=test123&");
    a.setKey(text(login["data"]["returnData"]["key"]));
    const int64_t coins = number(login["data"]["returnData"]["user"]["coin"]);

    // One fault in each: an unknown product, a count of 0, an unknown way to pay, and an empty
    // amount. The reader is logged in by now, so the refusals are due to these.
    for (const char* bad : {"product=gold&product_num=1&way=alipay&rmb=1&", "product=coin&product_num=0&way=alipay&rmb=1&",
                            "product=coin&product_num=100&way=card&rmb=1&", "product=coin&product_num=100&way=alipay&rmb=&"}) {
        SCOPED_TRACE(bad);
        EXPECT_EQ(number(pay("bankAlipay", bad)["data"]["stateCode"]), -1);
    }

    Doc wechat = pay("bankAlipay", "product=coin&product_num=1000&total_money=10&way=wechat&rmb=10&");
    ASSERT_EQ(number(wechat["code"]), 1);
    ASSERT_EQ(number(wechat["data"]["stateCode"]), 1);
    const std::string wechatId = text(wechat["data"]["returnData"]["orderid"]);
    ASSERT_FALSE(wechatId.empty());
    for (const char* key : {"appid", "package", "partnerid", "sign", "noncestr", "prepayid"})
        EXPECT_TRUE(isText(wechat["data"]["returnData"][key])) << key;
    EXPECT_TRUE(isNumber(wechat["data"]["returnData"]["timestamp"]));

    // The states of an order, as this test reads them: 0 while it waits and 2 once it is paid. An
    // unknown order answers 1, so a client must not take 1 for paid here, though it means success
    // elsewhere.
    EXPECT_EQ(number(pay("alipayStatus", "order_id=" + wechatId + "&")["data"]["stateCode"]), 0) << "not paid yet";
    EXPECT_EQ(a.raw("/sdk/wechat/pay?prepayid=prepay-NO-SUCH")->status, 404);
    const std::string prepay = text(wechat["data"]["returnData"]["prepayid"]);
    // Settled twice (a retry of WeChat's server), the coins come in once.
    for (int settle = 0; settle < 2; ++settle) ASSERT_EQ(a.raw("/sdk/wechat/pay?prepayid=" + prepay)->status, 200);
    // Asked twice, because the check that first sees the payment must not be what adds the coins;
    // both answers have to show the same balance, 1000 above the start.
    for (int check = 0; check < 2; ++check) {
        Doc state = pay("alipayStatus", "order_id=" + wechatId + "&");
        ASSERT_EQ(number(state["data"]["stateCode"]), 2);
        EXPECT_EQ(text(state["data"]["returnData"]["key"]), text(login["data"]["returnData"]["key"]));
        EXPECT_EQ(number(state["data"]["returnData"]["user"]["coin"]), coins + 1000);
    }

    Doc ali = pay("bankAlipay", "product=vip&product_num=3&total_money=45&way=alipay&rmb=45&");
    const std::string aliId = text(ali["data"]["returnData"]["out_trade_no"]);
    ASSERT_FALSE(aliId.empty());
    EXPECT_NE(text(ali["data"]["returnData"]["message"]).find(aliId), std::string::npos);
    // The order's message holds characters with a meaning in an address, so it is escaped as a
    // parameter. The helper is from httplib's detail namespace, which may change with the library.
    httplib::Params order{{"order", text(ali["data"]["returnData"]["message"])}};
    ASSERT_EQ(a.raw("/sdk/alipay/pay?" + httplib::detail::params_to_query_str(order))->status, 200);
    Doc vip = pay("alipayStatus", "order_id=" + aliId + "&");
    ASSERT_EQ(number(vip["data"]["stateCode"]), 2);
    EXPECT_EQ(text(vip["data"]["returnData"]["user"]["group_user"]), "1");
    // The shortest run of three calendar months is 28 + 31 + 30 = 89 days, so the bound holds on
    // whatever day the test runs.
    EXPECT_GE(number(vip["data"]["returnData"]["user"]["vip_end_time"]), int64_t(std::time(nullptr)) + 89 * 86400);

    Doc bank = pay("alipay", "product=coin&product_num=500&rmb=5&way=alipay&come_from=kuv&contact=&");
    ASSERT_EQ(number(bank["data"]["stateCode"]), 1);
    const std::string bankId = text(bank["data"]["returnData"]["order_id"]);
    EXPECT_NE(text(bank["data"]["returnData"]["url"]).find(bankId), std::string::npos);
    EXPECT_EQ(number(pay("alipay", "product=coin&product_num=500&rmb=5&way=wechat&come_from=kuv&contact=&")["data"]["stateCode"]), -1)
        << "the online bank takes only the alipay way";

    EXPECT_EQ(number(pay("alipayStatus", "order_id=NO-SUCH-ORDER&")["data"]["stateCode"]), 1);
    // The bank page's button pays the order and leads to the home page.
    auto confirmed = a.raw("/bank/confirm?order_id=" + bankId);
    ASSERT_TRUE(confirmed);
    // httplib does not follow a redirect unless told to, so the 302 itself can be seen.
    EXPECT_EQ(confirmed->status, 302);
    // The single-slash spelling is answered too.
    EXPECT_EQ(number(a.get("pay/alipayStatus", "order_id=" + bankId + "&")["data"]["stateCode"]), 2);
}

}  // namespace

namespace {

// VIP for coins, the discounts, phone billing, the record lists and the pay server's in-app paths.
TEST(SampleServicePay, VipForCoinsRecordsAndTheInAppPaths) {
    ServiceProcess service;  // its own: coins are spent here
    ASSERT_TRUE(service.started());
    Api a(service.port());
    Doc login = a.get("member/login", "username=test&password=test123&");
    a.setKey(text(login["data"]["returnData"]["key"]));
    const int64_t coins = number(login["data"]["returnData"]["user"]["coin"]);

    Doc rules = a.get("vip/vipDiscount");
    EXPECT_EQ(number(rules["data"]["stateCode"]), 1);
    EXPECT_GT(count(rules["data"]["returnData"]["rule"]), 0u);

    // 3 months cost 27 yuan, 2700 coins; any other coin count is refused.
    EXPECT_EQ(number(a.get("vip/buyVipToCoin", "coin_num=27000&product_num=3&")["data"]["stateCode"]), 0);
    EXPECT_EQ(number(a.get("vip/buyVipToCoin", "coin_num=96000&product_num=120&")["data"]["stateCode"]), -1)
        << "more coins than the account holds";
    // Whether the account can pay is worked out from the balance it reported, so the test expects
    // the purchase or its refusal accordingly. The log checks run only in the first case.
    const bool enough = coins >= 2700;
    Doc vip = a.get("vip/buyVipToCoin", "coin_num=2700&product_num=3&");
    EXPECT_EQ(number(vip["data"]["stateCode"]), enough ? 1 : -1);
    if (enough) {
        EXPECT_GT(number(vip["data"]["returnData"]["end_time"]), int64_t(std::time(nullptr)) + 89 * 86400);
        Doc spent = a.get("coin/coinLog", "page=1&");
        EXPECT_EQ(number(spent["code"]), 1);
        auto rows = items(spent["data"]["returnData"]);
        ASSERT_FALSE(rows.empty());
        // The newest entry comes first, and coins spent are negative.
        EXPECT_EQ(number(rows[0]["change_coin"]), -2700);
        Doc received = a.get("ticket/log", "page=1&type=2&");
        EXPECT_EQ(number(received["data"]["stateCode"]), 1);
        EXPECT_GT(count(received["data"]["returnData"]), 0u);
    }
    // A page far behind the last is an empty list here too.
    EXPECT_EQ(count(a.get("member/rechargeLog", "page=9&")["data"]["returnData"]), 0u);

    EXPECT_EQ(number(a.get("monthPay/check", "mobile=13800138000&")["data"]["stateCode"]), -1);
    EXPECT_EQ(number(a.get("monthPay/check", "mobile=abc&")["data"]["stateCode"]), 0);
    EXPECT_EQ(count(a.get("monthPay/terms", "mobile=13800138000&")["data"]["returnData"]["terms"]), 6u);
    // This reply's envelope is read under "date", not "data" as the others are.
    EXPECT_EQ(number(a.get("monthPay/pay", "mobile=13800138000&")["date"]["stateCode"]), 1);

    // The store order, then its receipt: credited once, and only for the product ordered.
    Doc order = a.post("/pay/ajax.php", {{"mod", "pay"}, {"act", "ios_create_order"}, {"product_id", "com.kuv.comic.productIdTopup12"}});
    ASSERT_EQ(number(order["code"]), 1);
    const std::string id = text(order["order_id"]);
    // Sends a receipt for the same order with the product given, so that a wrong and a right one
    // can be tried. The wrong one comes first and must leave the order open, since the right one
    // is accepted after it.
    auto receipt = [&](const std::string& product) {
        return a.post("/pay/ajax.php", {{"mod", "pay"}, {"act", "ios_pay"}, {"order_id", id},
                                        {"transactionReceipt", "{\"product_id\":\"" + product + "\"}"}});
    };
    EXPECT_EQ(number(receipt("com.kuv.comic.productIdTopup518")["code"]), 0);
    Doc paid = receipt("com.kuv.comic.productIdTopup12");
    ASSERT_EQ(number(paid["code"]), 1);
    const int64_t after = number(paid["data"]["coin"]);
    // The same receipt again must answer the same balance: a store may deliver a receipt more than
    // once.
    EXPECT_EQ(number(receipt("com.kuv.comic.productIdTopup12")["data"]["coin"]), after) << "credited once";
    EXPECT_EQ(number(a.post("/pay/ajax.php", {{"act", "get_recharge_discount"}})["amount"]), 10);
}

}  // namespace

TEST_F(SampleServiceTest, ACommentThreadIsPagedAndTakesCommentsAndRepliesOfLoggedInReaders) {
    Api a = api();
    Doc first = a.get("comment/list", "thread_id=310002&object_id=10002&page=1&");
    ASSERT_EQ(number(first["data"]["stateCode"]), 1);
    auto thread = first["data"]["returnData"];
    const int64_t total = number(thread["commentCount"]);
    const int64_t pages = number(thread["pageCount"]);
    EXPECT_GT(pages, 1);
    EXPECT_EQ(count(thread["commentList"]), 10u);
    // Asked without a thread id, so the comic's id alone has to find the thread. The page is one
    // past the count the service gave.
    Doc past = a.get("comment/list", "object_id=10002&page=" + std::to_string(pages + 1) + "&");
    EXPECT_EQ(number(past["data"]["stateCode"]), 1) << "the page after the last is an empty page";
    EXPECT_EQ(count(past["data"]["returnData"]["commentList"]), 0u);

    // Someone else's comment, by its text id.
    const auto comment = items(thread["commentList"]).at(1);
    const std::string commentId = text(comment["comment_id"]);
    ASSERT_FALSE(commentId.empty());
    const std::string replyPath = kApi + "comment/reply";
    const httplib::Params reply{{"comment_id", commentId}, {"thread_id", "310002"}, {"content", "回复😀"},
                                {"object_id", "10002"}};
    EXPECT_EQ(number(a.post(replyPath, reply)["code"]), -1) << "logged out";

    ASSERT_FALSE(login(a, "vip", "vip123").empty());
    const std::string addPath = kApi + "comment/add";
    // One character above 500. The refusals for content or thread answer 0, whereas being logged
    // out answers -1, so a client can tell when to ask for a login.
    Doc tooLong = a.post(addPath, {{"thread_id", "310002"}, {"object_id", "10002"}, {"content", std::string(501, 'x')}});
    EXPECT_EQ(number(tooLong["code"]), 0);
    EXPECT_FALSE(text(tooLong["msg"]).empty());
    EXPECT_EQ(number(a.post(addPath, {{"thread_id", "0"}, {"object_id", "0"}, {"content", "x"}})["code"]), 0);
    // A comment of blanks alone counts as empty.
    EXPECT_EQ(number(a.post(addPath, {{"thread_id", "310002"}, {"object_id", "10002"}, {"content", " "}})["code"]), 0);
    Doc added = a.post(addPath, {{"thread_id", "310002"}, {"object_id", "10002"}, {"content", "会员的新评论"}});
    EXPECT_EQ(number(added["code"]), 1);
    // The very form that was refused above is now accepted, so the login made the difference.
    Doc answered = a.post(replyPath, reply);
    EXPECT_EQ(number(answered["code"]), 1);
    EXPECT_FALSE(text(answered["data"]["message"]).empty());

    Doc again = a.get("comment/list", "thread_id=310002&object_id=10002&page=1&");
    auto newest = items(again["data"]["returnData"]["commentList"]).at(0);
    // One comment and one reply were added, yet the count rises by one: replies are not counted
    // among the comments.
    EXPECT_EQ(number(again["data"]["returnData"]["commentCount"]), total + 1);
    EXPECT_EQ(text(newest["content_filter"]), "会员的新评论");
    EXPECT_EQ(number(newest["group_user"]), 1) << "a member's comment carries the badge";
    Doc replies = a.get("comment/replylist", "thread_id=310002&comment_id=" + commentId + "&page=1&");
    ASSERT_EQ(number(replies["code"]), 1);
    EXPECT_EQ(text(items(replies["data"]["returnData"]["replyList"]).at(0)["content_filter"]), "回复😀");
    EXPECT_EQ(number(replies["data"]["returnData"]["replyCount"]), number(comment["total_reply"]) + 1);
    EXPECT_EQ(number(a.get("comment/replylist", "thread_id=310002&comment_id=1&page=1&")["code"]), 0);
}

// The SMS code the service last "sent" to a number, from the log it keeps in its data folder.
std::string lastSmsCode(const std::string& dataDir, const std::string& mobile) {
    // The folder is named by the seed, and the shared service runs without a --seed option.
    std::ifstream log(dataDir + "/seed-1/sms.log");
    std::string number, code, found;
    // Reads the log as pairs of number and code. It goes on to the end, so the latest code sent to
    // the number wins; a log that cannot be opened or has no such number gives "".
    while (log >> number >> code)
        if (number == mobile) found = code;
    return found;
}

// Phone registration and the phone login take the code the service logged, once; the new account then
// gets a password and a new name, and logs in with them.
TEST_F(SampleServiceTest, PhoneRegistrationAndSmsLoginUseTheLoggedCode) {
    Api a = api();
    const std::string mobile = "13700000001";
    Doc sent = a.get("member/getmessage", "mobile=" + mobile + "&");
    ASSERT_EQ(number(sent["data"]["stateCode"]), 1);
    const std::string code = lastSmsCode(service_->dataDir(), mobile);
    ASSERT_EQ(code.size(), 6u);
    // A wrong code is tried first and must not use up the right one, which is accepted straight
    // after.
    EXPECT_NE(number(a.get("member/mobilereg", "mobile=" + mobile + "&password=abc12345&code=000000&")["data"]["stateCode"]), 1);
    Doc reg = a.get("member/mobilereg", "mobile=" + mobile + "&password=abc12345&code=" + code + "&");
    ASSERT_EQ(number(reg["data"]["stateCode"]), 1);
    EXPECT_EQ(text(reg["data"]["returnData"]["user"]["username"]), mobile);
    EXPECT_NE(number(a.get("member/getmessage", "mobile=" + mobile + "&")["data"]["stateCode"]), 1) << "already registered";

    Doc check = a.get("member/checkIsYtoMobile", "mobile=" + mobile + "&");
    ASSERT_EQ(number(check["data"]["stateCode"]), 1);
    EXPECT_EQ(number(check["data"]["returnData"]["action"]), 2);
    // The code is read anew from the log, because the first one was taken by the registration.
    // This has to follow the check above it, which no request for a message separates from the
    // login.
    Doc byCode = a.get("member/loginByMobile", "mobile=" + mobile + "&code=" + lastSmsCode(service_->dataDir(), mobile) + "&");
    ASSERT_EQ(number(byCode["data"]["stateCode"]), 1);
    a.setKey(text(byCode["data"]["returnData"]["key"]));
    // The request carries the key from the login by code, and that tells the service which account
    // gets the new name and password. The login after it uses a fresh client, so it proves the new
    // pair and not the old key.
    Doc reset = a.get("member/resetYtoToKuvPassWord", "username=phonereader&password=newpass99&repassword=newpass99&");
    ASSERT_EQ(number(reset["data"]["stateCode"]), 1);
    Api fresh = api();
    EXPECT_FALSE(login(fresh, "phonereader", "newpass99").empty());

    // A new number logs in at once, as an account named by the number (action 1).
    const std::string other = "13700000002";
    // Has to run before the next line, which reads the code logged for this number; no other
    // request in this test has asked for one.
    EXPECT_EQ(number(a.get("member/checkIsYtoMobile", "mobile=" + other + "&")["data"]["returnData"]["action"]), 1);
    EXPECT_EQ(number(a.get("member/loginByMobile", "mobile=" + other + "&code=" + lastSmsCode(service_->dataDir(), other) + "&")["data"]["stateCode"]), 1);
    EXPECT_NE(number(a.get("member/getmessage", "mobile=12345&")["data"]["stateCode"]), 1);
}

// Registration by name asks for the captcha drawn for the device; the picture is a JPEG.
TEST_F(SampleServiceTest, NameRegistrationAsksForTheCaptcha) {
    Api a = api();
    Doc first = a.get("member/reg", "username=namereader&password=secret1&device_id=DEV-C&");
    // This code asks for a captcha. A wrong captcha below gets the same one, so the client shows
    // the picture again in both cases.
    EXPECT_EQ(number(first["data"]["stateCode"]), -1301);
    auto picture = a.raw(a.url(std::string(kApi) + "member/getregcaptcha", "device_id=DEV-C"));
    ASSERT_TRUE(picture);
    // A reply that is not a JPEG decodes to width 0, so the width check covers the format too.
    Size s = decodeJpeg(picture->body);
    EXPECT_EQ(s.width, 260);
    EXPECT_EQ(number(a.get("member/reg", "username=namereader&password=secret1&device_id=DEV-C&captcha=WRONG&")["data"]["stateCode"]), -1301);
}

// The profile change answers the login data; an avatar upload (bare line feeds, the device id after
// the closing boundary) is stored and served at the new "face".
TEST_F(SampleServiceTest, ProfileAndAvatarUpload) {
    Api a = api();
    const std::string key = login(a, "poor", "poor123");
    Doc changed = a.post(std::string(kApi) + "member/modify", {{"nickname", "新昵称"}, {"device_id", "D"}});
    ASSERT_EQ(number(changed["data"]["stateCode"]), 1);
    // A profile change must not give the reader another key, or the client would be logged out by
    // it.
    EXPECT_EQ(text(changed["data"]["returnData"]["key"]), key);
    EXPECT_EQ(text(changed["data"]["returnData"]["user"]["nickname"]), "新昵称");

    // The eight bytes of the PNG signature and some plain text: enough to be taken for a PNG, and
    // short enough to compare byte for byte.
    const std::string png = std::string("\x89PNG\r\n\x1a\n", 8) + "pixels";
    // The picture's bytes run straight into the next boundary with no line break between them, so
    // the service must end the file exactly where the boundary begins. One byte more or less would
    // show in the comparison at the end.
    const std::string body = "--kuvform\nContent-Disposition: form-data; name=\"file\"; filename=\"7.png\"\n"
                             "Content-Type: image/png\n\n" + png +
                             "--kuvform\nContent-Disposition: form-data; name=\"submit\"\n\nSubmit\n--kuvform--\nDEV";
    httplib::Client c("127.0.0.1", service_->port());
    auto res = c.Post(std::string(kApi) + "member/modify?key=" + key, body, "multipart/form-data; boundary=kuvform");
    ASSERT_TRUE(res);
    Doc up = parse(res->body);
    ASSERT_EQ(number(up["data"]["stateCode"]), 1);
    const std::string face = text(up["data"]["returnData"]["user"]["face"]);
    const std::string prefix = "http://127.0.0.1:" + std::to_string(service_->port());
    ASSERT_EQ(face.rfind(prefix, 0), 0u);
    // Fetches the new avatar from the address the profile now names, which shows that it was
    // stored and not merely accepted.
    auto got = c.Get(face.substr(prefix.size()));
    ASSERT_TRUE(got);
    EXPECT_EQ(got->body, png);
}

// With --lose-spend-answers every spend is made and its answer dropped: a top-up confirmed, VIP for coins
// by either route, chapters by either purchase, a ticket vote. What was taken shows in the account and
// the figures asked afterwards; a refusal is still answered.
TEST(SampleServicePay, WithLostSpendAnswersEverySpendIsMadeAndItsAnswerDropped) {
    ServiceProcess service({"--lose-spend-answers"});
    ASSERT_TRUE(service.started());
    Api a(service.port());
    Doc login = a.get("member/login", "username=vip&password=vip123&");
    const std::string key = text(login["data"]["returnData"]["key"]);
    ASSERT_FALSE(key.empty());
    a.setKey(key);
    struct Account {
        int64_t coins, tickets;
    };
    // Asks the service anew at each call. Since the answers to the spends are lost, these figures
    // are the sole sign of what was taken.
    auto account = [&] {
        Doc d = a.get("member/autologin", "key=" + key + "&v=1.0.0&from=appstore1.0.0&");
        auto user = d["data"]["returnData"]["user"];
        return Account{number(user["coin"]), number(user["ticket"])};
    };
    // Lists the coin chapters not bought yet with their prices, so a purchase shows as an entry
    // gone from the list.
    auto coinChapters = [&] {
        std::vector<std::pair<std::string, int64_t>> open;
        Doc d = a.get("comic/detail", "comicid=10002&");
        for (auto ch : items(d["data"]["returnData"]["chapter_list"]))
            if (number(ch["type"]) == 2 && number(ch["buyed"]) == 0) open.emplace_back(text(ch["chapter_id"]), number(ch["price"]));
        return open;
    };
    const Account start = account();
    // The sums that follow are written out as numbers, so they need the account in its first
    // state; that is why this test has a service of its own.
    ASSERT_EQ(start.coins, 1000);

    Doc order = a.post("/pay/ajax.php", {{"mod", "pay"}, {"act", "ios_create_order"}, {"product_id", "com.kuv.comic.productIdTopup12"}});
    ASSERT_EQ(number(order["code"]), 1) << "an order spends nothing and is answered";
    Doc topUp = a.post("/pay/ajax.php", {{"mod", "pay"}, {"act", "ios_pay"}, {"order_id", text(order["order_id"])},
                                         {"transactionReceipt", "{\"product_id\":\"com.kuv.comic.productIdTopup12\"}"}});
    // A dropped answer leaves an invalid Doc. By itself that could also be a request that was
    // never carried out, so a check of the balance follows: 1000 + 840 = 1840.
    EXPECT_FALSE(topUp.valid) << "a top-up confirmed";
    EXPECT_EQ(account().coins, 1840);

    EXPECT_FALSE(a.get("vip/buyVipToCoin", "coin_num=1000&product_num=1&").valid) << "VIP for coins";
    // 1840 - 1000 = 840 here, and the purchase on the pay server then takes 100 more, which leaves
    // 740. The order of the spends matters for these figures.
    EXPECT_EQ(account().coins, 840);
    EXPECT_FALSE(a.post("/yuntupay/vip_member_coin_req.php", {{"total_money", "100"}, {"product_num", "1"}}).valid)
        << "VIP for coins on the pay server";
    const Account afterVip = account();
    EXPECT_EQ(afterVip.coins, 740);
    // Compared with the count from before both VIP purchases, so the 26 tickets are what the two
    // brought together.
    EXPECT_EQ(afterVip.tickets, start.tickets + 26);

    auto chapters = coinChapters();
    ASSERT_GE(chapters.size(), 2u);
    EXPECT_FALSE(a.get("buyChapter/buy", "comicId=10002&chapter=[" + chapters[0].first + "]&").valid) << "a chapter";
    EXPECT_FALSE(a.post(std::string("/") + "ios/phone/buy_chapter.php",
                        {{"comic_id", "10002"}, {"chapter_ids", chapters[1].first}}).valid)
        << "a chapter by the older purchase";
    // Both ways of buying must have worked: two chapters fewer are open for purchase, and the
    // balance below is down by the two prices.
    EXPECT_EQ(coinChapters().size(), chapters.size() - 2);
    EXPECT_EQ(account().coins, 740 - chapters[0].second - chapters[1].second);

    EXPECT_FALSE(a.get("ticket/cast", "comicid=10002&pTicketNum=2&comment=&").valid) << "a ticket vote";
    Doc figures = a.get("ticket/get", "comicid=10002&");
    // 3 votes for the comic less the 2 cast leave 1, and the tickets held fall by the same 2,
    // though the vote's own answer was lost.
    EXPECT_EQ(number(figures["data"]["returnData"]["voteNum"]), 1);
    EXPECT_EQ(number(figures["data"]["returnData"]["ticketNum"]), afterVip.tickets - 2);

    // Refused, nothing taken: the answer comes.
    EXPECT_EQ(number(a.get("ticket/cast", "comicid=10002&pTicketNum=3&")["code"]), -1);
    EXPECT_EQ(number(a.get("vip/buyVipToCoin", "coin_num=96000&product_num=120&")["data"]["stateCode"]), -1);
    EXPECT_EQ(number(a.get("buyChapter/buy", "comicId=10002&chapter=[" + chapters[0].first + "]&")["code"]), 1)
        << "a chapter bought already costs nothing, so nothing is spent and nothing lost";
}
