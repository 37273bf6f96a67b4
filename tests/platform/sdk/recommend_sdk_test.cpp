// Recommendation stand-in: answers later on the run loop, only to a receiver that still lives.
#include <memory>
#include <string>
#include <vector>

#include "SdkTestSupport.h"
#include "platform/foundation/Files.h"
#include "platform/foundation/RunLoop.h"
#include "platform/sdk/RecommendSdk.h"

using namespace platform;

namespace {

class Receiver : public RecommendReceiver {
public:
    void recommendResult(const std::string& slotId, const Value& items) override {
        slots.push_back(slotId);
        results.push_back(items);
        if (outside) ++*outside;
    }
    std::vector<std::string> slots;
    std::vector<Value> results;
    int* outside = nullptr;
};

const std::string kSlot = RecommendSdk::slotId("4C71A9E3_B20F_6D5A_93C1_E8F47A0D26B5");

Value threeComics() {
    return Value::list({Value::map({{"comicId", 101}, {"cover", "http://img.example/101.jpg"}, {"name", "甲"}}),
                        Value::map({{"comicId", "102"}, {"cover", "http://img.example/102.jpg"}, {"name", "乙"}}),
                        Value::map({{"comicId", 103}, {"cover", "http://img.example/103.jpg"}, {"name", "丙"}})});
}

using RecommendTest = sdktest::SdkTest;

TEST_F(RecommendTest, AnswersAsynchronouslyOnTheRunLoop) {
    RecommendSdk::setRecommendations(kSlot, threeComics());
    auto receiver = std::make_shared<Receiver>();
    Value options = Value::map({{"uid", "5501"}});
    ASSERT_TRUE(RecommendSdk::recommend(receiver, kSlot, options));
    EXPECT_TRUE(receiver->results.empty()) << "never inside the call";
    ASSERT_TRUE(runUntil([&] { return !receiver->results.empty(); }));
    EXPECT_EQ(receiver->slots[0], kSlot);
    ASSERT_EQ(receiver->results[0].size(), 3u);
    EXPECT_EQ(receiver->results[0][1]["name"].text(), "乙");
    auto call = RecommendSdk::calls().last("recommend");
    ASSERT_TRUE(call);
    EXPECT_EQ(call->args["options"]["uid"].text(), "5501");
    EXPECT_EQ(kSlot.substr(0, 4), RecommendSdk::kSlotPrefix);
}

TEST_F(RecommendTest, ReceiverThatWentAwayIsNotCalled) {
    RecommendSdk::setRecommendations("*", threeComics());
    int calls = 0;
    auto receiver = std::make_shared<Receiver>();
    receiver->outside = &calls;
    ASSERT_TRUE(RecommendSdk::recommend(receiver, kSlot, Value()));
    receiver.reset();  // the end-of-comic panel closed before the answer
    drain();
    EXPECT_EQ(calls, 0);
}

TEST_F(RecommendTest, DelayedAnswerFollowsTheManualClock) {
    RunLoop::main().useManualClock();
    RecommendSdk::setAnswerDelay(1.5);
    auto receiver = std::make_shared<Receiver>();
    RecommendSdk::recommend(receiver, kSlot, Value());
    drain();
    RunLoop::main().advance(1.0);
    EXPECT_TRUE(receiver->results.empty());
    RunLoop::main().advance(0.6);
    ASSERT_EQ(receiver->results.size(), 1u);
    EXPECT_TRUE(receiver->results[0].isList());
    EXPECT_TRUE(receiver->results[0].empty()) << "no catalogue: an empty list";
    RunLoop::main().useRealClock();
}

TEST_F(RecommendTest, ScriptedAnswerOnceAndRefusedRequests) {
    auto receiver = std::make_shared<Receiver>();
    RecommendSdk::setNextAnswer(Value("not a list"));
    RecommendSdk::recommend(receiver, kSlot, Value());
    RecommendSdk::recommend(receiver, kSlot, Value());
    EXPECT_FALSE(RecommendSdk::recommend(receiver, "", Value()));
    EXPECT_FALSE(RecommendSdk::recommend(nullptr, kSlot, Value()));
    ASSERT_TRUE(runUntil([&] { return receiver->results.size() == 2; }));
    drain();
    EXPECT_EQ(receiver->results.size(), 2u);
    EXPECT_TRUE(receiver->results[0].isText());
    EXPECT_TRUE(receiver->results[1].isList());
}

TEST_F(RecommendTest, CatalogueFromThePackageResource) {
    std::string dir = files::join(root_, "resources");
    ASSERT_TRUE(files::makeDirectories(dir));
    ASSERT_TRUE(files::writeAtomic(files::join(dir, "RecommendCatalogue.json"),
                                   R"({"*":[{"comicId":7,"cover":"c7","name":"七"}]})"));
    std::string previous = Bundle::resourcesPath();
    Bundle::setResourcesPath(dir);
    RecommendSdk::reset();
    auto receiver = std::make_shared<Receiver>();
    RecommendSdk::recommend(receiver, kSlot, Value());
    bool answered = runUntil([&] { return !receiver->results.empty(); });
    Bundle::setResourcesPath(previous);
    ASSERT_TRUE(answered);
    EXPECT_EQ(receiver->results[0][0]["comicId"].intValue(), 7);
}

TEST_F(RecommendTest, ReportsAreRecorded) {
    Value uid = Value::map({{"uid", "9"}});
    RecommendSdk::search("海贼王", uid);
    RecommendSdk::search("", Value());
    RecommendSdk::visit("12345", uid);
    RecommendSdk::feedback(kSlot, "102", Value());
    RecommendSdk::applicationWillResignActive();
    RecommendSdk::applicationDidBecomeActive();
    auto searches = RecommendSdk::calls().named("search");
    ASSERT_EQ(searches.size(), 2u);
    EXPECT_EQ(searches[0].args["query"].text(), "海贼王");
    EXPECT_TRUE(searches[1].args["options"].isMissing());
    EXPECT_EQ(RecommendSdk::calls().last("visit")->args["itemId"].text(), "12345");
    EXPECT_EQ(RecommendSdk::calls().last("feedback")->args["itemId"].text(), "102");
    EXPECT_EQ(RecommendSdk::calls().count("didBecomeActive"), 1u);
}

}  // namespace
