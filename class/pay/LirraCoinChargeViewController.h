#pragma once
// The coin top-up page, kept minimal until the payment pages bring the real one: the origin label and
// the kind of top-up it is opened with, a notice and a way back.
#include <cstdint>
#include <memory>
#include <optional>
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

    using Text = std::optional<std::string>;
    const Text& pageState() const { return pageState_; }
    void setPageState(Text v) { pageState_ = std::move(v); }
    int32_t bType() const { return bType_; }
    void setBType(int32_t v) { bType_ = v; }
    const std::shared_ptr<platform::Button>& backButton() const { return backButton_; }

private:
    Text pageState_;
    int32_t bType_ = 0;
    std::shared_ptr<platform::Button> backButton_;
    std::shared_ptr<platform::Label> titleLabel_, noticeLabel_;
};
