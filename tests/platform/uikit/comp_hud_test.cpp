/*
 * Checks the progress HUD on a plain view: its modes, panel layout, timed hiding, stacking and
 * progress range. A HUD goes from showing to hiding to detached from its view; an animated hide
 * spends the fade in the middle state, an unanimated one skips it. Delays and fades run on the
 * main run loop, which the tests advance by hand, so the timings are exact and need no real
 * waiting.
 */
#include "core_support.h"

#include "platform/foundation/RunLoop.h"
#include "platform/uikit/Label.h"
#include "platform/uikit/ProgressHUD.h"
#include "platform/uikit/TextMeasure.h"
#include "platform/uikit/Window.h"

using namespace platform;

namespace {

class ProgressHUDTest : public uitest::UITest {
protected:
    void SetUp() override {
        UITest::SetUp();
        // No window is needed. The size fixes the centre at 160, 284, which the panel checks rely
        // on.
        view = View::create(Rect{0, 0, 320, 568});
    }
    // Counts by isShowing rather than by the length of the list, because a fading HUD has stopped
    // showing but is still a subview.
    size_t showingCount() {
        size_t n = 0;
        for (auto& h : ProgressHUD::allHUDsForView(view)) n += h->isShowing() ? 1 : 0;
        return n;
    }
    std::shared_ptr<View> view;
};

TEST_F(ProgressHUDTest, BusyAndTextModes) {
    auto busy = ProgressHUD::showHUDAddedTo_animated(view, true);
    busy->setLabelText("加载中...");
    busy->setLabelFont(Font::named("Helvetica-Bold", 15));
    busy->setTag(19870319);
    EXPECT_TRUE(busy->isShowing());
    EXPECT_EQ(busy->alpha(), 1);  // the fade's end state applies at once
    EXPECT_EQ(busy->mode(), ProgressHUDMode::Indeterminate);
    ASSERT_NE(busy->indicator(), nullptr);
    EXPECT_EQ(view->viewWithTag(19870319), busy);
    EXPECT_EQ(busy->label()->text(), "加载中...");

    auto text = ProgressHUD::showHUDAddedTo_animated(view, true);
    text->setMode(ProgressHUDMode::Text);
    text->setLabelText("书签添加成功");
    text->layoutIfNeeded();
    // Runs the layout directly as well, so the frames read below are up to date even if nothing
    // was marked as needing layout.
    text->layoutSubviews();
    EXPECT_EQ(text->indicator(), nullptr);
    // The panel holds the label with the margin on each side, centred in the view.
    Rect panel = text->panelFrame();
    EXPECT_GT(panel.width(), text->label()->frame().width());
    EXPECT_NEAR(panel.midX(), 160, 0.5);
    EXPECT_NEAR(panel.midY(), 284, 0.5);
    EXPECT_TRUE(panel.contains(text->label()->frame()));
    // A second show stacks a new HUD instead of reusing the first, and the lookup answers the one
    // added last.
    EXPECT_EQ(ProgressHUD::allHUDsForView(view).size(), 2u);
    EXPECT_EQ(ProgressHUD::HUDForView(view), text);
}

// A notice longer than one line of the panel wraps: every character shows, within the panel and the
// screen, and none is cut off behind an ellipsis. A short one stays one line.
TEST_F(ProgressHUDTest, ALongNoticeWrapsAndShowsWhole) {
    for (const std::string text : {"书签添加成功", "请填写您的联系，方便我们客服及时联系到您",
                                   "本章节为付费章节,蓝蛟币不足,请充值后阅读。请求个人信息失败,请返回个人中心刷新"}) {
        SCOPED_TRACE(text);
        auto hud = ProgressHUD::showTextAddedTo(view, text, 2);
        hud->layoutIfNeeded();
        auto label = hud->label();
        const Rect f = label->frame();
        // Measures the same text and font at the label's own width, which gives the lines the text
        // needs without a line limit.
        TextLayoutParams whole;
        whole.text = text;
        whole.font = label->font();
        whole.maxWidth = f.width();
        const int lines = TextMeasure::lineCount(whole);
        // Zero lines means no limit; any other limit must be at least the lines needed.
        EXPECT_TRUE(label->numberOfLines() == 0 || label->numberOfLines() >= lines);
        // Half a point of slack allows for rounding between the frame and the measure.
        EXPECT_GE(f.height() + 0.5, TextMeasure::sizeOf(whole).height);
        EXPECT_TRUE(hud->panelFrame().contains(f));
        EXPECT_TRUE(view->bounds().contains(hud->panelFrame()));
        // The size is in bytes: the six characters of the short notice take three each in UTF-8,
        // 18 in all.
        if (text.size() <= 18) EXPECT_EQ(lines, 1);
        hud->removeFromSuperview();
    }
}

TEST_F(ProgressHUDTest, TimedHideOnTheManualClock) {
    auto hud = ProgressHUD::showHUDAddedTo_animated(view, true);
    hud->setMode(ProgressHUDMode::Text);
    int completions = 0;
    hud->setCompletionBlock([&] { ++completions; });
    hud->hide_afterDelay(true, 2.0);

    // 1.9 stops just short of the 2.0 delay, and the next 0.2 passes it at 2.1.
    RunLoop::main().advance(1.9);
    EXPECT_TRUE(hud->isShowing());
    RunLoop::main().advance(0.2);  // the delay is over: the fade starts
    EXPECT_FALSE(hud->isShowing());
    EXPECT_TRUE(hud->isHiding());
    EXPECT_EQ(hud->alpha(), 0);
    EXPECT_EQ(hud->superview(), view);  // still there while it fades
    RunLoop::main().advance(ProgressHUD::kFadeSeconds);
    EXPECT_EQ(hud->superview(), nullptr);
    EXPECT_EQ(completions, 1);
    // Running on shows that the completion block does not fire a second time.
    RunLoop::main().advance(5);
    EXPECT_EQ(completions, 1);
}

TEST_F(ProgressHUDTest, ShowingAgainCancelsAPendingTimedHide) {
    // Built this way the HUD is not attached, so the test adds it itself, and hiding leaves it in
    // place for reuse.
    auto hud = ProgressHUD::initWithView(view);
    view->addSubview(hud);
    hud->show(false);
    hud->hide_afterDelay(false, 1.0);
    // Showing again drops the hide due at 1.0; otherwise advancing to 2.0 would have hidden the
    // HUD.
    hud->show(false);
    RunLoop::main().advance(2.0);
    EXPECT_TRUE(hud->isShowing());
    EXPECT_EQ(hud->superview(), view);  // not removed on hide unless asked
    hud->hide(false);
    EXPECT_FALSE(hud->isShowing());
    EXPECT_EQ(hud->superview(), view);
}

TEST_F(ProgressHUDTest, SeveralOnOneViewAndHideAll) {
    auto first = ProgressHUD::showHUDAddedTo_animated(view, false);
    auto second = ProgressHUD::showHUDAddedTo_animated(view, false);
    auto timed = ProgressHUD::showHUDAddedTo_animated(view, false);
    timed->setMode(ProgressHUDMode::Text);
    timed->hide_afterDelay(false, 2.0);
    EXPECT_EQ(showingCount(), 3u);

    // One hide takes the top-most showing HUD; a busy HUD under a timed one stays.
    EXPECT_TRUE(ProgressHUD::hideHUDForView_animated(view, false));
    // Without animation the HUD is detached inside the call, before the run loop moves.
    EXPECT_EQ(timed->superview(), nullptr);
    // The top-most one still showing is now second. It is hidden with a fade and so stays attached
    // for a while.
    EXPECT_TRUE(ProgressHUD::hideHUDForView_animated(view, true));
    EXPECT_FALSE(second->isShowing());
    EXPECT_TRUE(first->isShowing());
    EXPECT_EQ(showingCount(), 1u);

    auto another = ProgressHUD::showHUDAddedTo_animated(view, false);
    // Two are counted, first and another; second is already on its way out and is not counted
    // again.
    EXPECT_EQ(ProgressHUD::hideAllHUDsForView_animated(view, false), 2u);
    EXPECT_EQ(showingCount(), 0u);
    EXPECT_FALSE(ProgressHUD::hideHUDForView_animated(view, false));
    RunLoop::main().advance(ProgressHUD::kFadeSeconds);
    EXPECT_TRUE(ProgressHUD::allHUDsForView(view).empty());
    // A null view is accepted and answers that nothing was hidden.
    EXPECT_FALSE(ProgressHUD::hideHUDForView_animated(nullptr, false));
}

TEST_F(ProgressHUDTest, DeterminateProgressIsClamped) {
    auto hud = ProgressHUD::showHUDAddedTo_animated(view, false);
    hud->setMode(ProgressHUDMode::AnnularDeterminate);
    ASSERT_NE(hud->indicator(), nullptr);
    // NaN compares false with every number, so ordinary bounds checks do not settle it; the
    // expected result is 0.
    for (auto [in, out] : std::vector<std::pair<double, double>>{{0.5, 0.5}, {-1, 0}, {7, 1}, {double(NAN), 0}}) {
        hud->setProgress(in);
        EXPECT_EQ(hud->progress(), out) << in;
    }
}

}  // namespace
