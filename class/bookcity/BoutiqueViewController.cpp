#include "class/bookcity/BoutiqueViewController.h"

#include "class/common/Utility.h"
#include "class/model/BannerInfo.h"
#include "class/model/NoticeInfo.h"
#include "class/model/RecommendInfo.h"
#include "class/model/freeLimitModel.h"
#include "class/service/BoutiqueService.h"
#include "class/shell/AppDelegate.h"
#include "class/store/ComicCache.h"
#include "platform/foundation/RunLoop.h"
#include "platform/foundation/UserDefaults.h"
#include "platform/uikit/Screen.h"

using namespace platform;

namespace {

// Room of the tab's title bar (64) and of the tab bar (48) below the page.
constexpr double kTopRoom = 64;
constexpr double kBottomRoom = 48;

}  // namespace

std::shared_ptr<BoutiqueViewController> BoutiqueViewController::initWithFrame_Text(const Rect& frame,
                                                                                  const std::string& /*text*/) {
    auto page = std::make_shared<BoutiqueViewController>();
    // The lists and the cache first: loading the view shows the cached reply at once.
    page->comicCache_ = ComicCache::shareComicCacheObj();
    page->noticeItemIndex_ = 0;
    page->view()->setFrame(frame);
    page->isRolling_ = false;
    return page;
}

BoutiqueViewController::~BoutiqueViewController() {
    if (boutiqueService_) boutiqueService_->cancelRequest();
}

std::string BoutiqueViewController::cacheFilePath() { return Utility::bookCityCacheDirectory() + kCacheFileName; }

void BoutiqueViewController::viewDidLoad() {
    const Rect screen = Screen::mainScreen().bounds();
    scrollView = ScrollView::create(Rect(0, 0, screen.size.width, screen.size.height - kBottomRoom - kTopRoom));
    scrollView->setDelegate(std::static_pointer_cast<ScrollViewDelegate>(self()));
    scrollView->setShowsHorizontalScrollIndicator(false);
    scrollView->setShowsVerticalScrollIndicator(false);
    scrollView->setBackgroundColor(Utility::colorWithHexString("f2f2f2"));
    scrollView->setContentSize(view()->bounds().size);
    view()->addSubview(scrollView);

    showCachedReply();
    sendRequest();
    initWithDownRefreshView();
}

void BoutiqueViewController::sendRequest() {
    // The old request, if any, is released without a cancel: a released request reports nothing.
    boutiqueService_ = BoutiqueService::init();
    const Value known = UserDefaults::standard().objectForKey(kVersionDefaultsKey);
    boutiqueService_->setVersion(known.isMissing() ? Value(1) : known);
    boutiqueService_->asynchronousRequestWithDelegate(std::static_pointer_cast<HttpBaseServiceDelegate>(self()));
}

void BoutiqueViewController::showCachedReply() {
    if (!comicCache_) comicCache_ = ComicCache::shareComicCacheObj();
    const Value cached = comicCache_->loadLocalDataWithKey_fromFile(kCacheKey, cacheFilePath());
    if (cached.isMap()) parseJsonData(cached);
}

void BoutiqueViewController::parseJsonData(const Value& reply) {
    bannerInfoArray.clear();
    recommendInfoArray.clear();
    bottomBannerArray.clear();
    noticeArray.clear();
    freeArray.clear();

    const Value& returnData = reply["data"]["returnData"];
    const Value& items = returnData.isMap() ? returnData["dataList"] : Value::missing();
    if (items.isList()) {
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
                if (!comics.isList() || comics.empty() || !comics[0].isMap()) break;
                const Value& first = comics[0];
                auto free = freeLimitModel::init();
                // Only the first comic of the list is offered.
                free->imageUrl = first["cover"].isText() ? first["cover"].text() : std::string();
                free->descriptionStr = first["description"].isText() ? first["description"].text() : std::string();
                free->titleStr = item["title"].isText() ? item["title"].text() : std::string();
                const Value& id = first["comic_id"];
                free->comicID = id.isText() ? id.text() : id.isNumber() ? std::to_string(id.longLongValue()) : std::string();
                freeArray.push_back(std::move(free));
                break;
            }
            default:
                break;
            }
        }
    }
    initUIControls();
}

void BoutiqueViewController::initUIControls() {
    // The carousel, the blocks, the free-limit block and the activity slots are drawn from the lists
    // by the page's layout; until that exists the page shows its grey scroll view only.
}

void BoutiqueViewController::requestDidFinishWithService_andError(const std::shared_ptr<HttpBaseService>& service,
                                                                  const std::optional<HttpError>& error) {
    // The busy HUD of a pull-down closes on every outcome.
    if (auto app = AppDelegate::shared()) app->closeLumo();
    if (error) return;
    if (!std::dynamic_pointer_cast<BoutiqueService>(service) || !boutiqueService_) return;
    const Value& data = boutiqueService_->data();
    // A reply without its list of items would replace a good cached page with an empty one.
    const Value& returnData = data["data"]["returnData"];
    if (data["code"].intValue() == 1 && returnData.isMap() && returnData["dataList"].isList()) {
        const Value reply = data;  // the layout may replace the held request
        parseJsonData(reply);
        if (!comicCache_) comicCache_ = ComicCache::shareComicCacheObj();
        comicCache_->saveRequestData_WithKey_toFile(reply, kCacheKey, cacheFilePath());
    } else {
        // A refused or unreadable reply: the last good one is shown again.
        showCachedReply();
    }
}

// ===================== Pull-down refresh =====================

bool BoutiqueViewController::pulledDown() const { return scrollView && scrollView->contentOffset().y < 0; }

void BoutiqueViewController::initWithDownRefreshView() {
    if (!scrollView) return;  // the header lives in the scroll view, made when the view loads
    if (!pullDownRefreshView_) {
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
    // No footer: only pulls above the top reach the header, and not while it shows "no more".
    if (sv.contentOffset().y < 0 && pullDownRefreshView_ && pullDownRefreshView_->_showState() != 2)
        pullDownRefreshView_->zorRefreshScrollViewDidScroll(sv);
}

void BoutiqueViewController::scrollViewDidEndDragging_willDecelerate(ScrollView& sv, bool /*decelerate*/) {
    if (sv.contentOffset().y < 0 && pullDownRefreshView_ && pullDownRefreshView_->_showState() != 2)
        pullDownRefreshView_->zorRefreshScrollViewDidEndDragging(sv);
}

void BoutiqueViewController::scrollViewDidEndDecelerating(ScrollView& /*sv*/) {}

void BoutiqueViewController::zorRefreshTableHeaderDidTriggerRefresh(ZorRefreshTableHeaderView& /*view*/) {
    if (auto app = AppDelegate::shared()) app->showLumo(kRefreshText);
    if (!pulledDown()) return;
    std::weak_ptr<BoutiqueViewController> weak = self();
    performAfterDelay(self(), "beginRequestData", "", kRefreshDelay, [weak] {
        if (auto page = weak.lock()) page->beginRequestData();
    });
}

bool BoutiqueViewController::zorRefreshTableHeaderDataSourceIsLoading(ZorRefreshTableHeaderView& /*view*/) {
    return pulledDown() ? isPullDownRefresh_ : isPullUpRefresh_;
}

void BoutiqueViewController::beginRequestData() {
    sendRequest();
    doneWithRequest();
}

void BoutiqueViewController::doneWithRequest() {
    isPullUpRefresh_ = false;
    isPullDownRefresh_ = false;
    // The header closes as soon as the request is on its way; the busy HUD waits for the reply.
    if (pulledDown() && pullDownRefreshView_)
        pullDownRefreshView_->zorRefreshScrollViewDataSourceDidFinishedLoading_showState(*scrollView, 0);
}
