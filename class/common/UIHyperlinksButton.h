#pragma once
// A button drawn as an underlined link: a line under its title in the underline colour, which follows the
// title's colours while a touch is down and after it ends.
#include <memory>

#include "platform/uikit/Button.h"

class UIHyperlinksButton : public platform::Button {
public:
    explicit UIHyperlinksButton(const platform::Rect& frame = {});
    static std::shared_ptr<UIHyperlinksButton> hyperlinksButton();
    // Adds nothing to the platform button.
    static std::shared_ptr<UIHyperlinksButton> initWithFrame(const platform::Rect& frame);

    // Stores the underline colour and asks for a redraw.
    void setColor(const platform::Color& color);
    const platform::Color& lineColor() const { return lineColor_; }
    bool isHighlight() const { return isHighlight_; }

    void touchesBegan(const platform::Touches& touches) override;
    void touchesEnded(const platform::Touches& touches) override;
    void touchesCancelled(const platform::Touches& touches) override;
    void drawRect(platform::GraphicsContext& context, const platform::Rect& rect) override;

    // The underline's end points for the title frame and the title font's descender (negative).
    static std::pair<platform::Point, platform::Point> underline(const platform::Rect& titleFrame, double descender);

private:
    platform::Color lineColor_;
    bool isHighlight_ = false;
};
