/*
 * Shows the comic categories as a scrolling grid of picture tiles, three to a row, and opens a
 * category's comic list when its tile is tapped. Creating the page loads its view and sends one
 * request; the reply, or the stored or packaged list in its place, fills jsonArr, and the grid is
 * then built from it. A tile's tag is its position in jsonArr plus kFirstTileTag, so the tap
 * handler finds the category by subtraction and the two must stay in step. Icons come from disk or
 * from background downloads. Category names also go into a process-wide map that turns ids into
 * names without a page.
 */
#include "class/bookcity/Kuv_Two_GetCategoryInfoViewController.h"

#include <cctype>
#include "class/store/ShelfSession.h"
#include <cstdlib>
#include <map>
#include <set>

#include "class/bookcity/ComicListViewController.h"
#include "class/common/Utility.h"
#include "class/model/CategoryInfo1.h"
#include "class/service/GetCategoryInfoService.h"
#include "class/store/StoredReply.h"
#include "class/common/AppServices.h"
#include "platform/foundation/Dispatch.h"
#include "platform/foundation/Files.h"
#include "platform/foundation/RunLoop.h"
#include "platform/foundation/Text.h"
#include "platform/foundation/UserDefaults.h"
#include "platform/media/Image.h"
#include "platform/net/HttpClient.h"
#include "platform/uikit/Button.h"
#include "platform/uikit/Label.h"
#include "platform/uikit/NameLabel.h"
#include "platform/uikit/NavigationController.h"
#include "platform/uikit/TabBarController.h"

using namespace platform;

namespace {

// Room of the tab's title bar above the grid.
constexpr double kTopRoom = 64;
// Tiles: three to a row.
constexpr int kColumns = 3;
// Tile i sits at column i % 3 and row i / 3: tile 4 is at x = 104 + 11 = 115, y = 105 + 10 = 115.
// The steps include the tile itself, so columns are 14 apart and rows 30.
constexpr double kTileLeft = 11, kTileTop = 10, kColumnStep = 104, kRowStep = 105;
constexpr double kTileWidth = 90, kTileHeight = 75;
// The gap and caption take 25 of the 30 points between two rows; a taller caption or a wider gap
// needs a larger kRowStep, or captions run into the next row.
constexpr double kCaptionGap = 5, kCaptionHeight = 20, kCaptionFontSize = 13;
// Only holds until the first grid is built; buildGrid replaces it with the height the tiles need.
constexpr double kInitialContentHeight = 800;

Color pageGrey() { return Color::rgb255(242, 242, 242); }

}  // namespace

// Builds the page in a factory because loading the view and sending the request both need a shared
// pointer to the page, which does not exist yet inside a constructor.
std::shared_ptr<Kuv_Two_GetCategoryInfoViewController> Kuv_Two_GetCategoryInfoViewController::initWithFrame(
    const Rect& frame) {
    auto page = std::make_shared<Kuv_Two_GetCategoryInfoViewController>();
    // The grid is sized on the view as it loads, before the page's own frame is applied.
    page->view()->setFrame(frame);
    page->getCategoryInfoService_ = GetCategoryInfoService::init();
    // The version and login state belong to the request, so they are set before it is sent two
    // lines below.
    page->getCategoryInfoService_->sortVersion = kSortVersion;
    page->getCategoryInfoService_->setLogin(loginInUse());
    page->getCategoryInfoService_->asynchronousRequestWithDelegate(
        std::static_pointer_cast<HttpBaseServiceDelegate>(page));
    page->cachePath = createCategoryCacheDir();
    page->jsonArr.clear();
    return page;
}

Kuv_Two_GetCategoryInfoViewController::~Kuv_Two_GetCategoryInfoViewController() {
    // The request can outlast the page's interest in it, so it ends here. Icon downloads need no
    // such step: they hold no page and reach their tile through a weak pointer.
    if (getCategoryInfoService_) getCategoryInfoService_->cancelRequest();
}

// Prepares an empty scroll view; no tiles exist until the reply is settled, and buildGrid and the
// tile builder do nothing without this view.
void Kuv_Two_GetCategoryInfoViewController::viewDidLoad() {
    const Rect bounds = view()->bounds();
    categoryScrollView_two = ScrollView::create(Rect(0, 0, bounds.size.width, bounds.size.height - kTopRoom));
    categoryScrollView_two->setDelegate(std::static_pointer_cast<ScrollViewDelegate>(self()));
    categoryScrollView_two->setPagingEnabled(false);
    categoryScrollView_two->setShowsHorizontalScrollIndicator(false);
    categoryScrollView_two->setBounces(false);
    categoryScrollView_two->setContentSize(Size(bounds.size.width, kInitialContentHeight));
    view()->addSubview(categoryScrollView_two);
    view()->setBackgroundColor(pageGrey());
}

// Makes the directory on demand and returns its path without a trailing slash. Every path builder
// goes through here, so a cache directory removed while the app runs is made again before the next
// write.
std::string Kuv_Two_GetCategoryInfoViewController::createCategoryCacheDir() {
    // The application cache root ends in a slash.
    const std::string dir = Utility::appCacheDirectory() + kCacheDirectoryName;
    if (!files::isDirectory(dir)) files::makeDirectories(dir);
    return dir;
}

std::string Kuv_Two_GetCategoryInfoViewController::cacheFilePath() {
    return createCategoryCacheDir() + "/" + kCacheFileName + ".plist";
}

std::string Kuv_Two_GetCategoryInfoViewController::iconFilePath(const std::string& sortName) {
    // The name comes from the server: one that could reach outside the directory gets no file.
    return files::joinId(createCategoryCacheDir(), sortName, ".png").value_or(std::string());
}

// ===================== Reply =====================

void Kuv_Two_GetCategoryInfoViewController::requestDidFinishWithService_andError(
    const std::shared_ptr<HttpBaseService>& service, const std::optional<HttpError>& error) {
    if (!service || service != getCategoryInfoService_) return;
    // Held by value: the reply is stored below while the request object stays the page's. A failed,
    // refused or unreadable reply shows the stored copy (else the package's list) and replaces nothing.
    std::optional<Value> reply;
    if (!error) reply = getCategoryInfoService_->data();
    // Set only by the storing step, so it stays false for a failed or unusable reply and for one
    // no newer than the stored copy. True makes the grid skip the icon files on disk and download
    // them afresh.
    bool renew = false;
    const auto outcome = StoredReply<Value>::settle(
        std::move(reply), &Kuv_Two_GetCategoryInfoViewController::usableReply,
        [&renew](const Value& usable) { renew = renewStoredCopy(usable); },
        [] { return std::optional<Value>(fallbackReply()); });
    // With nothing to show at all, the empty Value has no list, so no category is added and the
    // grid is built without tiles.
    appendCategories(outcome.shown.value_or(Value()));
    buildGrid(renew);
}

// Accepts a reply only if it carries the success message and a list with at least one map in it.
// Single entries that are not maps do not spoil a reply; appendCategories skips them.
bool Kuv_Two_GetCategoryInfoViewController::usableReply(const Value& reply) {
    const Value& message = reply["data"]["message"];
    if (!message.isText() || message.text() != kSuccessMessage) return false;
    // A grid without a single category is no list to show or keep.
    const Value& list = reply["data"]["returnData"]["rankinglist"];
    if (!list.isList()) return false;
    for (const Value& item : list.items())
        if (item.isMap()) return true;
    return false;
}

// Returns true only when the new list is on disk and its version recorded. With version 7 stored,
// a reply of version 7 or lower changes nothing and one of version 8 replaces the copy; a stored 0
// counts as no copy, so whatever version arrives is written.
bool Kuv_Two_GetCategoryInfoViewController::renewStoredCopy(const Value& reply) {
    // The copy and its icons are renewed only for a newer list (or when none is stored).
    const int64_t replyVersion = reply["data"]["returnData"]["version"].intValue();
    UserDefaults& defaults = UserDefaults::standard();
    const int64_t storedVersion = defaults.integerForKey(kVersionDefaultsKey);
    if (storedVersion != 0 && replyVersion <= storedVersion) return false;
    // The copy first: a version stored without its list would keep the list from ever being renewed.
    if (!files::writeAtomic(cacheFilePath(), reply.toJSON(true), 0644, false)) return false;
    defaults.setInteger(replyVersion, kVersionDefaultsKey);
    defaults.synchronize();
    return true;
}

namespace {
// Category names by id, read once from the stored list and renewed with every list the page receives.
std::map<int64_t, std::string>& knownNames() {
    // One map for the whole process, shared by all pages and by categoryNamesOf. Entries are added
    // or overwritten but not removed, so an id missing from a newer list keeps its last name.
    static std::map<int64_t, std::string> names;
    return names;
}
void learnNames(const Value& reply) {
    const Value& list = reply["data"]["returnData"]["rankinglist"];
    if (!list.isList()) return;
    for (const Value& item : list.items())
        if (item.isMap() && item["sortName"].isText() && !item["sortName"].text().empty())
            knownNames()[item["sortId"].intValue()] = item["sortName"].text();
}
}  // namespace

// Turns a comma-separated list of ids into names joined by spaces, dropping repeats and numbers
// without a known name. If 3 is "A" and 7 is "B", then "3,7,3,x" gives "A B x".
std::string Kuv_Two_GetCategoryInfoViewController::categoryNamesOf(const std::string& ids) {
    // The names may be asked for before a page has had a reply, so the stored or packaged list is
    // read first. While that yields no names, each call tries again.
    if (knownNames().empty()) learnNames(fallbackReply());
    std::string out;
    std::set<std::string> named;
    size_t start = 0;
    // The <= lets the empty piece after a closing comma, or an empty string, take one last pass;
    // the last piece sets start to size + 1, which ends the loop.
    while (start <= ids.size()) {
        size_t end = ids.find(',', start);
        if (end == std::string::npos) end = ids.size();
        const std::string id = ids.substr(start, end - start);
        char* tail = nullptr;
        const long long n = id.empty() ? 0 : std::strtoll(id.c_str(), &tail, 10);
        std::string name;
        // The whole piece must be a number to count as an id: for "12a" the tail stops at "a" and
        // the piece is taken as a name. An empty piece leaves tail null, takes the same branch and
        // is dropped as an empty name.
        if (tail && *tail == '\0') {
            auto it = knownNames().find(n);
            if (it != knownNames().end()) name = it->second;
        } else {
            name = id;  // a name already
        }
        // The set's insert tells whether the name is new, so two ids with the same name show it
        // once, in the place of the first.
        if (!name.empty() && named.insert(name).second) out += (out.empty() ? "" : " ") + name;
        start = end + 1;
    }
    return out;
}

// Adds to jsonArr rather than replacing it, and must run before buildGrid, which reads the result.
// Entries that are not maps are left out before they take a position, so tile tags follow the kept
// entries only.
void Kuv_Two_GetCategoryInfoViewController::appendCategories(const Value& reply) {
    learnNames(reply);
    const Value& returnData = reply["data"]["returnData"];
    const Value& list = returnData.isMap() ? returnData["rankinglist"] : Value::missing();
    if (!list.isList()) return;
    for (const Value& item : list.items()) {
        if (!item.isMap()) continue;
        auto info = CategoryInfo1::init();
        info->updateInfo(item);
        jsonArr.push_back(std::move(info));
    }
}

// Tries the stored copy first, then the list in the package, and returns a missing value if
// neither can be read. The stored copy need only parse to a map here, since it passed usableReply
// before it was written.
Value Kuv_Two_GetCategoryInfoViewController::fallbackReply() {
    const std::string stored = cacheFilePath();
    if (files::exists(stored)) {
        if (auto text = files::read(stored)) {
            Value copy = Value::parseJSON(*text);
            if (copy.isMap()) return copy;
        }
        // A damaged copy is passed over for the package list rather than leaving the page empty.
    }
    const std::string packaged = Bundle::pathForResource(kPackageListName, "conf");
    if (packaged.empty()) return Value::missing();
    auto text = files::read(packaged);
    return text ? Value::parseJSON(*text) : Value::missing();
}

void Kuv_Two_GetCategoryInfoViewController::buildGrid(bool renew) {
    createCategoryViewInfoItem_WithChangeCache(jsonArr, renew);
    if (!categoryScrollView_two) return;
    // The last tile's bottom; with no tiles there is none, and only the bottom room remains.
    double bottom = 0;
    // Tags run without gaps from kFirstTileTag, so with 7 categories the last tile has
    // kFirstTileTag + 6.
    const long lastTag = kFirstTileTag - 1 + long(jsonArr.size());
    if (!jsonArr.empty()) {
        if (auto last = categoryScrollView_two->viewWithTag(lastTag)) bottom = last->frame().maxY();
    }
    Size size = categoryScrollView_two->contentSize();
    // For 7 categories the last tile is in row 2, at y = 2 * 105 + 10 = 220, and ends at 295. Its
    // caption, 25 points further down, is not part of that figure and has to fit in kBottomRoom.
    size.height = bottom + kBottomRoom;
    categoryScrollView_two->setContentSize(size);
}

// ===================== Grid =====================

void Kuv_Two_GetCategoryInfoViewController::createCategoryViewInfoItem_WithChangeCache(
    const std::vector<std::shared_ptr<CategoryInfo1>>& list, bool renew) {
    if (!categoryScrollView_two) return;
    // The tap closure is kept by a tile inside the page's own view, so a strong pointer in it
    // would keep the page alive for good.
    std::weak_ptr<Kuv_Two_GetCategoryInfoViewController> weak = self();
    for (size_t i = 0; i < list.size(); ++i) {
        const auto& info = list[i];
        if (!info) continue;
        const Rect frame(double(i % kColumns) * kColumnStep + kTileLeft, double(i / kColumns) * kRowStep + kTileTop,
                         kTileWidth, kTileHeight);
        auto tile = Button::buttonWithType(ButtonType::Custom);
        tile->layer().borderWidth = 1;
        tile->layer().borderColor = Color::rgb255(200, 200, 200);
        // The tag uses the list position i, not a count of tiles made, so a skipped null entry
        // leaves a hole in the grid but later tiles still open their own category.
        tile->setTag(kFirstTileTag + long(i));
        tile->setBackgroundImage(Image::named(kPlaceholderImage), kControlStateNormal);
        tile->setFrame(frame);
        tile->addTarget(self(), [weak](Control& sender) {
            auto page = weak.lock();
            if (!page) return;
            page->pushDetailVC(std::dynamic_pointer_cast<Button>(sender.shared_from_this()));
        }, kControlEventTouchUpInside);
        categoryScrollView_two->addSubview(tile);

        const std::string iconPath = iconFilePath(info->sortName);
        bool shown = false;
        // An empty path means the name was refused as a file name: the icon is then neither read
        // from disk nor saved, but is still downloaded and shown.
        if (!renew && !iconPath.empty() && files::exists(iconPath)) {
            if (auto bytes = files::read(iconPath)) {
                if (auto picture = Image::decode(*bytes)) {
                    tile->setBackgroundImage(std::const_pointer_cast<Image>(picture), kControlStateNormal);
                    shown = true;
                }
            }
            // A file that makes no picture is fetched again, as a missing one is.
        }
        // The tile keeps the placeholder until the download arrives, or for good if it fails.
        if (!shown) downloadIcon(tile, info->cover, iconPath);

        // The category's name under its picture opens it as the picture does.
        auto caption = NameLabel::create(Rect(frame.origin.x, frame.maxY() + kCaptionGap, frame.size.width, kCaptionHeight), tile);
        caption->setTextAlignment(TextAlignment::Center);
        caption->setText(info->sortName);
        caption->setFont(Font::systemFont(kCaptionFontSize));
        caption->setBackgroundColor(pageGrey());
        caption->setTextColor(Utility::colorWithHexString("333333"));
        categoryScrollView_two->addSubview(caption);
    }
}

void Kuv_Two_GetCategoryInfoViewController::downloadIcon(const std::shared_ptr<Button>& tile, const std::string& url,
                                                         const std::string& iconPath) {
    if (url.empty()) return;
    // The tile is held weakly: views are released on the main thread only.
    std::weak_ptr<Button> weakTile = tile;
    // The request blocks its thread, so fetching, decoding and writing run in the background, and
    // only setting the picture goes back to the main thread.
    dispatchGlobal([weakTile, url, iconPath] {
        const HttpResult result = HttpClient::sendSync(HttpRequest::get(url));
        if (!result.ok() || result.response.status < 200 || result.response.status >= 300) return;
        auto picture = Image::decode(result.response.body);
        // Bytes that make no picture (an error page) are neither shown nor kept.
        if (!picture) return;
        dispatchMain([weakTile, picture] {
            if (auto t = weakTile.lock()) t->setBackgroundImage(std::const_pointer_cast<Image>(picture), kControlStateNormal);
        });
        // Written even when the tile is already gone, so the next grid finds the icon on disk.
        if (!iconPath.empty()) files::writeAtomic(iconPath, result.response.body, 0644, false);
    });
}

// ===================== Tap =====================

void Kuv_Two_GetCategoryInfoViewController::pushDetailVC(const std::shared_ptr<Button>& tile) {
    if (jsonArr.empty()) {
        // The page answers no button of this alert.
        Utility::requestAlertMessage_withTtle_withDelegate(std::string(kUnknownErrorText), std::string(kAlertTitle), {});
        return;
    }
    if (!tile) return;
    // A tag below kFirstTileTag or past the end of jsonArr gives an index out of range and the tap
    // is ignored.
    const long index = tile->tag() - kFirstTileTag;
    if (index < 0 || size_t(index) >= jsonArr.size() || !jsonArr[size_t(index)]) return;
    const CategoryInfo1& info = *jsonArr[size_t(index)];

    // The category's argName and argValue become the list's filter, with the number passed as
    // text; its name is only the title.
    auto list = ComicListViewController::initWithTitle_ArgName_ArgValue(info.sortName, info.argName,
                                                                         std::to_string(info.argValue));
    list->setIsShowRank(false);
    list->setIsCategory(true);
    auto app = AppServices::shared();
    if (!app) return;
    if (app->v11()) app->v11()->pushViewController(list, true);
    if (app->taviTabBarController()) app->taviTabBarController()->hideTabBar(true, true);
}

// ===================== Colours =====================

Color Kuv_Two_GetCategoryInfoViewController::hexStringToColor(const std::string& hex) {
    std::string s = text::toUpper(text::trim(hex));
    if (s.size() < 6) return Color::black();
    if (s.rfind("0X", 0) == 0) s = s.substr(2);
    else if (s.rfind('#', 0) == 0) s = s.substr(1);
    // Checked again after the prefix is cut: "0x1234" passes the first test with six characters
    // but has only four digits left.
    if (s.size() != 6) return Color::black();
    int parts[3];
    for (int p = 0; p < 3; ++p) {
        int value = 0;
        for (int d = 0; d < 2; ++d) {
            const char c = s[size_t(p * 2 + d)];
            if (!std::isxdigit(static_cast<unsigned char>(c))) return Color::black();
            // Letters are upper case by now, so 'A' to 'F' map to 10 to 15; "80" becomes 8 * 16 +
            // 0 = 128.
            value = value * 16 + (std::isdigit(static_cast<unsigned char>(c)) ? c - '0' : c - 'A' + 10);
        }
        parts[p] = value;
    }
    return Color::rgb255(parts[0], parts[1], parts[2]);
}
