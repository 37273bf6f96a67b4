#pragma once
// The reader settings: switches for update reminders, comments over pages, the readers' bottom bar and
// the mobile-network warning; the reading orientation and page-turn choices; night mode. Every change
// goes straight into UserConfig, which the readers read when they next open.
#include <memory>
#include <string>
#include <vector>

#include "class/common/TopBarView.h"
#include "class/common/UserConfig.h"
#include "platform/uikit/TableView.h"
#include "platform/uikit/ViewController.h"

namespace platform {
class Button;
class Control;
class Slider;
}  // namespace platform

class UserSetingController : public platform::ViewController,
                             public TopBarViewDelegate,
                             public platform::TableViewDataSource,
                             public platform::TableViewDelegate {
public:
    static constexpr long kValueLabelTag = 1010;
    static constexpr long kNightSwitchTag = 1008;
    static constexpr const char* kPageViewName = "软件设置";
    static std::shared_ptr<UserSetingController> init();

    void viewDidLoad() override;
    void viewWillAppear(bool animated) override;
    void viewWillDisappear(bool animated) override;
    void viewDidAppear(bool animated) override;
    bool shouldAutorotate() override { return false; }
    void backLastPage() override;

    // The action of every switch, by the sender's tag.
    void switchState(platform::Control& sender);
    void displaySetingStateAtIndex_withBtn(long tag, const std::shared_ptr<platform::Button>& button);

    long numberOfSectionsInTableView(platform::TableView&) override { return 2; }
    long tableView_numberOfRowsInSection(platform::TableView&, long section) override;
    std::shared_ptr<platform::TableViewCell> tableView_cellForRowAtIndexPath(platform::TableView& tableView,
                                                                            const platform::IndexPath& ip) override;
    bool answersHeightForRow() const override { return true; }
    double tableView_heightForRowAtIndexPath(platform::TableView&, const platform::IndexPath&) override { return 40; }
    void tableView_didSelectRowAtIndexPath(platform::TableView& tableView, const platform::IndexPath& ip) override;

    const std::shared_ptr<platform::TableView>& setingTableView() const { return table_; }

private:
    std::shared_ptr<platform::TableView> table_;
    std::vector<std::vector<std::string>> setingItemContent_{{"漫画更新提醒", "吐槽显示", "隐藏底部工具栏", "2G/3G是否提醒"},
                                                             {"阅读模式", "翻页模式", "夜间模式", "阅读亮度调节"}};
    std::shared_ptr<UserConfig> userConfig_;
};

// The two-choice page: the reading orientation (type 1: upper portrait, lower landscape) or the page-turn
// mode (type 0: upper page by page, lower the vertical strip).
class ReadingModalController : public platform::ViewController, public TopBarViewDelegate {
public:
    static std::shared_ptr<ReadingModalController> initWithType(int32_t type);

    void viewDidLoad() override;
    bool shouldAutorotate() override { return false; }
    void backLastPage() override;
    void portraitBtnClick();
    void landscapeBtnClick();

    int32_t type() const { return type_; }
    const std::shared_ptr<platform::Button>& portraitBtn() const { return portraitBtn_; }
    const std::shared_ptr<platform::Button>& landscapeBtn() const { return landscapeBtn_; }
    const std::shared_ptr<TopBarView>& topView() const { return topView_; }

private:
    int32_t type_ = 1;
    std::shared_ptr<UserConfig> userConfig_;
    std::shared_ptr<platform::Button> portraitBtn_, landscapeBtn_;
    std::shared_ptr<TopBarView> topView_;
};

// The reading-brightness page: a slider previewing the dimming of the readers; the value is stored
// when the page goes away. Automatic brightness fixes the preview and holds the slider.
class AutoAdjustLuminanceController : public platform::ViewController, public TopBarViewDelegate {
public:
    static std::shared_ptr<AutoAdjustLuminanceController> init();

    void viewDidLoad() override;
    void viewDidDisappear(bool animated) override;
    bool shouldAutorotate() override { return false; }
    void backLastPage() override;
    void adjustLuminance();

    const std::shared_ptr<platform::Slider>& slider() const { return slider_; }
    const std::shared_ptr<platform::Button>& autoButton() const { return autoButton_; }
    const std::shared_ptr<platform::View>& adjustLuminanceView() const { return overlay_; }

private:
    std::shared_ptr<UserConfig> userConfig_;
    std::shared_ptr<platform::Slider> slider_;
    std::shared_ptr<platform::Button> autoButton_;
    std::shared_ptr<platform::View> overlay_;
};
