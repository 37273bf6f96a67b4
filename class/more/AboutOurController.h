#pragma once
// The about and contact page: the version, and the customer-service telephone number and e-mail
// address, each offering to call or to write after a confirmation. And the user agreement page.
#include <memory>
#include <string>

#include "class/common/TopBarView.h"
#include "class/common/TqAlertView.h"
#include "platform/uikit/ViewController.h"

namespace platform {
class Label;
class TextView;
}  // namespace platform

class AboutOurController : public platform::ViewController, public TopBarViewDelegate, public TqAlertViewDelegate {
public:
    static constexpr const char* kServiceNumber = "400-610-8866";
    static constexpr const char* kServiceEmail = "service@kuv.example";
    static constexpr long kCallAlertTag = 5101;
    static constexpr long kMailAlertTag = 5102;
    static constexpr const char* kPageViewName = "关于页面";
    static std::shared_ptr<AboutOurController> init() { return std::make_shared<AboutOurController>(); }

    void viewDidLoad() override;
    void viewWillAppear(bool animated) override;
    void viewWillDisappear(bool animated) override;
    bool shouldAutorotate() override { return false; }
    void backLastPage() override;
    void optionExecute() override {}
    void callCustomService();
    void emailCustomService();
    void alertView_clickedButtonAtIndex(TqAlertView& alert, long buttonIndex) override;
    static void openURLWithURL(const std::string& url);

    const std::shared_ptr<platform::Label>& versionLabel() const { return versionLabel_; }
    const std::shared_ptr<platform::Label>& customServiceNumberLabel() const { return numberLabel_; }
    const std::shared_ptr<platform::Label>& customServiceEmailLabel() const { return emailLabel_; }

private:
    std::shared_ptr<platform::Label> versionLabel_, numberLabel_, emailLabel_;
};

class UserAgreementController : public platform::ViewController, public TopBarViewDelegate {
public:
    // Reads "UserAgreement.txt" of the package; a missing file leaves the text empty.
    static std::shared_ptr<UserAgreementController> init();

    void viewDidLoad() override;
    bool shouldAutorotate() override { return false; }
    void backLastPage() override;

    const std::string& agreementDescribtion() const { return agreement_; }
    const std::shared_ptr<platform::TextView>& textView() const { return textView_; }

private:
    std::string agreement_;
    std::shared_ptr<platform::TextView> textView_;
};
