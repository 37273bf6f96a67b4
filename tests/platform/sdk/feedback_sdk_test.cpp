// Feedback stand-in: contact information, posts and the conversation, kept in the sandbox.
#include <string>
#include <vector>

#include "SdkTestSupport.h"
#include "platform/foundation/DamagedFiles.h"
#include "platform/foundation/Files.h"
#include "platform/foundation/RunLoop.h"
#include "platform/sdk/FeedbackSdk.h"
#include "platform/sdk/FeedbackViewController.h"
#include "platform/uikit/Button.h"
#include "platform/uikit/Label.h"
#include "platform/uikit/TextField.h"
#include "platform/uikit/View.h"
#include "platform/uikit/ViewController.h"

using namespace platform;

namespace {

using FeedbackTest = sdktest::SdkTest;

// The contact is missing at first, readable after an update and after reset() has made the SDK
// read its file again, and missing once more when a plain string is given in place of a map.
TEST_F(FeedbackTest, UserInfoIsStoredAndSurvivesARestart) {
    auto& sdk = FeedbackSdk::sharedInstance();
    EXPECT_TRUE(sdk.getUserInfo().isMissing());
    sdk.updateUserInfo(Value::map({{"contact", Value::map({{"phone", "13800138000"}, {"uid", "42"}})}}));
    EXPECT_EQ(sdk.getUserInfo()["contact"]["phone"].text(), "13800138000");
    sdk.reset();  // as a new process reading the same sandbox
    EXPECT_EQ(sdk.getUserInfo()["contact"]["uid"].text(), "42");
    sdk.updateUserInfo(Value("junk"));
    EXPECT_TRUE(sdk.getUserInfo().isMissing());
}

TEST_F(FeedbackTest, PostThenFetchShowsOwnMessagesAndStaffReplies) {
    auto& sdk = FeedbackSdk::sharedInstance();
    // Each completion adds one element: an empty optional for success, or the error's text.
    std::vector<std::optional<std::string>> outcomes;
    double before = now();
    sdk.post(Value::map({{"content", "看不了第三话"}}), [&](const auto& e) { outcomes.push_back(e); });
    EXPECT_TRUE(outcomes.empty()) << "completions come on the run loop";
    ASSERT_TRUE(runUntil([&] { return outcomes.size() == 1; }));
    EXPECT_FALSE(outcomes[0]);

    // The reply is held back on the service's side: the conversation still has one entry here and
    // gets its second from get().
    sdk.addStaffReply("已修复，请更新");
    EXPECT_EQ(sdk.topicAndReplies().size(), 1u) << "a staff reply shows only after a fetch";
    sdk.get([&](const auto& e) { outcomes.push_back(e); });
    ASSERT_TRUE(runUntil([&] { return outcomes.size() == 2; }));
    EXPECT_FALSE(outcomes[1]);
    Value entries = sdk.topicAndReplies();
    ASSERT_EQ(entries.size(), 2u);
    EXPECT_EQ(entries[0]["content"].text(), "看不了第三话");
    EXPECT_EQ(entries[0]["type"].text(), "user_reply");
    EXPECT_EQ(entries[1]["type"].text(), "dev_reply");
    // created_at is divided by 1000 to compare with now(), which is in seconds. The five seconds
    // of tolerance cover the wait on the loop, two at most.
    double createdSeconds = entries[0]["created_at"].doubleValue() / 1000.0;
    EXPECT_NEAR(createdSeconds, before, 5.0) << "milliseconds since 1970";
}

TEST_F(FeedbackTest, FailuresReachTheCompletion) {
    auto& sdk = FeedbackSdk::sharedInstance();
    std::vector<std::optional<std::string>> outcomes;
    auto keep = [&](const std::optional<std::string>& e) { outcomes.push_back(e); };
    // Empty content and a missing content key are both refused, and the refusal arrives through
    // the completion like any other error.
    sdk.post(Value::map({{"content", ""}}), keep);
    sdk.post(Value::map({{"text", "wrong key"}}), keep);
    sdk.setNextPostError("network down");
    sdk.post(Value::map({{"content", "lost"}}), keep);
    sdk.setNextFetchError("timeout");
    sdk.get(keep);
    ASSERT_TRUE(runUntil([&] { return outcomes.size() == 4; }));
    for (const auto& e : outcomes) EXPECT_TRUE(e);
    // Index 2 is the third call, so this also relies on completions arriving in the order of the
    // calls. The failed post leaves no entry behind.
    EXPECT_EQ(*outcomes[2], "network down");
    EXPECT_TRUE(sdk.topicAndReplies().empty());
}

// A conversation file that cannot be read reads as none, and is kept beside rather than written over by
// the next message.
TEST_F(FeedbackTest, DamagedFileReadsAsNothingAndIsKeptBeside) {
    const std::string file = files::join(Sandbox::library(), "FeedbackConversation.json");
    // Three kinds of damage: text that is not JSON, a map whose entries are not a list, and valid
    // JSON with a list where the map should be.
    for (const char* damage : {"{not json", R"({"entries":{"a":1}})", "[1,2]"}) {
        SCOPED_TRACE(damage);
        // The list of kept files spans the whole run, so it is cleared for each round to report
        // just its own file.
        platform::damagedfiles::resetForTests();
        ASSERT_TRUE(files::writeAtomic(file, damage));
        auto& sdk = FeedbackSdk::sharedInstance();
        // Drops what the SDK holds in memory, so that the next call reads the damaged file just
        // written.
        sdk.reset();
        EXPECT_TRUE(sdk.getUserInfo().isMissing());
        EXPECT_TRUE(sdk.topicAndReplies().isList());
        EXPECT_TRUE(sdk.topicAndReplies().empty());
        sdk.post(Value::map({{"content", "新的一条"}}), [](const auto&) {});
        ASSERT_TRUE(runUntil([&] { return sdk.topicAndReplies().size() == 1; }));
        // The copy beside must hold the damaged text unchanged, although the post has since
        // written a new conversation.
        EXPECT_EQ(files::read(file + platform::damagedfiles::kSuffix), std::optional<std::string>(damage));
        EXPECT_EQ(platform::damagedfiles::takeKeptThisRun(), std::vector<std::string>{file});
        files::removeFile(file);
        sdk.reset();
    }
}

TEST_F(FeedbackTest, OwnPageShowsTheConversationPostsAndCloses) {
    auto& sdk = FeedbackSdk::sharedInstance();
    bool posted = false;
    sdk.post(Value::map({{"content", "闪退"}}), [&](const auto&) { posted = true; });
    ASSERT_TRUE(runUntil([&] { return posted; }));
    // Added without a fetch, so the page opens with one entry and gets the second from its own
    // fetch.
    sdk.addStaffReply("请升级到最新版本");

    auto presenter = ViewController::create();
    auto page = sdk.feedbackViewController();
    ASSERT_TRUE(page);
    ASSERT_TRUE(presenter->presentViewController(page, false));
    auto view = page->view();
    EXPECT_EQ(page->entryCount(), 1u) << "what the SDK holds, before the fetch answers";
    ASSERT_TRUE(runUntil([&] { return page->entryCount() == 2; })) << "the fetch brings the staff's reply";
    // Entry labels have consecutive tags from kFirstEntryTag on, and the prefix tells the user's
    // messages from the staff's.
    EXPECT_EQ(view->viewWithTagAs<Label>(FeedbackViewController::kFirstEntryTag)->text(), "我：闪退");
    EXPECT_EQ(view->viewWithTagAs<Label>(FeedbackViewController::kFirstEntryTag + 1)->text(), "客服：请升级到最新版本");

    auto field = view->viewWithTagAs<TextField>(FeedbackViewController::kMessageFieldTag);
    auto send = view->viewWithTagAs<Button>(FeedbackViewController::kSendButtonTag);
    ASSERT_TRUE(field && send);
    field->setText(" \n ");
    EXPECT_FALSE(page->sendMessage()) << "blank texts are not posted";
    field->setText("还是闪退");
    // Goes through the button rather than sendMessage(), so its wiring is covered as well. The
    // field must be empty at once, before the loop has run the post's completion.
    send->sendActionsForControlEvents(kControlEventTouchUpInside);
    EXPECT_TRUE(field->text().empty());
    ASSERT_TRUE(runUntil([&] { return page->entryCount() == 3; }));
    // The opening post and this one make two; the blank text must not have reached the SDK.
    EXPECT_EQ(sdk.calls().count("post"), 2u);
    EXPECT_EQ(sdk.topicAndReplies()[2]["content"].text(), "还是闪退");

    view->viewWithTagAs<Button>(FeedbackViewController::kCloseButtonTag)
        ->sendActionsForControlEvents(kControlEventTouchUpInside);
    // Lets the work queued by the close button finish before the presenter is asked what it still
    // shows.
    drain();
    EXPECT_EQ(presenter->presentedViewController(), nullptr);
}

}  // namespace
