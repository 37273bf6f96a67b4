#pragma once
// The special-topic tab's root screen (tab 2). Its topic pages come with the catalogue screens; until then
// an empty page under the tab's title bar.
#include <memory>

#include "platform/uikit/ViewController.h"

class SpecialComicViewController : public platform::ViewController {
public:
    static std::shared_ptr<SpecialComicViewController> init() { return std::make_shared<SpecialComicViewController>(); }

    void loadView() override;

    static constexpr const char* kTitle = "专题";
};
