#pragma once
// The VIP offer page, as far as the screens that send the user here need it: how it leaves (back type
// 0: it closes itself, popped when pushed, dismissed when presented). Its offers and payment channels
// come with the payment screens.
#include <cstdint>
#include <memory>

#include "platform/uikit/ViewController.h"

class VipPayViewController2 : public platform::ViewController {
public:
    static std::shared_ptr<VipPayViewController2> init() { return std::make_shared<VipPayViewController2>(); }

    int32_t backType() const { return backType_; }
    void setBackType(int32_t type) { backType_ = type; }

    void viewDidLoad() override;
    void backMethod();

private:
    int32_t backType_ = 0;
};
