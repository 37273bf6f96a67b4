#pragma once
// The bookshelf tab's paging view: the shelf, recent-reads and downloads pages side by side in a paged
// scroll view, each one screen wide. It reports drags and the page a swipe came to rest on to the tab.
// Main thread only.
#include <cstdint>
#include <memory>

#include "platform/uikit/ScrollView.h"
#include "platform/uikit/View.h"

namespace platform {
class ViewController;
}
class Kuv_Two_CollectionViewController;
class Kuv_Two_HistoryViewController;

class ContentScrollViewDelegate2 {
public:
    virtual ~ContentScrollViewDelegate2() = default;
    virtual void didChangeContentScrollPage(int64_t page) = 0;
    virtual void contentViewDidScroll(float delta) = 0;
    virtual void updataType(int32_t page) = 0;
};

class MyCollectionContentScrollView : public platform::View, public platform::ScrollViewDelegate {
public:
    static constexpr int kPageCount = 3;

    explicit MyCollectionContentScrollView(const platform::Rect& frame = {}) : View(frame) {}
    static std::shared_ptr<MyCollectionContentScrollView> initWithFrame(const platform::Rect& frame);
    void commInit();
    // Makes the three pages and adds their views at x 0, one and two screen widths.
    void loadContentViews();

    void scrollViewWillBeginDragging(platform::ScrollView& scrollView) override;
    void scrollViewDidScroll(platform::ScrollView& scrollView) override;
    void scrollViewDidEndDecelerating(platform::ScrollView& scrollView) override;

    bool isDrag() const { return isDrag_; }
    float pointX() const { return pointX_; }

    std::shared_ptr<platform::ScrollView> scrollView;
    std::shared_ptr<Kuv_Two_CollectionViewController> cvc;
    std::shared_ptr<Kuv_Two_HistoryViewController> hvc;
    // The downloads page (the third page).
    std::shared_ptr<platform::ViewController> dvc;
    std::weak_ptr<ContentScrollViewDelegate2> delegate;

private:
    bool isDrag_ = false;
    float pointX_ = 0;
};
