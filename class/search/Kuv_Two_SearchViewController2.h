#pragma once
// The search home page, second page of the book-city tab: a search field and button over a grid of
// hot-keyword buttons coloured by the service (the package's keywords when the request fails).
// Touching the field opens the entry page; a keyword or a typed text opens the result page.
//
// Main thread only; the hot keywords are asked for once, when the view loads.
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "class/search/SearchRecords.h"
#include "class/service/HttpBaseServiceDelegate.h"
#include "platform/uikit/TextField.h"
#include "platform/uikit/ViewController.h"

class HotSearchService;
namespace platform {
class Button;
}

// The opener of the entry page, which mirrors what is typed there.
class DetailSearchViewDelegate {
public:
    virtual ~DetailSearchViewDelegate() = default;
    virtual void backTextViewStr(const std::string& text) = 0;
};

class Kuv_Two_SearchViewController2 : public platform::ViewController,
                                      public DetailSearchViewDelegate,
                                      public HttpBaseServiceDelegate,
                                      public platform::TextFieldDelegate {
public:
    static constexpr long kKeywordTag = 100;
    static constexpr long kSearchButtonTag = 1000;
    static constexpr int kKeywordButtons = 16;

    // Makes the page and sets its view's frame (its view loads inside).
    static std::shared_ptr<Kuv_Two_SearchViewController2> initWithFrame(const platform::Rect& frame);
    ~Kuv_Two_SearchViewController2() override;

    void loadView() override;
    void viewDidLoad() override;
    void viewWillDisappear(bool animated) override;

    void setHotSearchBtn(const std::vector<SearchColorItemInfo>& list);
    void pushComic(long tag);
    void pushResultVC(long tag);
    // The title size of a keyword button by the keyword's length in characters.
    static double keywordFontSize(const std::string& keyword);

    void backTextViewStr(const std::string& text) override;
    void textFieldDidBeginEditing(platform::TextField& tf) override;
    void requestDidFinishWithService_andError(const std::shared_ptr<HttpBaseService>& service,
                                              const std::optional<platform::HttpError>& error) override;

    const std::vector<SearchColorItemInfo>& jsonArr() const { return jsonArr_; }
    const std::shared_ptr<platform::TextField>& searchTextField() const { return searchTextField_; }
    const std::shared_ptr<HotSearchService>& hotSearchService() const { return hotSearchService_; }

private:
    std::shared_ptr<Kuv_Two_SearchViewController2> self() {
        return std::static_pointer_cast<Kuv_Two_SearchViewController2>(shared_from_this());
    }
    void openEntryPage();

    std::shared_ptr<HotSearchService> hotSearchService_;
    std::vector<SearchColorItemInfo> jsonArr_;
    std::shared_ptr<platform::TextField> searchTextField_;
};
