/*
 * Exercises the process-wide notification centre: who hears a post, in which order, on which
 * thread, and when a registration is let go. The tests register handlers that write to locals,
 * post, and compare what was written. A registration made with an owner ends with that owner or by
 * removal through its address; one made without an owner is removed by its token. Delivery also
 * depends on the registering thread, so the last two tests bind the main loop to the test thread
 * before they register anything.
 */
#include "platform/foundation/NotificationCenter.h"

#include <gtest/gtest.h>

#include <any>

#include "platform/foundation/RunLoop.h"

#include <atomic>
#include <string>
#include <thread>
#include <vector>

using platform::Notification;
using platform::NotificationCenter;
using platform::UserInfo;

namespace {

// Plays the object that owns a registration. What counts is its address, which removal goes by,
// and its lifetime, which the registration follows.
struct Owner {
    int id = 0;
};

// Empties the shared centre before and after each test. Handlers capture test locals by reference,
// so one left registered would write to a dead stack frame on a later post.
class NotificationTest : public ::testing::Test {
protected:
    void SetUp() override { center().reset(); }
    void TearDown() override { center().reset(); }
    static NotificationCenter& center() { return NotificationCenter::defaultCenter(); }
};

TEST_F(NotificationTest, DeliversInRegistrationOrderAcrossNamedAndEveryNameObservers) {
    auto a = std::make_shared<Owner>();
    auto b = std::make_shared<Owner>();
    std::vector<std::string> seen;
    center().addObserver(a, "登录成功", [&](const Notification&) { seen.push_back("a"); });
    center().addObserver("", [&](const Notification& n) { seen.push_back("any:" + n.name); });
    center().addObserver(b, "登录成功", [&](const Notification&) { seen.push_back("b"); });
    center().addObserver(b, "other", [&](const Notification&) { seen.push_back("other"); });

    center().post("登录成功");
    // Both kinds of observer share one order: the one registered between a and b is also called
    // between them. b's second handler stays silent because its name was not posted.
    EXPECT_EQ(seen, (std::vector<std::string>{"a", "any:登录成功", "b"}));
}

TEST_F(NotificationTest, CarriesObjectValueAndUserInfo) {
    auto sender = std::make_shared<int>(7);
    int gotIndex = -1;
    std::string gotText;
    std::shared_ptr<void> gotObject;
    center().addObserver("a", [&](const Notification& n) {
        gotObject = n.object;
        if (const auto* t = n.info<std::string>("text")) gotText = *t;
        EXPECT_EQ(n.info<int>("text"), nullptr);  // wrong type reads as missing
        EXPECT_EQ(n.info<int>("missing"), nullptr);
    });
    center().addObserver("b", [&](const Notification& n) {
        // The pointer form of any_cast gives null instead of throwing when the value is not an
        // int, so a post with the wrong content would leave gotIndex at -1.
        if (const auto* i = std::any_cast<int>(&n.objectValue)) gotIndex = *i;
    });
    center().post("a", sender, UserInfo{{"text", std::string("你好")}});
    center().postValue("b", 3);
    EXPECT_EQ(gotObject, sender);
    EXPECT_EQ(gotText, "你好");
    EXPECT_EQ(gotIndex, 3);
}

TEST_F(NotificationTest, SenderFilterDeliversOnlyThatSendersPosts) {
    auto observer = std::make_shared<Owner>();
    auto mine = std::make_shared<int>(1);
    auto other = std::make_shared<int>(2);
    int count = 0;
    // The filter is the sender's raw address. The test holds mine and other to the end, so the two
    // addresses stay distinct.
    center().addObserver(observer, "changed", [&](const Notification&) { ++count; }, mine.get());
    // Three posts that must not pass the filter: a different sender, no sender, and a bare value.
    center().post("changed", other);
    center().post("changed");
    center().postValue("changed", 5);
    EXPECT_EQ(count, 0);
    center().post("changed", mine);
    EXPECT_EQ(count, 1);
}

TEST_F(NotificationTest, RemovalByObserverByNameAndByToken) {
    auto a = std::make_shared<Owner>();
    int x = 0, y = 0, token = 0;
    center().addObserver(a, "x", [&](const Notification&) { ++x; });
    center().addObserver(a, "y", [&](const Notification&) { ++y; });
    uint64_t t = center().addObserver("x", [&](const Notification&) { ++token; });
    // A real token is never zero, so zero can mean "no registration"; removing it further down has
    // no effect.
    EXPECT_NE(t, 0u);

    // Owner and name together pick the registration: a still hears "x", and the observer known by
    // its token is untouched.
    center().removeObserver(a.get(), "y");
    center().post("x");
    center().post("y");
    EXPECT_EQ(x, 1);
    EXPECT_EQ(y, 0);
    EXPECT_EQ(token, 1);

    center().removeToken(t);
    center().post("x");
    EXPECT_EQ(x, 2);
    EXPECT_EQ(token, 1);

    // Without a name, everything the owner still has registered goes.
    center().removeObserver(a.get());
    center().post("x");
    EXPECT_EQ(x, 2);

    center().removeObserver(nullptr);  // harmless
    center().removeToken(0);
    center().removeToken(987654);
}

TEST_F(NotificationTest, ObserverThatWentAwayIsSkippedAndForgotten) {
    auto a = std::make_shared<Owner>();
    auto counter = std::make_shared<int>(0);
    std::weak_ptr<int> handlerCapture = counter;
    // The handler holds counter by value. Once the test drops its own pointer, handlerCapture
    // expires exactly when the centre destroys this handler.
    center().addObserver(a, "n", [counter](const Notification&) { ++*counter; });
    int before = 0;
    center().addObserver("n", [&](const Notification&) { ++before; });
    counter.reset();  // only the handler holds it now
    a.reset();
    center().post("n");
    // The second observer is still called, so finding a dead one earlier in the list does not cut
    // the delivery short.
    EXPECT_EQ(before, 1);
    // Forgotten: the handler (and what it captured) was released.
    EXPECT_TRUE(handlerCapture.expired());
}

TEST_F(NotificationTest, ObserversThatWentAwayDoNotAccumulateWithoutPosts) {
    // Screens come and go without ever seeing a post; their registrations must still be let go.
    std::vector<std::weak_ptr<int>> watches;
    for (int i = 0; i < 500; ++i) {
        // screen and capture both die at the end of each pass. From then on the handler alone
        // keeps the watched integer alive, so an expired watch means the centre has dropped the
        // registration.
        auto screen = std::make_shared<Owner>();
        auto capture = std::make_shared<int>(i);
        watches.push_back(capture);
        center().addObserver(screen, "never-posted", [capture](const Notification&) {});
    }
    size_t released = 0;
    for (const auto& w : watches) released += w.expired() ? 1 : 0;
    // Up to 100 of the 500 may still be held, which leaves room for clearing dead registrations in
    // batches instead of on each call.
    EXPECT_GE(released, 400u);
}

TEST_F(NotificationTest, HandlersMayChangeRegistrationsAndPostDuringDelivery) {
    auto a = std::make_shared<Owner>();
    auto b = std::make_shared<Owner>();
    std::vector<std::string> seen;
    uint64_t selfToken = 0;
    // selfToken is captured by reference because its value is known only after addObserver has
    // returned.
    selfToken = center().addObserver("n", [&](const Notification&) {
        seen.push_back("self");
        center().removeToken(selfToken);  // removes itself while running
    });
    center().addObserver(a, "n", [&](const Notification&) {
        seen.push_back("a");
        center().removeObserver(b.get());  // b is later in the list: not called any more
        center().addObserver("n", [&](const Notification&) { seen.push_back("late"); });
        center().post("inner");
    });
    center().addObserver(b, "n", [&](const Notification&) { seen.push_back("b"); });
    center().addObserver("inner", [&](const Notification&) { seen.push_back("inner"); });

    center().post("n");
    // The nested post is delivered before the outer one goes on, b is gone before its turn, and
    // "late", added during this delivery, has to wait for the next post.
    EXPECT_EQ(seen, (std::vector<std::string>{"self", "a", "inner"}));
    seen.clear();
    center().post("n");
    // The second run of a's handler adds another "late", which again misses the post under way, so
    // one is heard and not two.
    EXPECT_EQ(seen, (std::vector<std::string>{"a", "inner", "late"}));
}

TEST_F(NotificationTest, PostsFromManyThreadsWhileObserversComeAndGo) {
    // The main loop is this thread's (it is made on first use, by whichever thread asks first).
    platform::RunLoop::main().bindToCurrentThread();
    std::atomic<int> delivered{0};
    auto keeper = std::make_shared<Owner>();
    // Registered off the main thread: heard on whichever thread posts.
    std::thread([&] { center().addObserver(keeper, "tick", [&](const Notification&) { ++delivered; }); }).join();
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t) {
        threads.emplace_back([t] {
            for (int i = 0; i < 200; ++i) {
                auto temp = std::make_shared<Owner>();
                center().addObserver(temp, "tick", [](const Notification&) {});
                // Half of the temporary observers are removed by hand (even i on threads 0 and 2,
                // odd i on 1 and 3). The others lose their owner at the end of the pass, so both
                // ways out run against posts from other threads.
                if (i % 2 == t % 2) center().removeObserver(temp.get());
                center().post("tick");
            }
        });
    }
    for (auto& th : threads) th.join();
    // 4 threads times 200 posts, each heard once by keeper's handler whatever the temporary
    // observers do.
    EXPECT_EQ(delivered.load(), 800);
}

// An observer registered on the main thread (a screen) hears a worker's post on the main thread, through
// the main loop and in posting order; one removed, or whose owner went away, before then hears nothing.
// Observers registered on a worker still hear at once on the posting thread.
TEST_F(NotificationTest, AnObserverRegisteredOnTheMainThreadHearsAWorkersPostThere) {
    auto& loop = platform::RunLoop::main();
    loop.bindToCurrentThread();
    // Drops work left in the shared loop, so what runs below comes from this test's posts.
    loop.reset();
    const std::thread::id mainThread = std::this_thread::get_id();
    auto screen = std::make_shared<Owner>();
    auto leaving = std::make_shared<Owner>();
    std::vector<int> heard;
    std::vector<std::thread::id> threads;
    center().addObserver(screen, "changed", [&](const Notification& n) {
        heard.push_back(*std::any_cast<int>(&n.objectValue));
        threads.push_back(std::this_thread::get_id());
    });
    int removedHeard = 0, goneHeard = 0;
    const uint64_t removed = center().addObserver("changed", [&](const Notification&) { ++removedHeard; });
    center().addObserver(leaving, "changed", [&](const Notification&) { ++goneHeard; });
    std::atomic<int> onWorker{0};
    std::thread::id workerThread;
    std::thread([&] {
        workerThread = std::this_thread::get_id();
        // The owner is a temporary that dies with this statement, leaving a dead registration made
        // on the worker.
        center().addObserver(std::make_shared<Owner>(), "unrelated", [](const Notification&) {});
        center().addObserver("changed", [&](const Notification&) {
            if (std::this_thread::get_id() == workerThread) ++onWorker;
        });
        center().postValue("changed", 1);
        center().postValue("changed", 2);
    }).join();
    EXPECT_EQ(onWorker.load(), 2);  // the worker's own observer, at once
    EXPECT_TRUE(heard.empty());     // nothing ran on the worker for the main thread's observers
    // Both posts are already queued for the main thread here. Removing one observer and freeing
    // another's owner now shows that the two are checked again when the queued delivery runs, not
    // just when it was posted.
    center().removeToken(removed);
    leaving.reset();
    EXPECT_TRUE(loop.runUntil([&] { return heard.size() == 2; }, 5));
    // Runs whatever is still queued, so a wrong call to the removed or departed observer would be
    // counted before the checks below.
    loop.runPending();
    EXPECT_EQ(heard, (std::vector<int>{1, 2}));
    EXPECT_EQ(threads, (std::vector<std::thread::id>{mainThread, mainThread}));
    EXPECT_EQ(removedHeard, 0);
    EXPECT_EQ(goneHeard, 0);
    // Posted on the main thread: heard at once, as before.
    center().postValue("changed", 3);
    EXPECT_EQ(heard.back(), 3);
    loop.reset();
}

}  // namespace
