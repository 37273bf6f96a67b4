// The chapter list panel against the fake service: its rows with their marks, the chapter being read,
// the store-review filter, the order button, the gate on a chosen chapter with its prompts, and the
// panel's slide in and out.
#include <gtest/gtest.h>

#include <cmath>

#include <memory>
#include <string>
#include <vector>

#include "PageViewsTestSupport.h"
#include "ReaderTestSupport.h"
#include "class/model/ChapterInfoDTO.h"
#include "class/model/Comic1.h"
#include "class/reader/ChapterManager.h"
#include "platform/render/Snapshot.h"
#include "platform/uikit/Button.h"
#include "platform/uikit/ImageView.h"
#include "platform/uikit/Label.h"
#include "platform/uikit/TableView.h"

using namespace platform;
using pagetest::FakePagedReader;
using pagetest::FakeStripReader;
using readertest::ServedChapter;

namespace {

// Most tests run against a strip reader already presented on screen, because the panel adds its
// views to the controller it is given. A test must set isVip and its served chapters before
// calling openPanel: that call puts isVip into the comic and makes the panel request its list.
class ChapterPanelTest : public readertest::ReaderTest {
protected:
    void SetUp() override {
        readertest::ReaderTest::SetUp();
        // The setting lives in a shared object, so it is set for each test. The frames expected
        // below assume a portrait screen of 320 x 568.
        UserConfig::shareUserConfigInstance()->setIsVerticalScreen(true);
        strip = FakeStripReader::init();
        root->presentViewController(strip, false);
    }

    // Opens the panel from the controller for chapter `current` and waits for its rows.
    std::shared_ptr<ChapterManager> openPanel(const std::shared_ptr<ViewController>& controller,
                                              const std::string& current, size_t rows) {
        auto comic = Comic1::init();
        comic->setIs_vip(isVip);
        const Rect screen = Screen::mainScreen().bounds();
        // The starting frame has no width and sits just past the right edge, at x = 320 on this
        // screen; the slide in starts from there.
        auto panel = ChapterManager::initWithFrame_parentPointer_withChapterId_withComicId_withComic(
            Rect(screen.width(), 0, 0, screen.height()), controller, current, comicId, comic);
        // Both conditions matter. With rows == 0 the size matches before any reply has come, so
        // only the vanished HUD shows that loading is over. EXPECT is used because a gtest ASSERT
        // cannot appear in a function that returns a value.
        EXPECT_TRUE(runUntil([&] { return panel->chapterList().size() == rows && hudTexts().empty(); }));
        panel->catalogueTableView()->layoutIfNeeded();
        return panel;
    }
    static std::shared_ptr<TableViewCell> cell(const std::shared_ptr<ChapterManager>& panel, long row) {
        auto table = panel->catalogueTableView();
        // Layout is forced first so that rows changed by a reload or a new order have their cells
        // before one is looked up. The result can still be null: mark() allows for that, while
        // tests that read labels directly need the row to be on screen.
        table->layoutIfNeeded();
        return table->cellForRowAtIndexPath(IndexPath::forRow_inSection(row, 0));
    }
    // The mark of a row: "" when hidden, else its picture's name.
    static std::string mark(const std::shared_ptr<ChapterManager>& panel, long row) {
        auto c = cell(panel, row);
        // A missing cell and a missing picture each give a text that no test expects, so a failure
        // tells them apart from a row that is rightly unmarked.
        if (!c) return "no cell";
        auto icon = c->viewWithTagAs<ImageView>(ChapterManager::kMarkIconTag);
        if (!icon || icon->isHidden()) return "";
        return icon->image() ? icon->image()->name() : "no picture";
    }
    static std::vector<std::string> rowIds(const std::shared_ptr<ChapterManager>& panel) {
        std::vector<std::string> ids;
        // A chapter without an id becomes "?" instead of being dropped, so positions and length
        // still match the list.
        for (const auto& r : panel->chapterList()) ids.push_back(r->chapterId().value_or("?"));
        return ids;
    }
    // The row is a position in the list as currently shown, after filtering and sorting, not the
    // position in the served data.
    void tap(const std::shared_ptr<ChapterManager>& panel, long row) {
        panel->catalogueTableView()->simulateSelectRowAtIndexPath(IndexPath::forRow_inSection(row, 0));
    }
    bool panelGone(const std::shared_ptr<ChapterManager>& panel) {
        // The panel and the button covering the reader are separate views, so closing is complete
        // only when both have left their superview.
        return runUntil([&] { return !panel->chaperView()->superview() && !panel->mengbanBtn()->superview(); }, 3);
    }

    // Tests read its skips and logins to see what the panel asked of its reader.
    std::shared_ptr<FakeStripReader> strip;
};

TEST_F(ChapterPanelTest, SlidesInAtTheRightEdgeAndOutAgain) {
    auto panel = openPanel(strip, "1001", 3);
    EXPECT_EQ(panel->chaperView()->tag(), 887777);
    // The right edge stays on the screen's: 90 + 230 = 320.
    EXPECT_EQ(panel->chaperView()->frame(), Rect(90, 0, 230, 568));
    EXPECT_EQ(panel->chaperView()->superview(), strip->view());
    EXPECT_EQ(panel->mengbanBtn()->frame(), strip->view()->bounds());
    EXPECT_EQ(panel->displayChapterCount()->text(), "当前共有3章");
    EXPECT_EQ(panel->tableView_heightForRowAtIndexPath(*panel->catalogueTableView(), IndexPath{}), 46);
    EXPECT_EQ(requestsTo("comic/detail"), 1u);

    panel->mengbanBtn()->sendActionsForControlEvents(kControlEventTouchUpInside);
    // The frame holds its final value as soon as the close begins, so it can be checked without
    // waiting for the animation.
    EXPECT_EQ(panel->chaperView()->frame(), Rect(320, 0, 0, 568));
    // Disabled at once, so a second tap during the slide cannot start another close.
    EXPECT_FALSE(panel->mengbanBtn()->isEnabled());
    EXPECT_TRUE(panel->chaperView()->superview());  // removed 0.355 s later
    EXPECT_TRUE(panelGone(panel));
    EXPECT_TRUE(strip->skips.empty());
}

TEST_F(ChapterPanelTest, MarksCoinChaptersAndTheChapterBeingRead) {
    isVip = 1;
    serve([&] {
        chapters = {ServedChapter{}, ServedChapter{}, ServedChapter{}, ServedChapter{}};
        chapters[1].type = 2;  // bought
        chapters[2].type = 2;
        chapters[2].isView = 0;  // not bought
        chapters[3].type = 2;
        chapters[3].isView = 0;
        chapters[3].buyed = -1;
    });
    // Served ids count up from 1000, so "1002" is row 2, an unbought coin chapter: being the
    // current one does not change its mark.
    auto panel = openPanel(strip, "1002", 4);
    EXPECT_EQ(mark(panel, 0), "");
    EXPECT_EQ(mark(panel, 1), "comicbuyed");
    EXPECT_EQ(mark(panel, 2), "buyread");
    // A buyed value of -1 leaves the mark as it is for other unbought chapters; it matters only
    // when the row is tapped.
    EXPECT_EQ(mark(panel, 3), "buyread");

    auto name = [&](long row) { return cell(panel, row)->viewWithTagAs<Label>(ChapterManager::kNameLabelTag); };
    auto count = [&](long row) { return cell(panel, row)->viewWithTagAs<Label>(ChapterManager::kPageCountLabelTag); };
    EXPECT_EQ(name(0)->text(), "第1话");
    EXPECT_EQ(name(0)->font(), Font::named("Helvetica", 13));
    EXPECT_EQ(name(0)->frame().x(), 18);
    EXPECT_EQ(count(0)->text(), "(5P)");
    // The page count follows the end of the name, so a longer title pushes it to the right.
    EXPECT_DOUBLE_EQ(count(0)->frame().x(), name(0)->frame().maxX() + 3);
    // The components are 102, 140 and 1 out of 255, rounded.
    const Color green(0.4, 0.549, 0.0039, 1);
    EXPECT_EQ(name(2)->textColor(), green);
    EXPECT_EQ(count(2)->textColor(), green);
    EXPECT_EQ(name(1)->textColor(), Color::black());
    Snapshot::writeScreenIfRequested("chapter-panel");  // for a look, with $KUV_SNAPSHOT_DIR
}

TEST_F(ChapterPanelTest, SevenDayLockMarksRecentChaptersOfAVipComic) {
    isVip = 3;
    // Read once so all release times share one base. The panel reads the clock later, but the
    // margins of an hour or a day are far wider than that delay.
    const int64_t now = int64_t(platform::now());
    serve([&] {
        chapters = {ServedChapter{}, ServedChapter{}, ServedChapter{}};
        chapters[0].passTime = now - 8 * 86400;  // free again
        chapters[1].passTime = now - 3600;       // locked
        chapters[2].passTime = now + 3600;       // announced for later today: locked
    });
    auto panel = openPanel(strip, "1000", 3);
    EXPECT_EQ(mark(panel, 0), "");
    EXPECT_EQ(mark(panel, 1), "delayread");
    EXPECT_EQ(mark(panel, 2), "delayread");
    // The arguments are the release time and the current time. The lock ends exactly at 7 * 86400
    // = 604800 seconds after release, so 604799 is the last locked second.
    EXPECT_TRUE(ChapterManager::isUnderSevenDayLock(1000.0, 1000.0 + 604799));
    EXPECT_FALSE(ChapterManager::isUnderSevenDayLock(1000.0, 1000.0 + 604800));
    // The lock also reaches back before the release, by less than one day: 86399 seconds ahead is
    // locked, 86400 is not.
    EXPECT_TRUE(ChapterManager::isUnderSevenDayLock(1000.0, 1000.0 - 86399));
    EXPECT_FALSE(ChapterManager::isUnderSevenDayLock(1000.0, 1000.0 - 86400));
    // Release times from a reply at the edges of what a number can hold are simply not locked.
    for (double extreme : {1e300, -1e300, 9.3e18, -9.3e18, std::nan("")})
        EXPECT_FALSE(ChapterManager::isUnderSevenDayLock(extreme, 1.7e9)) << extreme;
}

TEST_F(ChapterPanelTest, StoreReviewListsOnlyFreeViewableChapters) {
    AppGlobalData::shareAppGlobalData()->appStatus()->setFromAppStore(1);
    serve([&] {
        chapters = std::vector<ServedChapter>(5);
        chapters[1].isView = 0;
        chapters[3].isView = 0;
        chapters[4].price = 10;
    });
    // Two rows of five remain: 1001 and 1003 fall out as not viewable, 1004 because it has a
    // price.
    auto panel = openPanel(strip, "1000", 2);
    EXPECT_EQ(rowIds(panel), (std::vector<std::string>{"1000", "1002"}));
    EXPECT_EQ(panel->chapterList()[0]->chapterIndex(), 0);
    // Chapter 1002 was served third but has index 1, so indexes are renumbered over the filtered
    // list.
    EXPECT_EQ(panel->chapterList()[1]->chapterIndex(), 1);
    EXPECT_EQ(panel->displayChapterCount()->text(), "当前共有2章");
}

TEST_F(ChapterPanelTest, OrderButtonSortsAscendingFirstThenReverses) {
    auto panel = openPanel(strip, "1000", 3);
    // The flag starts false although the list is already in ascending order, which is why the
    // first tap changes only the flag and the picture.
    EXPECT_FALSE(panel->ascending());
    panel->sortBtn()->sendActionsForControlEvents(kControlEventTouchUpInside);
    EXPECT_TRUE(panel->ascending());
    EXPECT_EQ(rowIds(panel), (std::vector<std::string>{"1000", "1001", "1002"}));  // server order kept
    EXPECT_EQ(panel->sortBtn()->backgroundImageForState(kControlStateNormal)->name(), "catalogue_sort_down");
    panel->sortBtn()->sendActionsForControlEvents(kControlEventTouchUpInside);
    EXPECT_EQ(rowIds(panel), (std::vector<std::string>{"1002", "1001", "1000"}));
    EXPECT_EQ(panel->sortBtn()->backgroundImageForState(kControlStateNormal)->name(), "catalogue_sort_up");
    // Reading the cell, not just the list, shows that the table was reloaded and that the title
    // belongs to the chapter, not to its row.
    EXPECT_EQ(cell(panel, 0)->viewWithTagAs<Label>(ChapterManager::kNameLabelTag)->text(), "第3话");
}

TEST_F(ChapterPanelTest, AReadableChapterClosesThePanelAndJumps) {
    auto panel = openPanel(strip, "1000", 3);
    tap(panel, 2);
    EXPECT_EQ(panel->chapterId(), std::optional<std::string>("1002"));
    EXPECT_EQ(panel->chapterInfoCopy(), panel->chapterList()[2]);
    EXPECT_EQ(strip->skips, (std::vector<std::optional<std::string>>{"1002"}));
    EXPECT_TRUE(alerts().empty());
    EXPECT_TRUE(panelGone(panel));

    // The paged reader jumps the same way.
    auto paged = FakePagedReader::init();
    // Presented from the strip reader because root is already presenting that one, and a
    // controller presents one other at a time.
    strip->presentViewController(paged, false);
    auto second = openPanel(paged, "1002", 3);
    EXPECT_EQ(cell(second, 2)->viewWithTagAs<Label>(ChapterManager::kNameLabelTag)->textColor(),
              Color(0.4, 0.549, 0.0039, 1));
    tap(second, 0);
    EXPECT_EQ(paged->skips, (std::vector<std::optional<std::string>>{"1000"}));
}

TEST_F(ChapterPanelTest, UnboughtCoinChaptersAreGated) {
    isVip = 2;
    serve([&] {
        chapters = std::vector<ServedChapter>(3);
        chapters[1].type = 2;
        chapters[1].isView = 0;
        chapters[1].price = 5;
        chapters[2].type = 2;
        chapters[2].isView = 0;
        chapters[2].buyed = -1;
    });
    auto panel = openPanel(strip, "1000", 3);

    // Logged out: the login prompt; "取消" only closes the panel.
    tap(panel, 1);
    auto shown = alerts();
    // ASSERT stops the test here, since the lines below index the first alert.
    ASSERT_EQ(shown.size(), 1u);
    EXPECT_EQ(shown[0]->tag(), 5000);
    EXPECT_EQ(shown[0]->alertContentLabel()->text(), "该章节为付费章节,请先登录");
    EXPECT_EQ(shown[0]->alertTitleLabel()->text(), "提示");
    shown[0]->leftBtnClicked();
    EXPECT_TRUE(panelGone(panel));
    EXPECT_EQ(strip->logins, 0);
    EXPECT_TRUE(strip->skips.empty());

    // "登录" closes it and asks the strip reader for its login.
    panel = openPanel(strip, "1000", 3);
    tap(panel, 1);
    alerts().at(0)->rightBtnClicked();
    EXPECT_EQ(strip->logins, 1);
    EXPECT_TRUE(panelGone(panel));

    // Bought nowhere (-1): the detail-page notice, logged out too; the panel stays.
    panel = openPanel(strip, "1000", 3);
    tap(panel, 2);
    ASSERT_FALSE(alerts().empty());
    EXPECT_EQ(alerts().back()->alertContentLabel()->text(), "本章节为付费章节，请到漫画详情页购买阅读哦");
    alerts().back()->leftBtnClicked();
    EXPECT_TRUE(panel->chaperView()->superview());

    // Logged in: the same notice, with the shortfall noted.
    login(2);
    // The panel is still open from the step before, and this row gave the login prompt when logged
    // out. The login state is therefore looked at on each tap, not fixed when the panel opens.
    tap(panel, 1);
    EXPECT_EQ(alerts().back()->alertContentLabel()->text(), "本章节为付费章节，请到漫画详情页购买阅读哦");
    EXPECT_EQ(panel->buyComicOrBuyVipType(), 2);
    alerts().back()->leftBtnClicked();
    EXPECT_TRUE(strip->skips.empty());
    EXPECT_TRUE(panel->chaperView()->superview());
}

TEST_F(ChapterPanelTest, VipLockedChaptersAreForVipMembersOnly) {
    isVip = 3;
    serve([&] {
        chapters = std::vector<ServedChapter>(2);
        chapters[1].isView = 0;
        // Released a minute ago, so well inside the seven-day lock.
        chapters[1].passTime = int64_t(platform::now()) - 60;
    });
    auto panel = openPanel(strip, "1000", 2);
    login(0, "0");
    tap(panel, 1);
    ASSERT_EQ(alerts().size(), 1u);
    EXPECT_EQ(alerts()[0]->alertContentLabel()->text(), "本章节为vip章节,成为vip立即阅读*^_^*");
    alerts()[0]->leftBtnClicked();
    EXPECT_TRUE(strip->skips.empty());

    // Only the second login argument differs from the first attempt. The same row of the same
    // panel now jumps, so membership too is judged at the tap.
    login(0, "1");
    tap(panel, 1);
    EXPECT_TRUE(alerts().empty());
    EXPECT_EQ(strip->skips, (std::vector<std::optional<std::string>>{"1001"}));
}

TEST_F(ChapterPanelTest, AFailedListLeavesAnEmptyPanel) {
    service.on("GET", "/v3/app/ios/phone/comic/detail", kuvtest::Reply::dropConnection());
    auto comic = Comic1::init();
    // Built directly because openPanel returns only after the HUD has gone, and the HUD must be
    // seen here first.
    auto panel = ChapterManager::initWithFrame_parentPointer_withChapterId_withComicId_withComic(
        Rect(320, 0, 0, 568), strip, std::string("1000"), comicId, comic);
    EXPECT_FALSE(hudTexts().empty());  // "加载中..." while the list is asked for
    EXPECT_TRUE(runUntil([&] { return hudTexts().empty(); }));
    EXPECT_TRUE(panel->chapterList().empty());
    EXPECT_EQ(panel->catalogueTableView()->numberOfRowsInSection(0), 0);

    // A reply without a chapter list: an empty panel that counts 0.
    service.on("GET", "/v3/app/ios/phone/comic/detail", kuvtest::Reply::json(R"({"code":1,"data":{"stateCode":1}})"));
    // With 0 rows expected, openPanel waits on the HUD alone.
    auto second = openPanel(strip, "1000", 0);
    EXPECT_EQ(second->displayChapterCount()->text(), "当前共有0章");
}

// The busy HUD of the panel's request covers the whole window: a panel gone with its reader before
// the reply came closes it.
TEST_F(ChapterPanelTest, APanelGoneBeforeItsReplyClosesItsBusyHud) {
    service.on("GET", "/v3/app/ios/phone/comic/detail",
               kuvtest::Reply::json(detailJson().toJSON()).withDelay(30));
    auto comic = Comic1::init();
    const Rect screen = Screen::mainScreen().bounds();
    auto panel = ChapterManager::initWithFrame_parentPointer_withChapterId_withComicId_withComic(
        Rect(screen.width(), 0, 0, screen.height()), strip, "1001", comicId, comic);
    ASSERT_EQ(hudTexts(), std::vector<std::string>{ChapterManager::kLoadingText});
    std::weak_ptr<ChapterManager> gone = panel;
    panel.reset();
    // Proves that neither the reader nor the pending request keeps the panel alive; if one did,
    // the check below would say nothing about its destruction.
    ASSERT_TRUE(gone.expired());
    // Checked without running the loop in between, so the HUD was closed by the panel's end and
    // not by the reply.
    EXPECT_TRUE(hudTexts().empty());
}

}  // namespace
