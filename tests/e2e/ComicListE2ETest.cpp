// The comic list request against the sample service: pages of a list in order, an author's list by a
// name that needs escaping, and a row's comic known to the detail request.
#include <gtest/gtest.h>
#include <signal.h>

#include <memory>
#include <set>
#include <string>

#include "class/common/SystemConfig.h"
#include "class/model/SearchComicDTO.h"
#include "class/service/GetComicBasicInfoService.h"
#include "class/service/GetComicWithCategoryService.h"
#include "class/service/HttpBaseServiceDelegate.h"
#include "platform/foundation/RunLoop.h"
#include "tests/class/common/StateTestSupport.h"
#include "tests/tools/sample-service/ServiceProcess.h"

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

class ComicListE2E : public StateTest {
protected:
    static void SetUpTestSuite() { service_ = new kuvtest::ServiceProcess(); }
    static void TearDownTestSuite() {
        if (service_->stopWith(SIGTERM, 300) == -1) service_->stopWith(SIGKILL);
        delete service_;
        service_ = nullptr;
    }
    void SetUp() override {
        StateTest::SetUp();
        ASSERT_TRUE(service_->started());
        SystemConfig::setOverrideForTests(SystemConfig::kApiBaseEnv, service_->baseUrl());
    }
    static kuvtest::ServiceProcess* service_;
};

kuvtest::ServiceProcess* ComicListE2E::service_ = nullptr;

TEST_F(ComicListE2E, PagesOfTheLatestListThenAnAuthorsListAndARowsDetail) {
    auto list = GetComicWithCategoryService::init();
    list->setArgName("sort");
    list->setArgValue("0");
    list->setPage(1);
    list->setSize(20);
    ASSERT_TRUE(sendAndWait(list));
    ASSERT_EQ(list->comicList().size(), 20u) << list->responseData();
    EXPECT_GT(list->totolCount(), 20);
    std::set<std::string> ids;
    for (const auto& row : list->comicList()) {
        EXPECT_FALSE(row->comicId().value_or("").empty());
        EXPECT_FALSE(row->name().value_or("").empty());
        EXPECT_FALSE(row->coverUrl().value_or("").empty());
        EXPECT_GT(row->lastUpdateTime().value_or(0), 1e9);
        ids.insert(row->comicId().value_or(""));
    }
    const auto first = list->comicList().front();

    list->setPage(2);
    ASSERT_TRUE(sendAndWait(list));
    ASSERT_FALSE(list->comicList().empty());
    for (const auto& row : list->comicList()) EXPECT_FALSE(ids.count(row->comicId().value_or(""))) << "pages overlap";

    // An author's name is free text: it reaches the service as given and picks that author's comics.
    const std::string author = first->nickName().value_or("");
    ASSERT_FALSE(author.empty());
    list->setArgName("author");
    list->setArgValue(author);
    list->setPage(1);
    ASSERT_TRUE(sendAndWait(list));
    ASSERT_FALSE(list->comicList().empty());
    for (const auto& row : list->comicList()) EXPECT_EQ(row->nickName(), author);

    // Far past the end: no rows, which the list page reads as the end.
    list->setPage(1000);
    ASSERT_TRUE(sendAndWait(list));
    EXPECT_TRUE(list->comicList().empty());

    auto detail = GetComicBasicInfoService::init();
    detail->setComicId(first->comicId());
    ASSERT_TRUE(sendAndWait(detail));
    EXPECT_EQ(detail->data()["data"]["stateCode"].integerValue(), 1) << detail->responseData();
}

}  // namespace
