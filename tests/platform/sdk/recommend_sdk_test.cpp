// Recommendation stand-in: answers later on the run loop, only to a receiver that still lives.
#include <memory>
#include <string>
#include <vector>

#include "SdkTestSupport.h"
#include "platform/foundation/Files.h"
#include "platform/foundation/RunLoop.h"
#include "platform/net/HttpClient.h"
#include "platform/uikit/TextMeasure.h"
#include "platform/sdk/RecommendSdk.h"
#include "tests/support/FakeService.h"

using namespace platform;

namespace {

// Checks that recommendations reach a receiver on a later run-loop turn, whichever source they
// come from: a scripted answer, a catalogue set in code, a catalogue read from a resource file, or
// a fake HTTP server. The SDK keeps class-level state, so each test sets its source before it
// asks. The test owns the receiver through a shared_ptr, and releasing it must end delivery. The
// server fixture covers slots without a catalogue, where a failed reply leads to no call on the
// receiver.
class Receiver : public RecommendReceiver {
public:
    // Both vectors grow together, so slots[i] names the slot that results[i] answers.
    void recommendResult(const std::string& slotId, const Value& items) override {
        slots.push_back(slotId);
        results.push_back(items);
        if (outside) ++*outside;
    }
    std::vector<std::string> slots;
    std::vector<Value> results;
    int* outside = nullptr;
};

// Built during static initialization, before any fixture is set up. Its first four characters must
// equal kSlotPrefix, which the first test checks.
const std::string kSlot = RecommendSdk::slotId("4C71A9E3_B20F_6D5A_93C1_E8F47A0D26B5");

// The middle comicId is text while the other two are numbers, so the list covers both forms an
// entry's id may take.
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
    // The call log keeps the options as they were passed, so the reader's id can be checked
    // without a server.
    EXPECT_EQ(call->args["options"]["uid"].text(), "5501");
    EXPECT_EQ(kSlot.substr(0, 4), RecommendSdk::kSlotPrefix);
}

TEST_F(RecommendTest, ReceiverThatWentAwayIsNotCalled) {
    // The key "*" stands in for a slot that has no list of its own, so kSlot would have something
    // to deliver here.
    RecommendSdk::setRecommendations("*", threeComics());
    int calls = 0;
    auto receiver = std::make_shared<Receiver>();
    // Counts in the test's frame, since the receiver's vectors are destroyed with it below.
    receiver->outside = &calls;
    ASSERT_TRUE(RecommendSdk::recommend(receiver, kSlot, Value()));
    receiver.reset();  // the end-of-comic panel closed before the answer
    drain();
    EXPECT_EQ(calls, 0);
}

TEST_F(RecommendTest, DelayedAnswerFollowsTheManualClock) {
    // From here time passes only through advance, so the delay can be tested without waiting for
    // it.
    RunLoop::main().useManualClock();
    RecommendSdk::setAnswerDelay(1.5);
    auto receiver = std::make_shared<Receiver>();
    RecommendSdk::recommend(receiver, kSlot, Value());
    // Runs whatever is already due; the answer has to stay pending because the clock has not
    // moved.
    drain();
    RunLoop::main().advance(1.0);
    EXPECT_TRUE(receiver->results.empty());
    // The steps add up to 1.0 + 0.6 = 1.6 seconds, past the delay of 1.5, while the first step
    // alone fell short of it.
    RunLoop::main().advance(0.6);
    ASSERT_EQ(receiver->results.size(), 1u);
    EXPECT_TRUE(receiver->results[0].isList());
    EXPECT_TRUE(receiver->results[0].empty()) << "no catalogue: an empty list";
    // The main run loop is shared with later tests, so the real clock is put back.
    RunLoop::main().useRealClock();
}

TEST_F(RecommendTest, ScriptedAnswerOnceAndRefusedRequests) {
    auto receiver = std::make_shared<Receiver>();
    // A scripted answer serves one request and is handed over unchanged, even when it is not a
    // list. The second request below gets a list again.
    RecommendSdk::setNextAnswer(Value("not a list"));
    RecommendSdk::recommend(receiver, kSlot, Value());
    RecommendSdk::recommend(receiver, kSlot, Value());
    // Requests without a slot or without a receiver are refused by the return value and must add
    // no answer.
    EXPECT_FALSE(RecommendSdk::recommend(receiver, "", Value()));
    EXPECT_FALSE(RecommendSdk::recommend(nullptr, kSlot, Value()));
    ASSERT_TRUE(runUntil([&] { return receiver->results.size() == 2; }));
    // Two answers are already in; one more drain would bring out a late third from the refused
    // calls.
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
    // The reset comes after the path change, so the SDK starts over with the new directory in
    // place.
    RecommendSdk::reset();
    auto receiver = std::make_shared<Receiver>();
    RecommendSdk::recommend(receiver, kSlot, Value());
    // The outcome is kept in a variable because a failing ASSERT leaves the test at once; the path
    // has to be restored before that can happen.
    bool answered = runUntil([&] { return !receiver->results.empty(); });
    Bundle::setResourcesPath(previous);
    ASSERT_TRUE(answered);
    EXPECT_EQ(receiver->results[0][0]["comicId"].intValue(), 7);
}

TEST_F(RecommendTest, ReportsAreRecorded) {
    Value uid = Value::map({{"uid", "9"}});
    RecommendSdk::search("海贼王", uid);
    // An empty query without options is recorded too, and its options stay missing instead of
    // turning into an empty map.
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

// With a server's address and no catalogue for the slot, the server answers: its list reaches the
// receiver on the run loop, with the slot and the reader's id asked for, and at most so many entries.
class RecommendServerTest : public sdktest::SdkTest {
protected:
    void SetUp() override {
        SdkTest::SetUp();
        RecommendSdk::setAddress(server.baseURL());
    }
    // Clears the class-level address before the server member goes away with the fixture.
    void TearDown() override {
        RecommendSdk::setAddress("");
        SdkTest::TearDown();
    }
    kuvtest::FakeService server;
};

TEST_F(RecommendServerTest, TheServerAnswersASlotWithoutACatalogue) {
    std::string many = "[";
    // Writes five entries more than the limit. The comma precedes every entry but the first, and i
    // = 1 gives comicId 501 with the name 推荐1.
    for (size_t i = 0; i < RecommendSdk::kMaxServedEntries + 5; ++i)
        many += (i ? "," : "") + std::string(R"({"comicId":)") + std::to_string(500 + i) +
                R"(,"cover":"http://img.example/c.jpg","name":"推荐)" + std::to_string(i) + R"("})";
    many += "]";
    server.on("GET", "/sdk/recommend", kuvtest::Reply::json(many));
    auto receiver = std::make_shared<Receiver>();
    ASSERT_TRUE(RecommendSdk::recommend(receiver, kSlot, Value::map({{"uid", "5501"}})));
    EXPECT_TRUE(receiver->results.empty()) << "never inside the call";
    ASSERT_TRUE(runUntil([&] { return !receiver->results.empty(); }));
    const Value& items = receiver->results[0];
    // The surplus is cut from the end: entry 0 is still comicId 500 and the order is kept.
    ASSERT_EQ(items.size(), RecommendSdk::kMaxServedEntries);
    EXPECT_EQ(items[0]["comicId"].intValue(), 500);
    EXPECT_EQ(items[1]["name"].text(), "推荐1");
    EXPECT_EQ(items[1]["cover"].text(), "http://img.example/c.jpg");
    EXPECT_EQ(receiver->slots[0], kSlot);
    const auto asked = server.lastRequest("/sdk/recommend");
    EXPECT_EQ(asked.param("slot"), kSlot);
    EXPECT_EQ(asked.param("uid"), "5501");

    // A slot with a catalogue of its own is answered from it, without asking.
    RecommendSdk::setRecommendations(kSlot, threeComics());
    RecommendSdk::recommend(receiver, kSlot, Value());
    ASSERT_TRUE(runUntil([&] { return receiver->results.size() == 2; }));
    EXPECT_EQ(receiver->results[1].size(), 3u);
    // The count is still 1 from the first question, so the second answer came from the catalogue.
    EXPECT_EQ(server.requests().size(), 1u);
}

TEST_F(RecommendServerTest, AServerThatFailsGivesNoAnswer) {
    // Each reply fails at a different stage. The first has a valid list but status 500; the last
    // promises 90 bytes and sends only the 13 of its unfinished list.
    const std::vector<std::pair<const char*, kuvtest::Reply>> replies = {
        {"a failure status", kuvtest::Reply::json("[]", 500)},
        {"not JSON", kuvtest::Reply::text("<html>busy</html>")},
        {"not a list", kuvtest::Reply::json(R"({"comicId":1})")},
        {"a dropped connection", kuvtest::Reply::dropConnection()},
        {"a cut reply", kuvtest::Reply::rawBytes("HTTP/1.1 200 OK\r\nContent-Length: 90\r\n\r\n[{\"comicId\":1")},
    };
    for (const auto& [what, reply] : replies) {
        SCOPED_TRACE(what);
        server.on("GET", "/sdk/recommend", reply);
        // The server keeps its requests across passes, so each pass waits for one more than it
        // found.
        const size_t before = server.requests().size();
        auto receiver = std::make_shared<Receiver>();
        ASSERT_TRUE(RecommendSdk::recommend(receiver, kSlot, Value()));
        ASSERT_TRUE(server.waitForRequests(before + 1, 5));
        // The order of the waits matters: the request has arrived, then the client has finished
        // with the reply, and only then does the run loop turn.
        ASSERT_TRUE(HttpClient::waitUntilIdle(5));
        // The condition is never true, so the loop runs for the full 0.3 seconds and would deliver
        // any answer that had been posted.
        RunLoop::main().runUntil([] { return false; }, 0.3);
        EXPECT_TRUE(receiver->results.empty());
        EXPECT_TRUE(server.lastRequest("/sdk/recommend").param("uid").empty()) << "no options: no reader's id";
    }
    // Entries of the wrong shape are left out; a text too long for any label is cut where it arrives.
    server.on("GET", "/sdk/recommend",
              kuvtest::Reply::json(R"([7, "x", {"comicId":"12","name":")" + std::string(200000, 'a') + R"("}])"));
    auto receiver = std::make_shared<Receiver>();
    RecommendSdk::recommend(receiver, kSlot, Value());
    ASSERT_TRUE(runUntil([&] { return !receiver->results.empty(); }));
    // The number 7 and the text "x" are not entries and are dropped, which leaves the one map. Its
    // comicId "12" is text but reads as the number 12.
    ASSERT_EQ(receiver->results[0].size(), 1u);
    EXPECT_EQ(receiver->results[0][0]["comicId"].intValue(), 12);
    EXPECT_LE(receiver->results[0][0]["name"].text().size(), BoundedText::kMaxSourceBytes);
}

}  // namespace
