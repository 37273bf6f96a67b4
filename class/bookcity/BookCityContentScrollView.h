#pragma once
// The book city's paged content view: its five pages side by side in a paged scroll view. Only the
// boutique page is made at start; each other page is made the first time it is shown (by a button of
// the book-city screen or by a swipe coming to rest on it). Only the pages' views are placed here; the
// controllers are held by this view. Main thread only.
#include <cstdint>
#include <memory>

#include "platform/uikit/ScrollView.h"
#include "platform/uikit/View.h"

class BoutiqueViewController;
class Kuv_Two_GetCategoryInfoViewController;
class Kuv_Two_SearchViewController2;
class RankingViewController;
class UpdateViewController;

class ContentScrollViewDelegate {
public:
    virtual ~ContentScrollViewDelegate() = default;
    // A swipe came to rest on a page (0 to 4).
    virtual void didChangeContentScrollPage(int64_t page) = 0;
    // The pages moved by delta points since the last report, during a drag or the deceleration after it.
    virtual void contentViewDidScroll(float delta) = 0;
};

class BookCityContentScrollView : public platform::View, public platform::ScrollViewDelegate {
public:
    static constexpr int kPageCount = 5;
    // Room of the button row above the pages and of the tab bar below them.
    static constexpr double kTopRoom = 64;
    static constexpr double kBottomRoom = 48;

    explicit BookCityContentScrollView(const platform::Rect& frame = {}) : View(frame) {}
    static std::shared_ptr<BookCityContentScrollView> initWithFrame(const platform::Rect& frame);
    void commInit();
    // Makes the boutique page.
    void loadContentViews();
    // Makes page 1 to 4 when it has not been made yet (others: nothing); true when it was made now.
    bool makePageIfNeeded(int index);
    bool isPageMade(int index) const;
    // The frame of page k in the scroll view.
    static platform::Rect pageFrame(int index);

    void scrollViewWillBeginDragging(platform::ScrollView& scrollView) override;
    void scrollViewDidScroll(platform::ScrollView& scrollView) override;
    void scrollViewDidEndDecelerating(platform::ScrollView& scrollView) override;

    bool isDrag() const { return isDrag_; }
    float pointX() const { return pointX_; }

    std::shared_ptr<BoutiqueViewController> b1;
    std::shared_ptr<Kuv_Two_SearchViewController2> b2;
    std::shared_ptr<UpdateViewController> b3;
    std::shared_ptr<Kuv_Two_GetCategoryInfoViewController> b4;
    std::shared_ptr<RankingViewController> b5;
    std::weak_ptr<ContentScrollViewDelegate> delegate;
    std::shared_ptr<platform::ScrollView> scrollView;

private:
    bool isDrag_ = false;
    float pointX_ = 0;
};
