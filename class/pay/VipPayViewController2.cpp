/*
 * Shows a page with a banner, a table of four month offers and four tiles of VIP benefits, and
 * opens the payment page for the offer tapped. Loading builds the table at once with no rules,
 * then requests the discount rules; a good reply stores them and builds the table again. The
 * stored rules feed the row prices, the crossed-out old prices and the payment page, so all three
 * follow the same list. A failed or refused request leaves the first table in place and usable.
 */
#include "class/pay/VipPayViewController2.h"

#include <algorithm>
#include "class/store/ShelfSession.h"

#include "class/common/Utility.h"
#include "class/pay/CashierViewController.h"
#include "class/pay/PaySupport.h"
#include "class/pay/VipMemberViewController.h"
#include "class/common/AppServices.h"
#include "platform/media/Image.h"
#include "platform/uikit/ImageView.h"
#include "platform/uikit/Label.h"
#include "platform/uikit/NavigationController.h"
#include "platform/uikit/Screen.h"
#include "platform/uikit/ScrollView.h"

using namespace platform;

namespace {

Color lineGrey() { return Utility::colorWithHexString("dfdede"); }

}  // namespace

// Lays the row out from its right edge, so the width given must be the table's. At a width of 310
// the price spans 155 to 215, the old price 219 to 249 and the arrow 268 to 290.
std::shared_ptr<VipMonthCell> VipMonthCell::create(double width) {
    auto cell = std::make_shared<VipMonthCell>();
    cell->setFrame(Rect(0, 0, width, 50));
    cell->setBackgroundColor(Color::clear());
    auto content = cell->contentView();
    content->setFrame(Rect(0, 0, width, 50));
    cell->monthLabel = paylook::label(content, Rect(10, 0, 100, 50), "", 16, Color::black());
    cell->moneyLabel = paylook::label(content, Rect(width - 155, 0, 60, 50), "", 16, Color::black());
    cell->disCountLabel = paylook::label(content, Rect(width - 155 + 60 + 4, 0, 30, 50), "", 12,
                                         Utility::colorWithHexString("949494"));
    cell->disCountLabel->setHidden(true);
    cell->strike = paylook::line(Rect(0, 25, 30, 1), Utility::colorWithHexString("949494"));
    // As a child of the old price label, the strike is hidden and shown together with it and needs
    // no switch of its own.
    cell->disCountLabel->addSubview(cell->strike);
    cell->jianTouImage = ImageView::create(Rect(width - 42, 14, 22, 22));
    cell->jianTouImage->setImage(Image::named("pay－next"));
    content->addSubview(cell->jianTouImage);
    content->addSubview(paylook::line(Rect(10, 49, width - 20, 1), lineGrey()));
    return cell;
}

VipPayViewController2::~VipPayViewController2() {
    if (payService) {
        // The delegate is cleared before the cancel, so that ending the request cannot call back
        // into a page that is being destroyed.
        payService->setDelegate({});
        payService->cancelRequest();
    }
}

std::shared_ptr<VipPayViewController2> VipPayViewController2::self() {
    return std::static_pointer_cast<VipPayViewController2>(shared_from_this());
}

void VipPayViewController2::viewDidLoad() {
    ViewController::viewDidLoad();
    const Rect screen = Screen::mainScreen().bounds();
    const double W = screen.size.width, H = screen.size.height;
    auto v = view();
    v->setBackgroundColor(paylook::background());
    // Replies append their rules to this list, so it has to start empty for each load of the view.
    pArray_.clear();
    topNav = paylook::topBar(v, Rect(0, 0, W, 64), kTitle, self());

    bgScrollView = ScrollView::create(Rect(0, 66, W, H - 64));
    // The content is taller than the scroll view's frame, which lets the page scroll on any screen
    // height.
    bgScrollView->setContentSize(Size(W, H + 50));
    v->addSubview(bgScrollView);

    topBgView = View::create(Rect(0, 0, W, 101));
    topBgView->setBackgroundColor(Color::white());
    auto banner = ImageView::create(Rect(10, 19, W - 20, 63));
    banner->setImage(Image::named("VIPTopImage"));
    topBgView->addSubview(banner);
    topBgView->addSubview(paylook::line(Rect(0, 98, W, 3), lineGrey()));
    bgScrollView->addSubview(topBgView);

    // The box is 238 high: 38 for the heading plus 200 for the table, which is four rows of 50.
    // The next box starts at 359, which is 111 + 238 and a gap of 10, so a change in the number of
    // rows moves both figures.
    middleBgView = paylook::whiteBox(Rect(5, 111, W - 10, 238), 3);
    paylook::label(middleBgView, Rect(9, 0, W - 10, 38), "VIP开通推荐", 16, Utility::colorWithHexString("999999"));
    middleBgView->addSubview(paylook::line(Rect(10, 37, W - 30, 1), lineGrey()));
    bgScrollView->addSubview(middleBgView);
    buildOffersTable();

    lowBgView = paylook::whiteBox(Rect(5, 359, W - 10, 163), 3);
    paylook::label(lowBgView, Rect(9, 0, W - 10, 38), "VIP会员独有特权", 16, Utility::colorWithHexString("999999"));
    lowBgView->addSubview(paylook::line(Rect(10, 38, W - 30, 1), lineGrey()));
    bgScrollView->addSubview(lowBgView);
    // Splits the box into two columns. On a screen 320 wide, half is 155, so the left tiles span
    // 10 to 155 and the right ones 155 to 300.
    const double half = (W - 10) / 2;
    lowCellViewFrame_Image_title1_title2(Rect(10, 48, half - 10, 62), "shenfen", "尊贵身份", "VIP尊贵身份体验");
    lowCellViewFrame_Image_title1_title2(Rect(10, 110, half - 10, 62), "yuepiaoPay", "领月票", "给喜爱的作品投票");
    lowCellViewFrame_Image_title1_title2(Rect(half, 48, half - 10, 62), "taxFree", "ViP漫画免费看", "立即阅读最新章节");
    lowCellViewFrame_Image_title1_title2(Rect(half, 110, half - 10, 62), "free", "享受章节折扣", "享受付费章节折扣");

    // Comes last because the reply rebuilds the table inside the box made above.
    priceDiscount();
}

// Adds the tile to the benefits box, which must already exist. The icon's top of 13 centres its 36
// points in a tile 62 high, and both texts start 10 points to the right of it.
void VipPayViewController2::lowCellViewFrame_Image_title1_title2(const Rect& frame, const std::string& image,
                                                                  const std::string& title, const std::string& text) {
    auto tile = View::create(frame);
    auto icon = ImageView::create(Rect(0, 13, 36, 36));
    icon->setImage(Image::named(image));
    tile->addSubview(icon);
    paylook::label(tile, Rect(46, 10, frame.size.width - 46, 20), title, 14, Color::black());
    paylook::label(tile, Rect(46, 32, frame.size.width - 46, 16), text, 10, Utility::colorWithHexString("999999"));
    lowBgView->addSubview(tile);
}

// Replaces the whole table, taking the old one out first so that repeated calls don't stack tables
// in the box. Scrolling is off because all four rows fit and the page itself scrolls.
void VipPayViewController2::buildOffersTable() {
    if (middleTable) middleTable->removeFromSuperview();
    const double w = middleBgView->frame().size.width;
    middleTable = TableView::initWithFrame_style(Rect(0, 38, w, 200), TableViewStyle::Plain);
    middleTable->setBackgroundColor(Color::clear());
    middleTable->setSeparatorStyle(TableViewCellSeparatorStyle::None);
    middleTable->setScrollEnabled(false);
    middleTable->setDataSource(self());
    middleTable->setDelegate(self());
    middleBgView->addSubview(middleTable);
    middleTable->reloadData();
}

void VipPayViewController2::viewWillAppear(bool animated) {
    ViewController::viewWillAppear(animated);
    paylook::pageWillAppear(*this);
}

void VipPayViewController2::viewWillDisappear(bool animated) {
    ViewController::viewWillDisappear(animated);
    paylook::hideTabBar(false, false);
}

void VipPayViewController2::backLastPage() {
    // Leaving can drop the last outside reference to this page, so one is held until the method
    // returns.
    auto keep = shared_from_this();
    // A nonzero back type closes the whole presented stack; zero steps back one page, or dismisses
    // this page when it isn't on top of a navigation stack but was presented.
    if (backType_ != 0) {
        backReadComic();
        return;
    }
    if (auto nav = navigationController(); nav && nav->topViewController().get() == this) {
        nav->popViewControllerAnimated(true);
        return;
    }
    if (presentingViewController()) dismissViewControllerAnimated(true);
}

void VipPayViewController2::backReadComic() {
    // A presented navigation controller is dismissed as a whole, with every page on it; the page's
    // own presentation is the fallback.
    auto nav = navigationController();
    if (nav && nav->presentingViewController()) nav->dismissViewControllerAnimated(true);
    else if (presentingViewController()) dismissViewControllerAnimated(true);
}

void VipPayViewController2::priceDiscount() {
    busyHUDs_.show("正在加载价格信息,请稍后");
    // An earlier request is silenced and cancelled before being replaced, so just one can deliver
    // rules.
    if (payService) {
        payService->setDelegate({});
        payService->cancelRequest();
    }
    payService = SafariPayService::init();
    payService->setLogin(loginInUse());
    payService->asynchronousRequestWithDelegate(std::static_pointer_cast<HttpBaseServiceDelegate>(self()));
}

void VipPayViewController2::requestDidFinishWithService_andError(const std::shared_ptr<HttpBaseService>& service,
                                                                 const std::optional<HttpError>& error) {
    // Closed before any of the checks, so the busy notice goes away on failure and refusal too.
    busyHUDs_.close();
    if (error) {
        Utility::requestAlertMessage_withTtle_withDelegate("请求失败，价格折扣未能显示", "提示", {});
        return;
    }
    // Only the current request may change the rules; a reply from one already replaced is dropped
    // here.
    if (service != payService) return;
    if (payService->data()["data"]["stateCode"].integerValue() != 1) {
        if (auto app = AppServices::shared()) app->openLumoView_DelayTime("请求服务器失败,请重试", 2);
        return;
    }
    auto rules = parseVipDiscountRules(payService->data());
    pArray_.insert(pArray_.end(), rules.begin(), rules.end());
    // The rows on screen were priced without these rules, so the table is built again to price
    // them anew.
    buildOffersTable();
}

// Uses the same pricing function as the payment page, so the row and that page agree for the same
// months and rules. Until the rules arrive the list is empty.
std::string VipPayViewController2::priceText(int64_t months) const {
    return std::to_string(vipMonthsPrice(months, pArray_));
}

long VipPayViewController2::tableView_numberOfRowsInSection(TableView&, long) { return 4; }

std::shared_ptr<TableViewCell> VipPayViewController2::tableView_cellForRowAtIndexPath(TableView& table,
                                                                                     const IndexPath& ip) {
    auto cell = std::dynamic_pointer_cast<VipMonthCell>(table.dequeueReusableCellWithIdentifier(VipMonthCell::kReuseIdentifier));
    if (!cell) cell = VipMonthCell::create(table.frame().size.width);
    // A row outside 0 to 3 is clamped to the nearest offer, which keeps the array index in range.
    const int64_t n = kMonths[std::clamp<long>(ip.row, 0, 3)];
    cell->monthLabel->setText(std::to_string(n) + "个月");
    cell->moneyLabel->setAttributedText(CashierViewController::fontColorAction_company(priceText(n), "元"));
    const bool discounted = vipDiscountFactor(n, pArray_) < 1;
    // Set on every pass, in both directions, because a reused cell still carries the state of its
    // previous row.
    cell->disCountLabel->setHidden(!discounted);
    // The old price is 10 yuan a month: 12 months would read 120.
    cell->disCountLabel->setText(std::to_string(n * 10));
    // The strike crosses the old price's digits, not the room beyond them.
    const Rect room = cell->disCountLabel->bounds();
    const double drawn = cell->disCountLabel->sizeThatFits(room.size).width;
    // The width is capped at the label's own: digits measuring 20 get a strike of 20, while digits
    // measuring 36 get one of 30.
    cell->strike->setFrame(Rect(0, cell->strike->frame().y(), std::min(room.width(), drawn), 1));
    return cell;
}

void VipPayViewController2::tableView_didSelectRowAtIndexPath(TableView& table, const IndexPath& ip) {
    table.deselectRowAtIndexPath(ip, false);
    // A row out of range is ignored here rather than clamped, so a tap never opens an offer that
    // wasn't chosen.
    if (ip.row < 0 || ip.row > 3) return;
    const int64_t n = kMonths[ip.row];
    pushVipPayNum_Rmb(n, priceText(n));
}

// Hands over the rules as well as the price, because the payment page lets the months change and
// works out the total again from them. Everything is set before the push, so the page has it when
// its view loads. Without a navigation controller nothing opens.
void VipPayViewController2::pushVipPayNum_Rmb(int64_t months, const std::string& price) {
    auto pay = VipMemberViewController::init();
    pay->setMonth_Num(months);
    pay->setMonth_Price(platform::Value(price).integerValue());
    pay->setPageState(pageState_);
    pay->setDisCountArray(pArray_);
    if (auto nav = navigationController()) nav->pushViewController(pay, true);
}
