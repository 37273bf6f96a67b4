// The category page against the sample service: the live list fills the grid, every icon is fetched
// and kept, every category's filter finds comics, and the package list names the same categories.
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "class/bookcity/Kuv_Two_GetCategoryInfoViewController.h"
#include "class/service/SystemConfig.h"
#include "class/model/CategoryInfo1.h"
#include "class/service/GetCategoryInfoService.h"
#include "class/service/GetComicWithCategoryService.h"
#include "platform/foundation/Dispatch.h"
#include "platform/foundation/Files.h"
#include "platform/foundation/RunLoop.h"
#include "platform/foundation/UserDefaults.h"
#include "platform/net/HttpClient.h"
#include "tests/e2e/SampleServiceSuite.h"

using Page = Kuv_Two_GetCategoryInfoViewController;

namespace {

using e2e::sendAndWait;

// Runs the category page and its requests on the main run loop, bound here to the test's thread.
// Building the page is enough to start its list request; the test then waits for the transfer, for
// the work it queued and for the icon files, in that order. The second test leaves the page out
// and compares the packaged list with the live one, entry by entry.
class CategoryE2E : public e2e::SampleServiceSuite {
protected:
    void SetUp() override {
        SampleServiceSuite::SetUp();
        platform::RunLoop::main().bindToCurrentThread();
    }
    void TearDown() override {
        // Pool work and transfers are waited for first, because either may still queue blocks on
        // the main loop. Running the pending blocks before that would leave late ones for the next
        // test.
        platform::waitForPoolIdle(10);
        platform::HttpClient::waitUntilIdle(5.0);
        platform::RunLoop::main().runPending();
        StateTest::TearDown();
    }
};

TEST_F(CategoryE2E, TheLiveListFillsTheGridKeepsEveryIconAndEachCategoryFindsComics) {
    auto page = Page::initWithFrame(platform::Rect(0, 0, 320, 456));
    ASSERT_TRUE(platform::RunLoop::main().runUntil(
        [&] { return page->getCategoryInfoService()->runningTransferCount() == 0; }, 10.0));
    // A transfer count of zero tells that the request is over, not that its result was handled, so
    // queued blocks are run before the list is read.
    platform::RunLoop::main().runPending();
    ASSERT_FALSE(page->jsonArr.empty()) << page->getCategoryInfoService()->responseData();
    EXPECT_GT(platform::UserDefaults::standard().integerForKey(Page::kVersionDefaultsKey), 0);
    EXPECT_TRUE(platform::files::exists(Page::cacheFilePath()));

    // Each poll looks at the icon files again and gives up at the first one missing. An empty list
    // would satisfy it at once, which is why the list is asserted non-empty above.
    ASSERT_TRUE(platform::RunLoop::main().runUntil(
        [&] {
            for (const auto& c : page->jsonArr)
                if (!platform::files::exists(Page::iconFilePath(c->sortName))) return false;
            return true;
        },
        10.0));

    for (const auto& c : page->jsonArr) {
        auto list = GetComicWithCategoryService::init();
        list->setArgName(c->argName);
        // The filter value is a number in the category but text in the request, so 12 is sent as
        // "12".
        list->setArgValue(std::to_string(c->argValue));
        list->setPage(1);
        list->setSize(20);
        ASSERT_TRUE(sendAndWait(list));
        EXPECT_FALSE(list->comicList().empty()) << c->sortName;
    }
}

TEST_F(CategoryE2E, ThePackageListNamesTheServicesCategories) {
    auto request = GetCategoryInfoService::init();
    request->sortVersion = Page::kSortVersion;
    ASSERT_TRUE(sendAndWait(request));
    const auto& live = request->data()["data"]["returnData"]["rankinglist"];
    ASSERT_TRUE(live.isList());

    const std::string path = platform::Bundle::pathForResource(Page::kPackageListName, "conf");
    ASSERT_FALSE(path.empty());
    const auto text = platform::files::read(path);
    ASSERT_TRUE(text);
    const platform::Value packaged = platform::Value::parseJSON(*text);
    EXPECT_EQ(packaged["data"]["message"].stringValue(), Page::kSuccessMessage);
    const auto& list = packaged["data"]["returnData"]["rankinglist"];
    // Fatal on purpose: the loop indexes both lists with the same i, so a shorter live list must
    // end the test here. Comparing by index also makes the order of the categories part of the
    // check.
    ASSERT_EQ(list.size(), live.size());
    for (size_t i = 0; i < list.size(); ++i) {
        // Both entries go through the same updateInfo, so what is compared is the parsed fields
        // and not the raw JSON, which may differ in form.
        auto a = CategoryInfo1::init(), b = CategoryInfo1::init();
        a->updateInfo(list[i]);
        b->updateInfo(live[i]);
        EXPECT_EQ(a->sortName, b->sortName) << i;
        EXPECT_EQ(a->argName, b->argName) << i;
        EXPECT_EQ(a->argValue, b->argValue) << i;
        EXPECT_FALSE(a->cover.empty()) << i;
    }
}

}  // namespace
