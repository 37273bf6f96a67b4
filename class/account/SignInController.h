#pragma once
// The login screen, as far as the screens that send the user here need it: its state (0 makes it
// close itself after a login or when it is left) and the delegate told of the outcome. The ways in
// (own account, partner accounts, phone) are added with the account screens.
#include <cstdint>
#include <memory>

#include "platform/uikit/ViewController.h"

class SignInController;

class SignInControllerDeleagate {
public:
    virtual ~SignInControllerDeleagate() = default;
    // The user logged in through the screen.
    virtual void signInControllerDidLogin(SignInController& controller) { (void)controller; }
};

class SignInController : public platform::ViewController {
public:
    static std::shared_ptr<SignInController> init() { return std::make_shared<SignInController>(); }

    int32_t signInControllerState() const { return signInControllerState_; }
    void setSignInControllerState(int32_t state) { signInControllerState_ = state; }
    std::shared_ptr<SignInControllerDeleagate> delegate() const { return delegate_.lock(); }
    void setDelegate(std::weak_ptr<SignInControllerDeleagate> delegate) { delegate_ = std::move(delegate); }

    void viewDidLoad() override;
    // Leaves the screen: in state 0 it closes itself (dismissed when presented, popped when pushed).
    void backMethod();

private:
    int32_t signInControllerState_ = 0;
    std::weak_ptr<SignInControllerDeleagate> delegate_;
};
