/*
 * Runs a search page with two panels side by side under a text field: the past searches, and
 * suggestions fetched for the typed text. Typing slides the suggestions in and, after a pause,
 * sends a request whose reply becomes a flow of buttons; a tap on one opens its comic, while
 * submitted text goes to the history and on to a result page. The slider's x tells at once which
 * panel is in front, whereas type_ and the hidden segment follow when a slide has ended. Both
 * panels hang from the slider's lower edge, and their heights depend on the keyboard height kept
 * from its notifications. Loading must come first, since nearly all the other code works on the
 * views made there.
 */
#include "class/search/Kuv_Two_DetailSearchViewController.h"

#include <algorithm>
#include "class/store/ShelfSession.h"

#include "class/common/Utility.h"
#include "class/detail/ComicHomePageController2.h"
#include "class/model/ComicInfoDTO.h"
#include "class/search/Kuv_Two_SearchViewController2.h"
#include "class/search/SearchServices.h"
#include "class/search/SearchSupport.h"
#include "class/common/AppServices.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/foundation/RunLoop.h"
#include "platform/uikit/Button.h"
#include "platform/uikit/Color.h"
#include "platform/uikit/Font.h"
#include "platform/uikit/GestureRecognizer.h"
#include "platform/uikit/Label.h"
#include "platform/uikit/NavigationController.h"
#include "platform/uikit/Responder.h"
#include "platform/uikit/Screen.h"
#include "platform/uikit/SegmentedControl.h"
#include "platform/uikit/TabBarController.h"
#include "platform/uikit/TextMeasure.h"

using namespace platform;

namespace {
// Also the width of the history title and the slider's x when the suggestions are in front, so a
// slider x below this value reads as "history shown" in the tests further down.
constexpr double kSliderWidth = 160;
constexpr double kSliderHeight = 5;
constexpr const char* kSearchEvent = "comic_search_second_search_click";
}  // namespace

Kuv_Two_DetailSearchViewController::~Kuv_Two_DetailSearchViewController() {
    NotificationCenter::defaultCenter().removeObserver(this);
    // The delayed fetch set up in vlaueChange captures a bare this, so it must not fire once the
    // page is gone.
    cancelPreviousPerformAll(this);
    if (recommendInfoService_) recommendInfoService_->cancelRequest();
}

void Kuv_Two_DetailSearchViewController::loadView() {
    const Rect screen = Screen::mainScreen().bounds();
    const double w = screen.size.width, h = screen.size.height;
    auto root = View::create(Rect(0, 0, w, h));
    auto me = self();
    std::weak_ptr<Kuv_Two_DetailSearchViewController> weak = me;
    // The handler copies the weak pointer and the action because it outlives loadView. A strong
    // pointer would let the page's own controls keep it alive.
    auto wire = [&](const std::shared_ptr<Control>& c, void (Kuv_Two_DetailSearchViewController::*action)(),
                    unsigned events) {
        c->addTarget(me, [weak, action](Control&) { if (auto p = weak.lock()) ((*p).*action)(); }, events);
    };

    auto bar = View::create(Rect(0, 0, w, 64));
    bar->setBackgroundColor(Color::rgb255(110, 168, 24));
    root->addSubview(bar);
    // On a 320 wide screen the field spans 10 to 200, the search button 205 to 255 and the cancel
    // button 260 to 310.
    textFieldS_ = TextField::create(Rect(10, 25, w - 130, 32));
    textFieldS_->setBackgroundColor(Color::white());
    textFieldS_->layer().cornerRadius = 5;
    textFieldS_->setLeftPadding(8);
    textFieldS_->setPlaceholder("输入漫画名、作者或分类");
    textFieldS_->setReturnKeyType(ReturnKeyType::Search);
    textFieldS_->setDelegate(std::static_pointer_cast<TextFieldDelegate>(me));
    wire(textFieldS_, &Kuv_Two_DetailSearchViewController::vlaueChange, kControlEventEditingChanged);
    bar->addSubview(textFieldS_);
    auto search = Button::create(Rect(w - 115, 25, 50, 32));
    search->setTitle("搜索");
    search->setTitleColor(Color::white());
    wire(search, &Kuv_Two_DetailSearchViewController::searchComic, kControlEventTouchUpInside);
    bar->addSubview(search);
    auto cancel = Button::create(Rect(w - 60, 25, 50, 32));
    cancel->setTitle("取消");
    cancel->setTitleColor(Color::white());
    wire(cancel, &Kuv_Two_DetailSearchViewController::dismiss, kControlEventTouchUpInside);
    bar->addSubview(cancel);

    // The two panel titles switch the panels; the segment keeps which one is shown.
    historyBtn_ = Button::create(Rect(0, 64, kSliderWidth, 36));
    historyBtn_->setTitle("搜索历史");
    historyBtn_->setTitleColor(Color::darkGray());
    wire(historyBtn_, &Kuv_Two_DetailSearchViewController::showHistory, kControlEventTouchUpInside);
    root->addSubview(historyBtn_);
    recommendBtn_ = Button::create(Rect(kSliderWidth, 64, w - kSliderWidth, 36));
    recommendBtn_->setTitle("猜你想搜");
    recommendBtn_->setTitleColor(Color::darkGray());
    wire(recommendBtn_, &Kuv_Two_DetailSearchViewController::showRecommend, kControlEventTouchUpInside);
    root->addSubview(recommendBtn_);
    segment_ = SegmentedControl::initWithItems({"搜索历史", "猜你想搜"});
    segment_->setFrame(Rect(0, 64, w, 36));
    segment_->setHidden(true);
    wire(segment_, &Kuv_Two_DetailSearchViewController::changeSegmented, kControlEventValueChanged);
    root->addSubview(segment_);
    sliderView_ = View::create(Rect(0, 95, kSliderWidth, kSliderHeight));
    sliderView_->setBackgroundColor(Color::rgb255(110, 168, 24));
    root->addSubview(sliderView_);
    line_ = View::create(Rect(0, 100, w, 1));
    root->addSubview(line_);
    setView(root);
}

// The y at which both panels start. With the title buttons ending at 100 the slider sits at 95 and
// is 5 high, which gives 100. Moving the slider vertically moves the panels with it at their next
// layout.
double Kuv_Two_DetailSearchViewController::panelTop() const {
    return sliderView_->frame().origin.y + sliderView_->frame().size.height;
}

void Kuv_Two_DetailSearchViewController::viewDidLoad() {
    textFieldS_->becomeFirstResponder();
    jsonArr_.clear();
    line_->setBackgroundColor(Color::rgb255(218, 214, 215));
    view()->setBackgroundColor(Color::rgb255(242, 242, 242));
    // The default selection: history shown.
    sliderView_->setFrame(Rect(0, historyBtn_->frame().maxY() - kSliderHeight, kSliderWidth, kSliderHeight));
    type_ = 0;
    segment_->setSelectedSegmentIndex(0);

    // There is no footer yet, so this first height counts BottomView::kMinHeight; reloadHistory in
    // viewWillAppear measures again with the real footer.
    historyTabelView_ = TableView::initWithFrame_style(historyRect(), TableViewStyle::Plain);
    historyTabelView_->setSeparatorStyle(TableViewCellSeparatorStyle::None);
    historyTabelView_->setDataSource(std::static_pointer_cast<TableViewDataSource>(self()));
    historyTabelView_->setDelegate(std::static_pointer_cast<TableViewDelegate>(self()));
    historyTabelView_->setBackgroundColor(Color::rgb255(242, 242, 242));
    view()->addSubview(historyTabelView_);
    setFooter();

    const double w = view()->frame().size.width, h = view()->frame().size.height, top = panelTop();
    // Starts one full width to the right, off screen, which is where slide puts it whenever the
    // history is in front.
    recommendView_ = Kuv_Two_RecommendView::initWithFrame(Rect(w, top, w, h - top));
    recommendView_->recommendDelegate = std::static_pointer_cast<Kuv_Two_RecommendViewDelegate>(self());
    view()->addSubview(recommendView_);
    settlePanels();

    std::weak_ptr<Kuv_Two_DetailSearchViewController> weak = self();
    auto right = SwipeGestureRecognizer::create([weak](GestureRecognizer&) { if (auto p = weak.lock()) p->gestureRight(); });
    right->setDirection(kSwipeDirectionRight);
    view()->addGestureRecognizer(right);
    auto left = SwipeGestureRecognizer::create([weak](GestureRecognizer&) { if (auto p = weak.lock()) p->gestureLeft(); });
    left->setDirection(kSwipeDirectionLeft);
    view()->addGestureRecognizer(left);
    textFieldS_->setClearButtonMode(TextFieldViewMode::WhileEditing);
}

// Needs the history table, whose width the footer takes. The footer is kept in footer_ as well
// because historyRect reads its height.
void Kuv_Two_DetailSearchViewController::setFooter() {
    footer_ = BottomView::initWithFrame(Rect(0, 0, historyTabelView_->frame().size.width, 200),
                                        std::static_pointer_cast<bottomDelegate>(self()));
    historyTabelView_->setTableFooterView(footer_);
}

void Kuv_Two_DetailSearchViewController::viewWillAppear(bool animated) {
    ViewController::viewWillAppear(animated);
    auto app = AppServices::shared();
    if (app && app->taviTabBarController()) app->taviTabBarController()->hideTabBar(true, false);
    auto& center = NotificationCenter::defaultCenter();
    // This runs at each appearance and viewWillDisappear leaves the observers in place, so without
    // the removal a second visit would handle each keyboard notification twice.
    center.removeObserver(this);
    std::weak_ptr<Kuv_Two_DetailSearchViewController> weak = self();
    center.addObserver(self(), kKeyboardWillHideNotification, [weak](const Notification& n) {
        if (auto p = weak.lock()) p->keyboardWillHide(n);
    });
    center.addObserver(self(), kKeyboardWillShowNotification, [weak](const Notification& n) {
        if (auto p = weak.lock()) p->keyboardWillShow(n);
    });
    // A page opened over this one may have searched: the history, its footer and height follow.
    reloadHistory();
    panelForFieldText();
    // Comes after the observers are added, so that the keyboard raised here reports its height to
    // keyboardWillShow.
    textFieldS_->becomeFirstResponder();
}

void Kuv_Two_DetailSearchViewController::viewWillDisappear(bool animated) {
    auto app = AppServices::shared();
    if (app && app->taviTabBarController()) app->taviTabBarController()->hideTabBar(false, false);
    ViewController::viewWillDisappear(animated);
}

// ---- Panels ----

Rect Kuv_Two_DetailSearchViewController::historyRect() {
    const double w = view()->frame().size.width, h = view()->frame().size.height, top = panelTop();
    const size_t n = searchsupport::history().size();
    const double avail = h - top - keyboardHeight_;
    // Room for the rows, the whole footer (which grows with its keywords) and a margin under it.
    const double footer = footer_ ? footer_->frame().size.height : BottomView::kMinHeight;
    const double height = n > 0 ? std::min(double(n) * kRowHeight + footer + 50, avail) : footer;
    return Rect(0, top, w, height);
}

// Puts the table at x 0, so it suits moments when the history is in front; reloadHistory is the
// one that leaves a table slid away where it is.
void Kuv_Two_DetailSearchViewController::UpdateHistoryTabelViewRect() {
    if (historyTabelView_) historyTabelView_->setFrame(historyRect());
}

void Kuv_Two_DetailSearchViewController::reloadHistory() {
    if (!historyTabelView_) return;
    // The footer is laid out first because its height goes into historyRect just below.
    if (footer_) footer_->layOutForHistory();
    // The table keeps its place (slid away or shown); its height follows the history.
    Rect frame = historyRect();
    frame.origin.x = historyTabelView_->frame().origin.x;
    historyTabelView_->setFrame(frame);
    historyTabelView_->reloadData();
}

// Back from a page opened over this one, the suggestion panel is not left empty for want of asking:
// with the field emptied (the search button empties it) the history shows, with what was just searched;
// with a word the panel did not ask for (a search on the result page puts its word here), it asks.
// The history, when shown, stays.
void Kuv_Two_DetailSearchViewController::panelForFieldText() {
    // A slider short of kSliderWidth means the history is in front, and then there is nothing to
    // do.
    if (!historyTabelView_ || !recommendView_ || sliderView_->frame().origin.x < kSliderWidth) return;
    const double w = view()->frame().size.width;
    const std::string text = textFieldS_->text();
    if (text.empty()) {
        // Moved without animation, so there is no completion block to wait for, and type_, the
        // segment and the hidden flags are set directly below.
        slide(0, 0, w);
        historyTabelView_->setFrame(historyRect());
        type_ = 0;
        segment_->setSelectedSegmentIndex(0);
        settlePanels();
    } else if (text != suggestedFor_) {
        // A fetch still waiting from typing would ask for the same text again right after this
        // one.
        cancelPreviousPerform(this, "downloadService", "");
        downloadService();
    }
}

// The panel slid away is hidden once the slide is over, so nothing of it stays reachable off screen.
void Kuv_Two_DetailSearchViewController::settlePanels() {
    if (historyTabelView_) historyTabelView_->setHidden(historyTabelView_->frame().origin.x != 0);
    if (recommendView_) recommendView_->setHidden(recommendView_->frame().origin.x != 0);
}

// A panel that is gone (the history list, once the page is dismissed) is left out.
void Kuv_Two_DetailSearchViewController::slide(double sliderX, double historyX, double recommendX) {
    auto move = [](View* v, double x) {
        if (!v) return;
        Rect f = v->frame();
        v->setFrame(Rect(x, f.origin.y, f.size.width, f.size.height));
    };
    // The panel about to come in was hidden by settlePanels, so both are unhidden first; otherwise
    // it would slide in unseen.
    for (View* panel : {static_cast<View*>(historyTabelView_.get()), static_cast<View*>(recommendView_.get())})
        if (panel) panel->setHidden(false);
    move(sliderView_.get(), sliderX);
    move(historyTabelView_.get(), historyX);
    move(recommendView_.get(), recommendX);
}

// The slide used while typing: unlike showRecommend it leaves the field as first responder, so the
// keyboard stays up. The completion block runs after the slide, when the page may be gone, and
// therefore goes through the weak pointer.
void Kuv_Two_DetailSearchViewController::otherSelect() {
    const double w = view()->frame().size.width;
    std::weak_ptr<Kuv_Two_DetailSearchViewController> weak = self();
    View::animateWithDuration(kSlideDuration, [this, w] { slide(kSliderWidth, -w, 0); }, [weak](bool) {
        if (auto p = weak.lock()) {
            p->settlePanels();
            p->type_ = 1;
            p->segment_->setSelectedSegmentIndex(1);
        }
    });
}

void Kuv_Two_DetailSearchViewController::showRecommend() {
    const double w = view()->frame().size.width;
    std::weak_ptr<Kuv_Two_DetailSearchViewController> weak = self();
    View::animateWithDuration(kSlideDuration, [this, w] {
        slide(kSliderWidth, -w, 0);
        // contentSize_ keeps a height of zero until a list has run past the panel's bottom, and
        // until then the scroll size is left alone.
        if (contentSize_.height > 0) recommendView_->setContentSize(contentSize_);
    }, [weak](bool) {
        if (auto p = weak.lock()) {
            p->settlePanels();
            // Set before the field gives up focus, because keyboardWillHide chooses the panel to
            // lay out by type_.
            p->type_ = 1;
            p->segment_->setSelectedSegmentIndex(1);
            p->textFieldS_->resignFirstResponder();
        }
    });
}

void Kuv_Two_DetailSearchViewController::showHistory() {
    const double w = view()->frame().size.width;
    std::weak_ptr<Kuv_Two_DetailSearchViewController> weak = self();
    View::animateWithDuration(kSlideDuration, [this, w] {
        slide(0, 0, w);
        // slide keeps the old height, so the frame is worked out anew for the present number of
        // entries and the keyboard.
        if (historyTabelView_) historyTabelView_->setFrame(historyRect());
    }, [weak](bool) {
        if (auto p = weak.lock()) {
            p->settlePanels();
            // Must be 0 before the keyboard goes: with type_ still 1, keyboardWillHide would put
            // the suggestion panel at x 0, over the history.
            p->type_ = 0;
            p->segment_->setSelectedSegmentIndex(0);
            p->textFieldS_->resignFirstResponder();
        }
    });
}

void Kuv_Two_DetailSearchViewController::changeSegmented() {
    if (segment_->selectedSegmentIndex() == 0) {
        showHistory();
    } else {
        showRecommend();
        changeRecommendViewFrameToNormal();
    }
}

// Gives the suggestion panel all the room below the slider, with nothing taken off for a keyboard:
// 468 for a view height of 568 and a top of 100. It also brings the panel to x 0 and unhides it,
// so call it only when the suggestions are, or are about to be, in front.
void Kuv_Two_DetailSearchViewController::changeRecommendViewFrameToNormal() {
    const double w = view()->frame().size.width, h = view()->frame().size.height, top = panelTop();
    recommendView_->setFrame(Rect(0, top, w, h - top));
    recommendView_->setHidden(false);
    recommendView_->centreRefreshButton();
    if (contentSize_.height > 0) recommendView_->setContentSize(contentSize_);
    segment_->setSelectedSegmentIndex(1);
}

void Kuv_Two_DetailSearchViewController::gestureLeft() {
    const double w = view()->frame().size.width, h = view()->frame().size.height, top = panelTop();
    std::weak_ptr<Kuv_Two_DetailSearchViewController> weak = self();
    View::animateWithDuration(kSlideDuration, [this, w, h, top] {
        slide(kSliderWidth, -w, 0);
        // slide leaves the panel's height as it was, possibly shortened for a keyboard, so the
        // full height is set here.
        recommendView_->setFrame(Rect(0, top, w, h - top));
    }, [weak](bool) {
        if (auto p = weak.lock()) {
            p->settlePanels();
            p->type_ = 1;
            p->recommendView_->centreRefreshButton();
            if (p->contentSize_.height > 0) p->recommendView_->setContentSize(p->contentSize_);
            p->segment_->setSelectedSegmentIndex(1);
        }
    });
}

// Steps back one stage at a time: from the suggestions to the history, and from the history to the
// page before this one.
void Kuv_Two_DetailSearchViewController::gestureRight() {
    if (type_ == 1) showHistory();
    else backLastPage();
}

void Kuv_Two_DetailSearchViewController::backLastPage() {
    if (auto nav = navigationController()) nav->popViewControllerAnimated(true);
}

void Kuv_Two_DetailSearchViewController::keyboardWillShow(const Notification& note) {
    const Rect* end = note.info<Rect>(kKeyboardFrameEndUserInfoKey);
    // Kept for historyRect as well as for this call. A notification without an end frame counts as
    // no keyboard.
    keyboardHeight_ = end ? end->size.height : 0;
    if (type_ == 1) {
        recommendView_->centreRefreshButton();
        // searchComic sets type_ to 1 without sliding, so type_ alone does not prove that the
        // suggestions are in front. Without this test the frame below would place them over the
        // history.
        if (sliderView_->frame().origin.x < kSliderWidth) return;
        const double w = view()->frame().size.width, h = view()->frame().size.height, top = panelTop();
        const double kh = keyboardHeight_;
        View::animateWithDuration(1.0, [this, w, h, top, kh] {
            recommendView_->setFrame(Rect(0, top, w, h - top - kh));
            if (contentSize_.height > 0) recommendView_->setContentSize(contentSize_);
        });
    } else {
        UpdateHistoryTabelViewRect();
    }
}

void Kuv_Two_DetailSearchViewController::keyboardWillHide(const Notification&) {
    keyboardHeight_ = 0;
    if (type_ == 1) changeRecommendViewFrameToNormal();
    else UpdateHistoryTabelViewRect();
}

void Kuv_Two_DetailSearchViewController::clickTap() { textFieldS_->resignFirstResponder(); }

void Kuv_Two_DetailSearchViewController::touchesBegan(const Touches& touches) {
    if (textFieldS_) textFieldS_->resignFirstResponder();
    ViewController::touchesBegan(touches);
}

// ---- Typing and suggestions ----

void Kuv_Two_DetailSearchViewController::mirror(const std::string& text) {
    if (auto d = delegate_.lock()) d->backTextViewStr(text);
}

// Asks once per pause in typing. Each change drops the waiting fetch and starts a new delay, so
// three letters typed within kFetchDelay of one another give one request. The text is read when
// the fetch runs, so that request carries all three. The slider is tested instead of type_, so
// letters typed during the slide do not start it again.
void Kuv_Two_DetailSearchViewController::vlaueChange() {
    if (sliderView_->frame().origin.x < kSliderWidth) otherSelect();
    mirror(textFieldS_->text());
    cancelPreviousPerform(this, "downloadService", "");
    performAfterDelay(shared_from_this(), "downloadService", "", kFetchDelay, [this] { downloadService(); });
}

void Kuv_Two_DetailSearchViewController::downloadService() {
    if (recommendView_) recommendView_->refreshBtn()->setHidden(true);
    // The previous request is dropped without a cancel: its teardown detaches it.
    recommendInfoService_ = RecommendInfoService::init();
    recommendInfoService_->type = 0;
    recommendInfoService_->inputText = textFieldS_ ? textFieldS_->text() : std::string();
    // Noted when the request is sent, not when it succeeds, so panelForFieldText does not ask
    // again for a word that failed.
    suggestedFor_ = recommendInfoService_->inputText;
    recommendInfoService_->setLogin(loginInUse());
    recommendInfoService_->asynchronousRequestWithDelegate(std::static_pointer_cast<HttpBaseServiceDelegate>(self()));
}

void Kuv_Two_DetailSearchViewController::clickRefreshService() { downloadService(); }

void Kuv_Two_DetailSearchViewController::requestDidFinishWithService_andError(const std::shared_ptr<HttpBaseService>& service,
                                                                              const std::optional<HttpError>& error) {
    // Replies are matched by object. downloadService replaces the service for each request, so a
    // late reply to an earlier text stops here and cannot overwrite newer suggestions.
    if (!service || service != recommendInfoService_ || !recommendView_) return;
    if (!error && searchReplySucceeded(recommendInfoService_->data())) {
        jsonArr_.clear();
        if (auto refresh = recommendView_->viewWithTag(Kuv_Two_RecommendView::kRefreshTag)) refresh->setHidden(true);
        // A successful reply whose returnData is not a list ends as an empty panel without the
        // refresh button; that button is for errors and refused replies.
        const Value& list = recommendInfoService_->data()["data"]["returnData"];
        if (list.isList())
            for (const auto& item : list.items()) {
                PushItemInfo info;
                info.updateInfo(item);
                // A suggestion without its comic or its name would be a button that opens nothing.
                if (item.isMap() && info.opensAComic()) jsonArr_.push_back(std::move(info));
            }
        recommendViewUpdate(jsonArr_);
        return;
    }
    // Loops over a copy, since removing a subview changes the list being walked. Buttons with a
    // tag above 1999 stay.
    for (const auto& sub : std::vector<std::shared_ptr<View>>(recommendView_->subviews()))
        if (std::dynamic_pointer_cast<Button>(sub) && sub->tag() <= 1999) sub->removeFromSuperview();
    recommendView_->centreRefreshButton();
    recommendView_->refreshBtn()->setHidden(false);
}

// Lays the names out left to right and wraps them like words in a paragraph. Each button's tag is
// kSuggestionTag plus its index in the list, which pushDetailVC turns back into an index into
// jsonArr_, so the list passed in must be in the order of jsonArr_.
void Kuv_Two_DetailSearchViewController::recommendViewUpdate(const std::vector<PushItemInfo>& list) {
    recommendView_->refreshBtn()->setHidden(true);
    for (const auto& sub : std::vector<std::shared_ptr<View>>(recommendView_->subviews()))
        if (std::dynamic_pointer_cast<Button>(sub) && sub->tag() <= 1999) sub->removeFromSuperview();
    const Size bounds = view()->bounds().size;
    const double panelW = recommendView_->frame().size.width, panelH = recommendView_->frame().size.height;
    std::weak_ptr<Kuv_Two_DetailSearchViewController> weak = self();
    for (size_t i = 0; i < list.size(); ++i) {
        auto button = Button::create(Rect(10, 20, 100, 40));
        const long tag = kSuggestionTag + long(i);
        button->setTag(tag);
        button->layer().cornerRadius = 6;
        button->layer().borderWidth = 1;
        button->layer().borderColor = Utility::colorWithHexString("b6b6b6");
        button->setTitleColor(Utility::colorWithHexString("333333"));
        button->setTitle(list[i].name);
        button->addTarget(self(), [weak, tag](Control&) { if (auto p = weak.lock()) p->pushDetailVC(tag); },
                          kControlEventTouchUpInside);
        const Size text = TextMeasure::sizeOfText(list[i].name, Font::systemFont(15), bounds.width, 1,
                                                  LineBreakMode::TruncatingTail);
        // The text plus 10 in each direction, with the width capped so that a long name still
        // leaves 10 free on both sides of the panel.
        Rect f(10, 20, std::min(text.width + 10, panelW - 20), text.height + 10);
        // The first button has no predecessor and keeps the origin 10, 20; the test on i stops
        // another view that happens to carry the tag just below from being taken for one.
        if (auto previous = recommendView_->viewWithTag(tag - 1); previous && i > 0) {
            const Rect p = previous->frame();
            // In a panel 320 wide, after a button at x 10 that is 200 wide, a button of 80 ends at
            // 310 with its margin and goes to x 220. One of 100 would need 330, so it starts a new
            // row at x 10, 10 below the previous button.
            if (p.origin.x + p.size.width + 10 + f.size.width + 10 > panelW) {
                f.origin.x = 10;
                f.origin.y = p.origin.y + p.size.height + 10;
                // Checked at each new row, so the last row beyond the panel's bottom leaves the
                // height of the whole list in contentSize_.
                if (f.origin.y + f.size.height + 10 > panelH) {
                    contentSize_ = Size(panelW, f.origin.y + f.size.height + 10);
                    recommendView_->setContentSize(contentSize_);
                }
            } else {
                f.origin.x = p.origin.x + p.size.width + 10;
                f.origin.y = p.origin.y;
            }
        }
        button->setFrame(f);
        button->titleLabel()->setFont(Font::systemFont(14));
        recommendView_->addSubview(button);
    }
}

void Kuv_Two_DetailSearchViewController::pushDetailVC(long tag) {
    auto button = std::dynamic_pointer_cast<Button>(recommendView_->viewWithTag(tag));
    // The name is read from the button and saved before the index is checked, so the history is
    // updated even when no comic is opened.
    if (button) Utility::saveSeachComic(button->titleForState(kControlStateNormal));
    reloadHistory();
    const long index = tag - kSuggestionTag;
    if (index < 0 || index >= long(jsonArr_.size())) return;
    const PushItemInfo& item = jsonArr_[size_t(index)];
    auto dto = std::make_shared<ComicInfoDTO>();
    dto->setComicId(std::to_string(item.comic_id));
    dto->setName(item.name);
    dto->setCoverUrl(item.cover);
    auto app = AppServices::shared();
    if (app && app->v11()) {
        app->v11()->pushViewController(ComicHomePageController2::initWithComicInfoDTO(dto), true);
        // viewWillDisappear shows the tab bar again when this page is left, so it is hidden once
        // more for the comic's page.
        if (app->taviTabBarController()) app->taviTabBarController()->hideTabBar(true, true);
    }
}

// ---- Searching ----

bool Kuv_Two_DetailSearchViewController::emptyAlert(const std::string& text) {
    if (!text.empty()) return false;
    Utility::requestAlertMessage_withTtle_withDelegate(searchsupport::kEmptyInputMessage, searchsupport::kAlertTitle, {});
    return true;
}

bool Kuv_Two_DetailSearchViewController::textFieldShouldReturn(TextField&) {
    endOnExit();
    return true;
}

// Submits what is in the field and leaves it there. The word is saved before reloadHistory so that
// the table and its height include it.
void Kuv_Two_DetailSearchViewController::endOnExit() {
    textFieldS_->resignFirstResponder();
    const std::string text = textFieldS_->text();
    if (emptyAlert(text)) return;
    Utility::saveSeachComic(text);
    reloadHistory();
    recommendView_->refreshBtn()->setHidden(true);
    mirror(text);
    searchsupport::openResultPage(text, true);
}

void Kuv_Two_DetailSearchViewController::searchComic() {
    type_ = 1;
    textFieldS_->resignFirstResponder();
    const std::string text = textFieldS_->text();
    if (emptyAlert(text)) return;
    Utility::saveSeachComic(text);
    reloadHistory();
    searchsupport::openResultPage(text, true, std::static_pointer_cast<SearchInfoVCDelegate>(self()));
    // Emptied after the text was copied and handed over. On return panelForFieldText finds the
    // empty field and shows the history, unless the result page has put a word back through
    // changeText.
    textFieldS_->setText("");
    Utility::analyticsEvent_attributes_number(kSearchEvent, Value(), 1);
}

void Kuv_Two_DetailSearchViewController::dismiss() {
    // From here on historyTabelView_ is null while the page may still receive keyboard
    // notifications; UpdateHistoryTabelViewRect, reloadHistory, slide and settlePanels test for
    // that.
    if (historyTabelView_) {
        historyTabelView_->setFrame(Rect());
        historyTabelView_->removeFromSuperview();
        historyTabelView_.reset();
    }
    if (auto nav = navigationController()) nav->popViewControllerAnimated(true);
}

// The field is filled before endOnExit, which takes the word to search from the field and not from
// an argument.
void Kuv_Two_DetailSearchViewController::pushSearch(const std::string& text) {
    showRecommend();
    textFieldS_->setText(text);
    recommendView_->refreshBtn()->setHidden(true);
    endOnExit();
    mirror(textFieldS_->text());
}

void Kuv_Two_DetailSearchViewController::reloadTV() { reloadHistory(); }

// Starts no request itself. If the suggestions are in front when this page appears again,
// panelForFieldText sees that the text differs from suggestedFor_ and asks then.
void Kuv_Two_DetailSearchViewController::changeText(const std::string& text) {
    textFieldS_->setText(text);
    mirror(text);
}

void Kuv_Two_DetailSearchViewController::clickClear() {
    // Cleared first, because the table's frame and its rows are both worked out from the stored
    // history.
    searchsupport::clearHistory();
    textFieldS_->setText("");
    mirror("");
    UpdateHistoryTabelViewRect();
    if (footer_) footer_->removeFromSuperview();
    footer_.reset();
    setFooter();
    historyTabelView_->reloadData();
    Utility::requestAlertMessage_withTtle_withDelegate(kClearedMessage, std::nullopt, {});
}

// Opens the results directly: the word is not saved here, and the field and its mirror stay as
// they are.
void Kuv_Two_DetailSearchViewController::clickBtnMethod(const std::string& text) {
    searchsupport::openResultPage(text, true);
}

// ---- History table ----

long Kuv_Two_DetailSearchViewController::tableView_numberOfRowsInSection(TableView&, long) {
    return long(searchsupport::history().size());
}

std::shared_ptr<TableViewCell> Kuv_Two_DetailSearchViewController::tableView_cellForRowAtIndexPath(TableView& tableView,
                                                                                                  const IndexPath& ip) {
    auto cell = std::dynamic_pointer_cast<DetailSearchCell>(
        tableView.dequeueReusableCellWithIdentifier(DetailSearchCell::kReuseIdentifier));
    if (!cell)
        cell = DetailSearchCell::initWithStyle_reuseIdentifier(TableViewCellStyle::Default, DetailSearchCell::kReuseIdentifier,
                                                               tableView.frame().size.width);
    // Set for reused cells as well as new ones, whereas the width is given only when a cell is
    // created.
    cell->delegate = std::static_pointer_cast<DetailSearchCellDelegate>(self());
    const auto entries = searchsupport::history();
    // The history is read afresh for each cell, so it may have become shorter since the rows were
    // counted; a row past its end gets an empty title.
    cell->titleLabel->setText(size_t(ip.row) < entries.size() ? entries[size_t(ip.row)] : std::string());
    return cell;
}

void Kuv_Two_DetailSearchViewController::tableView_didSelectRowAtIndexPath(TableView& tableView, const IndexPath& ip) {
    textFieldS_->resignFirstResponder();
    const auto entries = searchsupport::history();
    // Covers a tap on a row the history no longer has. A negative row turns into a huge unsigned
    // number and stops here too.
    if (size_t(ip.row) >= entries.size()) return;
    const std::string text = entries[size_t(ip.row)];
    textFieldS_->setText(text);
    mirror(text);
    tableView.deselectRowAtIndexPath(ip, false);
    // Nothing is saved here, since the word comes from the history itself.
    searchsupport::openResultPage(text, true);
}
