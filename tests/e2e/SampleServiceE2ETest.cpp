// The client against the sample service running as a separate process: the client's own request
// classes, records and picture decoding, with the configuration pointed at the service. Each case
// has its own sandbox and fresh shared state; the service (and its accounts) is shared by the suite.
#include <gtest/gtest.h>
#include <signal.h>

#include <atomic>
#include <functional>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "class/model/Tucao.h"
#include "class/common/AppGlobalData.h"
#include "class/service/SystemConfig.h"
#include "class/common/Utility.h"
#include "class/model/Comic1.h"
#include "class/model/Page1.h"
#include "class/model/RecordText.h"
#include "class/model/User.h"
#include "class/pay/ComicBuy_ChapterService.h"
#include "class/reader/PageDownloadManager.h"
#include "class/service/AutoLoginService.h"
#include "class/service/BuyChapterService.h"
#include "class/service/CheckVersionService.h"
#include "class/service/GetChapterInfoService.h"
#include "class/service/GetChapterInfoServiceTwo.h"
#include "class/service/GetComicBasicInfoService.h"
#include "class/service/ShareCallService.h"
#include "platform/foundation/Dispatch.h"
#include "platform/foundation/Files.h"
#include "platform/foundation/RunLoop.h"
#include "platform/media/Image.h"
#include "platform/net/HttpClient.h"
#include "tests/class/common/StateTestSupport.h"
#include "tests/tools/sample-service/ServiceProcess.h"
#include "tests/support/LoginKeyForTests.h"

namespace {

using platform::Value;
using kuvtest::ServiceProcess;

constexpr double kReplyTimeout = 20.0;

// The account login. The client's login screens come later; this is the request they will send, made
// the way every request class is made, so the key the service hands out travels as the client's own.
class LoginService : public BaseWebService {
public:
    LoginService(std::string user, std::string password) : user_(std::move(user)), password_(std::move(password)) {}
    int kuvHttpMethod() override { return kHttpGet; }
    std::string path() override { return "v3/app/ios/phone/member/login"; }
    Value parameter() override { return Value::map({{"username", user_}, {"password", password_}}); }
    void parseResponseString(const std::string& text) override { data_ = parseReplyMap(text); }
    const Value& data() const { return data_; }

private:
    std::string user_, password_;
    Value data_;
};

// Adding an on-page comment, as the comment editor will send it: a form POST with the box in picture
// pixels.
class AddTucaoService : public BaseWebService {
public:
    int kuvHttpMethod() override { return kHttpPost; }
    std::string path() override { return "v3/app/ios/phone/tucao/add"; }
    Value parameter() override { return fields; }
    void parseResponseString(const std::string& text) override { data_ = parseReplyMap(text); }
    const Value& data() const { return data_; }
    Value fields = Value::map();

private:
    Value data_;
};

// Hears background sends the way a screen does.
class Recorder : public HttpBaseServiceDelegate {
public:
    void requestDidFinishWithService_andError(const std::shared_ptr<HttpBaseService>& service,
                                              const std::optional<platform::HttpError>& error) override {
        ++calls;
        last = service;
        this->error = error;
    }
    int calls = 0;
    std::shared_ptr<HttpBaseService> last;
    std::optional<platform::HttpError> error;
};

::testing::AssertionResult answered(const Recorder& r) {
    if (r.calls == 0) return ::testing::AssertionFailure() << "no reply within " << kReplyTimeout << " s";
    if (r.error) return ::testing::AssertionFailure() << "transport error " << r.error->code << ": " << r.error->message;
    return ::testing::AssertionSuccess();
}

// Sends in the background and runs the main loop until the owner is told. A request given no login goes
// for the login in use, as a screen gives it.
::testing::AssertionResult sendAndWait(const std::shared_ptr<HttpBaseService>& service) {
    auto recorder = std::make_shared<Recorder>();
    if (service->login() == Login()) service->setLogin(loginInUse());
    service->asynchronousRequestWithDelegate(recorder);
    platform::RunLoop::main().runUntil([&] { return recorder->calls > 0; }, kReplyTimeout);
    return answered(*recorder);
}

int64_t stateCode(const Value& reply) { return reply["data"]["stateCode"].integerValue(); }

// Stops a service at the end of a case. On SIGTERM the service waits out the connections the client
// keeps alive (up to five seconds); its clean stop is its own tests' business, so after a short grace
// the process is killed instead of holding up every case.
void stopService(ServiceProcess& service) {
    if (service.stopWith(SIGTERM, 300) == -1) service.stopWith(SIGKILL);
}

class SampleServiceE2E : public StateTest {
protected:
    static void SetUpTestSuite() { service_ = new ServiceProcess(); }
    static void TearDownTestSuite() {
        stopService(*service_);
        delete service_;
        service_ = nullptr;
    }

    void SetUp() override {
        StateTest::SetUp();
        ASSERT_TRUE(service_->started()) << "the sample service printed no base address";
        SystemConfig::setOverrideForTests(SystemConfig::kApiBaseEnv, service_->baseUrl());
        // The launch's first step: the folders the account and the downloads are kept in.
        Utility::createUserDataDirectory();
        Utility::createComicBookDirectory();
    }

    static const std::string& base() { return service_->baseUrl(); }

    // Logs in and stores the account as the login screen does: key, id, names and coins, archived.
    static void logIn(const std::string& user, const std::string& password) {
        auto login = std::make_shared<LoginService>(user, password);
        ASSERT_TRUE(sendAndWait(login));
        ASSERT_EQ(stateCode(login->data()), 1) << login->responseData();
        const Value& r = login->data()["data"]["returnData"];
        auto global = AppGlobalData::shareAppGlobalData();
        auto account = global->user();
        account->setKey(kuvtest::loginKey(RecordText::textOf(r["key"])));
        account->setUserId(RecordText::textOf(r["user"]["user_id"]));
        account->setUserName(RecordText::textOf(r["user"]["username"]));
        account->setName(RecordText::textOf(r["user"]["nickname"]));
        account->setUserCoin(r["user"]["coin"].longLongValue());
        ASSERT_TRUE(account->isLogin());
        ASSERT_FALSE(account->key().value_or("").empty());
        ASSERT_TRUE(global->saveUser());
    }

    // The stored key renewed by the auto-login; answers the reply (Missing when none came).
    static Value autoLogin() {
        auto user = AppGlobalData::shareAppGlobalData()->user();
        auto service = AutoLoginService::init();
        service->setLogin(loginInUse());
        service->setBuildVersion(SystemConfig::buildVersion());
        if (!sendAndWait(service)) return Value();
        return service->data();
    }

    static int64_t coins() { return autoLogin()["data"]["returnData"]["user"]["coin"].longLongValue(); }

    static std::shared_ptr<Comic1> comicDetail(const std::string& comicId) {
        auto service = GetComicBasicInfoService::init();
        service->setComicId(comicId);
        if (!sendAndWait(service) || stateCode(service->data()) != 1) return nullptr;
        return Comic1::initWithDetailReply(service->data(), comicId);
    }

    // A chapter's page list through the download task's blocking request; none when refused or unread.
    static std::optional<Page1::List> pagesOf(const std::string& chapterId, int64_t* state = nullptr) {
        auto service = GetChapterInfoServiceTwo::init();
        service->setLogin(loginInUse());
        service->setChapterId(chapterId);
        service->synchronousRequest();
        if (service->error()) return std::nullopt;
        if (state) *state = stateCode(service->chapterData());
        return Page1::pageListWithChapterReply(service->chapterData());
    }

    static ServiceProcess* service_;
};

ServiceProcess* SampleServiceE2E::service_ = nullptr;

TEST_F(SampleServiceE2E, VersionCheckThenLoginAndAutoLoginRenewTheStoredAccount) {
    auto version = CheckVersionService::init();
    version->setVersion(SystemConfig::buildVersion());
    ASSERT_TRUE(sendAndWait(version));
    ASSERT_TRUE(version->request());
    EXPECT_EQ(version->request()->url.rfind(base() + "v3/app/ios/phone/version/newVersion?", 0), 0u);
    EXPECT_EQ(version->request()->url.find("key="), std::string::npos) << "no key before a login";
    const Value& offer = version->data()["data"]["returnData"];
    EXPECT_EQ(version->data()["code"].integerValue(), 1);
    EXPECT_EQ(stateCode(version->data()), 1);
    EXPECT_EQ(offer["from"].integerValue(), 0) << "not in store review";
    EXPECT_EQ(offer["auto_update"].integerValue(), 0);
    EXPECT_FALSE(offer["name"].stringValue().empty());

    logIn("test", "test123");
    const std::string key = *AppGlobalData::shareAppGlobalData()->user()->key();

    // The next launch finds the account on disk and renews its key.
    relaunch();
    auto stored = AppGlobalData::shareAppGlobalData()->user();
    ASSERT_EQ(stored->key(), key);
    EXPECT_EQ(stored->userId(), "880001");
    auto renewal = AutoLoginService::init();
    renewal->setLogin(loginInUse());
    renewal->setBuildVersion(SystemConfig::buildVersion());
    ASSERT_TRUE(sendAndWait(renewal));
    EXPECT_NE(renewal->request()->url.find("key=" + key + "&"), std::string::npos);
    EXPECT_EQ(renewal->data()["code"].integerValue(), 1);
    EXPECT_EQ(stateCode(renewal->data()), 1);
    EXPECT_EQ(RecordText::textOf(renewal->data()["data"]["returnData"]["key"]), key);
    EXPECT_EQ(RecordText::textOf(renewal->data()["data"]["returnData"]["user"]["user_id"]), "880001");
    EXPECT_EQ(renewal->data()["data"]["returnData"]["user"]["coin"].longLongValue(), stored->userCoin());

    // A stored key the service no longer knows is refused at the top level: the owner logs out.
    stored->setKey(kuvtest::loginKey(std::string("no-such-key")));
    const Value stale = autoLogin();
    EXPECT_NE(stale["code"].integerValue(), 1);
    EXPECT_EQ(stateCode(stale), -1);
    EXPECT_FALSE(stale["msg"].stringValue().empty());
}

TEST_F(SampleServiceE2E, ComicDetailAndChapterPageListBecomeRecords) {
    auto comic = comicDetail("10001");
    ASSERT_TRUE(comic);
    EXPECT_EQ(comic->comicId(), "10001");
    EXPECT_FALSE(comic->name().value_or("").empty());
    EXPECT_FALSE(comic->authorName().value_or("").empty());
    EXPECT_GT(comic->lastUpdateTime().value_or(0), 1e9);
    const auto& chapters = comic->chapterList();
    ASSERT_GE(chapters.size(), 2u);
    EXPECT_EQ(comic->lastUpdateChapterId(), chapters.back()->chapterId());
    std::set<std::string> ids;
    for (size_t i = 0; i < chapters.size(); ++i) {
        EXPECT_EQ(chapters[i]->index(), int64_t(i));
        EXPECT_EQ(chapters[i]->comicId(), "10001");
        EXPECT_TRUE(ids.insert(chapters[i]->chapterId().value_or("")).second) << "chapter ids are distinct and set";
        EXPECT_GE(chapters[i]->imageCount(), 1);
        EXPECT_EQ(chapters[i]->is_view(), 1) << "a free comic";
    }
    ids.erase("");
    EXPECT_EQ(ids.size(), chapters.size());

    // The reader's chapter request: from the network the first time, into the reply cache.
    const auto& first = *chapters.front();
    auto chapter = GetChapterInfoService::init();
    chapter->setLogin(loginInUse());
    chapter->setComicId(comic->comicId());
    chapter->setChapterId(first.chapterId());
    auto recorder = std::make_shared<Recorder>();
    chapter->sendAsynRequestAndCacheWithDelegate_isRefresh(recorder, false);
    EXPECT_EQ(recorder->calls, 0) << "nothing cached yet";
    platform::RunLoop::main().runUntil([&] { return recorder->calls > 0; }, kReplyTimeout);
    ASSERT_TRUE(answered(*recorder));
    auto pages = Page1::pageListWithChapterReply(chapter->chapterData());
    ASSERT_TRUE(pages.has_value());
    ASSERT_FALSE(pages->empty());
    for (size_t i = 0; i < pages->size(); ++i) {
        const Page1& p = *(*pages)[i];
        SCOPED_TRACE(p.pageId().value_or("?"));
        EXPECT_EQ(p.index(), int64_t(i));
        EXPECT_EQ(p.pageId().value_or("").rfind(*first.chapterId(), 0), 0u) << "page ids start with their chapter's";
        EXPECT_EQ(p.domain(), base());
        // Every fourth page announces its width as a text: it still reads as a number.
        EXPECT_GE(p.width(), 800);
        EXPECT_LE(p.width(), 1080);
        EXPECT_GT(p.height(), 0);
        EXPECT_TRUE(p.bWebP());
        EXPECT_FALSE(p.url().value_or("").empty());
    }

    // Opened again, the chapter answers from the cache before the call returns, with the same pages.
    platform::waitForPoolIdle();
    ASSERT_TRUE(platform::files::exists(chapter->cachePath())) << chapter->cachePath();
    auto again = GetChapterInfoService::init();
    again->setComicId(comic->comicId());
    again->setChapterId(first.chapterId());
    auto cached = std::make_shared<Recorder>();
    again->sendAsynRequestAndCacheWithDelegate_isRefresh(cached, false);
    EXPECT_EQ(cached->calls, 1);
    auto cachedPages = Page1::pageListWithChapterReply(again->chapterData());
    ASSERT_TRUE(cachedPages.has_value());
    ASSERT_EQ(cachedPages->size(), pages->size());
    EXPECT_EQ(cachedPages->back()->pageId(), pages->back()->pageId());
}

TEST_F(SampleServiceE2E, PagePictureFetchedByItsAddressAndDecoded) {
    // The strip comic: tall pages among them.
    auto pages = pagesOf("10004001");
    ASSERT_TRUE(pages.has_value());
    ASSERT_FALSE(pages->empty());
    const Page1& page = *pages->front();
    struct Case {
        int64_t readStatus;  // the reader's image quality
        platform::ImageFormat format;
    };
    for (Case c : {Case{1, platform::ImageFormat::WebP}, Case{2, platform::ImageFormat::WebP},
                   Case{3, platform::ImageFormat::JPEG}}) {
        SCOPED_TRACE(c.readStatus);
        const std::string url = PageDownloadManager::pictureUrlForPage_readStatus(page, c.readStatus);
        ASSERT_EQ(url.rfind(base(), 0), 0u) << url;
        platform::HttpResult result = platform::HttpClient::sendSync(platform::HttpRequest::get(url));
        ASSERT_TRUE(result.ok()) << result.error->message;
        ASSERT_EQ(result.response.status, 200);
        EXPECT_EQ(platform::Image::sniff(result.response.body), c.format);
        platform::ImagePtr image = platform::Image::decode(result.response.body);
        ASSERT_TRUE(image);
        EXPECT_EQ(image->pixelWidth(), page.width());
        EXPECT_EQ(image->pixelHeight(), page.height());
        // A drawn page, not a blank: the caption and frames differ from the paper.
        const platform::Color8 corner = image->pixel(0, 0);
        bool drawn = false;
        for (int y = 0; y < image->pixelHeight() && !drawn; y += 7)
            for (int x = 0; x < image->pixelWidth() && !drawn; x += 7) drawn = !(image->pixel(x, y) == corner);
        EXPECT_TRUE(drawn);
    }

    // An address the service does not have answers 404, and its page is no picture.
    Page1 missing = page;
    missing.setStr_url50(std::string("img/page/10001/10001001/1000200101_50.webp"));
    platform::HttpResult result = platform::HttpClient::sendSync(
        platform::HttpRequest::get(PageDownloadManager::pictureUrlForPage_readStatus(missing, 1)));
    ASSERT_TRUE(result.ok());
    EXPECT_EQ(result.response.status, 404);
    EXPECT_EQ(platform::Image::decode(result.response.body), nullptr);
}

TEST_F(SampleServiceE2E, CoinPurchaseLowersTheBalanceAndOpensTheChapter) {
    logIn("test", "test123");
    // The reader's purchase (the older form POST) and the newer one; each buys the next locked chapter.
    struct Case {
        const char* name;
        std::function<Value(const Chapter1&)> buy;  // sends the purchase, answers its reply
        std::function<bool(const Value&)> bought;
    };
    const std::vector<Case> cases = {
        {"reader's purchase",
         [](const Chapter1& ch) {
             auto s = ComicBuy_ChapterService::init(LoginGeneration::current());
             s->setComicId(ch.comicId());
             s->setChapterIdArray({ch.chapterId().value_or("")});
             EXPECT_TRUE(sendAndWait(s));
             return s->data();
         },
         [](const Value& reply) { return reply["code"].integerValue() == 1 && !reply["message"].stringValue().empty(); }},
        {"purchase by list of ids",
         [](const Chapter1& ch) {
             auto s = BuyChapterService::init(LoginGeneration::current());
             s->setComic_id(int32_t(Value(ch.comicId().value_or("")).integerValue()));
             s->setChapter("[" + ch.chapterId().value_or("") + "]");
             EXPECT_TRUE(sendAndWait(s));
             return s->data();
         },
         [](const Value& reply) { return reply["code"].integerValue() == 1 && stateCode(reply) == 1; }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto comic = comicDetail("10002");
        ASSERT_TRUE(comic);
        std::shared_ptr<Chapter1> locked;
        for (const auto& ch : comic->chapterList())
            if (ch->type() == 2 && ch->is_view() == 0) {
                locked = ch;
                break;
            }
        ASSERT_TRUE(locked) << "a coin chapter still locked";
        EXPECT_EQ(locked->buyed(), 0);
        ASSERT_GT(locked->price().coins().value(), 0);
        const int64_t before = coins();
        ASSERT_GE(before, locked->price().coins().value());

        int64_t state = 0;
        auto refused = pagesOf(*locked->chapterId(), &state);
        ASSERT_TRUE(refused.has_value());
        EXPECT_TRUE(refused->empty());
        EXPECT_EQ(state, 2) << "the chapter must be bought first";

        const Value reply = c.buy(*locked);
        EXPECT_TRUE(c.bought(reply)) << reply.toJSON();
        EXPECT_EQ(coins(), before - locked->price().coins().value());

        auto after = comicDetail("10002");
        ASSERT_TRUE(after);
        const auto& now = *after->chapterList().at(size_t(locked->index()));
        EXPECT_EQ(now.chapterId(), locked->chapterId());
        EXPECT_EQ(now.is_view(), 1);
        EXPECT_EQ(now.buyed(), 1);
        auto open = pagesOf(*locked->chapterId());
        ASSERT_TRUE(open.has_value());
        EXPECT_FALSE(open->empty());
    }
}

TEST_F(SampleServiceE2E, PurchaseWithoutEnoughCoinsOrLoginIsRefused) {
    auto comic = comicDetail("10002");
    ASSERT_TRUE(comic);
    std::shared_ptr<Chapter1> locked;
    for (const auto& ch : comic->chapterList())
        if (ch->type() == 2 && (!locked || ch->price().coins().value() > locked->price().coins().value())) locked = ch;
    ASSERT_TRUE(locked);

    auto buy = [&] {
        auto s = ComicBuy_ChapterService::init(LoginGeneration::current());
        s->setComicId(locked->comicId());
        s->setChapterIdArray({*locked->chapterId()});
        EXPECT_TRUE(sendAndWait(s));
        return s->data();
    };
    const Value anonymous = buy();
    EXPECT_NE(anonymous["code"].integerValue(), 1);
    EXPECT_FALSE(anonymous["message"].stringValue().empty());

    logIn("poor", "poor123");
    const int64_t before = coins();
    ASSERT_LT(before, locked->price().coins().value());
    const Value poor = buy();
    EXPECT_EQ(poor["code"].integerValue(), 0);
    EXPECT_FALSE(poor["message"].stringValue().empty());
    EXPECT_EQ(coins(), before);
}

// A reader who is not a VIP member meets a chapter under the seven-day lock; the share reward, asked
// for with the client's own key, opens it, as the readers expect after a share.
TEST_F(SampleServiceE2E, ShareRewardOpensTheSevenDayLockedChapters) {
    logIn("test", "test123");
    auto lockedChapter = []() -> std::shared_ptr<Chapter1> {
        auto comic = comicDetail("10003");
        if (!comic || comic->is_vip() != 3) return nullptr;
        for (const auto& ch : comic->chapterList())
            if (ch->type() == 3) return ch;
        return nullptr;
    };
    auto locked = lockedChapter();
    ASSERT_TRUE(locked) << "a chapter under the seven-day lock";
    EXPECT_EQ(locked->is_view(), 0);
    int64_t state = 0;
    auto refused = pagesOf(*locked->chapterId(), &state);
    ASSERT_TRUE(refused.has_value());
    EXPECT_TRUE(refused->empty());
    EXPECT_EQ(autoLogin()["data"]["returnData"]["user"]["share"].integerValue(), 0);
    const int64_t before = coins();

    auto share = [] {
        auto s = ShareCallService::init();
        EXPECT_TRUE(sendAndWait(s));
        return s->data();
    };
    const Value first = share();
    EXPECT_GT(first["code"].integerValue(), 0) << first.toJSON();
    auto open = lockedChapter();
    ASSERT_TRUE(open);
    EXPECT_EQ(open->chapterId(), locked->chapterId());
    EXPECT_EQ(open->is_view(), 1);
    auto pages = pagesOf(*locked->chapterId(), &state);
    ASSERT_TRUE(pages.has_value());
    EXPECT_FALSE(pages->empty());
    EXPECT_EQ(state, 1);
    const Value renewed = autoLogin();
    EXPECT_EQ(renewed["data"]["returnData"]["user"]["share"].integerValue(), 1);
    const int64_t rewarded = renewed["data"]["returnData"]["user"]["coin"].longLongValue();
    EXPECT_GT(rewarded, before);

    // A second share while the reward lasts still counts for the client and adds nothing.
    const Value again = share();
    EXPECT_GT(again["code"].integerValue(), 0);
    EXPECT_NE(stateCode(again), 1);
    EXPECT_EQ(coins(), rewarded);

    // Without a login there is nobody to reward.
    auto user = AppGlobalData::shareAppGlobalData()->user();
    user->setKey(kuvtest::loginKey(std::nullopt));
    user->setUserId(std::nullopt);
    const Value anonymous = share();
    EXPECT_LE(anonymous["code"].integerValue(), 0);
    EXPECT_EQ(anonymous["msg"].stringValue(), "请先登录") << "the key of a reader without an id is accepted";
}

TEST_F(SampleServiceE2E, OnPageCommentAddedAndReadBack) {
    logIn("vip", "vip123");
    auto pages = pagesOf("10001001");
    ASSERT_TRUE(pages.has_value());
    ASSERT_GE(pages->size(), 3u);
    const std::string pageId = *(*pages)[2]->pageId();
    const std::string text = "这一格画得真好 " + std::to_string(platform::now());

    auto add = std::make_shared<AddTucaoService>();
    add->fields = Value::map({{"image_id", pageId}, {"content", text}, {"comic_id", "10001"}, {"color", 2},
                              {"back", 0}, {"create_time", 1700000000}, {"x", 40}, {"y", 60}, {"w", 210}, {"h", 40}});
    ASSERT_TRUE(sendAndWait(add));
    ASSERT_TRUE(add->request());
    EXPECT_EQ(add->request()->method, platform::HttpMethod::POST);
    ASSERT_EQ(add->data()["code"].integerValue(), 1) << add->responseData();
    const auto id = RecordText::textOf(add->data()["tucao_id"]);
    ASSERT_TRUE(id.has_value());
    ASSERT_FALSE(id->empty());

    // Read back the way a page loader reads a page's comments.
    auto list = PageDownloadManager::requestTucaoWithPageId(pageId);
    ASSERT_TRUE(list.has_value());
    std::shared_ptr<Tucao> mine;
    for (const auto& t : *list) {
        EXPECT_FALSE(t->tucaoId().value_or("").empty()) << "numeric ids of others read as their decimal text";
        if (t->tucaoId() == id) mine = t;
    }
    ASSERT_TRUE(mine) << "the new comment is among the page's comments";
    EXPECT_EQ(mine->content(), text);
    EXPECT_EQ(mine->userId(), AppGlobalData::shareAppGlobalData()->user()->userId());
    EXPECT_EQ(mine->x(), 40);
    EXPECT_EQ(mine->y(), 60);
    EXPECT_EQ(mine->width(), 210);
    EXPECT_EQ(mine->height(), 40);
    EXPECT_EQ(mine->color(), 2);
    EXPECT_EQ(mine->updateTime(), 1700000000.0);

    // An empty comment is refused and adds nothing.
    auto empty = std::make_shared<AddTucaoService>();
    empty->fields = Value::map({{"image_id", pageId}, {"content", ""}, {"comic_id", "10001"}});
    ASSERT_TRUE(sendAndWait(empty));
    EXPECT_NE(empty->data()["code"].integerValue(), 1);
    auto unchanged = PageDownloadManager::requestTucaoWithPageId(pageId);
    ASSERT_TRUE(unchanged.has_value());
    EXPECT_EQ(unchanged->size(), list->size());
}

TEST_F(SampleServiceE2E, TwoHundredPagePicturesFromEightClientThreads) {
    std::vector<std::string> urls;
    for (const char* chapter : {"10005001", "10006001", "10007001", "10008001"}) {
        auto pages = pagesOf(chapter);
        ASSERT_TRUE(pages.has_value()) << chapter;
        for (const auto& p : *pages)
            for (int64_t quality : {1, 2, 3}) urls.push_back(PageDownloadManager::pictureUrlForPage_readStatus(*p, quality));
    }
    ASSERT_GE(urls.size(), 30u);
    std::atomic<int> next{0}, good{0};
    std::vector<std::string> failures[8];
    std::vector<std::thread> threads;
    for (int t = 0; t < 8; ++t) {
        threads.emplace_back([&, t] {
            for (int i = next++; i < 200; i = next++) {
                const std::string& url = urls[size_t(i) % urls.size()];
                platform::HttpResult r = platform::HttpClient::sendSync(platform::HttpRequest::get(url));
                if (r.ok() && r.response.status == 200 && platform::Image::sniff(r.response.body) != platform::ImageFormat::Unknown)
                    ++good;
                else
                    failures[t].push_back(url + (r.ok() ? " status " + std::to_string(r.response.status) : " " + r.error->message));
            }
        });
    }
    for (auto& t : threads) t.join();
    EXPECT_EQ(good.load(), 200);
    for (const auto& f : failures)
        for (const auto& line : f) ADD_FAILURE() << line;
}

// A robustness run: against a service that drops connections, sends HTML error pages and malformed
// JSON, the request classes report a transport error or an unreadable reply and the records refuse
// it; nothing breaks, and the good replies still parse.
TEST_F(SampleServiceE2E, FaultyServiceGivesErrorsOrEmptyRecordsNeverACrash) {
    ServiceProcess faulty({"--faults", "0.3", "--slow-ms", "50", "--seed", "5"});
    ASSERT_TRUE(faulty.started());
    SystemConfig::setOverrideForTests(SystemConfig::kApiBaseEnv, faulty.baseUrl());
    // With three in ten requests hit and the kinds taken in turn, every kind shows several times.
    const int kRequests = 60;
    int transport = 0, unreadable = 0, good = 0;
    for (int i = 0; i < kRequests; ++i) {
        std::shared_ptr<BaseWebService> service;
        std::function<bool()> parsed;
        switch (i % 3) {
        case 0: {
            auto s = CheckVersionService::init();
            service = s;
            parsed = [s] { return stateCode(s->data()) == 1; };
            break;
        }
        case 1: {
            auto s = GetComicBasicInfoService::init();
            s->setComicId(std::string("10003"));
            service = s;
            parsed = [s] { return Comic1::initWithDetailReply(s->data(), s->comicId()) != nullptr; };
            break;
        }
        default: {
            auto s = GetChapterInfoServiceTwo::init();
            s->setChapterId(std::string("10003001"));
            service = s;
            parsed = [s] {
                auto pages = Page1::pageListWithChapterReply(s->chapterData());
                return pages && !pages->empty();
            };
        }
        }
        service->synchronousRequest();
        if (service->error())
            ++transport;
        else if (parsed())
            ++good;
        else
            ++unreadable;
    }
    EXPECT_GE(transport, 1) << "dropped connections";
    EXPECT_GE(unreadable, 2) << "HTML pages and malformed JSON";
    EXPECT_GE(good, kRequests / 2);
    EXPECT_EQ(transport + unreadable + good, kRequests);
    stopService(faulty);
}

}  // namespace
