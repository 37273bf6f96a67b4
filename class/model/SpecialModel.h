#pragma once
// One special topic: its picture, title and the address of its web page. Filled from the special-topic
// list (urlContainsInfo false: the page is the topic list page of spId) or by the boutique page for
// its topic links (urlContainsInfo true: link_url is the page's full address). A plain record.
#include <memory>
#include <string>

class SpecialModel {
public:
    static std::shared_ptr<SpecialModel> init() { return std::make_shared<SpecialModel>(); }

    std::string Image_url_default;
    std::string action;
    std::string link_url;
    std::string title;
    std::string tag;
    std::string status;
    std::string spId;
    // "1": the topic page is opened with the user's key.
    std::string is_comment;
    bool urlContainsInfo = false;
};
