/*
 * Declares a control whose appearance is looked up by state rather than stored once. Values go
 * into maps keyed by the ControlState bits, the getters resolve a state to a value with fallbacks,
 * and the current... getters do so for the state the Control base reports. The subviews are made
 * on demand and then belong to the button, which refills them whenever a value or the state
 * changes.
 */
#pragma once
// A button with title, attributed title, title colour, image and background image per state.
#include <map>
#include <optional>
#include <string>

#include "platform/uikit/AttributedString.h"
#include "platform/uikit/Control.h"
#include "platform/uikit/ImageView.h"
#include "platform/uikit/Label.h"

namespace platform {

// The constructor tells Custom from the rest when it picks the default title colour.
enum class ButtonType { Custom, System, DetailDisclosure, InfoLight, InfoDark, ContactAdd, RoundedRect };

class Button : public Control {
public:
    explicit Button(const Rect& frame = {}, ButtonType type = ButtonType::Custom);
    static std::shared_ptr<Button> create(const Rect& frame = {});
    static std::shared_ptr<Button> buttonWithType(ButtonType type);
    ButtonType buttonType() const { return type_; }

    // Per-state values. A state without its own value uses Normal's.
    void setTitle(const std::string& title, unsigned state = kControlStateNormal);
    // Answers an empty string when neither the state nor its fallbacks have a title.
    std::string titleForState(unsigned state) const;
    void setTitleColor(const Color& c, unsigned state = kControlStateNormal);
    // A state may combine bits; one without an exact entry tries Disabled, then Selected, then
    // Highlighted, before Normal.
    Color titleColorForState(unsigned state) const;
    void setTitleShadowColor(const Color& c, unsigned state = kControlStateNormal);
    Color titleShadowColorForState(unsigned state) const;
    void setImage(ImagePtr image, unsigned state = kControlStateNormal);
    ImagePtr imageForState(unsigned state) const;
    void setBackgroundImage(ImagePtr image, unsigned state = kControlStateNormal);
    ImagePtr backgroundImageForState(unsigned state) const;
    void setAttributedTitle(const std::optional<AttributedString>& title, unsigned state = kControlStateNormal);
    std::optional<AttributedString> attributedTitleForState(unsigned state) const;

    // The values for the current state.
    std::string currentTitle() const { return titleForState(state()); }
    Color currentTitleColor() const { return titleColorForState(state()); }
    ImagePtr currentImage() const { return imageForState(state()); }
    ImagePtr currentBackgroundImage() const { return backgroundImageForState(state()); }
    std::optional<AttributedString> currentAttributedTitle() const { return attributedTitleForState(state()); }

    // The label and image view that show the current state's values (kept in step by layout).
    const std::shared_ptr<Label>& titleLabel();
    // Asking for one of these views creates it, even on a button that has no value to show in it.
    const std::shared_ptr<ImageView>& imageView();
    // Background image view (behind title and image).
    const std::shared_ptr<ImageView>& backgroundImageView();

    EdgeInsets contentEdgeInsets() const { return contentInsets_; }
    // Insets affect geometry alone, so a new layout is enough and the state maps are not read
    // again into the views.
    void setContentEdgeInsets(const EdgeInsets& e) { contentInsets_ = e; setNeedsLayout(); }
    EdgeInsets titleEdgeInsets() const { return titleInsets_; }
    void setTitleEdgeInsets(const EdgeInsets& e) { titleInsets_ = e; setNeedsLayout(); }
    EdgeInsets imageEdgeInsets() const { return imageInsets_; }
    void setImageEdgeInsets(const EdgeInsets& e) { imageInsets_ = e; setNeedsLayout(); }
    bool adjustsImageWhenHighlighted() const { return adjustsImageWhenHighlighted_; }
    void setAdjustsImageWhenHighlighted(bool a) { adjustsImageWhenHighlighted_ = a; }
    bool adjustsImageWhenDisabled() const { return adjustsImageWhenDisabled_; }
    void setAdjustsImageWhenDisabled(bool a) { adjustsImageWhenDisabled_ = a; }
    bool showsTouchWhenHighlighted() const { return showsTouchWhenHighlighted_; }
    void setShowsTouchWhenHighlighted(bool s) { showsTouchWhenHighlighted_ = s; }

    // Depends on imageRectForContentRect: the title follows the picture when there is one and is
    // aligned by itself otherwise.
    Rect titleRectForContentRect(const Rect& content) const;
    Rect imageRectForContentRect(const Rect& content) const;
    Size sizeThatFits(Size size) const override;
    void layoutSubviews() override;

protected:
    // Replaces the base's plain relayout, as a new state can change texts, colours and pictures as
    // well.
    void stateDidChange() override;

private:
    void refresh();
    // Static and generic, so titles, colours and pictures share one fallback order.
    template <class T>
    static std::optional<T> lookup(const std::map<unsigned, T>& m, unsigned state);
    ButtonType type_;
    // Keys are whole combinations of state bits, so Selected plus Highlighted (5) can have an
    // entry apart from 4 and 1.
    std::map<unsigned, std::string> titles_;
    std::map<unsigned, Color> titleColors_, shadowColors_;
    // Holds no null pictures: the setters erase the entry instead.
    std::map<unsigned, ImagePtr> images_, backgrounds_;
    std::map<unsigned, AttributedString> attributedTitles_;
    // Null until first needed; code that reads these directly has to test them.
    std::shared_ptr<Label> titleLabel_;
    std::shared_ptr<ImageView> imageView_, backgroundView_;
    EdgeInsets contentInsets_, titleInsets_, imageInsets_;
    bool adjustsImageWhenHighlighted_ = true, adjustsImageWhenDisabled_ = true, showsTouchWhenHighlighted_ = false;
};

}  // namespace platform
