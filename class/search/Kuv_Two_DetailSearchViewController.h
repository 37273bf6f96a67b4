#pragma once
// The search entry page: a field over two sliding panels, the search history (with a footer offering
// to clear it and the hot keywords) and the type-ahead suggestions (fetched 1.0 s after the text last
// changed; each a button opening the comic's detail page). A search saves the text to the history and
// opens the result page. The tab bar is hidden while the page is shown.
//
// Main thread only. Only the reply of the current suggestion request is read: a reply for an older
// text arriving after a newer one changes nothing.
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "class/search/Kuv_Two_SearchInfoViewController.h"
#include "class/search/SearchEntryViews.h"
#include "class/search/SearchRecords.h"
#include "class/service/HttpBaseServiceDelegate.h"
#include "platform/uikit/TableView.h"
#include "platform/uikit/TextField.h"
#include "platform/uikit/ViewController.h"

class DetailSearchViewDelegate;
class RecommendInfoService;
namespace platform {
class Button;
struct Notification;
class SegmentedControl;
}  // namespace platform

class Kuv_Two_DetailSearchViewController : public platform::ViewController,
                                           public DetailSearchCellDelegate,
                                           public SearchInfoVCDelegate,
                                           public bottomDelegate,
                                           public Kuv_Two_RecommendViewDelegate,
                                           public HttpBaseServiceDelegate,
                                           public platform::TextFieldDelegate,
                                           public platform::TableViewDataSource,
                                           public platform::TableViewDelegate {
public:
    static constexpr double kFetchDelay = 1.0;
    static constexpr double kRowHeight = 40;
    static constexpr double kSlideDuration = 0.3;
    static constexpr long kSuggestionTag = 1000;
    static constexpr const char* kClearedMessage = "清除历史记录成功";

    static std::shared_ptr<Kuv_Two_DetailSearchViewController> init() {
        return std::make_shared<Kuv_Two_DetailSearchViewController>();
    }
    ~Kuv_Two_DetailSearchViewController() override;

    void setDelegate(const std::shared_ptr<DetailSearchViewDelegate>& d) { delegate_ = d; }

    void loadView() override;
    void viewDidLoad() override;
    void viewWillAppear(bool animated) override;
    void viewWillDisappear(bool animated) override;
    // The way back from the keyboard (Escape) is the page's own "取消": its right swipe switches panels
    // instead of leaving, and one sent for Escape could start on a history row and open it.
    bool accessibilityPerformEscape() override {
        dismiss();
        return true;
    }

    // Nib actions
    void vlaueChange();
    void endOnExit();
    void searchComic();
    void dismiss();
    void changeSegmented();

    void showHistory();
    void showRecommend();
    void otherSelect();
    void changeRecommendViewFrameToNormal();
    void gestureLeft();
    void gestureRight();
    void backLastPage();
    platform::Rect historyRect();
    void UpdateHistoryTabelViewRect();
    // The history may have changed: reloads the rows, lays the footer out for it (the clear controls
    // come with a first entry) and gives the table its height.
    void reloadHistory();
    void downloadService();
    void recommendViewUpdate(const std::vector<PushItemInfo>& list);
    void pushDetailVC(long tag);
    void keyboardWillShow(const platform::Notification& note);
    void keyboardWillHide(const platform::Notification& note);

    // Delegates of the views and the result page
    void pushSearch(const std::string& text) override;
    void reloadTV() override;
    void changeText(const std::string& text) override;
    void clickClear() override;
    void clickBtnMethod(const std::string& text) override;
    void clickTap() override;
    void clickRefreshService() override;
    // A touch on the page outside its controls takes the keyboard away.
    void touchesBegan(const platform::Touches& touches) override;
    void requestDidFinishWithService_andError(const std::shared_ptr<HttpBaseService>& service,
                                              const std::optional<platform::HttpError>& error) override;
    bool textFieldShouldBeginEditing(platform::TextField&) override { return true; }
    bool textFieldShouldReturn(platform::TextField&) override;

    long tableView_numberOfRowsInSection(platform::TableView&, long) override;
    std::shared_ptr<platform::TableViewCell> tableView_cellForRowAtIndexPath(platform::TableView&,
                                                                             const platform::IndexPath&) override;
    bool answersHeightForRow() const override { return true; }
    double tableView_heightForRowAtIndexPath(platform::TableView&, const platform::IndexPath&) override { return kRowHeight; }
    void tableView_didSelectRowAtIndexPath(platform::TableView&, const platform::IndexPath&) override;

    int32_t type() const { return type_; }
    const std::vector<PushItemInfo>& jsonArr() const { return jsonArr_; }
    const std::shared_ptr<platform::TextField>& textFieldS() const { return textFieldS_; }
    const std::shared_ptr<platform::TableView>& historyTabelView() const { return historyTabelView_; }
    const std::shared_ptr<Kuv_Two_RecommendView>& recommendView() const { return recommendView_; }
    const std::shared_ptr<RecommendInfoService>& recommendInfoService() const { return recommendInfoService_; }
    const std::shared_ptr<platform::SegmentedControl>& segment() const { return segment_; }
    const std::shared_ptr<platform::View>& sliderView() const { return sliderView_; }
    double keyboardHeight() const { return keyboardHeight_; }

private:
    std::shared_ptr<Kuv_Two_DetailSearchViewController> self() {
        return std::static_pointer_cast<Kuv_Two_DetailSearchViewController>(shared_from_this());
    }
    double panelTop() const;
    void mirror(const std::string& text);
    void setFooter();
    void slide(double sliderX, double historyX, double recommendX);
    void settlePanels();
    void panelForFieldText();
    bool emptyAlert(const std::string& text);

    std::shared_ptr<RecommendInfoService> recommendInfoService_;
    std::string suggestedFor_;  // the text the last suggestions were asked for
    int32_t type_ = 0;
    std::weak_ptr<DetailSearchViewDelegate> delegate_;
    std::shared_ptr<platform::Button> historyBtn_, recommendBtn_;
    std::shared_ptr<platform::View> sliderView_, line_;
    std::shared_ptr<platform::TableView> historyTabelView_;
    std::shared_ptr<Kuv_Two_RecommendView> recommendView_;
    std::shared_ptr<BottomView> footer_;
    std::vector<PushItemInfo> jsonArr_;
    double keyboardHeight_ = 0;
    std::shared_ptr<platform::SegmentedControl> segment_;
    std::shared_ptr<platform::TextField> textFieldS_;
    platform::Size contentSize_{};
};
