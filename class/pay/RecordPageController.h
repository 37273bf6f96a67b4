#pragma once
// The two record pages, each two record lists side by side in a horizontally paging scroll view under
// the top bar and a tab area: the recharge record page (`UserRechargeLogViewController`, "充值记录":
// coin spending, then top-ups) and the ticket record page (`UserCoinLogViewController`, "月票记录":
// tickets cast, then received). A tab button, the segmented control or a swipe switches lists; the
// first choice of a list loads it. Pushed by the more page and the personal centre. Main thread only.
#include <memory>
#include <string>

#include "class/common/TopBarView.h"
#include "class/common/TqAlertView.h"
#include "platform/uikit/ScrollView.h"
#include "platform/uikit/ViewController.h"

class RecordLogView;
namespace platform {
class Button;
class ImageView;
class SegmentedControl;
}  // namespace platform

class RecordPageController : public platform::ViewController,
                             public TopBarViewDelegate,
                             public TqAlertViewDelegate,
                             public platform::ScrollViewDelegate {
public:
    static constexpr double kTabHeight = 40;

    RecordPageController(std::string title, std::string firstTab, std::string secondTab, bool greenLine);

    void viewDidLoad() override;
    void viewDidAppear(bool animated) override;
    void viewWillDisappear(bool animated) override;
    void backLastPage() override;
    void scrollViewDidEndDecelerating(platform::ScrollView& scrollView) override;
    void scrollViewDidScroll(platform::ScrollView& scrollView) override;

    // A tab chosen by its button (0 first list, 1 second): scroll, colours, first load, green line.
    void chooseTab(int index);
    void changeSegmented();

    std::shared_ptr<TopBarView> topNav;
    std::shared_ptr<platform::ScrollView> pagesScrollView;
    std::shared_ptr<platform::Button> firstBtn, secondBtn;
    std::shared_ptr<platform::ImageView> lineImage;
    std::shared_ptr<platform::SegmentedControl> segmentedControl;
    std::shared_ptr<platform::View> topView;

protected:
    virtual std::shared_ptr<RecordLogView> makeList(int index, const platform::Rect& frame) = 0;
    std::shared_ptr<RecordLogView> list(int index) const { return index == 0 ? first_ : second_; }

private:
    std::string title_, firstTab_, secondTab_;
    bool greenLine_;
    std::shared_ptr<RecordLogView> first_, second_;
};

class UserRechargeLogViewController : public RecordPageController {
public:
    static std::shared_ptr<UserRechargeLogViewController> init() {
        return std::make_shared<UserRechargeLogViewController>();
    }
    UserRechargeLogViewController() : RecordPageController("充值记录", "消费记录", "充值记录", true) {}

    void comsumeBtnClick() { chooseTab(0); }
    void topupBtnClick() { chooseTab(1); }
    // The (hidden) option button asks whether to log out.
    void optionExecute() override;
    void alertView_clickedButtonAtIndex(TqAlertView& alert, long buttonIndex) override;
    std::shared_ptr<RecordLogView> consumeLogView() const { return list(0); }
    std::shared_ptr<RecordLogView> topupLogView() const { return list(1); }

protected:
    std::shared_ptr<RecordLogView> makeList(int index, const platform::Rect& frame) override;
};

class UserCoinLogViewController : public RecordPageController {
public:
    static std::shared_ptr<UserCoinLogViewController> init() { return std::make_shared<UserCoinLogViewController>(); }
    UserCoinLogViewController() : RecordPageController("月票记录", "投出的月票", "获得的月票", false) {}

    void throwTicketBtnClick() { chooseTab(0); }
    void getTicketBtnClick() { chooseTab(1); }
    std::shared_ptr<RecordLogView> throwTicketLogView() const { return list(0); }
    std::shared_ptr<RecordLogView> getTicketLogView() const { return list(1); }

protected:
    std::shared_ptr<RecordLogView> makeList(int index, const platform::Rect& frame) override;
};
