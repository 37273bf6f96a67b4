// A key made while the window draws its launch's first frame is heard before the rest of that frame is
// drawn: the window, on an X server of the test's own (Xvfb), draws a screen whose views count their
// drawings; one of them, as it is drawn, has the X server press Ctrl+Q on the keyboard (the server's test
// extension, through a connection of its own, as xdotool does). The close must come before any view
// after it is drawn. Counted, not timed. Xvfb is stopped by its id.
#include <dlfcn.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "platform/foundation/Files.h"
#include "platform/foundation/RunLoop.h"
#include "platform/uikit/GraphicsContext.h"
#include "platform/uikit/Screen.h"
#include "platform/uikit/View.h"
#include "platform/uikit/Window.h"
#include "platform/window/DesktopWindow.h"
#include "tests/support/CountedView.h"
#include "tests/support/OwnXvfb.h"

// X and GTK last: their macros (None, Bool, Status) clash with the platform's names.
#include <X11/Xlib.h>
#include <X11/keysym.h>
#include <gtk/gtk.h>

using namespace platform;

namespace {

// The keyboard of the X server, pressed through its test extension on a connection of the test's own.
class Keyboard {
public:
    Keyboard() {
        library_ = dlopen("libXtst.so.6", RTLD_NOW | RTLD_LOCAL);
        if (!library_) return;
        fakeKey_ = reinterpret_cast<FakeKey>(dlsym(library_, "XTestFakeKeyEvent"));
        fakeMotion_ = reinterpret_cast<FakeMotion>(dlsym(library_, "XTestFakeMotionEvent"));
        display_ = XOpenDisplay(nullptr);
    }
    ~Keyboard() {
        if (display_) XCloseDisplay(display_);
        if (library_) dlclose(library_);
    }
    bool usable() const { return display_ && fakeKey_ && fakeMotion_; }
    // The pointer to the screen's far corner, away from the window, so that it chooses nothing.
    void pointerAway() {
        fakeMotion_(display_, -1, 1279, 1023, 0);
        XSync(display_, False);
    }
    // A key pressed (down) or let go. Once this answers, the X server has handled it and sent the window
    // its event (the answer to this connection's sync comes after it).
    void key(KeySym symbol, bool down) {
        fakeKey_(display_, XKeysymToKeycode(display_, symbol), down ? True : False, 0);
        XSync(display_, False);
    }

private:
    using FakeKey = int (*)(Display*, unsigned, int, unsigned long);
    using FakeMotion = int (*)(Display*, int, int, int, unsigned long);
    void* library_ = nullptr;
    FakeKey fakeKey_ = nullptr;
    FakeMotion fakeMotion_ = nullptr;
    Display* display_ = nullptr;
};

class FirstFrameInput : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        RunLoop::main().bindToCurrentThread();
        if (!xvfb_.start("1280x1024x24")) return;
        char tmpl[] = "/tmp/kuv-first-frame-XXXXXX";
        if (!mkdtemp(tmpl)) return;
        dir_ = tmpl;
        Sandbox::setRoot(files::join(dir_, "home"));
        keyboard_ = new Keyboard();
        if (!keyboard_->usable()) return;
        keyboard_->pointerAway();
        opened_ = DesktopWindow::open({});
    }
    static void TearDownTestSuite() {
        delete keyboard_;
        keyboard_ = nullptr;
        platform::Window::resetAll();
        xvfb_.stop();
        if (!dir_.empty()) files::removeAll(dir_);
    }
    void SetUp() override {
        if (!opened_) GTEST_SKIP() << "no Xvfb, display or X test extension here";
    }

    static kuvtest::OwnXvfb xvfb_;
    static std::string dir_;
    static Keyboard* keyboard_;
    static bool opened_;
};

kuvtest::OwnXvfb FirstFrameInput::xvfb_;
std::string FirstFrameInput::dir_;
Keyboard* FirstFrameInput::keyboard_ = nullptr;
bool FirstFrameInput::opened_ = false;

// Ctrl and Q come as two presses, each heard in its own turn of the loop: Ctrl as the first frame draws,
// Q as the frame after it draws (a keyboard sends them some milliseconds apart).
TEST_F(FirstFrameInput, CtrlQPressedWhileTheFirstFramesDrawClosesTheWindowBeforeTheRestOfThemIsDrawn) {
    auto window = platform::Window::create(platform::Screen::mainScreen().bounds());
    window->setBackgroundColor(Color::white());
    window->makeKeyAndVisible();
    // A screen of rows, drawn top to bottom; the fourth presses a key as it is drawn: Ctrl the first time,
    // Q the second.
    std::vector<std::shared_ptr<kuvtest::CountedView>> rows;
    for (int i = 0; i < 24; ++i) {
        auto row = std::make_shared<kuvtest::CountedView>(Rect(10, 10 + i * 22, 300, 18));
        window->addSubview(row);
        rows.push_back(row);
    }
    const size_t pressing = 3;
    bool qPressed = false;
    auto pressQ = [&] {
        if (!std::exchange(qPressed, true)) keyboard_->key(XK_q, true);
    };
    rows[pressing]->onDraw = [&] {
        const int drawn = rows[pressing]->drawn;
        if (drawn == 1) keyboard_->key(XK_Control_L, true);
        if (drawn == 2) pressQ();
    };
    // A window that draws no second frame would never press Q and never close: Q is pressed at last
    // anyway, and the counts below tell what was drawn before it was heard.
    RunLoop::main().postAfter(30, pressQ);
    // The window shows, draws, hears the keys and closes: run() answers once the close stopped the loop.
    DesktopWindow::run();
    keyboard_->key(XK_q, false);
    keyboard_->key(XK_Control_L, false);
    EXPECT_EQ(rows[pressing]->drawn, 2);
    for (size_t i = 0; i < pressing; ++i) EXPECT_EQ(rows[i]->drawn, 2) << "row " << i;
    // Each key was heard before any row after the pressing one was drawn: both frames were given up.
    for (size_t i = pressing + 1; i < rows.size(); ++i)
        EXPECT_EQ(rows[i]->drawn, 0) << "row " << i << " was drawn before the keys were heard";
}

}  // namespace
