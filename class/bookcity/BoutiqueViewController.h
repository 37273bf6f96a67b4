#pragma once
// The boutique page, first page of the book-city tab: the service's editorial front page (carousel
// banners, recommendation blocks, a free-for-a-limited-time comic, activity slots). The page shows the
// cached copy of the last good reply at once, asks the service for a new one and keeps it when its
// "code" is 1; a pull-down on its scroll view asks again.
//
// The page holds one request at a time; a pull-down replaces it (the old one is released and reports
// nothing) and the page cancels the held one when it goes away. Main thread only.
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "class/common/ZorRefreshTableHeaderView.h"
#include "class/service/HttpBaseServiceDelegate.h"
#include "class/common/OwnedBusyHUDs.h"
#include "platform/foundation/Value.h"
#include "platform/uikit/ImageCarousel.h"
#include "platform/uikit/ScrollView.h"
#include "platform/uikit/ViewController.h"

namespace platform {
class Button;
class Label;
class View;
}  // namespace platform

class BannerInfo;
class BoutiqueService;
class ComicCache;
class NoticeInfo;
class RecommendInfo;
class freeLimitModel;

class BoutiqueViewController : public platform::ViewController,
                               public HttpBaseServiceDelegate,
                               public ZorRefreshTableHeaderDelegate,
                               public platform::ScrollViewDelegate,
                               public platform::ImageCarouselDelegate {
public:
    static constexpr const char* kCacheKey = "Recommend";
    static constexpr const char* kCacheFileName = "Recommend.txt";
    static constexpr const char* kVersionDefaultsKey = "BoutiqueVersion";
    static constexpr const char* kRefreshText = "正在加载";
    static constexpr double kRefreshDelay = 0.5;
    static constexpr double kHeaderHeight = 65;
    // Item kinds of the reply's "dataList".
    static constexpr int kItemRecommend = 0;
    static constexpr int kItemActivity = 1;
    static constexpr int kItemGallery = 2;
    static constexpr int kItemFreeLimit = 3;
    // Layout: activity slot i carries the tag kActivityTagBase + i.
    static constexpr long kActivityTagBase = 88888;
    static constexpr int kActivitySlotCount = 4;
    static constexpr double kFreeLimitHeight = 182;
    static constexpr double kActivityRoom = 173;  // the separator and two rows of slots below it
    static constexpr double kCarouselInterval = 5;
    static constexpr const char* kCarouselClickEvent = "comic_recommend_focus_click";

    // Makes the page and loads its view at once (the cached reply is shown and the request sent); the
    // text is not used.
    static std::shared_ptr<BoutiqueViewController> initWithFrame_Text(const platform::Rect& frame,
                                                                     const std::string& text);
    ~BoutiqueViewController() override;

    void viewDidLoad() override;

    // Refills the five lists from a reply (parts of the wrong kind add nothing), then lays out.
    void parseJsonData(const platform::Value& reply);
    // A reply that may replace the stored copy: handled ("code" 1) with its list of items.
    static bool usableReply(const platform::Value& reply);
    // Lays the page out from the lists: the carousel, the blocks (the free-limit block before the third),
    // the activity separator and slots; the previous pass's carousel, blocks, free-limit block and
    // separator go, the activity slots are moved and kept.
    void initUIControls();
    void initCarouselView();
    // The free-limit block at y in the parent; none when there is no free comic.
    std::shared_ptr<platform::View> freeLimitView_hight(const std::shared_ptr<platform::View>& parent, float y);
    // The separator and the four activity slots from y on (the block count is not used).
    void initActivity_andStartY(int32_t blockCount, double y);
    void freePushView();
    void bottomBannerPressed(platform::Button& slot);
    // Follows a banner's link: comic list, detail page, topic or other web page, system browser or the
    // daily sign-in page; unknown links do nothing.
    void pushOtherViewControllerWithBannerInfo(const std::shared_ptr<BannerInfo>& banner);

    void imageCarousel_loadImageForSlot(platform::ImageCarousel& carousel, platform::ImageView& slot,
                                        size_t index) override;
    void imageCarousel_didTapSlot(platform::ImageCarousel& carousel, size_t index) override;

    void requestDidFinishWithService_andError(const std::shared_ptr<HttpBaseService>& service,
                                              const std::optional<platform::HttpError>& error) override;

    // Pull-down refresh.
    void initWithDownRefreshView();
    void beginRequestData();
    void doneWithRequest();
    void zorRefreshTableHeaderDidTriggerRefresh(ZorRefreshTableHeaderView& view) override;
    bool zorRefreshTableHeaderDataSourceIsLoading(ZorRefreshTableHeaderView& view) override;

    void scrollViewDidScroll(platform::ScrollView& scrollView) override;
    void scrollViewDidEndDragging_willDecelerate(platform::ScrollView& scrollView, bool decelerate) override;
    void scrollViewDidEndDecelerating(platform::ScrollView& scrollView) override;

    // The cache file of the last reply with "code" 1, in the book-city cache directory.
    static std::string cacheFilePath();

    const std::shared_ptr<BoutiqueService>& boutiqueService() const { return boutiqueService_; }
    const std::shared_ptr<ZorRefreshTableHeaderView>& pullDownRefreshView() const { return pullDownRefreshView_; }
    bool isPullDownRefresh() const { return isPullDownRefresh_; }
    bool isPullUpRefresh() const { return isPullUpRefresh_; }
    // The separator above the activity slots (null before the first layout).
    const std::shared_ptr<platform::View>& activityLine() const { return activityLine_; }

    std::shared_ptr<platform::ScrollView> scrollView;
    std::shared_ptr<platform::ImageCarousel> carouselView;
    std::vector<std::string> imageURLs;
    std::vector<std::shared_ptr<BannerInfo>> bannerInfoArray;
    std::vector<std::shared_ptr<RecommendInfo>> recommendInfoArray;
    std::vector<std::shared_ptr<BannerInfo>> bottomBannerArray;
    std::vector<std::shared_ptr<NoticeInfo>> noticeArray;
    std::vector<std::shared_ptr<freeLimitModel>> freeArray;
    std::shared_ptr<platform::View> freeView;
    std::shared_ptr<platform::Label> noticeItem1, noticeItem2;

private:
    // The busy HUDs of its requests, closed with the screen when it goes before their replies.
    OwnedBusyHUDs busyHUDs_;
    std::shared_ptr<BoutiqueViewController> self() {
        return std::static_pointer_cast<BoutiqueViewController>(shared_from_this());
    }
    // A new request with the known layout version, sent in the background; it replaces the held one.
    void sendRequest();
    // The cached reply, when there is one, refills the page.
    void showCachedReply();
    bool pulledDown() const;
    // The separator above the activity slots, made by each pass.
    std::shared_ptr<platform::View> activityLine_;

    int64_t noticeItemIndex_ = 0;
    std::shared_ptr<ComicCache> comicCache_;
    bool isRolling_ = false;
    std::shared_ptr<ZorRefreshTableHeaderView> pullDownRefreshView_;
    std::shared_ptr<ZorRefreshTableHeaderView> pullUpRefreshView_;
    bool isPullDownRefresh_ = false;
    bool isPullUpRefresh_ = false;
    std::shared_ptr<BoutiqueService> boutiqueService_;
};
