/*
 * Takes the topic list from request to tap. The first appearance sends one request; its reply is
 * turned into SpecialModel records in arrData, and the table callbacks then read row count,
 * pictures and taps from that vector by row index. The busy HUD spans the time from sending to the
 * end of the reply handler. Views are made in viewDidLoad, so the table stands there, empty,
 * before the request goes out.
 */
#include "class/bookcity/SpecialComicViewController.h"

#include "class/bookcity/SpecialCell.h"
#include "class/store/ShelfSession.h"
#include "class/bookcity/WebViewViewController.h"
#include "class/common/TopBarView.h"
#include "class/model/SpecialModel.h"
#include "class/model/RecordText.h"
#include "class/service/SpecialService.h"
#include "class/common/AppServices.h"
#include "platform/media/Image.h"
#include "platform/uikit/ImageView.h"
#include "platform/uikit/Label.h"
#include "platform/uikit/NavigationController.h"
#include "platform/uikit/Screen.h"
#include "platform/uikit/TabBarController.h"
#include "platform/uikit/WebImage.h"

using namespace platform;

namespace {

double screenWidth() { return Screen::mainScreen().bounds().size.width; }

// The table ends where the tab bar begins: its last row shows whole above the bar.
constexpr double kTopBarHeight = 64;
constexpr double kBottomRoom = TabBarController::kTabBarHeight;
constexpr double kFooterHeight = 77;

}  // namespace

// A tab that was never shown has made no service, hence the null test. Otherwise the request is
// cancelled, since this screen is its delegate.
SpecialComicViewController::~SpecialComicViewController() {
    if (specialService) specialService->cancelRequest();
}

void SpecialComicViewController::viewDidLoad() {
    arrData.clear();

    topNav = TopBarView::initWithFrame(Rect(0, 0, screenWidth(), kTopBarHeight));
    if (topNav->title()) topNav->title()->setText(kTitle);
    // This screen is the root of its stack, so there is nothing to go back to.
    if (topNav->backBtn()) topNav->backBtn()->setHidden(true);
    view()->addSubview(topNav);
    // The line lies inside the bar, on its last 2 points: with a 64-point bar it starts at y 62
    // and ends where the table begins.
    auto line = View::create(Rect(0, topNav->frame().size.height - 2, screenWidth(), 2));
    line->setBackgroundColor(Color::rgb255(124, 172, 22));
    topNav->addSubview(line);

    // The height leaves out both bars: a view 568 high with a 48-point tab bar gives 568 - 64 - 48
    // = 456.
    table = TableView::initWithFrame_style(
        Rect(0, kTopBarHeight, screenWidth(), view()->frame().size.height - kTopBarHeight - kBottomRoom),
        TableViewStyle::Plain);
    // self() needs a shared_ptr that already owns the screen, so this wiring can't move into a
    // constructor.
    table->setDataSource(self());
    table->setDelegate(self());
    table->setBackgroundColor(Color::rgb255(237, 239, 240));
    table->setSeparatorColor(Color::clear());
    view()->addSubview(table);

    auto footer = View::create(Rect(0, 0, screenWidth(), kFooterHeight));
    footer->setBackgroundColor(Color::clear());
    // Centred across and set 3.5 points above the middle: at a width of 320, x is (320 - 196) / 2
    // = 62 and y is 20 - 3.5 = 16.5.
    auto low = ImageView::create(Rect((screenWidth() - 196) / 2, (kFooterHeight - 37) / 2 - 3.5, 196, 37));
    low->setImage(Image::named(kFooterImage));
    footer->addSubview(low);
    table->setTableFooterView(footer);
}

void SpecialComicViewController::viewWillAppear(bool animated) {
    ViewController::viewWillAppear(animated);
    view()->setBackgroundColor(Color::white());
    // The list is asked for once, when the tab is first shown: the tab shell makes this screen's view
    // with its navigation stack at launch, long before the user opens the tab.
    if (!requested_) {
        // Raised before sending and not lowered by a failure, so coming back from a topic page
        // sends nothing.
        requested_ = true;
        requstData();
    }
    // Back from a topic page or a detail page, which hide the tab bar.
    if (auto app = AppServices::shared(); app && app->taviTabBarController())
        app->taviTabBarController()->hideTabBar(false, true);
}

// The HUD shown here is closed at the end of requestDidFinishWithService_andError, so the two
// calls must stay paired.
void SpecialComicViewController::requstData() {
    busyHUDs_.show(kLoadingText);
    specialService = SpecialService::init();
    specialService->setLogin(loginInUse());
    specialService->asynchronousRequestWithDelegate(std::static_pointer_cast<HttpBaseServiceDelegate>(self()));
}

// An error leaves arrData and the table as they are; only a timeout or a lost connection also
// shows a message. A reply from another kind of service changes nothing but the HUD.
void SpecialComicViewController::requestDidFinishWithService_andError(const std::shared_ptr<HttpBaseService>& service,
                                                                      const std::optional<HttpError>& error) {
    auto app = AppServices::shared();
    if (error) {
        if (app && error->code == kHttpErrorTimedOut) app->openLumoView_DelayTime(kTimedOutText, 1);
        else if (app && error->code == kHttpErrorNotConnectedToInternet) app->openLumoView_DelayTime(kNoConnectionText, 1);
    } else if (auto special = std::dynamic_pointer_cast<SpecialService>(service)) {
        const Value& list = special->data()["data"]["returnData"]["dataList"];
        // If the reply holds no list here, no record is added, and the table still reloads with
        // what it has.
        if (list.isList()) {
            for (const Value& item : list.items()) {
                if (!item.isMap()) continue;  // nothing to show or open
                auto model = SpecialModel::init();
                model->link_url = RecordText::textOrEmpty(item["link_url"]);
                model->Image_url_default = RecordText::textOrEmpty(item["Image_url_default"]);
                model->title = RecordText::textOrEmpty(item["title"]);
                model->spId = RecordText::textOrEmpty(item["id"]);
                model->is_comment = RecordText::textOrEmpty(item["is_comment"]);
                arrData.push_back(std::move(model));
            }
        }
        if (table) table->reloadData();
    }
    // Stands outside both branches so that the HUD goes away after failures too.
    busyHUDs_.close();
}

long SpecialComicViewController::tableView_numberOfRowsInSection(TableView& /*tableView*/, long /*section*/) {
    return static_cast<long>(arrData.size());
}

double SpecialComicViewController::tableView_heightForRowAtIndexPath(TableView& /*tableView*/,
                                                                     const IndexPath& /*ip*/) {
    return kRowHeight;
}

std::shared_ptr<TableViewCell> SpecialComicViewController::tableView_cellForRowAtIndexPath(TableView& tableView,
                                                                                          const IndexPath& ip) {
    auto cell = std::dynamic_pointer_cast<SpecialCell>(tableView.dequeueReusableCellWithIdentifier(kCellId));
    // Nothing is registered for this identifier here, so a row is made whenever none waits for
    // reuse.
    if (!cell) cell = SpecialCell::initWithStyle_reuseIdentifier(TableViewCellStyle::Default, kCellId);
    // The sign is tested before the cast, which would turn a negative row into a huge index.
    if (ip.row >= 0 && static_cast<size_t>(ip.row) < arrData.size())
        setImageWithURL(cell->iconImageView, arrData[ip.row]->Image_url_default, Image::named(kPlaceholderImage));
    return cell;
}

void SpecialComicViewController::tableView_didSelectRowAtIndexPath(TableView& tableView, const IndexPath& ip) {
    // Comes before the range check, so the highlight goes even when no page opens.
    tableView.deselectRowAtIndexPath(ip, true);
    if (ip.row < 0 || static_cast<size_t>(ip.row) >= arrData.size()) return;
    auto page = WebViewViewController::initWithObj(arrData[ip.row]);
    if (auto nav = navigationController()) nav->pushViewController(page, true);
}
