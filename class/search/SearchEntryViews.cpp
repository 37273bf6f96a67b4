/*
 * Provides the views shown before a search is made: the suggestion panel, the footer under the
 * search history and the history row. Taps are handed to weakly held delegates, which do the
 * actual work. The footer has the longest path: its factory starts a request for hot keywords, the
 * answer becomes tagged buttons, and layOutForHistory places them and adds or removes the clear
 * controls. That layout reads the stored history afresh, so it has to run again whenever the
 * history changes.
 */
#include "class/search/SearchEntryViews.h"

#include <algorithm>
#include "class/store/ShelfSession.h"

#include "class/common/Utility.h"
#include "class/search/Kuv_Two_SearchViewController2.h"
#include "class/search/SearchServices.h"
#include "class/search/SearchSupport.h"
#include "platform/media/Image.h"
#include "platform/uikit/Button.h"
#include "platform/uikit/Color.h"
#include "platform/uikit/Font.h"
#include "platform/uikit/GestureRecognizer.h"
#include "platform/uikit/ImageView.h"
#include "platform/uikit/Label.h"
#include "platform/uikit/TableView.h"

using namespace platform;

namespace {
const Color kLightGrey = Color::rgb255(242, 242, 242);
const Color kFooterGrey = Color::rgb255(239, 239, 239);
const Color kDivider = Color::rgb255(218, 214, 215);
}  // namespace

// ---- Suggestion panel ----

std::shared_ptr<Kuv_Two_RecommendView> Kuv_Two_RecommendView::initWithFrame(const Rect& frame) {
    auto panel = std::make_shared<Kuv_Two_RecommendView>(frame);
    panel->setPagingEnabled(false);
    panel->setShowsHorizontalScrollIndicator(false);
    panel->setBounces(false);
    panel->setBackgroundColor(kLightGrey);
    // The panel owns the recognizer and the button, and they own these closures. A strong pointer
    // inside would make the panel keep itself alive for good.
    std::weak_ptr<Kuv_Two_RecommendView> weak = panel;
    panel->addGestureRecognizer(TapGestureRecognizer::create([weak](GestureRecognizer&) {
        if (auto p = weak.lock()) p->foundTap();
    }));
    panel->refreshBtn_ = Button::create();
    panel->refreshBtn_->setTitle(kRefreshTitle);
    panel->refreshBtn_->setTag(kRefreshTag);
    panel->refreshBtn_->setBackgroundColor(Color::gray());
    panel->refreshBtn_->titleLabel()->setFont(Font::named("TrebuchetMS-Bold", 11));
    panel->refreshBtn_->addAction([weak](Control&) { if (auto p = weak.lock()) p->refreshService(); },
                                  kControlEventTouchUpInside);
    panel->centreRefreshButton();
    panel->addSubview(panel->refreshBtn_);
    // The button starts hidden, and nothing in the panel's own methods here shows it again.
    panel->refreshBtn_->setHidden(true);
    return panel;
}

Kuv_Two_RecommendView::~Kuv_Two_RecommendView() = default;

// Works from the current frame, so it must be called again after a resize. A panel of 320 by 400
// puts the button at (80, 175).
void Kuv_Two_RecommendView::centreRefreshButton() {
    const Size s = frame().size;
    refreshBtn_->setFrame(Rect((s.width - 160) / 2, (s.height - 50) / 2, 160, 50));
}

void Kuv_Two_RecommendView::foundTap() {
    if (auto d = recommendDelegate.lock()) d->clickTap();
}

void Kuv_Two_RecommendView::refreshService() {
    if (auto d = recommendDelegate.lock()) d->clickRefreshService();
}

// ---- History footer ----

std::shared_ptr<BottomView> BottomView::initWithFrame(const Rect& frame, const std::shared_ptr<bottomDelegate>& delegate) {
    auto footer = std::make_shared<BottomView>(frame);
    footer->delegate_ = delegate;
    footer->setBackgroundColor(kFooterGrey);
    footer->hotSearchService_ = HotSearchService::init();
    // The count and the login state are set before the request starts. Sixteen keywords fill four
    // rows of four.
    footer->hotSearchService_->num = 16;
    footer->hotSearchService_->setLogin(loginInUse());
    // The answer has to arrive after this factory has gone on to build the views below, because
    // handling it ends in layOutForHistory, which uses mark_, heading_ and lines_ without testing
    // them.
    footer->hotSearchService_->asynchronousRequestWithDelegate(std::static_pointer_cast<HttpBaseServiceDelegate>(footer));
    auto mark = ImageView::create();
    mark->setImage(Image::named("searchSX"));
    footer->mark_ = mark;
    auto heading = Label::create();
    heading->setText("热门搜索");
    heading->setFont(Font::systemFont(14));
    heading->setBackgroundColor(kFooterGrey);
    footer->heading_ = heading;
    for (auto& line : footer->lines_) {
        auto image = ImageView::create();
        image->setImage(Image::named("cellLine"));
        line = image;
    }
    for (const auto& v : {footer->mark_, footer->heading_, footer->lines_[0], footer->lines_[1]}) footer->addSubview(v);
    footer->layOutForHistory();
    return footer;
}

// Can be called repeatedly: the clear controls are made only if history exists and they are
// missing, and removed only if history is empty and they are present. The footer must already be
// owned by a shared_ptr, since shared_from_this is used.
void BottomView::layOutForHistory() {
    const bool history = !searchsupport::history().empty();
    const double w = frame().size.width;
    if (history && !clearButton_) {
        std::weak_ptr<BottomView> weak = std::static_pointer_cast<BottomView>(shared_from_this());
        clearButton_ = Button::create(Rect(0, 0, w - 30, 30));
        clearButton_->setTitle(kClearTitle);
        clearButton_->titleLabel()->setFont(Font::systemFont(15));
        clearButton_->setTitleColor(Color::black());
        clearButton_->setBackgroundColor(kLightGrey);
        clearButton_->addAction([weak](Control&) { if (auto f = weak.lock()) f->clearArr(); },
                                kControlEventTouchUpInside);
        addSubview(clearButton_);
        // The bin is a sibling lying over the button, not a part of it, so it gets its own tap
        // leading to the same clearArr.
        auto bin = ImageView::create(Rect(215, 4, 16.5, 21));
        bin->setImage(Image::named("lajixiang"));
        bin->setContentMode(ContentMode::ScaleAspectFit);
        bin->setUserInteractionEnabled(true);
        bin->addGestureRecognizer(TapGestureRecognizer::create([weak](GestureRecognizer&) {
            if (auto f = weak.lock()) f->clearArr();
        }));
        addSubview(bin);
        bin_ = bin;
    } else if (!history && clearButton_) {
        clearButton_->removeFromSuperview();
        // The pointer must be reset as well as the view removed, because a null clearButton_ is
        // what lets the first branch build the controls again later.
        clearButton_.reset();
        if (bin_) bin_->removeFromSuperview();
        bin_.reset();
    }
    // Without the clear controls the heading moves up into their place, and the keywords with it.
    const double base = history ? 0 : -29;
    // With base at -29 the heading goes from 32 to 3, the lower line from 56 to 27, and the upper
    // line from 28 to -1, just above the footer's top edge.
    mark_->setFrame(Rect(0, base + 32, 6, 21));
    heading_->setFrame(Rect(25, base + 32, 100, 21));
    lines_[0]->setFrame(Rect(0, base + 56, w, 1));
    lines_[1]->setFrame(Rect(0, base + 28, w, 1));
    const double top = history ? 63 : 35;
    double height = kMinHeight;
    // The walk stops at the first tag without a view, so keyword tags must follow each other
    // without a gap. Button 5 is in column 1 of row 1: with history it stands at x = 76 + 9 = 85
    // and y = 33 + 63 = 96, and asks for a height of 126 + 8 = 134.
    for (long i = 0; auto button = viewWithTag(kKeywordTag + i); ++i) {
        button->setFrame(Rect(76 * double(i % 4) + 9, 33 * double(i / 4) + top, 73, 30));
        height = std::max(height, button->frame().maxY() + 8);
    }
    // An unchanged height ends the work here, which spares the table from having its footer set
    // again.
    if (height == frame().size.height) return;
    setFrame(Rect(frame().origin.x, frame().origin.y, w, height));
    // The table sizes its content by its footer's height when the footer is set.
    if (auto table = std::dynamic_pointer_cast<TableView>(superview()); table && table->tableFooterView().get() == this)
        table->setTableFooterView(table->tableFooterView());
}

// The request may still be running when the footer goes away, so it is cancelled.
BottomView::~BottomView() {
    if (hotSearchService_) hotSearchService_->cancelRequest();
}

void BottomView::requestDidFinishWithService_andError(const std::shared_ptr<HttpBaseService>& service,
                                                      const std::optional<HttpError>& error) {
    // Ignores an answer that doesn't come from the footer's own service.
    if (!service || service != hotSearchService_) return;
    auto more = searchsupport::hotKeywords(*hotSearchService_, error);
    // New keywords go behind the earlier ones and the whole list is passed on, so the button at
    // index i keeps matching jsonArr_[i], which clickBtn1 relies on.
    jsonArr_.insert(jsonArr_.end(), more.begin(), more.end());
    createCategoryViewInfoItem(jsonArr_);
}

// Replaces the buttons at the indexes of list and leaves any beyond its end, so list should not be
// shorter than the one before. jsonArr_ only grows here, which meets that.
void BottomView::createCategoryViewInfoItem(const std::vector<SearchColorItemInfo>& list) {
    auto self = std::static_pointer_cast<BottomView>(shared_from_this());
    std::weak_ptr<BottomView> weak = self;
    for (size_t i = 0; i < list.size(); ++i) {
        const long tag = kKeywordTag + long(i);
        // The former button must go first. With two views under one tag, viewWithTag returns just
        // one of them, and the other would be left out of the layout.
        if (auto old = viewWithTag(tag)) old->removeFromSuperview();
        auto button = Button::create(Rect(0, 0, 73, 30));
        button->setTag(tag);
        button->setTitle(list[i].tag);
        button->titleLabel()->setFont(
            Font::named("TrebuchetMS-Bold", Kuv_Two_SearchViewController2::keywordFontSize(list[i].tag)));
        button->layer().cornerRadius = 6;
        button->layer().borderWidth = 1;
        button->layer().borderColor = Utility::colorWithHexString("b6b6b6");
        button->setTitleColor(Utility::colorWithHexString("333333"));
        button->addAction([weak, tag](Control&) { if (auto f = weak.lock()) f->clickBtn1(tag); },
                          kControlEventTouchUpInside);
        addSubview(button);
    }
    // The new buttons all sit at the origin until this call spreads them out and fits the footer's
    // height.
    layOutForHistory();
}

// Erases nothing itself. The controls disappear when layOutForHistory next runs and finds the
// history empty.
void BottomView::clearArr() {
    if (auto d = delegate_.lock()) d->clickClear();
}

void BottomView::clickBtn1(long tag) {
    const long index = tag - kKeywordTag;
    // Turns the tag back into an index and drops one outside the list, so kKeywordTag + 3 gives
    // entry 3 only if there are at least four keywords.
    if (index < 0 || index >= long(jsonArr_.size())) return;
    // A copy, so the text stays valid if the delegate's handling changes jsonArr_.
    const std::string keyword = jsonArr_[size_t(index)].tag;
    if (auto d = delegate_.lock()) d->clickBtnMethod(keyword);
}

// ---- History row ----

std::shared_ptr<DetailSearchCell> DetailSearchCell::initWithStyle_reuseIdentifier(TableViewCellStyle style,
                                                                                  const std::string& identifier,
                                                                                  double width) {
    auto cell = std::make_shared<DetailSearchCell>(style, identifier);
    cell->setFrame(Rect(0, 0, width, 40));
    cell->setSelectionStyle(TableViewCellSelectionStyle::None);
    const auto& content = cell->contentView();
    // Takes the last of the row's 40 points, so rows stacked in the table are parted by a single
    // line.
    auto divider = View::create(Rect(0, 39, width, 1));
    divider->setBackgroundColor(kDivider);
    content->addSubview(divider);
    // In a row 320 wide the button covers 270 to 290, clear of the title, which ends at 255.
    cell->addButton = Button::create(Rect(width - 50, 9, 20, 20));
    cell->addButton->setBackgroundImage(Image::named("cellAdd"));
    std::weak_ptr<DetailSearchCell> weak = cell;
    cell->addButton->addAction([weak](Control&) { if (auto c = weak.lock()) c->clickBtn(); }, kControlEventTouchUpInside);
    content->addSubview(cell->addButton);
    cell->titleLabel = Label::create(Rect(15, 5, 240, 30));
    cell->titleLabel->setFont(Font::systemFont(15));
    cell->titleLabel->setBackgroundColor(kLightGrey);
    content->addSubview(cell->titleLabel);
    content->setBackgroundColor(kLightGrey);
    return cell;
}

void DetailSearchCell::clickBtn() {
    // The keyword is read back from the label, the one place this method takes it from. The label
    // must therefore hold the plain search text, as anything added for display would be searched
    // too.
    if (auto d = delegate.lock()) d->pushSearch(titleLabel->text());
}
