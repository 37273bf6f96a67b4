#pragma once
// The VIP offer page, as far as the screens that send the user here need it: how it leaves (back type
// 0: it closes itself, popped when pushed, dismissed when presented). Its offers and payment channels
// come with the payment screens.
#include <cstdint>
#include <memory>
#include <string>

#include "platform/uikit/ViewController.h"

// The screen that opened the VIP page hears of a purchase that went through.
class vipPayDelegate {
public:
    virtual ~vipPayDelegate() = default;
    virtual void success() {}
};

class VipPayViewController2 : public platform::ViewController {
public:
    static std::shared_ptr<VipPayViewController2> init() { return std::make_shared<VipPayViewController2>(); }

    int32_t backType() const { return backType_; }
    void setBackType(int32_t type) { backType_ = type; }
    std::shared_ptr<vipPayDelegate> delegate() const { return delegate_.lock(); }
    void setDelegate(std::weak_ptr<vipPayDelegate> d) { delegate_ = std::move(d); }
    // The origin label handed on to the payment pages.
    const std::string& pageState() const { return pageState_; }
    void setPageState(std::string state) { pageState_ = std::move(state); }

    void viewDidLoad() override;
    void backMethod();
    // A purchase started in a reader ended on the cashier page: the stack the reader presented goes.
    void backReadComic();

private:
    int32_t backType_ = 0;
    std::weak_ptr<vipPayDelegate> delegate_;
    std::string pageState_;
};
