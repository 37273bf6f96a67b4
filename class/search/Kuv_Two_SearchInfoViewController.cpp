/*
 * Runs the search result page: it asks the service for pages of comics matching a text, lists them
 * with pull-down reload and pull-up paging, and fills a strip of recommendation slots at the
 * bottom. The factory method sends the first request before the view exists, so a result reply
 * loads the view itself. A new request cancels and replaces resultService_, and a result reply is
 * read only if it comes from that object. loadMore_ tracks the page number and the end of the
 * list, while jsonResultArr_ backs the rows. Recommendations from the SDK, the editor push and the
 * disk cache meet in jsonPushArr_, whose index is also the slot index.
 */
#include "class/search/Kuv_Two_SearchInfoViewController.h"

#include "class/store/StoredReply.h"
#include "class/store/ShelfSession.h"


#include "class/common/Utility.h"
#include "class/detail/ComicHomePageController2.h"
#include "class/model/ComicInfoDTO.h"
#include "class/search/Kuv_Two_DetailSearchViewController.h"
#include "class/search/ResultTableViewCell.h"
#include "class/search/SearchEmptyViews.h"
#include "class/search/SearchServices.h"
#include "class/search/SearchSupport.h"
#include "class/common/AppServices.h"
#include "platform/foundation/Dispatch.h"
#include "platform/foundation/Files.h"
#include "platform/foundation/Log.h"
#include "platform/foundation/RunLoop.h"
#include "platform/media/Image.h"
#include "platform/net/HttpClient.h"
#include "platform/sdk/AnalyticsSdk.h"
#include "platform/uikit/Button.h"
#include "platform/uikit/Color.h"
#include "platform/uikit/Font.h"
#include "platform/uikit/GestureRecognizer.h"
#include "platform/uikit/Label.h"
#include "platform/uikit/NameLabel.h"
#include "platform/uikit/NavigationController.h"
#include "platform/uikit/Screen.h"
#include "platform/uikit/TabBarController.h"
#include "platform/uikit/WebImage.h"

using namespace platform;

namespace {
// The fixed heights stack from the top: the bar ends at 64 and the header line at 64 + 30 = 94,
// where the table starts. The slots take the last 110 points of the screen.
constexpr double kTopBar = 64;
constexpr double kHeaderHeight = 30;
constexpr double kSlotsHeight = 110;
constexpr double kRefreshHeight = 65;
constexpr const char* kCacheFile = "recommandComic";
constexpr const char* kVisitEvent = "进入搜索结果页";
constexpr const char* kPreviousPageProperty = "上个页面";

// Compares the screen mode in pixels, not points, and matches this one size only. Any other
// screen, larger ones included, counts as not tall and gets the smaller offset in noResultTop.
bool isTallScreen() {
    const Size mode = Screen::mainScreen().currentModeSize();
    return mode.width == 640 && mode.height == 1136;
}
}  // namespace

namespace {

// A recommendation the page can show: one a person can open (see PushBottomInfo::fromEntry).
bool usablePushEntry(const Value& item) { return PushBottomInfo::fromEntry(item).has_value(); }

// A list of recommendations that may replace the shown and kept ones: one with a usable entry, as a
// catalogue grid needs a category. A list of damaged entries (or none) keeps the last good copy.
bool usablePushList(const Value& list) {
    // Anything but a list is refused here, so callers may pass a default Value to mean that there
    // is nothing to show.
    if (!list.isList()) return false;
    for (const Value& item : list.items())
        if (usablePushEntry(item)) return true;
    // Reached for an empty list as well as for one in which no entry could be read.
    return false;
}

}  // namespace

// Builds the header line from the searched text and the service's total, not from the number of
// rows loaded so far. For the text 海 and a count of 12 it gives 找到与"海"有关系的12部漫画 after three
// leading spaces.
std::string Kuv_Two_SearchInfoViewController::foundHeader(const std::string& text, int64_t count) {
    return "   找到与\"" + text + "\"有关系的" + std::to_string(count) + "部漫画";
}

std::shared_ptr<Kuv_Two_SearchInfoViewController> Kuv_Two_SearchInfoViewController::initWithNibName_bundle_WithSearchText(
    const std::string&, const std::string& text) {
    // The page must already be owned by a shared_ptr when requestPage runs, because that method
    // passes self() as the delegate. This is why the request starts here and not in a constructor.
    auto page = std::make_shared<Kuv_Two_SearchInfoViewController>();
    page->requestPage(page->loadMore_.startFirstPage(), text);
    page->inputStr_ = text;
    page->busyHUDs_.show(kLoadingText);
    return page;
}

// The delayed calls set up by the refresh trigger run lambdas holding a bare this, so pending ones
// must be dropped before the object goes.
Kuv_Two_SearchInfoViewController::~Kuv_Two_SearchInfoViewController() {
    if (resultService_) resultService_->cancelRequest();
    cancelPreviousPerformAll(this);
}

// Single way out for result requests: first pages, reloads and further pages all pass here. The
// caller gets the page number from loadMore_, so the counter and the request stay in step.
void Kuv_Two_SearchInfoViewController::requestPage(int64_t page, const std::string& text) {
    if (resultService_) resultService_->cancelRequest();
    // A fresh service object is made for each request, since its identity is what tells the
    // current reply from an outdated one in requestDidFinishWithService_andError. Reusing one
    // object would make the two look alike.
    resultService_ = ResultSearchService::init();
    resultService_->page = int32_t(page);
    resultService_->q = text;
    resultService_->setLogin(loginInUse());
    resultService_->asynchronousRequestWithDelegate(std::static_pointer_cast<HttpBaseServiceDelegate>(self()));
}

// Builds the view tree in code and wires the actions; no data is needed yet. The slots and their
// buttons start hidden and are uncovered one at a time by revealSlot.
void Kuv_Two_SearchInfoViewController::loadView() {
    const Rect screen = Screen::mainScreen().bounds();
    const double w = screen.size.width, h = screen.size.height;
    auto root = View::create(Rect(0, 0, w, h));
    auto me = self();

    auto bar = View::create(Rect(0, 0, w, kTopBar));
    bar->setBackgroundColor(Color::rgb255(110, 168, 24));
    root->addSubview(bar);
    auto back = Button::create(Rect(5, 24, 50, 34));
    back->setTitle("返回");
    back->setTitleColor(Color::white());
    // The closure holds the page weakly: the page owns its view, the view owns the button and the
    // button owns the closure, so a strong pointer would keep the page alive forever.
    back->addTarget(me, [weak = std::weak_ptr(me)](Control&) { if (auto p = weak.lock()) p->dismissVC(); },
                    kControlEventTouchUpInside);
    bar->addSubview(back);

    // The field ends 5 points before the search button. On a screen 320 wide it spans 60 to 255
    // and the button 260 to 315.
    resultField_ = TextField::create(Rect(60, 25, w - 125, 32));
    resultField_->setBackgroundColor(Color::white());
    resultField_->layer().cornerRadius = 5;
    resultField_->setLeftPadding(8);
    resultField_->setPlaceholder("输入漫画名、作者或分类");
    resultField_->setReturnKeyType(ReturnKeyType::Search);
    resultField_->setDelegate(std::static_pointer_cast<TextFieldDelegate>(me));
    bar->addSubview(resultField_);

    searchBtn_ = Button::create(Rect(w - 60, 25, 55, 32));
    searchBtn_->setTitle("搜索");
    searchBtn_->setTitleColor(Color::white());
    searchBtn_->addTarget(me, [weak = std::weak_ptr(me)](Control&) { if (auto p = weak.lock()) p->searchAgain(); },
                          kControlEventTouchUpInside);
    bar->addSubview(searchBtn_);

    resultLabel_ = Label::create(Rect(0, kTopBar, w, kHeaderHeight));
    resultLabel_->setFont(Font::systemFont(13));
    resultLabel_->setTextColor(Color::darkGray());
    root->addSubview(resultLabel_);

    // The list reaches the bottom until recommendations arrive for the slots under it.
    table_ = TableView::initWithFrame_style(Rect(0, kTopBar + kHeaderHeight, w, h - kTopBar - kHeaderHeight),
                                            TableViewStyle::Plain);
    table_->setSeparatorStyle(TableViewCellSeparatorStyle::None);
    table_->setBackgroundColor(Color::white(242.0 / 255.0));
    table_->setDataSource(std::static_pointer_cast<TableViewDataSource>(me));
    table_->setDelegate(std::static_pointer_cast<TableViewDelegate>(me));
    root->addSubview(table_);

    // The recommendation slots: a cover button over its name, shown once a recommendation fills them.
    auto slots = View::create(Rect(0, h - kSlotsHeight, w, kSlotsHeight));
    slots->setTag(kSlotsTag);
    slots->setHidden(true);
    slots->setBackgroundColor(Color::white());
    root->addSubview(slots);
    const double slotW = w / kSlotCount;
    for (int i = 0; i < kSlotCount; ++i) {
        // Each cover is 54 wide and centred in its share of the width. With slots 80 wide, the
        // second button starts at 80 + (80 - 54) / 2 = 93.
        auto button = Button::create(Rect(i * slotW + (slotW - 54) / 2, 6, 54, 72));
        // Cover and name get consecutive tags from two bases, so that revealSlot can find both
        // from an index and tapBtn can turn the button's tag back into one.
        button->setTag(kSlotButtonTag + i);
        button->setHidden(true);
        const long tag = kSlotButtonTag + i;
        button->addTarget(me, [weak = std::weak_ptr(me), tag](Control&) { if (auto p = weak.lock()) p->tapBtn(tag); },
                          kControlEventTouchUpInside);
        slots->addSubview(button);
        // The comic's name opens it as its cover does.
        auto name = NameLabel::create(Rect(i * slotW + 2, 82, slotW - 4, 20), button);
        name->setTag(kSlotLabelTag + i);
        name->setFont(Font::systemFont(11));
        name->setTextAlignment(TextAlignment::Center);
        slots->addSubview(name);
    }
    setView(root);
}

void Kuv_Two_SearchInfoViewController::viewDidLoad() {
    view()->setBackgroundColor(Color::white(242.0 / 255.0));
    initWithDownRefreshView();
    resultField_->setText(inputStr_);
    resultField_->setClearButtonMode(TextFieldViewMode::WhileEditing);
    // Must be set before the cached list is read below, and before any list is written:
    // updateRecommendArrayWithArray skips saving while the path is empty.
    cachePath_ = createCategoryCacheDir();
    {
        // A missing file is parsed as empty text. Whatever comes out that is not a list is passed
        // on as a default Value, which the update refuses, leaving the slots hidden.
        const Value cached = Value::parseJSON(files::read(cachePath_ + kCacheFile).value_or(""));
        updateRecommendArrayWithArray(cached.isList() ? cached : Value());
    }
    const Value options = searchsupport::recommendOptions();
    auto swipe = SwipeGestureRecognizer::create([weak = std::weak_ptr(self())](GestureRecognizer&) {
        if (auto page = weak.lock()) page->backLastPage();
    });
    swipe->setDirection(kSwipeDirectionRight);
    view()->addGestureRecognizer(swipe);
    // Asked for after the cached list is in place, so the slots can show the last known comics
    // while waiting. The answer arrives in recommendResult and replaces that list.
    RecommendSdk::recommend(std::static_pointer_cast<RecommendReceiver>(self()), RecommendSdk::slotId(kSlotSuffix),
                            options);
    SecondAnalyticsSdk::track(kVisitEvent, Value::map({{kPreviousPageProperty, previousPage()}}));
}

void Kuv_Two_SearchInfoViewController::viewWillAppear(bool animated) {
    ViewController::viewWillAppear(animated);
    auto app = AppServices::shared();
    if (app && app->taviTabBarController()) app->taviTabBarController()->hideTabBar(true, false);
}

// Finds this page in the navigation stack and names the page directly below it for the visit
// event. The answer depends on when it is called: if the view loads before the page is in a stack,
// the result is 其他.
std::string Kuv_Two_SearchInfoViewController::previousPage() const {
    auto nav = navigationController();
    if (!nav) return "其他";
    const auto& stack = nav->viewControllers();
    // Starts at 1 because the page at the root of the stack has nothing below it; in that case the
    // loop finds no match and the method falls through to 其他.
    for (size_t i = 1; i < stack.size(); ++i) {
        if (stack[i].get() != this) continue;
        const auto& below = stack[i - 1];
        auto opener = std::dynamic_pointer_cast<OpenerPage>(below);
        // Only tab 101 of a BookCity opener counts as a tapped hot word. This test comes before
        // the search entry page's, so an opener of that kind never reaches the second one.
        if (opener && opener->openerPageKind() == OpenerPage::Kind::BookCity)
            return opener->openerPageTab() == 101 ? "点击搜索热词" : "其他";
        if (std::dynamic_pointer_cast<Kuv_Two_DetailSearchViewController>(below)) return "输入搜索内容";
        return "其他";
    }
    return "其他";
}

std::string Kuv_Two_SearchInfoViewController::createCategoryCacheDir() {
    const std::string dir = Utility::appCacheDirectory() + "pushBottom/";
    if (!Utility::isFileExist(dir)) Utility::createDir(dir);
    return dir;
}

// Replaces the whole recommendation list, unlike appendPushList, which adds to it. Entries that
// cannot be read are dropped from memory, but the file keeps the list as it was received.
void Kuv_Two_SearchInfoViewController::updateRecommendArrayWithArray(const Value& list) {
    if (!usablePushList(list)) return;
    jsonPushArr_.clear();
    for (const auto& item : list.items())
        if (auto info = PushBottomInfo::fromEntry(item)) jsonPushArr_.push_back(std::move(*info));
    changeRecommendInfo();
    if (cachePath_.empty()) return;
    // Whole or absent, and never through a symbolic link planted at the file or its folder.
    if (!files::writeAtomic(cachePath_ + kCacheFile, list.toJSON(), 0644, false))
        logf(LogLevel::Warning, "search: the recommendations were not kept");
}

// Uncovers slot i and writes its name, returning the button so that the caller can set the cover.
// The entry must already be in jsonPushArr_, or the name stays as it was. The result is null when
// the view is not loaded or the page has no such slot, so callers must check it.
std::shared_ptr<Button> Kuv_Two_SearchInfoViewController::revealSlot(size_t i) {
    if (!isViewLoaded()) return nullptr;
    // Done once, for the first slot revealed: the strip being hidden is the sign that the table
    // still reaches the bottom.
    if (auto slots = view()->viewWithTag(kSlotsTag); slots && slots->isHidden()) {
        slots->setHidden(false);
        const Rect t = table_->frame();
        // Shrinks the table to end where the strip begins, so that the last rows are not covered.
        // On a screen 568 high the strip starts at 458 and the table at 94, so its height goes
        // from 474 to 364.
        table_->setFrame(Rect(t.origin.x, t.origin.y, t.size.width, slots->frame().origin.y - t.origin.y));
    }
    auto button = std::dynamic_pointer_cast<Button>(view()->viewWithTag(kSlotButtonTag + long(i)));
    if (button) button->setHidden(false);
    if (auto label = std::dynamic_pointer_cast<Label>(view()->viewWithTag(kSlotLabelTag + long(i))); label && i < jsonPushArr_.size())
        label->setText(jsonPushArr_[i].name);
    return button;
}

// Loads covers by URL, with the placeholder shown meanwhile. Entries beyond the available slots
// get a null button and start no download.
void Kuv_Two_SearchInfoViewController::changeRecommendInfo() {
    if (!isViewLoaded()) return;
    for (size_t i = 0; i < jsonPushArr_.size(); ++i)
        if (auto button = revealSlot(i))
            setBackgroundImageWithURL(button, jsonPushArr_[i].coverUrl, kControlStateNormal,
                                      Image::named(ResultTableViewCell::kCoverPlaceholder));
}

// Adds the readable entries after those already held, without looking for duplicates. A list that
// is not a list adds nothing, which the fallback in editorPushDidFinish relies on when no copy was
// kept.
void Kuv_Two_SearchInfoViewController::appendPushList(const Value& list) {
    if (!list.isList()) return;
    for (const auto& item : list.items()) {
        auto info = PushBottomInfo::fromEntry(item);
        if (!info) continue;
        jsonPushArr_.push_back(std::move(*info));
        // Shown at once under its name; the placeholder stands until its cover comes.
        auto button = revealSlot(jsonPushArr_.size() - 1);
        // A cover already on the button is left alone, so a slot that has a picture does not flash
        // back to the placeholder.
        if (button && !button->backgroundImageForState(kControlStateNormal))
            button->setBackgroundImage(Image::named(ResultTableViewCell::kCoverPlaceholder), kControlStateNormal);
    }
}

// Settles on either the fresh editor list or the kept one, appends it to the slots, then finds the
// covers: from disk alone for the kept list, from disk or the network for a fresh one.
void Kuv_Two_SearchInfoViewController::editorPushDidFinish(const EditorPushService& push, bool failed) {
    view();  // the cache directory and the slots live with the view
    std::optional<Value> reply;
    if (!failed) reply = push.data();
    // A failed, refused or list-less reply, or one whose entries are all damaged, shows the kept list with
    // its kept covers and replaces nothing.
    const auto outcome = StoredReply<Value>::settle(
        std::move(reply),
        [](const Value& r) { return searchReplySucceeded(r) && usablePushList(r["data"]["returnData"]); },
        [this](const Value& good) {
            // Clears the folder before the new list is written, so that files kept for an earlier
            // push do not pile up. The folder must be made again first, since the write goes into
            // it.
            Utility::deleteDir(cachePath_);
            cachePath_ = createCategoryCacheDir();
            files::writeAtomic(cachePath_ + kEditorPushFile, good.toJSON(), 0644, false);
        },
        [this]() -> std::optional<Value> {
            const auto saved = files::read(cachePath_ + kEditorPushFile);
            if (!saved) return std::nullopt;
            return Value::parseJSON(*saved);
        });
    if (!outcome.fromReply) {
        appendPushList(outcome.shown ? (*outcome.shown)["data"]["returnData"] : Value());
        // Goes over the whole list, not just the entries appended above. A comic without a
        // readable cover file keeps whatever its slot already shows.
        for (size_t i = 0; i < jsonPushArr_.size(); ++i) {
            const auto bytes = files::read(coverFile(jsonPushArr_[i].comicId));
            auto picture = bytes ? Image::decode(*bytes) : nullptr;
            if (!picture) continue;
            if (auto button = revealSlot(i)) button->setBackgroundImage(std::const_pointer_cast<Image>(picture), kControlStateNormal);
        }
        return;
    }
    appendPushList((*outcome.shown)["data"]["returnData"]);

    // Covers only for the slots the page has: a longer list fetches nothing nobody sees.
    struct Cover {
        long tag;
        std::string file, url;
    };
    std::vector<Cover> covers;
    // Stops at the first index without a button. Everything the background work needs is copied
    // here, because jsonPushArr_ and the views belong to the main thread.
    for (size_t i = 0; i < jsonPushArr_.size() && view()->viewWithTag(kSlotButtonTag + long(i)); ++i)
        covers.push_back({kSlotButtonTag + long(i), coverFile(jsonPushArr_[i].comicId), jsonPushArr_[i].coverUrl});
    // The page may be closed while covers are loading. A weak pointer lets it go; the remaining
    // covers are still fetched and kept on disk, and only their display is skipped.
    std::weak_ptr<Kuv_Two_SearchInfoViewController> weak = self();
    dispatchGlobal([weak, covers = std::move(covers)] {
        for (const auto& cover : covers) {
            std::optional<std::string> bytes = files::read(cover.file);
            // The network is used only when no file was read, so a cover already on disk costs no
            // request.
            if (!bytes && !cover.url.empty()) {
                const HttpResult result = HttpClient::sendSync(HttpRequest::get(cover.url));
                // Bytes that make no picture (an error page) are neither kept nor shown.
                if (result.ok() && result.response.status >= 200 && result.response.status < 300 &&
                    Image::decode(result.response.body)) {
                    bytes = result.response.body;
                    files::writeAtomic(cover.file, *bytes, 0644, false);
                }
            }
            auto picture = bytes ? Image::decode(*bytes) : nullptr;
            if (!picture) continue;
            // Back to the main thread for the view work. The page is locked only there, so the
            // background thread never holds the last reference to it.
            dispatchMain([weak, tag = cover.tag, picture] {
                auto page = weak.lock();
                if (!page) return;
                if (auto button = page->revealSlot(size_t(tag - kSlotButtonTag)))
                    button->setBackgroundImage(std::const_pointer_cast<Image>(picture), kControlStateNormal);
            });
        }
    });
}

// An answer that is not a list changes nothing; the update makes the further check that at least
// one entry is usable.
void Kuv_Two_SearchInfoViewController::recommendResult(const std::string&, const Value& items) {
    if (items.isList()) updateRecommendArrayWithArray(items);
}

// Turns the tag back into an index: the tag kSlotButtonTag + 2 opens the third recommendation. An
// index outside the current list is ignored, since the list can change after the button was shown.
void Kuv_Two_SearchInfoViewController::tapBtn(long tag) {
    const long index = tag - kSlotButtonTag;
    if (jsonPushArr_.empty() || index < 0 || index >= long(jsonPushArr_.size())) return;
    const PushBottomInfo& info = jsonPushArr_[size_t(index)];
    // The detail page is opened from just the id, name and cover; the id is passed as text.
    auto dto = std::make_shared<ComicInfoDTO>();
    dto->setComicId(std::to_string(info.comicId));
    dto->setName(info.name);
    dto->setCoverUrl(info.coverUrl);
    auto app = AppServices::shared();
    if (app && app->v11()) app->v11()->pushViewController(ComicHomePageController2::initWithComicInfoDTO(dto), true);
    RecommendSdk::feedback(RecommendSdk::slotId(kFeedbackSlotSuffix), std::to_string(info.comicId),
                           searchsupport::recommendOptions());
    Utility::analyticsEvent_attributes_number("comic_search_third_hlistview_click", Value(), 1);
}

// Starts a new search from this page's own field. The old rows stay until the reply for page 1
// clears them, and the opener is told so that its history and field follow.
void Kuv_Two_SearchInfoViewController::searchAgain() {
    if (resultField_) {
        resultField_->resignFirstResponder();
        inputStr_ = resultField_->text();
    }
    const std::string text = resultField_ ? resultField_->text() : std::string();
    if (text.empty()) {
        Utility::requestAlertMessage_withTtle_withDelegate(searchsupport::kEmptyInputMessage,
                                                           searchsupport::kAlertTitle, {});
        return;
    }
    requestPage(loadMore_.startFirstPage(), text);
    // Saved before reloadTV is called, so that the opener's history finds the new entry when it
    // reloads.
    Utility::saveSeachComic(text);
    auto delegate = delegate_.lock();
    if (delegate) delegate->reloadTV();
    busyHUDs_.show(kLoadingText);
    if (table_) table_->reloadData();
    // Stays disabled until the current request's reply, successful or not, enables it again.
    if (searchBtn_) searchBtn_->setEnabled(false);
    if (delegate) delegate->changeText(text);
}

void Kuv_Two_SearchInfoViewController::touchesBegan(const Touches& touches) {
    if (resultField_) resultField_->resignFirstResponder();
    ViewController::touchesBegan(touches);
}

bool Kuv_Two_SearchInfoViewController::textFieldShouldReturn(TextField&) {
    endOnExit();
    return true;
}

void Kuv_Two_SearchInfoViewController::dismissVC() { backLastPage(); }

void Kuv_Two_SearchInfoViewController::backLastPage() {
    if (auto nav = navigationController()) nav->popViewControllerAnimated(true);
}

// ---- The reply ----

double Kuv_Two_SearchInfoViewController::noResultTop() const { return isTallScreen() ? 90 : 50; }

// Lays the notice inside the table, naming the searched text. The next result reply finds it by
// its tag and removes it, so notices do not stack up.
void Kuv_Two_SearchInfoViewController::showNoComicView(double top) {
    if (!table_) return;
    table_->addSubview(NoComicView::initWithFrame_withStr(Rect(0, top, view()->frame().size.width, NoComicView::kHeight),
                                                          inputStr_));
}

// Receives both editor push and result replies. For results it first undoes what the previous
// reply left (notice, footer, busy HUDs, disabled button), then either reports a failure or
// replaces or extends the rows.
void Kuv_Two_SearchInfoViewController::requestDidFinishWithService_andError(const std::shared_ptr<HttpBaseService>& service,
                                                                            const std::optional<HttpError>& error) {
    if (auto push = std::dynamic_pointer_cast<EditorPushService>(service)) {
        editorPushDidFinish(*push, error.has_value());
        return;
    }
    if (!service || service != resultService_) return;
    // This local pointer keeps the service alive to the end of the method, which matters because
    // data below is a reference into it.
    auto request = resultService_;
    view();  // the lists below live in the view
    if (auto old = table_->viewWithTag(NoComicView::kTag)) old->removeFromSuperview();
    if (auto hint = table_->viewWithTag(ChinaComicView::kTag); hint || table_->tableFooterView()) {
        if (hint) hint->removeFromSuperview();
        table_->setTableFooterView(nullptr);
    }
    // Only the newest request's reply comes: it closes the HUDs of the searches it replaced too.
    busyHUDs_.closeAll();
    searchBtn_->setEnabled(true);
    const double top = noResultTop();
    const double width = view()->frame().size.width;

    const Value& data = request->data();
    // A reply without the service's success (a refusal, an error page) failed as a lost transfer did:
    // it is told as a failure, never as a search that found nothing.
    if (error || !searchReplySucceeded(data)) {
        // A failed further page keeps the rows shown and takes its page back; a failed first page
        // (a new search or a reload) empties the list.
        loadMore_.pageFailed(request->page);
        // With page 3 failing, the rows of pages 1 and 2 stay on screen under a short network
        // notice. Without this branch the user would lose everything loaded so far.
        if (request->page > 1 && !jsonResultArr_.empty()) {
            doneWithRequest();
            if (auto app = AppServices::shared()) app->openLumoView_DelayTime(kNetworkNotice, 2);
            return;
        }
        jsonResultArr_.clear();
        showNoComicView(top);
        resultLabel_->setText(kNetworkHeader);
        table_->reloadData();
        if (auto app = AppServices::shared()) app->openLumoView_DelayTime(kNetworkNotice, 2);
        return;
    }
    // Only page 1 empties the rows, and only once it has arrived; later pages fall through and are
    // appended.
    if (request->page == 1) {
        jsonResultArr_.clear();
        if (pullUpRefreshView_) pullUpRefreshView_->removeFromSuperview();
        table_->reloadData();
    }
    const Value& list = data["data"]["returnData"]["comicList"];
    // A missing or malformed list counts as zero entries, which is also a short page and so ends
    // the paging.
    const size_t count = list.isList() ? list.size() : 0;
    // A page shorter than the service's page size is the last one.
    loadMore_.pageArrived(request->page, count < size_t(ResultSearchService::kPageSize));
    if (loadMore_.ended()) {
        if (pullUpRefreshView_) pullUpRefreshView_->removeFromSuperview();
        // The closing footer follows only a last page that has entries. If the results exactly
        // fill their pages, one more request goes out, and its empty reply ends the list without a
        // footer.
        if (count > 0) table_->setTableFooterView(ChinaComicView::initWithFrame(Rect(0, 0, width, ChinaComicView::kHeight)));
    } else {
        initWithUpRefreshView();
        table_->reloadData();
        doneWithRequest();
    }
    if (list.isList())
        for (const auto& item : list.items()) {
            auto info = std::make_shared<EndResultInfo>();
            info->updateInfo(item);
            jsonResultArr_.push_back(std::move(info));
        }
    resultLabel_->setText(foundHeader(inputStr_, data["data"]["returnData"]["comicNum"].integerValue()));
    table_->reloadData();
    doneWithRequest();
    // Tests all the rows, not this page's count, so an empty further page does not put the notice
    // over results already shown.
    if (jsonResultArr_.empty()) showNoComicView(top);
}

// ---- Paging ----

void Kuv_Two_SearchInfoViewController::initWithDownRefreshView() {
    if (!pullDownRefreshView_) {
        const double w = table_->frame().size.width;
        pullDownRefreshView_ = ZorRefreshTableHeaderView::initWithFrame_acurimage(Rect(0, -kRefreshHeight, w, kRefreshHeight), true);
        pullDownRefreshView_->setIsPullDownRefreshView(true);
        pullDownRefreshView_->setDelegate(std::static_pointer_cast<ZorRefreshTableHeaderDelegate>(self()));
        table_->addSubview(pullDownRefreshView_);
        pullDownRefreshView_->updateLabel();
    }
    pullDownRefreshView_->refreshLastUpdatedDate();
}

void Kuv_Two_SearchInfoViewController::initWithUpRefreshView() {
    if (!pullUpRefreshView_) {
        const Rect f = table_->frame();
        pullUpRefreshView_ = ZorRefreshTableHeaderView::initWithFrame_acurimage(
            Rect(0, f.size.height, f.size.width, kRefreshHeight), false);
        pullUpRefreshView_->setIsPullDownRefreshView(false);
        pullUpRefreshView_->setDelegate(std::static_pointer_cast<ZorRefreshTableHeaderDelegate>(self()));
        pullUpRefreshView_->updateLabel();
    }
    // The strip is taken off the table for a new first page and at the end of the list, but the
    // object is kept. This puts it back when there is more to load.
    if (!pullUpRefreshView_->superview()) table_->addSubview(pullUpRefreshView_);
}

// The sign of the scroll offset decides which strip a gesture belongs to: -20 means the pull-down
// strip, 0 or 300 the pull-up one. The result may be null, as the pull-up strip is not created
// until a reply leaves more to load.
std::shared_ptr<ZorRefreshTableHeaderView> Kuv_Two_SearchInfoViewController::refreshViewForOffset() const {
    if (!table_) return nullptr;
    return table_->contentOffset().y < 0 ? pullDownRefreshView_ : pullUpRefreshView_;
}

void Kuv_Two_SearchInfoViewController::reloadTableViewDataSource() {
    if (table_ && table_->contentOffset().y > 0) isPullUpRefresh_ = true;
    else isPullDownRefresh_ = true;
}

// Reloads from page 1. The strip is settled as soon as the request is out; the busy notice from
// the trigger covers the wait and goes when the reply comes.
void Kuv_Two_SearchInfoViewController::beginRequestData() {
    log(LogLevel::Info, "重新请求数据");
    requestPage(loadMore_.startFirstPage(), inputStr_);
    doneWithRequest();
}

// May send nothing at all: loadMore_ decides whether a further page can be asked for now.
void Kuv_Two_SearchInfoViewController::requestNextPageData() {
    log(LogLevel::Info, "加载更多");
    if (loadMore_.mayLoadNext()) requestPage(loadMore_.startNextPage(), inputStr_);
    else busyHUDs_.close();  // nothing goes out: the trigger's busy notice goes
    doneWithRequest();
}

// Clears both loading flags and tells the strip on the current side to settle. It is called after
// sending as well as after a reply, so it must be harmless to repeat.
void Kuv_Two_SearchInfoViewController::doneWithRequest() {
    isPullDownRefresh_ = false;
    isPullUpRefresh_ = false;
    if (!table_) return;
    if (table_->contentOffset().y < 0) {
        if (pullDownRefreshView_) pullDownRefreshView_->zorRefreshScrollViewDataSourceDidFinishedLoading_showState(*table_, 0);
    } else if (pullUpRefreshView_) {
        // Passes 2 once the list has ended and 0 otherwise. The scroll handlers below skip a strip
        // whose _showState() is 2, so it can no longer trigger a load.
        pullUpRefreshView_->zorRefreshScrollViewDataSourceDidFinishedLoading_showState(*table_, loadMore_.ended() ? 2 : 0);
    }
}

void Kuv_Two_SearchInfoViewController::refreshCell() {
    if (table_) table_->reloadData();
}

void Kuv_Two_SearchInfoViewController::scrollViewDidScroll(ScrollView& scrollView) {
    auto strip = refreshViewForOffset();
    if (strip && strip->_showState() != 2) strip->zorRefreshScrollViewDidScroll(scrollView);
}

void Kuv_Two_SearchInfoViewController::scrollViewDidEndDragging_willDecelerate(ScrollView& scrollView, bool decelerate) {
    auto strip = refreshViewForOffset();
    if (strip && strip->_showState() != 2) strip->zorRefreshScrollViewDidEndDragging(scrollView);
    // Reloads the rows only if the table stops with the finger; while it glides on, the reload is
    // left out.
    if (!decelerate) refreshCell();
}

// Shows the busy notice at once but sends the request after kTriggerDelay.
void Kuv_Two_SearchInfoViewController::zorRefreshTableHeaderDidTriggerRefresh(ZorRefreshTableHeaderView&) {
    if (!table_) return;
    busyHUDs_.show(kLoadingText);
    // The direction is read now, not when the delay ends, because by then the table may have
    // sprung back from its pulled position.
    const double offset = table_->contentOffset().y;
    reloadTableViewDataSource();
    if (offset < 0)
        performAfterDelay(shared_from_this(), "beginRequestData", "", kTriggerDelay, [this] { beginRequestData(); });
    else
        performAfterDelay(shared_from_this(), "requestNextPageData", "", kTriggerDelay, [this] { requestNextPageData(); });
}

// Answers for the side the table is pulled to, using the flags set by reloadTableViewDataSource
// and cleared by doneWithRequest.
bool Kuv_Two_SearchInfoViewController::zorRefreshTableHeaderDataSourceIsLoading(ZorRefreshTableHeaderView&) {
    if (table_ && table_->contentOffset().y < 0) return isPullDownRefresh_;
    return isPullUpRefresh_;
}

// ---- Rows ----

long Kuv_Two_SearchInfoViewController::tableView_numberOfRowsInSection(TableView&, long) {
    return long(jsonResultArr_.size());
}

double Kuv_Two_SearchInfoViewController::tableView_heightForRowAtIndexPath(TableView&, const IndexPath&) {
    return ResultTableViewCell::kRowHeight;
}

std::shared_ptr<TableViewCell> Kuv_Two_SearchInfoViewController::tableView_cellForRowAtIndexPath(TableView& tableView,
                                                                                                const IndexPath& ip) {
    // The cast gives null both when no cell is waiting for reuse and when one of another type
    // comes back; a new cell is made in either case.
    auto cell = std::dynamic_pointer_cast<ResultTableViewCell>(
        tableView.dequeueReusableCellWithIdentifier(ResultTableViewCell::kReuseIdentifier));
    if (!cell) cell = ResultTableViewCell::create(tableView.frame().size.width);
    const size_t row = size_t(ip.row);
    // A row past the end of the list passes null to the cell instead of reading outside the
    // vector.
    cell->updateCellInfo_WithIndex(row < jsonResultArr_.size() ? jsonResultArr_[row] : nullptr, ip);
    return cell;
}

void Kuv_Two_SearchInfoViewController::tableView_didSelectRowAtIndexPath(TableView& tableView, const IndexPath& ip) {
    const size_t row = size_t(ip.row);
    if (row >= jsonResultArr_.size()) return;
    // A copy of the shared pointer keeps the entry alive even if the list is replaced while this
    // method runs.
    auto info = jsonResultArr_[row];
    resultField_->resignFirstResponder();
    // The opened comic joins the history; the fields keep what the user searched for, to search again
    // or change it when they come back.
    Utility::saveSeachComic(info->name);
    if (auto delegate = delegate_.lock()) delegate->reloadTV();
    auto dto = std::make_shared<ComicInfoDTO>();
    dto->setName(info->name);
    dto->setComicId(std::to_string(info->comic_id));
    dto->setCoverUrl(info->cover);
    auto app = AppServices::shared();
    if (app && app->v11()) {
        app->v11()->pushViewController(ComicHomePageController2::initWithComicInfoDTO(dto), true);
        if (app->taviTabBarController()) app->taviTabBarController()->hideTabBar(true, true);
    }
    // Clears the highlight without animation, so that the row is not still marked when the user
    // comes back.
    tableView.deselectRowAtIndexPath(ip, false);
}
