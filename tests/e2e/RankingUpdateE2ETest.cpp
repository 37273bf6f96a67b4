// The ranking and update pages against the sample service: every ranking names a list the list
// request can page through, and the update page shows and caches the latest comics first.
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "class/bookcity/RankingViewController.h"
#include "class/bookcity/UpdateViewController.h"
#include "class/common/AppGlobalData.h"
#include "class/model/AppStatus.h"
#include "class/service/SystemConfig.h"
#include "class/model/RankingInfo.h"
#include "class/model/SearchComicDTO.h"
#include "class/service/GetComicWithCategoryService.h"
#include "class/service/GetRankService.h"
#include "platform/foundation/RunLoop.h"
#include "tests/e2e/SampleServiceSuite.h"

namespace {

// Each test lets a page's controller load by running the main run loop, then takes what the page
// holds one step further: a ranking's filter goes into a separate list request, and the update
// rows are compared with the stored copy.
class RankingUpdateE2E : public e2e::SampleServiceSuite {
protected:
    void SetUp() override {
        SampleServiceSuite::SetUp();
        // The status object is shared, so this is set after the base set-up and before a page is
        // created.
        AppGlobalData::shareAppGlobalData()->appStatus()->setFromAppStore(0);
    }
};

TEST_F(RankingUpdateE2E, EveryRankingNamesAListAndTheVersionIsKept) {
    auto page = RankingViewController::initWithFrame(platform::Rect(0, 0, 320, 456));
    ASSERT_TRUE(platform::RunLoop::main().runUntil([&] { return bool(page->tableView()); }, 10.0));
    ASSERT_FALSE(page->rankInfoArray().empty());
    EXPECT_GT(AppGlobalData::shareAppGlobalData()->appStatus()->rankVersion(), 0);
    for (const auto& info : page->rankInfoArray()) {
        SCOPED_TRACE(info->rankingName);
        EXPECT_FALSE(info->rankingName.empty());
        EXPECT_FALSE(info->cover.empty());
        EXPECT_FALSE(info->argName.empty());
        EXPECT_FALSE(info->argValue.empty()) << "a numeric filter value reads as its digits";
    }
    // The first ranking's list answers with rows.
    auto list = GetComicWithCategoryService::init();
    // The pair goes into the request unchanged; index 0 exists because an empty array has already
    // ended the test.
    list->setArgName(page->rankInfoArray()[0]->argName);
    list->setArgValue(page->rankInfoArray()[0]->argValue);
    list->setPage(1);
    list->setSize(20);
    list->synchronousRequest();
    ASSERT_FALSE(list->error());
    EXPECT_FALSE(list->comicList().empty());
}

TEST_F(RankingUpdateE2E, TheUpdatePageShowsAndCachesTheLatestComicsFirst) {
    auto page = UpdateViewController::initWithFrame(platform::Rect(0, 0, 320, 456));
    // Rows alone don't end the wait: the transfer count must also reach zero, so nothing is still
    // in flight when the rows and cache are compared.
    ASSERT_TRUE(platform::RunLoop::main().runUntil(
        [&] { return !page->comicList().empty() && page->getComicWithCategoryService()->runningTransferCount() == 0; },
        10.0));
    const auto& rows = page->comicList();
    EXPECT_EQ(rows.size(), 20u);
    // Equal times pass and a missing time counts as 0, so times 300, 200, 200, none pass, while
    // 300, none, 200 fails because 200 > 0.
    for (size_t i = 1; i < rows.size(); ++i)
        EXPECT_LE(rows[i]->lastUpdateTime().value_or(0), rows[i - 1]->lastUpdateTime().value_or(0));
    for (const auto& r : rows) {
        EXPECT_FALSE(r->comicId().value_or("").empty());
        EXPECT_FALSE(r->lastUpdateChapterName().value_or("").empty());
    }
    const auto cached = UpdateViewController::loadCachedList();
    // Stops on a size mismatch, since front() and back() need a non-empty list; rows is non-empty
    // after the wait.
    ASSERT_EQ(cached.size(), rows.size());
    EXPECT_EQ(cached.front()->comicId(), rows.front()->comicId());
    EXPECT_EQ(cached.back()->lastUpdateTime(), rows.back()->lastUpdateTime());
}

}  // namespace
