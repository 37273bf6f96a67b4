// The tab bar controller's operation that opens the reader: the reader factory's screen is presented
// modally from the tab bar controller; nothing is shown without one.
#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <string>

#include "class/common/TabBarControllerReader.h"
#include "class/common/UserConfig.h"
#include "class/reader/ReadComicManager.h"
#include "class/reader/ReaderRoutes.h"
#include "platform/foundation/Files.h"
#include "platform/foundation/RunLoop.h"
#include "platform/foundation/UserDefaults.h"
#include "platform/uikit/Screen.h"
#include "platform/uikit/TabBarController.h"
#include "platform/uikit/Window.h"

using namespace platform;

namespace {

// Keeps the three arguments a reader was asked for, so the test can read them back. The fields
// stay optional, which keeps a missing id distinct from an empty one, and the type itself lets a
// cast tell this reader from other controllers.
struct MadeReader : ViewController {
    std::optional<std::string> comic, chapter, page;
};

std::shared_ptr<ViewController> makeReader(const ReadComicManager::Text& comic, const ReadComicManager::Text& chapter,
                                           const ReadComicManager::Text& page) {
    auto r = std::make_shared<MadeReader>();
    r->comic = comic;
    r->chapter = chapter;
    r->page = page;
    return r;
}

class TabBarReaderTest : public ::testing::Test {
protected:
    void SetUp() override {
        registerReaderRoutes();
        // Settings of its own: the reading mode picks the reader.
        char tmpl[] = "/tmp/kuv-tabbar-reader-XXXXXX";
        // mkdtemp writes the chosen name over the X's, so the template has to be a writable array
        // and not a string literal.
        ASSERT_NE(::mkdtemp(tmpl), nullptr);
        dir_ = tmpl;
        // The sandbox root is moved before the defaults are reloaded and the shared config is
        // reset; in the other order the settings could still come from the previous home.
        Sandbox::setRoot(dir_ + "/home");
        UserDefaults::standard().reloadForTests();
        UserConfig::resetForTests();
        auto& loop = RunLoop::main();
        loop.bindToCurrentThread();
        loop.reset();
        loop.useManualClock();
        Window::resetAll();
        tabs = std::make_shared<TabBarController>();
        tabs->setViewControllers({std::make_shared<ViewController>()});
        window = Window::create(Screen::mainScreen().bounds());
        window->setRootViewController(tabs);
        window->makeKeyAndVisible();
    }
    void TearDown() override {
        // The makers are set through a static call and outlast the fixture, so they are cleared
        // here to keep one test's maker out of the next.
        ReadComicManager::setReaderMakers(nullptr, nullptr);
        Window::resetAll();
        RunLoop::main().reset();
        RunLoop::main().useRealClock();
        UserConfig::resetForTests();
        files::removeAll(dir_);
    }
    std::string dir_;
    std::shared_ptr<TabBarController> tabs;
    std::shared_ptr<Window> window;
};

TEST_F(TabBarReaderTest, PresentsTheReaderOfThatComicChapterAndPage) {
    // The same maker fills both slots, so this test holds whichever reading mode is stored.
    ReadComicManager::setReaderMakers(makeReader, makeReader);
    EXPECT_TRUE(presentVCWichComicID_withChapterID_withPageID(*tabs, "12", "340", "7"));
    // Queued work runs, the manual clock moves on by 1, and whatever that queued runs too, before
    // the presented controller is looked at.
    RunLoop::main().runPending();
    RunLoop::main().advance(1);
    RunLoop::main().runPending();
    // The cast gives null both when nothing is presented and when the controller is of another
    // type; the assertion stops the test before the fields are read through it.
    auto shown = std::dynamic_pointer_cast<MadeReader>(tabs->presentedViewController());
    ASSERT_TRUE(shown);
    EXPECT_EQ(shown->comic, "12");
    EXPECT_EQ(shown->chapter, "340");
    EXPECT_EQ(shown->page, "7");
}

TEST_F(TabBarReaderTest, NoReaderMeansNothingIsPresented) {
    ReadComicManager::setReaderMakers([](const ReadComicManager::Text&, const ReadComicManager::Text&,
                                         const ReadComicManager::Text&) { return std::shared_ptr<ViewController>(); },
                                      nullptr);
    UserConfig::shareUserConfigInstance()->setIsJuanZhiModel(false);  // the paged reader, whose maker makes none
    // Chapter and page are left out here, which the call accepts. The false result comes with an
    // empty presented controller, so a maker that returns null leaves the tab bar controller as it
    // was.
    EXPECT_FALSE(presentVCWichComicID_withChapterID_withPageID(*tabs, "12", std::nullopt, std::nullopt));
    EXPECT_FALSE(tabs->presentedViewController());
}

}  // namespace
