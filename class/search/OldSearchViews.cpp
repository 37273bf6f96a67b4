/*
 * Draws three independent search views: a cloud of keyword buttons at random places, a table of
 * suggestions, and a list of found comics with its rows. The owner fills a view's list and search
 * key first and then calls drawCloudView, positionWithRect or updateData, which read them. Touches
 * go out through weakly held delegates, so a view whose owner is gone ignores them. In the result
 * list, ComicListView is the delegate of its own rows and passes a touched cover on to its owner.
 */
#include "class/search/OldSearchViews.h"

#include <algorithm>
#include <ctime>
#include <random>

#include "class/common/FontView.h"
#include "class/common/ListPulls.h"
#include "class/common/Utility.h"
#include "class/model/SearchComicDTO.h"
#include "platform/foundation/RunLoop.h"
#include "platform/media/Image.h"
#include "platform/uikit/Button.h"
#include "platform/uikit/Color.h"
#include "platform/uikit/Font.h"
#include "platform/uikit/ImageView.h"
#include "platform/uikit/Label.h"
#include "platform/uikit/TextMeasure.h"
#include "platform/uikit/WebImage.h"

using namespace platform;

namespace {
const Color kGrey245 = Color::white(245.0 / 255.0);
const Color kGrey148 = Color::white(148.0 / 255.0);
const Color kSelected = Color::rgb255(120, 166, 1);
// Keyword places are measured against this fixed width; of the rect given to drawCloudView just
// the height counts.
constexpr double kCloudWidth = 320;

// The generator is seeded with the current second, as every styling does.
std::mt19937& generator() {
    static std::mt19937 g;
    return g;
}
void seedWithNow() { generator().seed(unsigned(std::time(nullptr))); }
unsigned draw() { return unsigned(generator()()); }
}  // namespace

// ---- Keyword cloud ----

std::shared_ptr<CloudTagView> CloudTagView::initWithCloudTag(const Rect& frame) {
    auto view = std::make_shared<CloudTagView>(frame);
    view->setBackgroundColor(kGrey245);
    return view;
}

void CloudTagView::getWidthAndBackgroundImageOfTagBtn_withCloudTag(Button& button, const CloudTag& tag) {
    seedWithNow();
    static const char* const kPictures[] = {"cloudtag_background_wathet", "cloudtag_background_azure",
                                            "cloudtag_background_purple", "cloudtag_background_red"};
    // One draw picks both the picture and the font size, so the two go together: 0 gives the
    // wathet picture at size 11, 3 the red one at size 14.
    const unsigned v = draw() % 4;
    button.setBackgroundImage(Image::named(kPictures[v]));
    const Font font = Font::named("Helvetica", 11 + double(v));
    button.titleLabel()->setFont(font);
    const Size size = Utility::heightForText_withFont_lineBreakMode_withWidth(tag.name, font, LineBreakMode::TruncatingTail, 181);
    const Rect f = button.frame();
    // The button grows 10 beyond its text both ways: a text measured as 40 by 14 gives 50 by 24.
    // The origin stays, as drawCloudView places the button afterwards.
    button.setFrame(Rect(f.origin.x, f.origin.y, size.width + 10, size.height + 10));
    button.setTitleColor(Color::white());
}

void CloudTagView::drawCloudView(const Rect& rect) {
    // Caps the number of buttons, not the choice: the picks below come from the whole list, so a
    // list longer than kMaxTags shows a random part of it.
    const int n = std::min<int>(kMaxTags, int(comicCloudTagList.size()));
    if (n == 0) return;
    seedWithNow();
    // A layout that runs past the bottom is tried again, but only so often: the last one is kept.
    for (int layout = 0; layout < kMaxLayouts; ++layout) {
        std::vector<CloudTag> left(comicCloudTagList.begin(), comicCloudTagList.end());
        std::shared_ptr<Button> previous;
        for (int i = 0; i < n && !left.empty(); ++i) {
            const size_t pick = draw() % left.size();
            const long tag = kFirstTag + i;
            // Buttons are found again by tag, so a second layout or a later draw moves and
            // restyles them. The touch handler is added just when a button is made; adding it
            // again would report one touch several times.
            auto button = std::dynamic_pointer_cast<Button>(viewWithTag(tag));
            if (!button) {
                button = Button::create();
                button->setTag(tag);
                std::weak_ptr<CloudTagView> weak = std::static_pointer_cast<CloudTagView>(shared_from_this());
                button->addAction([weak](Control& c) {
                    if (auto v = weak.lock()) v->cloudTagClick(static_cast<Button&>(c));
                }, kControlEventTouchUpInside);
            }
            getWidthAndBackgroundImageOfTagBtn_withCloudTag(*button, left[pick]);
            // At most 304 wide. At that width no drawn x passes the test below, since 304 + 6 + 10
            // is not under 320, and the button stays at x = 6.
            const double w = std::min(button->frame().size.width, kCloudWidth - 16);
            const double h = button->frame().size.height;
            // x: a few hundred draws find a place when there is one; a keyword as wide as the row
            // starts at the left edge.
            double x = 6;
            for (int tries = 0; tries < 500; ++tries) {
                // Draws run from 0 to 249. A button 100 wide accepts 6 to 209, which keeps more
                // than 10 free on its right.
                const double candidate = double(draw() % 250);
                if (candidate > 5 && w + candidate + 10 < kCloudWidth) {
                    x = candidate;
                    break;
                }
            }
            // Each button starts at or below the bottom of the one before, so they cannot overlap
            // whatever their x. With the first at y = 20 and 24 high, a draw of 10 puts the second
            // at 54.
            const double y = previous ? previous->frame().origin.y + previous->frame().size.height + double(draw() % 40)
                                      : double(draw() % 60) + 5;
            button->setFrame(Rect(x, y, w, h));
            button->setTitle(left[pick].name);
            if (!button->superview()) addSubview(button);
            // Taking the keyword out of the remaining ones keeps it from being picked twice in one
            // layout.
            left.erase(left.begin() + long(pick));
            previous = button;
        }
        // The buttons run downwards, so the last one's bottom decides for the whole layout: in a
        // height of 300 it may reach 295.
        if (!previous || previous->frame().maxY() <= rect.size.height - 5) return;
    }
}

void CloudTagView::cloudTagClick(Button& button) {
    // The title is the button's record of its keyword, so it must stay exactly the name set in
    // drawCloudView.
    if (auto d = delegate.lock()) d->enterComicList(button.titleForState(kControlStateNormal));
}

// ---- Suggestions ----

std::shared_ptr<TypeAheadView> TypeAheadView::initWithFrame(const Rect& frame) {
    auto view = std::make_shared<TypeAheadView>(frame);
    // The table has an empty frame until positionWithRect gives it a place.
    view->typeAheadTableView = TableView::initWithFrame_style(Rect(), TableViewStyle::Plain);
    view->typeAheadTableView->setDataSource(std::static_pointer_cast<TableViewDataSource>(view));
    view->typeAheadTableView->setDelegate(std::static_pointer_cast<TableViewDelegate>(view));
    view->typeAheadTableView->setShowsVerticalScrollIndicator(true);
    view->addSubview(view->typeAheadTableView);
    return view;
}

void TypeAheadView::positionWithRect(const Rect& rect) {
    typeAheadTableView->setFrame(rect);
    // The reload shows the values held at this moment, so typeAheadValueList has to be set before
    // the call.
    typeAheadTableView->reloadData();
}

std::shared_ptr<TableViewCell> TypeAheadView::tableView_cellForRowAtIndexPath(TableView& table, const IndexPath& ip) {
    auto cell = table.dequeueReusableCellWithIdentifier("Key");
    if (!cell) {
        cell = TableViewCell::initWithStyle_reuseIdentifier(TableViewCellStyle::Default, "Key");
        cell->textLabel()->setFont(Font::named("Helvetica", 18));
        cell->textLabel()->setLineBreakMode(LineBreakMode::TruncatingTail);
        cell->setSelectionStyle(TableViewCellSelectionStyle::None);
    }
    const size_t row = size_t(ip.row);
    // Set for reused cells too, which still carry another row's text. A row past the end of the
    // list is left blank.
    cell->textLabel()->setText(row < typeAheadValueList.size() ? typeAheadValueList[row] : std::string());
    return cell;
}

void TypeAheadView::tableView_didSelectRowAtIndexPath(TableView&, const IndexPath& ip) {
    const size_t row = size_t(ip.row);
    if (row >= typeAheadValueList.size()) return;
    // A copy, so the text stays valid if the delegate replaces the list during the call. The
    // suggestions are hidden after the delegate has been told, and stay up when there is none.
    const std::string text = typeAheadValueList[row];
    if (auto d = delegate.lock()) {
        d->TypeAheadValueSelected(text);
        hideTypeAhead();
    }
}

// ---- Result rows ----

std::shared_ptr<ComicListCell> ComicListCell::create(double width) {
    auto cell = std::make_shared<ComicListCell>(TableViewCellStyle::Default, "ComicListCell");
    cell->setFrame(Rect(0, 0, width, 99));
    const auto& content = cell->contentView();
    content->setBackgroundColor(kGrey245);
    cell->comicCoverBtn = Button::create(Rect(10, 10, 60, 80));
    std::weak_ptr<ComicListCell> weak = cell;
    cell->comicCoverBtn->addAction([weak](Control&) { if (auto c = weak.lock()) c->comicInfClick(); }, kControlEventTouchUpInside);
    cell->comicNameLabel = Label::create(Rect(80, 10, 105, 22));
    cell->comicNameLabel->setFont(Font::named("Helvetica-Bold", 16));
    cell->comicNameLabel->setTag(150);
    cell->exclusiveImage = ImageView::create(Rect(190, 10, 36, 18));
    cell->updateTime = Label::create(Rect(width - 90, 10, 80, 20));
    cell->updateTime->setFont(Font::systemFont(12));
    cell->updateTime->setTextAlignment(TextAlignment::Right);
    // The text column starts at 80, ten past the cover, and is width - 90 wide: in a row of 320 it
    // ends at 310, leaving a margin of 10.
    cell->nickname = Label::create(Rect(80, 34, width - 90, 18));
    cell->nickname->setFont(Font::systemFont(12));
    cell->nickname->setTag(151);
    cell->details = Label::create(Rect(80, 54, width - 90, 36));
    cell->details->setFont(Font::systemFont(12));
    cell->details->setNumberOfLines(2);
    for (const std::shared_ptr<View>& v : std::initializer_list<std::shared_ptr<View>>{
             cell->comicCoverBtn, cell->comicNameLabel, cell->exclusiveImage, cell->updateTime, cell->nickname, cell->details})
        content->addSubview(v);
    return cell;
}

// Places the name and then the views that depend on its size. It reads searchKey and
// isCurrentSearchState, so both must be set before the call. For a name measured 48 wide, the name
// view is 50 wide at x = 80 and y = 8, the exclusive mark goes to x = 134 and the nickname to y =
// 32.
void ComicListCell::layoutComicListCell(const std::shared_ptr<SearchComicDTO>& comic) {
    const std::string name = comic ? comic->name().value_or("") : std::string();
    const Size size = Utility::heightForText_withFont_lineBreakMode_withWidth(name, Font::named("Helvetica-Bold", 16),
                                                                              LineBreakMode::TruncatingTail, 105);
    const Rect label = comicNameLabel->frame();
    // Taken from the cover, which does not move. Taken from the name label, it would climb by 2
    // with each reuse of the row.
    const double y = comicCoverBtn->frame().origin.y - 2;
    // A reused row drops the highlight of the comic it showed before.
    if (auto old = contentView()->viewWithTag(kHighlightTag)) old->removeFromSuperview();
    std::shared_ptr<View> shown;
    if (isCurrentSearchState) {
        auto highlight = FontView::initWithFrame_withDrawText_KeyWord_visiableMaxCount(
            Rect(label.origin.x, y, size.width + 2, label.size.height), name, searchKey, 6);
        highlight->setTag(kHighlightTag);
        contentView()->addSubview(highlight);
        // The highlight is drawn in the label's place, so the label must not show beneath it. The
        // other branch shows it again for a row reused from the highlighted state.
        comicNameLabel->setHidden(true);
        shown = highlight;
    } else {
        comicNameLabel->setHidden(false);
        comicNameLabel->setFrame(Rect(label.origin.x, y, size.width + 2, label.size.height));
        shown = comicNameLabel;
    }
    const Rect n = shown->frame();
    const Rect u = updateTime->frame();
    updateTime->setFrame(Rect(u.origin.x, n.origin.y, u.size.width, u.size.height));
    const Rect e = exclusiveImage->frame();
    exclusiveImage->setFrame(Rect(n.origin.x + n.size.width + 4, n.origin.y, e.size.width, e.size.height));
    const Rect k = nickname->frame();
    nickname->setFrame(Rect(k.origin.x, n.origin.y + n.size.height + 2, k.size.width, k.size.height));
}

std::string ComicListCell::updateDayText(double d) {
    // The argument is an age in seconds. 90000 falls in the second band and 200000 in the third; a
    // time less than a day ahead still counts as today. The bands meet at whole numbers, which
    // setComicList ensures by truncating the age.
    if (d >= -86399 && d <= 86399) return "今日更新";
    if (d >= 86400 && d <= 172799) return "昨日更新";
    if (d >= 172800 && d <= 259199) return "前日更新";
    return "三天前更新";
}

void ComicListCell::setComicList(const std::shared_ptr<SearchComicDTO>& comic) {
    comicInf = comic;
    if (!comic) return;
    // With highlighting on, layoutComicListCell has already drawn the name and hidden this label.
    if (!isCurrentSearchState) comicNameLabel->setText(comic->name().value_or(""));
    nickname->setText("作者:  " + comic->nickName().value_or(""));
    details->setTextColor(kGrey148);
    details->setText(comic->description1().value_or(""));
    updateTime->setHidden(comicserial == 1);
    updateTime->setTextColor(kGrey148);
    // A comic without an update time gets age 0 and so reads as updated today.
    const double since = comic->lastUpdateTime() ? double(int64_t(platform::now() - *comic->lastUpdateTime())) : 0;
    updateTime->setText(updateDayText(since));
    setBackgroundImageWithURL(comicCoverBtn, comic->coverUrl().value_or(""), kControlStateNormal, Image::named("defaultcover"));
    switch (comic->accredit()) {
    case 1: exclusiveImage->setImage(Image::named("dujia")); break;
    case 2: exclusiveImage->setImage(Image::named("qianyue")); break;
    // Clears the mark that a reused row may still show from its former comic.
    default: exclusiveImage->setImage(nullptr);
    }
}

void ComicListCell::comicInfClick() {
    // Hands over the comic given to the last setComicList, so a reused row reports the one it
    // shows now.
    if (auto d = delegate.lock()) d->enterComicDetailView(comicInf);
}

// ---- Result list ----

std::shared_ptr<ComicListView> ComicListView::initWithFrame(const Rect& frame) {
    auto view = std::make_shared<ComicListView>(frame);
    // The table is made here but joins the view in the first updateData, so nothing shows before
    // there is a result to present.
    view->comicListTableView = TableView::initWithFrame_style(Rect(0, 0, frame.size.width, frame.size.height), TableViewStyle::Plain);
    view->comicListTableView->setTag(1001);
    view->comicListTableView->setSeparatorStyle(TableViewCellSeparatorStyle::None);
    view->comicListTableView->setBackgroundColor(kGrey245);
    view->comicListTableView->setDataSource(std::static_pointer_cast<TableViewDataSource>(view));
    view->comicListTableView->setDelegate(std::static_pointer_cast<TableViewDelegate>(view));
    return view;
}

void ComicListView::updateData() {
    // The superview tells a first result from a later one: the first adds the table, later ones
    // reload it and scroll back to the top.
    if (comicListTableView->superview().get() == this) {
        comicListTableView->reloadData();
        comicListTableView->scrollRectToVisible(Rect(0, 0, 10, 10), true);
    } else {
        addSubview(comicListTableView);
    }
    initTableViewHeadView();
}

void ComicListView::showMoreRows() {
    // For rows added to the same result: unlike updateData, it asks for no scroll to the top.
    comicListTableView->reloadData();
    initTableViewHeadView();
}

// The table reports its scrolling to this view, so the pull-up strip learns of it through these
// two calls.
void ComicListView::scrollViewDidScroll(ScrollView& scrollView) { forwardScrollToStrip(pullUpRefreshView, scrollView); }

void ComicListView::scrollViewDidEndDragging_willDecelerate(ScrollView& scrollView, bool) {
    forwardDragEndToStrip(pullUpRefreshView, scrollView);
}

void ComicListView::initTableViewHeadView() {
    const double w = comicListTableView->frame().size.width;
    auto head = View::create(Rect(0, 0, w, 30));
    head->setBackgroundColor(kGrey245);
    auto label = Label::create(Rect(10, 0, w - 10, 30));
    // The count is that of the rows held now, written into the text once. The header is therefore
    // rebuilt whenever the list is shown anew: 20 rows growing to 40 would otherwise still read
    // 20.
    label->setText("搜索 \"" + searchKey + "\"  共计" + std::to_string(comicsList.size()) + "条查看结果");
    label->setFont(Font::systemFont(13));
    label->setTextColor(Color::gray());
    head->addSubview(label);
    comicListTableView->setTableHeaderView(head);
}

long ComicListView::tableView_numberOfRowsInSection(TableView&, long) {
    // An empty list still has one row, which carries the nothing-found text. Touching it does
    // nothing, as row 0 is already past the end of the list in the selection method.
    return comicsList.empty() ? 1 : long(comicsList.size());
}

std::shared_ptr<TableViewCell> ComicListView::tableView_cellForRowAtIndexPath(TableView& table, const IndexPath& ip) {
    if (comicsList.empty()) {
        auto cell = table.dequeueReusableCellWithIdentifier("Default");
        if (!cell) {
            cell = TableViewCell::initWithStyle_reuseIdentifier(TableViewCellStyle::Default, "Default");
            cell->setSelectionStyle(TableViewCellSelectionStyle::None);
            cell->textLabel()->setFont(Font::named("Helvetica", 16));
            cell->textLabel()->setNumberOfLines(2);
            cell->textLabel()->setTextAlignment(TextAlignment::Center);
            cell->textLabel()->setText(kNothingFound);
        }
        return cell;
    }
    // The identifier must match the one ComicListCell::create gives, or rows would never be
    // reused. The message row has its own, which keeps the two kinds apart.
    auto cell = std::dynamic_pointer_cast<ComicListCell>(table.dequeueReusableCellWithIdentifier("ComicListCell"));
    if (!cell) cell = ComicListCell::create(table.frame().size.width);
    // Set on reused rows as well, and before the two calls below, which depend on the key and the
    // flag.
    cell->delegate = std::static_pointer_cast<ComicListCellDelegate>(std::static_pointer_cast<ComicListView>(shared_from_this()));
    cell->searchKey = searchKey;
    cell->isCurrentSearchState = highLightDisplaySearchkey;
    const size_t row = size_t(ip.row);
    const auto comic = row < comicsList.size() ? comicsList[row] : nullptr;
    // Layout comes first: it settles whether the label or the highlight carries the name, and
    // setComicList then fills in the texts and pictures.
    cell->layoutComicListCell(comic);
    cell->setComicList(comic);
    return cell;
}

void ComicListView::tableView_didSelectRowAtIndexPath(TableView&, const IndexPath& ip) {
    const size_t row = size_t(ip.row);
    if (row >= comicsList.size()) return;
    if (auto d = delegate.lock()) d->enterComicDetailView(comicsList[row]);
}

// A touch on a cover arrives here from the row's comicInfClick and ends in the same owner call as
// a touch on the row itself.
void ComicListView::enterComicDetailView(const std::shared_ptr<SearchComicDTO>& comic) {
    if (auto d = delegate.lock()) d->enterComicDetailView(comic);
}
