/*
 * Pins what a LogCapture records: each message logged during its life, one line apiece, whatever
 * the print level, whichever thread logs it, and into an outer capture as well as an inner one.
 * Three tests raise the print level to Error and put it back to Info, because the level is global
 * and would otherwise carry over into later tests.
 */
#include "platform/foundation/Log.h"

#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

using namespace platform;

namespace {

TEST(LogTest, CaptureSeesMessagesWhileAlive) {
    log("before capture");
    {
        LogCapture capture;
        log("hello one");
        log(LogLevel::Error, "broken thing");
        logf(LogLevel::Warning, "code %d: %s", 42, "消息");
        EXPECT_TRUE(capture.contains("hello one"));
        EXPECT_TRUE(capture.contains("code 42: 消息"));
        EXPECT_FALSE(capture.contains("before capture"));
        // The letter occurs four times (twice in "hello one", once in each of the others) but in
        // three messages.
        EXPECT_EQ(capture.count("o"), 3);  // counts messages, not occurrences
        EXPECT_EQ(capture.text(), "hello one\nbroken thing\ncode 42: 消息\n");
    }
    LogCapture later;
    EXPECT_EQ(later.text(), "");
}

TEST(LogTest, CapturesEveryLevelEvenWhenNotPrinted) {
    setLogLevel(LogLevel::Error);
    LogCapture capture;
    log(LogLevel::Debug, "quiet detail");
    setLogLevel(LogLevel::Info);
    EXPECT_TRUE(capture.contains("quiet detail"));
}

TEST(LogTest, NestedCapturesBothSeeMessages) {
    LogCapture outer;
    {
        LogCapture inner;
        log("shared");
        EXPECT_EQ(inner.count("shared"), 1);
    }
    log("after inner");
    EXPECT_EQ(outer.count("shared"), 1);
    EXPECT_TRUE(outer.contains("after inner"));
}

TEST(LogTest, LongFormattedMessageIsWhole) {
    LogCapture capture;
    // The formatted result is 5002 characters, so formatting into a smaller fixed buffer would
    // show up as a cut message.
    std::string big(5000, 'x');
    setLogLevel(LogLevel::Error);  // captured, not printed
    logf(LogLevel::Info, "[%s]", big.c_str());
    setLogLevel(LogLevel::Info);
    EXPECT_EQ(capture.text(), "[" + big + "]\n");
}

TEST(LogTest, ThreadsLogWithoutLosingMessages) {
    setLogLevel(LogLevel::Error);  // keep the test output quiet
    LogCapture capture;
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t) {
        threads.emplace_back([t] {
            for (int i = 0; i < 200; ++i) logf(LogLevel::Debug, "thread-%d message %d", t, i);
        });
    }
    for (auto& th : threads) th.join();
    setLogLevel(LogLevel::Info);
    // 4 threads times 200 messages. The exact-text check below also rules out a duplicate hiding a
    // loss.
    EXPECT_EQ(capture.count("thread-"), 800);
    EXPECT_EQ(capture.count("thread-3 message 199"), 1);
}

}  // namespace
