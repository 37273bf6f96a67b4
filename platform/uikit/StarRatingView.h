#pragma once
// A row of stars that shows a rating and, when editable, lets a finger choose one: the star under the
// finger and those before it light up. The delegate hears the rating when the finger lifts.
#include <memory>

#include "platform/uikit/View.h"

namespace platform {

class StarRatingView;

class StarRatingViewDelegate {
public:
    virtual ~StarRatingViewDelegate() = default;
    virtual void starRatingView_didChangeRating(StarRatingView& /*view*/, int /*rating*/) {}
};

class StarRatingView : public View {
public:
    explicit StarRatingView(const Rect& frame = {}, int maxRating = 5);
    static std::shared_ptr<StarRatingView> create(const Rect& frame, int maxRating = 5);

    int rating() const { return rating_; }
    // Clamped to 0 … maxRating; the delegate is not told.
    void setRating(int r);
    int maxRating() const { return max_; }
    bool isEditable() const { return editable_; }
    void setEditable(bool e) { editable_ = e; }
    // The lowest rating a finger can choose (a tap left of the first star gives it).
    int minimumRating() const { return minimum_; }
    void setMinimumRating(int m);
    Color starColor() const { return starColor_; }
    void setStarColor(const Color& c) { starColor_ = c; setNeedsDisplay(); }
    Color emptyStarColor() const { return emptyColor_; }
    void setEmptyStarColor(const Color& c) { emptyColor_ = c; setNeedsDisplay(); }
    void setDelegate(const std::weak_ptr<StarRatingViewDelegate>& d) { delegate_ = d; }

    // The rectangle of star i (0-based) in the view, and the rating a finger at x would choose.
    Rect starRect(int index) const;
    int ratingForX(double x) const;

    void touchesBegan(const Touches& touches) override;
    void touchesMoved(const Touches& touches) override;
    void touchesEnded(const Touches& touches) override;
    void touchesCancelled(const Touches& touches) override;
    void drawRect(GraphicsContext& context, const Rect& rect) override;

private:
    void track(const Touches& touches);
    int rating_ = 0, max_ = 5, minimum_ = 0, ratingAtTouch_ = 0;
    bool editable_ = true;
    Color starColor_ = Color::rgba(1, 0.66, 0);
    Color emptyColor_ = Color::white(0.82);
    std::weak_ptr<StarRatingViewDelegate> delegate_;
};

}  // namespace platform
