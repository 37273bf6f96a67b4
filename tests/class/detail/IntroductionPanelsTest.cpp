// The comic introduction view, the chapter panel and its rows: the author's name cut, the counters,
// the panel's header and sort button, the download-all size alert, the row badges by the comic's VIP
// kind and the chapter's lock time, the row pictures by download state and the tapped row's colours.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "class/detail/ChapterCell.h"
#include "class/detail/ChapterView.h"
#include "class/detail/ComicIntroductionView.h"
#include "class/model/ComicInfoDTO.h"
#include "class/model/DownloadChapterDTO.h"
#include "platform/foundation/RunLoop.h"
#include "platform/media/Image.h"
#include "platform/uikit/Button.h"
#include "platform/uikit/ImageView.h"
#include "platform/uikit/Label.h"
#include "platform/uikit/TextView.h"
#include "tests/class/detail/DetailTestSupport.h"

using platform::Rect;

namespace {

// Drives the introduction view and the chapter panel directly, without pushing the detail page,
// and reads back their labels, frames, pictures and alerts. The fixture puts one ChapterView in
// the test's window. The chapter tests fill its chapterList by hand, then press its buttons or ask
// its table methods for rows, mostly through row(). The main run loop is on a manual clock here,
// so its time passes when a test advances it and short delays can be checked on both sides of
// their end.
class IntroductionPanelsTest : public detailtest::DetailTest {
protected:
    // The base SetUp must come first: it makes the window the panel is added to. The panel gets no
    // parent, so what the tests see comes from the panel alone, and alerts() searches this same
    // window.
    void SetUp() override {
        DetailTest::SetUp();
        platform::RunLoop::main().useManualClock();
        panel = ChapterView::initWithFrame_withParentPointer(Rect(0, 0, 300, 400), nullptr);
        window->addSubview(panel);
    }
    // Undone in reverse order. The main run loop outlives the test, so the real clock has to be
    // back before the next test, whose waits may depend on time passing by itself.
    void TearDown() override {
        panel.reset();
        platform::RunLoop::main().useRealClock();
        DetailTest::TearDown();
    }

    // A chapter with just a name and a download state; tests set the other fields they need. State
    // 0 is the one whose row offers the "ic_load" picture.
    std::shared_ptr<DownloadChapterDTO> chapter(const std::string& name, int32_t status = 0) {
        auto c = DownloadChapterDTO::init();
        c->setName(name);
        c->setDownloadStatus(status);
        return c;
    }
    // The row of the panel's list at index i, laid out.
    std::shared_ptr<ChapterCell> row(long i) {
        // Asks the panel's data source method itself, not the table, so the row reflects
        // chapterList as it stands now and no reloadData is needed. A cell of another type gives
        // null, which callers assert on.
        auto cell = std::dynamic_pointer_cast<ChapterCell>(
            panel->tableView_cellForRowAtIndexPath(*panel->chapterTableView, platform::IndexPath::forRow_inSection(i, 0)));
        // Tests read the label frames, so the layout has to be done before the row is handed out.
        if (cell) cell->layoutIfNeeded();
        return cell;
    }
    // A missing view and a view without an image both read as an empty name, so a comparison never
    // dereferences null.
    static std::string pictureName(const std::shared_ptr<platform::ImageView>& v) {
        return v && v->image() ? v->image()->name() : std::string();
    }

    std::shared_ptr<ChapterView> panel;
};

TEST_F(IntroductionPanelsTest, TheIntroductionCutsLongAuthorNamesAndShowsTheCounters) {
    auto intro = ComicIntroductionView::initWithFrame(Rect(10, 20, 300, 280));
    ASSERT_EQ(intro->subviews().size(), 1u);
    // The content keeps one point free at the left, right and bottom of the view: 300 by 280
    // becomes 298 by 279 at x 1.
    EXPECT_EQ(intro->subviews()[0]->frame(), Rect(1, 0, 298, 279));
    ASSERT_TRUE(intro->author && intro->descriptionTextView && intro->totalClick && intro->label_totalCollect);

    struct Case {
        const char* name;
        const char* shown;
    };
    // The limit is eight characters, not bytes: eight Chinese characters take 24 bytes in UTF-8
    // and stay whole, the ninth is dropped, and ten Latin letters are cut to eight as well.
    for (const Case& c : {Case{"一二三四五六七八", "一二三四五六七八"}, Case{"一二三四五六七八九", "一二三四五六七八"},
                          Case{"abcdefghij", "abcdefgh"}, Case{"", ""}}) {
        auto dto = ComicInfoDTO::init();
        dto->setAuthorName(std::string(c.name));
        dto->setDescription(std::string("简介"));
        dto->setTheme(std::string("热血"));
        dto->setType(std::string("日漫"));
        dto->setClickTotal(std::string("12345"));
        dto->setTicketTotal(7);
        dto->setTucaoTotal(30);
        intro->comic = dto;
        // The same view is filled again for each case, so the author label must be resized without
        // moving. The last case also shows that the width left by "abcdefgh" goes back to zero for
        // an empty name.
        const platform::Point origin = intro->author->frame().origin;
        intro->updateData();
        EXPECT_EQ(intro->author->text(), c.shown) << c.name;
        EXPECT_EQ(intro->author->frame().origin, origin);
        EXPECT_EQ(intro->author->frame().size.width == 0, std::string(c.shown).empty()) << c.name;
        EXPECT_EQ(intro->category->text(), "热血");
        EXPECT_EQ(intro->type->text(), "日漫");
        EXPECT_EQ(intro->totalClick->text(), "12345");
        EXPECT_EQ(intro->totalTicket->text(), "7");
        EXPECT_EQ(intro->totalCuCao->text(), "30");
        EXPECT_EQ(intro->label_totalCollect->text(), "");  // none shows nothing
        EXPECT_EQ(intro->descriptionTextView->text(), "简介");
        EXPECT_FALSE(intro->descriptionTextView->isEditable());
    }
}

TEST_F(IntroductionPanelsTest, ThePanelHeaderSortsBackAndForthOverAnEmptyList) {
    auto& table = *panel->chapterTableView;
    EXPECT_EQ(table.frame(), Rect(1, 0, 298, 399));
    // The inset of 30 makes room for the header, which lies at y -30 with height 30 inside the
    // table and so ends where the first row would begin.
    EXPECT_EQ(table.contentInset().top, 30);
    ASSERT_TRUE(panel->comicDownloadOrSuspendBtn && panel->sortButton);
    EXPECT_EQ(panel->comicDownloadOrSuspendBtn->currentTitle(), "");
    EXPECT_EQ(panel->comicDownloadOrSuspendBtn->superview()->frame(), Rect(0, -30, 298, 30));
    EXPECT_EQ(panel->sortButton->currentTitle(), "排序↑");
    EXPECT_TRUE(panel->ascending);

    // Each tap flips the order and the arrow together. Sorting has to cope with an empty list,
    // since the panel has no chapters yet.
    panel->sortButton->sendActionsForControlEvents(platform::kControlEventTouchUpInside);
    EXPECT_EQ(panel->sortButton->currentTitle(), "排序↓");
    EXPECT_FALSE(panel->ascending);
    panel->sortButton->sendActionsForControlEvents(platform::kControlEventTouchUpInside);
    EXPECT_EQ(panel->sortButton->currentTitle(), "排序↑");
    EXPECT_EQ(panel->tableView_numberOfRowsInSection(table, 0), 0);

    // Filling empties the list first, so nothing is left to download.
    panel->chapterList = {chapter("第1话", 0)};
    // updateData clears chapterList even though a chapter was just put there, so the button ends
    // up with the cancel-all title, and a tap under that title raises no alert.
    panel->updateData();
    EXPECT_TRUE(panel->chapterList.empty());
    EXPECT_EQ(panel->comicDownloadOrSuspendBtn->currentTitle(), "全部取消");
    panel->comicDownloadOrSuspendBtn->sendActionsForControlEvents(platform::kControlEventTouchUpInside);
    EXPECT_TRUE(alerts().empty());
}

TEST_F(IntroductionPanelsTest, DownloadAllAsksWithTheSizeStillToFetch) {
    // Expected sums count the full size of every chapter below 100 percent. In the first case 1024
    // + 512 = 1536 KB, told as 1.50MB: the chapter at 99 percent counts whole, the 4096 KB one at
    // 100 percent not at all.
    struct Case {
        std::vector<std::pair<int64_t, int64_t>> sizeAndPercent;  // kilobytes, percent
        int64_t sum;
        const char* text;
    };
    // The size is told with two decimals, so 1025 MB, which is 1.00098 GB, reads 1.00GB. An empty
    // list still asks, with 0.00MB.
    const std::vector<Case> cases = {
        {{{1024, 0}, {512, 99}, {4096, 100}}, 1536, "您选择的漫画1.50MB,可能需要长时间下载，并占有大量空间。您确定要下载吗？"},
        // Exactly 1024 MB stays in megabytes; above it the size is told in gigabytes.
        {{{1024 * 1023, 10}, {1024, 0}}, 1024 * 1024, "您选择的漫画1024.00MB,可能需要长时间下载，并占有大量空间。您确定要下载吗？"},
        {{{1024 * 1024, 10}, {1024, 0}}, 1024 * 1025, "您选择的漫画1.00GB,可能需要长时间下载，并占有大量空间。您确定要下载吗？"},
        {{{1024 * 1024 * 2, 0}}, 1024 * 1024 * 2, "您选择的漫画2.00GB,可能需要长时间下载，并占有大量空间。您确定要下载吗？"},
        {{}, 0, "您选择的漫画0.00MB,可能需要长时间下载，并占有大量空间。您确定要下载吗？"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        // The alert of the previous case has to be gone before the next tap, or the count of one
        // below would fail. The clock is manual, so a second is advanced by hand for whatever the
        // dismissal leaves to the run loop.
        for (const auto& a : alerts()) a->dismissAlert();
        platform::RunLoop::main().advance(1);
        panel->chapterList.clear();
        for (auto [size, percent] : c.sizeAndPercent) {
            auto ch = chapter("章");
            ch->setDownloadImageSize(size);
            ch->setDownloadPercent(percent);
            panel->chapterList.push_back(ch);
        }
        EXPECT_EQ(panel->getAllDownloadImageSize(), c.sum);
        // The title is set by hand because the list was filled without updateData, which would
        // have emptied it. Under this title the tap asks about the size.
        panel->comicDownloadOrSuspendBtn->setTitle("全本下载");
        panel->comicDownloadOrSuspendBtn->sendActionsForControlEvents(platform::kControlEventTouchUpInside);
        ASSERT_EQ(alerts().size(), 1u);
        EXPECT_EQ(alerts()[0]->alertTitleLabel()->text(), "提示");
        EXPECT_EQ(alerts()[0]->alertContentLabel()->text(), c.text);
        EXPECT_EQ(alerts()[0]->leftBtn()->currentTitle(), "取消");
        EXPECT_EQ(alerts()[0]->rightBtn()->currentTitle(), "确定");
        alerts()[0]->rightBtnClicked();  // the panel's answer does nothing
    }
}

TEST_F(IntroductionPanelsTest, RowBadgesFollowTheVipKindTheChapterTypeAndTheLockTime) {
    // The lock times of the cases are built from this one reading in whole seconds: 604800 is a
    // week and 86400 a day.
    const int64_t now = static_cast<int64_t>(platform::now());
    struct Case {
        const char* what;
        int64_t isVip, type, isView;
        std::optional<double> passTime;
        bool shown;
        const char* picture;
    };
    // Kinds 1 and 2 use the same two pictures the opposite way round: a viewable chapter of type 2
    // shows "comicbuyed" under kind 1 and "buyread" under kind 2. Under kind 3 the badge depends
    // on the lock time, which must lie strictly between a week before now and a day after it; both
    // ends, and no time at all, hide the badge.
    const std::vector<Case> cases = {
        {"no vip", 0, 2, 1, std::nullopt, false, ""},
        {"vip 1 viewable paid", 1, 2, 1, std::nullopt, true, "comicbuyed"},
        {"vip 1 locked paid", 1, 2, 0, std::nullopt, true, "buyread"},
        {"vip 1 free", 1, 0, 1, std::nullopt, false, ""},
        {"vip 2 viewable paid", 2, 2, 1, std::nullopt, true, "buyread"},
        {"vip 2 locked paid", 2, 2, 0, std::nullopt, true, "comicbuyed"},
        {"vip 3 a week less a second ago", 3, 0, 0, double(now - 604799), true, "delayread"},
        {"vip 3 a week ago", 3, 0, 0, double(now - 604800), false, ""},
        {"vip 3 a day less a second ahead", 3, 0, 0, double(now + 86399), true, "delayread"},
        {"vip 3 a day ahead", 3, 0, 0, double(now + 86400), false, ""},
        {"vip 3 no time", 3, 0, 0, std::nullopt, false, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        auto ch = chapter("第1话");
        ch->setType(c.type);
        ch->setIs_view(c.isView);
        ch->setPass_time(c.passTime);
        panel->chapterList = {ch};
        // The kind belongs to the panel, which hands it to each row it makes, so it must be set
        // before row() is called.
        panel->_is_vip = c.isVip;
        auto cell = row(0);
        ASSERT_TRUE(cell && cell->deleyAndBuyImage);
        EXPECT_EQ(cell->is_vip, c.isVip);
        EXPECT_EQ(cell->deleyAndBuyImage->isHidden(), !c.shown);
        // For a hidden badge the picture is left unchecked, since nobody sees it.
        if (c.shown) {
            EXPECT_EQ(pictureName(cell->deleyAndBuyImage), c.picture);
        }
    }
}

TEST_F(IntroductionPanelsTest, RowsShowNameCountAndDownloadStateAndRouteTheirButton) {
    // The five chapters take the download states 0 to 4 in order, so index i below is also the
    // state. States 0 and 3 share "ic_load", and state 4 has no picture. The first name is long
    // enough to reach the width limit.
    panel->chapterList = {chapter("第一话 很长很长很长很长很长很长很长很长很长很长的标题", 0), chapter("第2话", 1),
                          chapter("第3话", 2), chapter("第4话", 3), chapter("第5话", 4)};
    panel->chapterList[0]->setDownloadImageCount(24);
    const std::vector<std::string> pictures = {"ic_load", "ic_stop", "ic_wait", "ic_load", ""};
    for (long i = 0; i < 5; ++i) {
        SCOPED_TRACE(i);
        auto cell = row(i);
        ASSERT_TRUE(cell);
        EXPECT_EQ(cell->chapterName->text(), panel->chapterList[size_t(i)]->name().value());
        EXPECT_LE(cell->chapterName->frame().size.width, 160);
        EXPECT_GT(cell->chapterName->frame().size.width, 0);
        // The count follows the name: it starts two points after the name's right edge, so it
        // moves with the length of the name.
        EXPECT_EQ(cell->imageCount->frame().origin.x, cell->chapterName->frame().maxX() + 2);
        EXPECT_LE(cell->imageCount->frame().size.width, 35);
        auto picture = cell->downloadBtn->imageForState(platform::kControlStateNormal);
        EXPECT_EQ(picture ? picture->name() : std::string(), pictures[size_t(i)]);
        // The bottom edge on the last row only.
        EXPECT_EQ(cell->rimCompartImage1->isHidden(), i != 4);
        // The row refers to its panel weakly, so lock() must give back the very panel that made
        // it.
        EXPECT_EQ(cell->chapterView.lock(), panel);
        // Whatever the state, the panel's chapter actions do nothing and nothing breaks.
        cell->downloadBtn->sendActionsForControlEvents(platform::kControlEventTouchUpInside);
    }
    EXPECT_EQ(row(0)->imageCount->text(), "(24P)");
    EXPECT_GT(row(0)->chapterName->frame().size.width, 140);  // a long name is cut near 160 points
    EXPECT_EQ(panel->tableView_heightForRowAtIndexPath(*panel->chapterTableView, platform::IndexPath::forRow_inSection(0, 0)), 45);
}

TEST_F(IntroductionPanelsTest, ATappedRowTurnsGreenForAFifthOfASecond) {
    panel->chapterList = {chapter("第1话"), chapter("第2话")};
    auto& table = *panel->chapterTableView;
    // The table must really hold its rows here: cellForRowAtIndexPath on the table returns the
    // cell on display, the one the tap recolours. row() would ask the data source and could get a
    // different cell.
    table.reloadData();
    table.layoutIfNeeded();
    const auto ip = platform::IndexPath::forRow_inSection(1, 0);
    auto cell = std::dynamic_pointer_cast<ChapterCell>(table.cellForRowAtIndexPath(ip));
    ASSERT_TRUE(cell);
    // The delegate method is called as the table would call it on a tap. The colours change at
    // once, before any time passes.
    panel->tableView_didSelectRowAtIndexPath(table, ip);
    EXPECT_EQ(cell->chapterName->textColor(), platform::Color::white());
    EXPECT_EQ(cell->imageCount->textColor(), platform::Color::white());
    ASSERT_TRUE(cell->selectedBackgroundView());
    EXPECT_EQ(cell->selectedBackgroundView()->backgroundColor(), platform::Color::rgb255(120, 166, 1));

    // The two steps stand on either side of 0.2 seconds: at 0.19 the highlight is still there, at
    // 0.21 it is gone. The green background view is then removed altogether, not just recoloured.
    platform::RunLoop::main().advance(0.19);
    EXPECT_TRUE(cell->selectedBackgroundView());
    platform::RunLoop::main().advance(0.02);
    EXPECT_EQ(cell->chapterName->textColor(), platform::Color::black());
    EXPECT_EQ(cell->imageCount->textColor(), platform::Color::black());
    EXPECT_FALSE(cell->selectedBackgroundView());
    EXPECT_EQ(cell->contentView()->backgroundColor(), platform::Color::white());
}

}  // namespace
