/*
 * Covers a reader with a translucent green button on which lines and captions mark the touch
 * areas, and takes the whole guide away when that button is pressed. The factory picks one of four
 * layouts from the frame's width and from the kind of reader host the parent is. Lines and
 * captions are children of the button, so the button has to be made before any of them.
 */
#include "class/reader/GuideView.h"

#include "class/reader/ReaderHosts.h"
#include "platform/uikit/Button.h"
#include "platform/uikit/ImageView.h"
#include "platform/uikit/Label.h"
#include "platform/uikit/Screen.h"
#include "platform/uikit/ViewController.h"

using namespace platform;

GuideView::GuideView(const Rect& frame) : View(frame) {}

std::shared_ptr<GuideView> GuideView::initWithFrame_parent(const Rect& frame,
                                                           const std::shared_ptr<ViewController>& parent) {
    auto guide = std::make_shared<GuideView>(frame);
    guide->btn_ = Button::create(frame);
    guide->btn_->setBackgroundColor(Color::rgb255(29, 125, 19, 0.8));
    std::weak_ptr<GuideView> weak = guide;
    // The guide is held weakly because it owns the button and the button owns this action. The
    // lock keeps the guide alive while it removes itself.
    guide->btn_->addTarget(guide, [weak](Control&) {
        if (auto g = weak.lock()) g->buttonPressed();
    }, kControlEventTouchUpInside);
    guide->btn_->setPressedByEscape(true);
    guide->addSubview(guide->btn_);

    const Rect screen = Screen::mainScreen().bounds();
    // W and H are compared exactly with the frame's width, so the frame must come from the same
    // screen values. On a 320 × 568 screen a width of 320 picks an upright layout and 568 a
    // sideways one. Another width, or a parent that is neither host, leaves a plain tinted button
    // that still closes the guide.
    const double W = screen.width(), H = screen.height(), w = frame.width();
    const bool strip = bool(std::dynamic_pointer_cast<StripReaderHost>(parent));
    const bool paged = bool(std::dynamic_pointer_cast<PagedReaderHost>(parent));
    GuideView& g = *guide;
    if (w == W && strip) {
        g.addLineToView(Rect(0, 0.25 * H, W, 5));
        // The side lines start 5 points down, below the top line, and end where the bottom one
        // begins, so the lines meet without overlapping. The bottom line is 5 longer to reach the
        // right line's outer edge: 80 to 245 at W = 320.
        g.addLineToView(Rect(0.25 * W, 0.25 * H + 5, 5, 0.4 * H - 5));
        g.addLineToView(Rect(0.75 * W, 0.25 * H + 5, 5, 0.4 * H - 5));
        g.addLineToView(Rect(0.25 * W, 0.65 * H, 0.5 * W + 5, 5));
        g.addTextToView_withText_withFontSize("向上滑动", kFontSize, Rect(0, 0, W, 0.25 * H));
        g.addTextToView_withText_withFontSize("显示菜单", kFontSize, Rect(0.25 * W, 0.25 * H, 0.5 * W, 0.4 * H));
        g.addTextToView_withText_withFontSize("向下滑动", kFontSize, Rect(0, 0.65 * H, W, 0.35 * H));
    } else if (w == H && strip) {
        // W is now the height and H the width, so x values are fractions of H and y values
        // fractions of W.
        g.addLineToView(Rect(0, 0.25 * W, H, 5));
        g.addLineToView(Rect(0.33 * H, 0.25 * W + 5, 5, 0.4 * W - 5));
        g.addLineToView(Rect(0.67 * H, 0.25 * W + 5, 5, 0.4 * W - 5));
        g.addLineToView(Rect(0.33 * H, 0.65 * W, 0.34 * H + 5, 5));
        g.addTextToView_withText_withFontSize("向上滑动", kFontSize, Rect(0, 0, H, 0.25 * W));
        g.addTextToView_withText_withFontSize("显示菜单", kFontSize, Rect(0.33 * H, 0.25 * W, 0.34 * H, 0.4 * W));
        g.addTextToView_withText_withFontSize("向下阅读", kFontSize, Rect(0, 0.65 * W, H, 0.35 * W));
    } else if (w == W && paged) {
        g.addLineToView(Rect(0.25 * W, 0, 5, H));
        g.addLineToView(Rect(0.25 * W + 5, 0.33 * H, 0.5 * W - 5, 5));
        g.addLineToView(Rect(0.25 * W + 5, 0.67 * H, 0.5 * W - 5, 5));
        // The right line spans only the menu box, unlike the full-height left one, so the strips
        // above and below the box visibly join the next-page area.
        g.addLineToView(Rect(0.75 * W, 0.33 * H, 5, 0.34 * H + 5));
        g.addTextToView_withText_withFontSize("上一页", kFontSize, Rect(0, 0, 0.25 * W, H));
        g.addTextToView_withText_withFontSize("显示菜单", kFontSize, Rect(0.25 * W, 0.33 * H, 0.5 * W, 0.34 * H));
        g.addTextToView_withText_withFontSize("下一页", kFontSize, Rect(0.75 * W, 0, 0.25 * W, H));
    } else if (w == H && paged) {
        g.addLineToView(Rect(0, 0.25 * W, H, 5));
        g.addLineToView(Rect(0.33 * H, 0.25 * W + 5, 5, 0.5 * W - 5));
        g.addLineToView(Rect(0.67 * H, 0.25 * W + 5, 5, 0.5 * W - 5));
        // Both horizontal lines run the full width here, cutting off sliding bands at top and
        // bottom; at W = 320 each is 80 high, with 160 between them for the three middle areas.
        g.addLineToView(Rect(0, 0.75 * W, H, 5));
        g.addTextToView_withText_withFontSize("向上滑动", kFontSize, Rect(0, 0, H, 0.25 * W));
        g.addTextToView_withText_withFontSize("显示菜单", kLargeFontSize, Rect(0.33 * H, 0.25 * W, 0.34 * H, 0.5 * W));
        g.addTextToView_withText_withFontSize("向下滑动", kFontSize, Rect(0, 0.75 * W, H, 0.25 * W));
        g.addTextToView_withText_withFontSize("上一页", kFontSize, Rect(0, 0.25 * W, 0.33 * H, 0.5 * W));
        g.addTextToView_withText_withFontSize("下一页", kFontSize, Rect(0.67 * H, 0.25 * W, 0.33 * H, 0.5 * W));
    }
    return guide;
}

void GuideView::buttonPressed() { removeFromSuperview(); }

void GuideView::addLineToView(const Rect& rect) {
    // A guide made by the constructor alone has no button yet, so there is nothing to draw on.
    if (!btn_) return;
    auto line = ImageView::create(rect);
    line->setBackgroundColor(Color::black());
    line->setAlpha(kLineAlpha);
    btn_->addSubview(line);
}

// The rect is the whole touch area, not the text's size; centring then places the caption in the
// middle of it.
void GuideView::addTextToView_withText_withFontSize(const std::string& text, int fontSize, const Rect& rect) {
    if (!btn_) return;
    auto label = Label::create(rect);
    label->setText(text);
    label->setTextAlignment(TextAlignment::Center);
    label->setTextColor(Color::white());
    label->setFont(Font::named(kFontName, fontSize));
    label->setNumberOfLines(1);
    btn_->addSubview(label);
}
