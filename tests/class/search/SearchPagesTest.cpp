// The search screens against the fake service: the home page's hot keywords, the entry page's history,
// type-ahead and searches, and the result page's paging, empty view and failures.
#include <gtest/gtest.h>
#include <unistd.h>

#include "class/common/Utility.h"
#include "class/search/Kuv_Two_DetailSearchViewController.h"
#include "class/search/Kuv_Two_SearchInfoViewController.h"
#include "class/search/Kuv_Two_SearchViewController2.h"
#include "class/search/ResultTableViewCell.h"
#include "class/search/SearchEmptyViews.h"
#include "class/search/SearchServices.h"
#include "class/bookcity/BookCityViewController.h"
#include "platform/foundation/Files.h"
#include "platform/media/Image.h"
#include "platform/net/Reachability.h"
#include "platform/sdk/AnalyticsSdk.h"
#include "platform/sdk/RecommendSdk.h"
#include "platform/uikit/BackGesture.h"
#include "platform/uikit/Button.h"
#include "platform/uikit/Label.h"
#include "platform/uikit/Screen.h"
#include "platform/uikit/SegmentedControl.h"
#include "platform/uikit/Window.h"
#include "platform/window/ScreenInput.h"
#include "tests/class/search/SearchTestSupport.h"
#include "tests/support/ViewSearch.h"

using platform::IndexPath;
using platform::Value;
using searchtest::SearchTest;

namespace {

// Runs the search home, entry and result pages against the fake service: a keyword, typed text or
// history row opens the result page, which lists thirty rows at a time. The helpers open a screen
// and spin the run loop until its request has been counted and the work is over. Where a search is
// expected, a test takes the request count before it acts and hands it to waitForResults, so an
// earlier request cannot end the wait. Tests call the controllers directly, send control events,
// or click at root coordinates through the window, where being covered by another view matters.
class SearchPagesTest : public SearchTest {
protected:
    // The page is not pushed; its view is laid over the root view. The wait needs both conditions,
    // because the transfer count is also 0 before the request has started. The last runPending
    // lets work that the reply queued on the main loop finish.
    std::shared_ptr<Kuv_Two_SearchViewController2> openHome() {
        home = Kuv_Two_SearchViewController2::initWithFrame(platform::Rect(0, 64, 320, 456));
        root->view()->addSubview(home->view());
        EXPECT_TRUE(runUntil([&] { return requestsTo(searchtest::kHotPath) > 0 && home->hotSearchService()->runningTransferCount() == 0; }));
        platform::RunLoop::main().runPending();
        return home;
    }
    // Null when the tag is missing or belongs to something other than a button.
    std::shared_ptr<platform::Button> homeButton(long tag) const {
        return std::dynamic_pointer_cast<platform::Button>(home->view()->viewWithTag(tag));
    }
    // Null when another kind of page is on top, so a test can also use it to see that no result
    // page was opened.
    std::shared_ptr<Kuv_Two_SearchInfoViewController> topResult() const {
        return std::dynamic_pointer_cast<Kuv_Two_SearchInfoViewController>(nav->topViewController());
    }
    std::shared_ptr<Kuv_Two_DetailSearchViewController> openEntry() {
        auto entry = Kuv_Two_DetailSearchViewController::init();
        nav->pushViewController(entry, false);
        platform::RunLoop::main().runPending();
        return entry;
    }
    // Waits until the result page on top has its reply.
    std::shared_ptr<Kuv_Two_SearchInfoViewController> waitForResults(size_t requestsBefore) {
        // A function that returns a value cannot use ASSERT, so a missing page is reported here
        // and null goes back; callers assert on the result before using it.
        auto page = topResult();
        EXPECT_TRUE(page);
        if (!page) return nullptr;
        // The count must go beyond the one taken before the action, and no busy HUD may be left. A
        // HUD check alone could pass before the search had begun.
        EXPECT_TRUE(runUntil([&] { return requestsTo(searchtest::kResultPath) > requestsBefore && busyHUDs() == 0; }));
        platform::RunLoop::main().runPending();
        return page;
    }
    // Opens the result page for the text and waits for its first page.
    std::shared_ptr<Kuv_Two_SearchInfoViewController> openResults(const std::string& text) {
        // Taken before the page opens, since opening it sends the first request.
        const size_t before = requestsTo(searchtest::kResultPath);
        searchsupport::openResultPage(text, false);
        return waitForResults(before);
    }
    // Sets the text and then sends the editing event that typing would bring; the event is what
    // the type-ahead listens to.
    static void type(const std::shared_ptr<Kuv_Two_DetailSearchViewController>& entry, const std::string& text) {
        entry->textFieldS()->setText(text);
        entry->textFieldS()->sendActionsForControlEvents(platform::kControlEventEditingChanged);
    }
    static std::vector<std::string> suggestionTitles(const std::shared_ptr<Kuv_Two_DetailSearchViewController>& entry) {
        std::vector<std::string> out;
        // Suggestion buttons carry consecutive tags, and the first tag without a button ends the
        // loop. A gap in the tags would therefore hide the suggestions after it.
        for (long tag = Kuv_Two_DetailSearchViewController::kSuggestionTag;; ++tag) {
            auto b = std::dynamic_pointer_cast<platform::Button>(entry->recommendView()->viewWithTag(tag));
            if (!b) break;
            out.push_back(b->titleForState(platform::kControlStateNormal));
        }
        return out;
    }

    // Held by the fixture because only the page's view is put into the tree; the controller has to
    // live as long as the test taps its buttons.
    std::shared_ptr<Kuv_Two_SearchViewController2> home;
};

TEST_F(SearchPagesTest, HomeShowsHotKeywordsAndATapSearchesAndKeepsIt) {
    openHome();
    ASSERT_EQ(home->jsonArr().size(), 3u);
    auto first = homeButton(100), second = homeButton(101), third = homeButton(102);
    EXPECT_EQ(first->titleForState(platform::kControlStateNormal), "热血");
    EXPECT_EQ(first->backgroundColor(), Utility::colorWithHexString("ff0000"));
    EXPECT_EQ(first->titleLabel()->font().pointSize, 13);
    EXPECT_EQ(second->titleLabel()->font().pointSize, 13);  // four characters
    // The third keyword's colour cannot be read, and the button falls back to white.
    EXPECT_EQ(third->backgroundColor(), platform::Color::white());  // a colour too short
    EXPECT_TRUE(homeButton(103)->isHidden());
    EXPECT_SCREEN_OK(home->view(), "search-home");
    // The size goes down with the length: 13 points for the two and four characters above, 10 for
    // five and 9 for seven.
    EXPECT_EQ(Kuv_Two_SearchViewController2::keywordFontSize("一二三四五"), 10);
    EXPECT_EQ(Kuv_Two_SearchViewController2::keywordFontSize("一二三四五六七"), 9);

    home->pushComic(103);  // no keyword there
    // Only the root page is on the stack, so the empty place opened nothing.
    EXPECT_EQ(nav->viewControllers().size(), 1u);
    const size_t before = requestsTo(searchtest::kResultPath);
    first->sendActionsForControlEvents(platform::kControlEventTouchUpInside);
    auto result = waitForResults(before);
    ASSERT_TRUE(result);
    EXPECT_EQ(result->inputStr(), "热血");
    EXPECT_EQ(requestsOf(searchtest::kResultPath).back().param("q"), "热血");
    // A tap on a keyword stores it in the history. The home page's search button, tested next,
    // does not.
    EXPECT_EQ(searchsupport::history(), (std::vector<std::string>{"热血"}));
}

TEST_F(SearchPagesTest, HomeSearchButtonOpensTheEntryPageWhenEmptyAndResultsWithoutSavingOtherwise) {
    // Set before the page opens, because the keywords are fetched while it opens.
    hotReply = [] { return kuvtest::Reply::dropConnection(); };
    openHome();
    EXPECT_FALSE(home->jsonArr().empty());  // the package's keywords
    // The field is still empty here, and that is what leads to the entry page instead of a search.
    home->pushResultVC(Kuv_Two_SearchViewController2::kSearchButtonTag);
    EXPECT_TRUE(std::dynamic_pointer_cast<Kuv_Two_DetailSearchViewController>(nav->topViewController()));
    // Back at the root, so that the result page waited for below is the one this second press
    // opens.
    nav->popToRootViewControllerAnimated(false);

    home->searchTextField()->setText("星河");
    const size_t before = requestsTo(searchtest::kResultPath);
    home->pushResultVC(Kuv_Two_SearchViewController2::kSearchButtonTag);
    ASSERT_TRUE(waitForResults(before));
    EXPECT_TRUE(searchsupport::history().empty());
}

TEST_F(SearchPagesTest, TypingFetchesOnceAfterAPauseAndALateOlderReplyDoesNotReplaceANewerOne) {
    service.on("GET", searchtest::kRelativePath, [](const kuvtest::RecordedRequest& r) {
        // The raw target is still percent-encoded, and 10 is the length of "inputText=", so what
        // is left begins with the typed text.
        const std::string typed = r.target.substr(r.target.rfind("inputText=") + 10);
        // The "&" ends the match: the encoding of "星河" begins with the same three bytes as "星",
        // and without it both words would be answered late.
        if (typed.rfind("%E6%98%9F&", 0) == 0)  // "星": answered late
            return kuvtest::Reply::json(R"({"data":{"message":"成功","returnData":[{"comic_id":1,"name":"旧的"}]}})").withDelay(1.5);
        return kuvtest::Reply::json(
            R"({"data":{"message":"成功","returnData":[{"comic_id":2,"name":"星河之旅"},{"comic_id":3,"name":"星河少年"}]}})");
    });
    auto entry = openEntry();
    EXPECT_EQ(entry->type(), 0);
    // Three edits in a row with no turn of the run loop between them. Only the last, "星", may lead
    // to a request.
    type(entry, "a");
    type(entry, "ab");
    type(entry, "星");
    ASSERT_TRUE(runUntil([&] { return requestsTo(searchtest::kRelativePath) == 1; }));
    EXPECT_EQ(entry->type(), 1);  // slid to the suggestions
    EXPECT_EQ(entry->segment()->selectedSegmentIndex(), 1);
    // The last 11 characters are "=", the nine of the encoded character and "&", so the request
    // was for the final text and not for "a" or "ab".
    EXPECT_EQ(requestsOf(searchtest::kRelativePath).back().target.substr(requestsOf(searchtest::kRelativePath).back().target.size() - 11), "=%E6%98%9F&");
    type(entry, "星河");
    // The reply for "星" is held back for 1.5 seconds, so the two suggestions of "星河" are there
    // before it.
    ASSERT_TRUE(runUntil([&] { return suggestionTitles(entry).size() == 2; }));
    // The older reply arrives now and is ignored.
    ASSERT_TRUE(platform::HttpClient::waitUntilIdle(5.0));
    // The transfers are over, but what they hand to the main loop may still be queued. It has to
    // run before the check, or a late reply that did replace the list would go unseen.
    platform::RunLoop::main().runPending();
    // Four edits, two requests: one after the first pause and one for "星河".
    EXPECT_EQ(requestsTo(searchtest::kRelativePath), 2u);
    EXPECT_EQ(suggestionTitles(entry), (std::vector<std::string>{"星河之旅", "星河少年"}));
    EXPECT_SCREEN_OK(entry->view(), "search-entry-suggestions");

    // A failed fetch shows the refresh button and no suggestions.
    service.on("GET", searchtest::kRelativePath, [](const kuvtest::RecordedRequest&) { return kuvtest::Reply::dropConnection(); });
    entry->clickRefreshService();
    ASSERT_TRUE(runUntil([&] { return !entry->recommendView()->refreshBtn()->isHidden(); }));
    EXPECT_TRUE(suggestionTitles(entry).empty());
}

// A suggestion a damaged reply gives without its comic or its name is left out, so every suggestion
// shown opens its comic; a person's click on one, through the window, opens it and keeps its name.
TEST_F(SearchPagesTest, SuggestionsThatCannotBeOpenedAreLeftOut) {
    // Ten entries, of which the last two are good. The others have an id of 0, no id, an empty or
    // blank name, no name, or an id that is no number, or are no object at all.
    service.on("GET", searchtest::kRelativePath, [](const kuvtest::RecordedRequest&) {
        return kuvtest::Reply::json(
            R"({"data":{"message":"成功","returnData":[{"comic_id":0,"name":"零号"},{"name":"无号"},)"
            R"({"comic_id":5,"name":""},{"comic_id":6,"name":"  "},{"comic_id":7},"8",null,{"comic_id":"x","name":"坏"},)"
            R"({"comic_id":2,"name":"星河 \"之旅\" & <b>"},{"comic_id":"3","name":"星河少年"}]}})");
    });
    auto entry = openEntry();
    type(entry, "星河");
    // Waits for a suggestion to appear, because the request is counted before its reply is shown.
    ASSERT_TRUE(runUntil([&] { return requestsTo(searchtest::kRelativePath) == 1 && !suggestionTitles(entry).empty(); }));
    ASSERT_TRUE(platform::HttpClient::waitUntilIdle(5.0));
    platform::RunLoop::main().runPending();
    // Quotes, "&" and "<b>" must come through as plain text. The id "3", sent as a string, is as
    // good as a number.
    EXPECT_EQ(suggestionTitles(entry), (std::vector<std::string>{"星河 \"之旅\" & <b>", "星河少年"}));

    // Tags number the suggestions shown and not the entries of the reply, so the tenth entry is
    // found at the second tag.
    auto second = entry->recommendView()->viewWithTag(Kuv_Two_DetailSearchViewController::kSuggestionTag + 1);
    ASSERT_TRUE(second);
    const platform::Point at = second->convertPointToRoot(second->bounds().center());
    auto window = platform::Window::windowAt(at);
    ASSERT_TRUE(window);
    // Asked before the click, so that a suggestion covered by another view is told apart from one
    // whose click does nothing. The hit may be a view inside the button, hence the descendant
    // check.
    auto hit = window->hitTest(window->convertPointFromRoot(at));
    ASSERT_TRUE(hit && hit->isDescendantOfView(second.get())) << "the suggestion is not reached where it is drawn";
    platform::ScreenInput input;
    input.pointerDown(at);
    input.pointerUp(at);
    platform::RunLoop::main().runPending();
    auto detail = std::dynamic_pointer_cast<ComicHomePageController2>(nav->topViewController());
    ASSERT_TRUE(detail);
    EXPECT_EQ(detail->comicId(), "3");
    // The history gets the name of the comic that was opened, not the text typed to find it.
    EXPECT_EQ(searchsupport::history(), (std::vector<std::string>{"星河少年"}));
}

// Back on the entry page from its results, the panel follows the field: a word searched again on the
// result page shows with its own suggestions, an emptied field (its search button empties it) the
// history with what was searched.
TEST_F(SearchPagesTest, BackFromResultsTheEntryPageShowsSuggestionsForItsWordOrElseTheHistory) {
    // "星河" and every other word get different single suggestions, so the title shown tells which
    // word the panel was filled for.
    service.on("GET", searchtest::kRelativePath, [](const kuvtest::RecordedRequest& r) {
        const std::string typed = r.target.substr(r.target.rfind("inputText=") + 10);
        if (typed.rfind("%E6%98%9F%E6%B2%B3&", 0) == 0)  // "星河"
            return kuvtest::Reply::json(R"({"data":{"message":"成功","returnData":[{"comic_id":2,"name":"星河之旅"}]}})");
        return kuvtest::Reply::json(R"({"data":{"message":"成功","returnData":[{"comic_id":1,"name":"星星"}]}})");
    });
    auto entry = openEntry();
    type(entry, "星");
    ASSERT_TRUE(runUntil([&] { return suggestionTitles(entry) == std::vector<std::string>{"星星"}; }));
    size_t before = requestsTo(searchtest::kResultPath);
    entry->searchComic();
    auto results = waitForResults(before);
    ASSERT_TRUE(results);
    results->resultField()->setText("星河");
    before = requestsTo(searchtest::kResultPath);
    // Searches again on the result page that is already open, so one pop is enough to return to
    // the entry page.
    results->searchAgain();
    ASSERT_TRUE(waitForResults(before));
    nav->popViewControllerAnimated(false);
    platform::RunLoop::main().runPending();
    ASSERT_EQ(nav->topViewController(), entry);
    // The field held "星" when the entry page was left; the word searched since has been carried
    // back to it.
    EXPECT_EQ(entry->textFieldS()->text(), "星河");
    EXPECT_EQ(entry->segment()->selectedSegmentIndex(), 1);
    EXPECT_FALSE(entry->recommendView()->isHidden());
    EXPECT_EQ(entry->recommendView()->frame().origin.x, 0);
    // The panel is moved at once, but its suggestions need a new request, so only they are waited
    // for.
    EXPECT_TRUE(runUntil([&] { return suggestionTitles(entry) == std::vector<std::string>{"星河之旅"}; }))
        << "the suggestions are for the word in the field";

    before = requestsTo(searchtest::kResultPath);
    entry->searchComic();
    ASSERT_TRUE(waitForResults(before));
    nav->popViewControllerAnimated(false);
    platform::RunLoop::main().runPending();
    // Unlike endOnExit, which leaves the text in the field, searchComic empties it. The page
    // therefore comes back to its history.
    EXPECT_EQ(entry->textFieldS()->text(), "");
    EXPECT_EQ(entry->type(), 0);
    EXPECT_EQ(entry->segment()->selectedSegmentIndex(), 0);
    EXPECT_FALSE(entry->historyTabelView()->isHidden());
    EXPECT_EQ(entry->historyTabelView()->frame().origin.x, 0);
    EXPECT_TRUE(entry->recommendView()->isHidden());
    // Three searches but two rows: "星河" was searched twice and is listed once, ahead of "星".
    EXPECT_EQ(entry->tableView_numberOfRowsInSection(*entry->historyTabelView(), 0), 2);  // 星河, 星
}

TEST_F(SearchPagesTest, EntryPageSearchesKeepsHistoryOrderedAndClearsIt) {
    // Stored before the page opens, so that the table has a row and the footer a clear button from
    // the start.
    setHistory({"旧词"});
    auto entry = openEntry();
    ASSERT_TRUE(runUntil([&] { return entry->historyTabelView() && requestsTo(searchtest::kHotPath) > 0; }));
    auto& table = *entry->historyTabelView();
    EXPECT_EQ(entry->tableView_numberOfRowsInSection(table, 0), 1);
    // One row adds 40 to a fixed 250, giving 290 unless the page's height less 100 is smaller. The
    // 40.0 makes the sum a double, as std::min needs both arguments to be of one type.
    EXPECT_EQ(table.frame().size.height, std::min(40.0 + 250, entry->view()->frame().size.height - 100));
    auto footer = std::dynamic_pointer_cast<BottomView>(table.tableFooterView());
    ASSERT_TRUE(footer && footer->clearButton());
    ASSERT_TRUE(runUntil([&] { return !footer->jsonArr().empty(); }));
    // The page opens with its field editing; that is ended before the picture is taken.
    entry->textFieldS()->resignFirstResponder();
    platform::RunLoop::main().runPending();
    EXPECT_SCREEN_OK(entry->view(), "search-entry-history");

    // An empty search asks for text.
    entry->endOnExit();
    ASSERT_FALSE(alerts().empty());
    EXPECT_EQ(alerts().back()->alertContentLabel()->text(), searchsupport::kEmptyInputMessage);
    // The root and the entry page: the empty search opened no result page.
    EXPECT_EQ(nav->viewControllers().size(), 2u);

    entry->textFieldS()->setText("星河");
    size_t before = requestsTo(searchtest::kResultPath);
    entry->endOnExit();
    ASSERT_TRUE(waitForResults(before));
    // Submitting from the keyboard leaves the word in the field for the way back.
    EXPECT_EQ(entry->textFieldS()->text(), "星河");
    EXPECT_EQ(searchsupport::history(), (std::vector<std::string>{"星河", "旧词"}));
    nav->popViewControllerAnimated(false);

    // A row searches without moving; its add button moves the entry to the front.
    before = requestsTo(searchtest::kResultPath);
    // Row 1 is "旧词", since "星河" was put in front of it by the search above.
    entry->tableView_didSelectRowAtIndexPath(table, IndexPath::forRow_inSection(1, 0));
    ASSERT_TRUE(waitForResults(before));
    EXPECT_EQ(requestsOf(searchtest::kResultPath).back().param("q"), "旧词");
    EXPECT_EQ(searchsupport::history(), (std::vector<std::string>{"星河", "旧词"}));
    nav->popViewControllerAnimated(false);
    // The row is built through the data source, so the test does not depend on which rows the
    // table has on screen.
    auto row = std::dynamic_pointer_cast<DetailSearchCell>(entry->tableView_cellForRowAtIndexPath(table, IndexPath::forRow_inSection(1, 0)));
    ASSERT_TRUE(row);
    before = requestsTo(searchtest::kResultPath);
    row->addButton->sendActionsForControlEvents(platform::kControlEventTouchUpInside);
    ASSERT_TRUE(waitForResults(before));
    // The add button searches like the row does, but also brings its word to the front.
    EXPECT_EQ(searchsupport::history(), (std::vector<std::string>{"旧词", "星河"}));
    nav->popViewControllerAnimated(false);

    // Fetched again because the table's footer is replaced when the history changes, as the checks
    // below show for clearing.
    footer = std::dynamic_pointer_cast<BottomView>(table.tableFooterView());
    footer->clearButton()->sendActionsForControlEvents(platform::kControlEventTouchUpInside);
    EXPECT_TRUE(searchsupport::history().empty());
    EXPECT_EQ(entry->tableView_numberOfRowsInSection(table, 0), 0);
    EXPECT_EQ(table.frame().size.height, 200);
    auto fresh = std::dynamic_pointer_cast<BottomView>(table.tableFooterView());
    ASSERT_TRUE(fresh);
    // The old footer is still held here, so a new view cannot have its address and the comparison
    // is a real one.
    EXPECT_NE(fresh, footer);
    // With nothing to clear, the new footer has no clear button.
    EXPECT_FALSE(fresh->clearButton());
    EXPECT_EQ(alerts().back()->alertContentLabel()->text(), Kuv_Two_DetailSearchViewController::kClearedMessage);
}

// The entry page opened without a history gets one by searches: back on it, with the keyboard as the
// window has it (typing from the computer's, nothing drawn over the screen), its footer offers clearing the
// history, and every hot keyword and the clear button take a click where they are drawn, through the
// window's own hit test.
TEST_F(SearchPagesTest, AfterFirstSearchesEveryHotKeywordAndTheClearButtonTakeAClick) {
    // The keyboard height is global. The destructor puts it back even when a failed ASSERT returns
    // from the test early, so later tests find the usual height.
    struct WindowKeyboard {
        WindowKeyboard() { platform::setOnScreenKeyboardHeight(0); }
        ~WindowKeyboard() { platform::setOnScreenKeyboardHeight(platform::kKeyboardHeight); }
    } windowKeyboard;
    std::vector<std::string> words;
    // Sixteen keywords make the footer tall enough that a wrong layout could put some of them
    // under another view or out of reach.
    for (int i = 0; i < 16; ++i) words.push_back("热词" + std::to_string(i));
    // The words are captured by value, so the reply does not depend on a local of the test while
    // it is being built.
    hotReply = [words] {
        Value list = Value::list();
        for (const auto& w : words) list.push(searchtest::keyword(w, "0x0"));
        return kuvtest::Reply::json(
            Value::map({{"data", Value::map({{"message", "成功"}, {"returnData", list}})}}).toJSON());
    };
    auto entry = openEntry();
    auto& table = *entry->historyTabelView();
    // The footer is looked up on every turn, since the table may get a new one while the keywords
    // are on their way.
    ASSERT_TRUE(runUntil([&] {
        auto f = std::dynamic_pointer_cast<BottomView>(table.tableFooterView());
        return f && f->jsonArr().size() == words.size();
    }));
    // There is no history yet, hence nothing to clear.
    EXPECT_FALSE(std::dynamic_pointer_cast<BottomView>(table.tableFooterView())->clearButton());

    // Each round submits a word and goes back, leaving three history rows above the footer and
    // moving its buttons down the page.
    for (const char* text : {"星河", "少年", "旧梦"}) {
        entry->textFieldS()->setText(text);
        const size_t before = requestsTo(searchtest::kResultPath);
        entry->endOnExit();
        ASSERT_TRUE(waitForResults(before));
        nav->popViewControllerAnimated(false);
        platform::RunLoop::main().runPending();
    }
    ASSERT_EQ(nav->topViewController(), entry);
    EXPECT_TRUE(entry->textFieldS()->isFirstResponder()) << "the page shows again with the field editing";

    // Looked up after the searches, because the footer seen before had no clear button.
    auto footer = std::dynamic_pointer_cast<BottomView>(table.tableFooterView());
    ASSERT_TRUE(footer);
    ASSERT_TRUE(footer->clearButton()) << "a history that came after the page opened can be cleared";
    // Takes the point in root coordinates, finds the window there and asks that window, as a real
    // click would. Null when no window lies under the point.
    auto hitAt = [](platform::Point p) -> std::shared_ptr<platform::View> {
        auto window = platform::Window::windowAt(p);
        return window ? window->hitTest(window->convertPointFromRoot(p)) : nullptr;
    };
    auto centre = [](const platform::View& v) { return v.convertPointToRoot(v.bounds().center()); };
    for (size_t i = 0; i < words.size(); ++i) {
        auto button = footer->viewWithTag(BottomView::kKeywordTag + long(i));
        ASSERT_TRUE(button) << i;
        // The view at the button's centre must be the button itself or something inside it.
        // Anything else means that it is covered or lies outside the area that takes touches.
        auto hit = hitAt(centre(*button));
        EXPECT_TRUE(hit && hit->isDescendantOfView(button.get())) << words[i] << " is not reached where it is drawn";
    }
    auto clear = hitAt(centre(*footer->clearButton()));
    EXPECT_TRUE(clear && clear->isDescendantOfView(footer->clearButton().get()));

    // A person's click on the last keyword searches it; one on the clear button clears the history.
    platform::ScreenInput input;
    // Down and up at the same point, then one turn of the run loop for the work the click has
    // queued.
    auto click = [&](platform::Point p) {
        input.pointerDown(p);
        input.pointerUp(p);
        platform::RunLoop::main().runPending();
    };
    const size_t before = requestsTo(searchtest::kResultPath);
    // The last of the sixteen has the first tag plus 15.
    click(centre(*footer->viewWithTag(BottomView::kKeywordTag + long(words.size()) - 1)));
    ASSERT_TRUE(waitForResults(before));
    EXPECT_EQ(requestsOf(searchtest::kResultPath).back().param("q"), words.back());
    nav->popViewControllerAnimated(false);
    platform::RunLoop::main().runPending();
    click(centre(*footer->clearButton()));
    EXPECT_TRUE(searchsupport::history().empty());
}

TEST_F(SearchPagesTest, ResultsArePagedToTheEndWithTheHintUnderTheList) {
    const size_t before = requestsTo(searchtest::kResultPath);
    auto page = openResults("星河");
    ASSERT_TRUE(page);
    auto& table = *page->resultSearchTableView();
    // Thirty of the 45 results: the first page only.
    EXPECT_EQ(page->tableView_numberOfRowsInSection(table, 0), 30);
    EXPECT_EQ(page->resultLabel()->text(), Kuv_Two_SearchInfoViewController::foundHeader("星河", 45));
    // The literal pins the wording as well; the line above would hold even if foundHeader itself
    // changed.
    EXPECT_EQ(page->resultLabel()->text(), "   找到与\"星河\"有关系的45部漫画");
    ASSERT_TRUE(page->pullUpRefreshView());
    EXPECT_EQ(page->pullUpRefreshView()->superview(), page->resultSearchTableView());
    // Not locked while 15 results are still to come. The lock after the last page is checked
    // below.
    EXPECT_FALSE(page->isLock());
    auto cell = std::dynamic_pointer_cast<ResultTableViewCell>(page->tableView_cellForRowAtIndexPath(table, IndexPath::forRow_inSection(0, 0)));
    ASSERT_TRUE(cell);
    // The name and the finished mark share one attributed text.
    EXPECT_EQ(cell->comicName->attributedText()->string(), "漫画0 (完结)");
    EXPECT_EQ(cell->categoryLabel->text(), "热血");
    EXPECT_TRUE(cell->updateOrDujia->image());
    EXPECT_SCREEN_OK(page->view(), "search-results");

    page->requestNextPageData();
    // Two requests since the start, one for each page, and 30 rows grow to 45.
    ASSERT_TRUE(runUntil([&] { return requestsTo(searchtest::kResultPath) == before + 2 && page->jsonResultArr().size() == 45; }));
    EXPECT_EQ(requestsOf(searchtest::kResultPath).back().param("page"), "2");
    EXPECT_EQ(page->page(), 2);
    // Every result is shown, so further paging is locked.
    EXPECT_TRUE(page->isLock());
    ASSERT_TRUE(table.tableFooterView());
    // The hint takes the place under the list only once the last page is in.
    EXPECT_EQ(table.tableFooterView()->tag(), ChinaComicView::kTag);
    // The hint must not bring the view for an empty result with it.
    EXPECT_EQ(table.viewWithTag(NoComicView::kTag), nullptr);
}

// A result row's author line shows an icon only beside its text: a comic without a count or a
// category (a reply without them) shows neither icon; the category then follows the author. The row is
// reused down the cases, as the list reuses it.
TEST_F(SearchPagesTest, AResultRowShowsNoIconWithoutItsText) {
    auto page = openResults("星河");
    ASSERT_TRUE(page);
    auto& table = *page->resultSearchTableView();
    auto cell = std::dynamic_pointer_cast<ResultTableViewCell>(
        page->tableView_cellForRowAtIndexPath(table, IndexPath::forRow_inSection(0, 0)));
    ASSERT_TRUE(cell);
    // The four cases in turn: neither count nor category, both, category only, count only. A null
    // or empty list of tags counts as no category, and an empty or missing extraValue as no count.
    for (const char* reply : {R"({"comic_id":5,"name":"甲","nickname":"作者","extraValue":"","tags":null})",
                              R"({"comic_id":6,"name":"乙","nickname":"作者","extraValue":"人气","tags":["热血"]})",
                              R"({"comic_id":7,"name":"丙","nickname":"作者","tags":["搞笑"]})",
                              R"({"comic_id":8,"name":"丁","nickname":"作者","extraValue":"人气","tags":[]})"}) {
        SCOPED_TRACE(reply);
        auto record = std::make_shared<EndResultInfo>();
        record->updateInfo(Value::parseJSON(reply));
        cell->updateCellInfo_WithIndex(record, IndexPath::forRow_inSection(0, 0));
        // What should be visible is worked out from the record, so one set of checks serves all
        // four cases.
        const bool counted = !record->extraValue.empty(), tagged = record->biaoqian.isList() && !record->biaoqian.empty();
        EXPECT_EQ(cell->tapImg->isHidden(), !counted);
        EXPECT_EQ(cell->tapLabel->isHidden(), !counted);
        EXPECT_EQ(cell->categoryImg->isHidden(), !tagged);
        EXPECT_EQ(cell->categoryLabel->isHidden(), !tagged);
        // The category stands after the count's label when there is one, otherwise right after the
        // author's name.
        const auto before = counted ? cell->tapLabel->frame() : cell->nickName->frame();
        EXPECT_GT(cell->categoryImg->frame().origin.x, before.maxX());
        // Together with the line above, the gap is more than 0 and less than 10 points, so the
        // hidden count leaves no hole in the line.
        EXPECT_LT(cell->categoryImg->frame().origin.x, before.maxX() + 10);
    }
}

TEST_F(SearchPagesTest, NoResultsShowTheEmptyViewNamingTheText) {
    // Set before the page opens, as its first request goes out then.
    resultTotal = 0;
    auto page = openResults("无此漫画");
    ASSERT_TRUE(page);
    EXPECT_EQ(page->tableView_numberOfRowsInSection(*page->resultSearchTableView(), 0), 0);
    auto empty = std::dynamic_pointer_cast<NoComicView>(page->resultSearchTableView()->viewWithTag(NoComicView::kTag));
    ASSERT_TRUE(empty);
    EXPECT_EQ(empty->chinaLabel->attributedText()->string(), "未找到与\"无此漫画\"相关的漫画");
    // Index 5 is the first character of the searched text: four characters and the opening quote
    // stand before it at 0 to 4. It shows that the searched text is coloured.
    EXPECT_EQ(empty->chinaLabel->attributedText()->colorAt(5), std::optional(platform::Color::green()));
    const platform::Size mode = platform::Screen::mainScreen().currentModeSize();
    // The view sits 90 points down on a 640 by 1136 screen mode and 50 on any other.
    EXPECT_EQ(empty->frame().origin.y, mode.width == 640 && mode.height == 1136 ? 90 : 50);
    EXPECT_SCREEN_OK(page->view(), "search-results-empty");
}

TEST_F(SearchPagesTest, AFailedPullUpKeepsTheRowsAndTakesThePageBack) {
    // Ninety results make three pages of thirty, which leaves two pull-ups to test.
    resultTotal = 90;
    auto page = openResults("星河");
    ASSERT_TRUE(page);
    // Replaced only after the first page is in, so just the pull-up fails.
    resultReply = [](const kuvtest::RecordedRequest&) { return kuvtest::Reply::dropConnection(); };
    page->requestNextPageData();
    // The rows do not change on a failure, so the notice is what tells that it has been handled.
    ASSERT_TRUE(runUntil([&] {
        const auto notices = hudTexts();
        return std::find(notices.begin(), notices.end(), std::string(Kuv_Two_SearchInfoViewController::kNetworkNotice)) !=
               notices.end();
    }));
    EXPECT_EQ(page->jsonResultArr().size(), 30u);
    // The page number is back at 1; left at 2, the next pull-up would ask for page 3 and miss
    // thirty results.
    EXPECT_EQ(page->page(), 1);
    EXPECT_EQ(page->resultSearchTableView()->viewWithTag(NoComicView::kTag), nullptr);

    // The next pull-up asks page 2 again.
    resultReply = [this](const kuvtest::RecordedRequest& r) {
        platform::Value rows = platform::Value::list();
        // The same thirty rows whatever page is asked, so the row count grows by thirty with each
        // page that arrives.
        for (int i = 0; i < 30; ++i) rows.push(searchtest::resultRow(i, "续" + std::to_string(i)));
        (void)r;
        return kuvtest::Reply::json(Value::map({{"data", Value::map({{"message", "成功"}, {"returnData", Value::map({{"comicNum", resultTotal.get()}, {"comicList", rows}})}})}}).toJSON());
    };
    page->requestNextPageData();
    ASSERT_TRUE(runUntil([&] { return page->jsonResultArr().size() == 60; }));
    EXPECT_EQ(requestsOf(searchtest::kResultPath).back().param("page"), "2");

    // Without a network a pull-up sends nothing and leaves nothing loading.
    platform::Reachability::forceStatus(platform::NotReachable);
    const size_t sent = requestsTo(searchtest::kResultPath);
    page->requestNextPageData();
    // Lets anything the pull-up may have queued run, so that a request sent late would still be
    // counted.
    platform::RunLoop::main().runPending();
    EXPECT_EQ(requestsTo(searchtest::kResultPath), sent);
    // Nothing is left under way: with the network back the next pull-up asks for page 3.
    platform::Reachability::clearForcedStatus();
    // A pull-up that stayed marked as loading after the network was lost would block this one.
    page->requestNextPageData();
    ASSERT_TRUE(runUntil([&] { return page->jsonResultArr().size() == 90; }));
    EXPECT_EQ(requestsOf(searchtest::kResultPath).back().param("page"), "3");

    // A failed first page empties the list with the network header.
    resultReply = [](const kuvtest::RecordedRequest&) { return kuvtest::Reply::dropConnection(); };
    page->beginRequestData();
    // A failed first page takes the 90 rows away, unlike a failed further page, which keeps them.
    ASSERT_TRUE(runUntil([&] { return page->jsonResultArr().empty(); }));
    EXPECT_EQ(page->resultLabel()->text(), Kuv_Two_SearchInfoViewController::kNetworkHeader);
    // The empty view is shown too, so it is the header that tells a failure from a search without
    // results.
    EXPECT_NE(page->resultSearchTableView()->viewWithTag(NoComicView::kTag), nullptr);
}

// A reply that is no answer (a refusal, an error page) fails as a lost transfer does: a further page
// keeps the rows shown and is asked again, a first page says it failed rather than that nothing was found.
TEST_F(SearchPagesTest, ARefusedPageIsToldAsAFailureNotAsNothingFound) {
    // More than one page, so that a pull-up has something to ask for.
    resultTotal = 90;
    auto page = openResults("星河");
    ASSERT_TRUE(page);
    // The first refusal is readable JSON with another message and no list; the second is an HTML
    // page with status 502. Both have to take the same way as a broken connection.
    const std::vector<std::function<kuvtest::Reply(const kuvtest::RecordedRequest&)>> refusals = {
        [](const kuvtest::RecordedRequest&) { return kuvtest::Reply::json(R"({"data":{"message":"服务繁忙"}})"); },
        [](const kuvtest::RecordedRequest&) { return kuvtest::Reply::text("<html>502 Bad Gateway</html>", 502); },
    };
    for (const auto& refusal : refusals) {
        resultReply = refusal;
        // Without this the second round would pass on the notice left by the first.
        platform::ProgressHUD::hideAllHUDsForView_animated(window, false);  // the notice of the round before
        platform::RunLoop::main().runPending();
        const size_t sent = requestsTo(searchtest::kResultPath);
        page->requestNextPageData();
        // Waits for the request, the busy HUD and the transfer itself. The list stays at 30 rows
        // and gives no sign that the refusal has been dealt with.
        ASSERT_TRUE(runUntil([&] { return requestsTo(searchtest::kResultPath) > sent && busyHUDs() == 0 &&
                                          page->resultService()->runningTransferCount() == 0; }));
        platform::RunLoop::main().runPending();
        EXPECT_EQ(page->jsonResultArr().size(), 30u);
        EXPECT_EQ(page->page(), 1);
        // The header keeps the count of the first page.
        EXPECT_EQ(page->resultLabel()->text(), Kuv_Two_SearchInfoViewController::foundHeader("星河", 90));
        EXPECT_EQ(page->resultSearchTableView()->viewWithTag(NoComicView::kTag), nullptr);
        const auto notices = hudTexts();
        EXPECT_NE(std::find(notices.begin(), notices.end(), std::string(Kuv_Two_SearchInfoViewController::kNetworkNotice)),
                  notices.end());
    }

    // The first page refused: the header tells the failure, not "found 0".
    page->beginRequestData();
    ASSERT_TRUE(runUntil([&] { return page->jsonResultArr().empty() && page->resultService()->runningTransferCount() == 0; }));
    platform::RunLoop::main().runPending();
    // The header names the network failure; a refusal read as an answer with no rows would say
    // that nothing was found.
    EXPECT_EQ(page->resultLabel()->text(), Kuv_Two_SearchInfoViewController::kNetworkHeader);
}

TEST_F(SearchPagesTest, RecommendationsFillTheSlotsUnderTheListAndOpenTheirComic) {
    // The second id is a string and the others are numbers; its feedback and name are checked
    // below.
    platform::RecommendSdk::setRecommendations(
        "*", Value::list({Value::map({{"comicId", 31}, {"cover", ""}, {"name", "推荐一"}}),
                          Value::map({{"comicId", "32"}, {"cover", ""}, {"name", "推荐二"}}),
                          Value::map({{"comicId", 33}, {"cover", ""}, {"name", "推荐三"}})}));
    auto page = openResults("星河");
    ASSERT_TRUE(page);
    ASSERT_TRUE(runUntil([&] { return page->jsonPushArr().size() == 3; }));
    // The second name stands in the label tagged 223, one after the first slot's label.
    EXPECT_EQ(page->view()->viewWithTagAs<platform::Label>(223)->text(), "推荐二");
    EXPECT_FALSE(page->view()->viewWithTag(Kuv_Two_SearchInfoViewController::kSlotsTag)->isHidden());
    // Three recommendations fill the slots tagged 100 to 102, so the fourth stays hidden.
    EXPECT_TRUE(page->view()->viewWithTag(103)->isHidden());
    EXPECT_SCREEN_OK(page->view(), "search-results-recommended");
    // The name under a cover opens that comic as its cover does, clicked through the window and held.
    {
        auto name = page->view()->viewWithTag(Kuv_Two_SearchInfoViewController::kSlotLabelTag);
        const platform::Point at = name->convertPointToRoot(name->bounds().center());
        platform::ScreenInput input;
        input.pointerDown(at);
        // The condition never holds, so this simply runs the loop for its time while the press is
        // held down. A press that is held must still open the comic.
        runUntil([] { return false; }, 1);
        input.pointerUp(at);
        platform::RunLoop::main().runPending();
        auto opened = std::dynamic_pointer_cast<ComicHomePageController2>(nav->topViewController());
        ASSERT_TRUE(opened) << "the name under the first cover took no click";
        EXPECT_EQ(opened->comicId(), "31");
        // Opening a comic from a slot also reports it to the recommendation service, under the
        // same id.
        EXPECT_EQ(platform::RecommendSdk::calls().last("feedback")->args["itemId"].stringValue(), "31");
        nav->popViewControllerAnimated(false);
        // Back on the result page, because the taps below are made there.
        ASSERT_EQ(nav->topViewController(), page);
    }
    page->tapBtn(105);  // no recommendation there
    // A slot without a recommendation opens nothing.
    EXPECT_EQ(nav->topViewController(), page);
    // Tag 101 is the second slot, comic 32.
    page->tapBtn(101);
    auto detail = std::dynamic_pointer_cast<ComicHomePageController2>(nav->topViewController());
    ASSERT_TRUE(detail);
    const auto feedback = platform::RecommendSdk::calls().last("feedback");
    ASSERT_TRUE(feedback);
    EXPECT_EQ(feedback->args["itemId"].stringValue(), "32");
}

// Recommendations whose entries are all damaged (or none) replace neither the shown nor the kept ones;
// in a list with some good ones, the damaged ones take no slot.
TEST_F(SearchPagesTest, DamagedRecommendationsKeepTheLastGoodOnes) {
    // The middle entry has no id and must be skipped without leaving a gap, so 32 moves up to the
    // second place.
    const Value good = Value::list({Value::map({{"comicId", 31}, {"cover", ""}, {"name", "推荐\"一\" & <b>"}}),
                                    Value::map({{"name", "无号"}}),
                                    Value::map({{"comicId", "32"}, {"cover", ""}, {"name", "推荐二"}})});
    platform::RecommendSdk::setRecommendations("*", good);
    auto page = openResults("星河");
    ASSERT_TRUE(page);
    ASSERT_TRUE(runUntil([&] { return page->jsonPushArr().size() == 2; }));
    EXPECT_EQ(page->jsonPushArr()[0].name, "推荐\"一\" & <b>");
    EXPECT_EQ(page->jsonPushArr()[1].comicId, 32);
    // The file in which the last good recommendations are kept for the next visit.
    const std::string kept = Utility::appCacheDirectory() + "pushBottom/recommandComic";
    const auto keptBefore = platform::files::read(kept);
    ASSERT_TRUE(keptBefore);
    // The first list holds eight entries with no usable id or name: an id of 0 or "x", a missing
    // id, a bare string, a null, a missing or blank name, and a name that is a number. The second
    // list is empty.
    for (const Value& damaged :
         {Value::list({Value::map({{"comicId", 0}, {"name", "零"}}), Value::map({{"name", "无号"}}), Value("44"),
                       Value::null(), Value::map({{"comicId", "x"}, {"name", "坏"}}),
                       // A comic without a name to tell it by.
                       Value::map({{"comicId", 45}, {"cover", ""}}), Value::map({{"comicId", 46}, {"name", " \t"}}),
                       Value::map({{"comicId", 47}, {"name", 47}})}),
          Value::list({})}) {
        SCOPED_TRACE(damaged.toJSON());
        platform::RecommendSdk::setRecommendations("*", damaged);
        // Leaves the earlier result page, so the two entries seen below belong to a newly opened
        // one and come from what was kept.
        nav->popToRootViewControllerAnimated(false);
        auto other = openResults("星河");
        ASSERT_TRUE(other);
        // The answer comes on the next turn of the run loop.
        platform::RunLoop::main().runPending();
        platform::RunLoop::main().runPending();
        ASSERT_EQ(other->jsonPushArr().size(), 2u);
        EXPECT_EQ(other->jsonPushArr()[1].name, "推荐二");
        // The file must be the same byte for byte; a damaged answer does not rewrite it.
        EXPECT_EQ(platform::files::read(kept), keptBefore);
    }
}

TEST_F(SearchPagesTest, TheResultPageNamesTheScreenItWasOpenedFrom) {
    // Puts the given page, if there is one, under a new result page and gives back the "previous
    // page" of the last event tracked. Without an event it gives an empty text, which matches no
    // expected name.
    auto previous = [&](const std::shared_ptr<platform::ViewController>& below) {
        // Empties the stack first, which also allows the same page to be pushed a second time.
        nav->popToRootViewControllerAnimated(false);
        if (below) nav->pushViewController(below, false);
        auto page = std::make_shared<Kuv_Two_SearchInfoViewController>();
        nav->pushViewController(page, false);
        const auto track = platform::SecondAnalyticsSdk::calls().last("track");
        return track ? track->args["properties"]["上个页面"].stringValue() : std::string();
    };
    auto city = BookCityViewController::initWithTabIndex(0);
    // The same controller counts as two different sources depending on its tab: tab 101 is named
    // as a hot keyword, tab 102 falls under "other".
    city->tabButton(101)->sendActionsForControlEvents(platform::kControlEventTouchUpInside);
    EXPECT_EQ(previous(city), "点击搜索热词");
    city->tabButton(102)->sendActionsForControlEvents(platform::kControlEventTouchUpInside);
    EXPECT_EQ(previous(city), "其他");
    EXPECT_EQ(previous(Kuv_Two_DetailSearchViewController::init()), "输入搜索内容");
    // With nothing pushed in between, the root page lies below, and it too has no name of its own.
    EXPECT_EQ(previous(nullptr), "其他");
}

TEST_F(SearchPagesTest, ARowOpensTheComicAndEnteringTheFieldEmptyAsksForText) {
    const size_t before = requestsTo(searchtest::kResultPath);
    auto page = openResults("星河");
    ASSERT_TRUE(page);
    page->resultField()->setText("");
    page->searchAgain();
    ASSERT_FALSE(alerts().empty());
    // Only the search that opened the page has been sent; the empty one adds none.
    EXPECT_EQ(requestsTo(searchtest::kResultPath), before + 1);

    page->resultField()->setText("星河");
    // Row 2 is the third row, "漫画2" in the fixture's numbering from 0. Its name goes to the front
    // of the history.
    page->tableView_didSelectRowAtIndexPath(*page->resultSearchTableView(), IndexPath::forRow_inSection(2, 0));
    auto detail = std::dynamic_pointer_cast<ComicHomePageController2>(nav->topViewController());
    ASSERT_TRUE(detail);
    EXPECT_EQ(searchsupport::history().front(), "漫画2");
    EXPECT_EQ(page->resultField()->text(), "星河") << "the searched text stays for the way back";
}

// The editor's push list reaches the result page's slots: a reply is kept in "bottom.plist" with each
// cover beside it, and a failed push shows what was kept.
TEST_F(SearchPagesTest, TheEditorsPushListIsKeptWithItsCoversAndShownAgainWhenThePushFails) {
    // Eight by eight pixels in one colour, so a slot's picture can be recognised by its size and a
    // single pixel.
    const std::string coverBytes = platform::Image::solidColor(8, 8, platform::Color8{200, 40, 40, 255})->pngData();
    // Read by the fake service's threads, changed below.
    kuvtest::Shared<std::string> pushReply = Value::map({{"data", Value::map({{"message", "成功"},
                                                            {"returnData", Value::list({
                                                                Value::map({{"comicId", 41}, {"cover", service.baseURL() + "/cover/41.png"}, {"name", "编辑一"}}),
                                                                Value::map({{"comicId", "42"}, {"cover", service.baseURL() + "/cover/42.png"}, {"name", "编辑二"}}),
                                                                Value::map({{"comicId", 43}, {"cover", service.baseURL() + "/missing.png"}, {"name", "编辑三"}}),
                                                            })}})}}).toJSON();
    service.on("GET", "/cover/41.png", [&](const kuvtest::RecordedRequest&) { return kuvtest::Reply::text(coverBytes, 200, "image/png"); });
    service.on("GET", "/cover/42.png", [&](const kuvtest::RecordedRequest&) { return kuvtest::Reply::text(coverBytes, 200, "image/png"); });
    service.on("GET", "/missing.png", [](const kuvtest::RecordedRequest&) { return kuvtest::Reply::text("<html>404</html>", 404, "text/html"); });
    // The reply is read at the time of each request, so changing pushReply changes what the next
    // push gets.
    service.on("GET", "/v3/app/ios/phone/search/recommend", [&](const kuvtest::RecordedRequest&) { return kuvtest::Reply::json(pushReply.get()); });

    auto page = openResults("星河");
    ASSERT_TRUE(page);
    const std::string dir = page->createCategoryCacheDir();
    // A file left over from before, put there to see that a new push list clears the folder.
    ASSERT_TRUE(platform::files::writeAtomic(dir + "stale.png", coverBytes));
    auto slot = [](const std::shared_ptr<Kuv_Two_SearchInfoViewController>& p, long i) {
        return p->view()->viewWithTagAs<platform::Button>(Kuv_Two_SearchInfoViewController::kSlotButtonTag + i);
    };
    // The slot shows the served cover (the placeholder stands until then).
    auto hasCover = [&](const std::shared_ptr<Kuv_Two_SearchInfoViewController>& p, long i) {
        // The checks go from the button to its picture to the pixel, so a missing slot or picture
        // counts as no cover and is not a crash.
        auto b = slot(p, i);
        auto picture = b ? b->backgroundImageForState(platform::kControlStateNormal) : nullptr;
        return picture && picture->pixelWidth() == 8 && picture->pixel(4, 4) == platform::Color8{200, 40, 40, 255};
    };
    // Sends a push with the page as delegate and waits until the page has heard its outcome.
    auto push = [&](const std::shared_ptr<Kuv_Two_SearchInfoViewController>& p) {
        auto request = EditorPushService::init();
        request->type = 1;
        request->inputText = "星河";
        request->asynchronousRequestWithDelegate(std::static_pointer_cast<HttpBaseServiceDelegate>(p));
        ASSERT_TRUE(runUntil([&] { return request->runningTransferCount() == 0; }));
    };

    // The page may already show other recommendations. The editor's are expected after them, so
    // every index below starts from this count.
    const size_t had = page->jsonPushArr().size();
    push(page);
    ASSERT_EQ(page->jsonPushArr().size(), had + 3);
    EXPECT_EQ(page->jsonPushArr()[had].name, "编辑一");
    EXPECT_EQ(page->jsonPushArr()[had + 1].comicId, 42);
    const auto kept = platform::files::read(dir + Kuv_Two_SearchInfoViewController::kEditorPushFile);
    ASSERT_TRUE(kept);
    // The two are compared as parsed values, so a difference in spacing or key order does not
    // matter.
    EXPECT_EQ(Value::parseJSON(*kept), Value::parseJSON(pushReply.get()));
    EXPECT_FALSE(platform::files::exists(dir + "stale.png"));  // the directory starts afresh
    // The covers arrive from the background; the one that is an error page is neither kept nor shown.
    ASSERT_TRUE(runUntil([&] { return hasCover(page, long(had)) && hasCover(page, long(had) + 1) && requestsTo("/missing.png") == 1; }));
    // Covers are filed under the comic's id.
    EXPECT_EQ(platform::files::read(dir + "41.png"), coverBytes);
    EXPECT_FALSE(platform::files::exists(dir + "43.png"));
    EXPECT_FALSE(hasCover(page, long(had) + 2));
    EXPECT_FALSE(slot(page, long(had) + 2)->isHidden());  // under its name, with the placeholder
    EXPECT_FALSE(slot(page, long(had))->isHidden());
    EXPECT_EQ(page->view()->viewWithTagAs<platform::Label>(Kuv_Two_SearchInfoViewController::kSlotLabelTag + long(had))->text(), "编辑一");
    EXPECT_SCREEN_OK(page->view(), "search-results-editor-push");

    // A reply without the success message, or without its list, replaces nothing: another result page
    // shows the kept list.
    for (const char* unusable : {R"({"data":{"message":"失败","returnData":[{"comicId":44}]}})",
                                 R"({"data":{"message":"成功","returnData":{"comicId":44}}})", "<html>busy</html>",
                                 // Entries all damaged (no comic to open), or none.
                                 R"({"data":{"message":"成功","returnData":[{"comicId":0,"name":"零"},{"name":"无号"},"44",null,{"comicId":"x"}]}})",
                                 R"({"data":{"message":"成功","returnData":[]}})"}) {
        SCOPED_TRACE(unusable);
        pushReply = std::string(unusable);
        nav->popToRootViewControllerAnimated(false);
        auto other = openResults("星河");
        ASSERT_TRUE(other);
        const size_t shown = other->jsonPushArr().size();
        push(other);
        // The three kept entries are added although the push brought none that could be used.
        ASSERT_EQ(other->jsonPushArr().size(), shown + 3);
        EXPECT_EQ(other->jsonPushArr()[shown].name, "编辑一");
        // The kept file still holds the first reply, byte for byte.
        EXPECT_EQ(platform::files::read(dir + Kuv_Two_SearchInfoViewController::kEditorPushFile), kept);
    }

    // A failed push on another result page shows the kept list with the kept covers.
    nav->popToRootViewControllerAnimated(false);
    service.on("GET", "/v3/app/ios/phone/search/recommend", [](const kuvtest::RecordedRequest&) { return kuvtest::Reply::dropConnection(); });
    auto again = openResults("星河");
    ASSERT_TRUE(again);
    const size_t before = again->jsonPushArr().size();
    // Taken before the push, to show that the covers below cost no new request.
    const size_t coverFetches = requestsTo("/cover/41.png");
    push(again);
    ASSERT_EQ(again->jsonPushArr().size(), before + 3);
    // The third entry is kept by name even though its cover never arrived.
    EXPECT_EQ(again->jsonPushArr()[before + 2].name, "编辑三");
    EXPECT_TRUE(hasCover(again, long(before)));
    EXPECT_TRUE(hasCover(again, long(before) + 1));
    EXPECT_EQ(requestsTo("/cover/41.png"), coverFetches);  // from the files, not the service
}

// Through the window's input, as a person does it: the words come from the input method, then one click
// on "搜索" opens their results.
TEST_F(SearchPagesTest, OneClickOnTheEntryPagesSearchButtonSearches) {
    auto entry = openEntry();
    // The committed text goes to the field that is editing, so the page has to open with this one
    // active.
    ASSERT_TRUE(entry->textFieldS()->isFirstResponder());
    platform::ScreenInput input;
    ASSERT_TRUE(input.commitText("星河"));
    platform::RunLoop::main().runUntil([] { return false; }, 0.5);  // a pause after typing, as a person makes
    // Found by its title, which ties the test to the button a person sees and not to a tag.
    auto search = kuvtest::buttonTitled(entry->view(), "搜索");
    ASSERT_TRUE(search);
    const platform::Point at = search->convertPointToRoot(search->bounds().center());
    const size_t before = requestsTo(searchtest::kResultPath);
    input.pointerDown(at);
    input.pointerUp(at);
    auto page = waitForResults(before);
    ASSERT_TRUE(page);
    EXPECT_EQ(requestsOf(searchtest::kResultPath).back().param("q"), "星河");
    // The page on top is the one that got the results: a single click was enough.
    EXPECT_EQ(nav->viewControllers().back(), page);
}

// 取消 lets go of the history list and the page slides away; a swipe over it meanwhile finds nothing to
// slide and leaves the page going.
TEST_F(SearchPagesTest, ASwipeOverTheEntryPageAsItLeavesIsHarmless) {
    auto entry = openEntry();
    // Ends the editing first, so that the keyboard is away from the lower part of the page, where
    // the swipes run.
    entry->textFieldS()->resignFirstResponder();
    const platform::Rect b = entry->view()->bounds();
    // Both points lie 40 in from their side and 80 above the bottom edge, inside the panel that
    // slides.
    const platform::Point left = entry->view()->convertPointToRoot({b.origin.x + 40, b.origin.y + b.size.height - 80});
    const platform::Point right = entry->view()->convertPointToRoot({b.origin.x + b.size.width - 40, b.origin.y + b.size.height - 80});
    platform::swipeThroughTouches(*window, right, left);  // to the suggestions
    ASSERT_TRUE(runUntil([&] { return entry->type() == 1; }));
    auto cancel = kuvtest::buttonTitled(entry->view(), "取消");
    ASSERT_TRUE(cancel);
    const platform::Point at = cancel->convertPointToRoot(cancel->bounds().center());
    // The touch goes straight to the window and the run loop is not turned afterwards, so the page
    // is still on its way out when the swipe below arrives.
    window->simulateTouchDown(window->convertPointFromRoot(at));
    window->simulateTouchUp(window->convertPointFromRoot(at));
    // The table is already gone while the page is still there; the swipe has to cope with exactly
    // this state.
    ASSERT_EQ(nullptr, entry->historyTabelView());
    platform::swipeThroughTouches(*window, left, right);  // back to the history, as the page leaves
    // The page must still finish leaving after the swipe.
    EXPECT_TRUE(runUntil([&] { return nav->topViewController() != entry; }));
}

TEST_F(SearchPagesTest, ATouchBesideTheFieldTakesTheKeyboardAway) {
    auto entry = openEntry();
    auto footer = std::dynamic_pointer_cast<BottomView>(entry->historyTabelView()->tableFooterView());
    ASSERT_TRUE(footer);
    // Waits until the keywords are in, so the footer no longer changes under the spot picked for
    // the tap.
    ASSERT_TRUE(runUntil([&] { return !footer->jsonArr().empty(); }));
    ASSERT_TRUE(entry->textFieldS()->isFirstResponder());  // the page opens with the keyboard up
    entry->view()->simulateTap(searchtest::bareSpot(*entry->view()));
    EXPECT_FALSE(entry->textFieldS()->isFirstResponder());
    // The height the page has noted goes back to 0 along with the keyboard.
    EXPECT_EQ(entry->keyboardHeight(), 0);

    const size_t before = requestsTo(searchtest::kResultPath);
    auto page = openResults("星河");
    ASSERT_TRUE(page);
    page->resultField()->becomeFirstResponder();
    page->resultField()->setText("星河少年");
    page->view()->simulateTap(searchtest::bareSpot(*page->view()));
    EXPECT_FALSE(page->resultField()->isFirstResponder());
    // The page takes over the new text, so a later search uses it without the field being entered
    // again.
    EXPECT_EQ(page->inputStr(), "星河少年");  // ending the editing takes the field's text
    EXPECT_EQ(requestsTo(searchtest::kResultPath), before + 1);  // and searches nothing
}

// The busy HUD of a search covers the whole window: a result page left before its reply came takes it
// along.
TEST_F(SearchPagesTest, AResultPageLeftBeforeItsReplyTakesItsBusyHudAlong) {
    // Thirty seconds is far longer than the test lasts, so the page is left while its search is
    // still waiting.
    service.on("GET", searchtest::kResultPath, [](const kuvtest::RecordedRequest&) {
        return kuvtest::Reply::json("{}").withDelay(30);
    });
    // openResults would wait for the reply, so the page is opened directly here.
    searchsupport::openResultPage("星河", false);
    // Held weakly, because a strong pointer would keep the page alive after the pop and the HUD
    // with it.
    std::weak_ptr<Kuv_Two_SearchInfoViewController> page = topResult();
    ASSERT_FALSE(page.expired());
    EXPECT_EQ(busyHUDs(), 1u);
    nav->popViewControllerAnimated(false);
    platform::RunLoop::main().runPending();
    // The page must really be destroyed, not only taken off the stack; a pending transfer may not
    // keep it alive.
    ASSERT_TRUE(page.expired());
    EXPECT_EQ(busyHUDs(), 0u);
}

}  // namespace

// The recommendations kept for the next visit go into the page's own cache folder only: a symbolic link
// planted for that folder or for the kept file itself, pointing at the person's, leaves the person's
// files as they were.
TEST_F(SearchPagesTest, TheKeptRecommendationsAreWrittenThroughNoLink) {
    platform::RecommendSdk::setRecommendations(
        "*", Value::list({Value::map({{"comicId", 31}, {"cover", ""}, {"name", "推荐一"}})}));
    const std::string dir = Utility::appCacheDirectory() + "pushBottom";
    // A folder next to the sandbox and outside it, standing for files that are not the program's
    // own.
    const std::string person = platform::files::deletingLastPathComponent(platform::Sandbox::root()) + "/person";
    // The link is the path that is planted, the target the place it points to. One case redirects
    // the whole folder, the other only the kept file inside a real folder.
    struct Case {
        const char* name;
        std::string link, target;
    } cases[] = {
        {"folder", dir, person},
        {"file", dir + "/recommandComic", person + "/recommandComic"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_TRUE(platform::files::makeDirectories(person));
        ASSERT_TRUE(platform::files::writeAtomic(person + "/recommandComic", "mine"));
        // symlink fails when its path already exists, so whatever was kept there before has to go
        // first.
        ASSERT_TRUE(platform::files::removeAll(dir));
        // Makes the link's parent: the cache directory in the first case, the real "pushBottom"
        // folder in the second.
        ASSERT_TRUE(platform::files::makeDirectories(platform::files::deletingLastPathComponent(c.link)));
        ASSERT_EQ(::symlink(c.target.c_str(), c.link.c_str()), 0);
        auto page = openResults("星河");
        ASSERT_TRUE(page);
        // Kept as the list is shown.
        ASSERT_TRUE(runUntil([&] { return page->jsonPushArr().size() == 1; }));
        EXPECT_EQ(platform::files::read(person + "/recommandComic").value_or(""), "mine");
        // A write through the folder link could also leave other files, such as covers, beside the
        // first; the count would show them.
        EXPECT_EQ(platform::files::list(person).size(), 1u);
        nav->popToRootViewControllerAnimated(false);
        // Both places are cleared, so that the second case does not start with the link or files
        // of the first.
        ASSERT_TRUE(platform::files::removeAll(dir));
        ASSERT_TRUE(platform::files::removeAll(person));
    }
}

// The kept recommendations are read back from the page's own cache only: a link planted where they are
// kept, pointing at a file of the person's, is not read, so nothing of that file is shown or kept.
TEST_F(SearchPagesTest, TheKeptRecommendationsAreReadThroughNoLink) {
    // No recommendations are served, which leaves the page only the kept ones to show.
    platform::RecommendSdk::setRecommendations("*", Value::list({}));
    const std::string dir = Utility::appCacheDirectory() + "pushBottom";
    const std::string person = platform::files::deletingLastPathComponent(platform::Sandbox::root()) + "/person";
    ASSERT_TRUE(platform::files::makeDirectories(person));
    // A well-formed list with an id and a name. If it were read, the comic would appear, so an
    // empty list below means that the file was not used.
    const std::string theirs = Value::list({Value::map({{"comicId", 99}, {"cover", ""}, {"name", "别人的"}})}).toJSON();
    ASSERT_TRUE(platform::files::writeAtomic(person + "/recommandComic", theirs));
    ASSERT_TRUE(platform::files::removeAll(dir));
    // The folder itself is real here; only the file inside it is a link.
    ASSERT_TRUE(platform::files::makeDirectories(dir));
    ASSERT_EQ(::symlink((person + "/recommandComic").c_str(), (dir + "/recommandComic").c_str()), 0);
    auto page = openResults("星河");
    ASSERT_TRUE(page);
    platform::RunLoop::main().runPending();
    EXPECT_TRUE(page->jsonPushArr().empty());
    // The file behind the link is not written to either.
    EXPECT_EQ(platform::files::read(person + "/recommandComic").value_or(""), theirs);
    nav->popToRootViewControllerAnimated(false);
    ASSERT_TRUE(platform::files::removeAll(dir));
    ASSERT_TRUE(platform::files::removeAll(person));
}
