// Feedback stand-in: contact information, posts and the conversation, kept in the sandbox.
#include <string>
#include <vector>

#include "SdkTestSupport.h"
#include "platform/foundation/Files.h"
#include "platform/foundation/RunLoop.h"
#include "platform/sdk/FeedbackSdk.h"

using namespace platform;

namespace {

using FeedbackTest = sdktest::SdkTest;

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
    std::vector<std::optional<std::string>> outcomes;
    double before = now();
    sdk.post(Value::map({{"content", "看不了第三话"}}), [&](const auto& e) { outcomes.push_back(e); });
    EXPECT_TRUE(outcomes.empty()) << "completions come on the run loop";
    ASSERT_TRUE(runUntil([&] { return outcomes.size() == 1; }));
    EXPECT_FALSE(outcomes[0]);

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
    double createdSeconds = entries[0]["created_at"].doubleValue() / 1000.0;
    EXPECT_NEAR(createdSeconds, before, 5.0) << "milliseconds since 1970";
}

TEST_F(FeedbackTest, FailuresReachTheCompletion) {
    auto& sdk = FeedbackSdk::sharedInstance();
    std::vector<std::optional<std::string>> outcomes;
    auto keep = [&](const std::optional<std::string>& e) { outcomes.push_back(e); };
    sdk.post(Value::map({{"content", ""}}), keep);
    sdk.post(Value::map({{"text", "wrong key"}}), keep);
    sdk.setNextPostError("network down");
    sdk.post(Value::map({{"content", "lost"}}), keep);
    sdk.setNextFetchError("timeout");
    sdk.get(keep);
    ASSERT_TRUE(runUntil([&] { return outcomes.size() == 4; }));
    for (const auto& e : outcomes) EXPECT_TRUE(e);
    EXPECT_EQ(*outcomes[2], "network down");
    EXPECT_TRUE(sdk.topicAndReplies().empty());
}

TEST_F(FeedbackTest, DamagedFileReadsAsNothing) {
    ASSERT_TRUE(files::writeAtomic(files::join(Sandbox::library(), "FeedbackConversation.json"), "{not json"));
    auto& sdk = FeedbackSdk::sharedInstance();
    sdk.reset();
    EXPECT_TRUE(sdk.getUserInfo().isMissing());
    EXPECT_TRUE(sdk.topicAndReplies().isList());
    EXPECT_TRUE(sdk.topicAndReplies().empty());
}

}  // namespace
