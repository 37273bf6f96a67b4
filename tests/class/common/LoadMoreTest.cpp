// The paging state every paging list keeps: which page a pull asks for after arrivals, failures,
// stale replies, the end and a missing network.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "class/common/LoadMore.h"
#include "platform/net/Reachability.h"

namespace {

class LoadMoreTest : public ::testing::Test {
protected:
    // mayLoadNext also depends on the network, so a fixed status keeps the results independent of
    // the machine running the tests. The forced status outlives a single test, hence the clearing
    // afterwards.
    void SetUp() override { platform::Reachability::forceStatus(platform::ReachableViaWiFi); }
    void TearDown() override { platform::Reachability::clearForcedStatus(); }
};

TEST_F(LoadMoreTest, OnlyAPageWhoseRowsArrivedMovesTheListOn) {
    struct Case {
        const char* name;
        // Runs on a fresh LoadMore. The start calls return the page number that the arrival or
        // failure must hand back.
        std::function<void(LoadMore&)> steps;
        int64_t next;  // the page the next pull asks for
        bool mayLoad;
    };
    const std::vector<Case> cases = {
        {"nothing loaded", [](LoadMore&) {}, 1, true},
        {"page 1 arrived", [](LoadMore& m) { m.pageArrived(m.startFirstPage()); }, 2, true},
        {"page 2 failed",
         [](LoadMore& m) {
             // Page 1 arrived, so page 2 is next; its failure leaves that at 2 and allows another
             // try.
             m.pageArrived(m.startFirstPage());
             m.pageFailed(m.startNextPage());
         },
         2, true},
        {"page 2 failed twice, then arrived",
         [](LoadMore& m) {
             m.pageArrived(m.startFirstPage());
             m.pageFailed(m.startNextPage());
             m.pageFailed(m.startNextPage());
             m.pageArrived(m.startNextPage());
         },
         3, true},
        {"a page under way", [](LoadMore& m) { m.startFirstPage(); }, 1, false},
        {"a late page 3 after a pull-down counts for nothing",
         [](LoadMore& m) {
             m.pageArrived(m.startFirstPage());
             m.pageArrived(m.startNextPage());
             // This is page 3. Starting page 1 again makes it stale, so both reports about it
             // return false and the next page stays 2, counted from the new page 1.
             const int64_t late = m.startNextPage();
             m.pageArrived(m.startFirstPage());
             EXPECT_FALSE(m.pageArrived(late));
             EXPECT_FALSE(m.pageFailed(late));
         },
         2, true},
        {"the last page", [](LoadMore& m) { m.pageArrived(m.startFirstPage(), true); }, 2, false},
        {"a pull-down lifts the end",
         [](LoadMore& m) {
             // The second argument marks the last page, which stops further loading until page 1
             // is started again.
             m.pageArrived(m.startFirstPage(), true);
             m.pageArrived(m.startFirstPage());
         },
         2, true},
        {"a pull-down whose first page fails lifts the end too",
         [](LoadMore& m) {
             // Page 2 was the end. Starting over forgets both pages, so when page 1 fails nothing
             // has arrived and the next pull asks for page 1.
             m.pageArrived(m.startFirstPage());
             m.pageArrived(m.startNextPage(), true);
             m.pageFailed(m.startFirstPage());
         },
         1, true},
        {"a dropped page", [](LoadMore& m) {
             m.pageArrived(m.startFirstPage());
             // The page is given up without an arrival or a failure. Loading is allowed again and
             // page 2 is still the next one.
             m.startNextPage();
             m.dropPageUnderWay();
         },
         2, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        LoadMore m;
        c.steps(m);
        EXPECT_EQ(m.nextPage(), c.next);
        EXPECT_EQ(m.mayLoadNext(), c.mayLoad);
    }
}

TEST_F(LoadMoreTest, WithoutANetworkNothingIsStartedAndNothingIsLeftUnderWay) {
    LoadMore m;
    m.pageArrived(m.startFirstPage());
    platform::Reachability::forceStatus(platform::NotReachable);
    EXPECT_FALSE(m.mayLoadNext());
    // Asking while offline must not mark a page as under way, or the list would stay blocked once
    // the network returns.
    EXPECT_FALSE(m.isLoading());
    EXPECT_EQ(m.nextPage(), 2);
    EXPECT_EQ(LoadMore::failureText(), LoadMore::kNoNetworkText);
    platform::Reachability::forceStatus(platform::ReachableViaWiFi);
    EXPECT_TRUE(m.mayLoadNext());
    // The text is chosen from the network status at the moment of the call, so the same function
    // now gives the server message.
    EXPECT_EQ(LoadMore::failureText(), LoadMore::kServerFailedText);
}

}  // namespace
