// The readers against the sample service as a process: a comic whose free chapter is followed by a coin
// chapter is read to the chapter's end in each reading mode, the coin chapter is bought with the test
// account and read into, the reader closes, and the recent read, the stored position and the page-read
// log on the service say where reading stopped; the detail page's begin button then continues there.
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>

#include "SampleServiceSuite.h"
#include "class/common/AppGlobalData.h"
#include "class/model/AppStatus.h"
#include "class/common/TqAlertView.h"
#include "class/common/UserConfig.h"
#include "class/common/Utility.h"
#include "class/detail/ComicHomePageController2.h"
#include "class/detail/DetailRoutes.h"
#include "class/model/Chapter1.h"
#include "class/model/Comic1.h"
#include "class/model/ComicInfoDTO.h"
#include "class/model/Page1.h"
#include "class/model/User.h"
#include "class/more/MoreViewController.h"
#include "class/more/UserSetingController.h"
#include "class/reader/PageDownloadManager.h"
#include "class/reader/ReadComicManager.h"
#include "class/reader/ReadHomePageController2.h"
#include "class/reader/ReelReadViewController2.h"
#include "class/reader/TuCaoEditManager.h"
#include "class/reader/TucaoEditMenuView.h"
#include "class/comment/TucaoView.h"
#include "class/model/TucaoDTO.h"
#include "class/reader/ComicViewManager.h"
#include "class/reader/GuessYouLikeView.h"
#include "class/reader/PictureImageView.h"
#include "platform/media/Image.h"
#include "platform/uikit/ImageView.h"
#include "platform/uikit/ProgressHUD.h"
#include "class/service/BaseWebService.h"
#include "class/service/KuvLoginService.h"
#include "class/shell/AppDelegate.h"
#include "class/store/DatabaseManager2.h"
#include "class/store/PersistenceManager.h"
#include "class/store/ReadHistory.h"
#include "class/store/RecentReadInfo.h"
#include "platform/foundation/Dispatch.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/net/Reachability.h"
#include "platform/sdk/RecommendSdk.h"
#include "platform/uikit/AlertView.h"
#include "platform/uikit/Application.h"
#include "platform/uikit/Button.h"
#include "platform/uikit/Label.h"
#include "platform/uikit/NavigationController.h"
#include "platform/uikit/TableView.h"
#include "platform/uikit/Window.h"
#include "tests/support/ViewSearch.h"

using platform::Value;

namespace {

constexpr const char* kComic = "10002";  // the sample catalogue's coin comic: chapters from the fourth cost coins

// What the service knows of the account's reading (fed by the page-read log).
class ReadHistoryRequest : public BaseWebService {
public:
    std::string key;
    Value data;
    int kuvHttpMethod() override { return kHttpGet; }
    std::string path() override { return "v3/app/ios/phone/read/readhistory"; }
    Value parameter() override { return Value::map({{"key", key}}); }
    void parseResponseString(const std::string& text) override { data = parseReplyMap(text); }
};

class ReaderE2E : public e2e::SampleServiceSuite {
protected:
    void SetUp() override {
        SampleServiceSuite::SetUp();
        platform::RunLoop::main().bindToCurrentThread();
        platform::RunLoop::main().reset();
        Utility::createUserDataDirectory();
        Utility::createComicBookDirectory();
        PersistenceManager::resetDatabaseManagerForTests();
        DatabaseManager2::initializeDB();
        db = PersistenceManager::sharePersistenceManagerObj()->databaseManager2();
        platform::Reachability::forceStatus(platform::ReachableViaWiFi);
        platform::NotificationCenter::defaultCenter().reset();
        platform::Window::resetAll();
        app = AppDelegate::init();
        platform::Application::sharedApplication().setDelegate(app);
        window = platform::Window::create();
        nav = platform::NavigationController::initWithRootViewController(std::make_shared<platform::ViewController>());
        window->setRootViewController(nav);
        window->makeKeyAndVisible();
        auto status = AppGlobalData::shareAppGlobalData()->appStatus();
        status->setFromAppStore(0);
        status->setShowComicGuideCount(3);
        UserConfig::shareUserConfigInstance()->setIsVerticalScreen(true);
    }
    void TearDown() override {
        if (nav->presentedViewController()) nav->dismissViewControllerAnimated(false);
        page.reset();
        runUntil([] { return PageDownloadManager::runningLoadThreads() == 0; }, 20);
        platform::RunLoop::main().runPending();
        platform::AlertView::dismissAll();
        platform::Window::resetAll();
        platform::Application::sharedApplication().setDelegate(nullptr);
        app.reset();
        platform::NotificationCenter::defaultCenter().reset();
        platform::Reachability::clearForcedStatus();
        SystemConfig::resetForTests();
        platform::RunLoop::main().runPending();
        platform::waitForPoolIdle(10);
        db.reset();
        PersistenceManager::resetDatabaseManagerForTests();
        platform::RunLoop::main().reset();
        SampleServiceSuite::TearDown();
    }
    static bool runUntil(const std::function<bool()>& pred, double seconds = 15) {
        return platform::RunLoop::main().runUntil(pred, seconds);
    }

    void logIn() {
        auto login = KuvLoginService::init();
        login->setUsername(std::string("test"));
        login->setPassword(std::string("test123"));
        ASSERT_TRUE(e2e::sendAndWait(login));
        const Value& data = login->data()["data"];
        ASSERT_EQ(data["stateCode"].integerValue(), 1) << login->data().toJSON();
        ASSERT_TRUE(Utility::saveUserWithReturnData_withPsd_withUserType_withSiteMark(data["returnData"],
                                                                                     std::string("test123"), 0,
                                                                                     std::nullopt));
        ASSERT_TRUE(AppGlobalData::shareAppGlobalData()->user()->isLogin());
    }
    // The detail page of the comic, pushed and loaded.
    void openDetail() {
        auto dto = ComicInfoDTO::init();
        dto->setComicId(std::string(kComic));
        page = ComicHomePageController2::initWithComicInfoDTO(dto);
        nav->pushViewController(page, false);
        ASSERT_TRUE(runUntil([&] { return page->comic1() != nullptr; }));
    }
    std::shared_ptr<ReaderController> presentedReader() const {
        std::shared_ptr<platform::ViewController> p = nav;  // the stack's root presents
        while (p && p->presentedViewController()) {
            p = p->presentedViewController();
            if (auto r = std::dynamic_pointer_cast<ReaderController>(p)) return r;
        }
        return nullptr;
    }
    std::shared_ptr<TqAlertView> lastAlert() const { return kuvtest::lastView<TqAlertView>(window); }
    Value serviceHistoryOf(const std::string& comicId) {
        auto request = std::make_shared<ReadHistoryRequest>();
        request->key = AppGlobalData::shareAppGlobalData()->user()->key().value_or("");
        if (!e2e::sendAndWait(request)) return Value();
        for (const auto& entry : request->data["data"]["returnData"].items())
            if (entry["comic_id"].stringValue() == comicId) return entry;
        return Value();
    }
    // Reads chapter `c` of the comic from its first page to its last in the given mode, then turns on.
    std::shared_ptr<ReaderController> readToTheEndOf(bool strip, int c) {
        UserConfig::shareUserConfigInstance()->setIsJuanZhiModel(strip);
        const auto chapter = page->comic1()->chapterList().at(size_t(c));
        // As a chapter row of the detail page opens it.
        auto reader = ReadComicManager::initReaderWithComicId_chapterId_pageId(std::string(kComic), chapter->chapterId(),
                                                                              std::string("kFirstPage"));
        page->presentViewController(reader, false);
        std::shared_ptr<ReaderController> r;
        EXPECT_TRUE(runUntil([&] {
            r = presentedReader();
            return r && r->page() && r->chapter() && r->chapter()->chapterId() == chapter->chapterId();
        })) << (r ? "reader" : "no reader") << " " << (r && r->page() ? "page" : "no page") << " "
            << (r && r->chapter() ? r->chapter()->chapterId().value_or("-") : "no chapter") << " want "
            << chapter->chapterId().value_or("-") << " presented " << (page->presentedViewController() ? "y" : "n");
        if (!r) return nullptr;
        const int64_t last = int64_t(r->chapter()->pageList()->size()) - 1;
        for (int64_t p = 1; p <= last; ++p) r->quickTurnPage(p);
        EXPECT_TRUE(runUntil([&] { return r->page() && r->page()->index() == last; }));
        // The last page rests long enough to be recorded in the page-read log.
        runUntil([] { return false; }, 1.3);
        if (auto s = std::dynamic_pointer_cast<ReelReadViewController2>(r)) {
            s->checkFirstPageOrNetWork();
        } else {
            auto pr = std::dynamic_pointer_cast<ReadHomePageController2>(r);
            pr->requestPageWithIndex(pr->currentPageIndex() + 1);
        }
        return r;
    }

    std::shared_ptr<DatabaseManager2> db;
    std::shared_ptr<AppDelegate> app;
    std::shared_ptr<platform::Window> window;
    std::shared_ptr<platform::NavigationController> nav;
    std::shared_ptr<ComicHomePageController2> page;
};

TEST_F(ReaderE2E, ReadBuyReadOnCloseAndContinueInBothModes) {
    logIn();
    openDetail();
    ASSERT_GE(page->comic1()->chapterList().size(), 5u);
    // The strip reads the free third chapter and buys the fourth; the paged reader reads the fourth and
    // buys the fifth.
    for (bool strip : {true, false}) {
        SCOPED_TRACE(strip ? "strip" : "paged");
        const int free = strip ? 2 : 3, coin = free + 1;
        const auto coinChapter = page->comic1()->chapterList().at(size_t(coin));
        const int64_t coinsBefore = AppGlobalData::shareAppGlobalData()->user()->userCoin();
        auto r = readToTheEndOf(strip, free);
        ASSERT_TRUE(r);
        // The coin chapter's prompt: buy this chapter.
        ASSERT_TRUE(runUntil([&] { return platform::AlertView::visibleAlert() != nullptr; }));
        EXPECT_EQ(platform::AlertView::visibleAlert()->tag(), strip ? 3000 : 6000);
        platform::AlertView::visibleAlert()->clickButtonAtIndex(1);
        std::shared_ptr<TqAlertView> accepted;
        ASSERT_TRUE(runUntil([&] { return (accepted = lastAlert()) != nullptr; }));
        EXPECT_EQ(accepted->tag(), strip ? 7000 : 9000);
        accepted->rightBtn() ? accepted->rightBtnClicked() : accepted->leftBtnClicked();
        EXPECT_EQ(AppGlobalData::shareAppGlobalData()->user()->userCoin(), coinsBefore - coinChapter->price().coins().value());
        if (!strip) {
            ASSERT_TRUE(runUntil([&] { return r->page() && r->chapterId() == page->comic1()->chapterList()[size_t(free)]->chapterId(); }));
            runUntil([] { return false; }, 0.5);
            auto pr = std::dynamic_pointer_cast<ReadHomePageController2>(r);
            pr->requestPageWithIndex(pr->currentPageIndex() - pr->noncePageIndex() + pr->chapter()->imageCount());
        }
        // Into the bought chapter, a page on.
        ASSERT_TRUE(runUntil([&] {
            return r->page() && r->chapter() && r->chapter()->chapterId() == coinChapter->chapterId() &&
                   r->page()->pageId() == (*r->chapter()->pageList())[0]->pageId();
        }));
        r->quickTurnPage(1);
        ASSERT_TRUE(runUntil([&] { return r->page() && r->page()->index() == 1; }));
        const std::string pageId = r->page()->pageId().value_or("");
        runUntil([] { return false; }, 1.3);  // rested on: recorded

        r->backPreviousPage();
        ASSERT_TRUE(runUntil([&] { return !presentedReader() && db->backgroundTaskQueue()->operationCount() == 0; }));
        platform::waitForPoolIdle(10);
        platform::RunLoop::main().runPending();
        // The stored position and the recent read.
        auto position = db->inMainGetReadHistoryWithComic(std::string(kComic));
        ASSERT_TRUE(position);
        EXPECT_EQ(position->chapterId(), coinChapter->chapterId().value_or(""));
        EXPECT_EQ(position->pageId(), pageId);
        auto recentRecord = db->inThreadGetRecentReadInfoWithComic(std::string(kComic));
        ASSERT_TRUE(recentRecord);
        EXPECT_EQ(recentRecord->pageId(), pageId);
        int64_t before = 0;
        for (int i = 0; i < coin; ++i) before += page->comic1()->chapterList()[size_t(i)]->imageCount();
        EXPECT_EQ(recentRecord->pageIndex(), before + 1);  // the flat index
        // The page-read log reached the service.
        EXPECT_TRUE(runUntil([&] {
            return serviceHistoryOf(kComic)["last_read_page"].stringValue() == pageId;
        }, 10));

        // The detail page's begin button continues where reading stopped.
        page->beginReadButtonPressed();
        std::shared_ptr<ReaderController> again;
        ASSERT_TRUE(runUntil([&] {
            again = presentedReader();
            return again && again->page() && again->page()->pageId() == pageId;
        })) << (again ? again->pageId().value_or("-") : "no reader") << " want " << pageId;
        EXPECT_EQ(again->chapterId(), coinChapter->chapterId());
        again->backPreviousPage();
        ASSERT_TRUE(runUntil([&] { return !presentedReader() && db->backgroundTaskQueue()->operationCount() == 0; }));
        runUntil([] { return PageDownloadManager::runningLoadThreads() == 0; }, 20);
    }
}

// A comic read a while before the page-read log goes up keeps its read time through the service: the
// log carries it, the service keeps it, and the launch's merge of the service's history leaves the
// recent list's time, order and indexes as they were.
TEST_F(ReaderE2E, TheRecentReadsTimesAndIndexesSurviveTheServicesHistory) {
    logIn();
    const std::string comicA = kComic, chapterA = "10002001", pageA = "1000200103";
    const std::string comicB = "10003", chapterB = "10003001", pageB = "1000300102";
    // Read here: comic A, then comic B a few seconds later (each with its indexes).
    const double readA = platform::now();
    auto localRecord = [](const std::string& comic, const std::string& chapter, const std::string& pageId, double at) {
        return Value::map({{"comic_id", comic}, {"comic_name", "name " + comic}, {"last_read_chapter_id", chapter},
                           {"last_read_page", pageId}, {"last_read_time", std::to_string(int64_t(at))},
                           {"chapterIndex", 0}, {"pageIndex1", 2}});
    };
    db->backgroundTaskQueue()->addOperationWithBlock(
        [&] { db->inThreadAddReadInfoToContextWhenBack(localRecord(comicA, chapterA, pageA, readA)); });
    Utility::updateReadHistory_withComicID_withChapterID_withPageID_withDel_isFirstChapter_isFinishRead_isOnlineComic(
        2, comicA, chapterA, pageA, false, true, false, true);
    runUntil([&] { return platform::now() > readA + 3; }, 5);
    const double readB = platform::now();
    db->backgroundTaskQueue()->addOperationWithBlock(
        [&] { db->inThreadAddReadInfoToContextWhenBack(localRecord(comicB, chapterB, pageB, readB)); });
    // Closing the reader of B sends the log, A's entry with it.
    Utility::updateReadHistory_withComicID_withChapterID_withPageID_withDel_isFirstChapter_isFinishRead_isOnlineComic(
        1, comicB, chapterB, pageB, true, true, false, true);
    ASSERT_TRUE(runUntil([&] { return serviceHistoryOf(comicB)["last_read_page"].stringValue() == pageB; }, 10));
    const Value servedA = serviceHistoryOf(comicA);
    EXPECT_EQ(servedA["last_read_page"].stringValue(), pageA);
    // Whole seconds, taken as the page was recorded: the same second as the read, or the next.
    EXPECT_NEAR(double(servedA["last_read_time"].longLongValue()), readA, 1.5) << "the service kept the log's arrival";

    // The next launch merges the service's history.
    auto request = std::make_shared<ReadHistoryRequest>();
    request->key = AppGlobalData::shareAppGlobalData()->user()->key().value_or("");
    ASSERT_TRUE(e2e::sendAndWait(request));
    db->backgroundTaskQueue()->addOperationWithBlock(
        [&, reply = request->data] { db->inThreadUpdateReadInfoToDBFromServerNewGCD_WithShow(reply, false); });
    ASSERT_TRUE(runUntil([&] { return db->backgroundTaskQueue()->operationCount() == 0; }));
    std::vector<std::shared_ptr<RecentReadInfo>> list;
    db->backgroundTaskQueue()->addOperationWithBlock([&] { list = db->inThreadGetRecentReadInfo(); });
    ASSERT_TRUE(runUntil([&] { return db->backgroundTaskQueue()->operationCount() == 0; }));
    // The account's older reads come along; these two keep their order, the later read first.
    auto at = [&](const std::string& comic) {
        return size_t(std::find_if(list.begin(), list.end(), [&](const auto& r) { return r->comicId() == comic; }) -
                      list.begin());
    };
    ASSERT_LT(at(comicA), list.size());
    ASSERT_LT(at(comicB), list.size());
    EXPECT_LT(at(comicB), at(comicA));
    const auto& a = list[at(comicA)];
    EXPECT_NEAR(a->readTime(), readA, 1.5);
    EXPECT_EQ(a->pageId(), pageA);
    EXPECT_EQ(a->pageIndex(), 2);
}

}  // namespace

// The more tab against the sample service: the reading mode chosen there is the one a comic opens in,
// the cache clears, and logging out leaves the logged-out page.
TEST_F(ReaderE2E, TheMoreTabSetsPagedReadingClearsTheCacheAndLogsOut) {
    logIn();
    UserConfig::shareUserConfigInstance()->setIsJuanZhiModel(true);
    auto more = MoreViewController::init();
    nav->pushViewController(more, false);
    more->view();
    more->viewWillAppear(false);
    ASSERT_TRUE(runUntil([&] { return !more->userNameLabel()->isHidden() && more->userNameLabel()->text() == AppGlobalData::shareAppGlobalData()->user()->name().value_or("?"); }));

    more->tableView_didSelectRowAtIndexPath(*more->moreTableView(), platform::IndexPath::forRow_inSection(0, 0));
    auto settings = std::dynamic_pointer_cast<UserSetingController>(nav->topViewController());
    ASSERT_TRUE(settings);
    settings->view();
    settings->tableView_didSelectRowAtIndexPath(*settings->setingTableView(), platform::IndexPath::forRow_inSection(1, 1));
    auto turn = std::dynamic_pointer_cast<ReadingModalController>(nav->topViewController());
    ASSERT_TRUE(turn);
    turn->view();
    turn->portraitBtnClick();  // "平推模式"
    nav->popToViewController(more, false);

    openDetail();
    const auto chapter = page->comic1()->chapterList().at(0);
    auto reader = ReadComicManager::initReaderWithComicId_chapterId_pageId(std::string(kComic), chapter->chapterId(),
                                                                          std::string("kFirstPage"));
    page->presentViewController(reader, false);
    std::shared_ptr<ReaderController> r;
    ASSERT_TRUE(runUntil([&] { return (r = presentedReader()) && r->page(); }));
    EXPECT_NE(std::dynamic_pointer_cast<ReadHomePageController2>(r), nullptr);
    page->dismissViewControllerAnimated(false);
    runUntil([&] { return !page->presentedViewController(); });
    nav->popToViewController(more, false);

    Utility::createDir(Utility::pageCacheDirectory());
    more->tableView_didSelectRowAtIndexPath(*more->moreTableView(), platform::IndexPath::forRow_inSection(0, 1));
    ASSERT_TRUE(lastAlert());
    lastAlert()->rightBtnClicked();
    ASSERT_TRUE(runUntil([&] { return !Utility::isFileExist(Utility::pageCacheDirectory()); }));

    more->logoutButtonPressed();
    ASSERT_TRUE(lastAlert());
    lastAlert()->rightBtnClicked();
    EXPECT_FALSE(AppGlobalData::shareAppGlobalData()->user()->isLogin());
    EXPECT_FALSE(more->loginButton()->isHidden());
    EXPECT_EQ(more->moreTableView()->tableFooterView(), nullptr);
}

namespace {

// The paged reader on page 3 of the comic's first chapter, with its picture and comments in.
std::shared_ptr<ReadHomePageController2> openThirdPage(const std::shared_ptr<ComicHomePageController2>& page,
                                                       const std::function<std::shared_ptr<ReaderController>()>& presented) {
    UserConfig::shareUserConfigInstance()->setIsJuanZhiModel(false);
    const auto chapter = page->comic1()->chapterList().at(0);
    page->presentViewController(ReadComicManager::initReaderWithComicId_chapterId_pageId(
                                    std::string(kComic), chapter->chapterId(), std::string("kFirstPage")),
                                false);
    std::shared_ptr<ReadHomePageController2> r;
    auto& loop = platform::RunLoop::main();
    if (!loop.runUntil([&] { return (r = std::dynamic_pointer_cast<ReadHomePageController2>(presented())) && r->page(); }, 15))
        return nullptr;
    r->quickTurnPage(2);
    auto onScreen = [r] {
        auto m = r->comicViewManager();
        auto v = m ? m->pageViewAt(m->pageIndex()) : nullptr;
        // The page's own picture, not the placeholder shown while it loads.
        return v && r->page() && r->page()->index() == 2 && v->imageView()->image() &&
               v->imageView()->image()->width() > 10;
    };
    if (!loop.runUntil(onScreen, 15)) return nullptr;
    // The page's comments come with its picture.
    return r;
}

std::shared_ptr<TucaoView> commentWithId(const std::shared_ptr<ReadHomePageController2>& r, const std::string& id) {
    auto m = r->comicViewManager();
    auto v = m ? m->pageViewAt(m->pageIndex()) : nullptr;
    if (!v) return nullptr;
    for (const auto& t : v->tucaoViewLists())
        if (t && t->tucaoDTO() && t->tucaoDTO()->tucaoId() == id) return t;
    return nullptr;
}

bool noticeShown(const std::shared_ptr<platform::View>& view, const std::string& text) {
    for (const auto& hud : platform::ProgressHUD::allHUDsForView(view))
        if (hud->labelText() == text) return true;
    return false;
}

}  // namespace

// An own on-page comment against the sample service: written on page 3, found there after reopening,
// moved, deleted, and gone after another reopening.
TEST_F(ReaderE2E, AnOnPageCommentIsWrittenFoundAgainMovedAndDeleted) {
    logIn();
    openDetail();
    auto presented = [this] { return presentedReader(); };
    auto closeReader = [&] {
        page->dismissViewControllerAnimated(false);
        ASSERT_TRUE(runUntil([&] { return !presentedReader(); }));
        runUntil([] { return PageDownloadManager::runningLoadThreads() == 0; }, 20);
    };
    auto pressMenu = [&](const std::shared_ptr<ReaderController>& r, int item) {
        auto menu = r->tucaoEditManager() ? r->tucaoEditManager()->tucaoEditMenuView() : nullptr;
        ASSERT_TRUE(menu);
        ASSERT_TRUE(runUntil([&] { return !menu->timer(); }));
        ASSERT_TRUE(runUntil([&] { return platform::ProgressHUD::allHUDsForView(r->view()).empty(); }));
        menu->menusArray()[size_t(item)]->btn()->simulateTap();
    };

    auto r = openThirdPage(page, presented);
    ASSERT_TRUE(r);
    r->popUPTucaoEditViewWithPoint_tucaoStr(platform::Point(40, 150), "端到端的吐槽");
    pressMenu(r, TucaoEditMenuView::Confirm);
    ASSERT_TRUE(runUntil([&] { return noticeShown(r->view(), "吐槽发布成功!"); }));
    ASSERT_TRUE(r->tucaoDTO());
    const std::string id = r->tucaoDTO()->tucaoId().value_or("");
    ASSERT_FALSE(id.empty());
    const int64_t x = r->tucaoDTO()->x();
    closeReader();

    // Reopened: the service lists it on its page, as the reader's own.
    r = openThirdPage(page, presented);
    ASSERT_TRUE(r);
    std::shared_ptr<TucaoView> mine;
    ASSERT_TRUE(runUntil([&] { return (mine = commentWithId(r, id)) != nullptr; }));
    EXPECT_EQ(mine->tucaoDTO()->content(), "端到端的吐槽");
    EXPECT_EQ(mine->tucaoDTO()->x(), x);
    EXPECT_TRUE(mine->isOwnTucao());

    // Moved to the right and confirmed.
    r->showTucaoEditViewWithTucaoView(mine);
    ASSERT_TRUE(r->tucaoEditorShowing());
    {
        auto menu = r->tucaoEditManager()->tucaoEditMenuView();
        ASSERT_TRUE(runUntil([&] { return !menu->timer(); }));
        const auto& move = menu->menusArray()[TucaoEditMenuView::Move];
        const platform::Point at = move->convertPoint_toView(move->bounds().center(), menu.get());
        menu->simulateTouchDown(at);
        ASSERT_TRUE(runUntil([&] { return menu->pressedItem() == move; }));
        menu->simulateTouchMove(platform::Point(at.x + 40, at.y));
        menu->simulateTouchUp(platform::Point(at.x + 40, at.y));
    }
    pressMenu(r, TucaoEditMenuView::Confirm);
    ASSERT_TRUE(runUntil([&] { return noticeShown(r->view(), "吐槽更新成功!"); }));
    ASSERT_TRUE(runUntil([&] { return (mine = commentWithId(r, id)) != nullptr; }));
    EXPECT_GT(mine->tucaoDTO()->x(), x);
    const int64_t movedX = mine->tucaoDTO()->x();
    closeReader();

    r = openThirdPage(page, presented);
    ASSERT_TRUE(r);
    ASSERT_TRUE(runUntil([&] { return (mine = commentWithId(r, id)) != nullptr; }));
    EXPECT_EQ(mine->tucaoDTO()->x(), movedX) << "the service keeps the move";

    // Deleted: gone from the page, and still gone after another reopening.
    r->showTucaoEditViewWithTucaoView(mine);
    pressMenu(r, TucaoEditMenuView::Delete);
    ASSERT_TRUE(runUntil([&] { return noticeShown(r->view(), "吐槽删除成功!"); }));
    EXPECT_FALSE(commentWithId(r, id));
    closeReader();
    r = openThirdPage(page, presented);
    ASSERT_TRUE(r);
    EXPECT_FALSE(commentWithId(r, id));
    closeReader();
}

// The end-of-comic panel against the sample service, which plays the recommendation server: its tiles are
// comics of the catalogue, with their covers and names, and a click on one opens that comic's page.
TEST_F(ReaderE2E, TheEndOfComicPanelRecommendsComicsOfTheCatalogue) {
    registerDetailRoutes();  // the panel opens a comic's page through the detail's route
    logIn();
    openDetail();
    platform::RecommendSdk::reset();
    platform::RecommendSdk::setAddress(service_->baseUrl());
    auto r = openThirdPage(page, [this] { return presentedReader(); });
    ASSERT_TRUE(r);
    r->showGuessYouLikeView();
    auto panel = r->view()->viewWithTagAs<GuessYouLikeView>(GuessYouLikeView::kTag);
    ASSERT_TRUE(panel);
    ASSERT_TRUE(runUntil([&] { return panel->recommendInfoArray().size() >= size_t(GuessYouLikeView::kSlots); }));
    const PushBottomInfo first = panel->recommendInfoArray()[0];
    EXPECT_GT(first.comicId, 0);
    auto name = panel->viewWithTagAs<platform::Label>(GuessYouLikeView::kFirstNameTag);
    EXPECT_EQ(name->text(), first.name);
    EXPECT_FALSE(first.name.empty());
    auto cover = panel->viewWithTagAs<platform::Button>(GuessYouLikeView::kFirstCoverTag);
    const auto placeholder = cover->currentBackgroundImage();
    ASSERT_TRUE(runUntil([&] { return cover->currentBackgroundImage() != placeholder; })) << "the comic's cover";

    // A click on the cover, through the window's hit testing.
    const platform::Point at = cover->convertPointToRoot(cover->bounds().center());
    auto w = platform::Window::windowAt(at);
    ASSERT_TRUE(w);
    w->simulateTouchDown(w->convertPointFromRoot(at));
    w->simulateTouchUp(w->convertPointFromRoot(at));
    std::shared_ptr<ComicHomePageController2> opened;
    ASSERT_TRUE(runUntil([&] {
        auto nav = std::dynamic_pointer_cast<platform::NavigationController>(r->presentedViewController());
        opened = nav ? std::dynamic_pointer_cast<ComicHomePageController2>(nav->topViewController()) : nullptr;
        return opened && opened->comic1();
    }));
    EXPECT_EQ(opened->comicId(), std::to_string(first.comicId));
    EXPECT_EQ(opened->comic1()->name(), first.name);
    r->dismissViewControllerAnimated(false);
    page->dismissViewControllerAnimated(false);
    platform::RecommendSdk::reset();
}
