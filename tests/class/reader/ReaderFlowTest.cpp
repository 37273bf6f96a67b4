// What both readers share, tested on each: the chapter gate forwards and backwards, the coin purchase,
// closing with the reading history, bookmarks, the brightness panel, the chapter popup and the
// end-of-comic panel.
#include <gtest/gtest.h>

#include "class/service/SpendLedger.h"

#include "class/pay/LostSpend.h"

#include <atomic>
#include <functional>
#include <future>
#include <memory>
#include <string>
#include <vector>

#include "tests/support/OtherAccount.h"
#include "tests/support/AccountReply.h"
#include "class/service/BuyChapterService.h"
#include "class/common/Notices.h"
#include "ReaderTestSupport.h"
#include "tests/support/LayoutCheck.h"
#include "tests/support/ViewSearch.h"
#include "tests/support/Heard.h"
#include "class/common/ModalNavigationController.h"
#include "class/common/UserConfig.h"
#include "class/more/UserSetingController.h"
#include "class/common/Utility.h"
#include "class/detail/ComicHomePageController2.h"
#include "class/detail/ComicYuePiaoViewController.h"
#include "class/detail/DetailRoutes.h"
#include "class/store/Bookshelf1.h"
#include "class/store/BookshelfManager.h"
#include "class/store/BookTmpShelf.h"
#include "class/store/SaveReadHistoryTask.h"
#include "class/model/BookMarkDTO.h"
#include "class/model/Chapter1.h"
#include "class/model/Comic1.h"
#include "class/model/Page1.h"
#include "class/model/User.h"
#include "platform/net/HttpClient.h"
#include "class/pay/LirraCoinChargeViewController.h"
#include "class/pay/VipPayViewController2.h"
#include "class/reader/AdjustLuminanceView.h"
#include "class/reader/BookMarkCoreDataTableView.h"
#include "class/reader/BookmarkManager.h"
#include "class/model/ChapterInfoDTO.h"
#include "class/reader/ChapterManager.h"
#include "class/reader/ComicViewScrollView.h"
#include "class/reader/ComicViewManager.h"
#include "class/reader/GuessYouLikeView.h"
#include "class/reader/GuideView.h"
#include "class/reader/MenuView.h"
#include "class/reader/ReadHomePageController2.h"
#include "class/reader/ReelReadViewController2.h"
#include "class/reader/ShareView.h"
#include "class/reader/TuCaoMenuView.h"
#include "platform/uikit/ProgressHUD.h"
#include "class/reader/VerticalImageView.h"
#include "class/reader/PictureImageView.h"
#include "class/store/Bookmark.h"
#include "class/store/RecentReadInfo.h"
#include "class/store/ReadHistory.h"
#include "platform/foundation/UserDefaults.h"
#include "platform/sdk/RecommendSdk.h"
#include "platform/uikit/BackGesture.h"
#include "platform/uikit/AlertView.h"
#include "platform/uikit/Button.h"
#include "platform/uikit/NavigationController.h"
#include "platform/render/Snapshot.h"
#include "platform/uikit/Screen.h"
#include "platform/uikit/Slider.h"
#include "platform/uikit/TableView.h"
#include "tests/support/LoginKeyForTests.h"

using namespace platform;
using readertest::chapterIdOf;
using readertest::clickAt;
using readertest::clickOn;
using readertest::pageIdOf;

namespace {

enum class Kind { Strip, Paged };
const char* nameOf(Kind k) { return k == Kind::Strip ? "strip" : "paged"; }

class ReaderFlowTest : public readertest::ReaderTest {
protected:
    void SetUp() override {
        ReaderTest::SetUp();
        // The end-of-comic panel opens a comic's detail and ticket pages through the detail's routes.
        registerDetailRoutes();
        auto config = UserConfig::shareUserConfigInstance();
        config->setIsVerticalScreen(true);
        config->setIsNightModel(false);
        AppGlobalData::shareAppGlobalData()->appStatus()->setShowComicGuideCount(3);
        ReadHomePageController2::resetLoadingProgressForTests();
        AlertView::dismissAll();
        RecommendSdk::reset();
        UserDefaults::standard().removeObjectForKey(Utility::kLastSharedTimesKey);
        auto user = AppGlobalData::shareAppGlobalData()->user();
        user->setKey(kuvtest::loginKey(std::nullopt));
        user->setVipUser(std::string("0"));
        user->setUserCoin(0);
        user->setShareState(0);
        user->setUserId(std::string("u9"));
    }
    void TearDown() override {
        RunLoop::main().useRealClock();  // a case that stopped on the manual clock
        closeReader();
        AlertView::dismissAll();
        RecommendSdk::reset();
        ReaderTest::TearDown();
    }
    // `answered`: what the closed reader still asked for is answered before this returns (a case that
    // changes the served chapters next needs it, as the fake's threads read them).
    void closeReader(bool answered = true) {
        if (!reader) return;
        // The reader and whatever it presents.
        if (root->presentedViewController()) root->dismissViewControllerAnimated(false);
        waitForLoaders();
        reader->setReadComicManager(nullptr);
        reader.reset();
        strip.reset();
        paged.reset();
        if (answered) EXPECT_TRUE(runUntil([] { return platform::HttpClient::activeTransferCount() == 0; }, 20));
    }

    // The reader closed and a comic of its own served, put on the shelf unread (its row as `fill` leaves
    // it): stored, and the shelf's list read again from the store.
    void shelveAComicOfItsOwn(const std::function<void(Bookshelf1&)>& fill) {
        closeReader();
        serve([&] { comicId = std::to_string(300 + serial_++); });
        auto row = std::make_shared<Bookshelf1>();
        row->comicId = comicId;
        row->comicName = "测试漫画";
        fill(*row);
        db_->inMainAddBookTmpShelfWithBookshelfList({row});
        settle();
        AppGlobalData::shareAppGlobalData()->bookshelfManager()->getAllBookshelfFromDB();
    }

    // Presents a reader of the kind over the served comic at page p of chapter c, as the detail page does.
    std::shared_ptr<ReaderController> presentReader(Kind kind, int c, const std::string& pageId) {
        std::shared_ptr<ReaderController> r;
        if (kind == Kind::Strip) r = strip = std::make_shared<ReelReadViewController2>();
        else r = paged = std::make_shared<ReadHomePageController2>();
        UserConfig::shareUserConfigInstance()->setIsJuanZhiModel(kind == Kind::Strip);
        r->setComicId(comicId);
        r->setChapterId(chapterIdOf(c));
        r->setPageId(pageId);
        root->presentViewController(r, false);
        reader = r;
        return r;
    }
    // Escape leaves the reader as a person leaves it; its loaders end and what it saved is written.
    [[nodiscard]] bool leaveByEscape() {
        EXPECT_TRUE(screenInput.key(InputKey::Escape));
        if (!runUntil([&] { return !root->presentedViewController(); })) return false;
        waitForLoaders();
        reader.reset();
        strip.reset();
        paged.reset();
        settle();
        return true;
    }

    // Opens a reader of the kind at page p of chapter c ("kFirstPage" etc. allowed) and waits until it shows it.
    std::shared_ptr<ReaderController> open(Kind kind, int c, const std::string& pageId) {
        closeReader();
        // A comic of its own each time: nothing cached from an opening before.
        serve([&] { comicId = std::to_string(300 + serial_++); });
        auto r = presentReader(kind, c, pageId);
        if (kind == Kind::Strip) {
            EXPECT_TRUE(runUntil([&] {
                return !strip->verticalImageList().empty() && !r->view()->viewWithTag(Utility::kMascotLoadingViewTag);
            }));
        } else {
            EXPECT_TRUE(runUntil([&] { return r->page() && paged->comicViewManager()->pageViewAt(paged->currentPageIndex()); }));
        }
        return r;
    }
    // A turn past the last page of the chapter on screen (the strip: the pull past its end).
    void turnForward(Kind kind) {
        if (kind == Kind::Strip) {
            strip->checkFirstPageOrNetWork();
        } else {
            const int64_t e = paged->currentPageIndex() - paged->noncePageIndex() + paged->chapter()->imageCount();
            paged->requestPageWithIndex(e);
        }
    }
    // Takes away what an earlier step left on screen.
    void clearScreen() {
        AlertView::dismissAll();
        for (const auto& a : alerts()) a->removeFromSuperview();
        for (const auto& h : kuvtest::findViews<ProgressHUD>(window)) h->removeFromSuperview();
    }
    std::vector<std::string> notices() const {
        std::vector<std::string> out;
        for (const auto& h : kuvtest::findViews<ProgressHUD>(window)) out.push_back(h->labelText());
        return out;
    }
    std::shared_ptr<ViewController> presentedRoot() const {
        auto p = reader ? reader->presentedViewController() : nullptr;
        if (auto nav = std::dynamic_pointer_cast<NavigationController>(p)) return nav->topViewController();
        return p;
    }
    // What the reader shows after a step: an alert by tag, a panel, a screen, a notice, the next chapter.
    std::string outcome() {
        runUntil([] { return false; }, 0.2);
        return outcomeNow();
    }
    std::string outcomeNow() {
        if (auto a = AlertView::visibleAlert()) return "alert " + std::to_string(a->tag());
        if (auto tq = alerts(); !tq.empty()) return "alert " + std::to_string(tq.back()->tag());
        if (reader->view()->viewWithTag(GuessYouLikeView::kTag)) return "end panel";
        if (reader->view()->viewWithTag(ShareView::kViewTag)) return "share panel";
        if (std::dynamic_pointer_cast<LirraCoinChargeViewController>(presentedRoot())) return "top-up";
        if (std::dynamic_pointer_cast<SignInController>(presentedRoot())) return "login";
        if (auto n = notices(); !n.empty()) return "notice " + n.back();
        if (paged && paged->currentChapterIndex() == 1 && paged->chapterId() == chapterIdOf(1)) return "open";
        return "nothing";
    }
    void lockChapter(int c) {
        // The service answers a locked chapter without pages.
        std::lock_guard<std::mutex> lock(servedMutex);
        chapterOverrides[chapterIdOf(c)] = [] {
            return kuvtest::Reply::json(R"({"code":1,"data":{"stateCode":1,"message":"","returnData":[]}})");
        };
    }
    std::vector<std::shared_ptr<RecentReadInfo>> recent() {
        std::vector<std::shared_ptr<RecentReadInfo>> out;
        for (const auto& o : onDisk("RecentReadInfo"))
            if (auto r = std::dynamic_pointer_cast<RecentReadInfo>(o)) out.push_back(r);
        return out;
    }
    std::shared_ptr<ReadHistory> position() {
        for (const auto& o : onDisk("ReadHistory"))
            if (auto r = std::dynamic_pointer_cast<ReadHistory>(o); r && r->comicId() == comicId) return r;
        return nullptr;
    }

    // The application with this test's delegate, launched and active, not ended.
    Application& activeApplication() {
        auto& application = Application::sharedApplication();
        application.reset();
        application.setDelegate(app);
        application.becomeActive();
        return application;
    }

    // On the manual clock: time goes on a twentieth of a second at a step until pred holds (at most
    // `seconds` of it).
    static bool advanceUntil(const std::function<bool()>& pred, double seconds = 5) {
        for (double t = 0; !pred(); t += 0.05) {
            if (t >= seconds) return false;
            RunLoop::main().advance(0.05);
        }
        return true;
    }

    // The service's answer to a chapter purchase. Taking it unlocks the chapters it names from then on,
    // as the service does the moment it takes the coins, before its answer reaches the reader.
    std::function<kuvtest::Reply(const kuvtest::RecordedRequest&)> selling(kuvtest::Reply answer) {
        return [this, answer](const kuvtest::RecordedRequest& r) {
            const Value named = Value::parseJSON(r.param("chapter"));
            std::lock_guard<std::mutex> lock(servedMutex);
            for (const auto& id : named.items()) chapterOverrides.erase(id.stringValue());
            return answer;
        };
    }

    // The service's side of a sale: the chapters the purchase names unlocked and served as bought and
    // readable from then on (its states asked for again show them so).
    void sellNamed(const kuvtest::RecordedRequest& r) {
        const Value named = Value::parseJSON(r.param("chapter"));
        std::lock_guard<std::mutex> lock(servedMutex);
        for (const auto& id : named.items()) {
            chapterOverrides.erase(id.stringValue());
            for (size_t i = 0; i < chapters.size(); ++i)
                if (chapterIdOf(int(i)) == id.stringValue()) {
                    chapters[i].buyed = 1;
                    chapters[i].isView = 1;
                }
        }
    }

    int serial_ = 0;
    std::shared_ptr<ReaderController> reader;
    std::shared_ptr<ReelReadViewController2> strip;
    std::shared_ptr<ReadHomePageController2> paged;
};

// ---- The gate, forwards -------------------------------------------------------------------------------------

struct GateCase {
    const char* name;
    int64_t isVip;
    readertest::ServedChapter next;
    int64_t coins;      // -1: logged out
    const char* vip;    // the user's vipUser
    bool shared;        // a share reward was recorded lately (no share panel)
    bool lastChapter;   // the comic ends after chapter 0
    bool online;
    bool store;
    const char* strip;  // outcome in each reader
    const char* paged;
};

readertest::ServedChapter served(int64_t type, int64_t buyed, int64_t price, int64_t isView,
                                 std::optional<int64_t> age = std::nullopt) {
    readertest::ServedChapter s;
    s.type = type;
    s.buyed = buyed;
    s.price = price;
    s.isView = isView;
    if (age) s.passTime = int64_t(platform::now()) - *age;
    return s;
}

TEST_F(ReaderFlowTest, TheGateForwardsInBothReaders) {
    const int64_t day = 86400;
    const GateCase cases[] = {
        {"last chapter online", 0, served(0, 0, 0, 1), -1, "0", false, true, true, false, "end panel", "end panel"},
        {"last chapter offline", 0, served(0, 0, 0, 1), -1, "0", false, true, false, false,
         "notice 已经是最后一章了", "notice 已经是最后一章了"},
        {"free", 0, served(0, 0, 0, 1), -1, "0", false, false, true, false, "nothing", "open"},
        {"bought", 1, served(2, 1, 10, 1), 5, "0", false, false, true, false, "nothing", "open"},
        {"coin, enough coins", 1, served(2, 0, 10, 0), 10, "0", false, false, true, false, "alert 3000", "alert 6000"},
        {"coin, too few coins", 2, served(2, 0, 10, 0), 9, "0", false, false, true, false, "alert 4000", "alert 7000"},
        {"coin, logged out", 1, served(2, 0, 10, 0), -1, "0", false, false, true, false, "alert 5555", "alert 8888"},
        {"coin, buy state unknown", 1, served(2, -1, 10, 0), 50, "0", false, false, true, false, "alert 3000", "alert 6000"},
        {"coin, buy state unknown, too few", 1, served(2, -1, 10, 0), 9, "0", false, false, true, false, "alert 4000",
         "alert 7000"},
        {"coin in store review", 1, served(2, 0, 10, 0), 10, "0", false, false, true, true, "nothing", "nothing"},
        {"VIP user, sealed", 3, served(3, 0, 0, 0, day), 0, "1", false, false, true, false, "nothing", "open"},
        {"sealed, logged out", 3, served(3, 0, 0, 0, day), -1, "0", false, false, true, false, "alert 5000", "alert 8000"},
        {"sealed, share panel", 3, served(3, 0, 0, 0, day), 0, "0", false, false, true, false, "share panel", "share panel"},
        {"sealed, shared lately", 3, served(3, 0, 0, 0, day), 0, "0", true, false, true, false, "alert 2000", "alert 10000"},
        {"seven days over", 3, served(3, 0, 0, 0, 7 * day), 0, "0", true, false, true, false, "nothing", "nothing"},
        {"strip: no network", 0, served(0, 0, 0, 0), -1, "0", false, false, false, false, "notice 当前无可用网络", "nothing"},
    };
    for (const auto& c : cases) {
        for (Kind kind : {Kind::Strip, Kind::Paged}) {
            SCOPED_TRACE(std::string(c.name) + " / " + nameOf(kind));
            if (std::string(c.name).rfind("strip:", 0) == 0 && kind == Kind::Paged) continue;
            isVip = c.isVip;
            std::vector<readertest::ServedChapter> list{readertest::pagesOnly(5)};
            if (!c.lastChapter) list.push_back(c.next);
            serveChapters(std::move(list));
            // The service sends a locked chapter without pages (a VIP gets them).
            if (!c.lastChapter && c.next.isView == 0 && std::string(c.vip) != "1") lockChapter(1);
            auto user = AppGlobalData::shareAppGlobalData()->user();
            if (c.coins >= 0) login(c.coins, c.vip);
            else user->setKey(kuvtest::loginKey(std::nullopt));
            UserDefaults::standard().removeObjectForKey(Utility::kLastSharedTimesKey);
            if (c.shared) Utility::recordRewardedShareOfAccount(user->userId().value_or(""), platform::now());
            AppGlobalData::shareAppGlobalData()->appStatus()->setFromAppStore(0);
            platform::Reachability::forceStatus(ReachableViaWiFi);
            open(kind, 0, pageIdOf(0, 4));
            clearScreen();
            if (!c.online) platform::Reachability::forceStatus(NotReachable);
            AppGlobalData::shareAppGlobalData()->appStatus()->setFromAppStore(c.store ? 1 : 0);
            turnForward(kind);
            EXPECT_EQ(outcome(), kind == Kind::Strip ? c.strip : c.paged);
            platform::Reachability::forceStatus(ReachableViaWiFi);
            AppGlobalData::shareAppGlobalData()->appStatus()->setFromAppStore(0);
            clearScreen();
            closeReader();
        }
    }
}

// A person at an end of the comic with the mouse wheel: the wheel pushed on past it does what a drag past
// it does, in the strip (its gate after the pull) and in the paged reader (its turn past the last page).
TEST_F(ReaderFlowTest, TheWheelPastAnEndReachesTheGateInBothReaders) {
    struct Case {
        const char* name;
        Kind kind;
        bool forward;
        bool coinChapterNext;
        const char* outcome;
    };
    const Case cases[] = {
        {"strip, the comic's end", Kind::Strip, true, false, "end panel"},
        {"strip, a coin chapter next", Kind::Strip, true, true, "alert 3000"},
        {"strip, the first page", Kind::Strip, false, false, "notice 已经是第一章了"},
        {"paged, the comic's end", Kind::Paged, true, false, "end panel"},
    };
    const Point middle = Screen::mainScreen().bounds().center();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        isVip = c.coinChapterNext ? 1 : 0;
        std::vector<readertest::ServedChapter> list = {readertest::pagesOnly(5)};
        if (c.coinChapterNext) list.push_back(served(2, 0, 10, 0));
        serveChapters(std::move(list));
        if (c.coinChapterNext) {
            lockChapter(1);
            login(10, "0");
        }
        auto r = open(c.kind, 0, c.forward ? pageIdOf(0, 4) : ReadComicManager::kFirstPage);
        ASSERT_TRUE(runUntil([&] { return !r->view()->viewWithTag(Utility::kMascotLoadingViewTag); }));
        clearScreen();
        // Notches, one burst, until the view is past its end and then some more.
        auto sv = c.kind == Kind::Strip ? strip->scrollView() : paged->comicViewManager()->scrollView();
        const double step = c.forward ? 60 : -60;
        int more = 3;
        for (int notch = 0; notch < 400 && more > 0; ++notch) {
            ASSERT_TRUE(screenInput.wheel(middle, {0, step})) << "notch " << notch;
            const Point at = sv->contentOffset();
            if (at.y > sv->maxContentOffset().y || at.y < sv->minContentOffset().y || c.kind == Kind::Paged) --more;
        }
        ASSERT_TRUE(runUntil([&] { return !sv->isDragging(); }));
        EXPECT_EQ(outcome(), c.outcome);
        clearScreen();
        closeReader();
        AppGlobalData::shareAppGlobalData()->user()->setKey(kuvtest::loginKey(std::nullopt));
    }
}

// ---- Backwards -------------------------------------------------------------------------------------------------

TEST_F(ReaderFlowTest, BackwardsTheFirstChapterSaysSoAndThePagedReaderOpensThePreviousChapterAtItsEnd) {
    serve([&] { chapters = {readertest::pagesOnly(4), readertest::pagesOnly(3), readertest::pagesOnly(3)}; });
    for (Kind kind : {Kind::Strip, Kind::Paged}) {
        SCOPED_TRACE(nameOf(kind));
        open(kind, 0, ReadComicManager::kFirstPage);
        if (kind == Kind::Strip) strip->checkFirstPageOrNetWork();
        else paged->requestPageWithIndex(-1);
        EXPECT_EQ(outcome(), "notice 已经是第一章了");
        closeReader();
    }
    auto r = open(Kind::Paged, 1, ReadComicManager::kFirstPage);
    EXPECT_EQ(paged->currentPageIndex(), 4);
    paged->requestPageWithIndex(3);
    ASSERT_TRUE(runUntil([&] { return r->chapterId() == chapterIdOf(0) && r->pageId() == pageIdOf(0, 3); }));
    EXPECT_EQ(paged->currentChapterIndex(), 0);
    EXPECT_EQ(paged->currentPageIndex(), 3);
    // And forwards again into chapter 1 at its first page.
    paged->requestPageWithIndex(4);
    ASSERT_TRUE(runUntil([&] { return r->pageId() == pageIdOf(1, 0); }));
    EXPECT_EQ(paged->currentPageIndex(), 4);
    // The strip pulled at the top of a later chapter asks the gate of the chapter after it.
    {
        std::lock_guard<std::mutex> lock(servedMutex);  // the paged reader is still open
        isVip = 1;
        chapters[2] = served(2, 0, 10, 0);
    }
    lockChapter(2);
    login(3);
    open(Kind::Strip, 1, ReadComicManager::kFirstPage);
    for (const auto& a : alerts()) a->removeFromSuperview();
    strip->checkFirstPageOrNetWork();
    EXPECT_EQ(outcome(), "alert 4000");
}

TEST_F(ReaderFlowTest, AChapterReplyOvertakenByATurnBackLeavesThePagedReaderOnThePreviousChapter) {
    serve([&] { chapters = {readertest::pagesOnly(4), readertest::pagesOnly(3), readertest::pagesOnly(3)}; });
    auto r = open(Kind::Paged, 1, ReadComicManager::kFirstPage);
    // Every request of the opening has ended and its reply is no longer cached: chapter 1 is asked
    // for again, and its reply held, when the reader turns back.
    ASSERT_TRUE(runUntil([] { return platform::HttpClient::activeTransferCount() == 0; }, 20));
    platform::waitForPoolIdle();
    Utility::removeJsonCacheWithComicId_withChapterID(comicId, chapterIdOf(1));
    holdChapter(1);
    paged->reloadPosition();
    ASSERT_TRUE(runUntil([&] { return heldChapterRequests.load() == 1; }));
    paged->requestPageWithIndex(3);
    ASSERT_TRUE(runUntil([&] { return r->chapterId() == chapterIdOf(0) && r->pageId() == pageIdOf(0, 3); }));
    // Chapter 1's reply comes last and changes nothing on screen.
    releaseChapter();
    ASSERT_TRUE(runUntil([] { return platform::HttpClient::activeTransferCount() == 0; }, 20));
    platform::RunLoop::main().runPending();
    EXPECT_EQ(r->chapterId(), chapterIdOf(0));
    EXPECT_EQ(r->pageId(), pageIdOf(0, 3));
    EXPECT_EQ(paged->currentChapterIndex(), 0);
    EXPECT_EQ(paged->currentPageIndex(), 3);
}

// ---- Purchases ------------------------------------------------------------------------------------------------

// A reader logged out when it fetched the comic knows no chapter's buy state; once they log in at the
// gate, the states are the account's: a chapter the account already owns opens without a purchase.
TEST_F(ReaderFlowTest, ALoginAtTheGateTakesTheAccountsChapterStates) {
    isVip = 1;
    std::atomic<int> buys{0};
    service.on("GET", "/v3/app/ios/phone/buyChapter/buy", [&](const kuvtest::RecordedRequest&) {
        ++buys;
        return kuvtest::Reply::json(R"({"code":1,"data":{"stateCode":1,"message":"购买成功"}})");
    });
    // The account logging in bought chapter 1 before: from now on the service says so and sends its pages.
    service.on("GET", "/v3/app/ios/phone/member/login", [this](const kuvtest::RecordedRequest&) {
        std::lock_guard<std::mutex> lock(servedMutex);
        chapters[1].buyed = 1;
        chapters[1].isView = 1;
        chapterOverrides.clear();
        return kuvtest::Reply::json(R"({"code":1,"data":{"stateCode":1,"message":"登录成功","returnData":{"key":"K-9",)"
                                    R"("user":{"user_id":"9","username":"test","nickname":"小测","coin":50,"site":"kuv"}}}})");
    });
    // The login's account syncs find an empty shelf and history, as a new account's.
    service.on("POST", "/v3/app/ios/phone/fav/index",
               kuvtest::Reply::json(R"({"code":1,"data":{"stateCode":1,"returnData":[]}})"));
    service.on("GET", "/v3/app/ios/phone/read/readhistory",
               kuvtest::Reply::json(R"({"code":1,"data":{"message":"成功","returnData":[]}})"));
    // The paged reader opens the login screen for a state unknown; the strip reader asks first.
    for (Kind kind : {Kind::Paged, Kind::Strip}) {
        SCOPED_TRACE(nameOf(kind));
        auto user = AppGlobalData::shareAppGlobalData()->user();
        user->setKey(kuvtest::loginKey(std::nullopt));
        buys = 0;
        {
            std::lock_guard<std::mutex> lock(servedMutex);
            chapters = {readertest::pagesOnly(3), served(2, -1, 10, 0), readertest::pagesOnly(3)};
            chapterOverrides.clear();
        }
        lockChapter(1);
        auto r = open(kind, 0, pageIdOf(0, 2));
        turnForward(kind);
        if (kind == Kind::Strip) {
            ASSERT_EQ(outcome(), "alert 5555");
            clearScreen();
            r->alertButton(5555, 1);  // "登录"
        }
        ASSERT_EQ(outcome(), "login");
        auto signIn = std::dynamic_pointer_cast<SignInController>(presentedRoot());
        ASSERT_TRUE(signIn);
        signIn->userNameField()->setText("test");
        signIn->userPswField()->setText("test123");
        signIn->signInBtnClick();
        ASSERT_TRUE(runUntil([&] { return user->isLogin() && !r->presentedViewController(); }));
        EXPECT_EQ(user->userCoin(), 50);
        ASSERT_TRUE(runUntil([] { return platform::HttpClient::activeTransferCount() == 0; }, 20));
        waitForLoaders();
        clearScreen();
        ASSERT_TRUE(r->comic());
        EXPECT_EQ(r->comic()->chapterList()[1]->buyed(), 1);
        turnForward(kind);
        // The strip reader goes on into an open chapter with nothing to say; the paged one turns to it.
        if (kind == Kind::Strip) EXPECT_EQ(outcome(), "nothing");
        else EXPECT_TRUE(runUntil([&] { return r->page() && r->page()->pageId() == pageIdOf(1, 0); }, 5)) << outcome();
        EXPECT_EQ(buys.load(), 0);
        EXPECT_EQ(user->userCoin(), 50);
        clearScreen();
        closeReader();
    }
}

TEST_F(ReaderFlowTest, APurchaseTappedTwiceTakesTheCoinsOnceAndOpensTheChapter) {
    isVip = 1;
    for (Kind kind : {Kind::Strip, Kind::Paged}) {
        SCOPED_TRACE(nameOf(kind));
        serveChapters({readertest::pagesOnly(3), served(2, 0, 10, 0), readertest::pagesOnly(3)});
        lockChapter(1);
        login(25);
        std::atomic<int> buys{0};  // counted on the service's thread, read on this one
        // The paged reader's answer carries the service's balance, the strip reader's none, nor any words:
        // its sale is told all the same.
        auto sell = selling(kuvtest::Reply::json(kind == Kind::Paged
                                                     ? R"({"code":1,"data":{"stateCode":1,"message":"购买成功","returnData":{"coin":12}}})"
                                                     : R"({"code":1,"data":{"stateCode":1,"message":""}})")
                                .withDelay(0.2));
        service.on("GET", "/v3/app/ios/phone/buyChapter/buy", [&, sell](const kuvtest::RecordedRequest& req) {
            ++buys;
            EXPECT_EQ(req.param("chapter"), "[" + chapterIdOf(1) + "]");
            return sell(req);
        });
        auto r = open(kind, 0, pageIdOf(0, 2));
        const auto comic = r->comic();
        std::vector<std::weak_ptr<VerticalImageView>> before;
        if (strip)
            for (const auto& v : strip->verticalImageList()) before.push_back(v);
        turnForward(kind);
        ASSERT_EQ(outcome(), kind == Kind::Strip ? "alert 3000" : "alert 6000");
        const long coinTag = kind == Kind::Strip ? 3000 : 6000;
        // Two taps on "购买此章节" before the reply.
        r->alertButton(coinTag, 1);
        r->alertButton(coinTag, 1);
        AlertView::dismissAll();
        EXPECT_TRUE(r->isBuying());
        ASSERT_TRUE(runUntil([&] { return !r->isBuying(); }));
        EXPECT_EQ(buys.load(), 1);
        // The server's message, and the chapter is readable once it is acknowledged.
        std::shared_ptr<TqAlertView> accepted;
        ASSERT_TRUE(runUntil([&] {
            auto a = alerts();
            if (!a.empty()) accepted = a.back();
            return accepted != nullptr;
        }));
        EXPECT_EQ(accepted->tag(), kind == Kind::Strip ? 7000 : 9000);
        EXPECT_EQ(accepted->alertContentLabel()->text(), "购买成功");
        // Applied as the answer came, before its alert is acknowledged.
        EXPECT_EQ(AppGlobalData::shareAppGlobalData()->user()->userCoin(), kind == Kind::Paged ? 12 : 15);
        EXPECT_EQ(comic->chapterList()[1]->is_view(), 1);
        service.clearRequests();
        accepted->rightBtn() ? accepted->rightBtnClicked() : accepted->leftBtnClicked();
        EXPECT_EQ(AppGlobalData::shareAppGlobalData()->user()->userCoin(), kind == Kind::Paged ? 12 : 15);
        if (kind == Kind::Strip) {
            // Started again on the bought chapter's first page, the old page views gone.
            ASSERT_TRUE(runUntil([&] { return r->page() && r->page()->pageId() == pageIdOf(1, 0); }));
            ASSERT_FALSE(before.empty());
            for (const auto& w : before) {
                if (auto v = w.lock()) {
                    EXPECT_FALSE(v->superview()) << "an old page view stayed in the strip";
                }
            }
        } else {
            // The position reloads; then the next turn crosses into the bought chapter.
            ASSERT_TRUE(runUntil([&] { return requestsTo("comic/chapter") > 0 && r->page(); }));
            waitForLoaders();
            turnForward(kind);
            ASSERT_TRUE(runUntil([&] { return r->pageId() == pageIdOf(1, 0); }));
        }
        closeReader();
    }
}

// A reader closed while its purchase is out, then a logout and another account's login before the
// answer: the sale was the leaving account's, so the new account's coins and chapters stay as they were.
TEST_F(ReaderFlowTest, APurchaseAnsweredAfterAnotherAccountLoggedInIsNotThatAccounts) {
    isVip = 1;
    serveChapters({readertest::pagesOnly(3), served(2, 0, 10, 0), readertest::pagesOnly(3)});
    lockChapter(1);
    auto user = AppGlobalData::shareAppGlobalData()->user();
    user->setUserId(std::string("801"));
    login(25);
    service.on("GET", "/v3/app/ios/phone/buyChapter/buy",
               kuvtest::Reply::json(R"({"code":1,"data":{"stateCode":1,"message":"购买成功","returnData":{"coin":15}}})")
                   .withDelay(0.8));
    Heard<ChaptersBought> bought(kBuyCoinSuccess);
    auto r = open(Kind::Paged, 0, pageIdOf(0, 2));
    turnForward(Kind::Paged);
    ASSERT_EQ(outcome(), "alert 6000");
    r->alertButton(6000, 1);
    AlertView::dismissAll();
    ASSERT_TRUE(r->isBuying());
    const auto comic = r->comic();
    r.reset();
    closeReader(false);  // with the answer still out

    kuvtest::switchToAnotherAccount("k802", platform::Value::map({{"user_id", "802"}, {"coin", 40}, {"group_user", "0"}}));
    ASSERT_EQ(user->userId(), std::optional<std::string>("802"));

    ASSERT_TRUE(runUntil([&] { return !paramsSent("buyChapter/buy", "chapter").empty() &&
                                      platform::HttpClient::activeTransferCount() == 0; }, 20));
    platform::RunLoop::main().runUntil([] { return false; }, 0.3);
    EXPECT_EQ(user->userCoin(), 40);
    EXPECT_EQ(bought.count(), 0u);
    EXPECT_NE(comic->chapterList()[1]->buyed(), 1);
    AlertView::dismissAll();
    user->setUserId(std::nullopt);
}

// A chapter's purchase shows no busy overlay, so a person may leave the reader with Escape while it is
// out. The sale the service took is applied when its answer comes all the same, in either reader: the
// coins it cost, the chapter bought, the other screens told, the account kept.
TEST_F(ReaderFlowTest, APurchaseAnsweredAfterEscapeClosedTheReaderIsAppliedAllTheSame) {
    isVip = 1;
    for (Kind kind : {Kind::Strip, Kind::Paged}) {
        SCOPED_TRACE(nameOf(kind));
        serveChapters({readertest::pagesOnly(3), served(2, 0, 10, 0), served(2, 0, 7, 0)});
        lockChapter(1);
        lockChapter(2);
        login(25);
        service.on("GET", "/v3/app/ios/phone/buyChapter/buy",
                   selling(kuvtest::Reply::json(R"({"code":1,"data":{"stateCode":1,"message":"购买成功"}})").withDelay(0.6)));
        Heard<ChaptersBought> bought(kBuyCoinSuccess);
        auto r = open(kind, 0, pageIdOf(0, 2));
        const auto comic = r->comic();
        turnForward(kind);
        ASSERT_EQ(outcome(), "alert " + std::to_string(r->alertTags().coin));
        auto prompt = AlertView::visibleAlert();
        ASSERT_TRUE(prompt);
        ASSERT_TRUE(prompt->clickButtonAtIndex(1));  // 购买此章节
        ASSERT_TRUE(runUntil([] { return !AlertView::visibleAlert(); }));
        ASSERT_TRUE(r->isBuying());
        screenInput.key(InputKey::Escape);
        ASSERT_TRUE(runUntil([&] { return !root->presentedViewController(); }, 3)) << "Escape leaves the reader";
        ASSERT_TRUE(runUntil([&] { return !r->isBuying(); }, 10));
        platform::RunLoop::main().runPending();
        EXPECT_EQ(AppGlobalData::shareAppGlobalData()->user()->userCoin(), 15);
        const auto saved = AppGlobalData::loadUser();
        ASSERT_TRUE(saved);
        EXPECT_EQ(saved->userCoin(), 15);
        EXPECT_EQ(comic->chapterList()[1]->buyed(), 1);
        EXPECT_EQ(comic->chapterList()[1]->is_view(), 1);
        EXPECT_EQ(comic->chapterList()[2]->buyed(), 0);
        ASSERT_EQ(bought.count(), 1u);
        EXPECT_EQ(bought.payloads()[0].chapterIndexes, std::vector<int64_t>{1});
        clearScreen();
        r.reset();
        closeReader();
    }
}

// The purchase prompt was shown to one login; a logout and a login (of another account, or of the same
// one again) come before its "购买": nothing goes to the service, nothing is charged or marked, and the
// person is told the purchase was not made.
TEST_F(ReaderFlowTest, APurchasePromptConfirmedAfterTheLoginChangedBuysNothing) {
    isVip = 1;
    struct Case {
        const char* name;
        const char* key;
        const char* userId;
    };
    for (const Case& c : {Case{"another account", "k802", "802"}, Case{"the same account again", "k123", "123"}})
        for (Kind kind : {Kind::Strip, Kind::Paged}) {
            SCOPED_TRACE(std::string(c.name) + " / " + nameOf(kind));
            serveChapters({readertest::pagesOnly(3), served(2, 0, 10, 0), served(2, 0, 7, 0)});
            lockChapter(1);
            lockChapter(2);
            auto user = AppGlobalData::shareAppGlobalData()->user();
            user->setUserId(std::string("123"));
            login(25);
            service.clearRequests();
            service.on("GET", "/v3/app/ios/phone/buyChapter/buy",
                       selling(kuvtest::Reply::json(R"({"code":1,"data":{"stateCode":1,"message":"购买成功","returnData":{"coin":0}}})")));
            Heard<ChaptersBought> bought(kBuyCoinSuccess);
            auto r = open(kind, 0, pageIdOf(0, 2));
            const auto comic = r->comic();
            turnForward(kind);
            ASSERT_EQ(outcome(), "alert " + std::to_string(r->alertTags().coin));
            auto prompt = AlertView::visibleAlert();
            ASSERT_TRUE(prompt);

            kuvtest::switchToAnotherAccount(c.key, platform::Value::map({{"user_id", c.userId}, {"coin", 40}, {"group_user", "0"}}));
            user = AppGlobalData::shareAppGlobalData()->user();
            ASSERT_EQ(user->userId(), std::optional<std::string>(c.userId));

            ASSERT_TRUE(prompt->clickButtonAtIndex(1));  // 购买此章节, with the balance shown to the first login
            ASSERT_TRUE(runUntil([&] { return !r->isBuying(); }, 10));
            ASSERT_TRUE(runUntil([&] {
                const auto n = notices();
                return std::find(n.begin(), n.end(), BuyChapterService::kLoginChangedText) != n.end();
            }));
            EXPECT_TRUE(paramsSent("buyChapter/buy", "chapter").empty());
            EXPECT_EQ(user->userCoin(), 40);
            EXPECT_EQ(bought.count(), 0u);
            EXPECT_NE(comic->chapterList()[1]->buyed(), 1);
            EXPECT_EQ(comic->chapterList()[1]->is_view(), 0);
            clearScreen();
            r.reset();
            closeReader();
            user->setUserId(std::nullopt);
        }
}

// The purchase's answer is lost (the connection drops): the reader asks the service for the chapters'
// states before it says anything. A chapter the service sold shows bought, with the balance the service
// holds (asked for: not the price counted off here); one it did not sell is told as a failure with
// nothing taken. When the states' ask is lost as well nothing is said to have failed, and the spend stays
// open: a second purchase is not sent. Never sent a second time.
TEST_F(ReaderFlowTest, APurchaseWhoseAnswerIsLostShowsWhatTheServiceHolds) {
    isVip = 1;
    enum class Held { Sold, NotSold, StatesLost };
    for (Held held : {Held::Sold, Held::NotSold, Held::StatesLost})
        for (Kind kind : {Kind::Strip, Kind::Paged}) {
            const bool serviceSold = held != Held::NotSold;
            SCOPED_TRACE(std::string(held == Held::Sold ? "sold" : held == Held::NotSold ? "not sold" : "states lost") +
                         " / " + nameOf(kind));
            SpendLedger::resetForTests();
            serveChapters({readertest::pagesOnly(3), served(2, 0, 10, 0), served(2, 0, 7, 0)});
            lockChapter(1);
            lockChapter(2);
            login(25);
            service.clearRequests();
            auto saleMade = std::make_shared<std::atomic<bool>>(false);
            service.on("GET", "/v3/app/ios/phone/buyChapter/buy", [this, serviceSold, saleMade](const kuvtest::RecordedRequest& r) {
                if (serviceSold) sellNamed(r);
                *saleMade = true;
                return kuvtest::Reply::dropConnection();
            });
            if (held == Held::StatesLost)
                service.on("GET", "/v3/app/ios/phone/comic/detail", [this, saleMade](const kuvtest::RecordedRequest&) {
                    if (*saleMade) return kuvtest::Reply::dropConnection();
                    std::lock_guard<std::mutex> lock(servedMutex);
                    return kuvtest::Reply::json(detailJson().toJSON());
                });
            // The service holds 12 after the sale (a discount, say): not the 15 the price would leave.
            service.on("GET", kuvtest::kAccountPath,
                       kuvtest::accountReply(Value::map({{"coin", 12}, {"group_user", "0"}})));
            Heard<ChaptersBought> bought(kBuyCoinSuccess);
            auto r = open(kind, 0, pageIdOf(0, 2));
            const auto comic = r->comic();
            const auto& tags = r->alertTags();
            turnForward(kind);
            ASSERT_EQ(outcome(), "alert " + std::to_string(tags.coin));
            clearScreen();
            r->alertButton(tags.coin, 1);
            ASSERT_TRUE(runUntil([&] { return !r->isBuying() && !alerts().empty(); }, 10));
            EXPECT_EQ(paramsSent("buyChapter/buy", "chapter"), std::vector<std::string>{"[1001]"});
            auto user = AppGlobalData::shareAppGlobalData()->user();
            switch (held) {
            case Held::Sold:
                EXPECT_EQ(alerts().back()->tag(), tags.accepted);
                EXPECT_EQ(user->userCoin(), 12);
                EXPECT_EQ(comic->chapterList()[1]->buyed(), 1);
                EXPECT_EQ(comic->chapterList()[2]->buyed(), 0);
                ASSERT_EQ(bought.count(), 1u);
                EXPECT_EQ(bought.payloads()[0].chapterIndexes, std::vector<int64_t>{1});
                break;
            case Held::NotSold:
                EXPECT_EQ(alerts().back()->alertContentLabel()->text(), "请求服务器失败，请检查网络设置");
                EXPECT_EQ(user->userCoin(), 25);
                EXPECT_NE(comic->chapterList()[1]->buyed(), 1);
                EXPECT_EQ(bought.count(), 0u);
                break;
            case Held::StatesLost:
                EXPECT_EQ(alerts().back()->alertContentLabel()->text(), lostspend::kUnknownText);
                EXPECT_EQ(user->userCoin(), 25);
                EXPECT_EQ(bought.count(), 0u);
                EXPECT_TRUE(SpendLedger::spendOpen());
                break;
            }
            clearScreen();
            r.reset();
            closeReader();
        }
    SpendLedger::resetForTests();
}

// The purchase's answer is lost and the reader closes while the chapters' states are asked for again.
// The states are heard all the same: a sale the service made is applied (the coins it cost, the chapter
// bought, the other screens told, the account kept); after a logout and a login meanwhile (even of the
// same account) it lands nowhere.
TEST_F(ReaderFlowTest, AStatesRecheckAnsweredAfterTheReaderClosedIsAppliedOnlyInItsLogin) {
    isVip = 1;
    for (bool relogin : {false, true})
        for (Kind kind : {Kind::Strip, Kind::Paged}) {
            SCOPED_TRACE(std::string(relogin ? "logged in again" : "closed") + " / " + nameOf(kind));
            serveChapters({readertest::pagesOnly(3), served(2, 0, 10, 0), served(2, 0, 7, 0)});
            lockChapter(1);
            lockChapter(2);
            auto user = AppGlobalData::shareAppGlobalData()->user();
            user->setUserId(std::string("123"));
            login(25);
            service.clearRequests();
            auto rechecks = std::make_shared<std::atomic<int>>(0);
            auto sold = std::make_shared<std::atomic<bool>>(false);
            service.on("GET", "/v3/app/ios/phone/comic/detail", [this, rechecks, sold](const kuvtest::RecordedRequest&) {
                std::lock_guard<std::mutex> lock(servedMutex);
                auto reply = kuvtest::Reply::json(detailJson().toJSON());
                if (*sold) {
                    ++*rechecks;
                    reply.withDelay(0.6);
                }
                return reply;
            });
            service.on("GET", "/v3/app/ios/phone/buyChapter/buy", [this, sold](const kuvtest::RecordedRequest& r) {
                sellNamed(r);
                *sold = true;
                return kuvtest::Reply::dropConnection();
            });
            // The account as the service holds it after the sale, asked for once the states show it.
            auto accountAsks = std::make_shared<std::atomic<int>>(0);
            service.on("GET", kuvtest::kAccountPath, [accountAsks](const kuvtest::RecordedRequest&) {
                ++*accountAsks;
                return kuvtest::accountReply(Value::map({{"user_id", "123"}, {"coin", 14}, {"group_user", "0"}}));
            });
            Heard<ChaptersBought> bought(kBuyCoinSuccess);
            auto r = open(kind, 0, pageIdOf(0, 2));
            const auto comic = r->comic();
            const auto& tags = r->alertTags();
            turnForward(kind);
            ASSERT_EQ(outcome(), "alert " + std::to_string(tags.coin));
            clearScreen();
            r->alertButton(tags.coin, 1);
            ASSERT_TRUE(runUntil([&] { return rechecks->load() > 0; }, 10));
            ASSERT_TRUE(r->isBuying());  // the states are still out
            screenInput.key(InputKey::Escape);
            ASSERT_TRUE(runUntil([&] { return !root->presentedViewController(); }, 3)) << "Escape leaves the reader";
            std::weak_ptr<ReaderController> gone = r;
            r.reset();
            reader.reset();
            strip.reset();
            paged.reset();
            if (relogin)
                kuvtest::switchToAnotherAccount("k123", Value::map({{"user_id", "123"}, {"coin", 40}, {"group_user", "0"}}));
            user = AppGlobalData::shareAppGlobalData()->user();
            ASSERT_TRUE(runUntil([&] { return accountAsks->load() >= (relogin ? 0 : 1) &&
                                              platform::HttpClient::activeTransferCount() == 0; }, 20));
            platform::RunLoop::main().runPending();
            EXPECT_EQ(paramsSent("buyChapter/buy", "chapter"), std::vector<std::string>{"[1001]"});
            EXPECT_TRUE(runUntil([&] { return gone.expired(); }, 5));  // let go once heard
            auto cached = ComicCache::shareComicCacheObj()->getComicWithComicId(comicId);
            const auto saved = AppGlobalData::loadUser();
            if (!relogin) {
                EXPECT_EQ(user->userCoin(), 14);
                EXPECT_EQ(comic->chapterList()[1]->buyed(), 1);
                EXPECT_EQ(comic->chapterList()[2]->buyed(), 0);
                ASSERT_EQ(bought.count(), 1u);
                EXPECT_EQ(bought.payloads()[0].chapterIndexes, std::vector<int64_t>{1});
                ASSERT_TRUE(cached);  // the store's copy: the chapter bought
                EXPECT_EQ(cached->chapterList()[1]->buyed(), 1);
                ASSERT_TRUE(saved);
                EXPECT_EQ(saved->userCoin(), 14);
            } else {
                EXPECT_EQ(user->userCoin(), 40);
                ASSERT_TRUE(saved);
                EXPECT_EQ(saved->userCoin(), 40);
                EXPECT_NE(comic->chapterList()[1]->buyed(), 1);
                EXPECT_EQ(bought.count(), 0u);
                if (cached) EXPECT_NE(cached->chapterList()[1]->buyed(), 1);
            }
            clearScreen();
            AlertView::dismissAll();
            user->setUserId(std::nullopt);
        }
}

// A paid chapter the account bought is on screen; a logout and the login of another account that has
// not bought it come while the reader stays open. The bought pictures go at once, not when scrolled
// away: the next account never sees the last one's paid pages.
TEST_F(ReaderFlowTest, ALoginOfAnotherAccountTakesThePaidPagesOfTheLastOffTheScreen) {
    isVip = 1;
    for (Kind kind : {Kind::Strip, Kind::Paged}) {
        SCOPED_TRACE(nameOf(kind));
        serveChapters({readertest::pagesOnly(3), served(2, 1, 10, 1), readertest::pagesOnly(3)});
        auto user = AppGlobalData::shareAppGlobalData()->user();
        user->setUserId(std::string("801"));
        login(25);
        auto r = open(kind, 1, pageIdOf(1, 0));
        waitForLoaders();
        // The bought chapter's pictures on screen.
        std::vector<std::shared_ptr<View>> shown;
        auto paidShown = [&] {
            std::vector<std::shared_ptr<View>> out;
            if (kind == Kind::Strip) {
                for (const auto& v : strip->verticalImageList())
                    if (v->page() && v->page()->pageId().value_or("").starts_with(pageIdOf(1, 0).substr(0, 4)) &&
                        v->comicImage()->image() && v->superview())
                        out.push_back(v);
            } else if (auto v = paged->comicViewManager()->pageViewAt(paged->currentPageIndex());
                       v && v->imageView()->image() && v->superview()) {
                out.push_back(v);
            }
            return out;
        };
        ASSERT_TRUE(runUntil([&] { return !(shown = paidShown()).empty(); }));
        {
            std::lock_guard<std::mutex> lock(servedMutex);
            chapters[1].buyed = 0;
            chapters[1].isView = 0;
        }
        lockChapter(1);
        kuvtest::switchToAnotherAccount("k802", Value::map({{"user_id", "802"}, {"coin", 40}, {"group_user", "0"}}));
        ASSERT_TRUE(runUntil([&] {
            return std::none_of(shown.begin(), shown.end(), [&](const auto& v) {
                if (!v->superview()) return false;
                if (auto sv = std::dynamic_pointer_cast<VerticalImageView>(v)) return sv->comicImage()->image() != nullptr;
                return std::static_pointer_cast<PictureImageView>(v)->imageView()->image() != nullptr;
            });
        }, 5));
        waitForLoaders();
        // The strip asked for its chapters again, as the new account: the paid one is not among them.
        if (kind == Kind::Strip) EXPECT_TRUE(paidShown().empty());
        clearScreen();
        r.reset();
        closeReader();
        user->setUserId(std::nullopt);
    }
}

TEST_F(ReaderFlowTest, TheWholeBookIsBoughtOnlyOnBuyAndARefusalChangesNothing) {
    isVip = 1;
    serve([&] { chapters = {readertest::pagesOnly(3), served(2, 0, 10, 0), served(2, 0, 15, 0)}; });
    lockChapter(1);
    lockChapter(2);
    login(100);
    service.on("GET", "/v3/app/ios/phone/buyChapter/buy",
               kuvtest::Reply::json(R"({"code":1,"data":{"stateCode":0,"message":"余额不足"}})"));
    auto sent = [&] { return paramsSent("buyChapter/buy", "chapter"); };
    auto r = open(Kind::Paged, 0, pageIdOf(0, 2));
    turnForward(Kind::Paged);
    ASSERT_EQ(outcome(), "alert 6000");
    AlertView::dismissAll();
    r->alertButton(6000, 2);
    ASSERT_EQ(outcome(), "alert 11000");
    EXPECT_EQ(alerts().back()->alertContentLabel()->text(), "购买本书需要25蓝蛟币");
    r->alertButton(11000, 0);  // 取消
    runUntil([] { return false; }, 0.2);
    EXPECT_TRUE(sent().empty());
    r->alertButton(11000, 1);
    ASSERT_TRUE(runUntil([&] { return !r->isBuying() && !sent().empty(); }));
    EXPECT_EQ(sent(), std::vector<std::string>{"[1001,1002]"});
    // Refused: the message, nothing bought, nothing taken.
    ASSERT_TRUE(runUntil([&] { return !alerts().empty() && alerts().back()->alertContentLabel()->text() == "余额不足"; }));
    EXPECT_EQ(AppGlobalData::shareAppGlobalData()->user()->userCoin(), 100);
    EXPECT_EQ(r->comic()->chapterList()[1]->is_view(), 0);
    // Refused without the service's words: said as the failure, never an empty notice.
    AlertView::dismissAll();
    for (const auto& a : alerts()) a->dismissAlert();
    service.on("GET", "/v3/app/ios/phone/buyChapter/buy", kuvtest::Reply::json(R"({"code":1,"data":{"stateCode":0}})"));
    r->alertButton(11000, 1);
    ASSERT_TRUE(runUntil([&] { return sent().size() == 2 && !alerts().empty(); }));
    EXPECT_EQ(alerts().back()->alertContentLabel()->text(), "请求服务器失败，请检查网络设置");
    EXPECT_EQ(AppGlobalData::shareAppGlobalData()->user()->userCoin(), 100);
    EXPECT_EQ(r->comic()->chapterList()[1]->is_view(), 0);
}

TEST_F(ReaderFlowTest, AChapterBoughtInTheReaderIsNotChargedAgainByAWholeBookPurchase) {
    isVip = 1;
    for (Kind kind : {Kind::Strip, Kind::Paged}) {
        SCOPED_TRACE(nameOf(kind));
        serveChapters({readertest::pagesOnly(3), served(2, 0, 10, 0), served(2, 0, 15, 0)});
        lockChapter(1);
        lockChapter(2);
        login(100);
        service.clearRequests();
        service.on("GET", "/v3/app/ios/phone/buyChapter/buy",
                   selling(kuvtest::Reply::json(R"({"code":1,"data":{"stateCode":1,"message":"购买成功"}})")));
        auto sent = [&] { return paramsSent("buyChapter/buy", "chapter"); };
        auto r = open(kind, 0, pageIdOf(0, 2));
        const auto& tags = r->alertTags();
        turnForward(kind);
        ASSERT_EQ(outcome(), "alert " + std::to_string(tags.coin));
        clearScreen();
        r->alertButton(tags.coin, 1);
        ASSERT_TRUE(runUntil([&] { return !r->isBuying() && !alerts().empty(); }));
        EXPECT_EQ(sent(), std::vector<std::string>{"[1001]"});
        auto accepted = alerts().back();
        ASSERT_EQ(accepted->tag(), tags.accepted);
        accepted->rightBtn() ? accepted->rightBtnClicked() : accepted->leftBtnClicked();
        EXPECT_EQ(AppGlobalData::shareAppGlobalData()->user()->userCoin(), 90);
        EXPECT_EQ(r->comic()->chapterList()[1]->buyed(), 1);
        ASSERT_TRUE(runUntil([] { return platform::HttpClient::activeTransferCount() == 0; }, 20));
        clearScreen();

        // The whole book is now only the chapter still unbought.
        r->alertButton(tags.coin, 2);
        ASSERT_FALSE(alerts().empty());
        EXPECT_EQ(alerts().back()->tag(), tags.wholeBook);
        EXPECT_EQ(alerts().back()->alertContentLabel()->text(), "购买本书需要15蓝蛟币");
        clearScreen();
        r->alertButton(tags.wholeBook, 1);
        ASSERT_TRUE(runUntil([&] { return !r->isBuying() && sent().size() == 2 && !alerts().empty(); }));
        EXPECT_EQ(sent().back(), "[1002]");
        accepted = alerts().back();
        accepted->rightBtn() ? accepted->rightBtnClicked() : accepted->leftBtnClicked();
        EXPECT_EQ(AppGlobalData::shareAppGlobalData()->user()->userCoin(), 75);
        closeReader();
    }
}

// A chapter of the whole book sold elsewhere (the chapter chooser, say) while the book's purchase is
// out was paid for there: the balance counted here charges only the chapter still unbought.
TEST_F(ReaderFlowTest, AWholeBookPurchaseDoesNotChargeAChapterSoldElsewhereMeanwhile) {
    isVip = 1;
    serveChapters({readertest::pagesOnly(3), served(2, 0, 10, 0), served(2, 0, 15, 0)});
    lockChapter(1);
    lockChapter(2);
    login(100);
    auto answer = kuvtest::Reply::json(R"({"code":1,"data":{"stateCode":1,"message":"购买成功"}})");
    answer.withDelay(0.6);
    service.on("GET", "/v3/app/ios/phone/buyChapter/buy", answer);
    auto sent = [&] { return paramsSent("buyChapter/buy", "chapter"); };
    auto r = open(Kind::Paged, 0, pageIdOf(0, 2));
    const auto& tags = r->alertTags();
    turnForward(Kind::Paged);
    ASSERT_EQ(outcome(), "alert " + std::to_string(tags.coin));
    clearScreen();
    r->alertButton(tags.coin, 2);
    ASSERT_FALSE(alerts().empty());
    ASSERT_EQ(alerts().back()->tag(), tags.wholeBook);
    EXPECT_EQ(alerts().back()->alertContentLabel()->text(), "购买本书需要25蓝蛟币");
    clearScreen();
    r->alertButton(tags.wholeBook, 1);
    ASSERT_TRUE(runUntil([&] { return sent().size() == 1; }));
    EXPECT_EQ(sent()[0], "[1001,1002]");
    kBuyCoinSuccess.post(ChaptersBought{comicId, {1}});  // sold by the chooser meanwhile
    ASSERT_TRUE(runUntil([&] { return !r->isBuying() && !alerts().empty(); }));
    auto accepted = alerts().back();
    ASSERT_EQ(accepted->tag(), tags.accepted);
    accepted->rightBtn() ? accepted->rightBtnClicked() : accepted->leftBtnClicked();
    EXPECT_EQ(AppGlobalData::shareAppGlobalData()->user()->userCoin(), 85);
    for (size_t i : {1u, 2u}) EXPECT_EQ(r->comic()->chapterList()[i]->buyed(), 1);
    closeReader();
}

TEST_F(ReaderFlowTest, AFailedOrLostPurchaseChangesNothingAndLetsTheReaderBuyAgain) {
    struct Case {
        const char* name;
        std::function<kuvtest::Reply()> reply;
        const char* shown;  // the alert's text, or "" for none
    } cases[] = {
        {"code -1", [] { return kuvtest::Reply::json(R"({"code":-1,"msg":"用户未登录"})"); }, "用户未登录"},
        // Nothing said: the user hears that the service failed, rather than nothing at all.
        {"connection dropped", [] { return kuvtest::Reply::dropConnection(); }, "请求服务器失败，请检查网络设置"},
        {"unreadable reply", [] { return kuvtest::Reply::json("<html>502</html>"); }, "请求服务器失败，请检查网络设置"},
    };
    isVip = 1;
    for (Kind kind : {Kind::Strip, Kind::Paged}) {
        for (const auto& c : cases) {
            SCOPED_TRACE(std::string(nameOf(kind)) + ", " + c.name);
            serveChapters({readertest::pagesOnly(3), served(2, 0, 10, 0), readertest::pagesOnly(3)});
            lockChapter(1);
            login(25);
            std::atomic<int> buys{0};  // counted on the service's thread, read on this one
            service.on("GET", "/v3/app/ios/phone/buyChapter/buy", [&](const kuvtest::RecordedRequest&) {
                ++buys;
                return c.reply();
            });
            auto r = open(kind, 0, pageIdOf(0, 2));
            const auto& tags = r->alertTags();
            turnForward(kind);
            ASSERT_EQ(outcome(), "alert " + std::to_string(tags.coin));
            clearScreen();
            r->alertButton(tags.coin, 1);
            ASSERT_TRUE(runUntil([&] { return buys >= 1 && !r->isBuying(); }));
            platform::RunLoop::main().runPending();
            const int asked = buys.load();
            EXPECT_EQ(asked, 1) << "a purchase is never sent again on its own";
            const auto shown = alerts();
            if (*c.shown) {
                ASSERT_EQ(shown.size(), 1u);
                EXPECT_EQ(shown[0]->alertContentLabel()->text(), c.shown);
            } else {
                EXPECT_TRUE(shown.empty());
            }
            EXPECT_EQ(AppGlobalData::shareAppGlobalData()->user()->userCoin(), 25);
            EXPECT_EQ(r->comic()->chapterList()[1]->is_view(), 0);
            EXPECT_EQ(r->comic()->chapterList()[1]->buyed(), 0);
            EXPECT_EQ(r->chapterId(), chapterIdOf(0));
            EXPECT_EQ(window->viewWithTag(AppDelegate::kBusyHUDTag), nullptr);
            // Nothing is left waiting: the next tap asks the service again.
            clearScreen();
            r->alertButton(tags.coin, 1);
            EXPECT_TRUE(runUntil([&] { return buys > asked && !r->isBuying(); }));
            clearScreen();
            closeReader();
        }
    }
}

TEST_F(ReaderFlowTest, AStripPurchaseOnTheLastChapterStaysInsideTheList) {
    isVip = 1;
    serve([&] { chapters = {readertest::pagesOnly(3), served(2, 0, 10, 0)}; });
    lockChapter(1);
    login(40);
    service.on("GET", "/v3/app/ios/phone/buyChapter/buy", [](const kuvtest::RecordedRequest&) {
        return kuvtest::Reply::json(R"({"code":1,"data":{"stateCode":1,"message":"ok"}})");
    });
    auto r = open(Kind::Strip, 0, pageIdOf(0, 1));
    // The VIP purchase's return while the last chapter is on screen: the chapter itself, not one past it.
    r->setChapter(r->comic()->chapterList()[1]);
    strip->success();
    EXPECT_EQ(r->comic()->chapterList()[1]->is_view(), 1);
    EXPECT_EQ(r->chapterId(), chapterIdOf(1));
    // The chapters are asked for again (the purchase emptied their cached replies); their reports
    // come before the next step, which they would otherwise rebuild behind its back.
    ASSERT_TRUE(runUntil([] { return platform::HttpClient::activeTransferCount() == 0; }, 20));
    platform::RunLoop::main().runPending();
    // The gate of an empty index does nothing.
    strip->resetVerticalImages();
    r->setComic(nullptr);
    strip->checkFirstPageOrNetWork();
    EXPECT_EQ(outcome(), "nothing");
}

// ---- Closing -----------------------------------------------------------------------------------------------------

TEST_F(ReaderFlowTest, ClosingSavesThePositionAndTheRecentReadAndQueuesTheLog) {
    serve([&] { chapters = {readertest::pagesOnly(4), readertest::pagesOnly(4)}; });
    for (Kind kind : {Kind::Strip, Kind::Paged}) {
        SCOPED_TRACE(nameOf(kind));
        login(0);
        platform::files::removeFile(PersistenceManager::comicReadHistory());
        auto r = open(kind, 1, pageIdOf(1, 2));
        app->setIsComicReadPage(true);
        int finishSyncs = 0;
        kFinishSync.observe(r, [&] { ++finishSyncs; });
        auto queue = db_->backgroundTaskQueue();
        r->backPreviousPage();
        EXPECT_EQ(finishSyncs, 1);  // at once
        ASSERT_TRUE(runUntil([&] { return queue->operationCount() == 0 && finishSyncs == 2; }));
        EXPECT_TRUE(runUntil([&] { return !r->presentingViewController(); }));
        settle();
        auto pos = position();
        ASSERT_TRUE(pos);
        EXPECT_EQ(pos->chapterId(), chapterIdOf(1));
        EXPECT_EQ(pos->pageId(), pageIdOf(1, 2));
        std::shared_ptr<RecentReadInfo> record;
        for (const auto& rec : recent())
            if (rec->comicId() == comicId) record = rec;
        ASSERT_TRUE(record);
        EXPECT_EQ(record->pageIndex(), 6);  // the flat index: 4 pages before, then the third page
        // The page-read log holds the page (a close that made the log sends nothing).
        platform::waitForPoolIdle(10);
        Value log = PersistenceManager::loadValueWithKey_fromFile("readHis", PersistenceManager::comicReadHistory());
        EXPECT_EQ(log["m" + comicId]["lr"].stringValue(), chapterIdOf(1) + "_" + pageIdOf(1, 2));
        // The reader-on-screen flag and the hidden status bar go with the reader.
        EXPECT_FALSE(app->isComicReadPage());
        EXPECT_FALSE(Application::sharedApplication().isStatusBarHidden());
        NotificationCenter::defaultCenter().removeObserver(r.get());
        reader.reset();
        strip.reset();
        paged.reset();
    }
}

TEST_F(ReaderFlowTest, CancellingAPagedLoginOrVipPromptClosesThroughTheSavingPath) {
    isVip = 3;
    for (long tag : {8000L, 8888L, 10000L, 0L}) {
        SCOPED_TRACE(tag);
        serveChapters({readertest::pagesOnly(3), readertest::pagesOnly(3)});
        auto r = open(Kind::Paged, 0, pageIdOf(0, 1));
        r->alertButton(tag, 0);
        ASSERT_TRUE(runUntil([&] { return db_->backgroundTaskQueue()->operationCount() == 0 && position(); }));
        EXPECT_EQ(position()->pageId(), pageIdOf(0, 1));
        EXPECT_TRUE(runUntil([&] { return !r->presentingViewController(); }));
        reader.reset();
        paged.reset();
        onWorker([&] {});
        for (const auto& o : onDisk("ReadHistory")) (void)o;
        db_->backgroundTaskQueue()->waitUntilAllOperationsAreFinished();
    }
}

// The application's end (the window closed, a stop) goes through the background: either reader keeps
// its position and its recent read there, without the close's dictionary, and stays open.
TEST_F(ReaderFlowTest, TheApplicationsEndKeepsEitherReadersPositionWithoutTheDictionary) {
    serve([&] { chapters = {readertest::pagesOnly(5), readertest::pagesOnly(5)}; });
    for (Kind kind : {Kind::Strip, Kind::Paged}) {
        SCOPED_TRACE(nameOf(kind));
        auto& application = activeApplication();
        auto r = open(kind, 1, pageIdOf(1, 2));
        EXPECT_TRUE(application.endLifeCycle(10));
        ASSERT_TRUE(position()) << "the end did not wait for the position";
        EXPECT_EQ(position()->chapterId(), chapterIdOf(1));
        EXPECT_EQ(position()->pageId(), pageIdOf(1, 2));
        std::shared_ptr<RecentReadInfo> record;
        for (const auto& rec : recent())
            if (rec->comicId() == comicId) record = rec;
        ASSERT_TRUE(record);
        EXPECT_EQ(record->pageIndex(), 2);  // the page's own index: the flat-index dictionary is the close's
        EXPECT_TRUE(r->presentingViewController());  // still reading
        activeApplication();  // no later case starts from an ended one
    }
}

// A person wheels the strip on and leaves at once, before the strip has come to rest (Escape, or the
// window closed): the place kept is the page on screen, not the one the labels last showed.
TEST_F(ReaderFlowTest, LeavingTheStripWhileTheWheelStillMovesItKeepsThePageOnScreen) {
    serve([&] { chapters = {readertest::pagesOnly(6), readertest::pagesOnly(6)}; });
    const Point middle = Screen::mainScreen().bounds().center();
    for (bool end : {false, true}) {
        SCOPED_TRACE(end ? "the application's end" : "Escape");
        auto& application = activeApplication();
        open(Kind::Strip, 0, ReadComicManager::kFirstPage);
        ASSERT_EQ(strip->currentTotalIndex(), 0);
        // One quick burst, with no rest between its notches nor before leaving.
        while (strip->currentTotalIndex() < 3) ASSERT_TRUE(screenInput.wheel(middle, {0, 60}));
        ASSERT_TRUE(strip->scrollView()->isDragging()) << "the wheel is still on the move";
        const int64_t onScreen = strip->currentTotalIndex();
        if (end) {
            EXPECT_TRUE(application.endLifeCycle(10));
        } else {
            EXPECT_TRUE(screenInput.key(InputKey::Escape));
        }
        ASSERT_TRUE(runUntil([&] { return db_->backgroundTaskQueue()->operationCount() == 0 && position(); }));
        EXPECT_EQ(position()->chapterId(), chapterIdOf(0));
        EXPECT_EQ(position()->pageId(), pageIdOf(0, int(onScreen)));
        activeApplication();
        closeReader();
        db_->backgroundTaskQueue()->waitUntilAllOperationsAreFinished();
    }
}

// The place reaches the store as the person reads, with the reader still open: a kill, a crash or a
// power cut then loses at most the last few seconds, not every page since the reader opened. Pages
// turned in quick succession make one save, not one each.
TEST_F(ReaderFlowTest, EitherReaderSavesThePlaceAsThePersonReadsWithoutClosing) {
    serve([&] { chapters = {readertest::pagesOnly(6), readertest::pagesOnly(6)}; });
    const Point middle = Screen::mainScreen().bounds().center();
    for (Kind kind : {Kind::Strip, Kind::Paged}) {
        SCOPED_TRACE(nameOf(kind));
        activeApplication();
        auto r = open(kind, 0, pageIdOf(0, 0));
        auto queue = db_->backgroundTaskQueue();
        // Read on a few pages, each left to settle.
        int64_t at = 0;
        for (int turn = 0; turn < 3; ++turn) {
            if (kind == Kind::Paged) {
                // A turn by the keyboard, as a person makes it; the page is the reader's once it rests.
                // (refused, and nothing turned, while the loading mascot is still in front)
                ASSERT_TRUE(runUntil([&] { return screenInput.key(InputKey::Right); }));
                ASSERT_TRUE(runUntil([&] { return r->page() && r->page()->index() == turn + 1; }));
                runUntil([] { return false; }, 0.3);
                at = r->page()->index();
            } else {
                const int64_t from = strip->currentTotalIndex();
                ASSERT_TRUE(runUntil([&] {
                    screenInput.wheel(middle, {0, 60});
                    return strip->currentTotalIndex() > from;
                }));
                ASSERT_TRUE(runUntil([&] { return !strip->scrollView()->isDragging() && !strip->scrollView()->isDecelerating(); }));
                at = strip->currentTotalIndex();
            }
        }
        ASSERT_GT(at, 0);
        ASSERT_LT(at, 6);
        // The place and the recent read reach the file within the save's interval and the settling
        // delay, while the reader stays open.
        auto recentPage = [&] {
            for (const auto& rec : recent())
                if (rec->comicId() == comicId) return rec->pageId();
            return std::string("none");
        };
        EXPECT_TRUE(runUntil([&] { return position() && position()->pageId() == pageIdOf(0, int(at)); },
                             ReaderController::kPlaceSaveSeconds + 5))
            << "the place read was not saved while reading; stored: " << (position() ? position()->pageId() : "none");
        EXPECT_TRUE(runUntil([&] { return recentPage() == pageIdOf(0, int(at)); }, 5)) << recentPage();
        EXPECT_TRUE(r->presentingViewController());  // still reading
        closeReader();
        queue->waitUntilAllOperationsAreFinished();
    }
}

// A reader closed just before the program stops: its history tasks wait behind other work of the
// store's queue, and the application's end waits for them rather than end with them unrun.
TEST_F(ReaderFlowTest, TheEndWaitsForTheHistoryOfAReaderClosedJustBefore) {
    serve([&] { chapters = {readertest::pagesOnly(4), readertest::pagesOnly(4)}; });
    for (Kind kind : {Kind::Strip, Kind::Paged}) {
        SCOPED_TRACE(nameOf(kind));
        auto& application = activeApplication();
        auto r = open(kind, 1, pageIdOf(1, 3));
        auto queue = db_->backgroundTaskQueue();
        queue->setSuspended(true);  // a synchronisation running ahead of them
        r->backPreviousPage();
        platform::dispatchAfter(0.3, [queue] { queue->setSuspended(false); });
        EXPECT_TRUE(application.endLifeCycle(10));
        auto atEnd = position();
        ASSERT_TRUE(atEnd) << "the end came before the position was stored";
        EXPECT_EQ(atEnd->pageId(), pageIdOf(1, 3));
        ASSERT_TRUE(runUntil([&] { return queue->operationCount() == 0; }));
        activeApplication();  // no later case starts from an ended one
    }
}

// Sent to the background while the store's queue is busy (a synchronisation ahead of the place's save),
// either reader's place is in the file by the time the application says its saves are written: it holds
// its background time until then, since a process in the background may be ended without a word.
TEST_F(ReaderFlowTest, TheBackgroundIsHeldUntilThePlaceReadIsInTheFile) {
    serve([&] { chapters = {readertest::pagesOnly(4), readertest::pagesOnly(4)}; });
    for (Kind kind : {Kind::Strip, Kind::Paged}) {
        SCOPED_TRACE(nameOf(kind));
        auto& application = activeApplication();
        auto queue = db_->backgroundTaskQueue();
        queue->setSuspended(true);  // busy with other work from before the reader opened
        open(kind, 1, pageIdOf(1, 3));
        int written = 0;
        const uint64_t token = NotificationCenter::defaultCenter().addObserver(
            kApplicationBackgroundSavesWrittenNotification, [&](const Notification&) { ++written; });
        const size_t tasksBefore = application.activeBackgroundTaskCount();

        application.simulateEnterBackground();
        EXPECT_EQ(written, 0);
        EXPECT_TRUE(application.isWritingBackgroundSaves());
        EXPECT_EQ(application.activeBackgroundTaskCount(), tasksBefore + 2);  // the delegate's and the saves'
        EXPECT_FALSE(position());
        platform::dispatchAfter(0.3, [queue] { queue->setSuspended(false); });
        ASSERT_TRUE(runUntil([&] { return written == 1; })) << "the saves were never told written";
        // Read at once, as the next process would after an unseen end.
        auto kept = position();
        ASSERT_TRUE(kept) << "told written before the place reached the file";
        EXPECT_EQ(kept->chapterId(), chapterIdOf(1));
        EXPECT_EQ(kept->pageId(), pageIdOf(1, 3));
        EXPECT_FALSE(application.isWritingBackgroundSaves());
        EXPECT_EQ(application.activeBackgroundTaskCount(), tasksBefore + 1);  // the delegate's goes on

        NotificationCenter::defaultCenter().removeToken(token);
        application.simulateEnterForeground();
        closeReader();
        ASSERT_TRUE(runUntil([&] { return queue->operationCount() == 0; }));
    }
}

// The shelf row names the chapter last read, in either reader: read on across a chapter's end, then left
// by Escape, the row read back from the store names the later chapter; it only rises (ids compare as
// numbers), a row of a comic put on the shelf unread takes the first chapter read, and reaching the newest
// chapter clears the row's update marks.
TEST_F(ReaderFlowTest, EitherReaderSetsTheShelfsLastReadChapterToTheOneReadLast) {
    serve([&] { chapters = {readertest::pagesOnly(3), readertest::pagesOnly(3), readertest::pagesOnly(3)}; });
    auto shelf = AppGlobalData::shareAppGlobalData()->bookshelfManager();
    const Point middle = Screen::mainScreen().bounds().center();
    struct Step {
        int opened;
        bool readOn;  // on into the next chapter before leaving
        const char* latest;
        const char* name;
        bool marksCleared;
    };
    for (Kind kind : {Kind::Strip, Kind::Paged}) {
        SCOPED_TRACE(nameOf(kind));
        // Put on the shelf before it was read.
        shelveAComicOfItsOwn([](Bookshelf1& row) {
            row.isHasUpdate = true;
            row.isNotRead = true;
        });
        // An earlier chapter read again is the place to continue from: the row names it.
        for (const Step& step : {Step{0, true, "1001", "第2话", false}, Step{0, false, "1000", "第1话", false},
                                 Step{2, false, "1002", "第3话", true}, Step{1, false, "1001", "第2话", true}}) {
            SCOPED_TRACE(std::to_string(step.opened) + (step.readOn ? " read on" : ""));
            auto r = presentReader(kind, step.opened, std::string(ReadComicManager::kFirstPage));
            ASSERT_TRUE(runUntil([&] { return r->page() && r->chapterId() == chapterIdOf(step.opened); }));
            if (step.readOn) {
                ASSERT_TRUE(runUntil(
                    [&] {
                        if (r->chapterId() == chapterIdOf(step.opened + 1)) return true;
                        if (kind == Kind::Strip) {
                            if (!strip->scrollView()->isDragging()) screenInput.wheel(middle, {0, 120});
                        } else if (!paged->comicViewManager()->scrollView()->isDecelerating()) {
                            screenInput.key(InputKey::Right);
                        }
                        return false;
                    },
                    20));
            }
            ASSERT_TRUE(leaveByEscape());
            // The shelf as its page fetches it: read again from the store.
            shelf->getAllBookshelfFromDB();
            auto now = shelf->getBookshelfWithComicId(comicId);
            ASSERT_TRUE(now);
            EXPECT_EQ(now->latestReadChapterId, step.latest);
            EXPECT_EQ(now->latestReadChapterName, step.name);
            EXPECT_EQ(!now->isHasUpdate && !now->isNotRead, step.marksCleared);
        }
    }
}

// The shelf's list holds its rows as last read from the store; a sync that merged the service's shelf
// changes the stored row before the list is read again. A reader naming its place then changes only the
// fields of the place read on the row as stored: the newer chapter the sync brought stays, in either reader.
TEST_F(ReaderFlowTest, EitherReaderNamesItsPlaceOnTheStoredShelfRowKeepingWhatASyncChangedThere) {
    serve([&] { chapters = {readertest::pagesOnly(3), readertest::pagesOnly(3), readertest::pagesOnly(3)}; });
    auto shelf = AppGlobalData::shareAppGlobalData()->bookshelfManager();
    for (Kind kind : {Kind::Strip, Kind::Paged}) {
        SCOPED_TRACE(nameOf(kind));
        shelveAComicOfItsOwn([](Bookshelf1& row) {
            row.latestUpdateChapterId = "1001";
            row.latestUpdateChapterName = "第2话";
        });
        ASSERT_TRUE(shelf->getBookshelfWithComicId(comicId));  // listed as stored now
        // The sync's merge, the list not read again since.
        auto stored = db_->inMainGetBookTmpShelfWithComicId(Value(comicId));
        ASSERT_TRUE(stored);
        stored->setLatestUpdateChapterId("1009");
        stored->setLatestUpdateChapterName("第10话 \"新\"");
        stored->setIsHasUpdate(true);
        settle();

        auto r = presentReader(kind, 1, std::string(ReadComicManager::kFirstPage));
        ASSERT_TRUE(runUntil([&] { return r->page() && r->chapterId() == chapterIdOf(1); }));
        ASSERT_TRUE(leaveByEscape());
        auto now = db_->inMainGetBookTmpShelfWithComicId(Value(comicId));
        ASSERT_TRUE(now);
        EXPECT_EQ(now->latestReadChapterId(), chapterIdOf(1));
        EXPECT_EQ(now->latestReadChapterName(), "第2话");
        EXPECT_EQ(now->latestUpdateChapterId(), "1009");
        EXPECT_EQ(now->latestUpdateChapterName(), "第10话 \"新\"");
        EXPECT_TRUE(now->isHasUpdate());
    }
}

// ---- Bookmarks ---------------------------------------------------------------------------------------------------

TEST_F(ReaderFlowTest, BookmarksAreAddedListedJumpedToAndDeleted) {
    serve([&] { chapters = {readertest::pagesOnly(4), readertest::pagesOnly(4)}; });
    for (Kind kind : {Kind::Strip, Kind::Paged}) {
        SCOPED_TRACE(nameOf(kind));
        auto r = open(kind, 1, pageIdOf(1, 3));
        r->addBookmark();
        EXPECT_EQ(notices().back(), "书签添加成功");
        r->addBookmark();
        EXPECT_EQ(notices().back(), "书签已经存在");
        ASSERT_EQ(db_->getBookmarkWithComic(comicId)->size(), 1u);
        // Listed in the panel, whose row jumps back to the page.
        r->popUpBookmarkView();
        auto panel = r->bookMarkMag();
        ASSERT_TRUE(panel);
        auto table = panel->bookmarkTableView();
        ASSERT_TRUE(table);
        EXPECT_EQ(table->tableView_numberOfRowsInSection(*table, 0), 1);
        if (kind == Kind::Strip) strip->quickTurnPage(0);
        else paged->quickTurnPage(0);
        ASSERT_TRUE(runUntil([&] { return r->pageId() == pageIdOf(1, 0); }));
        table->tableView_didSelectRowAtIndexPath(*table, IndexPath::forRow_inSection(0, 0));
        ASSERT_TRUE(runUntil([&] { return r->page() && r->pageId() == pageIdOf(1, 3); }));
        // Deleted with a swipe.
        table->tableView_commitEditingStyle_forRowAtIndexPath(*table, TableViewCellEditingStyle::Delete, IndexPath::forRow_inSection(0, 0));
        settle();
        EXPECT_TRUE(db_->getBookmarkWithComic(comicId)->empty());
        closeReader();
    }
}

TEST_F(ReaderFlowTest, TheBookmarkCheckLetsAChapterOpenedInTheApplicationThrough) {
    isVip = 1;
    serve([&] { chapters = {readertest::pagesOnly(3), served(2, 0, 10, 1), served(2, 0, 10, 0)}; });
    login(0);
    for (Kind kind : {Kind::Strip, Kind::Paged}) {
        SCOPED_TRACE(nameOf(kind));
        auto r = open(kind, 0, pageIdOf(0, 0));
        for (const auto& a : alerts()) a->removeFromSuperview();
        EXPECT_TRUE(r->checkBookMark(chapterIdOf(1)));   // bought in the application: is_view 1
        EXPECT_FALSE(r->checkBookMark(chapterIdOf(2)));  // not bought
        ASSERT_FALSE(alerts().empty());
        EXPECT_EQ(alerts().back()->alertContentLabel()->text(), "这是收费章节,请到网站购买");
        EXPECT_TRUE(r->checkBookMark(std::string("999")));  // no longer in the comic
        closeReader();
    }
}

// ---- Brightness and the chapter popup -----------------------------------------------------------------------------

TEST_F(ReaderFlowTest, TheBrightnessPanelChangesAndKeepsTheValue) {
    UserConfig::shareUserConfigInstance()->setLuminanceValue(0.2);
    for (Kind kind : {Kind::Strip, Kind::Paged}) {
        SCOPED_TRACE(nameOf(kind));
        auto r = open(kind, 0, pageIdOf(0, 0));
        r->popUpLuminanceView();
        auto panel = r->luminanceView1();
        ASSERT_TRUE(panel);
        EXPECT_NEAR(panel->slider()->value(), 0.8, 1e-6);
        panel->slider()->setValue(0.7);
        panel->slider()->sendActionsForControlEvents(kControlEventValueChanged);
        EXPECT_NEAR(r->luminanceView()->alpha(), 0.3, 1e-6);
        EXPECT_NEAR(UserConfig::shareUserConfigInstance()->luminanceValue(), 0.3, 1e-6);
        panel->maskButton()->sendActionsForControlEvents(kControlEventTouchUpInside);
        EXPECT_FALSE(panel->luminanceView()->superview());
        // Opened again, the slider stands where it was left.
        r->popUpLuminanceView();
        EXPECT_NEAR(r->luminanceView1()->slider()->value(), 0.7, 1e-6);
        closeReader();
        UserConfig::shareUserConfigInstance()->setLuminanceValue(0.2);
    }
}

// Every brightness slider (both readers' panel and the settings page) stops short of a black page at its
// lowest, and a darker value stored before is held to the same floor.
TEST_F(ReaderFlowTest, EveryBrightnessSliderStopsShortOfABlackPage) {
    struct Opened {
        std::shared_ptr<platform::Slider> slider;
        std::function<double()> shownDimming;  // the alpha of the black the page is seen through
        std::function<void()> close;
    };
    const std::vector<std::pair<const char*, std::function<Opened()>>> sliders = {
        {"strip reader", [&] {
             auto r = open(Kind::Strip, 0, pageIdOf(0, 0));
             r->popUpLuminanceView();
             return Opened{r->luminanceView1()->slider(), [r] { return r->luminanceView()->alpha(); },
                           [&] { closeReader(); }};
         }},
        {"paged reader", [&] {
             auto r = open(Kind::Paged, 0, pageIdOf(0, 0));
             r->popUpLuminanceView();
             return Opened{r->luminanceView1()->slider(), [r] { return r->luminanceView()->alpha(); },
                           [&] { closeReader(); }};
         }},
        {"settings page", [&] {
             auto page = AutoAdjustLuminanceController::init();
             page->view();
             return Opened{page->slider(), [page] { return page->adjustLuminanceView()->backgroundColor().a; },
                           [page] { page->viewDidDisappear(false); }};
         }},
    };
    for (const auto& [name, openSlider] : sliders) {
        SCOPED_TRACE(name);
        UserConfig::shareUserConfigInstance()->setLuminanceValue(1.0);  // stored before the floor
        Opened o = openSlider();
        ASSERT_TRUE(o.slider);
        EXPECT_NEAR(o.slider->value(), UserConfig::kLowestBrightness, 1e-6);
        EXPECT_LE(o.shownDimming(), UserConfig::kMaxDimming + 1e-6);
        o.slider->setValue(0);
        o.slider->sendActionsForControlEvents(kControlEventValueChanged);
        EXPECT_NEAR(o.slider->value(), UserConfig::kLowestBrightness, 1e-6);
        EXPECT_LE(o.shownDimming(), UserConfig::kMaxDimming + 1e-6);
        o.close();
        EXPECT_NEAR(UserConfig::shareUserConfigInstance()->luminanceValue(), UserConfig::kMaxDimming, 1e-6);
    }
}

TEST_F(ReaderFlowTest, TheChapterPopupJumpsToAChapter) {
    serve([&] { chapters = {readertest::pagesOnly(3), readertest::pagesOnly(3), readertest::pagesOnly(3)}; });
    auto status = AppGlobalData::shareAppGlobalData()->appStatus();
    for (Kind kind : {Kind::Strip, Kind::Paged}) {
        SCOPED_TRACE(nameOf(kind));
        status->setShowComicGuideCount(0);
        auto r = open(kind, 0, pageIdOf(0, 1));
        ASSERT_TRUE(runUntil([&] { return status->showComicGuideCount() == 1; }));
        r->menuView()->catalogueBtnClick();
        auto panel = r->chapterManager();
        ASSERT_TRUE(panel);
        ASSERT_TRUE(runUntil([&] { return panel->chapterList().size() == 3 && notices().empty(); }));
        panel->catalogueTableView()->layoutIfNeeded();
        panel->catalogueTableView()->simulateSelectRowAtIndexPath(IndexPath::forRow_inSection(2, 0));
        // Opened at its first page (the strip then stands where its short pages put the reading line).
        EXPECT_TRUE(runUntil([&] {
            return r->page() && r->chapterId() == chapterIdOf(2) &&
                   (kind == Kind::Strip || r->page()->pageId() == pageIdOf(2, 0));
        }));
        // The jump is no new first use: the guide seen at the opening does not come back.
        EXPECT_FALSE(runUntil([&] { return status->showComicGuideCount() != 1; }, 1.0));
        size_t guides = 0;
        for (const auto& v : r->view()->subviews()) guides += std::dynamic_pointer_cast<GuideView>(v) != nullptr;
        EXPECT_LE(guides, 1u);
        closeReader();
    }
}

// A person reads on into a chapter (the wheel or → page by page, or the menu's slider), opens the chapter
// list from the menu and picks the next chapter by clicks through the window's hit test: the chapter opens
// at its first page, not at the page number read before, in either reader.
TEST_F(ReaderFlowTest, AChapterPickedFromTheListAfterReadingOnOpensAtItsFirstPage) {
    serve([&] { chapters = {readertest::pagesOnly(6), readertest::pagesOnly(6), readertest::pagesOnly(6)}; });
    const Point middle = Screen::mainScreen().bounds().center();
    struct Case {
        Kind kind;
        bool slider;
    };
    for (const Case& c : {Case{Kind::Strip, false}, Case{Kind::Strip, true}, Case{Kind::Paged, false},
                          Case{Kind::Paged, true}}) {
        SCOPED_TRACE(std::string(nameOf(c.kind)) + (c.slider ? ", slider" : ", page by page"));
        auto r = open(c.kind, 0, ReadComicManager::kFirstPage);
        auto position = [&] { return r->menuView()->pagePercent()->text(); };
        if (c.slider) {
            auto slider = r->menuView()->turnPageSlider();
            slider->setValue(3);
            slider->sendActionsForControlEvents(kControlEventTouchUpInside);
        }
        // On to the fourth page: the strip's labels follow the wheel once the strip rests.
        ASSERT_TRUE(runUntil(
            [&] {
                if (position() == "4/6") return true;
                if (c.slider) return false;
                if (c.kind == Kind::Strip) {
                    if (!strip->scrollView()->isDragging()) screenInput.wheel(middle, {0, 60});
                } else if (!paged->comicViewManager()->scrollView()->isDecelerating() && position() < "4/6") {
                    screenInput.key(InputKey::Right);
                }
                return false;
            },
            20))
            << position();
        ASSERT_TRUE(runUntil([&] { return r->page() && r->page()->pageId() == pageIdOf(0, 3); })) << position();
        // The turn comes to rest before the person reaches for the menu.
        auto& moving = c.kind == Kind::Strip ? *strip->scrollView() : *paged->comicViewManager()->scrollView();
        ASSERT_TRUE(runUntil([&] { return !moving.isDragging() && !moving.isDecelerating(); }));
        // Between the service's answers only this thread moves the reader: there its time is the loop's
        // own clock, each step given its full time however busy the machine.
        waitForLoaders();
        RunLoop::main().useManualClock();
        RunLoop::main().advance(0.5);

        clickAt(middle);  // the menu
        ASSERT_TRUE(advanceUntil([&] { return !r->currentMenuViewShowState(); }));
        RunLoop::main().advance(0.5);  // its bars slide in
        RunLoop::main().useRealClock();  // the list comes from the service
        clickOn(r->menuView()->chapterBtn());
        auto panel = r->chapterManager();
        ASSERT_TRUE(panel);
        ASSERT_TRUE(runUntil([&] { return panel->chapterList().size() == 3 && notices().empty(); }))
            << panel->chapterList().size() << " rows, notices " << testing::PrintToString(notices());
        RunLoop::main().useManualClock();
        RunLoop::main().advance(0.5);  // the panel slides in
        RunLoop::main().useRealClock();  // the chapter comes from the service
        auto table = panel->catalogueTableView();
        table->layoutIfNeeded();
        long row = -1;
        for (size_t i = 0; i < panel->chapterList().size(); ++i)
            if (panel->chapterList()[i]->chapterId() == chapterIdOf(1)) row = long(i);
        ASSERT_GE(row, 0);
        clickOn(table->cellForRowAtIndexPath(IndexPath::forRow_inSection(row, 0)));

        // The chapter's reply is in once the reader is at one of its pages (the paged reader names the
        // chapter before).
        auto inChapter = [&] {
            if (r->chapterId() != chapterIdOf(1) || !r->page()) return false;
            for (int p = 0; p < 6; ++p)
                if (r->page()->pageId() == pageIdOf(1, p)) return true;
            return false;
        };
        ASSERT_TRUE(runUntil(inChapter, 20)) << position();
        // Once the reader has settled (its pictures in, what it put off done) it stands at the chapter's
        // first page.
        waitForLoaders();
        RunLoop::main().useManualClock();
        RunLoop::main().advance(1.5);
        EXPECT_EQ(position(), "1/6");
        ASSERT_TRUE(r->page());
        EXPECT_EQ(r->page()->pageId(), pageIdOf(1, 0));
        if (c.kind == Kind::Strip) EXPECT_EQ(strip->currentTotalIndex(), 6);
        else EXPECT_EQ(paged->comicViewManager()->centerPhotoIndex(), paged->currentPageIndex());
        RunLoop::main().useRealClock();
        closeReader();
    }
}

// The paged reader asks for its chapter as it opens, while the comic's detail is on its way too, and the
// detail comes first. The person turns on and opens the menu as soon as the chapter shows: nothing that
// comes afterwards takes them back to the first page or closes the menu, and the chapter is asked once.
TEST_F(ReaderFlowTest, NoLateAnswerForTheChapterOnScreenUndoesWhereThePersonTurnedOrTheMenuTheyOpened) {
    serve([&] { chapters = {readertest::pagesOnly(6), readertest::pagesOnly(6)}; });
    closeReader();
    serve([&] { comicId = std::to_string(300 + serial_++); });
    // The first ask for the chapter is answered once the reader knows the comic; any later one once the
    // person has turned and opened the menu.
    std::promise<void> firstGate, laterGate;
    auto first = firstGate.get_future().share();
    auto later = laterGate.get_future().share();
    auto asked = std::make_shared<std::atomic<int>>(0);
    service.on("GET", "/v3/app/ios/phone/comic/chapter", [this, first, later, asked](const kuvtest::RecordedRequest& q) {
        if (q.param("chapter_id") == chapterIdOf(0)) (asked->fetch_add(1) == 0 ? first : later).wait_for(std::chrono::seconds(30));
        return servedChapter(q);
    });
    struct Release {  // whatever happens, the service's threads are let go
        std::promise<void>& a;
        std::promise<void>& b;
        ~Release() {
            for (auto* p : {&a, &b}) try { p->set_value(); } catch (const std::future_error&) {}
        }
    } release{firstGate, laterGate};

    UserConfig::shareUserConfigInstance()->setIsJuanZhiModel(false);
    auto r = paged = std::make_shared<ReadHomePageController2>();
    r->setComicId(comicId);
    r->setChapterId(chapterIdOf(0));
    r->setPageId(ReadComicManager::kFirstPage);
    root->presentViewController(r, false);
    reader = r;
    ASSERT_TRUE(runUntil([&] { return r->readComicManager() && r->readComicManager()->comic(); }));
    firstGate.set_value();
    ASSERT_TRUE(runUntil([&] { return r->page() && paged->comicViewManager()->pageViewAt(paged->currentPageIndex()); }));

    auto position = [&] { return r->menuView()->pagePercent()->text(); };
    auto slider = r->menuView()->turnPageSlider();
    slider->setValue(3);
    slider->sendActionsForControlEvents(kControlEventTouchUpInside);
    ASSERT_TRUE(runUntil([&] { return position() == "4/6" && r->page() && r->page()->pageId() == pageIdOf(0, 3); }))
        << position();
    waitForLoaders();
    RunLoop::main().useManualClock();
    RunLoop::main().advance(0.5);
    clickAt(Screen::mainScreen().bounds().center());
    ASSERT_TRUE(advanceUntil([&] { return !r->currentMenuViewShowState(); }));
    RunLoop::main().advance(0.5);
    RunLoop::main().useRealClock();

    laterGate.set_value();
    ASSERT_TRUE(runUntil([] { return platform::HttpClient::activeTransferCount() == 0; }, 20));
    RunLoop::main().runUntil([] { return false; }, 0.5);
    EXPECT_EQ(position(), "4/6");
    ASSERT_TRUE(r->page());
    EXPECT_EQ(r->page()->pageId(), pageIdOf(0, 3));
    EXPECT_FALSE(r->currentMenuViewShowState()) << "the menu the person opened was closed";
    EXPECT_EQ(asked->load(), 1) << "the chapter was asked for again while its first answer was on the way";
}

// ---- The menus' buttons ---------------------------------------------------------------------------------------------

TEST_F(ReaderFlowTest, EveryMenuButtonReachesItsReader) {
    for (Kind kind : {Kind::Strip, Kind::Paged}) {
        SCOPED_TRACE(nameOf(kind));
        auto r = open(kind, 0, pageIdOf(0, 1));
        auto menu = r->menuView();
        menu->adjustLuminanceBtnClick();
        EXPECT_TRUE(r->luminanceView1());
        menu->myBookmarkBtnClick();
        EXPECT_TRUE(r->bookMarkMag());
        menu->addBookmarkBtnClick();
        // One bookmark, of the page on screen.
        const auto marks = db_->getBookmarkWithComic(comicId);
        ASSERT_TRUE(marks);
        ASSERT_EQ(marks->size(), 1u);
        EXPECT_EQ(marks->front()->chapterId(), chapterIdOf(0));
        EXPECT_EQ(marks->front()->pageId(), pageIdOf(0, 1));
        // The answer stays a moment, long enough to be read.
        auto answered = [&] {
            for (const auto& v : r->view()->subviews())
                if (auto hud = std::dynamic_pointer_cast<ProgressHUD>(v); hud && hud->labelText() == "书签添加成功") return true;
            return false;
        };
        ASSERT_TRUE(answered());
        EXPECT_FALSE(runUntil([&] { return !answered(); }, 1.0));
        menu->helpBtnClick();
        EXPECT_TRUE(r->currentMenuViewShowState());
        bool guide = false;
        for (const auto& v : r->view()->subviews()) guide = guide || std::dynamic_pointer_cast<GuideView>(v);
        EXPECT_TRUE(guide);
        menu->backBtnClick();
        EXPECT_TRUE(runUntil([&] { return !r->presentingViewController(); }));
        reader.reset();
        strip.reset();
        paged.reset();
        for (const auto& b : db_->getBookmark()) db_->deleteBookmark(b);
    }
}

TEST_F(ReaderFlowTest, BothReadersTurnOnlyAsTheirReadingOrientationAllows) {
    auto config = UserConfig::shareUserConfigInstance();
    for (Kind kind : {Kind::Strip, Kind::Paged}) {
        SCOPED_TRACE(nameOf(kind));
        std::shared_ptr<ReaderController> r;
        if (kind == Kind::Strip) r = std::make_shared<ReelReadViewController2>();
        else r = std::make_shared<ReadHomePageController2>();
        config->setIsVerticalScreen(true);
        EXPECT_TRUE(r->shouldAutorotate());
        EXPECT_EQ(r->supportedInterfaceOrientations(), unsigned(kInterfaceOrientationMaskPortrait));
        EXPECT_EQ(r->preferredInterfaceOrientationForPresentation(), InterfaceOrientation::Portrait);
        config->setIsVerticalScreen(false);
        EXPECT_EQ(r->supportedInterfaceOrientations(), unsigned(kInterfaceOrientationMaskLandscape));
        EXPECT_EQ(r->preferredInterfaceOrientationForPresentation(), InterfaceOrientation::LandscapeRight);
    }
    config->setIsVerticalScreen(true);
}

// The pages under a reader read in landscape are laid out upright: closing either reader turns the
// screen back, or they would stay sideways and blank. The desktop's Escape (the generic way back)
// leaves through the reader's own back, so it saves the position too.
TEST_F(ReaderFlowTest, ClosingAReaderReadInLandscapeTurnsTheScreenUpright) {
    serve([&] { chapters = {readertest::pagesOnly(2)}; });
    auto config = UserConfig::shareUserConfigInstance();
    for (bool escape : {false, true}) {
        for (Kind kind : {Kind::Strip, Kind::Paged}) {
            SCOPED_TRACE(std::string(nameOf(kind)) + (escape ? " by Escape" : " by its back"));
            config->setIsVerticalScreen(false);
            auto r = open(kind, 0, pageIdOf(0, 1));
            app->setIsComicReadPage(true);
            ASSERT_TRUE(runUntil([&] { return Screen::mainScreen().landscape(); }));
            auto queue = db_->backgroundTaskQueue();
            if (escape)
                EXPECT_TRUE(platform::goBackOnTopScreen());
            else
                r->backPreviousPage();
            EXPECT_TRUE(runUntil([&] { return !r->presentingViewController() && queue->operationCount() == 0; }));
            // The turn back ends with the dismissal's animation, which a loaded machine may draw late.
            EXPECT_TRUE(runUntil([&] {
                return Application::sharedApplication().statusBarOrientation() == InterfaceOrientation::Portrait &&
                       !Screen::mainScreen().landscape();
            }));
            // The reader was closed at once: the turn to landscape its opening put off (half a second for
            // the paged one) does not come after the turn back.
            platform::RunLoop::main().runUntil([] { return false; }, ReadHomePageController2::kLandscapeDelay + 0.2);
            EXPECT_EQ(Application::sharedApplication().statusBarOrientation(), InterfaceOrientation::Portrait);
            settle();
            EXPECT_FALSE(app->isComicReadPage());
            auto pos = position();
            ASSERT_TRUE(pos);
            EXPECT_EQ(pos->pageId(), pageIdOf(0, 1));
            config->setIsVerticalScreen(true);
            reader.reset();
            strip.reset();
            paged.reset();
        }
    }
}

// Keys act on what is on top: while the end-of-comic panel, the chapter list or a locked chapter's prompt
// covers the page, the arrow and page keys leave the page beneath where it is (and raise no gate of their
// own). With nothing over it they turn it, and under the reading menu too, whose bars leave the page to a
// finger.
TEST_F(ReaderFlowTest, KeysLeaveThePageAloneUnderWhatCoversIt) {
    isVip = 2;
    serve([&] { chapters = {readertest::pagesOnly(3), served(2, 0, 10, 0)}; });
    lockChapter(1);
    login(9);
    struct Cover {
        const char* what;
        std::function<void(Kind, ReaderController&)> show;
        bool turns;
    };
    const std::vector<Cover> covers = {
        {"nothing", [](Kind, ReaderController&) {}, true},
        {"the reading menu", [](Kind, ReaderController& r) { r.showMenuView(false); }, true},
        {"the end-of-comic panel", [](Kind, ReaderController& r) { r.showGuessYouLikeView(); }, false},
        {"the chapter list", [](Kind, ReaderController& r) { r.popUpChapterView(); }, false},
        {"the locked chapter's top-up prompt", [this](Kind kind, ReaderController&) { turnForward(kind); }, false},
    };
    auto onTop = [&] {
        if (reader->view()->viewWithTag(ChapterManager::kPanelTag)) return std::string("chapter list");
        return outcomeNow();
    };
    auto where = [&](Kind kind) {
        if (kind == Kind::Strip) return std::to_string(strip->scrollView()->contentOffset().y);
        return std::to_string(paged->currentPageIndex()) + "@" +
               std::to_string(paged->comicViewManager()->scrollView()->contentOffset().x);
    };
    for (Kind kind : {Kind::Strip, Kind::Paged}) {
        for (const auto& cover : covers) {
            SCOPED_TRACE(std::string(nameOf(kind)) + ", " + cover.what);
            auto r = open(kind, 0, pageIdOf(0, 2));
            ASSERT_TRUE(runUntil([&] { return !r->view()->viewWithTag(Utility::kMascotLoadingViewTag); }));
            waitForLoaders();
            clearScreen();
            cover.show(kind, *r);
            // The locked chapter's prompt comes with the service's answer.
            if (!cover.turns) EXPECT_TRUE(runUntil([&] { return onTop() != "nothing"; })) << onTop();
            waitForLoaders();
            // The page moves only on this thread from here: time is the loop's own clock, each key's turn
            // given its time in full however busy the machine.
            RunLoop::main().useManualClock();
            RunLoop::main().advance(0.2);  // what covers the page has slid in
            const std::string shown = onTop();
            const std::string before = where(kind);
            for (InputKey key : {InputKey::Left, InputKey::PageUp, InputKey::Right, InputKey::PageDown}) {
                screenInput.key(key);
                RunLoop::main().advance(0.3);
            }
            if (cover.turns) {
                EXPECT_NE(where(kind), before) << "the keys turn a page that takes a finger";
            } else {
                EXPECT_NE(shown, "nothing");
                EXPECT_EQ(where(kind), before);
                EXPECT_EQ(onTop(), shown);
            }
            RunLoop::main().useRealClock();
            clearScreen();
            closeReader();
        }
    }
}

// Escape closes the panel in front, as its close button or a tap on the mask around it would, and leaves
// the reader open; the next Escape closes the reader.
TEST_F(ReaderFlowTest, EscapeClosesThePanelInFrontBeforeTheReader) {
    serve([&] { chapters = {readertest::pagesOnly(3)}; });
    struct Panel {
        const char* what;
        std::function<void(ReaderController&)> show;
        long tag;  // 0: the reading guide, which has none
    };
    const std::vector<Panel> panels = {
        {"the end-of-comic panel", [](ReaderController& r) { r.showGuessYouLikeView(); }, GuessYouLikeView::kTag},
        {"the chapter list", [](ReaderController& r) { r.popUpChapterView(); }, ChapterManager::kPanelTag},
        {"the brightness panel", [](ReaderController& r) { r.popUpLuminanceView(); },
         AdjustLuminanceView::kMaskButtonTag},
        {"the share panel", [](ReaderController& r) { r.showShareView(); }, ShareView::kViewTag},
        {"the reading guide", [](ReaderController& r) { r.popUpHelpView(); }, 0},
    };
    auto shows = [](ReaderController& r, const Panel& panel) {
        if (panel.tag) return r.view()->viewWithTag(panel.tag) != nullptr;
        for (const auto& v : r.view()->subviews())
            if (std::dynamic_pointer_cast<GuideView>(v)) return true;
        return false;
    };
    for (Kind kind : {Kind::Strip, Kind::Paged}) {
        for (const auto& panel : panels) {
            SCOPED_TRACE(std::string(nameOf(kind)) + ", " + panel.what);
            auto r = open(kind, 0, pageIdOf(0, 1));
            ASSERT_TRUE(runUntil([&] { return !r->view()->viewWithTag(Utility::kMascotLoadingViewTag); }));
            panel.show(*r);
            // A panel that loads (the chapter list) is covered by the busy HUD until its answer: Escape
            // then waits with the rest of the window.
            ASSERT_TRUE(runUntil([&] { return shows(*r, panel) && !window->viewWithTag(AppDelegate::kBusyHUDTag); }));
            screenInput.key(InputKey::Escape);
            EXPECT_TRUE(runUntil([&] { return !shows(*r, panel); }, 3));
            EXPECT_EQ(root->presentedViewController(), r) << "the reader stays open";
            screenInput.key(InputKey::Escape);
            EXPECT_TRUE(runUntil([&] { return !root->presentedViewController(); }, 3));
            closeReader();
        }
    }
}

// The reader left alone for minutes (its status line ticking, nothing touched) still leaves at the first
// Escape: the time it waited is on the run loop's manual clock.
TEST_F(ReaderFlowTest, TheFirstEscapeAfterMinutesLeftAloneLeavesTheReader) {
    serve([&] { chapters = {readertest::pagesOnly(3)}; });
    for (Kind kind : {Kind::Strip, Kind::Paged}) {
        SCOPED_TRACE(nameOf(kind));
        auto r = open(kind, 0, pageIdOf(0, 1));
        ASSERT_TRUE(runUntil([&] { return !r->view()->viewWithTag(Utility::kMascotLoadingViewTag); }));
        RunLoop::main().useManualClock();
        for (int second = 0; second < 4 * 60; ++second) {
            RunLoop::main().advance(1);
            RunLoop::main().runPending();
        }
        EXPECT_TRUE(screenInput.key(InputKey::Escape));
        RunLoop::main().advance(1);
        EXPECT_TRUE(runUntil([&] { return !root->presentedViewController(); }, 3)) << "the Escape was lost";
        RunLoop::main().useRealClock();
        closeReader();
    }
}

// ---- End of comic ---------------------------------------------------------------------------------------------------

TEST_F(ReaderFlowTest, TheEndOfComicPanelShowsRecommendationsAndOpensTheTicketPage) {
    serve([&] { chapters = {readertest::pagesOnly(3)}; });
    RecommendSdk::setRecommendations("*", Value::list({Value::map({{"name", "推荐一"}, {"cover", ""}, {"comicId", 41}}),
                                                       Value::map({{"name", "推荐二"}, {"comicId", "42"}})}));
    for (Kind kind : {Kind::Strip, Kind::Paged}) {
        SCOPED_TRACE(nameOf(kind));
        auto r = open(kind, 0, pageIdOf(0, 2));
        turnForward(kind);
        auto panel = r->view()->viewWithTagAs<GuessYouLikeView>(GuessYouLikeView::kTag);
        ASSERT_TRUE(panel);
        ASSERT_TRUE(runUntil([&] { return panel->recommendInfoArray().size() == 2; }));
        EXPECT_EQ(panel->recommendInfoArray()[0].name, "推荐一");
        EXPECT_EQ(panel->recommendInfoArray()[1].name, "推荐二");
        EXPECT_EQ(panel->recommendInfoArray()[1].comicId, 42);
        auto name = panel->viewWithTagAs<Label>(GuessYouLikeView::kFirstNameTag);
        ASSERT_TRUE(name);
        EXPECT_EQ(name->text(), "推荐一");
        // A cover opens that comic's detail page over the reader.
        panel->viewWithTagAs<Button>(GuessYouLikeView::kFirstCoverTag)->sendActionsForControlEvents(kControlEventTouchUpInside);
        EXPECT_TRUE(std::dynamic_pointer_cast<ComicHomePageController2>(presentedRoot()));
        r->presentedViewController()->dismissViewControllerAnimated(false);
        // The ticket button opens the monthly-ticket page and the panel fades out.
        panel->viewWithTagAs<Button>(GuessYouLikeView::kTicketButtonTag)->sendActionsForControlEvents(kControlEventTouchUpInside);
        EXPECT_TRUE(std::dynamic_pointer_cast<ComicYuePiaoViewController>(presentedRoot()));
        EXPECT_TRUE(runUntil([&] { return !panel->superview(); }, 3));
        r->presentedViewController()->dismissViewControllerAnimated(false);
        closeReader();
    }
}

// The panel's tiles are comics from the recommendation server: each a cover and a name, and a click on a
// cover, through the window, opens that comic's detail page over the reader; entries a damaged answer
// gives without their comic or their name take no tile. Until the answer comes, and when the server
// fails, a tile shows the placeholder cover without a name and a click on it opens nothing.
TEST_F(ReaderFlowTest, TheEndOfComicPanelsTilesAreTheServersComics) {
    serve([&] { chapters = {readertest::pagesOnly(3)}; });
    login(0);  // the reader's id goes with the request
    RecommendSdk::setAddress(service.baseURL());
    const std::string img = service.baseURL() + "/img/";
    const ImagePtr placeholder = Image::named("recommend_comic_default");
    ASSERT_FALSE(placeholder->isEmpty());
    auto asks = [&] {
        size_t n = 0;
        for (const auto& req : service.requests()) n += req.path == "/sdk/recommend";
        return n;
    };
    for (bool fails : {false, true}) {
        for (Kind kind : {Kind::Strip, Kind::Paged}) {
            SCOPED_TRACE(std::string(nameOf(kind)) + (fails ? ", the server fails" : ""));
            service.on("GET", "/sdk/recommend",
                       fails ? kuvtest::Reply::text("busy", 503)
                             : kuvtest::Reply::json(R"([{"name":"无号","cover":")" + img + R"(c40.png"},)"
                                                    R"({"comicId":0,"name":"零"},{"comicId":43,"name":" "},{"comicId":44},)"
                                                    R"("45",null,{"comicId":41,"name":"推荐一","cover":")" + img +
                                                    R"(c41.png"},{"comicId":"x","name":"坏"},)"
                                                    R"({"comicId":"42","name":"推荐二","cover":")" + img +
                                                    R"(c42.png"}])")
                                   .withDelay(0.3));
            auto r = open(kind, 0, pageIdOf(0, 2));
            ASSERT_TRUE(runUntil([&] { return !r->view()->viewWithTag(Utility::kMascotLoadingViewTag); }));
            clearScreen();
            const size_t asked = asks();
            turnForward(kind);
            auto panel = r->view()->viewWithTagAs<GuessYouLikeView>(GuessYouLikeView::kTag);
            ASSERT_TRUE(panel);
            auto cover = panel->viewWithTagAs<Button>(GuessYouLikeView::kFirstCoverTag);
            auto name = panel->viewWithTagAs<Label>(GuessYouLikeView::kFirstNameTag);
            ASSERT_TRUE(cover && name);
            EXPECT_EQ(cover->currentBackgroundImage(), placeholder) << "waiting for the answer";
            EXPECT_TRUE(cover->titleForState(kControlStateNormal).empty());
            ASSERT_TRUE(runUntil([&] { return asks() == asked + 1; }));
            EXPECT_EQ(service.lastRequest("/sdk/recommend").param("uid"), "u9");
            if (fails) {
                ASSERT_TRUE(HttpClient::waitUntilIdle(5));
                runUntil([] { return false; }, 0.3);
                EXPECT_TRUE(panel->recommendInfoArray().empty());
                EXPECT_EQ(cover->currentBackgroundImage(), placeholder);
                EXPECT_EQ(name->text(), " ");
                clickOn(cover);
                EXPECT_EQ(presentedRoot(), nullptr) << "a tile without a comic opens nothing";
                clickOn(name);
                EXPECT_EQ(presentedRoot(), nullptr) << "a tile without a comic opens nothing";
                EXPECT_EQ(r->view()->viewWithTag(GuessYouLikeView::kTag), panel);
            } else {
                ASSERT_TRUE(runUntil([&] { return cover->currentBackgroundImage() != placeholder; }));
                EXPECT_EQ(name->text(), "推荐一");
                EXPECT_EQ(panel->viewWithTagAs<Label>(GuessYouLikeView::kFirstNameTag + 1)->text(), "推荐二");
                EXPECT_EQ(panel->viewWithTagAs<Button>(GuessYouLikeView::kFirstCoverTag + 2)->currentBackgroundImage(),
                          placeholder) << "a third tile without a comic";
                clickOn(cover);
                auto detail = std::dynamic_pointer_cast<ComicHomePageController2>(presentedRoot());
                ASSERT_TRUE(detail);
                EXPECT_EQ(detail->comicId(), "41");
                EXPECT_EQ(RecommendSdk::calls().last("feedback")->args["itemId"].text(), "41");
                r->presentedViewController()->dismissViewControllerAnimated(false);
                // The name under a cover opens that comic as its cover does (once the reader is back in place).
                ASSERT_TRUE(runUntil([] { return !screenTransitionUnderway(); }));
                clickOn(panel->viewWithTagAs<Label>(GuessYouLikeView::kFirstNameTag + 1));
                detail = std::dynamic_pointer_cast<ComicHomePageController2>(presentedRoot());
                ASSERT_TRUE(detail) << "the name under the second cover took no click";
                EXPECT_EQ(detail->comicId(), "42");
                EXPECT_EQ(RecommendSdk::calls().last("feedback")->args["itemId"].text(), "42");
                r->presentedViewController()->dismissViewControllerAnimated(false);
            }
            closeReader();
        }
    }
}

TEST_F(ReaderFlowTest, ALateRecommendationReachesNoPanelThatIsGone) {
    RecommendSdk::setAnswerDelay(0.3);
    RecommendSdk::setRecommendations("*", Value::list({Value::map({{"name", "x"}, {"comicId", 1}})}));
    std::weak_ptr<GuessYouLikeView> weak;
    {
        auto panel = GuessYouLikeView::loadFromNib(nullptr);
        panel->setInfo(GuessYouLikeViewInfo{std::string("作者"), std::nullopt});
        EXPECT_EQ(panel->authorNameLabel()->text(), "作者：作者");
        weak = panel;
    }
    EXPECT_TRUE(weak.expired());
    runUntil([] { return false; }, 0.6);  // the answer comes and finds nobody
    EXPECT_TRUE(weak.expired());
}

}  // namespace

namespace {

// The reading menu, the brightness panel and the end-of-comic panel of each reader, for a look with
// $KUV_SNAPSHOT_DIR; the panels' controls are on screen and labelled.
TEST_F(ReaderFlowTest, SnapshotsOfTheMenusAndPanels) {
    serve([&] { chapters = {readertest::pagesOnly(3)}; });
    for (Kind kind : {Kind::Strip, Kind::Paged}) {
        SCOPED_TRACE(nameOf(kind));
        const std::string name = nameOf(kind);
        auto r = open(kind, 0, pageIdOf(0, 1));
        waitForLoaders();
        r->showMenuView(false);
        EXPECT_SCREEN_OK(r->view(), name + "-reader-menu");
        // The info line and its comment toggle give way to the menu's bars, and come back with the page.
        ASSERT_TRUE(r->tucaoInfoLine());
        EXPECT_TRUE(r->tucaoInfoLine()->isHidden());
        r->showMenuView(true);
        EXPECT_FALSE(r->tucaoInfoLine()->isHidden());
        r->popUpLuminanceView();
        const Rect screen = r->view()->bounds();
        const Rect box = r->luminanceView1()->luminanceView()->frame();
        EXPECT_GE(box.x(), 0);
        EXPECT_LE(box.maxX(), screen.width());
        // The panel covers the reader (a tap around its box closes it): its own controls are checked.
        EXPECT_SCREEN_OK(r->luminanceView1()->luminanceView(), name + "-brightness-panel");
        r->luminanceView1()->mengbanBtnClick();
        r->showGuessYouLikeView();
        auto panel = r->view()->viewWithTagAs<GuessYouLikeView>(GuessYouLikeView::kTag);
        ASSERT_TRUE(panel);
        panel->layoutIfNeeded();
        for (long tag : {GuessYouLikeView::kTicketButtonTag, GuessYouLikeView::kShareButtonTag,
                         GuessYouLikeView::kCloseButtonTag, GuessYouLikeView::kFirstCoverTag}) {
            auto b = panel->viewWithTagAs<Button>(tag);
            ASSERT_TRUE(b);
            if (tag == GuessYouLikeView::kFirstCoverTag) EXPECT_FALSE(b->currentBackgroundImage()->isEmpty());
            else EXPECT_FALSE(b->titleForState(kControlStateNormal).empty());
            const Rect f = b->convertRect_toView(b->bounds(), nullptr);
            EXPECT_GE(f.x(), 0);
            EXPECT_LE(f.maxX(), screen.width());
        }
        EXPECT_SCREEN_OK(panel, name + "-end-of-comic");
        closeReader();
    }
}

}  // namespace
