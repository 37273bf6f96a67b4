#pragma once
// The category page, fourth page of the book-city tab: a grid of category tiles, three to a row, each
// an icon with the category's name below it; a tile opens the paged comic list of its category.
//
// The page asks for the category list once, when it is made. The last renewed reply is kept as
// "CategoryInfo.plist" in the page's own cache directory, with one icon file per category; the
// reply's version (user default "categoryVersion") decides when both are renewed. Without a reply the
// page shows the stored copy, and without one the list of the application package.
//
// Main thread only, except the icon downloads: each runs on a global queue, sets its picture on the
// main queue (only while the tile still exists) and writes its file from the global queue. The page
// owns its request and cancels it when it goes away.
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "class/service/HttpBaseServiceDelegate.h"
#include "platform/foundation/Value.h"
#include "platform/uikit/Color.h"
#include "platform/uikit/ScrollView.h"
#include "platform/uikit/ViewController.h"

namespace platform {
class Button;
}  // namespace platform

class CategoryInfo1;
class GetCategoryInfoService;

class Kuv_Two_GetCategoryInfoViewController : public platform::ViewController,
                                              public HttpBaseServiceDelegate,
                                              public platform::ScrollViewDelegate {
public:
    static constexpr const char* kCacheDirectoryName = "categoryInfo";
    static constexpr const char* kCacheFileName = "CategoryInfo";  // ".plist" in the cache directory
    static constexpr const char* kVersionDefaultsKey = "categoryVersion";
    static constexpr const char* kPackageListName = "CategoryInfo1";  // ".conf" in the application package
    static constexpr const char* kPlaceholderImage = "recommend_activity_default";
    static constexpr const char* kSuccessMessage = "成功";
    static constexpr const char* kUnknownErrorText = "未知错误";
    static constexpr const char* kAlertTitle = "提示";
    static constexpr int32_t kSortVersion = 2;
    static constexpr long kFirstTileTag = 1000;
    // Room below the last tile for its caption and the tab bar.
    static constexpr double kBottomRoom = 77;

    // Makes the page, loads its view, gives it the frame and sends the category request.
    static std::shared_ptr<Kuv_Two_GetCategoryInfoViewController> initWithFrame(const platform::Rect& frame);
    ~Kuv_Two_GetCategoryInfoViewController() override;

    void viewDidLoad() override;

    // The cache directory ("categoryInfo" under the application cache root), made when missing.
    static std::string createCategoryCacheDir();
    // The stored copy of the last renewed reply, and the icon file of a category name ("" when the name
    // cannot be a file name in the cache directory).
    static std::string cacheFilePath();
    static std::string iconFilePath(const std::string& sortName);
    // The names of the categories of a comma-separated id list (a comic's themes), joined by spaces,
    // from the last category list seen (the stored copy, else the package's list); ids without a known
    // name are left out, entries that are names already are kept.
    static std::string categoryNamesOf(const std::string& ids);

    // Adds one tile and one caption per entry to the grid; with renew the icons are downloaded again,
    // otherwise they come from their files where these exist.
    void createCategoryViewInfoItem_WithChangeCache(const std::vector<std::shared_ptr<CategoryInfo1>>& list,
                                                    bool renew);
    // Opens the comic list of the tapped tile's category.
    void pushDetailVC(const std::shared_ptr<platform::Button>& tile);

    void requestDidFinishWithService_andError(const std::shared_ptr<HttpBaseService>& service,
                                              const std::optional<platform::HttpError>& error) override;

    // Six hexadecimal digits, optionally after "#" or "0X" (white space around ignored, either case),
    // as an opaque colour; anything else black.
    static platform::Color hexStringToColor(const std::string& text);

    const std::shared_ptr<GetCategoryInfoService>& getCategoryInfoService() const { return getCategoryInfoService_; }

    std::string cachePath;
    std::vector<std::shared_ptr<CategoryInfo1>> jsonArr;
    std::shared_ptr<platform::ScrollView> categoryScrollView_two;

private:
    std::shared_ptr<Kuv_Two_GetCategoryInfoViewController> self() {
        return std::static_pointer_cast<Kuv_Two_GetCategoryInfoViewController>(shared_from_this());
    }
    // Appends one record per category object of "data"."returnData"."rankinglist" (none when that is
    // no list).
    void appendCategories(const platform::Value& reply);
    // Fills the grid and sets the content height below its last tile.
    void buildGrid(bool renew);
    // The stored copy, else (none or unreadable) the package list.
    static platform::Value fallbackReply();
    // A reply that may replace the stored copy: "成功" with at least one category.
    static bool usableReply(const platform::Value& reply);
    // Stores a usable reply when its version is newer than the stored one (or none is stored); answers
    // whether it did (the icons are then fetched again).
    static bool renewStoredCopy(const platform::Value& reply);
    // Fetches the icon on a global queue; a picture is shown on the tile and written to its file.
    static void downloadIcon(const std::shared_ptr<platform::Button>& tile, const std::string& url,
                             const std::string& iconPath);

    std::shared_ptr<GetCategoryInfoService> getCategoryInfoService_;
};
