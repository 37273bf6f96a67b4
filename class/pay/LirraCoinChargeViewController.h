#pragma once
// The coin top-up page, as far as the readers need it: the origin label and the kind of top-up it is
// opened with, and a way back. Its offers and payment are not built yet.
#include <cstdint>
#include <memory>
#include <string>

#include "platform/uikit/ViewController.h"

namespace platform {
class Button;
class Label;
}  // namespace platform

class LirraCoinChargeViewController : public platform::ViewController {
public:
    static constexpr const char* kTitleText = "蓝蛟币充值";
    static constexpr const char* kNoticeText = "充值功能即将开放";

    static std::shared_ptr<LirraCoinChargeViewController> init() {
        return std::make_shared<LirraCoinChargeViewController>();
    }
    void viewDidLoad() override;

    const std::string& pageState() const { return pageState_; }
    void setPageState(std::string v) { pageState_ = std::move(v); }
    int64_t bType() const { return bType_; }
    void setBType(int64_t v) { bType_ = v; }
    const std::shared_ptr<platform::Button>& backButton() const { return backButton_; }

private:
    std::string pageState_;
    int64_t bType_ = 0;
    std::shared_ptr<platform::Button> backButton_;
    std::shared_ptr<platform::Label> titleLabel_, noticeLabel_;
};
