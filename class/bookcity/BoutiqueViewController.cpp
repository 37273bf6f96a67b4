/*
 * Fetches the boutique page's data, keeps the last good reply in a cache and lays it out in one
 * vertical scroll view, with taps leading to other screens. Cached and fresh replies take the same
 * path: parseJsonData refills the arrays, then initUIControls rebuilds the views from them. Views
 * refer to the arrays by index, so both steps belong together. Loading the view shows the cache
 * first and then sends a request; its answer passes through the cache before it is shown. A pull
 * on the header starts the same request again after a short delay.
 */
#include "class/bookcity/BoutiqueViewController.h"

#include "class/bookcity/ComicListViewController.h"
#include "class/common/ListPulls.h"
#include "class/bookcity/RecommendView.h"
#include "class/bookcity/WebViewViewController.h"
#include "class/common/AppGlobalData.h"
#include "class/model/AppStatus.h"
#include "class/common/Utility.h"
#include "class/detail/ComicHomePageController2.h"
#include "class/model/ComicInfoDTO.h"
#include "class/model/SpecialModel.h"
#include "class/account/UserSignWebViewController.h"
#include "class/more/QmWebViewController.h"
#include "class/model/BannerInfo.h"
#include "class/model/NoticeInfo.h"
#include "class/model/RecommendInfo.h"
#include "class/model/freeLimitModel.h"
#include "class/service/BoutiqueService.h"
#include "class/common/AppServices.h"
#include "class/store/ComicCache.h"
#include "platform/foundation/RunLoop.h"
#include "platform/foundation/Text.h"
#include "platform/foundation/UserDefaults.h"
#include "platform/media/Image.h"
#include "platform/uikit/Application.h"
#include "platform/uikit/Button.h"
#include "platform/uikit/GestureRecognizer.h"
#include "platform/uikit/ImageView.h"
#include "platform/uikit/Label.h"
#include "platform/uikit/NavigationController.h"
#include "platform/uikit/Screen.h"
#include "platform/uikit/TabBarController.h"
#include "platform/uikit/WebImage.h"

using namespace platform;

namespace {

// Room of the tab's title bar (64) and of the tab bar (48) below the page.
constexpr double kBoutiqueTopRoom = 64;
// The list ends where the tab bar begins: its last row shows whole above the bar.
constexpr double kBoutiqueBottomRoom = platform::TabBarController::kTabBarHeight;

const Color kBoutiqueSlotBorder = Color::rgba(200 / 255.0, 200 / 255.0, 200 / 255.0, 1);

double boutiqueScreenWidth() {
    return Screen::mainScreen().bounds().size.width;
}

// An opaque colour from hue, saturation and brightness, each 0 to 1.
Color boutiqueColorWithHSB(double h, double s, double v) {
    // Splits the hue circle into six sectors, with a hue of 1 wrapping round to 0. Hue 231/255
    // gives hh = 5.435, so sector 5 and f = 0.435; with s = 74/255 and v = 9/255 that makes p =
    // 0.025 and q = 0.031, and the result is red 0.035, green 0.025, blue 0.031.
    const double hh = (h >= 1 ? 0 : h) * 6;
    const int sector = static_cast<int>(hh);
    // p is the weakest channel's value; q falls from v to p across a sector and t rises from p to
    // v, which keeps the colour continuous where two sectors meet.
    const double f = hh - sector, p = v * (1 - s), q = v * (1 - s * f), t = v * (1 - s * (1 - f));
    switch (sector) {
    case 0: return Color::rgba(v, t, p);
    case 1: return Color::rgba(q, v, p);
    case 2: return Color::rgba(p, v, t);
    case 3: return Color::rgba(p, q, v);
    case 4: return Color::rgba(t, p, v);
    default: return Color::rgba(v, p, q);
    }
}

// Pushes a screen on the book city's navigation controller, hiding the tab bar when asked.
void boutiquePushOnBookCity(const std::shared_ptr<ViewController>& vc, bool hideTabBar) {
    // Without the app services nothing is pushed and the tab bar stays as it is.
    auto app = AppServices::shared();
    if (!app) return;
    if (app->v11()) app->v11()->pushViewController(vc, true);
    if (hideTabBar && app->taviTabBarController()) app->taviTabBarController()->hideTabBar(true, true);
}

}  // namespace

std::shared_ptr<BoutiqueViewController> BoutiqueViewController::initWithFrame_Text(const Rect& frame,
                                                                                  const std::string& /*text*/) {
    auto page = std::make_shared<BoutiqueViewController>();
    // The lists and the cache first: loading the view shows the cached reply at once.
    page->comicCache_ = ComicCache::shareComicCacheObj();
    page->noticeItemIndex_ = 0;
    // The call to view() loads the view, so viewDidLoad has already run, cached layout and first
    // request included, by the time the frame is set. Code in viewDidLoad therefore can't count on
    // this frame.
    page->view()->setFrame(frame);
    page->isRolling_ = false;
    return page;
}

BoutiqueViewController::~BoutiqueViewController() {
    // Cancelled outright here, unlike in sendRequest, which just lets go of the old request.
    if (boutiqueService_) boutiqueService_->cancelRequest();
}

// The two parts are joined without a separator, so one of them has to bring it.
std::string BoutiqueViewController::cacheFilePath() { return Utility::bookCityCacheDirectory() + kCacheFileName; }

void BoutiqueViewController::viewDidLoad() {
    const Rect screen = Screen::mainScreen().bounds();
    // Sized from the screen because the page's own frame is not set yet. A screen 568 points high
    // leaves 568 - 48 - 64 = 456, the height the content view gives a page.
    scrollView = ScrollView::create(
        Rect(0, 0, screen.size.width, screen.size.height - kBoutiqueBottomRoom - kBoutiqueTopRoom));
    scrollView->setDelegate(std::static_pointer_cast<ScrollViewDelegate>(self()));
    scrollView->setShowsHorizontalScrollIndicator(false);
    scrollView->setShowsVerticalScrollIndicator(false);
    scrollView->setBackgroundColor(Utility::colorWithHexString("f2f2f2"));
    scrollView->setContentSize(view()->bounds().size);
    view()->addSubview(scrollView);

    // The scroll view must exist by now, since initUIControls returns at once without it. Showing
    // the cache before sending the request gives the user something to look at while the reply is
    // on its way.
    showCachedReply();
    sendRequest();
    initWithDownRefreshView();
}

void BoutiqueViewController::sendRequest() {
    // The old request, if any, is released without a cancel: a released request reports nothing.
    boutiqueService_ = BoutiqueService::init();
    // Until a version has been stored in the defaults, the request carries version 1.
    const Value known = UserDefaults::standard().objectForKey(kVersionDefaultsKey);
    boutiqueService_->setVersion(known.isMissing() ? Value(1) : known);
    boutiqueService_->setLogin(loginInUse());
    boutiqueService_->asynchronousRequestWithDelegate(std::static_pointer_cast<HttpBaseServiceDelegate>(self()));
}

void BoutiqueViewController::showCachedReply() {
    if (!comicCache_) comicCache_ = ComicCache::shareComicCacheObj();
    const Value cached = comicCache_->loadLocalDataWithKey_fromFile(kCacheKey, cacheFilePath());
    // A cache that yields no map is skipped, so the layout is not run for it.
    if (cached.isMap()) parseJsonData(cached);
}

void BoutiqueViewController::parseJsonData(const Value& reply) {
    // Emptied before anything is read, so a reply replaces the previous one instead of adding to
    // it.
    bannerInfoArray.clear();
    recommendInfoArray.clear();
    bottomBannerArray.clear();
    noticeArray.clear();
    freeArray.clear();

    const Value& returnData = reply["data"]["returnData"];
    // A reply without the expected map ends up with no items; the arrays then stay empty and the
    // page is laid out without content.
    const Value& items = returnData.isMap() ? returnData["dataList"] : Value::missing();
    if (items.isList()) {
        // Items of the same type add to the same array in the reply's order, and that order later
        // decides positions: the carousel's slots, the blocks from top to bottom and the activity
        // slots.
        for (const Value& item : items.items()) {
            switch (item["itemViewType"].intValue()) {
            case kItemRecommend: {
                auto info = RecommendInfo::init();
                info->updateRecommendInfo(item);
                recommendInfoArray.push_back(std::move(info));
                break;
            }
            case kItemActivity:
                if (item["bannerItems"].isList()) {
                    for (const Value& b : item["bannerItems"].items()) {
                        auto banner = BannerInfo::init();
                        banner->updateBannerInfo(b);
                        bottomBannerArray.push_back(std::move(banner));
                    }
                }
                break;
            case kItemGallery:
                if (item["galleryItems"].isList()) {
                    for (const Value& b : item["galleryItems"].items()) {
                        auto banner = BannerInfo::init();
                        banner->updateBannerInfo(b);
                        bannerInfoArray.push_back(std::move(banner));
                    }
                }
                if (item["textItems"].isList()) {
                    for (const Value& t : item["textItems"].items()) {
                        auto notice = NoticeInfo::init();
                        notice->updateNoticeInfo(t);
                        noticeArray.push_back(std::move(notice));
                    }
                }
                break;
            case kItemFreeLimit: {
                const Value& comics = item["comicListItems"];
                // The break leaves the switch, not the loop, so a list without a usable first
                // comic drops this item alone and the items after it are still read.
                if (!comics.isList() || comics.empty() || !comics[0].isMap()) break;
                const Value& first = comics[0];
                auto free = freeLimitModel::init();
                // Only the first comic of the list is offered.
                free->imageUrl = first["cover"].isText() ? first["cover"].text() : std::string();
                free->descriptionStr = first["description"].isText() ? first["description"].text() : std::string();
                free->titleStr = item["title"].isText() ? item["title"].text() : std::string();
                const Value& id = first["comic_id"];
                // The id may arrive as text or as a number: "1234" and 1234 both become the text
                // 1234. Other kinds leave it empty.
                free->comicID = id.isText() ? id.text() : id.isNumber() ? std::to_string(id.longLongValue()) : std::string();
                freeArray.push_back(std::move(free));
                break;
            }
            default:
                break;
            }
        }
    }
    // Called even when nothing was read, so that the previous reply's blocks don't stay on screen
    // without data behind them.
    initUIControls();
}

// Rebuilds the page from the arrays, from top to bottom, with y as the running position. The old
// blocks are removed while walking a copy of the subview list, because removing a view changes the
// list itself.
void BoutiqueViewController::initUIControls() {
    if (!scrollView) return;  // laid out once the view has loaded
    initCarouselView();
    // The previous pass's blocks, free-limit block and separator go; the activity slots stay.
    for (const auto& sub : std::vector<std::shared_ptr<View>>(scrollView->subviews()))
        if (std::dynamic_pointer_cast<RecommendView>(sub)) sub->removeFromSuperview();
    if (freeView) freeView->removeFromSuperview();
    freeView.reset();
    if (activityLine_) activityLine_->removeFromSuperview();
    activityLine_.reset();

    const double width = boutiqueScreenWidth();
    // The blocks begin right under the carousel, which is half as high as it is wide: y = 160 on a
    // 320-point screen.
    float y = static_cast<float>(width / 2);
    for (size_t i = 0; i < recommendInfoArray.size(); ++i) {
        // The free-limit block goes between the second and third recommendations, so with fewer
        // than three of them it is not made at all.
        if (i == 2) {
            freeView = freeLimitView_hight(scrollView, y);
            if (freeView) {
                // The app status can hide the block. It is then still created, but y does not
                // advance, so the third recommendation takes its place and leaves no gap.
                const bool hidden = AppGlobalData::shareAppGlobalData()->appStatus()->fromAppStore() == 1;
                freeView->setHidden(hidden);
                if (!hidden) y += static_cast<float>(kFreeLimitHeight);
            }
        }
        auto block = RecommendView::initWithFrame(Rect(0, y, width, RecommendView::kHeight));
        block->loadRecommendItems(recommendInfoArray[i]);
        scrollView->addSubview(block);
        y += static_cast<float>(RecommendView::kHeight);
    }
    initActivity_andStartY(static_cast<int32_t>(recommendInfoArray.size()), y);
}

void BoutiqueViewController::initCarouselView() {
    // The slot count is passed when a carousel is created, so each layout makes a new one. The old
    // one is stopped before it is removed, so that it doesn't go on scrolling by itself.
    if (carouselView) {
        carouselView->stopAutoScroll();
        carouselView->removeFromSuperview();
    }
    const double width = boutiqueScreenWidth();
    carouselView = ImageCarousel::create(Rect(0, 0, width, width / 2), bannerInfoArray.size(),
                                         std::static_pointer_cast<ImageCarouselDelegate>(self()));
    carouselView->setAutoScrollInterval(kCarouselInterval);
    scrollView->addSubview(carouselView);
}

void BoutiqueViewController::imageCarousel_loadImageForSlot(ImageCarousel& /*carousel*/, ImageView& slot, size_t index) {
    // parseJsonData refills the array before the carousel is replaced, so the index is checked
    // rather than taken to be in range.
    if (index >= bannerInfoArray.size() || !bannerInfoArray[index]) return;
    // The image loader is given a shared pointer, while the carousel hands over a plain reference.
    auto view = std::dynamic_pointer_cast<ImageView>(slot.shared_from_this());
    if (view) setImageWithURL(view, bannerInfoArray[index]->smallImageUrl);
}

void BoutiqueViewController::imageCarousel_didTapSlot(ImageCarousel& /*carousel*/, size_t index) {
    // Slots are counted from 1 in the analytics: index 0 is logged as "1". The event is sent
    // before the index is checked, so the tap counts even when it leads nowhere.
    Utility::analyticsEvent_attributes_number(kCarouselClickEvent,
                                              Value::map({{kCarouselClickEvent, std::to_string(index + 1)}}), 1);
    if (index < bannerInfoArray.size()) pushOtherViewControllerWithBannerInfo(bannerInfoArray[index]);
}

// Returns null when there is no free comic, which the caller takes as no block and no room.
// Otherwise the block is already added to the parent when it is returned.
std::shared_ptr<View> BoutiqueViewController::freeLimitView_hight(const std::shared_ptr<View>& parent, float y) {
    if (freeArray.empty() || !parent) return nullptr;
    const double width = boutiqueScreenWidth();
    auto block = View::create(Rect(0, y, width, kFreeLimitHeight));
    block->setBackgroundColor(Utility::colorWithHexString("f2f2f2"));
    parent->addSubview(block);
    // The page holds the scroll view, which holds the block and its handlers; a strong capture
    // would close that circle and the page would not be released.
    std::weak_ptr<BoutiqueViewController> weak = self();
    // The whole block reacts to a tap. The cover is a button with a handler of its own, which
    // leads to the same method.
    block->addGestureRecognizer(TapGestureRecognizer::create([weak](GestureRecognizer&) {
        if (auto page = weak.lock()) page->freePushView();
    }));
    Utility::createImageView_frame_parent_tag("recommendview_line_gray.png", Rect(0, 0, width, 1), block, 0);
    for (const auto& free : freeArray) {
        if (!free) continue;
        auto cover = Button::buttonWithType(ButtonType::Custom);
        cover->setFrame(Rect(17, 18, 116, 146));
        setImageWithURL(cover, free->imageUrl, kControlStateNormal, Image::named("recommend_comic_default.png"));
        cover->addTarget(self(), [weak](Control&) {
            if (auto page = weak.lock()) page->freePushView();
        }, kControlEventTouchUpInside);
        block->addSubview(cover);

        auto title = Label::create(Rect(145, 18, 70, 15));
        title->setText(free->titleStr);
        title->setFont(Font::systemFont(15));
        title->setBackgroundColor(Color::clear());
        block->addSubview(title);

        auto badge = ImageView::create(Rect(220, 18, 93, 24));
        badge->setImage(Image::named("freeLook"));
        badge->setBackgroundColor(boutiqueColorWithHSB(231 / 255.0, 74 / 255.0, 9 / 255.0));
        block->addSubview(badge);

        // Starts at 145 and leaves 10 points at the right edge: on a 320-point screen it is 165
        // wide and ends at 310.
        auto description = Label::create(Rect(145, 53, width - 155, 110));
        description->setText(free->descriptionStr);
        description->setFont(Font::systemFont(12));
        description->setBackgroundColor(Color::clear());
        description->setLineBreakMode(LineBreakMode::WordWrapping);
        // Zero means no limit on lines, so the text wraps until the label's 110 points are used
        // up.
        description->setNumberOfLines(0);
        block->addSubview(description);
    }
    return block;
}

// Draws the separator at y and the activity slots in two columns below it. It must come last in a
// layout, because y has to include the blocks above and the content height is worked out from it.
void BoutiqueViewController::initActivity_andStartY(int32_t /*blockCount*/, double y) {
    const double width = boutiqueScreenWidth();
    activityLine_ = ImageView::create(Rect(0, y, width, 1));
    std::static_pointer_cast<ImageView>(activityLine_)->setImage(Image::named("recommendview_line_gray.png"));
    activityLine_->setTag(0);
    scrollView->addSubview(activityLine_);

    std::weak_ptr<BoutiqueViewController> weak = self();
    for (int i = 0; i < kActivitySlotCount; ++i) {
        // Column is i % 2 and row is i / 2. Slot 3 is column 1, row 1: x = 10 + 155 = 165 and y +
        // 10 + 83 = y + 93. It ends at x = 310, which leaves a 10-point margin on a 320-point
        // screen.
        const Rect frame(10 + (i % 2) * 155, y + 10 + (i / 2) * 83, 145, 73);
        // A slot from an earlier layout is found by its tag and just moved, because the blocks
        // above it may now take more or less room. Making it again would put a second button on
        // top of the first.
        auto slot = std::dynamic_pointer_cast<Button>(scrollView->viewWithTag(kActivityTagBase + i));
        if (slot) {
            slot->setFrame(frame);
        } else {
            slot = Utility::createButton_frame_parent_fontSize_tag_bg_downbg_textColor_action_target(
                "", frame, scrollView, 15, kActivityTagBase + i, "recommend_activity_default.png", std::nullopt,
                Color::clear(),
                [weak](Control& sender) {
                    auto page = weak.lock();
                    auto* b = dynamic_cast<Button*>(&sender);
                    if (page && b) page->bottomBannerPressed(*b);
                },
                self());
        }
        // Banner i belongs to slot i. Banners beyond the last slot are kept in the array but get
        // no place on the page.
        if (i < static_cast<int>(bottomBannerArray.size()) && bottomBannerArray[i]) {
            slot->layer().borderWidth = 1;
            slot->layer().borderColor = kBoutiqueSlotBorder;
            setImageWithURL(slot, bottomBannerArray[i]->defaultImageUrl, kControlStateNormal,
                            Image::named("recommend_activity_default.png"));
        }
    }
    // The content size is changed only when the slots reach below the page's frame; otherwise the
    // size set earlier stays.
    if (y + kActivityRoom > view()->frame().size.height)
        scrollView->setContentSize(Size{width, y + kActivityRoom});
}

void BoutiqueViewController::freePushView() {
    for (const auto& free : freeArray) {
        if (!free) continue;
        // The detail screen is handed the id, title and cover already known from the reply, where
        // a banner's link to a detail page passes just the id. The limit-free flag, too, is set
        // only on this route.
        auto dto = ComicInfoDTO::init();
        dto->setComicId(free->comicID);
        dto->setName(free->titleStr);
        dto->setCoverUrl(free->imageUrl);
        auto detail = ComicHomePageController2::initWithComicInfoDTO(dto);
        detail->setIsLimitFreeComic(true);
        boutiquePushOnBookCity(detail, true);
    }
}

void BoutiqueViewController::bottomBannerPressed(Button& slot) {
    // A slot without a banner shows only its background picture and leads nowhere.
    const long index = slot.tag() - kActivityTagBase;
    // With three banners the fourth slot has index 3 and stops here. The check also covers slots
    // that outlived a longer banner list.
    if (index < 0 || index >= static_cast<long>(bottomBannerArray.size())) return;
    pushOtherViewControllerWithBannerInfo(bottomBannerArray[index]);
}

// The banner's link type picks the destination, and an unknown type does nothing. The comic list
// and the detail page hide the tab bar, while the web pages and the sign-in page leave it alone.
void BoutiqueViewController::pushOtherViewControllerWithBannerInfo(const std::shared_ptr<BannerInfo>& banner) {
    if (!banner) return;
    switch (banner->linkType) {
    case BannerInfo::kLinkComicList: {
        auto list = ComicListViewController::initWithTitle_ArgName_ArgValue(banner->specialTopicTitle, banner->argName,
                                                                            banner->argValue);
        list->setIsCategory(true);
        boutiquePushOnBookCity(list, true);
        break;
    }
    case BannerInfo::kLinkDetailPage: {
        auto dto = ComicInfoDTO::init();
        dto->setComicId(banner->comicId);
        boutiquePushOnBookCity(ComicHomePageController2::initWithComicInfoDTO(dto), true);
        break;
    }
    case BannerInfo::kLinkWebPage:
        // An address containing "appspecial" opens in the screen that takes a model, so it gets
        // the topic's title as well; other addresses open in the plain web screen with nothing but
        // the address.
        if (text::contains(banner->wapUrl, "appspecial")) {
            auto model = SpecialModel::init();
            model->urlContainsInfo = true;
            model->link_url = banner->wapUrl;
            model->title = banner->specialTopicTitle;
            boutiquePushOnBookCity(WebViewViewController::initWithObj(model), false);
        } else {
            boutiquePushOnBookCity(QmWebViewController::initWithURL(banner->wapUrl), false);
        }
        break;
    case BannerInfo::kLinkBrowser:
        // Hands the address to the system, so nothing is pushed inside the app.
        Application::sharedApplication().openURL(banner->wapUrl);
        break;
    // The switch is text and may be absent: absent counts as "0", and strtol turns text without
    // leading digits into 0, so only a value that reads as 1 opens the page.
    case BannerInfo::kLinkSignIn:
        // Only while the service has the daily sign-in switched on.
        if (std::strtol(AppGlobalData::shareAppGlobalData()->appStatus()->sign().value_or("0").c_str(), nullptr, 10) == 1)
            boutiquePushOnBookCity(UserSignWebViewController::init(), false);
        break;
    default:
        break;
    }
}

void BoutiqueViewController::requestDidFinishWithService_andError(const std::shared_ptr<HttpBaseService>& service,
                                                                  const std::optional<HttpError>& error) {
    // The busy HUD of a pull-down closes on every outcome.
    busyHUDs_.close();
    // A failed request leaves both the page and the cache as they were.
    if (error) return;
    // Goes on only for an answer from a boutique request, and only while one is held, since its
    // data is read from the held request below.
    if (!std::dynamic_pointer_cast<BoutiqueService>(service) || !boutiqueService_) return;
    if (!comicCache_) comicCache_ = ComicCache::shareComicCacheObj();
    // Held by value: the layout may replace the held request. A refused or unreadable reply shows the
    // last good one again and replaces nothing.
    const auto outcome = comicCache_->settleRequestData(boutiqueService_->data(), &BoutiqueViewController::usableReply,
                                                        kCacheKey, cacheFilePath());
    // When the cache has nothing to show either, the current layout stays untouched.
    if (outcome.shown) parseJsonData(*outcome.shown);
}

bool BoutiqueViewController::usableReply(const Value& reply) {
    // A reply without its list of items would replace a good cached page with an empty one.
    const Value& returnData = reply["data"]["returnData"];
    // The map check comes before the look inside it. An empty list still passes, so a reply with
    // no items at all is accepted and can replace the cached page.
    return reply["code"].intValue() == 1 && returnData.isMap() && returnData["dataList"].isList();
}

// ===================== Pull-down refresh =====================

bool BoutiqueViewController::pulledDown() const { return scrollView && scrollView->contentOffset().y < 0; }

// May be called again: the header is made once, and later calls just renew its last-updated date.
void BoutiqueViewController::initWithDownRefreshView() {
    if (!scrollView) return;  // the header lives in the scroll view, made when the view loads
    if (!pullDownRefreshView_) {
        // Placed at a negative y, directly above the content, so it stays out of sight until the
        // user pulls the page down.
        pullDownRefreshView_ = ZorRefreshTableHeaderView::initWithFrame_acurimage(
            Rect(0, -kHeaderHeight, scrollView->frame().size.width, kHeaderHeight), true);
        pullDownRefreshView_->setDelegate(std::static_pointer_cast<ZorRefreshTableHeaderDelegate>(self()));
        pullDownRefreshView_->setIsPullDownRefreshView(true);
        scrollView->addSubview(pullDownRefreshView_);
        pullDownRefreshView_->updateLabel();
    }
    pullDownRefreshView_->refreshLastUpdatedDate();
}

void BoutiqueViewController::scrollViewDidScroll(ScrollView& sv) {
    // No footer: only pulls above the top reach the header.
    forwardScrollToStrip(stripForOffset(sv, pullDownRefreshView_, nullptr), sv);
}

void BoutiqueViewController::scrollViewDidEndDragging_willDecelerate(ScrollView& sv, bool /*decelerate*/) {
    forwardDragEndToStrip(stripForOffset(sv, pullDownRefreshView_, nullptr), sv);
}

void BoutiqueViewController::scrollViewDidEndDecelerating(ScrollView& /*sv*/) {}

void BoutiqueViewController::zorRefreshTableHeaderDidTriggerRefresh(ZorRefreshTableHeaderView& /*view*/) {
    busyHUDs_.show(kRefreshText);
    if (!pulledDown()) return;
    std::weak_ptr<BoutiqueViewController> weak = self();
    // The closure holds the page weakly, so if the page has gone when the delay ends, no request
    // is sent.
    performAfterDelay(self(), "beginRequestData", "", kRefreshDelay, [weak] {
        if (auto page = weak.lock()) page->beginRequestData();
    });
}

bool BoutiqueViewController::zorRefreshTableHeaderDataSourceIsLoading(ZorRefreshTableHeaderView& /*view*/) {
    // The same header callback serves both directions; an offset above the top, such as -30,
    // selects the pull-down flag.
    return pulledDown() ? isPullDownRefresh_ : isPullUpRefresh_;
}

// The request goes out first, and then the header is told that loading is done, without waiting
// for the reply.
void BoutiqueViewController::beginRequestData() {
    sendRequest();
    doneWithRequest();
}

// The flags are cleared before the header is closed, so it finds no load in progress if it asks
// while closing. Once the user has scrolled back to the top or below it, there is no open header
// to close and that call is skipped.
void BoutiqueViewController::doneWithRequest() {
    isPullUpRefresh_ = false;
    isPullDownRefresh_ = false;
    // The header closes as soon as the request is on its way; the busy HUD waits for the reply.
    if (pulledDown() && pullDownRefreshView_)
        pullDownRefreshView_->zorRefreshScrollViewDataSourceDidFinishedLoading_showState(*scrollView, 0);
}
