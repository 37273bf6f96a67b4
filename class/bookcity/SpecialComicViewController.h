#pragma once
// The special-topic tab's root screen (tab 2): the service's special topics, each a full-width picture;
// a tap opens the topic's web page on the tab's navigation stack. The list is asked for once, when the
// tab first appears; there is no refresh, paging or cache.
//
// Main thread only: the reply arrives there. The screen owns its request.
#include <memory>
#include <optional>
#include <vector>

#include "class/service/HttpBaseServiceDelegate.h"
#include "class/common/OwnedBusyHUDs.h"
#include "platform/uikit/TableView.h"
#include "platform/uikit/ViewController.h"

class SpecialModel;
class SpecialService;
class TopBarView;

class SpecialComicViewController : public platform::ViewController,
                                   public HttpBaseServiceDelegate,
                                   public platform::TableViewDataSource,
                                   public platform::TableViewDelegate {
public:
    static constexpr const char* kTitle = "专题";
    static constexpr const char* kLoadingText = "加载中...";
    static constexpr const char* kTimedOutText = "网络连接超时";
    static constexpr const char* kNoConnectionText = "网络连接开小差啦";
    static constexpr const char* kCellId = "cellID";
    static constexpr const char* kPlaceholderImage = "sp_place";
    static constexpr const char* kFooterImage = "Special_low";
    static constexpr double kRowHeight = 173;

    static std::shared_ptr<SpecialComicViewController> init() { return std::make_shared<SpecialComicViewController>(); }
    ~SpecialComicViewController() override;

    // Builds the top bar and the table.
    void viewDidLoad() override;
    // Shows the tab bar; the first time also requests the list.
    void viewWillAppear(bool animated) override;

    // Shows the busy HUD and sends the list request.
    void requstData();
    void requestDidFinishWithService_andError(const std::shared_ptr<HttpBaseService>& service,
                                              const std::optional<platform::HttpError>& error) override;

    long tableView_numberOfRowsInSection(platform::TableView& tableView, long section) override;
    std::shared_ptr<platform::TableViewCell> tableView_cellForRowAtIndexPath(platform::TableView& tableView,
                                                                            const platform::IndexPath& ip) override;
    bool answersHeightForRow() const override { return true; }
    double tableView_heightForRowAtIndexPath(platform::TableView& tableView, const platform::IndexPath& ip) override;
    void tableView_didSelectRowAtIndexPath(platform::TableView& tableView, const platform::IndexPath& ip) override;

    std::shared_ptr<platform::TableView> table;
    std::shared_ptr<SpecialService> specialService;
    std::vector<std::shared_ptr<SpecialModel>> arrData;
    std::shared_ptr<TopBarView> topNav;

private:
    // The busy HUDs of its requests, closed with the screen when it goes before their replies.
    OwnedBusyHUDs busyHUDs_;
    bool requested_ = false;
    std::shared_ptr<SpecialComicViewController> self() {
        return std::static_pointer_cast<SpecialComicViewController>(shared_from_this());
    }
};
