/*
 * Runs the search page: a text field above three panels, the tag cloud, the typed-text suggestions
 * and the results, of which front shows one at a time. The tags are drawn from a cached copy first
 * and then asked for over the network, while a search asks for its results page by page. Both
 * requests report to requestDidFinishWithService_andError, which tells them apart by the service
 * object. The loadMore_ member hands out the page numbers and decides whether a reply still
 * counts, so the result list changes after it has agreed.
 */
#include "class/search/ComicSearchController.h"

#include "class/common/Utility.h"
#include "class/store/ShelfSession.h"
#include "class/model/SearchComicDTO.h"
#include "class/common/AppServices.h"
#include "class/store/PersistenceManager.h"
#include "class/store/SearchHistory.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/media/Image.h"
#include "platform/sdk/AnalyticsSdk.h"
#include "platform/uikit/Button.h"
#include "platform/uikit/Color.h"
#include "platform/uikit/Font.h"
#include "platform/uikit/Label.h"
#include "platform/uikit/NavigationController.h"
#include "platform/uikit/Screen.h"
#include "platform/uikit/TabBarController.h"

using namespace platform;

namespace {
// Opens the page view in viewWillAppear and closes it in viewWillDisappear, so both calls have to
// use the same name.
constexpr const char* kPageName = "搜索页";
}

std::shared_ptr<ComicSearchController> ComicSearchController::init() {
    auto page = std::make_shared<ComicSearchController>();
    const double h = Screen::mainScreen().bounds().size.height;
    // The panels start at 65, right below the top bar that loadView makes 65 high. They are
    // created before the view is loaded and join it in viewDidLoad.
    page->typeAheadView = TypeAheadView::initWithFrame(Rect(0, 65, 320, 4000));
    page->comicListView = ComicListView::initWithFrame(Rect(0, 65, 320, h - 45));
    page->cloudTagView = CloudTagView::initWithCloudTag(Rect(0, 65, 320, h - 45));
    page->typeAheadView->delegate = std::static_pointer_cast<TypeAheadDisplayDelegate>(page);
    page->comicListView->delegate = std::static_pointer_cast<ComicListCellDelegate>(page);
    page->cloudTagView->delegate = std::static_pointer_cast<CloudTagViewDelegate>(page);
    page->comicWithCloudTagsService = GetCloudTagService::init();
    page->comicSearchListingService = GetComicWithKeyword::init();
    return page;
}

ComicSearchController::~ComicSearchController() {
    NotificationCenter::defaultCenter().removeObserver(this);
    // Both services report back to this page, so requests under way are cancelled as it goes. The
    // checks cover a page constructed without init, which has no services.
    if (comicWithCloudTagsService) comicWithCloudTagsService->cancelRequest();
    if (comicSearchListingService) comicSearchListingService->cancelRequest();
}

// The top bar: a back button and the field.
void ComicSearchController::loadView() {
    const Rect screen = Screen::mainScreen().bounds();
    auto root = View::create(Rect(0, 0, screen.size.width, screen.size.height));
    root->setBackgroundColor(Color::white(245.0 / 255.0));
    topView = View::create(Rect(0, 0, screen.size.width, 65));
    topView->setBackgroundColor(Color::rgb255(110, 168, 24));
    auto back = Button::create(Rect(5, 25, 50, 32));
    back->setTitle("返回");
    back->setTitleColor(Color::white());
    // The page holds the bar, the bar the button and the button its action; a strong capture would
    // close that circle and the page would never be freed.
    std::weak_ptr<ComicSearchController> weak = self();
    back->addTarget(self(), [weak](Control&) { if (auto p = weak.lock()) p->backBtnClick(); }, kControlEventTouchUpInside);
    topView->addSubview(back);
    searchTextField = TextField::create(Rect(60, 27, screen.size.width - 70, 40));
    searchTextField->setBackgroundColor(Color::white());
    searchTextField->layer().cornerRadius = 5;
    searchTextField->setLeftPadding(8);
    searchTextField->setPlaceholder("输入漫画名、作者或分类");
    topView->addSubview(searchTextField);
    root->addSubview(topView);
    setView(root);
}

void ComicSearchController::viewDidLoad() {
    const Rect f = searchTextField->frame();
    // The field shrinks from the 40 set in loadView to 30, so it ends at 57, inside the bar.
    searchTextField->setFrame(Rect(f.origin.x, f.origin.y, f.size.width, 30));
    searchTextField->setDelegate(std::static_pointer_cast<TextFieldDelegate>(self()));
    searchTextField->setReturnKeyType(ReturnKeyType::Search);
    searchTextField->setClearButtonMode(TextFieldViewMode::WhileEditing);
    std::weak_ptr<ComicSearchController> weak = self();
    // The handler ignores what the notification carries and reads the page's own field.
    NotificationCenter::defaultCenter().addObserver(self(), kTextFieldTextDidChangeNotification, [weak](const Notification&) {
        if (auto p = weak.lock()) p->textFieldValueChanaged();
    });
    view()->addSubview(typeAheadView);
    view()->addSubview(comicListView);
    view()->addSubview(cloudTagView);
    typeAheadView->setHidden(true);
    comicListView->setHidden(true);
    front(cloudTagView);
    // The panels must already be in the view here: without a network this call can put up the
    // retry button at once, and panels added later would cover it.
    beginCloudTagRequstData();
    searchHistory = PersistenceManager::sharePersistenceManagerObj()->loadSearchHistory();
}

void ComicSearchController::viewWillAppear(bool animated) {
    ViewController::viewWillAppear(animated);
    auto app = AppServices::shared();
    if (app && app->taviTabBarController()) app->taviTabBarController()->hideTabBar(true, true);
    AnalyticsSdk::beginLogPageView(kPageName);
}

void ComicSearchController::viewWillDisappear(bool animated) {
    AnalyticsSdk::endLogPageView(kPageName);
    ViewController::viewWillDisappear(animated);
}

void ComicSearchController::backBtnClick() {
    if (auto nav = navigationController()) nav->popViewControllerAnimated(true);
}

void ComicSearchController::notice(const std::string& text) {
    if (auto app = AppServices::shared()) app->openLumoView_DelayTime(text, 2);
}

// The panel in front is the one shown; the others hide so nothing behind stays reachable.
void ComicSearchController::front(const std::shared_ptr<View>& panel) {
    // A panel that does not exist is skipped while hiding, but the one passed in must not be null.
    for (const auto& p : std::initializer_list<std::shared_ptr<View>>{cloudTagView, typeAheadView, comicListView})
        if (p != panel && p) p->setHidden(true);
    panel->setHidden(false);
    view()->bringSubviewToFront(panel);
    // Raising a panel would bury a visible retry button, so the button is raised again after it.
    if (auto retry = view()->viewWithTag(kRetryTag); retry && !retry->isHidden()) view()->bringSubviewToFront(retry);
}

void ComicSearchController::beginCloudTagRequstData() {
    // The list is emptied first because its emptiness is what later tells the reply handler that
    // no cached tags were drawn and the fresh ones must be.
    comicCloudTagsList.clear();
    ++requestDataTatol;
    const Value cached = PersistenceManager::sharePersistenceManagerObj()->loadCloudTag(kCacheFile);
    if (cached.isList()) {
        // The two keys are those written when a reply is saved in
        // requestDidFinishWithService_andError; they have to change together.
        for (const auto& item : cached.items())
            comicCloudTagsList.push_back(CloudTag{item["tag"].stringValue(), item["search_num"].stringValue()});
        cloudTagView->setComicCloudTagList(comicCloudTagsList);
        cloudTagView->drawCloudView(cloudTagView->frame());
        if (!Utility::isExistenceNetwork()) {
            // A cached list can be empty, which counts as having nothing to show. With cached tags
            // on screen the lack of a network is worth a notice, not the retry button.
            if (comicCloudTagsList.empty()) {
                RequestDataFial();
            } else {
                if (auto retry = view()->viewWithTag(kRetryTag)) retry->setHidden(true);
                notice(kNoNetwork);
            }
            return;
        }
    } else if (!Utility::isExistenceNetwork()) {
        RequestDataFial();
        return;
    }
    // With a network the request goes out even when cached tags are already drawn, so that the
    // cache is renewed.
    comicWithCloudTagsService->setLogin(loginInUse());
    comicWithCloudTagsService->asynchronousRequestWithDelegate(std::static_pointer_cast<HttpBaseServiceDelegate>(self()));
}

// One retry button, tagged 779, shown again on every failure rather than stacked.
void ComicSearchController::RequestDataFial() {
    // The counter rises with every call of beginCloudTagRequstData, so the notice is held back
    // until it has passed 3; until then the button speaks for itself.
    if (requestDataTatol > 3) notice(kNoNetwork);
    const Rect screen = Screen::mainScreen().bounds();
    auto retry = std::dynamic_pointer_cast<Button>(view()->viewWithTag(kRetryTag));
    if (!retry) {
        retry = Button::create(Rect(0, 65, screen.size.width, screen.size.height - 65));
        retry->setBackgroundColor(Color::white(245.0 / 255.0));
        retry->setTag(kRetryTag);
        auto logo = Image::named("notnetworklogo");
        retry->setImage(logo);
        std::weak_ptr<ComicSearchController> weak = self();
        retry->addTarget(self(), [weak](Control&) { if (auto p = weak.lock()) p->beginCloudTagRequstData(); },
                         kControlEventTouchUpInside);
        // The size stands in for a logo that could not be loaded, so the label still gets a
        // sensible place. On a screen 480 high the button is 415 high, and a picture of 100 puts
        // the label at 207.5 + 50 + 6 = 263.5.
        const Size picture = logo ? Size(logo->width(), logo->height()) : Size(120, 100);
        auto label = Label::create(Rect(0, retry->frame().size.height / 2 + picture.height / 2 + 6, screen.size.width, 20));
        label->setTag(1);
        label->setFont(Font::named("Helvetica", 13));
        label->setTextColor(Color::white(148.0 / 255.0));
        label->setTextAlignment(TextAlignment::Center);
        retry->addSubview(label);
        view()->addSubview(retry);
    }
    // The text is set on every showing, not just at creation, since the network may have gone or
    // come back in between.
    if (auto label = std::dynamic_pointer_cast<Label>(retry->viewWithTag(1)))
        label->setText(Utility::isExistenceNetwork() ? "点击屏幕，重新加载" : "网络断开，检查网络");
    retry->setHidden(false);
    view()->bringSubviewToFront(retry);
}

void ComicSearchController::beginSearchListRequstData(const std::string& text) {
    // A further page of the previous search still under way would otherwise land in this one's list.
    comicSearchListingService->cancelRequest();
    // The number comes from loadMore_, which is asked about the same number again when the reply
    // or the failure arrives.
    comicSearchListingService->page = loadMore_.startFirstPage();
    comicSearchListingService->searchKey = text;
    comicSearchListingService->setLogin(loginInUse());
    comicSearchListingService->asynchronousRequestWithDelegate(std::static_pointer_cast<HttpBaseServiceDelegate>(self()));
}

void ComicSearchController::requestNextPageData() {
    // The pull has already happened, so even a refused one must be reported as finished: with 2
    // when the list has ended, otherwise with 0.
    if (!loadMore_.mayLoadNext()) {
        finishPull(loadMore_.ended() ? 2 : 0);
        return;
    }
    // The search key is not set again: the service still holds the one from
    // beginSearchListRequstData, so further pages belong to that search even if the field's text
    // has changed since.
    comicSearchListingService->page = loadMore_.startNextPage();
    comicSearchListingService->setLogin(loginInUse());
    comicSearchListingService->asynchronousRequestWithDelegate(std::static_pointer_cast<HttpBaseServiceDelegate>(self()));
}

void ComicSearchController::finishPull(int outcome) {
    auto& strip = comicListView->pullUpRefreshView;
    // The strip does not exist before the first results have arrived. The outcome is 0 after a
    // page that arrived or a pull that was refused, 1 after a failure and 2 at the end of the
    // list.
    if (strip) strip->zorRefreshScrollViewDataSourceDidFinishedLoading_showState(*comicListView->comicListTableView, outcome);
}

// A further page moves the results on only when it came with its list; one that did not is asked again
// by the next pull (a first page without one lists nothing found). The list ends with the reply's total
// shown or an empty page.
void ComicSearchController::searchReplied(const std::optional<HttpError>& error) {
    auto& request = comicSearchListingService;
    const int64_t page = request->page;
    if (error || (page > 1 && !request->replyHadList())) {
        // When loadMore_ does not accept the failure, there is no notice and the strip is left as
        // it is.
        if (!loadMore_.pageFailed(page)) return;
        notice(Utility::isExistenceNetwork() ? kServerFailed : kNoNetwork);
        finishPull(1);
        return;
    }
    const auto& rows = request->comicSearchList();
    // This has to be counted before the list is changed, and a first page ignores the old rows
    // because it replaces them. With a total of 45, pages of 20, 20 and 5 rows give 20, 40 and 45,
    // so the third ends the list.
    const size_t shown = (page == 1 ? 0 : comicListingList.size()) + rows.size();
    if (!loadMore_.pageArrived(page, rows.empty() || int64_t(shown) >= request->totolCount)) return;
    if (page == 1) {
        comicListingList = rows;
        front(comicListView);
        comicListView->setComicsList(comicListingList);
        comicListView->setSearchKey(searchTextField->text());
        comicListView->setHighLightDisplaySearchkey(isHighLightDisplaySearchKey);
        comicListView->updateData();
    } else {
        // The page keeps the full list and hands all of it to the view again, not just the new
        // rows.
        comicListingList.insert(comicListingList.end(), rows.begin(), rows.end());
        comicListView->setComicsList(comicListingList);
        comicListView->showMoreRows();
    }
    auto& table = comicListView->comicListTableView;
    auto& strip = comicListView->pullUpRefreshView;
    if (!strip) {
        // It is built here because its place depends on the table's height: it starts where the
        // table's frame ends. The name strip is a reference to the member of comicListView, so the
        // assignment stores it there and later replies reuse it.
        strip = ZorRefreshTableHeaderView::initWithFrame_acurimage(
            Rect(0, table->frame().size.height, table->frame().size.width, ZorRefreshTableHeaderView::kPullDistance), false);
        strip->setIsPullDownRefreshView(false);
        strip->setDelegate(std::static_pointer_cast<ZorRefreshTableHeaderDelegate>(self()));
        strip->updateLabel();
        table->addSubview(strip);
    }
    if (loadMore_.ended()) {
        strip->setHidden(true);
    } else {
        // A strip hidden at the end of an earlier search is shown again when a new one has more
        // pages to offer.
        strip->setHidden(false);
        finishPull(0);
    }
}

void ComicSearchController::requestDidFinishWithService_andError(const std::shared_ptr<HttpBaseService>& service,
                                                                 const std::optional<HttpError>& error) {
    if (service == comicSearchListingService) {
        if (error) cloudTagView->setHidden(true);
        searchReplied(error);
        return;
    }
    if (error) {
        cloudTagView->setHidden(true);
        notice(Utility::isExistenceNetwork() ? kServerFailed : kNoNetwork);
        if (service == comicWithCloudTagsService && comicCloudTagsList.empty()) RequestDataFial();
        return;
    }
    if (service == comicWithCloudTagsService) {
        const auto& fresh = comicWithCloudTagsService->tagList;
        // Fresh tags are drawn when nothing is on screen yet. If cached ones are, the reply just
        // goes to the cache and shows at the next load, so the cloud does not change while it is
        // being read.
        if (comicCloudTagsList.empty()) {
            comicCloudTagsList = fresh;
            cloudTagView->setComicCloudTagList(comicCloudTagsList);
            cloudTagView->drawCloudView(cloudTagView->frame());
            front(cloudTagView);
        }
        if (Utility::isExistenceNetwork()) {
            if (comicCloudTagsList.empty()) RequestDataFial();
            else if (auto retry = view()->viewWithTag(kRetryTag)) retry->setHidden(true);
        }
        // An empty reply is saved as an empty list too, and beginCloudTagRequstData handles that
        // case.
        Value list = Value::list();
        for (const auto& t : fresh) list.push(Value::map({{"tag", t.name}, {"search_num", t.searchCount}}));
        PersistenceManager::sharePersistenceManagerObj()->SaveCloudTagData_toFile(list, kCacheFile);
        return;
    }
}

void ComicSearchController::textFieldDidBeginEditing(TextField&) {
    searchHistory = PersistenceManager::sharePersistenceManagerObj()->loadSearchHistory();
    // The list is handed over before the test for emptiness, so old suggestions do not linger;
    // with no history the current panel stays in front.
    typeAheadView->setTypeAheadValueList(searchHistory->getAllHistory());
    if (searchHistory->getAllHistory().empty()) return;
    // This cuts the very tall starting frame down to the room below the panel's top: a view 480
    // high leaves 480 - 65 = 415.
    typeAheadView->positionWithRect(Rect(0, 0, typeAheadView->frame().size.width,
                                         view()->frame().size.height - typeAheadView->frame().origin.y));
    front(typeAheadView);
}

void ComicSearchController::textFieldValueChanaged() {
    if (!searchTextField) return;
    // Emptying the field by hand brings the tag cloud back, just as the clear button does through
    // textFieldShouldClear.
    front(searchTextField->text().empty() ? std::static_pointer_cast<View>(cloudTagView) : std::static_pointer_cast<View>(typeAheadView));
}

bool ComicSearchController::textFieldShouldClear(TextField&) {
    front(cloudTagView);
    return true;
}

bool ComicSearchController::textFieldShouldReturn(TextField& tf) {
    tf.resignFirstResponder();
    const std::string text = tf.text();
    // The history is normally loaded by viewDidLoad or at the start of editing; this covers a
    // return that comes without it.
    if (!searchHistory) searchHistory = PersistenceManager::sharePersistenceManagerObj()->loadSearchHistory();
    searchHistory->addSearchKey(text);
    // The save takes no argument, so the key has to be added to the history before it.
    PersistenceManager::sharePersistenceManagerObj()->saveSearchHistory();
    if (text.empty())
        Utility::requestAlertMessage_withTtle_withTag_cancelButton_sureButton_withDelegate(kEmptySearch, "提示", 0,
                                                                                          std::nullopt, "OK", {});
    else
        beginSearchListRequstData(text);
    typeAheadView->hideTypeAhead();
    isHighLightDisplaySearchKey = true;
    return true;
}

void ComicSearchController::touchesEnded(const Touches& touches) {
    // A touch outside the field puts the keyboard away. The check avoids loading the view just for
    // that.
    if (isViewLoaded()) view()->endEditing(true);
    ViewController::touchesEnded(touches);
}

void ComicSearchController::TypeAheadValueSelected(const std::string& text) {
    searchTextField->setText(text);
    // Unlike the return key, a chosen suggestion is not added to the history; the suggestions are
    // taken from there in the first place.
    beginSearchListRequstData(text);
    typeAheadView->hideTypeAhead();
    searchTextField->resignFirstResponder();
    isHighLightDisplaySearchKey = true;
}

void ComicSearchController::enterComicList(const std::string& keyword) {
    beginSearchListRequstData(keyword);
    // The field must hold the keyword by the time the reply comes, because searchReplied reads the
    // key for the result list from the field.
    searchTextField->setText(keyword);
    searchTextField->resignFirstResponder();
    isHighLightDisplaySearchKey = true;
}
