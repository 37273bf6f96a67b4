#pragma once
// The views of the search entry page: the suggestion panel (a scroll view of suggestion buttons with a
// refresh button for a failed fetch), the history table's footer (clear control and the hot keywords
// of its own request) and a history row (the entry and its add button).
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "class/search/SearchRecords.h"
#include "class/service/HttpBaseServiceDelegate.h"
#include "platform/uikit/ScrollView.h"
#include "platform/uikit/TableViewCell.h"

class HotSearchService;
namespace platform {
class Button;
class Label;
}  // namespace platform

class Kuv_Two_RecommendViewDelegate {
public:
    virtual ~Kuv_Two_RecommendViewDelegate() = default;
    virtual void clickTap() {}
    virtual void clickRefreshService() {}
};

class Kuv_Two_RecommendView : public platform::ScrollView {
public:
    static constexpr long kRefreshTag = 2000;
    static constexpr const char* kRefreshTitle = "请输入更完整的信息或重新刷新";
    using ScrollView::ScrollView;
    static std::shared_ptr<Kuv_Two_RecommendView> initWithFrame(const platform::Rect& frame);
    ~Kuv_Two_RecommendView() override;

    const std::shared_ptr<platform::Button>& refreshBtn() const { return refreshBtn_; }
    void centreRefreshButton();
    void foundTap();
    void refreshService();
    std::weak_ptr<Kuv_Two_RecommendViewDelegate> recommendDelegate;

private:
    std::shared_ptr<platform::Button> refreshBtn_;
};

class bottomDelegate {
public:
    virtual ~bottomDelegate() = default;
    virtual void clickClear() = 0;
    virtual void clickBtnMethod(const std::string& text) = 0;
};

class BottomView : public platform::View, public HttpBaseServiceDelegate {
public:
    static constexpr long kKeywordTag = 1000;
    static constexpr const char* kClearTitle = "清除历史搜索记录";
    static constexpr double kMinHeight = 200;
    using View::View;
    // Builds the footer for the history as it is now and sends the hot-keyword request.
    static std::shared_ptr<BottomView> initWithFrame(const platform::Rect& frame,
                                                     const std::shared_ptr<bottomDelegate>& delegate);
    ~BottomView() override;

    void createCategoryViewInfoItem(const std::vector<SearchColorItemInfo>& list);
    // Lays the footer out for the history as it is now: the clear controls come or go with the history,
    // the heading and the keywords move under them, and the footer grows to hold every keyword (its table
    // is told). The entry page calls it whenever the history may have changed.
    void layOutForHistory();
    void clearArr();
    void clickBtn1(long tag);
    void requestDidFinishWithService_andError(const std::shared_ptr<HttpBaseService>& service,
                                              const std::optional<platform::HttpError>& error) override;

    const std::vector<SearchColorItemInfo>& jsonArr() const { return jsonArr_; }
    const std::shared_ptr<platform::Button>& clearButton() const { return clearButton_; }
    const std::shared_ptr<HotSearchService>& hotSearchService() const { return hotSearchService_; }

private:
    std::shared_ptr<HotSearchService> hotSearchService_;
    std::vector<SearchColorItemInfo> jsonArr_;
    std::weak_ptr<bottomDelegate> delegate_;
    std::shared_ptr<platform::Button> clearButton_;
    std::shared_ptr<platform::View> bin_, mark_, heading_, lines_[2];
};

class DetailSearchCellDelegate {
public:
    virtual ~DetailSearchCellDelegate() = default;
    virtual void pushSearch(const std::string& /*text*/) {}
};

class DetailSearchCell : public platform::TableViewCell {
public:
    static constexpr const char* kReuseIdentifier = "cell";
    static std::shared_ptr<DetailSearchCell> initWithStyle_reuseIdentifier(platform::TableViewCellStyle style,
                                                                          const std::string& identifier, double width);
    using TableViewCell::TableViewCell;
    void clickBtn();

    std::shared_ptr<platform::Label> titleLabel;
    std::shared_ptr<platform::Button> addButton;
    std::weak_ptr<DetailSearchCellDelegate> delegate;
};
