#pragma once
// The more tab's root screen (tab 3). Its rows come with the settings screens; until then an empty page
// under the tab's title bar.
#include <memory>

#include "platform/uikit/ViewController.h"

class MoreViewController : public platform::ViewController {
public:
    static std::shared_ptr<MoreViewController> init() { return std::make_shared<MoreViewController>(); }

    void loadView() override;

    static constexpr const char* kTitle = "更多";
};
