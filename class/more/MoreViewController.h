#pragma once
// The more tab's root screen (tab 3): a header with the account (avatar, name, level, VIP badge, tickets
// and coins, the VIP, top-up, refresh and sign-in buttons) over a grouped table of the settings, cache,
// update, feedback, rating, contact and sister-application rows, closed by the logout button for a
// logged-in reader. It refreshes the account through the auto-login request.
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "class/common/ChangeUserPhotoDelegate.h"
#include "class/common/TqAlertView.h"
#include "class/service/Login.h"
#include "class/service/HttpBaseServiceDelegate.h"
#include "class/common/OwnedBusyHUDs.h"
#include "platform/uikit/TableView.h"
#include "platform/uikit/ViewController.h"

class AutoLoginService;
class UpdateVersionService;
class User;
namespace platform {
class Button;
class ImageView;
class Label;
class Value;
}  // namespace platform

class MoreViewController : public platform::ViewController,
                           public TqAlertViewDelegate,
                           public HttpBaseServiceDelegate,
                           public changeUserPhotoDelegate,
                           public platform::TableViewDataSource,
                           public platform::TableViewDelegate {
public:
    static constexpr const char* kTitle = "更多";
    static constexpr const char* kPageViewName = "更多页面";
    static constexpr long kStripTag = 10000;
    static constexpr long kTicketIconTag = 10001;
    static constexpr long kCoinIconTag = 10002;
    static constexpr const char* kMaker = "蓝蛟阁出品";
    // The store page of the maker's tablet application.
    static constexpr const char* kMakerStoreURL = "itms-apps://store.app/app/id100000002";

    static std::shared_ptr<MoreViewController> init();
    ~MoreViewController() override;

    void viewDidLoad() override;
    void viewWillAppear(bool animated) override;
    void viewWillDisappear(bool animated) override;
    bool shouldAutorotate() override { return false; }

    // Header and buttons.
    void userPhotoTap();
    void userNameTap();
    void changeImg(const std::shared_ptr<const platform::Image>& image) override;
    void loginButtonPressed();
    void pushToSignInWith(uint64_t pageType);
    void toBeMemberButtonPressed();
    void rechargeButtonPressed();
    void pushTicketDetail();
    void pushMoneyDetail();
    void tapCalendar();
    void refurbishUser();
    void logoutButtonPressed();
    void showHiddenView();
    void refreshTopBarView();
    void initTableFooterView();
    void removeTableFooterView();

    // The rows' actions.
    void beginUpdateVersionRequstData();
    void clearCache();
    void logout();
    // The page after its account ended (the logout, or a refresh the service refused).
    void showLoggedOut();
    static std::vector<std::string> getAllCellContent();
    static std::vector<std::string> getMoreCellContent();

    // Versions compared numerically by dot-separated component ("3.10" is newer than "3.9"): <0, 0, >0.
    static int compareVersions(const std::string& a, const std::string& b);
    // The auto-login reply: copies the account on "code" 1 and stateCode 1, logs out only on a JSON
    // reply whose "code" is not 1, keeps "KqqAppId" unless the reply carries one. Answers whether the
    // account was refreshed. `sentBy` is the refresh that brought it: a reply whose own send carried a
    // login that has ended changes nothing, and its balance is copied only as the spend ledger allows.
    static bool applyAutoLoginReply(const platform::Value& reply, const HttpBaseService& sentBy);

    void alertView_clickedButtonAtIndex(TqAlertView& alert, long buttonIndex) override;
    void requestDidFinishWithService_andError(const std::shared_ptr<HttpBaseService>& service,
                                              const std::optional<platform::HttpError>& error) override;

    long numberOfSectionsInTableView(platform::TableView&) override { return 3; }
    long tableView_numberOfRowsInSection(platform::TableView& tableView, long section) override;
    std::shared_ptr<platform::TableViewCell> tableView_cellForRowAtIndexPath(platform::TableView& tableView,
                                                                            const platform::IndexPath& ip) override;
    bool answersHeightForRow() const override { return true; }
    double tableView_heightForRowAtIndexPath(platform::TableView&, const platform::IndexPath&) override { return 40; }
    void tableView_didSelectRowAtIndexPath(platform::TableView& tableView, const platform::IndexPath& ip) override;

    int alertType() const { return alertType_; }
    const std::vector<std::string>& functionList() const { return functionList_; }
    const std::vector<std::string>& functionList1() const { return functionList1_; }
    const std::shared_ptr<platform::TableView>& moreTableView() const { return table_; }
    const std::shared_ptr<platform::Label>& userNameLabel() const { return userNameLabel_; }
    const std::shared_ptr<platform::Label>& userLevelLabel() const { return userLevelLabel_; }
    const std::shared_ptr<platform::Label>& vipEndTimeLabel() const { return vipEndTimeLabel_; }
    const std::shared_ptr<platform::Label>& ticketNumLabel() const { return ticketNumLabel_; }
    const std::shared_ptr<platform::Label>& moneyNumLabel() const { return moneyNumLabel_; }
    const std::shared_ptr<platform::Button>& loginButton() const { return loginButton_; }
    const std::shared_ptr<platform::Button>& memberButton() const { return memberButton_; }
    const std::shared_ptr<platform::Button>& rechargeButton() const { return rechargeButton_; }
    const std::shared_ptr<platform::Button>& calendarBtn() const { return calendarBtn_; }
    const std::shared_ptr<platform::ImageView>& vipImageView() const { return vipImageView_; }
    const std::shared_ptr<platform::ImageView>& userPhoto() const { return userPhoto_; }

private:
    // The busy HUDs of its requests, closed with the screen when it goes before their replies.
    OwnedBusyHUDs busyHUDs_;
    void initTopBarView();
    void push(const std::shared_ptr<platform::ViewController>& controller);
    void loginPrompt(long tag, const std::string& message);
    std::shared_ptr<MoreViewController> self();

    std::shared_ptr<platform::TableView> table_;
    std::vector<std::string> functionList_;
    std::vector<std::string> functionList1_;
    std::shared_ptr<UpdateVersionService> updateVersionService_;
    std::shared_ptr<AutoLoginService> autoLoginService_;
    int alertType_ = 0;
    std::shared_ptr<User> user_;
    std::shared_ptr<platform::ImageView> userPhoto_bg_, userPhoto_, vipImageView_, userLevelImage_;
    std::shared_ptr<platform::Label> userNameLabel_, userLevelLabel_, vipEndTimeLabel_, ticketNumLabel_, moneyNumLabel_;
    std::shared_ptr<platform::Button> loginButton_, memberButton_, rechargeButton_, calendarBtn_;
    std::shared_ptr<platform::View> strip_;
    std::vector<size_t> observers_;
    bool fromAppStoreAtAppearance_ = false;
    bool firstRefreshPending_ = false;
    bool clearing_ = false;  // from the confirmation to the word that the cache is cleared
    bool refreshShown_ = false;  // the refresh under way shows its busy notice
};
