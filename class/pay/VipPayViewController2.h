#pragma once
// The VIP offer page ("蓝蛟阁VIP会员"): four offers (1, 3, 6 and 12 months, 10 yuan a month less the
// server's discounts) and the membership's benefits; tapping an offer opens the VIP payment page for
// it. Back type 0: the page was pushed and pops itself; otherwise it was presented as the root of its
// own navigation controller and dismisses it. A reader that opened it hears of a purchase through
// `vipPayDelegate`. Main thread only.
#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "class/common/TopBarView.h"
#include "class/pay/SafariPayService.h"
#include "class/service/HttpBaseServiceDelegate.h"
#include "class/common/OwnedBusyHUDs.h"
#include "platform/uikit/AttributedString.h"
#include "platform/uikit/TableView.h"
#include "platform/uikit/TableViewCell.h"
#include "platform/uikit/ViewController.h"

namespace platform {
class ImageView;
class Label;
class ScrollView;
}  // namespace platform

// The screen that opened the VIP page hears of a purchase that went through.
class vipPayDelegate {
public:
    virtual ~vipPayDelegate() = default;
    virtual void success() {}
};

// One offer row: months, price (red) and, with a discount, the base price struck through.
class VipMonthCell : public platform::TableViewCell {
public:
    static constexpr const char* kReuseIdentifier = "cellid";
    VipMonthCell() : platform::TableViewCell(platform::TableViewCellStyle::Default, kReuseIdentifier) {}
    static std::shared_ptr<VipMonthCell> create(double width);
    std::shared_ptr<platform::Label> monthLabel, moneyLabel, disCountLabel;
    std::shared_ptr<platform::ImageView> jianTouImage;
    std::shared_ptr<platform::View> strike;
};

class VipPayViewController2 : public platform::ViewController,
                              public TopBarViewDelegate,
                              public HttpBaseServiceDelegate,
                              public platform::TableViewDataSource,
                              public platform::TableViewDelegate {
public:
    static constexpr const char* kTitle = "蓝蛟阁VIP会员";
    static constexpr int64_t kMonths[4] = {1, 3, 6, 12};

    static std::shared_ptr<VipPayViewController2> init() { return std::make_shared<VipPayViewController2>(); }
    ~VipPayViewController2() override;

    int32_t backType() const { return backType_; }
    void setBackType(int32_t type) { backType_ = type; }
    std::shared_ptr<vipPayDelegate> delegate() const { return delegate_.lock(); }
    void setDelegate(std::weak_ptr<vipPayDelegate> d) { delegate_ = std::move(d); }
    // The origin label handed on to the payment pages.
    const std::string& pageState() const { return pageState_; }
    void setPageState(std::string state) { pageState_ = std::move(state); }
    const SafariInfoList& pArray() const { return pArray_; }

    void viewDidLoad() override;
    void viewWillAppear(bool animated) override;
    void viewWillDisappear(bool animated) override;
    void backLastPage() override;
    void backMethod() { backLastPage(); }
    // A purchase started in a reader ended on the cashier page: the stack the reader presented goes.
    void backReadComic();
    void priceDiscount();
    void pushVipPayNum_Rmb(int64_t months, const std::string& price);
    void requestDidFinishWithService_andError(const std::shared_ptr<HttpBaseService>& service,
                                              const std::optional<platform::HttpError>& error) override;

    long tableView_numberOfRowsInSection(platform::TableView& tableView, long section) override;
    std::shared_ptr<platform::TableViewCell> tableView_cellForRowAtIndexPath(platform::TableView& tableView,
                                                                             const platform::IndexPath& ip) override;
    bool answersHeightForRow() const override { return true; }
    double tableView_heightForRowAtIndexPath(platform::TableView&, const platform::IndexPath&) override { return 50; }
    void tableView_didSelectRowAtIndexPath(platform::TableView& tableView, const platform::IndexPath& ip) override;

    // The price text of N months: whole yuan by the discount rule every page uses.
    std::string priceText(int64_t months) const;

    std::shared_ptr<TopBarView> topNav;
    std::shared_ptr<platform::ScrollView> bgScrollView;
    std::shared_ptr<platform::View> topBgView, middleBgView, lowBgView;
    std::shared_ptr<platform::TableView> middleTable;
    std::shared_ptr<SafariPayService> payService;

private:
    // The busy HUDs of its requests, closed with the screen when it goes before their replies.
    OwnedBusyHUDs busyHUDs_;
    std::shared_ptr<VipPayViewController2> self();
    void buildOffersTable();
    void lowCellViewFrame_Image_title1_title2(const platform::Rect& frame, const std::string& image,
                                              const std::string& title, const std::string& text);

    int32_t backType_ = 0;
    std::weak_ptr<vipPayDelegate> delegate_;
    std::string pageState_;
    SafariInfoList pArray_;
};
