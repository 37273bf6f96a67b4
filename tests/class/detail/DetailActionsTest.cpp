// The detail page's actions: the bookshelf button (logged in and out, the limits), the cover viewer and
// saving the cover, the author's works, the ticket page and the rating prompt.
#include <gtest/gtest.h>

#include <optional>

#include "class/common/LoadMore.h"
#include "class/service/ServiceWords.h"
#include "class/common/Notices.h"
#include "class/bookcity/ComicListViewController.h"
#include "class/common/SynchronousBookShelfTask.h"
#include "class/store/AccountSyncTask.h"
#include "class/detail/ComicYuePiaoViewController.h"
#include "class/store/Bookshelf1.h"
#include "class/store/BookshelfManager.h"
#include "class/store/BookTmpShelf.h"
#include "class/store/Bookshelf.h"
#include "platform/foundation/Files.h"
#include "platform/foundation/UserDefaults.h"
#include "class/account/SignInController.h"
#include "platform/foundation/Text.h"
#include "platform/uikit/BackGesture.h"
#include "platform/uikit/Button.h"
#include "platform/uikit/PhotoLibrary.h"
#include "platform/uikit/Window.h"
#include "platform/window/ScreenInput.h"
#include "tests/support/LayoutCheck.h"
#include "tests/class/detail/DetailTestSupport.h"
#include "platform/sdk/OutsideApps.h"
#include "platform/sdk/ShareSdk.h"
#include "tests/support/LoginKeyForTests.h"

using namespace platform;

namespace detailtest {
namespace {

constexpr const char* kShelfPath = "/v3/app/ios/phone/fav/index";

class DetailActionsTest : public DetailTest {
protected:
    void SetUp() override {
        DetailTest::SetUp();
        db = PersistenceManager::sharePersistenceManagerObj()->databaseManager2();
        service.on("POST", kShelfPath,
                   kuvtest::Reply::json("{\"code\":1,\"data\":{\"stateCode\":1,\"message\":\"成功\",\"returnData\":\"\"}}"));
    }
    static void logIn() {
        auto user = AppGlobalData::shareAppGlobalData()->user();
        user->setKey(kuvtest::loginKey(std::string("k1")));
        user->setUserId(std::string("u9"));
    }
    std::vector<std::string> recordsSent() const {
        std::vector<std::string> out;
        for (const auto& r : service.requests()) {
            if (r.path != kShelfPath) continue;
            auto decoded = platform::text::base64Decode(r.formField("data"));
            out.push_back(decoded ? *decoded : "?");
        }
        return out;
    }
    // The middle of the cover viewer's picture, in the window.
    Point pictureCentre() const {
        auto picture = page->coverWindow()->subviews().at(0);
        return picture->convertPoint_toView(picture->bounds().center(), window.get());
    }
    std::vector<std::string> pageHudTexts() const {
        std::vector<std::string> out;
        for (const auto& h : ProgressHUD::allHUDsForView(page->view())) out.push_back(h->labelText());
        return out;
    }
    std::vector<std::string> alertTexts() const {
        std::vector<std::string> out;
        for (const auto& a : alerts()) out.push_back(a->alertContentLabel()->text());
        return out;
    }
    std::shared_ptr<TqAlertView> alertWithTag(long tag) const {
        for (const auto& a : alerts())
            if (a->tag() == tag) return a;
        return nullptr;
    }
    static std::shared_ptr<Bookshelf1> tmpEntry(const std::string& id) {
        auto e = std::make_shared<Bookshelf1>();
        e->comicId = id;
        return e;
    }
    std::string title() const { return page->addCollectionButton->titleForState(kControlStateNormal); }
    std::shared_ptr<DatabaseManager2> db;
};

TEST_F(DetailActionsTest, LoggedInAddingThenRemovingSendsAnAddThenADeleteRecord) {
    logIn();
    pushAndLoad();
    EXPECT_EQ(title(), "加入收藏");
    page->addCollectionButtonPressed();
    EXPECT_EQ(title(), "取消收藏");
    EXPECT_EQ(pageHudTexts(), std::vector<std::string>{"已成功加入书架"});
    EXPECT_TRUE(db->inMainGetBookshelfWithComicId(Value(comicId)));
    auto listed = AppGlobalData::shareAppGlobalData()->bookshelfManager()->getBookshelfWithComicId(comicId);
    ASSERT_TRUE(listed);
    EXPECT_TRUE(listed->isNotRead);
    EXPECT_EQ(listed->latestUpdateChapterId, "1002");
    ASSERT_TRUE(runUntil([&] { return recordsSent().size() == 1; }));
    page->addCollectionButtonPressed();
    EXPECT_EQ(title(), "加入收藏");
    EXPECT_TRUE(runUntil([&] { return recordsSent().size() == 2; }, 3)) << recordsSent().size();
    ASSERT_TRUE(runUntil([&] { return !db->inMainGetBookshelfWithComicId(Value(comicId)); }, 3));
    const auto sent = recordsSent();
    EXPECT_EQ(sent[0].rfind(comicId + "|add|", 0), 0u) << sent[0];
    EXPECT_EQ(sent[1].rfind(comicId + "|delete|", 0), 0u) << sent[1];
    EXPECT_EQ(sent[0].find('^'), std::string::npos);
    EXPECT_EQ(service.requests().back().formField("query"), "2");
}

// A removal the service did not get goes with the next whole-shelf synchronisation, so the account's
// shelf does not bring the comic back; once the account has it, it is not sent again.
TEST_F(DetailActionsTest, ARemovalTheServiceMissedGoesWithTheNextSynchronisation) {
    logIn();
    pushAndLoad();
    page->addCollectionButtonPressed();
    ASSERT_TRUE(runUntil([&] { return recordsSent().size() == 1; }));
    service.on("POST", kShelfPath, kuvtest::Reply::dropConnection());
    page->addCollectionButtonPressed();
    ASSERT_TRUE(service.waitForRequests(2, 10));
    ASSERT_TRUE(runUntil([&] { return !db->inMainGetBookshelfWithComicId(Value(comicId)); }, 3));

    service.on("POST", kShelfPath,
               kuvtest::Reply::json("{\"code\":1,\"data\":{\"stateCode\":1,\"message\":\"成功\",\"returnData\":[]}}"));
    for (size_t sync = 3; sync <= 4; ++sync) {
        db->backgroundTaskQueue()->addOperation(SynchronousBookShelfTask::init());
        ASSERT_TRUE(runUntil([&] { return recordsSent().size() == sync && AccountSyncTask::inFlight() == 0; }));
    }
    const auto sent = recordsSent();
    EXPECT_EQ(sent[2].rfind(comicId + "|delete|", 0), 0u) << sent[2];
    EXPECT_EQ(sent[3].find("|delete|"), std::string::npos) << sent[3];
}

// At 600 the warning shows and the comic is not said to be added, nor sent to the account.
TEST_F(DetailActionsTest, AFullShelfWarnsAndDoesNotSayAdded) {
    logIn();
    DatabaseManager2::Bookshelf1List rows;
    for (int i = 0; i < 600; ++i) {
        auto e = std::make_shared<Bookshelf1>();
        e->comicId = std::to_string(5000 + i);
        e->isCloud = "1";
        rows.push_back(e);
    }
    db->inMainAddBookshelfWithBookshelfList(rows);
    AppGlobalData::shareAppGlobalData()->bookshelfManager()->getAllBookshelfFromDB();
    pushAndLoad();
    page->addCollectionButtonPressed();
    // The warning is followed by the store's own notice that the comic went to the temporary shelf.
    EXPECT_EQ(alertTexts().back(), "手机最多收藏600本漫画，刚刚已经超出上限了哟，多余漫画仍保留在临时书架中，注销帐号就可以看见了");
    for (const auto& text : pageHudTexts()) EXPECT_NE(text, "已成功加入书架");
    EXPECT_EQ(title(), "加入收藏");
    RunLoop::main().runPending();
    EXPECT_TRUE(recordsSent().empty());
}

TEST_F(DetailActionsTest, LoggedOutTheTemporaryShelfTakesTenComics) {
    for (int i = 0; i < 9; ++i) db->inMainAddBookTmpShelfWithBookshelfList({tmpEntry(std::to_string(300 + i))});
    pushAndLoad();
    page->addCollectionButtonPressed();
    EXPECT_EQ(title(), "取消收藏");
    auto stored = db->inMainGetBookTmpShelfWithComicId(Value(comicId));
    ASSERT_TRUE(stored);
    EXPECT_EQ(stored->comicName(), "测试漫画");
    page->addCollectionButtonPressed();  // on it: removed
    EXPECT_EQ(title(), "加入收藏");
    EXPECT_FALSE(db->inMainGetBookTmpShelfWithComicId(Value(comicId)));
    db->inMainAddBookTmpShelfWithBookshelfList({tmpEntry("399")});
    page->addCollectionButtonPressed();  // ten on it: the prompt
    EXPECT_EQ(title(), "加入收藏");
    ASSERT_TRUE(alertWithTag(ComicHomePageController2::kTmpShelfFullAlertTag));
    alertWithTag(ComicHomePageController2::kTmpShelfFullAlertTag)->rightBtnClicked();
    EXPECT_TRUE(std::dynamic_pointer_cast<SignInController>(nav->topViewController()));
    EXPECT_TRUE(recordsSent().empty());
}

struct CoverCase {
    const char* name;
    bool picture;
    const char* outcome;
};

class CoverSaveTest : public DetailActionsTest, public ::testing::WithParamInterface<CoverCase> {};

// The outcome told is the photo library's: a cover that is no picture is not said to be saved.
TEST_P(CoverSaveTest, SavingTheCoverTellsTheRealOutcome) {
    const std::string png = *files::read(Bundle::pathForResource("images/selectOk", "png"));
    service.on("GET", "/ori.png", GetParam().picture ? kuvtest::Reply::text(png, 200, "image/png")
                                                     : kuvtest::Reply::text("<html>gone</html>", 404, "text/html"));
    comic.set("ori", Value(service.baseURL() + "/ori.png"));
    pushAndLoad();
    page->tapHeaderImageViewMethod();
    ASSERT_TRUE(runUntil([&] { return page->coverWindow() != nullptr; }));
    EXPECT_EQ(busyHUDs(), 0u);
    EXPECT_EQ(page->coverWindow()->superview().get(), window.get());
    // Held on the picture, where its close button also lies, through the window as a person presses it.
    const Point onPicture = pictureCentre();
    window->simulateLongPress(onPicture, 1.2);
    ASSERT_TRUE(runUntil([&] { return alertWithTag(ComicHomePageController2::kSaveCoverAlertTag) != nullptr; }));
    // The finger lifts after the prompt: the viewer stays, with the picture the prompt would save.
    EXPECT_FALSE(runUntil([&] { return page->coverWindow() == nullptr; }, 1));
    auto prompt = alertWithTag(ComicHomePageController2::kSaveCoverAlertTag);
    ASSERT_TRUE(prompt);
    EXPECT_EQ(prompt->alertContentLabel()->text(), "是否保存到手机?");
    // In front of the viewer, where the person can click it, the viewer darkened under it.
    ASSERT_TRUE(prompt->backImageView());
    EXPECT_EQ(prompt->backImageView()->superview(), page->coverWindow());
    auto sure = prompt->rightBtn();
    const Point onSure = sure->convertPoint_toView(sure->bounds().center(), window.get());
    EXPECT_EQ(window->hitTest(onSure), sure);
    window->simulateTap(onSure);
    ASSERT_TRUE(runUntil([&] { return !hudTexts().empty(); }));
    EXPECT_EQ(hudTexts(), std::vector<std::string>{GetParam().outcome});
    EXPECT_FALSE(page->coverWindow());
    const auto saved = files::list(PhotoLibrary::albumDirectory());
    EXPECT_EQ(saved.size(), GetParam().picture ? 1u : 0u);
    // Named with the picture's own ending, so the desktop's viewers open it.
    if (!saved.empty()) {
        EXPECT_TRUE(saved[0].name.ends_with(".png")) << saved[0].name;
    }
}

INSTANTIATE_TEST_SUITE_P(Covers, CoverSaveTest,
                         ::testing::Values(CoverCase{"Picture", true, "保存成功"}, CoverCase{"NoPicture", false, "保存失败"}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(DetailActionsTest, TheCoverViewerClosesOnATapOrEscapeAndThePageStays) {
    pushAndLoad();
    for (bool escape : {false, true}) {
        SCOPED_TRACE(escape);
        page->tapHeaderImageViewMethod();
        ASSERT_TRUE(runUntil([&] { return page->coverWindow() != nullptr; }));
        auto viewer = page->coverWindow();
        if (escape)
            EXPECT_TRUE(platform::goBackOnTopScreen());
        else
            window->simulateTap(pictureCentre());
        EXPECT_FALSE(page->coverWindow());
        EXPECT_FALSE(viewer->superview());
        EXPECT_TRUE(page->headerImageData().empty());
        EXPECT_EQ(nav->topViewController(), page);
    }
}

TEST_F(DetailActionsTest, TheAuthorOpensTheAuthorsWorksAndTheTicketButtonTheTicketPage) {
    pushAndLoad();
    // A name holding "%" and hex digits is text: it reaches the service exactly as the comic gives it.
    page->comic1()->setAuthorName(std::string("作者 100%25 %41"));
    page->tapAuthorMethod();
    auto list = std::dynamic_pointer_cast<ComicListViewController>(nav->topViewController());
    ASSERT_TRUE(list);
    EXPECT_EQ(list->argValue(), "作者 100%25 %41");
    auto sentArgValue = [&] {
        for (const auto& r : service.requests())
            if (r.path == "/v3/app/ios/phone/list/index") return std::optional<std::string>(r.param("argValue"));
        return std::optional<std::string>();
    };
    ASSERT_TRUE(runUntil([&] { return sentArgValue().has_value(); }));
    EXPECT_EQ(sentArgValue(), std::optional<std::string>("作者 100%25 %41"));
    nav->popViewControllerAnimated(false);
    page->ticket_tab_buttonPressed();
    EXPECT_TRUE(std::dynamic_pointer_cast<ComicYuePiaoViewController>(nav->topViewController()));
}

TEST_F(DetailActionsTest, TheRatingPromptShowsAfterReadingButNeverInStoreReview) {
    pushAndLoad();
    kBackToComicHomePage.post();  // no launch ran: no start time
    EXPECT_FALSE(alertWithTag(ComicHomePageController2::kFiveStarAlertTag));
    app->setIntoTime(platform::now() - 400);
    AppGlobalData::shareAppGlobalData()->appStatus()->setFromAppStore(1);
    kBackToComicHomePage.post();
    EXPECT_FALSE(alertWithTag(ComicHomePageController2::kFiveStarAlertTag));
    UserDefaults::standard().removeObjectForKey(Utility::kShowFiveStarKey);
    AppGlobalData::shareAppGlobalData()->appStatus()->setFromAppStore(0);
    // A finger on the page as the reader closes: the prompt waits for it to lift, and a moment more,
    // so that it takes no tap meant for the page.
    // On the top bar's title, which opens nothing (the page's middle holds a chapter row, which opens the reader).
    const Point middle(page->view()->bounds().width() / 2, 25);
    page->view()->simulateTouchDown(middle);
    kBackToComicHomePage.post();
    EXPECT_FALSE(runUntil([&] { return alertWithTag(ComicHomePageController2::kFiveStarAlertTag) != nullptr; }, 1));
    page->view()->simulateTouchUp(middle);
    const double lifted = platform::RunLoop::main().clockSeconds();
    ASSERT_TRUE(runUntil([&] { return alertWithTag(ComicHomePageController2::kFiveStarAlertTag) != nullptr; }, 10));
    EXPECT_GE(platform::RunLoop::main().clockSeconds() - lifted, ComicHomePageController2::kFiveStarQuietSeconds - 0.01);
    auto prompt = alertWithTag(ComicHomePageController2::kFiveStarAlertTag);
    EXPECT_EQ(prompt->alertContentLabel()->text(), "亲,蹂躏伦家那么久了,留个五星好评吧");
    prompt->leftBtnClicked();
    ASSERT_TRUE(runUntil([&] { return alertWithTag(ComicHomePageController2::kFiveStarAlertTag) == nullptr; }));
    UserDefaults::standard().removeObjectForKey(Utility::kShowFiveStarKey);
    // A screen presented over the page by a controller it sits in (as the tabs present the reader, opened
    // again at once) keeps the prompt back, however quiet, until it goes.
    auto over = ViewController::create();
    nav->presentViewController(over, false);
    kBackToComicHomePage.post();
    EXPECT_FALSE(runUntil([&] { return alertWithTag(ComicHomePageController2::kFiveStarAlertTag) != nullptr; },
                          ComicHomePageController2::kFiveStarQuietSeconds + 1));
    nav->dismissViewControllerAnimated(false);
    ASSERT_TRUE(runUntil([&] { return alertWithTag(ComicHomePageController2::kFiveStarAlertTag) != nullptr; }, 10));
    alertWithTag(ComicHomePageController2::kFiveStarAlertTag)->leftBtnClicked();
    ASSERT_TRUE(runUntil([&] { return alertWithTag(ComicHomePageController2::kFiveStarAlertTag) == nullptr; }));
    UserDefaults::standard().removeObjectForKey(Utility::kShowFiveStarKey);
    // The reader left with a key, no touch for a long while: the page slides back in place, and the
    // prompt waits a moment more after that, as the person aims at the page as soon as it shows.
    nav->presentViewController(ViewController::create(), false);
    kBackToComicHomePage.post();
    nav->dismissViewControllerAnimated(true);
    double settled = -1;
    ASSERT_TRUE(runUntil(
        [&] {
            if (settled < 0 && !platform::screenTransitionUnderway()) settled = platform::RunLoop::main().clockSeconds();
            return alertWithTag(ComicHomePageController2::kFiveStarAlertTag) != nullptr;
        },
        10));
    EXPECT_GE(platform::RunLoop::main().clockSeconds() - settled, ComicHomePageController2::kFiveStarQuietSeconds - 0.01);
}

TEST_F(DetailActionsTest, ARatingPromptNeverShownIsNotSpent) {
    pushAndLoad();
    app->setIntoTime(platform::now() - 400);
    UserDefaults::standard().removeObjectForKey(Utility::kShowFiveStarKey);
    // The reader closes with a finger still on the page, and the person leaves the page at once: the
    // prompt never showed, so it is not counted as shown.
    const Point title(page->view()->bounds().width() / 2, 25);
    page->view()->simulateTouchDown(title);
    kBackToComicHomePage.post();
    page->view()->simulateTouchCancel();
    nav->popViewControllerAnimated(false);
    page.reset();
    EXPECT_FALSE(runUntil([&] { return alertWithTag(ComicHomePageController2::kFiveStarAlertTag) != nullptr; },
                          ComicHomePageController2::kFiveStarQuietSeconds + 0.5));
    EXPECT_FALSE(UserDefaults::standard().hasKey(Utility::kShowFiveStarKey)) << "spent unseen";
    // The next reading's page shows it, once, and only then is it spent.
    pushAndLoad();
    kBackToComicHomePage.post();
    kBackToComicHomePage.post();  // a second reader closed in a row asks again
    ASSERT_TRUE(runUntil([&] { return alertWithTag(ComicHomePageController2::kFiveStarAlertTag) != nullptr; }, 10));
    const double shownAt = platform::now();
    EXPECT_NEAR(UserDefaults::standard().doubleForKey(Utility::kShowFiveStarKey), shownAt, 1);
    auto prompt = alertWithTag(ComicHomePageController2::kFiveStarAlertTag);
    prompt->leftBtnClicked();
    EXPECT_FALSE(runUntil([&] { return alertWithTag(ComicHomePageController2::kFiveStarAlertTag) != nullptr; },
                          ComicHomePageController2::kFiveStarQuietSeconds + 0.5))
        << "the second ask found it shown";
}

TEST_F(DetailActionsTest, TheReaderClosingMovesTheContinueMark) {
    pushAndLoad();
    // As the readers post it: the chapter id as a plain value.
    kBackReloadComicHomePage2VC.post(std::string("1001"));
    EXPECT_EQ(page->chapterID(), "1001");
    // A reader without a chapter leaves the mark where it is.
    kBackReloadComicHomePage2VC.post(std::nullopt);
    EXPECT_EQ(page->chapterID(), "1001");
}

}  // namespace
}  // namespace detailtest

namespace detailtest {
namespace {

class DetailShareTest : public DetailActionsTest {
protected:
    void SetUp() override {
        DetailActionsTest::SetUp();
        ShareSdk::reset();
        ShareSdk::setSheetChoosesFirstPlatform(false);
        // A share target returns to the application through the application delegate.
        app->connectOutsideApps();
        service.on("GET", "/v3/app/ios/phone/share/call", [this](const kuvtest::RecordedRequest&) { return callReply.get(); });
        // The account the reward is for: a share call speaks for the login it is given, and a logged-out
        // one names no user.
        AppGlobalData::shareAppGlobalData()->user()->setKey(kuvtest::loginKey(std::string("k701")));
        AppGlobalData::shareAppGlobalData()->user()->setUserId(std::string("701"));
        UserDefaults::standard().removeObjectForKey(Utility::kLastSharedTimesKey);
    }
    static bool sharedTimeStored() { return Utility::lastSharedTimeOfAccount("701").has_value(); }
    size_t shareCalls() const {
        size_t n = 0;
        for (const auto& r : service.requests()) n += r.path == "/v3/app/ios/phone/share/call";
        return n;
    }
    bool shareOnSheet() {
        if (!runUntil([] { return ShareSdk::lastSheet() && !ShareSdk::lastSheet()->isClosed(); })) return false;
        return ShareSdk::lastSheet()->choosePlatform(kSharePlatformQQ);
    }
    kuvtest::Shared<kuvtest::Reply> callReply{kuvtest::Reply::json(R"({"code":1,"data":{"message":"ok"}})")};
};

TEST_F(DetailShareTest, TheShareButtonSharesWithoutAReward) {
    pushAndLoad();
    page->share_tab_button->sendActionsForControlEvents(kControlEventTouchUpInside);
    EXPECT_TRUE(page->isInShare());
    ASSERT_TRUE(shareOnSheet());
    RunLoop::main().runPending();
    EXPECT_EQ(shareCalls(), 0u);
    EXPECT_FALSE(sharedTimeStored());
}

// The outside app answers each share as its own: the share tab's share, whose app comes back only after
// the person began a share from the share-to-read panel, earns nothing; the panel's own answer does.
TEST_F(DetailShareTest, ALateAnswerOfTheShareTabsShareEarnsNothingForThePanels) {
    pushAndLoad();
    OutsideApps::setHoldReturns(true);
    auto pickAndClose = [&] {
        if (!shareOnSheet()) return false;
        runUntil([] { return false; }, 0.1);
        if (nav->presentedViewController()) nav->dismissViewControllerAnimated(false);  // the sheet
        return true;
    };
    page->share_tab_button->sendActionsForControlEvents(kControlEventTouchUpInside);
    ASSERT_TRUE(pickAndClose());
    page->showShareView();
    auto panel = page->view()->viewWithTagAs<ShareView>(ShareView::kViewTag);
    ASSERT_TRUE(panel);
    panel->buttonWithTag(ShareView::kShareTag)->sendActionsForControlEvents(kControlEventTouchUpInside);
    ASSERT_TRUE(pickAndClose());
    ASSERT_EQ(OutsideApps::heldReturns().size(), 2u);

    const size_t returned = ShareSdk::calls().count("handleOpenURL");
    ASSERT_TRUE(OutsideApps::releaseNextReturn());  // the share tab's, back late
    ASSERT_TRUE(runUntil([&] { return ShareSdk::calls().count("handleOpenURL") > returned; }));
    runUntil([] { return false; }, 0.3);
    EXPECT_EQ(shareCalls(), 0u);
    EXPECT_TRUE(page->isShareToRead());

    ASSERT_TRUE(OutsideApps::releaseNextReturn());  // the panel's own
    ASSERT_TRUE(runUntil([&] { return shareCalls() == 1 && !page->isShareToRead(); }));
    EXPECT_TRUE(runUntil([&] { return sharedTimeStored(); }));
}

// A share from the panel whose call the service refused, answered with an error page, or lost, earns
// nothing on the page and is said: the person is not left to think the share did nothing.
TEST_F(DetailShareTest, APanelShareTheServiceDidNotRewardIsSaid) {
    const struct {
        const char* name;
        kuvtest::Reply reply;
        std::string said;
    } cases[] = {
        {"refused", kuvtest::Reply::json(R"({"code":-1,"msg":"分享校验失败"})"), "分享校验失败"},
        {"an error page with code 1", kuvtest::Reply::json(R"({"code":1})", 502), serviceWords::kRefusedText},
        {"a code of true", kuvtest::Reply::json(R"({"code":true})"), serviceWords::kRefusedText},
        {"lost", kuvtest::Reply::dropConnection(), LoadMore::failureText()},
    };
    pushAndLoad();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        callReply = c.reply;
        const size_t calls = shareCalls();
        ShareSdk::reset();
        ShareSdk::setSheetChoosesFirstPlatform(false);
        page->showShareView();
        auto panel = page->view()->viewWithTagAs<ShareView>(ShareView::kViewTag);
        ASSERT_TRUE(panel);
        panel->buttonWithTag(ShareView::kShareTag)->sendActionsForControlEvents(kControlEventTouchUpInside);
        ASSERT_TRUE(shareOnSheet());
        ASSERT_TRUE(runUntil([&] { return shareCalls() > calls && !alerts().empty(); }));
        EXPECT_EQ(alerts().back()->alertContentLabel()->text(), c.said);
        EXPECT_FALSE(sharedTimeStored());
        for (const auto& a : alerts()) a->dismissAlert();
        if (nav->presentedViewController()) nav->dismissViewControllerAnimated(false);  // the sheet
        RunLoop::main().runPending();
    }
}

// As a person meets it in the window: the sheet stays until they pick (a click held long, one pressed on
// a platform and let go off it taking nothing), and Escape closes it without a share.
TEST_F(DetailShareTest, TheSheetWaitsForThePersonsClickOnAPlatformOrEscape) {
    ShareSdk::reset();  // as the program runs it
    pushAndLoad();
    auto centre = [](const std::shared_ptr<View>& v) { return v->convertPointToRoot(v->bounds().center()); };
    auto inPlace = [&] {
        return runUntil([&] {
            auto sheet = ShareSdk::lastSheet();
            return sheet && !sheet->isClosed() && window->topViewController() == sheet &&
                   !screenTransitionUnderway();
        });
    };
    ScreenInput input;
    input.pointerDown(centre(page->share_tab_button));
    input.pointerUp(centre(page->share_tab_button));
    ASSERT_TRUE(inPlace());
    auto sheet = ShareSdk::lastSheet();
    runUntil([] { return false; }, 0.5);
    ASSERT_FALSE(sheet->isClosed()) << "the sheet chose for the person";
    const auto& offered = sheet->platforms();
    ASSERT_EQ(offered.size(), 6u);
    for (size_t i = 0; i < offered.size(); ++i) {
        auto b = sheet->view()->viewWithTagAs<Button>(ShareSheetController::kPlatformButtonTag + long(i));
        ASSERT_TRUE(b) << offered[i];
        EXPECT_EQ(b->titleForState(kControlStateNormal), ShareSheetController::platformTitle(offered[i]));
        EXPECT_EQ(Window::windowAt(centre(b))->hitTest(centre(b)).get(), b.get()) << offered[i] << " is covered";
    }
    EXPECT_SCREEN_OK(sheet->view(), "share-sheet");

    // Pressed on 微信好友, moved off the panel and let go: nothing is shared.
    auto wechat = sheet->view()->viewWithTagAs<Button>(ShareSheetController::kPlatformButtonTag + 4);
    input.pointerDown(centre(wechat));
    input.pointerMoved({centre(wechat).x, 40});
    input.pointerUp({centre(wechat).x, 40});
    RunLoop::main().runPending();
    EXPECT_FALSE(sheet->isClosed());

    // Pressed, held, released: shared to WeChat friends.
    input.pointerDown(centre(wechat));
    runUntil([] { return false; }, 1.5);
    input.pointerUp(centre(wechat));
    EXPECT_EQ(sheet->chosenPlatform(), kSharePlatformWechatSession);
    ASSERT_TRUE(runUntil([&] { return !page->isInShare(); }));

    // Escape on a sheet opened again: closed, nothing chosen, the page in front.
    ASSERT_TRUE(runUntil([&] { return window->topViewController() == nav && !screenTransitionUnderway(); }));
    input.pointerDown(centre(page->share_tab_button));
    input.pointerUp(centre(page->share_tab_button));
    ASSERT_TRUE(inPlace());
    auto again = ShareSdk::lastSheet();
    ASSERT_NE(again, sheet);
    EXPECT_TRUE(ScreenInput::goBack());
    EXPECT_TRUE(again->isClosed());
    EXPECT_TRUE(again->chosenPlatform().empty());
    ASSERT_TRUE(runUntil([&] { return !page->isInShare(); }));
    EXPECT_EQ(page->navigationController(), nav) << "Escape went past the sheet";
    EXPECT_EQ(nav->topViewController(), page);
}

struct RewardCase {
    const char* name;
    const char* reply;
    bool rewarded;
};

class ShareRewardTest : public DetailShareTest, public ::testing::WithParamInterface<RewardCase> {};

TEST_P(ShareRewardTest, AShareFromThePanelAsksForTheReward) {
    callReply = kuvtest::Reply::json(GetParam().reply);
    pushAndLoad();
    const size_t detailsBefore = detailRequests();
    page->showShareView();
    auto panel = page->view()->viewWithTagAs<ShareView>(ShareView::kViewTag);
    ASSERT_TRUE(panel);
    panel->buttonWithTag(ShareView::kShareTag)->sendActionsForControlEvents(kControlEventTouchUpInside);
    EXPECT_TRUE(page->isShareToRead());
    ASSERT_TRUE(shareOnSheet());
    ASSERT_TRUE(runUntil([&] { return shareCalls() == 1 && !page->isShareToRead(); }));
    EXPECT_EQ(sharedTimeStored(), GetParam().rewarded);
    if (GetParam().rewarded) {
        EXPECT_TRUE(runUntil([&] { return detailRequests() > detailsBefore; }));
    }
    EXPECT_TRUE(runUntil([&] {
        for (const auto& h : ProgressHUD::allHUDsForView(page->view()))
            if (!h->isHidden() && h->alpha() > 0) return false;
        return busyHUDs() == 0;
    }, 2)) << [&] {
        std::string out = "window busy " + std::to_string(busyHUDs()) + ";";
        for (const auto& h : ProgressHUD::allHUDsForView(page->view()))
            out += h->labelText() + " hidden=" + std::to_string(h->isHidden()) + " alpha=" + std::to_string(h->alpha()) + ";";
        return out;
    }();
}

INSTANTIATE_TEST_SUITE_P(Replies, ShareRewardTest,
                         ::testing::Values(RewardCase{"Rewarded", R"({"code":1,"data":{"message":"ok"}})", true},
                                           RewardCase{"NotRewarded", R"({"code":0,"data":{"message":"no"}})", false}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(DetailShareTest, TheStoreReviewBuildOffersNoPanel) {
    pushAndLoad();
    AppGlobalData::shareAppGlobalData()->appStatus()->setFromAppStore(1);
    page->showShareView();
    EXPECT_FALSE(page->view()->viewWithTag(ShareView::kViewTag));
}

}  // namespace
}  // namespace detailtest
