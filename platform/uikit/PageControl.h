#pragma once
// Page dots; a tap on the right half goes one page on, on the left half one back (value-changed).
#include "platform/uikit/Control.h"

namespace platform {

class PageControl : public Control {
public:
    explicit PageControl(const Rect& frame = {});
    static std::shared_ptr<PageControl> create(const Rect& frame = {});
    long numberOfPages() const { return pages_; }
    void setNumberOfPages(long n);
    long currentPage() const { return current_; }
    // Clamped to the pages; sends no event.
    void setCurrentPage(long p);
    bool hidesForSinglePage() const { return hidesForSinglePage_; }
    void setHidesForSinglePage(bool h);
    bool defersCurrentPageDisplay() const { return defers_; }
    void setDefersCurrentPageDisplay(bool d) { defers_ = d; }
    void updateCurrentPageDisplay() { displayed_ = current_; }
    long displayedPage() const { return defers_ ? displayed_ : current_; }
    Color pageIndicatorTintColor() const { return dotTint_; }
    void setPageIndicatorTintColor(const Color& c) { dotTint_ = c; }
    Color currentPageIndicatorTintColor() const { return currentTint_; }
    void setCurrentPageIndicatorTintColor(const Color& c) { currentTint_ = c; }
    Size sizeForNumberOfPages(long n) const;
    // Whether it shows at all (hidden, or a single page with hidesForSinglePage).
    bool showsDots() const;
    void endTrackingWithTouch(const Touch& touch) override;
    void drawRect(GraphicsContext& context, const Rect& rect) override;

private:
    void applyHiding();
    long pages_ = 0, current_ = 0, displayed_ = 0;
    bool hidesForSinglePage_ = false, defers_ = false;
    Color dotTint_ = Color::white(1, 0.3), currentTint_ = Color::white();
};

}  // namespace platform
