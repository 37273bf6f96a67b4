// The category page against the fake service: the category records, the request, the grid of tiles
// and captions, the stored copy and icons renewed by the reply's version, the fallbacks without a reply
// (stored copy, package list), refused replies and a tile opening its category's comic list.
#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <vector>

#include "class/bookcity/ComicListViewController.h"
#include "class/bookcity/Kuv_Two_GetCategoryInfoViewController.h"
#include "class/model/CategoryInfo1.h"
#include "class/service/GetCategoryInfoService.h"
#include "platform/foundation/Files.h"
#include "platform/foundation/UserDefaults.h"
#include "platform/media/Image.h"
#include "platform/net/HttpClient.h"
#include "platform/uikit/Button.h"
#include "platform/uikit/Label.h"
#include "platform/uikit/ProgressHUD.h"
#include "platform/uikit/Screen.h"
#include "platform/uikit/TabBarController.h"
#include "platform/window/ScreenInput.h"
#include "tests/class/detail/DetailTestSupport.h"
#include "tests/support/LayoutCheck.h"
#include "tests/support/ViewSearch.h"

using platform::Rect;
using platform::Value;
using Page = Kuv_Two_GetCategoryInfoViewController;

namespace {

constexpr const char* kSortPath = "/v3/app/ios/phone/sort/list";
constexpr const char* kIconPrefix = "/icon/";

// Puts the page under test into the window that DetailTest provides and serves both the category
// list and its icons from the fake service. A test sets sortReply, and a stored copy or version if
// it needs one, before open(), and calls settleIcons() before it judges downloaded pictures or
// icon files.
class CategoryPageTest : public detailtest::DetailTest {
protected:
    void SetUp() override {
        DetailTest::SetUp();
        tabs = platform::TabBarController::create();
        // The application object gets the tab bar and the navigation stack because a tapped tile
        // hides the one and pushes the comic list on the other.
        app->setTaviTabBarController(tabs);
        app->setV11(nav);
        // 20 pixels wide: showsIcon() takes that width as the mark of a downloaded picture, and
        // the icon files are compared with these bytes.
        iconBytes = platform::Image::solidColor(20, 20, platform::Color8{10, 20, 30, 255})->pngData();
        // Looks sortReply up at each request, so a test can assign a new reply between two open()
        // calls without registering the path again.
        service.on("GET", kSortPath, [this](const kuvtest::RecordedRequest&) { return sortReply.get()(); });
        service.onPrefix("GET", kIconPrefix, [this](const kuvtest::RecordedRequest& r) {
            // Counted before the reply is chosen, so a failed icon counts as a request too.
            ++iconRequests;
            if (r.path.find("broken") != std::string::npos)
                return kuvtest::Reply::text("<html>not found</html>", 404, "text/html");
            return kuvtest::Reply::text(iconBytes, 200, "image/png");
        });
    }
    // Releases the page first and then waits out transfers still running, so that their handlers
    // do not run into a fixture that is half torn down. The base TearDown comes last, mirroring
    // SetUp.
    void TearDown() override {
        category.reset();
        settle();
        platform::HttpClient::waitUntilIdle(5.0);
        // NoReplyAndNoPackageListLeaveAnEmptyGrid points the bundle at a folder of its own; the
        // setting is static and would otherwise carry over to the next test.
        platform::Bundle::setResourcesPath("");
        tabs.reset();
        DetailTest::TearDown();
    }

    // argValue is a Value so that a caller can remove or vary it freely. sortId is 9 throughout,
    // so the tests tell categories apart by name and argValue.
    Value categoryJson(const std::string& name, Value argValue, const std::string& icon) const {
        return Value::map({{"sortId", 9},
                           {"sortName", name},
                           {"cover", service.baseURL() + kIconPrefix + icon + ".png"},
                           {"argName", "cate"},
                           {"argValue", std::move(argValue)},
                           {"argCon", 0}});
    }
    // Wraps a list in the reply's envelope, with version and rankinglist under data.returnData.
    // The refused reply further down is made by passing another message, while code and stateCode
    // both stay 1.
    Value replyWith(Value list, Value version, const char* message = "成功") const {
        return Value::map({{"code", 1},
                           {"data", Value::map({{"stateCode", 1},
                                                {"message", message},
                                                {"returnData", Value::map({{"version", std::move(version)},
                                                                           {"rankinglist", std::move(list)}})}})}});
    }
    // Record i is named 分类i and carries argValue i + 1 and the icon ci.png: categories(2) gives
    // 分类0 with 1 and 分类1 with 2. The names differ, so each category gets an icon file of its own.
    Value categories(int n) const {
        Value list = Value::list();
        for (int i = 0; i < n; ++i)
            list.push(categoryJson("分类" + std::to_string(i), i + 1, "c" + std::to_string(i)));
        return list;
    }

    // Makes the page and waits until its request's outcome has reached it.
    void open() {
        // A failing ASSERT_TRUE below returns from open() alone, and the calling test goes on to
        // its own checks. Icon downloads may still be running on return.
        category = Page::initWithFrame(Rect(0, 0, 320, 456));
        window->addSubview(category->view());
        ASSERT_TRUE(runUntil([&] {
            return category->getCategoryInfoService() && category->getCategoryInfoService()->runningTransferCount() == 0;
        }));
        // The end of the transfer may leave its handling queued on the main run loop; running it
        // here gets the grid built before the test looks.
        platform::RunLoop::main().runPending();
    }
    // Tiles are found by tag, kFirstTileTag plus the index in the category list. The page looks up
    // the category of a tapped tile by the same tag.
    std::shared_ptr<platform::Button> tile(size_t i) const {
        return category->categoryScrollView_two->viewWithTagAs<platform::Button>(Page::kFirstTileTag + long(i));
    }
    std::vector<std::string> captions() const {
        std::vector<std::string> out;
        for (const auto& v : category->categoryScrollView_two->subviews())
            if (auto l = std::dynamic_pointer_cast<platform::Label>(v)) out.push_back(l->text());
        return out;
    }
    size_t tileCount() const {
        size_t n = 0;
        // The comparison adds 0 or 1. Captions are subviews too, so the count is right only while
        // their tags stay below kFirstTileTag.
        for (const auto& v : category->categoryScrollView_two->subviews()) n += v->tag() >= Page::kFirstTileTag;
        return n;
    }
    // Checks name and width: the placeholder has a known name and iconBytes is 20 pixels wide, so
    // neither a tile without a picture nor the placeholder passes.
    bool showsIcon(size_t i) const {
        auto t = tile(i);
        auto picture = t ? t->backgroundImageForState(platform::kControlStateNormal) : nullptr;
        return picture && picture->name() != Page::kPlaceholderImage && picture->pixelWidth() == 20;
    }
    bool showsPlaceholder(size_t i) const {
        auto t = tile(i);
        auto picture = t ? t->backgroundImageForState(platform::kControlStateNormal) : nullptr;
        return picture && picture->name() == Page::kPlaceholderImage;
    }
    // Waits for every icon download (they run on global queues) and their pictures on the main queue.
    void settleIcons() {
        // The order matters: the first settle() gives queued downloads the chance to start, the
        // wait sees them end, and the second settle() lets the main queue put the pictures on the
        // tiles. Without the second, a tile could still show the placeholder.
        settle();
        platform::HttpClient::waitUntilIdle(5.0);
        settle();
    }
    void writeStoredCopy(const Value& reply) {
        ASSERT_TRUE(platform::files::writeAtomic(Page::cacheFilePath(), reply.toJSON()));
    }
    Value storedCopy() const {
        auto text = platform::files::read(Page::cacheFilePath());
        return text ? Value::parseJSON(*text) : Value::missing();
    }
    // Reads 0 when no version is stored, so a first start and a stored 0 look alike here.
    int64_t storedVersion() const { return platform::UserDefaults::standard().integerForKey(Page::kVersionDefaultsKey); }

    // Held in Shared because the test assigns it while the service's threads read it. The default
    // has version 2 and seven categories: two full rows of three and a third row with one tile.
    kuvtest::Shared<std::function<kuvtest::Reply()>> sortReply{[this] {
        return kuvtest::Reply::json(replyWith(categories(7), 2).toJSON());
    }};
    std::string iconBytes;
    std::atomic<int> iconRequests{0};
    std::shared_ptr<platform::TabBarController> tabs;
    std::shared_ptr<Page> category;
};

// Needs no page or service, since updateInfo() is fed maps directly. Integers may arrive as
// numbers or as text, while a text field accepts text alone.
TEST(CategoryRecordTest, UpdateInfoReadsIntegersAndTexts) {
    struct Case {
        Value map;
        int32_t sortID, argCon, argValue;
        std::string sortName, cover, argName;
    };
    const std::vector<Case> cases = {
        {Value::map({{"sortId", 3}, {"argCon", "2"}, {"argValue", "12"}, {"sortName", "热血"}, {"cover", "http://x/i.jpg"},
                     {"argName", "cate"}}),
         3, 2, 12, "热血", "http://x/i.jpg", "cate"},
        // Numbers, nulls and absent values give empty texts; absent integers 0.
        {Value::map({{"sortName", 5}, {"cover", Value::null()}, {"argName", 1.5}}), 0, 0, 0, "", "", ""},
        {Value::map({}), 0, 0, 0, "", "", ""},
    };
    for (const auto& c : cases) {
        auto info = CategoryInfo1::init();
        // Set beforehand so that the second and third records show that updateInfo() empties an
        // old text when the new value is absent or no text, instead of keeping it.
        info->sortName = "旧";
        info->updateInfo(c.map);
        EXPECT_EQ(info->sortID, c.sortID) << c.map.toJSON();
        EXPECT_EQ(info->argCon, c.argCon) << c.map.toJSON();
        EXPECT_EQ(info->argValue, c.argValue) << c.map.toJSON();
        EXPECT_EQ(info->sortName, c.sortName) << c.map.toJSON();
        EXPECT_EQ(info->cover, c.cover) << c.map.toJSON();
        EXPECT_EQ(info->argName, c.argName) << c.map.toJSON();
    }
}

// Accepted are six hex digits, bare or after # or 0x, in either letter case and with spaces around
// them. A wrong length or a character that is no hex digit gives opaque black.
TEST(CategoryColourTest, HexStringToColorReadsSixDigitsElseBlack) {
    struct Case {
        const char* text;
        int r, g, b;
    };
    // ff8000 splits into ff, 80 and 00, that is 255, 128 and 0.
    const std::vector<Case> cases = {
        {"ff8000", 255, 128, 0}, {"#0A0b0C", 10, 11, 12}, {" 0X333333 ", 51, 51, 51}, {"0xfFfFfF", 255, 255, 255},
        {"12345", 0, 0, 0},      {"1234567", 0, 0, 0},    {"#12345G", 0, 0, 0},       {"", 0, 0, 0},
    };
    for (const auto& c : cases) {
        const platform::Color colour = Page::hexStringToColor(c.text);
        EXPECT_EQ(colour, platform::Color::rgb255(c.r, c.g, c.b)) << c.text;
        EXPECT_EQ(colour.a, 1.0) << c.text;
    }
}

TEST_F(CategoryPageTest, FirstStartStoresTheReplyAndFillsTheGridWithDownloadedIcons) {
    // No version may be stored at the start, or the reply's version 2 might not count as newer.
    ASSERT_EQ(storedVersion(), 0);
    open();
    const auto req = service.requests().at(0);
    EXPECT_EQ(req.path, kSortPath);
    EXPECT_EQ(req.method, "GET");
    // Sent as 2 although nothing is stored yet, so the parameter is not the stored version.
    EXPECT_EQ(req.param("sortVersion"), "2");

    ASSERT_EQ(category->jsonArr.size(), 7u);
    EXPECT_EQ(category->cachePath, Utility::appCacheDirectory() + "categoryInfo");
    EXPECT_TRUE(platform::files::isDirectory(category->cachePath));
    EXPECT_EQ(category->view()->frame(), Rect(0, 0, 320, 456));
    EXPECT_EQ(category->view()->backgroundColor(), platform::Color::rgb255(242, 242, 242));
    // The grid was sized on the view as it loaded, before the page's frame was applied.
    const Rect loaded = platform::Screen::mainScreen().applicationFrame();
    EXPECT_EQ(category->categoryScrollView_two->frame(), Rect(0, 0, loaded.size.width, loaded.size.height - 64));
    EXPECT_FALSE(category->categoryScrollView_two->bounces());

    // Three to a row; the content ends 77 below the last tile.
    const std::vector<platform::Point> origins = {{11, 10}, {115, 10}, {219, 10}, {11, 115},
                                                  {115, 115}, {219, 115}, {11, 220}};
    ASSERT_EQ(tileCount(), 7u);
    // Columns are 104 apart (90 wide, 14 between) and rows 105 apart (75 high, 30 for caption and
    // gap). Tile 6 falls in column 0 of row 2: x 11, y 10 + 2 * 105 = 220.
    for (size_t i = 0; i < origins.size(); ++i) {
        ASSERT_TRUE(tile(i)) << i;
        EXPECT_EQ(tile(i)->frame(), Rect(origins[i].x, origins[i].y, 90, 75)) << i;
        EXPECT_EQ(tile(i)->layer().borderWidth, 1);
    }
    EXPECT_EQ(category->categoryScrollView_two->contentSize().height, 220 + 75 + 77);
    EXPECT_EQ(category->categoryScrollView_two->contentSize().width, loaded.size.width);
    EXPECT_EQ(captions(), (std::vector<std::string>{"分类0", "分类1", "分类2", "分类3", "分类4", "分类5", "分类6"}));
    // Index 1 holds the first caption. It starts 5 below the lower edge of its tile, 10 + 75 + 5 =
    // 90, and is as wide as the tile.
    auto caption = std::dynamic_pointer_cast<platform::Label>(category->categoryScrollView_two->subviews().at(1));
    ASSERT_TRUE(caption);
    EXPECT_EQ(caption->frame(), Rect(11, 90, 90, 20));

    EXPECT_EQ(storedVersion(), 2);
    EXPECT_EQ(storedCopy()["data"]["returnData"]["rankinglist"].size(), 7u);

    settleIcons();
    EXPECT_EQ(iconRequests.load(), 7);
    for (size_t i = 0; i < 7; ++i) {
        EXPECT_TRUE(showsIcon(i)) << i;
        EXPECT_EQ(platform::files::read(Page::iconFilePath("分类" + std::to_string(i))), iconBytes) << i;
    }
    EXPECT_SCREEN_OK(category->view(), "bookcity-category");
}

// The first start fills the cache; the second gets version 2 again from the default reply, so it
// has nothing to renew.
TEST_F(CategoryPageTest, ALaterStartWithTheSameVersionReadsTheIconFilesAndWritesNothing) {
    open();
    settleIcons();
    category.reset();
    // A marker in the stored copy shows whether it is written again.
    Value marked = storedCopy();
    marked.set("marker", 1);
    writeStoredCopy(marked);
    iconRequests = 0;

    open();
    EXPECT_EQ(storedCopy()["marker"].intValue(), 1);
    EXPECT_EQ(storedVersion(), 2);
    // Shown from the files as the grid is built, before any download could have ended.
    for (size_t i = 0; i < 7; ++i) EXPECT_TRUE(showsIcon(i)) << i;
    settleIcons();
    EXPECT_EQ(iconRequests.load(), 0);
}

// Each round starts from an emptied cache folder and a chosen stored version, so the copy's
// presence afterwards shows whether this reply was stored.
TEST_F(CategoryPageTest, TheReplyVersionDecidesWhenTheCopyAndTheIconsAreRenewed) {
    struct Case {
        int64_t stored;
        int64_t reply;
        bool renew;
    };
    // A stored 0 counts as none, so a server version of 0 renews at every start; a lower reply version
    // never lowers the stored one.
    const std::vector<Case> cases = {{0, 3, true}, {2, 3, true}, {3, 3, false}, {5, 3, false}, {0, 0, true}};
    for (const auto& c : cases) {
        SCOPED_TRACE("stored " + std::to_string(c.stored) + " reply " + std::to_string(c.reply));
        category.reset();
        // Waits out the previous round's downloads before the folder is emptied; a late one could
        // otherwise put an icon file back.
        settleIcons();
        platform::files::removeAll(Page::createCategoryCacheDir());
        platform::UserDefaults::standard().removeObjectForKey(Page::kVersionDefaultsKey);
        if (c.stored) platform::UserDefaults::standard().setInteger(c.stored, Page::kVersionDefaultsKey);
        // c is captured by value because the function stays in sortReply after the test's local
        // cases are gone.
        sortReply = [this, c] { return kuvtest::Reply::json(replyWith(categories(2), c.reply).toJSON()); };
        iconRequests = 0;

        open();
        settleIcons();
        EXPECT_EQ(tileCount(), 2u);
        // Stored 2 with reply 3 becomes 3, stored 5 with reply 3 stays 5. For 0 and 0 the version
        // looks the same either way, so the file check below is what shows the renewal.
        EXPECT_EQ(storedVersion(), c.renew ? c.reply : c.stored);
        EXPECT_EQ(platform::files::exists(Page::cacheFilePath()), c.renew);
        // Without a renewal the icons are fetched only because their files are missing here.
        EXPECT_EQ(iconRequests.load(), 2);
        EXPECT_TRUE(showsIcon(0) && showsIcon(1));
    }
}

// The first open() leaves seven icon files at version 2. Version 3 has to fetch them anew, where
// an unchanged version would read the files.
TEST_F(CategoryPageTest, ARenewalFetchesEveryIconAgainEvenWhenItsFileExists) {
    open();
    settleIcons();
    category.reset();
    sortReply = [this] { return kuvtest::Reply::json(replyWith(categories(7), 3).toJSON()); };
    iconRequests = 0;
    open();
    settleIcons();
    EXPECT_EQ(storedVersion(), 3);
    EXPECT_EQ(iconRequests.load(), 7);
}

TEST_F(CategoryPageTest, AFailedIconKeepsThePlaceholderWritesNoFileAndIsFetchedAgainNextTime) {
    sortReply = [this] {
        Value list = Value::list({categoryJson("好", 1, "good"), categoryJson("坏", 2, "broken")});
        return kuvtest::Reply::json(replyWith(list, 4).toJSON());
    };
    open();
    settleIcons();
    EXPECT_TRUE(showsIcon(0));
    EXPECT_TRUE(showsPlaceholder(1));
    EXPECT_FALSE(platform::files::exists(Page::iconFilePath("坏")));

    // The second start gets version 4 again, so nothing is renewed: 好 comes from its file, and 坏,
    // which has none, is asked for once more.
    category.reset();
    iconRequests = 0;
    open();
    settleIcons();
    EXPECT_EQ(iconRequests.load(), 1);  // only the missing one
    EXPECT_TRUE(showsPlaceholder(1));
}

TEST_F(CategoryPageTest, ANameThatIsNoPlainFileNameGetsItsIconButNoFile) {
    sortReply = [this] {
        // The first name would lead out of the cache folder if it were joined to it; the other two
        // are equal and so map to the same file.
        Value list = Value::list({categoryJson("../../逃", 1, "a"), categoryJson("同名", 2, "b"), categoryJson("同名", 3, "c")});
        return kuvtest::Reply::json(replyWith(list, 1).toJSON());
    };
    open();
    settleIcons();
    EXPECT_TRUE(showsIcon(0));
    EXPECT_EQ(Page::iconFilePath("../../逃"), "");
    // Joined as it stands, categoryInfo/../../逃.png lies one level above the app's cache
    // directory. Both checks look there, once through the dots and once by the parent's path.
    EXPECT_FALSE(platform::files::exists(Utility::appCacheDirectory() + "../逃.png"));
    EXPECT_FALSE(platform::files::exists(platform::files::deletingLastPathComponent(Utility::appCacheDirectory()) + "/逃.png"));
    // Two categories of one name share one icon file.
    EXPECT_TRUE(platform::files::exists(Page::iconFilePath("同名")));
    EXPECT_EQ(platform::files::list(Page::createCategoryCacheDir()).size(), 2u);  // the copy and one icon
}

TEST_F(CategoryPageTest, WithoutAReplyTheStoredCopyFillsTheGrid) {
    Value list = Value::list({categoryJson("存一", 1, "s1"), categoryJson("存二", 2, "s2")});
    writeStoredCopy(replyWith(list, 6));
    platform::UserDefaults::standard().setInteger(6, Page::kVersionDefaultsKey);
    sortReply = [] { return kuvtest::Reply::dropConnection(); };
    open();
    EXPECT_EQ(captions(), (std::vector<std::string>{"存一", "存二"}));
    // Two tiles make a single row at y 10, so the height is 10 + 75 + 77 = 162.
    EXPECT_EQ(category->categoryScrollView_two->contentSize().height, 10 + 75 + 77);
    EXPECT_EQ(storedVersion(), 6);
    settleIcons();
    EXPECT_TRUE(showsIcon(1));  // missing files are fetched
}

TEST_F(CategoryPageTest, WithoutAReplyOrAReadableCopyThePackageListFillsTheGrid) {
    sortReply = [] { return kuvtest::Reply::dropConnection(); };
    const std::vector<std::string> packaged = {"热血", "恋爱", "搞笑", "悬疑", "奇幻", "校园", "绘本", "四格多格"};
    for (bool damagedCopy : {false, true}) {
        SCOPED_TRACE(damagedCopy ? "damaged copy" : "no copy");
        category.reset();
        settleIcons();
        if (damagedCopy) {
            // Breaks off inside an array, so parsing fails. The file exists, which must not be
            // enough for it to count as a copy.
            ASSERT_TRUE(platform::files::writeAtomic(Page::cacheFilePath(), "{\"data\": [unfinished"));
        }
        open();
        EXPECT_EQ(captions(), packaged);
        ASSERT_EQ(category->jsonArr.size(), 8u);
        EXPECT_EQ(category->jsonArr[7]->argName, "cate");
        EXPECT_EQ(category->jsonArr[7]->argValue, 8);
        EXPECT_EQ(storedVersion(), 0);
    }
}

TEST_F(CategoryPageTest, NoReplyAndNoPackageListLeaveAnEmptyGrid) {
    const std::string empty = platform::Sandbox::temporary() + "/no-resources";
    ASSERT_TRUE(platform::files::makeDirectories(empty));
    platform::Bundle::setResourcesPath(empty);
    sortReply = [] { return kuvtest::Reply::dropConnection(); };
    open();
    EXPECT_EQ(tileCount(), 0u);
    EXPECT_EQ(category->categoryScrollView_two->contentSize().height, 77);
    // A stray tap meets the empty list.
    category->pushDetailVC(platform::Button::create());
    ASSERT_EQ(alerts().size(), 1u);
    EXPECT_EQ(alerts()[0]->alertContentLabel()->text(), Page::kUnknownErrorText);
    EXPECT_EQ(nav->viewControllers().size(), 1u);
}

// A reply the page cannot use replaces nothing: the stored copy stays as it was, with its version, and
// is what the page shows, so one bad answer does not leave the page empty offline for good.
TEST_F(CategoryPageTest, AnUnusableReplyShowsTheStoredCopyAndReplacesNothing) {
    // Stored at version 1, while the replies that carry a version say 9: by version alone they
    // would replace the copy, so a reply has to prove usable before its version counts.
    const Value stored = replyWith(Value::list({categoryJson("存一", 1, "s1"), categoryJson("存二", 2, "s2")}), 1);
    struct Case {
        const char* name;
        std::function<kuvtest::Reply()> reply;
    };
    const std::vector<Case> cases = {
        {"refused", [this] { return kuvtest::Reply::json(replyWith(categories(7), 9, "失败").toJSON()); }},
        {"an error page", [] { return kuvtest::Reply::text("<html>502</html>", 502, "text/html"); }},
        {"not JSON", [] { return kuvtest::Reply::text("<html>maintenance</html>", 200, "text/html"); }},
        {"a list that is no array", [this] { return kuvtest::Reply::json(replyWith(Value::map({{"a", 1}}), 9).toJSON()); }},
        {"no categories", [this] { return kuvtest::Reply::json(replyWith(Value::list(), 9).toJSON()); }},
        {"no list", [] { return kuvtest::Reply::json(R"({"code":1,"data":{"message":"成功","returnData":{"version":9}}})"); }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        category.reset();
        settleIcons();
        writeStoredCopy(stored);
        platform::UserDefaults::standard().setInteger(1, Page::kVersionDefaultsKey);
        sortReply = c.reply;
        open();
        EXPECT_EQ(captions(), (std::vector<std::string>{"存一", "存二"}));
        EXPECT_EQ(category->categoryScrollView_two->contentSize().height, 10 + 75 + 77);
        EXPECT_EQ(storedCopy(), stored);
        EXPECT_EQ(storedVersion(), 1);
    }
    // The next usable reply renews the copy as before.
    category.reset();
    settleIcons();
    sortReply = [this] { return kuvtest::Reply::json(replyWith(categories(3), 2).toJSON()); };
    open();
    EXPECT_EQ(captions(), (std::vector<std::string>{"分类0", "分类1", "分类2"}));
    EXPECT_EQ(storedVersion(), 2);
    EXPECT_EQ(storedCopy()["data"]["returnData"]["rankinglist"].size(), 3u);
}

TEST_F(CategoryPageTest, ATileOpensTheComicListOfItsCategory) {
    sortReply = [this] {
        // Without argValue the record reads 0, and the comic list receives the text "0".
        Value noValue = categoryJson("无值", 0, "n");
        noValue.remove("argValue");
        Value list = Value::list({categoryJson("热血", 12, "r"), noValue});
        return kuvtest::Reply::json(replyWith(list, 1).toJSON());
    };
    open();
    struct Case {
        size_t tile;
        const char* title;
        const char* argValue;
    };
    for (const Case& c : {Case{0, "热血", "12"}, Case{1, "无值", "0"}})
    for (bool byName : {false, true}) {
        SCOPED_TRACE(std::string(c.title) + (byName ? ", its name clicked" : ", its picture"));
        // Shown again before each round, so that the hidden bar found below is the work of this
        // tap.
        tabs->hideTabBar(false, false);
        if (byName) {
            // The name under the picture, clicked through the window where it is drawn.
            auto name = kuvtest::findView<platform::Label>(
                category->view(), [&](const platform::Label& l) { return l.text() == c.title; });
            ASSERT_TRUE(name);
            // Pointer input is given in window coordinates, so the label's centre is converted
            // first. The click then has to find its target by position, unlike the event that the
            // other branch sends straight to the button.
            const platform::Point at = name->convertPointToRoot(name->bounds().center());
            // Once the list's loading notice, which went with it, has faded from over the grid.
            ASSERT_TRUE(runUntil([&] { return !kuvtest::findView<platform::ProgressHUD>(window); }));
            platform::ScreenInput input;
            input.pointerDown(at);
            input.pointerUp(at);
            platform::RunLoop::main().runPending();
        } else {
            tile(c.tile)->sendActionsForControlEvents(platform::kControlEventTouchUpInside);
        }
        auto list = std::dynamic_pointer_cast<ComicListViewController>(nav->topViewController());
        ASSERT_TRUE(list);
        EXPECT_EQ(list->listTitle(), c.title);
        EXPECT_EQ(list->argName(), "cate");
        EXPECT_EQ(list->argValue(), c.argValue);
        EXPECT_TRUE(list->isCategory());
        EXPECT_FALSE(list->isShowRank());
        EXPECT_TRUE(tabs->isTabBarHidden());
        nav->popViewControllerAnimated(false);
        platform::RunLoop::main().runPending();
    }

    // A tile whose tag has no entry does nothing.
    auto stray = platform::Button::create();
    stray->setTag(Page::kFirstTileTag + 5);
    category->pushDetailVC(stray);
    EXPECT_EQ(nav->viewControllers().size(), 1u);
    EXPECT_TRUE(alerts().empty());
}

TEST_F(CategoryPageTest, APageThatGoesAwayBeforeTheReplyHearsNothing) {
    // The delay keeps the reply on its way while the page is released.
    sortReply = [this] { return kuvtest::Reply::json(replyWith(categories(3), 2).toJSON()).withDelay(0.3); };
    // Making the page is enough to send the request; it is not put into the window here.
    category = Page::initWithFrame(Rect(0, 0, 320, 456));
    ASSERT_TRUE(runUntil([&] { return service.requestCount() >= 1; }));
    std::weak_ptr<Page> weak = category;
    category.reset();
    // Expired means that neither the request nor a queued block still owns the page.
    EXPECT_TRUE(weak.expired());
    platform::HttpClient::waitUntilIdle(5.0);
    settleIcons();
    // The late reply has been waited out by now; a handler that still ran would have stored
    // version 2 and the copy.
    EXPECT_EQ(storedVersion(), 0);
    EXPECT_FALSE(platform::files::exists(Page::cacheFilePath()));
}

}  // namespace
