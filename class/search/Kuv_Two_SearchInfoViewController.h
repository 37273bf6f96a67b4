#pragma once
// The search result page: the results of one keyword with the recommended comics under them. Its list
// and its request come with the search screens; until then a plain page. The detail page knows it only
// as a screen it may be opened from.
#include <memory>

#include "platform/uikit/ViewController.h"

class Kuv_Two_SearchInfoViewController : public platform::ViewController {
public:
    static std::shared_ptr<Kuv_Two_SearchInfoViewController> init() {
        return std::make_shared<Kuv_Two_SearchInfoViewController>();
    }
    ~Kuv_Two_SearchInfoViewController() override;
};
