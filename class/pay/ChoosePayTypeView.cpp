/*
 * Shows a titled list as a popup centred over a dimmed overlay and relays the table's questions
 * and row taps to a data source and a delegate, both held weakly. initWithFrame builds the parts,
 * and show puts them into the key window. Overlay taps, cancelled touches and row choices all end
 * in dismiss, which takes popup and overlay out together.
 */
#include "class/pay/ChoosePayTypeView.h"

#include "platform/uikit/Control.h"
#include "platform/uikit/Label.h"
#include "platform/uikit/Screen.h"
#include "platform/uikit/Window.h"

using namespace platform;

std::shared_ptr<ChoosePayTypeView> ChoosePayTypeView::initWithFrame(const Rect& frame) {
    auto v = std::make_shared<ChoosePayTypeView>(frame);
    const Rect screen = Screen::mainScreen().bounds();
    v->setBackgroundColor(Color::white());
    v->layer().borderColor = Color::white();
    v->layer().borderWidth = 1;
    v->layer().cornerRadius = 10;
    v->setClipsToBounds(true);
    // Title and list take their width from the screen, not from the frame: a 320-point screen
    // gives 300. Clipping cuts whatever a narrower frame cannot hold.
    v->titleView = Label::create(Rect(0, 0, screen.size.width - 20, 32));
    v->titleView->setFont(Font::systemFont(17));
    v->titleView->setTextColor(Color::white());
    v->titleView->setTextAlignment(TextAlignment::Center);
    v->titleView->setBackgroundColor(Color::rgb255(120, 166, 1));
    v->addSubview(v->titleView);
    v->listView = TableView::initWithFrame_style(Rect(0, 32, screen.size.width - 20, frame.size.height - 32),
                                                 TableViewStyle::Plain);
    v->listView->setBackgroundColor(Color::clear());
    v->listView->setDataSource(v);
    v->listView->setDelegate(v);
    v->addSubview(v->listView);
    v->overlayView = std::make_shared<Control>(screen);
    v->overlayView->setBackgroundColor(Color::rgba(0.16, 0.17, 0.21, 0.5));
    // The popup owns the overlay and the overlay holds this handler, so a strong capture would
    // keep both alive for good.
    std::weak_ptr<ChoosePayTypeView> weak = v;
    v->overlayView->addTarget(v, [weak](Control&) {
        if (auto p = weak.lock()) p->dismiss();
    }, kControlEventTouchUpInside);
    return v;
}

void ChoosePayTypeView::setTitle(const std::string& title) { titleView->setText(title); }

void ChoosePayTypeView::show() {
    auto window = Window::keyWindow();
    if (!window) return;
    // The overlay goes in first so that the popup lies above it and gets its own touches.
    window->addSubview(overlayView);
    window->addSubview(shared_from_this());
    const Rect w = window->bounds();
    Rect f = frame();
    // Only the origin changes: a 300 by 200 popup in a 320 by 480 window lands at (10, 140).
    f.origin = Point((w.size.width - f.size.width) / 2, (w.size.height - f.size.height) / 2);
    setFrame(f);
    setTransform(AffineTransform::makeScale(1.3, 1.3));
    setAlpha(0);
    auto me = shared_from_this();
    View::animateWithDuration(0.35, [me] {
        me->setTransform(AffineTransform::identity());
        me->setAlpha(1);
    });
}

void ChoosePayTypeView::dismiss() {
    // The strong reference keeps the popup alive until the completion block has removed it.
    auto me = std::static_pointer_cast<ChoosePayTypeView>(shared_from_this());
    View::animateWithDuration(
        0.35,
        [me] {
            me->setTransform(AffineTransform::makeScale(1.3, 1.3));
            me->setAlpha(0);
        },
        [me](bool) {
            me->overlayView->removeFromSuperview();
            me->removeFromSuperview();
        });
}

void ChoosePayTypeView::cancelTouch() {
    if (auto d = delegate_.lock(); d && d->answersCancel()) d->popoverListViewCancel(*this);
    dismiss();
}

void ChoosePayTypeView::touchesEnded(const Touches& touches) {
    View::touchesEnded(touches);
    if (touches.empty()) return;
    const Point p = touches.front().locationInView(this);
    // Both sides are in the popup's coordinates. The list starts at y 32, so a touch at y 20 is on
    // the title and cancels.
    if (!listView->frame().contains(p)) cancelTouch();
}

long ChoosePayTypeView::tableView_numberOfRowsInSection(TableView&, long section) {
    auto ds = datasource_.lock();
    return ds ? ds->popoverListView_numberOfRowsInSection(*this, section) : 0;
}

std::shared_ptr<TableViewCell> ChoosePayTypeView::tableView_cellForRowAtIndexPath(TableView&, const IndexPath& ip) {
    auto ds = datasource_.lock();
    return ds ? ds->popoverListView_cellForIndexPath(*this, ip) : nullptr;
}

double ChoosePayTypeView::tableView_heightForRowAtIndexPath(TableView&, const IndexPath& ip) {
    auto d = delegate_.lock();
    return d && d->answersHeight() ? d->popoverListView_heightForRowAtIndexPath(*this, ip) : 0;
}

void ChoosePayTypeView::tableView_didSelectRowAtIndexPath(TableView&, const IndexPath& ip) {
    // The delegate hears of the choice before the closing animation starts; the popup closes even
    // if nobody answers.
    if (auto d = delegate_.lock(); d && d->answersDidSelect()) d->popoverListView_didSelectIndexPath(*this, ip);
    dismiss();
}
