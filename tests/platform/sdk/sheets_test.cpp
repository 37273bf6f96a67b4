// The text-message composer, the document options menu and the activity sheet: shown as the
// platform shows them, finished as the user (or the test) chooses.
#include <memory>
#include <string>
#include <vector>

#include "SdkTestSupport.h"
#include "platform/foundation/Files.h"
#include "platform/sdk/ActivityViewController.h"
#include "platform/sdk/DocumentInteractionController.h"
#include "platform/sdk/MessageComposeViewController.h"
#include "platform/uikit/Button.h"
#include "platform/uikit/Label.h"
#include "platform/uikit/View.h"
#include "platform/uikit/ViewController.h"

using namespace platform;

namespace {

// Keeps each reported result in order and dismisses the composer from inside the callback, so a
// test can check both what was reported and that the presenter was left with nothing on screen.
class ComposerDelegate : public MessageComposeViewControllerDelegate {
public:
    void messageComposeViewController_didFinishWithResult(MessageComposeViewController& c,
                                                          MessageComposeResult r) override {
        results.push_back(r);
        // What the phone monthly page does: dismiss, whatever the result.
        c.dismissViewControllerAnimated(false);
        // Stays unused while the pointer is null, which is the default; tests that read the
        // results list have no need of it.
        if (outside) ++*outside;
    }
    std::vector<MessageComposeResult> results;
    // Borrowed from the test. The counter must outlive this delegate, and because it lives
    // elsewhere it can still be read after the delegate has been destroyed.
    int* outside = nullptr;
};

class ComposerTest : public sdktest::SdkTest {
protected:
    // The body and the single recipient are repeated as literals in the expectations below, so
    // change them together. The caller must hold on to the delegate: as the last composer test
    // shows, the composer does not keep it alive.
    std::shared_ptr<MessageComposeViewController> compose(const std::shared_ptr<ComposerDelegate>& d) {
        auto c = MessageComposeViewController::create();
        c->setBody("KTVIP");
        c->setRecipients({"10655000"});
        c->setMessageComposeDelegate(d);
        return c;
    }
};

// The setting is static, one value for the process and not one per composer, so the first
// expectation relies on it being true when the test starts.
TEST_F(ComposerTest, CanSendTextIsConfigurable) {
    EXPECT_TRUE(MessageComposeViewController::canSendText());
    MessageComposeViewController::setCanSendText(false);
    EXPECT_FALSE(MessageComposeViewController::canSendText());
}

// Each pass uses a fresh delegate, presenter and composer, while the list of sent messages is
// static and gathers over all three passes; that is why it is checked once, after the loop.
TEST_F(ComposerTest, ReportsTheChosenResult) {
    for (auto chosen : {MessageComposeResult::Sent, MessageComposeResult::Cancelled, MessageComposeResult::Failed}) {
        auto delegate = std::make_shared<ComposerDelegate>();
        auto presenter = ViewController::create();
        auto composer = compose(delegate);
        ASSERT_TRUE(presenter->presentViewController(composer, false));
        ASSERT_TRUE(composer->finishWithResult(chosen));
        // The refused second call asks for Sent even in the Cancelled and Failed passes. If it
        // overrode the first choice, both the delegate's results and the count of sent messages
        // would give it away.
        EXPECT_FALSE(composer->finishWithResult(MessageComposeResult::Sent)) << "the first choice counts";
        EXPECT_TRUE(delegate->results.empty()) << "reported on the run loop";
        ASSERT_TRUE(runUntil([&] { return !delegate->results.empty(); }));
        // Waiting stops at the first result, so the rest of the queued work is run too; a second
        // report would then break the exact comparison that follows.
        drain();
        EXPECT_EQ(delegate->results, std::vector<MessageComposeResult>{chosen});
        // Finishing alone is not what is relied on here: the delegate's callback dismissed the
        // composer without animation, and the presenter must have let go of it by now.
        EXPECT_EQ(presenter->presentedViewController(), nullptr);
    }
    auto sent = MessageComposeViewController::sentMessages();
    // Three accepted choices, Sent, Cancelled and Failed, and three refused Sent calls leave
    // exactly one entry.
    ASSERT_EQ(sent.size(), 1u) << "only the sent message counts as sent";
    EXPECT_EQ(sent[0].body, "KTVIP");
    EXPECT_EQ(sent[0].recipients, std::vector<std::string>{"10655000"});
}

TEST_F(ComposerTest, ScreenShowsTheMessageAndItsButtonsFinish) {
    auto delegate = std::make_shared<ComposerDelegate>();
    auto composer = compose(delegate);
    // Nothing presents the composer here; asking for its view is enough to get the screen, and the
    // labels and buttons are then found by their tags.
    auto view = composer->view();
    auto to = view->viewWithTagAs<Label>(MessageComposeViewController::kRecipientsLabelTag);
    auto body = view->viewWithTagAs<Label>(MessageComposeViewController::kBodyLabelTag);
    ASSERT_TRUE(to && body);
    EXPECT_EQ(to->text(), "收件人: 10655000");
    EXPECT_EQ(body->text(), "KTVIP");
    auto cancel = view->viewWithTagAs<Button>(MessageComposeViewController::kCancelButtonTag);
    ASSERT_TRUE(cancel);
    // Goes through the button's own event, so the wiring from button to result is tested and not
    // just finishWithResult.
    cancel->sendActionsForControlEvents(kControlEventTouchUpInside);
    ASSERT_TRUE(runUntil([&] { return !delegate->results.empty(); }));
    EXPECT_EQ(delegate->results[0], MessageComposeResult::Cancelled);
}

TEST_F(ComposerTest, AutomaticResultOnceOnScreen) {
    // Set before the composer appears. No later line chooses a result, so the only thing that can
    // trigger the report is the appearance below.
    MessageComposeViewController::setAutomaticResult(MessageComposeResult::Sent);
    auto delegate = std::make_shared<ComposerDelegate>();
    auto composer = compose(delegate);
    // The two calls belong together: begin with true announces that the view is appearing, and end
    // completes it.
    composer->beginAppearanceTransition(true, false);  // as a visible presenter does
    composer->endAppearanceTransition();
    ASSERT_TRUE(runUntil([&] { return !delegate->results.empty(); }));
    EXPECT_EQ(delegate->results[0], MessageComposeResult::Sent);
}

// The order matters: the result is chosen while the delegate still lives, then its only strong
// reference is dropped before the run loop gets to deliver the report. A composer that held the
// delegate strongly would make the count 1.
TEST_F(ComposerTest, DelegateThatWentAwayIsNotCalled) {
    int calls = 0;
    auto delegate = std::make_shared<ComposerDelegate>();
    delegate->outside = &calls;
    auto composer = compose(delegate);
    composer->finishWithResult(MessageComposeResult::Sent);
    delegate.reset();
    drain();
    EXPECT_EQ(calls, 0);
}

// ---- document options menu ----

class MenuDelegate : public DocumentInteractionControllerDelegate {
public:
    void documentInteractionController_didChooseAction(DocumentInteractionController&, const std::string& a) override {
        events.push_back("choose:" + a);
    }
    void documentInteractionControllerDidDismissOptionsMenu(DocumentInteractionController&) override {
        events.push_back("dismiss");
    }
    // Both callbacks write to one list, so a test can check the order between the choice and the
    // dismissal as well as their contents.
    std::vector<std::string> events;
};

using DocumentMenuTest = sdktest::SdkTest;

TEST_F(DocumentMenuTest, MenuForAnExistingFileRecordsTheChosenAction) {
    // The name has a space and non-ASCII characters on purpose. Only the space is escaped below,
    // so name() has to turn %20 back into a space and leave the other characters as they are.
    std::string path = files::join(Sandbox::documents(), "说明 1.pdf");
    ASSERT_TRUE(files::writeAtomic(path, "%PDF-1.4"));
    auto delegate = std::make_shared<MenuDelegate>();
    {
        std::string url = "file://" + path;
        url.replace(url.find(' '), 1, "%20");  // file addresses carry escapes
        auto menu = DocumentInteractionController::interactionControllerWithURL(url);
        menu->setDelegate(delegate);
        EXPECT_EQ(menu->name(), "说明 1.pdf");
        ASSERT_TRUE(menu->presentOptionsMenuFromRect_inView_animated(Rect(0, 0, 320, 480), View::create(), true));
        EXPECT_TRUE(menu->isMenuVisible());
    }  // the page let go of it: the platform keeps it while the menu is up
    auto menu = DocumentInteractionController::visibleController();
    ASSERT_TRUE(menu);
    // An unknown action is refused without closing the menu; the accepted choice on the next line
    // depends on that.
    EXPECT_FALSE(menu->chooseAction("format-disk"));
    ASSERT_TRUE(menu->chooseAction(DocumentInteractionController::kActionOpenIn));
    // The menu stops being visible within chooseAction itself, whereas the delegate hears of it
    // later through the run loop. The local pointer keeps the controller usable for the last
    // check, after the platform has let go of it.
    EXPECT_FALSE(menu->isMenuVisible());
    EXPECT_EQ(DocumentInteractionController::visibleController(), nullptr);
    ASSERT_TRUE(runUntil([&] { return delegate->events.size() == 2; }));
    EXPECT_EQ(delegate->events, (std::vector<std::string>{"choose:openIn", "dismiss"}));
    EXPECT_EQ(menu->chosenAction(), "openIn");
}

TEST_F(DocumentMenuTest, NoMenuForMissingOrNonFileAddresses) {
    // Four ways to have no document: an empty address, a scheme other than file, a file that does
    // not exist, and a directory. The first two are spelled as std::string because the braced list
    // needs a single element type.
    for (const std::string& url : {std::string(""), std::string("http://example.com/a.pdf"),
                                  "file://" + files::join(root_, "absent.pdf"), "file://" + root_}) {
        auto menu = DocumentInteractionController::interactionControllerWithURL(url);
        // A controller is still created for a bad address; it is presenting that fails. With no
        // menu up, even a known action is refused.
        EXPECT_FALSE(menu->presentOptionsMenuFromRect_inView_animated(Rect(), nullptr, false)) << url;
        EXPECT_FALSE(menu->chooseAction(DocumentInteractionController::kActionCopy));
    }
}

// ---- activity sheet ----

class OpenInBrowser : public Activity {
public:
    // The type is passed in so that two instances can sit in one sheet and be told apart.
    explicit OpenInBrowser(std::string type) : type_(std::move(type)) {}
    std::string activityType() const override { return type_; }
    std::string activityTitle() const override { return "在浏览器中打开"; }
    bool canPerformWithActivityItems(const Value& items) const override {
        return items.size() == 1 && items[0].text().rfind("http", 0) == 0;
    }
    void prepareWithActivityItems(const Value& items) override { prepared = items[0].text(); }
    void performActivity() override { ++performed; }
    std::string type_, prepared;
    int performed = 0;
};

using ActivitySheetTest = sdktest::SdkTest;

TEST_F(ActivitySheetTest, ChosenApplicationActivityIsPerformedAndReported) {
    auto browser = std::make_shared<OpenInBrowser>("openInBrowser");
    auto other = std::make_shared<OpenInBrowser>("openInOtherBrowser");
    // The null entry must be dropped and not counted or called.
    auto sheet = ActivityViewController::initWithActivityItems_applicationActivities(
        Value::list({"http://m.example/c/9.html"}), {browser, other, nullptr});
    std::vector<std::pair<std::string, bool>> done;
    sheet->setCompletionHandler([&](const std::string& t, bool completed) { done.push_back({t, completed}); });
    auto presenter = ViewController::create();
    ASSERT_TRUE(presenter->presentViewController(sheet, true));
    auto types = sheet->activityTypes();
    // Three activities come from the platform, as the next test shows when its browser is left
    // out, and two from the page: 3 + 2 = 5. The page's own follow the platform's, so index 3 is
    // the first of them.
    EXPECT_EQ(types.size(), 5u);
    EXPECT_EQ(types[3], "openInBrowser");

    ASSERT_TRUE(sheet->chooseActivity("openInBrowser"));
    // Preparing and performing happen inside chooseActivity, before the run loop turns; only the
    // completion handler is waited for.
    EXPECT_EQ(browser->performed, 1);
    EXPECT_EQ(browser->prepared, "http://m.example/c/9.html");
    EXPECT_EQ(other->performed, 0);
    EXPECT_FALSE(sheet->chooseActivity(ActivityViewController::kActivityTypeMail)) << "the sheet is done";
    ASSERT_TRUE(runUntil([&] { return !done.empty(); }));
    EXPECT_EQ(done[0], std::make_pair(std::string("openInBrowser"), true));
    EXPECT_EQ(presenter->presentedViewController(), nullptr);
    EXPECT_EQ(ActivityViewController::lastCreated(), sheet);
}

TEST_F(ActivitySheetTest, CancelAndActivitiesThatCannotAct) {
    auto browser = std::make_shared<OpenInBrowser>("openInBrowser");
    auto sheet = ActivityViewController::initWithActivityItems_applicationActivities(Value::list({"plain text"}),
                                                                                    {browser});
    EXPECT_EQ(sheet->activityTypes().size(), 3u) << "the browser cannot act on plain text";
    // An activity left out of the list cannot be chosen by name either. The refusal does not use
    // up the sheet, since cancelling it afterwards is still reported.
    EXPECT_FALSE(sheet->chooseActivity("openInBrowser"));
    std::vector<std::pair<std::string, bool>> done;
    sheet->setCompletionHandler([&](const std::string& t, bool completed) { done.push_back({t, completed}); });
    sheet->cancel();
    ASSERT_TRUE(runUntil([&] { return !done.empty(); }));
    // A cancelled sheet reports an empty type together with false, which sets it apart from a
    // performed activity.
    EXPECT_EQ(done[0], std::make_pair(std::string(), false));
    EXPECT_TRUE(sheet->chosenActivity().empty());
}

}  // namespace
