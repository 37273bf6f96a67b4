// The pull strip above and below a list: texts through a drag, the release trigger, the loading inset
// and the timed end of a shown outcome.
#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "class/common/ZorRefreshTableHeaderView.h"
#include "platform/foundation/DateFormat.h"
#include "platform/foundation/RunLoop.h"
#include "platform/media/Image.h"
#include "platform/uikit/ImageView.h"
#include "platform/uikit/Label.h"
#include "platform/uikit/ScrollView.h"

using namespace platform;

namespace {

// A list page as the owners are written: it forwards scroll events to the header while the offset is
// negative and to the footer otherwise, skipping a strip whose last outcome is 2.
class ListOwner : public ScrollViewDelegate, public ZorRefreshTableHeaderDelegate {
public:
    std::shared_ptr<ZorRefreshTableHeaderView> header, footer;
    bool loading = false;
    int triggers = 0;
    ZorRefreshTableHeaderView* lastTriggered = nullptr;
    std::vector<std::string> texts;  // the forwarded-to strip's text after each scroll event

    ZorRefreshTableHeaderView* target(ScrollView& sv) {
        auto& v = sv.contentOffset().y < 0 ? header : footer;
        if (!v || v->_showState() == 2) return nullptr;
        return v.get();
    }
    void scrollViewDidScroll(ScrollView& sv) override {
        if (auto* v = target(sv)) {
            v->zorRefreshScrollViewDidScroll(sv);
            texts.push_back(v->statusLabel()->text());
        }
    }
    void scrollViewDidEndDragging_willDecelerate(ScrollView& sv, bool) override {
        if (auto* v = target(sv)) v->zorRefreshScrollViewDidEndDragging(sv);
    }
    void zorRefreshTableHeaderDidTriggerRefresh(ZorRefreshTableHeaderView& v) override {
        ++triggers;
        lastTriggered = &v;
    }
    bool zorRefreshTableHeaderDataSourceIsLoading(ZorRefreshTableHeaderView&) override { return loading; }
};

struct DatedOwner : ZorRefreshTableHeaderDelegate {
    std::optional<double> date;
    bool answersDataSourceLastUpdated() const override { return true; }
    std::optional<double> zorRefreshTableHeaderDataSourceLastUpdated(ZorRefreshTableHeaderView&) override { return date; }
};

class RefreshHeaderTest : public ::testing::Test {
protected:
    void SetUp() override {
        auto& loop = RunLoop::main();
        loop.bindToCurrentThread();
        loop.reset();
        loop.useManualClock();
        owner = std::make_shared<ListOwner>();
        list = ScrollView::create(Rect(0, 0, 320, 400));
        list->setContentSize(Size(320, 1000));
        list->setAlwaysBounceVertical(true);
        list->setDelegate(owner);
        owner->header = ZorRefreshTableHeaderView::initWithFrame_acurimage(Rect(0, -65, 320, 65), true);
        owner->header->setIsPullDownRefreshView(true);
        owner->header->setDelegate(owner);
        owner->header->updateLabel();
        list->addSubview(owner->header);
        owner->footer = ZorRefreshTableHeaderView::initWithFrame_acurimage(Rect(0, 1000, 320, 25), false);
        owner->footer->setDelegate(owner);
        owner->footer->updateLabel();
        list->addSubview(owner->footer);
    }
    void TearDown() override {
        RunLoop::main().reset();
        RunLoop::main().useRealClock();
    }
    static void advance(double s) {
        RunLoop::main().runPending();
        RunLoop::main().advance(s);
        RunLoop::main().runPending();
    }
    // A finger drag that leaves the content at `offset` beyond the top (negative) when it is released:
    // beyond an edge the content follows the finger at half the distance.
    void pullDownTo(double offset) {
        owner->texts.clear();
        list->simulateDrag(-2 * offset, false);
    }
    const std::string& headerText() const { return owner->header->statusLabel()->text(); }

    std::shared_ptr<ListOwner> owner;
    std::shared_ptr<ScrollView> list;
};

TEST_F(RefreshHeaderTest, NewStripIsNormalWithTheFooterTextUntilItsModeIsSetAndUpdated) {
    auto v = ZorRefreshTableHeaderView::initWithFrame_acurimage(Rect(0, -65, 320, 65), true);
    EXPECT_EQ(v->state(), 1);
    EXPECT_FALSE(v->isPullDownRefreshView());
    EXPECT_EQ(v->statusLabel()->text(), "上拉更新...");
    ASSERT_TRUE(v->symbolView());
    EXPECT_EQ(v->symbolView()->frame(), Rect(147.1, 10, 25.8, 33.6));
    ASSERT_TRUE(v->symbolView()->image());
    EXPECT_FALSE(v->symbolView()->image()->isEmpty());  // the logo is a picture of the package
    EXPECT_EQ(v->lastUpdatedLabel()->frame(), Rect(0, 48, 320, 15));
    EXPECT_EQ(v->statusLabel()->frame(), Rect(0, 45, 320, 15));
    v->setIsPullDownRefreshView(true);
    EXPECT_EQ(v->statusLabel()->text(), "上拉更新...");
    v->setState(1);
    EXPECT_EQ(v->statusLabel()->text(), "下拉加载...");
    EXPECT_FALSE(ZorRefreshTableHeaderView::initWithFrame_acurimage(Rect(0, 0, 320, 25), false)->symbolView());
}

TEST_F(RefreshHeaderTest, StatusTextsByStateAndMode) {
    struct Case {
        int state;
        const char* pullDown;
        const char* pullUp;
    };
    const Case cases[] = {{0, "松开即可更新...", "更多..."},  {1, "下拉加载...", "上拉更新..."},
                          {2, "加载中...", "加载中..."},        {3, "更新失败...", "更新失败..."},
                          {4, "没有更多结果", "没有更多结果"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.state);
        owner->header->setState(c.state);
        owner->footer->setState(c.state);
        EXPECT_EQ(headerText(), c.pullDown);
        EXPECT_EQ(owner->footer->statusLabel()->text(), c.pullUp);
        EXPECT_EQ(owner->header->state(), c.state);
    }
    owner->header->setState(9);  // an unknown state is only stored
    EXPECT_EQ(owner->header->state(), 9);
    EXPECT_EQ(headerText(), "没有更多结果");
}

TEST_F(RefreshHeaderTest, TextChangesBeyond65AndTheReleaseTriggersBeyond25) {
    pullDownTo(-64);
    ASSERT_FALSE(owner->texts.empty());
    EXPECT_EQ(owner->texts.back(), "下拉加载...");
    EXPECT_EQ(owner->triggers, 1);  // released 64 beyond the edge: loads
    EXPECT_EQ(owner->header->state(), 2);

    owner->header->setState(1);
    advance(1);
    pullDownTo(-66);
    EXPECT_EQ(owner->texts.back(), "松开即可更新...");
    EXPECT_EQ(owner->triggers, 2);
    EXPECT_EQ(owner->lastTriggered, owner->header.get());

    owner->header->setState(1);
    advance(1);
    pullDownTo(-30);
    EXPECT_EQ(owner->texts.back(), "下拉加载...");
    EXPECT_EQ(owner->triggers, 3);
    EXPECT_EQ(headerText(), "加载中...");

    owner->header->setState(1);
    advance(1);
    pullDownTo(-20);
    EXPECT_EQ(owner->triggers, 3);
    EXPECT_EQ(owner->header->state(), 1);
}

TEST_F(RefreshHeaderTest, PullingTextGoesBackWhenTheDragReturnsInsideTheEdge) {
    list->setContentOffset(Point(0, -70));
    owner->header->setState(0);
    owner->texts.clear();
    list->simulateDrag(-60, false);  // up by 60: the offset comes back to −40 while still dragged
    ASSERT_FALSE(owner->texts.empty());
    EXPECT_EQ(owner->texts.back(), "下拉加载...");
}

TEST_F(RefreshHeaderTest, WhileTheOwnerLoadsNeitherTextNorTriggerReact) {
    owner->loading = true;
    pullDownTo(-80);
    EXPECT_EQ(owner->texts.back(), "下拉加载...");
    EXPECT_EQ(owner->triggers, 0);
    EXPECT_EQ(owner->header->state(), 1);
}

TEST_F(RefreshHeaderTest, LoadingKeepsTheStripInViewOnEveryScrollEvent) {
    pullDownTo(-70);
    ASSERT_EQ(owner->header->state(), 2);
    list->setContentOffset(Point(0, -10));
    EXPECT_EQ(list->contentInset(), EdgeInsets(65, 0, 0, 0));
    list->setContentInset(EdgeInsets::zero());
    list->setContentOffset(Point(0, -5));
    EXPECT_EQ(list->contentInset(), EdgeInsets(65, 0, 0, 0));

    owner->footer->setState(2);
    list->setContentOffset(Point(0, 300));
    EXPECT_EQ(list->contentInset(), EdgeInsets(0, 0, 65, 0));
}

TEST_F(RefreshHeaderTest, OutcomesShowForTheirTimeThenResetOrHide) {
    auto& h = *owner->header;
    // Done: back to normal at once, inset reset, strip behind the other subviews.
    h.setState(2);
    list->setContentInset(EdgeInsets(65, 0, 0, 0));
    h.zorRefreshScrollViewDataSourceDidFinishedLoading_showState(*list, 0);
    EXPECT_EQ(h.state(), 1);
    EXPECT_EQ(headerText(), "下拉加载...");
    EXPECT_EQ(list->contentInset(), EdgeInsets::zero());
    EXPECT_EQ(list->subviews().front().get(), &h);

    // Failed: the failure text for 1.5 s, then normal.
    h.setState(2);
    h.zorRefreshScrollViewDataSourceDidFinishedLoading_showState(*list, 1);
    EXPECT_EQ(h._showState(), 1);
    EXPECT_EQ(headerText(), "更新失败...");
    advance(1.4);
    EXPECT_EQ(headerText(), "更新失败...");
    advance(0.2);
    EXPECT_EQ(h.state(), 1);
    EXPECT_EQ(headerText(), "下拉加载...");
    EXPECT_FALSE(h.isHidden());

    // No more results: that text for 2 s, then hidden.
    h.setState(2);
    h.zorRefreshScrollViewDataSourceDidFinishedLoading_showState(*list, 2);
    EXPECT_EQ(headerText(), "没有更多结果");
    advance(1.9);
    EXPECT_FALSE(h.isHidden());
    advance(0.2);
    EXPECT_TRUE(h.isHidden());
    EXPECT_EQ(h.state(), 4);
}

TEST_F(RefreshHeaderTest, AFinishBeforeTheDelayedEndDecidesWhatItDoes) {
    auto& h = *owner->header;
    h.zorRefreshScrollViewDataSourceDidFinishedLoading_showState(*list, 2);
    h.zorRefreshScrollViewDataSourceDidFinishedLoading_showState(*list, 1);
    advance(1.6);
    EXPECT_EQ(h.state(), 1);  // the failure's end reads outcome 1
    advance(0.5);
    EXPECT_FALSE(h.isHidden());  // and so does the earlier one
}

TEST_F(RefreshHeaderTest, DelayedEndAfterTheStripIsGoneDoesNothing) {
    // The pending end holds neither the strip nor its list: both go when their owners let them go.
    std::weak_ptr<ZorRefreshTableHeaderView> footer = owner->footer;
    std::weak_ptr<ScrollView> weakList = list;
    owner->footer->zorRefreshScrollViewDataSourceDidFinishedLoading_showState(*list, 1);
    owner->header->zorRefreshScrollViewDataSourceDidFinishedLoading_showState(*list, 2);
    owner->footer->removeFromSuperview();
    owner->footer.reset();
    EXPECT_TRUE(footer.expired());
    // The header outlives its list: once the list is gone its end leaves it as it was.
    auto header = owner->header;
    list.reset();
    EXPECT_TRUE(weakList.expired());
    advance(2.5);
    EXPECT_EQ(header->state(), ZorRefreshTableHeaderView::kStateNoMore);
    EXPECT_FALSE(header->isHidden());
}

TEST_F(RefreshHeaderTest, FooterFollowsAPullUpAndMovesToTheEndOfTheContent) {
    list->setContentOffset(Point(0, 600));  // the bottom of the content
    owner->texts.clear();
    list->simulateDrag(-130, false);  // 65 beyond the bottom: not yet
    EXPECT_EQ(owner->texts.back(), "上拉更新...");
    EXPECT_EQ(owner->triggers, 1);  // released beyond 25
    EXPECT_EQ(owner->lastTriggered, owner->footer.get());
    owner->footer->setState(1);
    advance(1);
    owner->texts.clear();
    list->simulateDrag(-140, false);
    EXPECT_EQ(owner->texts.back(), "更多...");

    list->setContentSize(Size(320, 1500));  // the next page arrived
    owner->footer->zorRefreshScrollViewDataSourceDidFinishedLoading_showState(*list, 0);
    EXPECT_EQ(owner->footer->frame(), Rect(0, 1500, 320, 25));
    EXPECT_EQ(owner->footer->statusLabel()->text(), "上拉更新...");

    // The end of the list: hidden after 2 s, and the owner stops forwarding to it.
    owner->footer->zorRefreshScrollViewDataSourceDidFinishedLoading_showState(*list, 2);
    advance(2.1);
    EXPECT_TRUE(owner->footer->isHidden());
    const int before = owner->triggers;
    list->setContentOffset(Point(0, 1100));
    list->simulateDrag(-200, false);
    EXPECT_EQ(owner->triggers, before);
}

TEST_F(RefreshHeaderTest, LastUpdateLabelByWhatTheDelegateAnswers) {
    const std::string zone = DateFormat::defaultTimeZone();
    ASSERT_TRUE(DateFormat::setDefaultTimeZone("UTC"));
    auto dated = std::make_shared<DatedOwner>();
    auto& h = *owner->header;
    h.setDelegate(dated);
    dated->date = 1577977440;  // 2020-01-02 15:04 UTC
    h.refreshLastUpdatedDate();
    EXPECT_EQ(h.lastUpdatedLabel()->text(), "最后更新：2020.01.02 03:04 PM");
    dated->date = 1577955840;  // 09:04
    h.setState(1);  // normal state of a pull-down header refreshes the label
    EXPECT_EQ(h.lastUpdatedLabel()->text(), "最后更新：2020.01.02 09:04 AM");
    dated->date.reset();
    h.updateLabel();
    EXPECT_EQ(h.lastUpdatedLabel()->text(), "最后更新:从未");
    DateFormat::setDefaultTimeZone(zone);

    h.setDelegate(owner);  // without the question
    h.updateLabel();
    EXPECT_EQ(h.lastUpdatedLabel()->text(), "");
    // A footer never touches it.
    owner->footer->setDelegate(dated);
    owner->footer->lastUpdatedLabel()->setText("x");
    owner->footer->updateLabel();
    owner->footer->setState(1);
    EXPECT_EQ(owner->footer->lastUpdatedLabel()->text(), "x");
}

}  // namespace
