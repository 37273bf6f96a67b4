// The route table: a route its owner has not filled logs an error and makes nothing, and the reader's
// tab-bar operation then presents nothing. (The filled routes are exercised by the tests of their callers.)
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "class/common/Routes.h"
#include "class/common/TabBarControllerReader.h"
#include "platform/foundation/Log.h"
#include "platform/uikit/TabBarController.h"
#include "platform/uikit/ViewController.h"

using namespace platform;

namespace {

class RoutesTest : public ::testing::Test {
protected:
    // Each test starts from an empty table and leaves the one it found.
    void SetUp() override {
        saved_ = Routes::table();
        Routes::table() = Routes::Table();
    }
    void TearDown() override { Routes::table() = saved_; }
    Routes::Table saved_;
};

TEST_F(RoutesTest, AnUnfilledRouteLogsItsNameAndMakesNothing) {
    struct Case {
        const char* name;
        std::function<bool()> callAnswersEmpty;
    };
    const std::vector<Case> cases{
        {"comicDetail", [] { return !Routes::comicDetail(nullptr); }},
        {"monthTicket", [] { return !Routes::monthTicket(nullptr); }},
        {"reader", [] { return !Routes::reader("1", "2", "3"); }},
        {"comicList", [] { return !Routes::comicList("t", "author", "a", true, true); }},
        {"signIn", [] { return !Routes::signIn(1, 5); }},
        {"signCalendar", [] { return !Routes::signCalendar(); }},
        {"userInfo", [] { return !Routes::userInfo({}); }},
        {"categoryNamesOf", [] { return Routes::categoryNamesOf("1,2").empty(); }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        LogCapture log;
        EXPECT_TRUE(c.callAnswersEmpty());
        EXPECT_EQ(log.count(std::string("no route registered: ") + c.name), 1);
    }
}

TEST_F(RoutesTest, TheTabBarPresentsNothingWithoutAReaderRoute) {
    auto tabs = std::make_shared<TabBarController>();
    tabs->setViewControllers({ViewController::create()});
    LogCapture log;
    EXPECT_FALSE(presentVCWichComicID_withChapterID_withPageID(*tabs, "12", "340", "7"));
    EXPECT_FALSE(tabs->presentedViewController());
    EXPECT_TRUE(log.contains("no route registered: reader"));
}

}  // namespace
