#pragma once
// The personal centre: the avatar, account name, nickname with the VIP icon, the days of VIP left, and
// the rows of monthly tickets, coins and level; the VIP privileges for readers who are not VIP; logout
// in the top bar.
#include <memory>
#include <string>
#include <vector>

#include "class/common/TopBarView.h"
#include "class/common/TqAlertView.h"
#include "class/pay/ChoosePayTypeView.h"
#include "platform/uikit/TableView.h"
#include "platform/uikit/ViewController.h"

namespace platform {
class Button;
class ImageView;
class Label;
}  // namespace platform

class UserDetailViewController : public platform::ViewController,
                                 public TopBarViewDelegate,
                                 public TqAlertViewDelegate,
                                 public platform::TableViewDataSource,
                                 public platform::TableViewDelegate,
                                 public ChoosePayTypeViewDataSource,
                                 public ChoosePayTypeViewDelegate {
public:
    static constexpr long kAvatarTag = 62220201;
    static constexpr long kAccountTag = 62220202;
    static constexpr long kNicknameTag = 62220203;
    static constexpr long kVipIconTag = 62220204;
    static constexpr long kVipDaysTag = 62220205;
    static constexpr long kRowTitleTag = 95555;
    static constexpr long kRowValueTag = 95558;
    static std::shared_ptr<UserDetailViewController> initWithNibName_bundle(const std::string& nib = "",
                                                                            const std::string& bundle = "");

    void viewDidLoad() override;
    void viewWillAppear(bool animated) override;
    void viewDidAppear(bool animated) override;
    bool shouldAutorotate() override { return false; }
    void backLastPage() override;
    void optionExecute() override;
    void alertView_clickedButtonAtIndex(TqAlertView& alert, long buttonIndex) override;

    long tableView_numberOfRowsInSection(platform::TableView& tableView, long section) override;
    std::shared_ptr<platform::TableViewCell> tableView_cellForRowAtIndexPath(platform::TableView& tableView,
                                                                            const platform::IndexPath& ip) override;
    bool answersHeightForRow() const override { return true; }
    double tableView_heightForRowAtIndexPath(platform::TableView&, const platform::IndexPath&) override { return 40; }
    void tableView_didSelectRowAtIndexPath(platform::TableView& tableView, const platform::IndexPath& ip) override;

    // The pay-type pop-up's rows: in-app payment and coins, 60 points high. A choice or a cancel only
    // closes it.
    long popoverListView_numberOfRowsInSection(ChoosePayTypeView& list, long section) override;
    std::shared_ptr<platform::TableViewCell> popoverListView_cellForIndexPath(ChoosePayTypeView& list,
                                                                             const platform::IndexPath& ip) override;
    bool answersHeight() const override { return true; }
    double popoverListView_heightForRowAtIndexPath(ChoosePayTypeView&, const platform::IndexPath&) override {
        return 60;
    }

    // Days of VIP left for an end date (seconds since 1970) at a time.
    static long vipDaysLeft(double endTime, double now);

    const std::vector<std::string>& cellNameArray() const { return cellNameArray_; }
    const std::vector<std::string>& cellDataArray() const { return cellDataArray_; }
    int alterViewType() const { return alterViewType_; }
    bool bMember() const { return bMember_; }
    const std::shared_ptr<platform::TableView>& userDetailTableView() const { return table_; }
    const std::shared_ptr<TopBarView>& topBarView() const { return topBar_; }

private:
    void close(bool afterLogout);
    std::shared_ptr<platform::TableView> table_;
    std::shared_ptr<TopBarView> topBar_;
    std::vector<std::string> cellNameArray_{"我的月票", "我的蓝蛟币", "我的等级"};
    std::vector<std::string> cellDataArray_;
    int alterViewType_ = 0;
    bool bMember_ = false;
    platform::Rect avatarFrame_;
};
