// Search against the sample service: from the book city's search page a Chinese keyword is typed on the
// entry page and searched, a result opens its comic's detail page, and back on the entry page the
// keyword is in the history.
#include <gtest/gtest.h>

#include <algorithm>

#include "class/bookcity/BookCityContentScrollView.h"
#include "class/bookcity/BookCityViewController.h"
#include "class/common/Utility.h"
#include "class/detail/ComicHomePageController2.h"
#include "class/search/Kuv_Two_DetailSearchViewController.h"
#include "class/search/Kuv_Two_SearchInfoViewController.h"
#include "class/search/Kuv_Two_SearchViewController2.h"
#include "class/search/SearchServices.h"
#include "class/search/SearchSupport.h"
#include "class/shell/AppDelegate.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/net/HttpClient.h"
#include "platform/net/Reachability.h"
#include "platform/uikit/Application.h"
#include "platform/uikit/Button.h"
#include "platform/uikit/Label.h"
#include "platform/uikit/NavigationController.h"
#include "platform/uikit/TabBarController.h"
#include "platform/uikit/Window.h"
#include "tests/e2e/SampleServiceSuite.h"

namespace {

using platform::IndexPath;
using platform::RunLoop;

// Walks the real search screens inside a navigation controller, sending taps, edits and row
// selections by hand and waiting for the replies on the main run loop. Both cases go by the
// navigation stack: the page on top is cast to the class expected there, so a null pointer means
// another page is showing. The first case follows the whole path forward and back. The second
// learns a comic's name from the services directly and then tries the type-ahead alone. Keyword
// and names are taken from replies, so neither case depends on particular sample data.
class SearchE2E : public e2e::SampleServiceSuite {
protected:
    void SetUp() override {
        SampleServiceSuite::SetUp();
        Utility::createUserDataDirectory();
        // Forced so that the outcome does not hang on the network state of the machine running the
        // test; TearDown lifts it again.
        platform::Reachability::forceStatus(platform::ReachableViaWiFi);
        app = AppDelegate::init();
        platform::Application::sharedApplication().setDelegate(app);
        window = platform::Window::create();
        app->setWindow(window);
        city = BookCityViewController::initWithTabIndex(0);
        nav = platform::NavigationController::initWithRootViewController(city);
        nav->setNavigationBarHidden(true);
        tabs = platform::TabBarController::create();
        app->setTaviTabBarController(tabs);
        app->setV11(nav);
        window->setRootViewController(nav);
        window->makeKeyAndVisible();
    }
    void TearDown() override {
        // The screens are let go first, then the delegate; only then are the remaining transfers
        // waited for and their queued reports run, so that they do not spill into the next case.
        // The notification centre is emptied after that, and the base class cleans up last.
        platform::Window::resetAll();
        city.reset();
        nav.reset();
        tabs.reset();
        window.reset();
        app->setWindow(nullptr);
        platform::Application::sharedApplication().setDelegate(nullptr);
        app.reset();
        platform::HttpClient::waitUntilIdle(5.0);
        RunLoop::main().runPending();
        platform::NotificationCenter::defaultCenter().reset();
        platform::Reachability::clearForcedStatus();
        SampleServiceSuite::TearDown();
    }
    template <class T>
    std::shared_ptr<T> top() const {
        return std::dynamic_pointer_cast<T>(nav->topViewController());
    }

    std::shared_ptr<AppDelegate> app;
    std::shared_ptr<platform::Window> window;
    std::shared_ptr<BookCityViewController> city;
    std::shared_ptr<platform::NavigationController> nav;
    std::shared_ptr<platform::TabBarController> tabs;
};

TEST_F(SearchE2E, AChineseKeywordFromTheBookCityFindsAComicAndStaysInTheHistory) {
    city->tabButton(101)->sendActionsForControlEvents(platform::kControlEventTouchUpInside);
    auto home = city->contentView->b2;
    ASSERT_TRUE(home);
    // The hot keywords come with a reply, so the list is empty at first; front() below needs at
    // least one entry.
    ASSERT_TRUE(RunLoop::main().runUntil([&] { return !home->jsonArr().empty(); }, 10.0));
    // The service's first hot keyword is one of its categories: Chinese, and some comics carry it.
    const std::string keyword = home->jsonArr().front().tag;
    ASSERT_FALSE(keyword.empty());
    // In UTF-8 a first byte above 0x7f starts a character outside ASCII, for example 0xE6. The
    // cast matters where char is signed: 0xE6 would read as -26 and fail the comparison.
    ASSERT_GT(static_cast<unsigned char>(keyword[0]), 0x7f) << keyword;

    // Touching the field opens the entry page; the keyword is typed and searched with the return key.
    home->searchTextField()->becomeFirstResponder();
    // The loop is not run in between, so the entry page has to be on the stack by the time
    // becomeFirstResponder returns.
    auto entry = top<Kuv_Two_DetailSearchViewController>();
    ASSERT_TRUE(entry);
    entry->textFieldS()->setText(keyword);
    entry->textFieldS()->sendActionsForControlEvents(platform::kControlEventEditingChanged);
    EXPECT_EQ(home->searchTextField()->text(), keyword);  // mirrored
    // The type-ahead answers from the names' beginnings: a category need not begin one.
    ASSERT_TRUE(RunLoop::main().runUntil([&] { return entry->recommendInfoService() && entry->recommendInfoService()->runningTransferCount() == 0; }, 10.0));
    entry->textFieldShouldReturn(*entry->textFieldS());

    auto results = top<Kuv_Two_SearchInfoViewController>();
    ASSERT_TRUE(results);
    // An ended transfer alone would not do: the first result is read below, so the list must have
    // been filled as well.
    ASSERT_TRUE(RunLoop::main().runUntil([&] { return results->resultService()->runningTransferCount() == 0 && !results->jsonResultArr().empty(); }, 10.0));
    EXPECT_NE(results->resultLabel()->text().find(keyword), std::string::npos);
    // Kept now because the history is expected to show this name once the result has been opened.
    const std::string name = results->jsonResultArr().front()->name;

    // Row 0 is taken to be the first entry of jsonResultArr, the one whose name was just kept.
    results->tableView_didSelectRowAtIndexPath(*results->resultSearchTableView(), IndexPath::forRow_inSection(0, 0));
    auto detail = top<ComicHomePageController2>();
    ASSERT_TRUE(detail);
    ASSERT_TRUE(RunLoop::main().runUntil([&] { return detail->comic1() != nullptr; }, 10.0));

    nav->popViewControllerAnimated(false);
    // Compares pointers: going back must uncover the same page object, not a new one with equal
    // content.
    EXPECT_EQ(top<Kuv_Two_SearchInfoViewController>(), results);
    nav->popViewControllerAnimated(false);
    ASSERT_EQ(top<Kuv_Two_DetailSearchViewController>(), entry);
    auto& table = *entry->historyTabelView();
    std::vector<std::string> rows;
    // The rows are asked for through the table's data source methods, so the check does not depend
    // on which cells are on screen.
    for (long i = 0; i < entry->tableView_numberOfRowsInSection(table, 0); ++i) {
        auto cell = std::dynamic_pointer_cast<DetailSearchCell>(entry->tableView_cellForRowAtIndexPath(table, IndexPath::forRow_inSection(i, 0)));
        // A cell of another class becomes an empty text, which shows up as a mismatch in the
        // comparison below instead of a null dereference.
        rows.push_back(cell ? cell->titleLabel->text() : "");
    }
    // Newest first: the comic was opened after the keyword was searched. The exact comparison also
    // rules out further rows, such as one left by the typing.
    EXPECT_EQ(rows, (std::vector<std::string>{name, keyword}));
}

// The type-ahead address carries a second "?" (the path's own "?inputText=1", then the query); the
// service answers it with the comics whose names begin with the typed text.
TEST_F(SearchE2E, TypingTheBeginningOfAComicsNameSuggestsIt) {
    auto hot = HotSearchService::init();
    hot->num = 1;
    ASSERT_TRUE(e2e::sendAndWait(hot));
    auto found = ResultSearchService::init();
    found->q = hot->data()["data"]["returnData"][0]["tag"].stringValue();
    ASSERT_TRUE(e2e::sendAndWait(found));
    const std::string name = found->data()["data"]["returnData"]["comicList"][0]["name"].stringValue();
    ASSERT_FALSE(name.empty());
    // The name's first two characters (UTF-8).
    size_t cut = 0;
    // Each pass steps over one lead byte and then over its continuation bytes, those of the form
    // 10xxxxxx. With a name of three 3-byte characters, cut goes from 0 to 3 and then to 6, so
    // typed holds 6 bytes. A one-character name ends the loop at its own length.
    for (int chars = 0; chars < 2 && cut < name.size(); ++chars)
        do ++cut; while (cut < name.size() && (static_cast<unsigned char>(name[cut]) & 0xC0) == 0x80);
    const std::string typed = name.substr(0, cut);

    auto entry = Kuv_Two_DetailSearchViewController::init();
    nav->pushViewController(entry, false);
    entry->textFieldS()->setText(typed);
    entry->textFieldS()->sendActionsForControlEvents(platform::kControlEventEditingChanged);
    ASSERT_TRUE(RunLoop::main().runUntil([&] { return !entry->jsonArr().empty(); }, 10.0)) << typed;
    std::vector<std::string> names;
    for (const auto& item : entry->jsonArr()) {
        // rfind with position 0 can match only at the start, so 0 means the name begins with the
        // typed text and anything else is npos.
        EXPECT_EQ(item.name.rfind(typed, 0), 0u) << item.name;
        names.push_back(item.name);
    }
    // Other comics may share the beginning, so the name is looked for anywhere in the list.
    EXPECT_NE(std::find(names.begin(), names.end(), name), names.end());
    auto first = std::dynamic_pointer_cast<platform::Button>(
        entry->recommendView()->viewWithTag(Kuv_Two_DetailSearchViewController::kSuggestionTag));
    ASSERT_TRUE(first);
    // Ties the view to the data: the button with the first suggestion tag shows the first entry of
    // the list.
    EXPECT_EQ(first->titleForState(platform::kControlStateNormal), names.front());
    EXPECT_TRUE(entry->recommendView()->refreshBtn()->isHidden());
}

}  // namespace
