// The category page against the sample service: the live list fills the grid, every icon is fetched
// and kept, every category's filter finds comics, and the package list names the same categories.
#include <gtest/gtest.h>
#include <signal.h>

#include <memory>
#include <string>

#include "class/bookcity/Kuv_Two_GetCategoryInfoViewController.h"
#include "class/common/SystemConfig.h"
#include "class/model/CategoryInfo1.h"
#include "class/service/GetCategoryInfoService.h"
#include "class/service/GetComicWithCategoryService.h"
#include "class/service/HttpBaseServiceDelegate.h"
#include "platform/foundation/Dispatch.h"
#include "platform/foundation/Files.h"
#include "platform/foundation/RunLoop.h"
#include "platform/foundation/UserDefaults.h"
#include "platform/net/HttpClient.h"
#include "tests/class/common/StateTestSupport.h"
#include "tests/tools/sample-service/ServiceProcess.h"

using Page = Kuv_Two_GetCategoryInfoViewController;

namespace {

class Waiter : public HttpBaseServiceDelegate {
public:
    int calls = 0;
    bool failed = false;
    void requestDidFinishWithService_andError(const std::shared_ptr<HttpBaseService>&,
                                              const std::optional<platform::HttpError>& error) override {
        ++calls;
        failed = failed || error.has_value();
    }
};

bool sendAndWait(const std::shared_ptr<HttpBaseService>& request) {
    auto waiter = std::make_shared<Waiter>();
    request->asynchronousRequestWithDelegate(waiter);
    platform::RunLoop::main().runUntil([&] { return waiter->calls > 0; }, 10.0);
    return waiter->calls == 1 && !waiter->failed;
}

class CategoryE2E : public StateTest {
protected:
    static void SetUpTestSuite() { service_ = new kuvtest::ServiceProcess(); }
    static void TearDownTestSuite() {
        if (service_->stopWith(SIGTERM, 300) == -1) service_->stopWith(SIGKILL);
        delete service_;
        service_ = nullptr;
    }
    void SetUp() override {
        StateTest::SetUp();
        platform::RunLoop::main().bindToCurrentThread();
        ASSERT_TRUE(service_->started());
        SystemConfig::setOverrideForTests(SystemConfig::kApiBaseEnv, service_->baseUrl());
    }
    void TearDown() override {
        platform::waitForPoolIdle(10);
        platform::HttpClient::waitUntilIdle(5.0);
        platform::RunLoop::main().runPending();
        StateTest::TearDown();
    }
    static kuvtest::ServiceProcess* service_;
};

kuvtest::ServiceProcess* CategoryE2E::service_ = nullptr;

TEST_F(CategoryE2E, TheLiveListFillsTheGridKeepsEveryIconAndEachCategoryFindsComics) {
    auto page = Page::initWithFrame(platform::Rect(0, 0, 320, 456));
    ASSERT_TRUE(platform::RunLoop::main().runUntil(
        [&] { return page->getCategoryInfoService()->runningTransferCount() == 0; }, 10.0));
    platform::RunLoop::main().runPending();
    ASSERT_FALSE(page->jsonArr.empty()) << page->getCategoryInfoService()->responseData();
    EXPECT_GT(platform::UserDefaults::standard().integerForKey(Page::kVersionDefaultsKey), 0);
    EXPECT_TRUE(platform::files::exists(Page::cacheFilePath()));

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
    ASSERT_EQ(list.size(), live.size());
    for (size_t i = 0; i < list.size(); ++i) {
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
