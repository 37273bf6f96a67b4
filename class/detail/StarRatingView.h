#pragma once
// A row of five star buttons for grading: a tap selects that star and those before it and tells the
// delegate the grade, two points a star (2 to 10, the service's scale). Main thread only.
#include <memory>

#include "platform/uikit/View.h"

namespace platform {
class Button;
}

class StarRatingView;

class StarRatingViewDelegate {
public:
    virtual ~StarRatingViewDelegate() = default;
    virtual void starRatingView_didChooseGrade(StarRatingView& view, long grade) = 0;
};

class StarRatingView : public platform::View {
public:
    static constexpr int kStarCount = 5;
    static constexpr long kFirstStarTag = 901;

    static std::shared_ptr<StarRatingView> create(const platform::Rect& frame);
    explicit StarRatingView(const platform::Rect& frame = {}) : View(frame) {}

    // Shows n stars selected (0 to 5).
    void setSelectedStars(int n);
    int selectedStars() const { return selected_; }
    std::shared_ptr<platform::Button> star(int index) const;
    void setDelegate(std::weak_ptr<StarRatingViewDelegate> d) { delegate_ = std::move(d); }

private:
    void tapped(int index);
    std::weak_ptr<StarRatingViewDelegate> delegate_;
    int selected_ = 0;
};
