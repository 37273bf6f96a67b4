#pragma once
// The search home page, second page of the book-city tab. Its hot keywords, history and search field
// come with the search screens; until then a plain page with a short line saying what will be there.
#include <memory>

#include "platform/uikit/ViewController.h"

class Kuv_Two_SearchViewController2 : public platform::ViewController {
public:
    // Makes the page and sets its view's frame (its view loads inside).
    static std::shared_ptr<Kuv_Two_SearchViewController2> initWithFrame(const platform::Rect& frame);
    ~Kuv_Two_SearchViewController2() override;

    void loadView() override;

    static constexpr const char* kNote = "搜索即将上架";
    static constexpr long kNoteLabelTag = 7102;
};
