// The share-to-read panel and the readers' sharing against the fake service: the panel and its
// buttons, the overlay rectangle, the VIP offer, the share sheet, the share call after a finished share
// and what its reply unlocks in each reader.
#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "class/common/Notices.h"
#include "ReaderTestSupport.h"
#include "class/common/ModalNavigationController.h"
#include "class/common/UserConfig.h"
#include "class/common/Utility.h"
#include "class/model/Chapter1.h"
#include "class/model/Comic1.h"
#include "class/pay/VipPayViewController2.h"
#include "class/reader/ComicViewManager.h"
#include "class/reader/ReadHomePageController2.h"
#include "class/reader/ReaderShare.h"
#include "class/reader/ReelReadViewController2.h"
#include "class/reader/ShareView.h"
#include "class/service/ServiceWords.h"
#include "class/common/LoadMore.h"
#include "platform/foundation/Device.h"
#include "platform/foundation/Files.h"
#include "platform/foundation/RunLoop.h"
#include "platform/render/Snapshot.h"
#include "platform/foundation/UserDefaults.h"
#include "platform/sdk/OutsideApps.h"
#include "platform/sdk/ShareSdk.h"
#include "platform/uikit/Button.h"
#include "platform/uikit/Screen.h"
#include "tests/support/LayoutCheck.h"
#include "tests/support/OtherAccount.h"

using namespace platform;
using readertest::chapterIdOf;
using readertest::pageIdOf;

namespace {

class CountingShareDelegate : public ShareViewDelegate {
public:
    void shareViewButtonClick_clickAtIndex(const std::shared_ptr<ShareView>& view, int index) override {
        indexes.push_back(index);
        // The panel is still on its host while the delegate runs.
        onHostDuringCall.push_back(view && view->superview() != nullptr);
    }
    std::vector<int> indexes;
    std::vector<bool> onHostDuringCall;
};

class ShareToReadTest : public readertest::ReaderTest {
protected:
    void SetUp() override {
        ReaderTest::SetUp();
        auto config = UserConfig::shareUserConfigInstance();
        config->setIsVerticalScreen(true);
        AppGlobalData::shareAppGlobalData()->appStatus()->setShowComicGuideCount(3);
        ReadHomePageController2::resetLoadingProgressForTests();
        UserDefaults::standard().removeObjectForKey(Utility::kLastSharedTimesKey);
        UserDefaults::standard().removeObjectForKey(Utility::kLastSharedTimeKey);
        ShareSdk::reset();
        ShareSdk::setSheetChoosesFirstPlatform(false);
        // A share target returns to the application through the application delegate.
        app->connectOutsideApps();
        // The last chapter is a VIP chapter still inside its lock.
        serve([&] {
            chapters[2].type = 3;
            chapters[2].isView = 0;
        });
        service.on("GET", "/v3/app/ios/phone/share/call", [this](const kuvtest::RecordedRequest&) {
            ++shareCalls;
            std::lock_guard<std::mutex> lock(shareCallMutex);
            return shareCallReply;
        });
        kShareToReadSuccess.observe(observer, [this] { ++rewards; });
    }
    void TearDown() override {
        for (auto& r : readers) {
            r->dismissViewControllerAnimated(false);
            waitForLoaders();
            if (auto s = std::dynamic_pointer_cast<ReelReadViewController2>(r)) s->setReadComicManager(nullptr);
            if (auto p = std::dynamic_pointer_cast<ReadHomePageController2>(r)) p->setReadComicManager(nullptr);
        }
        readers.clear();
        ShareSdk::reset();
        OutsideApps::reset();
        Device::reset();
        UserDefaults::standard().removeObjectForKey(Utility::kLastSharedTimesKey);
        UserDefaults::standard().removeObjectForKey(Utility::kLastSharedTimeKey);
        ReaderTest::TearDown();
    }

    // One reader at a time is presented over the root screen.
    void closeReader() {
        if (!root->presentedViewController()) return;
        root->dismissViewControllerAnimated(false);
        waitForLoaders();
    }
    std::shared_ptr<ReelReadViewController2> openStrip(int c) {
        closeReader();
        UserConfig::shareUserConfigInstance()->setIsJuanZhiModel(true);
        auto r = std::make_shared<ReelReadViewController2>();
        r->setComicId(comicId);
        r->setChapterId(chapterIdOf(c));
        r->setPageId(ReadComicManager::kFirstPage);
        root->presentViewController(r, false);
        readers.push_back(r);
        EXPECT_TRUE(runUntil([&] { return !r->verticalImageList().empty() && !mascotUp(r); }));
        return r;
    }
    std::shared_ptr<ReadHomePageController2> openPaged(int c) {
        closeReader();
        UserConfig::shareUserConfigInstance()->setIsJuanZhiModel(false);
        auto r = std::make_shared<ReadHomePageController2>();
        r->setComicId(comicId);
        r->setChapterId(chapterIdOf(c));
        r->setPageId(ReadComicManager::kFirstPage);
        root->presentViewController(r, false);
        readers.push_back(r);
        EXPECT_TRUE(runUntil([&] { return r->page() && r->comicViewManager()->pageViewAt(r->currentPageIndex()); }));
        return r;
    }
    static bool mascotUp(const std::shared_ptr<ViewController>& r) {
        return r->view()->viewWithTag(Utility::kMascotLoadingViewTag) != nullptr;
    }
    static size_t panelsOn(const std::shared_ptr<ViewController>& r) {
        size_t n = 0;
        for (const auto& v : r->view()->subviews()) n += v->tag() == ShareView::kViewTag;
        return n;
    }
    static std::shared_ptr<ShareView> panelOn(const std::shared_ptr<ViewController>& r) {
        return r->view()->viewWithTagAs<ShareView>(ShareView::kViewTag);
    }
    static void press(const std::shared_ptr<ShareView>& panel, long tag) {
        panel->buttonWithTag(tag)->sendActionsForControlEvents(kControlEventTouchUpInside);
    }
    // Waits for the share sheet (it may first fetch the cover) and picks QQ on it.
    // Picks QQ on the sheet and waits until the share's answer, back from the outside app, has reached the
    // reader: an answer still on its way when the next share begins would be taken as that one's.
    bool shareOnSheet() {
        if (!runUntil([] { return ShareSdk::lastSheet() && !ShareSdk::lastSheet()->isClosed(); })) return false;
        const size_t returned = ShareSdk::calls().count("handleOpenURL");
        if (!ShareSdk::lastSheet()->choosePlatform(kSharePlatformQQ)) return false;
        if (!runUntil([returned] { return ShareSdk::calls().count("handleOpenURL") > returned; })) return false;
        platform::RunLoop::main().runPending();  // the answer handed to the reader
        return true;
    }
    static bool busyHUDOn(const std::shared_ptr<ViewController>& r) {
        for (const auto& h : ProgressHUD::allHUDsForView(r->view()))
            if (!h->isHidden() && h->alpha() > 0) return true;
        return false;
    }
    static std::optional<double> sharedTime() {
        return Utility::lastSharedTimeOfAccount(AppGlobalData::shareAppGlobalData()->user()->userId().value_or(""));
    }
    static bool sharedTimeStored() { return sharedTime().has_value(); }
    std::string chapterCacheFile(int c) const {
        return Utility::chapterJsonCacheDirectory() + "/" + comicId + "/" + chapterIdOf(c);
    }

    std::vector<std::shared_ptr<ViewController>> readers;
    std::shared_ptr<int> observer = std::make_shared<int>(0);
    std::mutex shareCallMutex;  // the reply is read on the fake's threads
    kuvtest::Reply shareCallReply = kuvtest::Reply::json(R"({"code":1,"data":{"message":"ok"}})");
    std::atomic<int> shareCalls{0};
    int rewards = 0;
};

TEST_F(ShareToReadTest, ThePanelSendsItsButtonsIndexAndGoesOnlyWhenItHasADelegate) {
    auto host = std::make_shared<View>(Rect(0, 0, 320, 568));
    auto delegate = std::make_shared<CountingShareDelegate>();
    const struct {
        long tag;
        int index;
    } cases[] = {{ShareView::kBecomeVipTag, 0}, {ShareView::kShareTag, 1}, {ShareView::kCloseTag, 2}};
    for (const auto& c : cases) {
        auto panel = ShareView::loadFromNib(nullptr);
        ASSERT_TRUE(panel);
        panel->setDelegate(delegate);
        host->addSubview(panel);
        press(panel, c.tag);
        EXPECT_EQ(delegate->indexes.back(), c.index);
        EXPECT_TRUE(delegate->onHostDuringCall.back());
        EXPECT_FALSE(panel->superview()) << "tag " << c.tag;
    }
    // Without a delegate the buttons do nothing and the panel stays.
    auto panel = ShareView::loadFromNib(nullptr);
    host->addSubview(panel);
    press(panel, ShareView::kShareTag);
    EXPECT_EQ(panel->superview(), host);
    EXPECT_EQ(delegate->indexes.size(), 3u);
}

TEST_F(ShareToReadTest, TheOverlayRectangleTurnsOnlyForLandscapeReadingBelowEight) {
    const struct {
        const char* system;
        bool portraitReading;
        Rect frame, expected;
    } cases[] = {
        {"7.1", false, Rect(0, 0, 320, 568), Rect(0, 0, 568, 320)},
        {"7.1", false, Rect(0, 0, 320, 320), Rect(0, 0, 320, 320)},   // not less: swapped, the same
        {"7.1", false, Rect(0, 0, 568, 320), Rect(0, 0, 568, 320)},   // already turned
        {"7.1", true, Rect(0, 0, 320, 568), Rect(0, 0, 320, 568)},
        {"8.0", false, Rect(0, 0, 320, 568), Rect(0, 0, 320, 568)},
        {"6.1", false, Rect(5, 7, 300, 500), Rect(5, 7, 500, 300)},   // the origin stays
    };
    for (const auto& c : cases) {
        Device::setSystemVersion(c.system);
        UserConfig::shareUserConfigInstance()->setIsVerticalScreen(c.portraitReading);
        EXPECT_EQ(readershare::screenRect(c.frame), c.expected) << c.system << (c.portraitReading ? " portrait" : " landscape");
    }
}

TEST_F(ShareToReadTest, EachReaderShowsOnePanelOverItsViewAndNoneInTheStoreBuild) {
    for (bool isStrip : {true, false}) {
        SCOPED_TRACE(isStrip ? "strip" : "paged");
        std::shared_ptr<ReelReadViewController2> strip;
        std::shared_ptr<ReadHomePageController2> paged;
        std::shared_ptr<ViewController> r;
        if (isStrip) r = strip = openStrip(0);
        else r = paged = openPaged(0);
        auto show = [&] {
            if (strip) strip->showShareView();
            else paged->showShareView();
        };
        show();
        auto first = panelOn(r);
        ASSERT_TRUE(first);
        EXPECT_EQ(first->frame(), r->view()->frame());
        EXPECT_EQ(r->view()->subviews().back(), first);  // in front
        EXPECT_EQ(first->delegate().get(), dynamic_cast<ShareViewDelegate*>(r.get()));
        show();
        EXPECT_EQ(panelsOn(r), 1u);
        EXPECT_NE(panelOn(r), first);  // the old one was replaced
        panelOn(r)->removeFromSuperview();

        AppGlobalData::shareAppGlobalData()->appStatus()->setFromAppStore(1);
        show();
        EXPECT_EQ(panelsOn(r), 0u);
        AppGlobalData::shareAppGlobalData()->appStatus()->setFromAppStore(0);
    }
}

TEST_F(ShareToReadTest, CloseOnlyRemovesTheStripPanelButReloadsThePagedReadersPage) {
    auto strip = openStrip(0);
    auto manager = strip->readComicManager();
    const size_t details = requestsTo("comic/detail"), chapterLoads = chapterRequestIds().size();
    strip->showShareView();
    press(panelOn(strip), ShareView::kCloseTag);
    EXPECT_EQ(panelsOn(strip), 0u);
    runUntil([] { return false; }, 0.3);
    EXPECT_EQ(strip->readComicManager(), manager);
    EXPECT_EQ(strip->chapterId(), chapterIdOf(0));
    EXPECT_EQ(requestsTo("comic/detail"), details);
    EXPECT_EQ(chapterRequestIds().size(), chapterLoads);
    EXPECT_FALSE(strip->presentedViewController());

    // The paged reader asks for the page data at its ids again.
    auto paged = openPaged(0);
    paged->setChapterId(chapterIdOf(1));
    paged->setPageId(pageIdOf(1, 2));
    paged->showShareView();
    press(panelOn(paged), ShareView::kCloseTag);
    EXPECT_EQ(panelsOn(paged), 0u);
    EXPECT_TRUE(runUntil([&] { return paged->page() && paged->page()->pageId() == pageIdOf(1, 2); }));
}

TEST_F(ShareToReadTest, BecomeVipPresentsTheOfferInItsOwnStackAndShowsTheStatusBar) {
    auto strip = openStrip(0);
    strip->showShareView();
    press(panelOn(strip), ShareView::kBecomeVipTag);
    auto nav = std::dynamic_pointer_cast<ModalNavigationController>(strip->presentedViewController());
    ASSERT_TRUE(nav);
    EXPECT_TRUE(nav->isNavigationBarHidden());
    auto vip = std::dynamic_pointer_cast<VipPayViewController2>(nav->topViewController());
    ASSERT_TRUE(vip);
    EXPECT_EQ(vip->backType(), 1);
    EXPECT_EQ(vip->pageState(), "漫画阅读页VIP充值");
    EXPECT_EQ(vip->delegate().get(), static_cast<vipPayDelegate*>(strip.get()));
    EXPECT_TRUE(runUntil([] { return !Application::sharedApplication().isStatusBarHidden(); }));
    EXPECT_FALSE(strip->isShareToRead());
    // Its back button closes the whole stack.
    vip->backMethod();
    EXPECT_TRUE(runUntil([&] { return !strip->presentedViewController(); }));
}

TEST_F(ShareToReadTest, TheSheetCarriesTheComicsTextLinkCoverAndSixTargets) {
    auto paged = openPaged(0);
    auto cover = Image::solidColor(5, 5, {1, 2, 3, 255});
    paged->setCoverImage(cover);
    paged->shareComic();
    auto sheet = ShareSdk::lastSheet();
    ASSERT_TRUE(sheet);
    EXPECT_EQ(paged->presentedViewController(), sheet);
    EXPECT_EQ(app->comicShareType(), 7);
    const std::string link = SystemConfig::getWebSiteBase() + "/c/" + comicId + ".html";
    auto comic = paged->comic();
    EXPECT_EQ(sheet->text(), "《" + comic->name().value_or("") + "》 作者：" + comic->authorName().value_or("") +
                                 " 很不错的漫画哦！观看地址：" + link);
    EXPECT_EQ(sheet->image().get(), cover.get());
    EXPECT_EQ(sheet->appKey(), AppDelegate::kAppKey);
    EXPECT_EQ(sheet->platforms(),
              (std::vector<std::string>{"qzone", "qq", "sina", "renren", "wxsession", "wxtimeline"}));
    EXPECT_EQ(ShareSdk::calls().last("setWechatHandler")->args["url"].text(), link);
    EXPECT_EQ(ShareSdk::calls().last("setQQHandler")->args["url"].text(), link);
    sheet->cancel();

    // Without a cover the picture is fetched first; one that is no picture leaves the sheet without one.
    const std::string picture = Image::solidColor(3, 2, {9, 9, 9, 255})->pngData();
    service.on("GET", "/cover.png", [picture](const kuvtest::RecordedRequest&) {
        return kuvtest::Reply::text(picture, 200, "image/png");
    });
    service.on("GET", "/broken.png", [](const kuvtest::RecordedRequest&) { return kuvtest::Reply::text("no picture"); });
    paged->setCoverImage(nullptr);
    for (const char* path : {"/cover.png", "/broken.png"}) {
        comic->setCoverUrl(service.baseURL() + path);
        paged->dismissViewControllerAnimated(false);
        ShareSdk::reset();
        ShareSdk::setSheetChoosesFirstPlatform(false);
        paged->shareComic();
        ASSERT_TRUE(runUntil([] { return ShareSdk::lastSheet() != nullptr; })) << path;
        auto s = ShareSdk::lastSheet();
        EXPECT_EQ(s->image() != nullptr, std::string(path) == "/cover.png") << path;
        if (s->image()) {
            EXPECT_EQ(s->image()->width(), 3);
        }
        s->cancel();
    }
}

TEST_F(ShareToReadTest, AnAcceptedShareInTheStripUnlocksTheVipChaptersAndMovesToTheNextChapter) {
    login(0);
    // The reward's coins: the balance shown after it is the service's.
    {
        std::lock_guard<std::mutex> lock(shareCallMutex);
        shareCallReply = kuvtest::Reply::json(
            R"({"code":1,"data":{"stateCode":1,"message":"分享成功,获得5蓝蛟币","returnData":{"coin":5}}})");
    }
    auto strip = openStrip(0);
    auto oldManager = strip->readComicManager();
    ASSERT_TRUE(Utility::createChapterJsonCacheFileWithComidID_withJsonName_withJsonData(comicId, chapterIdOf(2), "{}"));
    strip->showShareView();
    press(panelOn(strip), ShareView::kShareTag);
    EXPECT_EQ(panelsOn(strip), 0u);
    EXPECT_TRUE(strip->isShareToRead());
    ASSERT_TRUE(shareOnSheet());

    // The share call goes out under a busy HUD; its acceptance is what stores the time.
    ASSERT_TRUE(runUntil([&] { return strip->shareCallService() != nullptr; }));
    EXPECT_TRUE(busyHUDOn(strip));
    EXPECT_FALSE(sharedTimeStored());
    ASSERT_TRUE(runUntil([&] { return !strip->isShareToRead(); }));
    EXPECT_EQ(shareCalls.load(), 1);
    EXPECT_TRUE(sharedTimeStored());
    EXPECT_NEAR(sharedTime().value_or(0), platform::now(), 30);
    EXPECT_FALSE(Utility::isShouldShowShareView());
    EXPECT_EQ(rewards, 1);
    EXPECT_EQ(AppGlobalData::shareAppGlobalData()->user()->userCoin(), 5);
    EXPECT_FALSE(busyHUDOn(strip));
    EXPECT_FALSE(files::exists(chapterCacheFile(2)));

    // On to the next chapter with a fresh data source.
    EXPECT_EQ(strip->chapterId(), chapterIdOf(1));
    EXPECT_NE(strip->readComicManager(), oldManager);
    ASSERT_TRUE(runUntil([&] { return !strip->verticalImageList().empty() && !mascotUp(strip); }));
    for (const auto& c : strip->comic()->chapterList())
        if (c->type() == 3) {
            EXPECT_EQ(c->is_view(), 1);
        }
    auto cached = ComicCache::shareComicCacheObj()->getComicWithComicId(comicId);
    ASSERT_TRUE(cached);
    EXPECT_EQ(cached->chapterList()[2]->is_view(), 1);
}

TEST_F(ShareToReadTest, AnAcceptedShareOnTheLastChapterUnlocksButStaysThere) {
    login(0);
    auto strip = openStrip(2);
    auto manager = strip->readComicManager();
    strip->showShareView();
    press(panelOn(strip), ShareView::kShareTag);
    ASSERT_TRUE(shareOnSheet());
    ASSERT_TRUE(runUntil([&] { return !strip->isShareToRead(); }));
    EXPECT_TRUE(sharedTimeStored());
    EXPECT_EQ(strip->chapterId(), chapterIdOf(2));
    EXPECT_EQ(strip->readComicManager(), manager);
    EXPECT_EQ(strip->comic()->chapterList()[2]->is_view(), 1);
}

TEST_F(ShareToReadTest, AnAcceptedShareInThePagedReaderUnlocksAndReloadsItsPage) {
    login(0);
    auto paged = openPaged(0);
    paged->showShareView();
    press(panelOn(paged), ShareView::kShareTag);
    ASSERT_TRUE(shareOnSheet());
    ASSERT_TRUE(runUntil([&] { return !paged->isShareToRead(); }));
    EXPECT_EQ(rewards, 1);
    EXPECT_TRUE(sharedTimeStored());
    EXPECT_EQ(paged->comic()->chapterList()[2]->is_view(), 1);
    EXPECT_EQ(paged->chapterId(), chapterIdOf(0));
    EXPECT_FALSE(busyHUDOn(paged));
}

// A share the service did not plainly reward earns nothing, and a call that was refused or lost is said:
// the person who shared is never left to think the share did nothing, nor told of a reward not given.
TEST_F(ShareToReadTest, FailedSharesAndRefusedOrLostCallsGiveNoReward) {
    const std::string refusedText = serviceWords::kRefusedText;
    const struct {
        const char* name;
        int sheetCode;
        std::optional<kuvtest::Reply> callReply;  // none: no call is sent
        bool flagAfter;
        std::optional<std::string> said;  // the alert the call's end leaves, none for no alert
    } cases[] = {
        {"share failed", kShareResponseFail, std::nullopt, true, std::nullopt},
        {"share cancelled", kShareResponseCancel, std::nullopt, true, std::nullopt},
        {"call dropped", kShareResponseSuccess, kuvtest::Reply::dropConnection(), true, LoadMore::failureText()},
        {"code 0", kShareResponseSuccess, kuvtest::Reply::json(R"({"code":0,"data":"no"})"), false, refusedText},
        {"code -1", kShareResponseSuccess, kuvtest::Reply::json(R"({"code":-1,"msg":"分享校验失败"})"), false,
         std::string("分享校验失败")},
        {"not JSON", kShareResponseSuccess, kuvtest::Reply::text("<html>"), false, refusedText},
        {"code true", kShareResponseSuccess, kuvtest::Reply::json(R"({"code":true})"), false, refusedText},
        {"code \"1abc\"", kShareResponseSuccess, kuvtest::Reply::json(R"({"code":"1abc"})"), false, refusedText},
        {"code 1.5", kShareResponseSuccess, kuvtest::Reply::json(R"({"code":1.5})"), false, refusedText},
        {"an error page with code 1", kShareResponseSuccess, kuvtest::Reply::json(R"({"code":1})", 500), false,
         refusedText},
    };
    login(0);
    auto strip = openStrip(0);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        strip->setIsShareToRead(false);
        ShareSdk::reset();
        ShareSdk::setSheetChoosesFirstPlatform(false);
        shareCalls = 0;
        if (c.callReply) {
            // A retried call of the case before may still be read by the fake's thread.
            std::lock_guard<std::mutex> lock(shareCallMutex);
            shareCallReply = *c.callReply;
        }
        strip->showShareView();
        press(panelOn(strip), ShareView::kShareTag);
        ShareSdk::setNextResponseCode(c.sheetCode);
        ASSERT_TRUE(shareOnSheet());
        if (c.callReply) {
            const bool done = runUntil([&] { return shareCalls.load() >= 1 && !busyHUDOn(strip); });
            ASSERT_TRUE(done) << shareCalls.load() << " calls, HUD " << busyHUDOn(strip) << " flag " << strip->isShareToRead();
        } else {
            runUntil([] { return false; }, 0.3);
            EXPECT_EQ(shareCalls.load(), 0);
        }
        runUntil([] { return false; }, 0.1);
        EXPECT_EQ(strip->isShareToRead(), c.flagAfter);
        EXPECT_FALSE(sharedTimeStored());
        EXPECT_EQ(rewards, 0);
        EXPECT_EQ(strip->chapterId(), chapterIdOf(0));
        EXPECT_EQ(strip->comic()->chapterList()[2]->is_view(), 0);
        EXPECT_EQ(AppGlobalData::shareAppGlobalData()->user()->userCoin(), 0);
        const auto shown = alerts();
        if (c.said) {
            ASSERT_EQ(shown.size(), 1u);
            EXPECT_EQ(shown[0]->alertContentLabel()->text(), *c.said);
        } else {
            EXPECT_TRUE(shown.empty());
        }
        for (const auto& a : shown) a->dismissAlert();
        strip->dismissViewControllerAnimated(false);  // the sheet
    }
}

TEST_F(ShareToReadTest, OnlyAShareFromThePanelEarnsTheRewardEvenLaterFromTheEndPanel) {
    login(0);
    auto paged = openPaged(0);
    // A plain share (the end-of-comic panel's) sends no share call.
    paged->shareComic();
    ASSERT_TRUE(shareOnSheet());
    runUntil([] { return false; }, 0.3);
    EXPECT_EQ(shareCalls.load(), 0);
    paged->dismissViewControllerAnimated(false);

    // A share from the panel that fails keeps the flag; the next plain share then earns the reward.
    ShareSdk::reset();
    ShareSdk::setSheetChoosesFirstPlatform(false);
    paged->showShareView();
    press(panelOn(paged), ShareView::kShareTag);
    ShareSdk::setNextResponseCode(kShareResponseFail);
    ASSERT_TRUE(shareOnSheet());
    runUntil([] { return false; }, 0.3);
    EXPECT_TRUE(paged->isShareToRead());
    paged->dismissViewControllerAnimated(false);

    ShareSdk::reset();
    ShareSdk::setSheetChoosesFirstPlatform(false);
    paged->shareComic();
    ASSERT_TRUE(shareOnSheet());
    ASSERT_TRUE(runUntil([&] { return !paged->isShareToRead(); }));
    EXPECT_EQ(shareCalls.load(), 1);
    EXPECT_EQ(rewards, 1);
    EXPECT_TRUE(sharedTimeStored());
}

// The outside app answers each share as its own: the end-of-comic panel's share, whose app comes back
// only after the person began a share from the share-to-read panel, earns nothing for that panel, and
// the panel's own answer (a failure) keeps its flag for the next share.
TEST_F(ShareToReadTest, ALateAnswerOfAnotherShareEarnsNothingForThePanelsShare) {
    login(0);
    auto paged = openPaged(0);
    OutsideApps::setHoldReturns(true);
    // Picks QQ on a newly opened sheet; its app's answer waits.
    auto pick = [&] {
        if (!runUntil([] { return ShareSdk::lastSheet() && !ShareSdk::lastSheet()->isClosed(); })) return false;
        const bool chosen = ShareSdk::lastSheet()->choosePlatform(kSharePlatformQQ);
        runUntil([] { return false; }, 0.1);
        paged->dismissViewControllerAnimated(false);  // the sheet
        return chosen;
    };
    auto releaseOne = [&] {
        const size_t returned = ShareSdk::calls().count("handleOpenURL");
        if (!OutsideApps::releaseNextReturn()) return false;
        if (!runUntil([returned] { return ShareSdk::calls().count("handleOpenURL") > returned; })) return false;
        runUntil([] { return false; }, 0.3);  // a share call it set off would be out by now
        return true;
    };
    paged->button_buttonClickAtIndex(nullptr, 1);  // the end-of-comic panel's share
    ASSERT_TRUE(pick());
    paged->showShareView();
    press(panelOn(paged), ShareView::kShareTag);
    ShareSdk::setNextResponseCode(kShareResponseFail);
    ASSERT_TRUE(pick());
    ASSERT_EQ(OutsideApps::heldReturns().size(), 2u);

    ASSERT_TRUE(releaseOne());  // the plain share's success, back late
    EXPECT_EQ(shareCalls.load(), 0);
    EXPECT_EQ(rewards, 0);
    EXPECT_TRUE(paged->isShareToRead());
    ASSERT_TRUE(releaseOne());  // the panel's share, failed
    EXPECT_EQ(shareCalls.load(), 0);
    EXPECT_TRUE(paged->isShareToRead());

    // The next share, begun while the panel's is unrewarded, earns it.
    OutsideApps::setHoldReturns(false);
    paged->button_buttonClickAtIndex(nullptr, 1);
    ASSERT_TRUE(shareOnSheet());
    ASSERT_TRUE(runUntil([&] { return !paged->isShareToRead(); }));
    EXPECT_EQ(shareCalls.load(), 1);
    EXPECT_EQ(rewards, 1);
}

// Two people on one client: the share one of them is rewarded for keeps the panel from that person
// for the week, and from nobody else who logs in meanwhile.
TEST_F(ShareToReadTest, ARewardedShareKeepsThePanelOnlyFromTheAccountThatShared) {
    // A comic with the seven-day lock; its last chapter came out yesterday and the service sends it
    // without pages to an account that has not unlocked it.
    isVip = 3;
    serve([&] {
        chapters[2].passTime = int64_t(platform::now()) - 86400;
        chapterOverrides[chapterIdOf(2)] = [] {
            return kuvtest::Reply::json(R"({"code":1,"data":{"stateCode":1,"message":"","returnData":[]}})");
        };
    });
    // The strip pulled past the end of the chapter before the sealed one: the panel, or the seal's prompt.
    auto offeredAtTheSeal = [&] {
        auto strip = openStrip(1);
        AlertView::dismissAll();
        for (const auto& a : alerts()) a->removeFromSuperview();
        strip->checkFirstPageOrNetWork();
        runUntil([] { return false; }, 0.2);
        const bool panel = panelsOn(strip) == 1;
        bool sealPrompt = false;
        for (const auto& a : alerts()) sealPrompt |= a->tag() == ReelReadViewController2::kStripTags.seal;
        EXPECT_NE(panel, sealPrompt);
        return panel;
    };
    // What an older client kept for the whole client holds back no account.
    UserDefaults::standard().setDouble(platform::now() - 60, Utility::kLastSharedTimeKey);

    kuvtest::switchToAnotherAccount("K-A", Value::map({{"user_id", "601"}, {"group_user", "0"}}));
    ASSERT_TRUE(offeredAtTheSeal());
    auto strip = std::dynamic_pointer_cast<ReelReadViewController2>(readers.back());
    press(panelOn(strip), ShareView::kShareTag);
    ASSERT_TRUE(shareOnSheet());
    ASSERT_TRUE(runUntil([&] { return !strip->isShareToRead(); }));
    ASSERT_EQ(rewards, 1);
    closeReader();

    kuvtest::switchToAnotherAccount("K-B", Value::map({{"user_id", "602"}, {"group_user", "0"}}));
    EXPECT_TRUE(offeredAtTheSeal()) << "the other account's share kept the panel away";
    closeReader();

    kuvtest::switchToAnotherAccount("K-A", Value::map({{"user_id", "601"}, {"group_user", "0"}}));
    EXPECT_FALSE(offeredAtTheSeal()) << "the account that shared is offered it again within the week";
}

// The reward is for the account the share call was signed for, even when its reply comes after another
// account has logged in.
TEST_F(ShareToReadTest, ARewardArrivingAfterAChangeOfAccountIsTheSharersOwn) {
    {
        std::lock_guard<std::mutex> lock(shareCallMutex);
        shareCallReply = kuvtest::Reply::json(R"({"code":1,"data":{"message":"ok"}})").withDelay(0.4);
    }
    kuvtest::switchToAnotherAccount("K-A", Value::map({{"user_id", "601"}, {"group_user", "0"}}));
    auto strip = openStrip(0);
    strip->showShareView();
    press(panelOn(strip), ShareView::kShareTag);
    ASSERT_TRUE(shareOnSheet());
    ASSERT_TRUE(runUntil([&] { return shareCalls.load() == 1; }));
    kuvtest::switchToAnotherAccount("K-B", Value::map({{"user_id", "602"}, {"group_user", "0"}}));
    ASSERT_TRUE(runUntil([&] { return !strip->isShareToRead(); }));
    EXPECT_TRUE(Utility::lastSharedTimeOfAccount("601").has_value());
    EXPECT_FALSE(Utility::lastSharedTimeOfAccount("602").has_value());
    EXPECT_TRUE(Utility::isShouldShowShareView());
    // Nor is anything unlocked for the account in use: its sealed chapters stay sealed.
    EXPECT_EQ(rewards, 0);
    for (const auto& c : strip->comic()->chapterList())
        if (c && c->type() == 3) EXPECT_NE(c->is_view(), 1) << c->chapterId().value_or("");
    EXPECT_FALSE(busyHUDOn(strip));
}

TEST_F(ShareToReadTest, SnapshotOfThePanelOverTheStripForAPersonToLookAt) {
    auto strip = openStrip(0);
    strip->showShareView();
    auto panel = panelOn(strip);
    ASSERT_TRUE(panel);
    runUntil([] { return false; }, 0.1);  // a layout pass
    // The box sits in the middle of the panel with its three buttons inside it.
    const Rect box = panel->box()->frame();
    EXPECT_DOUBLE_EQ(box.origin.x + box.width() / 2, panel->bounds().width() / 2);
    EXPECT_DOUBLE_EQ(box.origin.y + box.height() / 2, panel->bounds().height() / 2);
    for (long tag : {ShareView::kBecomeVipTag, ShareView::kShareTag, ShareView::kCloseTag}) {
        const Rect f = panel->buttonWithTag(tag)->frame();
        EXPECT_TRUE(f.origin.x >= 0 && f.origin.y >= 0 && f.origin.x + f.width() <= box.width() &&
                    f.origin.y + f.height() <= box.height()) << tag;
    }
    EXPECT_LAYOUT_OK(panel);
    const std::string dir = Sandbox::temporary() + "/share-snapshots";
    files::makeDirectories(dir);
    EXPECT_TRUE(Snapshot::writePNG(strip->view(), dir + "/share_panel.png"));
    if (const char* look = std::getenv("KUV_SNAPSHOT_DIR"); look && *look) {
        files::makeDirectories(look);
        EXPECT_TRUE(Snapshot::writePNG(strip->view(), std::string(look) + "/share_panel.png"));
    }
    files::removeAll(dir);
}

}  // namespace
