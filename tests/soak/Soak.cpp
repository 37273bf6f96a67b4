// The monkey run. The whole client, launched in process as the program launches it (headless), talks
// to the sample service started with faults, and gets a seeded random stream of taps, long presses,
// drags, swipes and back gestures on whatever is on screen; the login screen gets a test account of
// the service. A watchdog thread checks that the main thread keeps answering; at the end the store
// must pass SQLite's integrity check and every archive the client saved must read back.
//
// The service fails at random, so only these are asserted: no crash, the heartbeat, the integrity.
//
//   test_soak [--seed N] [--events N] [--duration SECONDS] [--faults RATE] [--heartbeat SECONDS]
//             [--verbose] [--keep] [--snapshot FILE]
//
// Exit status: 0 all held, 1 a check failed, 2 bad arguments or no service, 3 the main thread stopped
// answering.
#include <execinfo.h>
#include <pthread.h>
#include <signal.h>
#include <sqlite3.h>
#include <stdlib.h>
#include <unistd.h>

#include <algorithm>
#include <cstdarg>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <random>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "class/account/SignInController.h"
#include "class/common/AppGlobalData.h"
#include "class/model/AppStatus.h"
#include "class/model/Comic1.h"
#include "class/model/User.h"
#include "class/pay/KuvInAppPurchaseManager.h"
#include "class/shell/AppDelegate.h"
#include "class/store/DatabaseManager2.h"
#include "class/store/PersistenceManager.h"
#include "platform/foundation/Dispatch.h"
#include "platform/foundation/Files.h"
#include "platform/foundation/KeyedArchive.h"
#include "platform/foundation/RunLoop.h"
#include "platform/net/HttpClient.h"
#include "platform/net/Reachability.h"
#include "platform/render/Snapshot.h"
#include "platform/uikit/Application.h"
#include "platform/uikit/BackGesture.h"
#include "platform/uikit/Button.h"
#include "platform/uikit/Control.h"
#include "platform/uikit/GestureRecognizer.h"
#include "platform/uikit/Label.h"
#include "platform/uikit/Screen.h"
#include "platform/uikit/TableViewCell.h"
#include "platform/uikit/TextField.h"
#include "platform/uikit/TextView.h"
#include "platform/uikit/TopScreen.h"
#include "platform/uikit/ViewController.h"
#include "platform/uikit/Window.h"
#include "tests/tools/sample-service/ServiceProcess.h"

extern "C" void __sanitizer_set_death_callback(void (*callback)()) __attribute__((weak));

using namespace platform;

namespace {

// A test account of the sample service.
constexpr const char* kUser = "test";
constexpr const char* kPassword = "test123";

struct Options {
    uint64_t seed = 1;
    std::optional<long> events;
    std::optional<double> duration;
    double faults = 0.2;
    double heartbeat = 10;  // seconds the main thread may take to answer
    bool verbose = false;
    bool keep = false;
    std::string snapshot;
};

const char* kUsage =
    "usage: test_soak [--seed N] [--events N] [--duration SECONDS] [--faults RATE] [--heartbeat SECONDS]\n"
    "                 [--verbose] [--keep] [--snapshot FILE] [--help]\n"
    "  --seed N            the random stream of gestures (and the service's faults); default 1\n"
    "  --events N          how many gestures (default 2000 unless --duration is given)\n"
    "  --duration SECONDS  stop after this long (with --events: whichever comes first)\n"
    "  --faults RATE       share of the service's replies that fail (default 0.2)\n"
    "  --heartbeat SECONDS how long the main thread may take to answer (default 10)\n"
    "  --verbose           print every gesture\n"
    "  --keep              keep the client's sandbox and print where it is\n"
    "  --snapshot FILE     write a PNG of the screen after the last gesture\n";

bool parseNumber(const char* text, double& out) {
    char* end = nullptr;
    out = std::strtod(text, &end);
    return end != text && *end == '\0' && out >= 0;
}

std::optional<std::string> parse(int argc, char** argv, Options& o) {
    for (int i = 1; i < argc; ++i) {
        std::string arg = argv[i];
        auto value = [&]() -> const char* { return i + 1 < argc ? argv[++i] : nullptr; };
        double n = 0;
        if (arg == "--help") {
            std::fputs(kUsage, stdout);
            std::exit(0);
        } else if (arg == "--verbose") {
            o.verbose = true;
        } else if (arg == "--keep") {
            o.keep = true;
        } else if (arg == "--snapshot") {
            const char* v = value();
            if (!v || !*v) return "--snapshot needs a file name";
            o.snapshot = v;
        } else if (arg == "--seed" || arg == "--events" || arg == "--duration" || arg == "--faults" ||
                   arg == "--heartbeat") {
            const char* v = value();
            if (!v || !parseNumber(v, n)) return arg + " needs a number";
            if (arg == "--seed") o.seed = std::strtoull(v, nullptr, 10);
            if (arg == "--events") o.events = long(n);
            if (arg == "--duration") o.duration = n;
            if (arg == "--faults") o.faults = std::min(n, 1.0);
            if (arg == "--heartbeat") o.heartbeat = std::max(n, 0.5);
        } else {
            return "unknown option \"" + arg + "\"";
        }
    }
    if (!o.events && !o.duration) o.events = 2000;
    return std::nullopt;
}

// ---- What a report names: the seed, the gesture under way and the screen ------------------------------

uint64_t g_seed = 0;
char g_lastEvent[512] = "launch";  // written on the main thread, read by the failure paths
std::mutex g_screenMutex;
std::string g_screen = "none";  // the screen on top and the texts it shows

void writeText(const char* text) { [[maybe_unused]] ssize_t n = write(STDERR_FILENO, text, std::strlen(text)); }

// Crashes: the seed and the gesture before the crash report (async-signal-safe writes only).
void reportDeath() {
    char head[64];
    std::snprintf(head, sizeof head, "\nsoak: died with seed %llu at: ", static_cast<unsigned long long>(g_seed));
    writeText(head);
    writeText(g_lastEvent);
    writeText("\n");
}

void onFatalSignal(int signal) {
    reportDeath();
    ::signal(signal, SIG_DFL);
    raise(signal);
}

// The watchdog asks the hung main thread for its stack.
void onStackRequest(int) {
    void* frames[64];
    int n = backtrace(frames, 64);
    writeText("soak: the main thread's stack:\n");
    backtrace_symbols_fd(frames, n, STDERR_FILENO);
}

void installCrashReports() {
    if (__sanitizer_set_death_callback) __sanitizer_set_death_callback(reportDeath);
    struct sigaction action {};
    sigemptyset(&action.sa_mask);
    action.sa_handler = onFatalSignal;
    // The sanitizers catch the others themselves and then call the death callback.
    std::vector<int> signals = {SIGABRT};
    if (!__sanitizer_set_death_callback) signals.insert(signals.end(), {SIGSEGV, SIGBUS, SIGFPE, SIGILL});
    for (int s : signals) sigaction(s, &action, nullptr);
    action.sa_handler = onStackRequest;
    sigaction(SIGUSR2, &action, nullptr);
}

// ---- Heartbeat ------------------------------------------------------------------------------------------

// Posts a ping to the main run loop whenever the last one was answered; a ping unanswered past the
// bound ends the run with what was on screen.
class Watchdog {
public:
    Watchdog(double bound, pthread_t mainThread) : bound_(bound), mainThread_(mainThread) {
        thread_ = std::thread([this] { watch(); });
    }
    ~Watchdog() { stop(); }
    void stop() {
        {
            std::lock_guard<std::mutex> lock(mutex_);
            stopping_ = true;
        }
        wake_.notify_all();
        if (thread_.joinable()) thread_.join();
    }
    double longestWait() const { return longest_.load(); }
    uint64_t pings() const { return answered_->load(); }

private:
    using Clock = std::chrono::steady_clock;
    void watch() {
        uint64_t sent = 0;
        Clock::time_point sentAt = Clock::now();
        std::unique_lock<std::mutex> lock(mutex_);
        while (!wake_.wait_for(lock, std::chrono::milliseconds(100), [this] { return stopping_; })) {
            double waited = std::chrono::duration<double>(Clock::now() - sentAt).count();
            if (answered_->load() == sent) {
                if (sent > 0) longest_ = std::max(longest_.load(), answeredAfter_->load());
                sentAt = Clock::now();
                ++sent;
                RunLoop::main().post([answered = answered_, after = answeredAfter_, sentAt, sent] {
                    after->store(std::chrono::duration<double>(Clock::now() - sentAt).count());
                    answered->store(sent);
                });
            } else if (waited > bound_) {
                hung(waited);
            }
        }
    }
    [[noreturn]] void hung(double waited) {
        std::string screen;
        {
            std::lock_guard<std::mutex> lock(g_screenMutex);
            screen = g_screen;
        }
        std::fprintf(stderr,
                     "\nsoak: the main thread has not answered for %.1f s (seed %llu)\n"
                     "soak: last gesture: %s\nsoak: on screen: %s\n",
                     waited, static_cast<unsigned long long>(g_seed), g_lastEvent, screen.c_str());
        std::fflush(stderr);
        pthread_kill(mainThread_, SIGUSR2);
        std::this_thread::sleep_for(std::chrono::seconds(1));
        std::_Exit(3);
    }

    double bound_;
    pthread_t mainThread_;
    std::thread thread_;
    std::mutex mutex_;
    std::condition_variable wake_;
    bool stopping_ = false;
    // Shared with the pings, which may still be queued when the watchdog goes.
    std::shared_ptr<std::atomic<uint64_t>> answered_ = std::make_shared<std::atomic<uint64_t>>(0);
    std::shared_ptr<std::atomic<double>> answeredAfter_ = std::make_shared<std::atomic<double>>(0);
    std::atomic<double> longest_{0};
};

// ---- The screen ---------------------------------------------------------------------------------------

// The loop's clock is a manual one the monkey moves on at a person's pace, so that animations,
// scrolling and presses take their time without the run taking it: `seconds` pass on the loop's
// clock, then the loop runs `realSeconds` more for the replies coming in from the service.
void letTimePass(double seconds, double realSeconds) {
    RunLoop::main().advance(seconds);
    RunLoop::main().runUntil([] { return false; }, realSeconds);
}

bool showing(const View& v) { return !v.isHidden() && v.alpha() >= 0.01; }

// What a gesture may aim at: the on-screen part of every view a touch can reach (controls, cells and
// views with gestures twice, so they are hit more often than plain backgrounds), and the texts shown.
struct ScreenLook {
    std::vector<Rect> targets;
    std::vector<std::string> texts;
};

void look(const std::shared_ptr<View>& v, bool reachable, const Rect& screen, ScreenLook& out) {
    if (!v || !showing(*v)) return;
    reachable = reachable && v->isUserInteractionEnabled();
    Rect r = v->convertRect_toView(v->bounds(), nullptr).intersection(screen);
    if (!r.isEmpty()) {
        if (reachable) {
            out.targets.push_back(r);
            if (dynamic_cast<Control*>(v.get()) || dynamic_cast<TableViewCell*>(v.get()) ||
                !v->gestureRecognizers().empty())
                out.targets.push_back(r);
        }
        if (auto label = std::dynamic_pointer_cast<Label>(v); label && !label->text().empty() && out.texts.size() < 16)
            out.texts.push_back(label->text().substr(0, 40));
    }
    for (auto& sub : v->subviews()) look(sub, reachable, screen, out);
}

// What stands in each window over its root screen: an overlay left up after its owner went shows here.
void reportOverlays() {
    for (auto& w : Window::windows()) {
        if (w->isHidden()) continue;
        auto root = w->rootViewController();
        for (auto& v : w->subviews()) {
            if (root && root->isViewLoaded() && v == root->view()) continue;
            if (v->isHidden() || v->alpha() <= 0) continue;
            const Rect f = v->frame();
            auto owner = v->viewController();
            const View& view = *v;
            std::fprintf(stderr, "soak: over the screen: %s tag %ld at %.0f,%.0f %.0fx%.0f%s%s%s\n",
                         shortClassName(typeid(view)).c_str(), long(v->tag()), f.origin.x, f.origin.y, f.size.width,
                         f.size.height, owner ? " (the view of " : "", owner ? controllerClassName(*owner).c_str() : "",
                         owner ? (owner->presentingViewController() ? ", presented)" : ")") : "");
        }
    }
}

std::string screenName() {
    auto top = topScreenController();
    return top ? controllerClassName(*top) : std::string("none");
}

TextField* editingField() {
    auto* field = dynamic_cast<TextField*>(Responder::currentFirstResponder());
    return field && field->isEditing() ? field : nullptr;
}

TextView* editingTextView() {
    auto* view = dynamic_cast<TextView*>(Responder::currentFirstResponder());
    return view && view->isEditing() ? view : nullptr;
}

// ---- The monkey ---------------------------------------------------------------------------------------

class Monkey {
public:
    Monkey(uint64_t seed, bool verbose) : rng_(seed), verbose_(verbose) {}

    // One gesture on whatever is on screen, then the loop runs a little.
    void step(long index) {
        const Rect screen = Screen::mainScreen().bounds();
        ScreenLook seen;
        for (auto& w : Window::windows()) look(w, true, screen, seen);
        const std::string name = screenName();
        screens_.insert(name);
        {
            std::string texts;
            for (auto& t : seen.texts) texts += (texts.empty() ? "" : " | ") + t;
            std::lock_guard<std::mutex> lock(g_screenMutex);
            g_screen = name + (texts.empty() ? "" : ": " + texts);
        }
        if (auto signIn = std::dynamic_pointer_cast<SignInController>(topScreenController());
            signIn && signIn != loginScreen_.lock() && signIn->isViewLoaded()) {
            loginScreen_ = signIn;
            note(index, "login as %s on %s", kUser, name.c_str());
            logIn(*signIn);
            return;
        }

        // A point on screen: mostly inside a view a touch reaches, sometimes anywhere.
        Point p = unit() < 0.25 || seen.targets.empty() ? Point{screen.width() * unit(), screen.height() * unit()}
                                                          : pointIn(seen.targets[below(seen.targets.size())]);
        const double pick = unit();
        if (pick < 0.05 && (editingField() || editingTextView())) {
            type(index);
        } else if (pick < 0.44) {
            int taps = unit() < 0.08 ? 2 : 1;
            note(index, "tap x%d at %.0f,%.0f on %s", taps, p.x, p.y, name.c_str());
            if (auto w = touchable(p)) w->simulateTap(w->convertPointFromRoot(p), taps);
        } else if (pick < 0.46) {
            longPress(index, p, name);
        } else if (pick < 0.63) {
            Point to = clampTo(screen, {p.x + span(300), p.y + span(500)});
            int steps = 3 + int(below(8));
            note(index, "drag %.0f,%.0f to %.0f,%.0f in %d on %s", p.x, p.y, to.x, to.y, steps, name.c_str());
            if (auto w = touchable(p)) drag(*w, p, to, steps);
        } else if (pick < 0.82) {
            static const Point directions[] = {{1, 0}, {-1, 0}, {0, 1}, {0, -1}};
            Point d = directions[below(4)];
            double distance = 60 + 200 * unit();
            Point to = clampTo(screen, {p.x + d.x * distance, p.y + d.y * distance});
            note(index, "swipe %.0f,%.0f to %.0f,%.0f on %s", p.x, p.y, to.x, to.y, name.c_str());
            if (auto w = touchable(p)) swipeThroughTouches(*w, p, to);
        } else if (pick < 0.97) {
            note(index, "back on %s", name.c_str());
            goBackOnTopScreen();
        } else {
            double wait = 0.1 + 0.4 * unit();
            note(index, "wait %.1f s on %s", wait, name.c_str());
            letTimePass(wait, wait);
        }
        letTimePass(0.05 + 0.55 * unit(), 0.004);
        checkTopScreenShows(index);
    }

    long logins() const { return logins_; }
    // Screens found on top without their view in a window (the user would see a blank page).
    long blankScreens() const { return blankScreens_; }
    const std::set<std::string>& screens() const { return screens_; }

private:
    // A screen on top whose view is in no window for several gestures in a row (longer than any
    // transition) is a blank page; said once per screen.
    void checkTopScreenShows(long index) {
        auto top = topScreenController();
        const bool blank = top && top->isViewLoaded() && !top->view()->window();
        if (!blank) {
            blankSince_ = -1;
            return;
        }
        if (blankSince_ < 0) blankSince_ = index;
        if (index - blankSince_ == 5) {
            ++blankScreens_;
            std::fprintf(stderr, "soak: FAIL: %s is on top but not on screen since event %ld\n",
                         controllerClassName(*top).c_str(), blankSince_);
        }
    }

    double unit() { return double(rng_() >> 11) * 0x1.0p-53; }
    size_t below(size_t n) { return n ? size_t(rng_() % n) : 0; }
    double span(double d) { return (unit() * 2 - 1) * d; }
    Point pointIn(const Rect& r) { return {r.minX() + r.width() * unit(), r.minY() + r.height() * unit()}; }
    static Point clampTo(const Rect& r, Point p) {
        return {std::clamp(p.x, r.minX(), r.maxX() - 1), std::clamp(p.y, r.minY(), r.maxY() - 1)};
    }

    void note(long index, const char* format, ...) __attribute__((format(printf, 3, 4))) {
        int n = std::snprintf(g_lastEvent, sizeof g_lastEvent, "event %ld: ", index);
        va_list args;
        va_start(args, format);
        std::vsnprintf(g_lastEvent + n, sizeof g_lastEvent - n, format, args);
        va_end(args);
        if (verbose_) std::fprintf(stderr, "soak: %s\n", g_lastEvent);
    }

    // The window a finger at p touches, unless the client ignores touches now (as a screen would).
    static std::shared_ptr<Window> touchable(Point p) {
        if (Application::sharedApplication().isIgnoringInteractionEvents()) return nullptr;
        return Window::windowAt(p);
    }

    void drag(Window& w, Point from, Point to, int steps) {
        w.simulateTouchDown(w.convertPointFromRoot(from));
        for (int i = 1; i <= steps; ++i) {
            double f = double(i) / steps;
            w.simulateTouchMove(w.convertPointFromRoot({from.x + (to.x - from.x) * f, from.y + (to.y - from.y) * f}));
            RunLoop::main().runPending();
        }
        w.simulateTouchUp(w.convertPointFromRoot(to));
    }

    // Held past the longest press the touched views wait for.
    void longPress(long index, Point p, const std::string& name) {
        auto w = touchable(p);
        double hold = 0.6;
        if (w) {
            for (auto v = w->hitTest(w->convertPointFromRoot(p)); v; v = v->superview())
                for (auto& g : v->gestureRecognizers())
                    if (auto press = std::dynamic_pointer_cast<LongPressGestureRecognizer>(g))
                        hold = std::max(hold, std::min(press->minimumPressDuration() + 0.1, 2.0));
        }
        note(index, "long press %.1f s at %.0f,%.0f on %s", hold, p.x, p.y, name.c_str());
        if (!w) return;
        w->simulateTouchDown(w->convertPointFromRoot(p));
        letTimePass(hold, 0);
        w->simulateTouchUp(w->convertPointFromRoot(p));
    }

    void type(long index) {
        static const char* const words[] = {"海贼", "a", "123", "  ", "火影忍者", "x'\"<>&%", "😀", "0"};
        const double pick = unit();
        if (auto* field = editingField()) {
            if (pick < 0.6) {
                const char* word = words[below(std::size(words))];
                note(index, "type \"%s\" in a field", word);
                field->simulateTyping(word);
            } else if (pick < 0.8) {
                note(index, "backspace in a field");
                field->simulateBackspace();
            } else {
                note(index, "return in a field");
                field->simulateReturnKey();
            }
        } else if (auto* view = editingTextView()) {
            const char* word = words[below(std::size(words))];
            note(index, "type \"%s\" in a text view", word);
            view->simulateTyping(pick < 0.8 ? word : "\n");
        }
    }

    // A tap on the middle of a view, through its window, as a finger would.
    static void tapOn(View& v) {
        auto w = v.window();
        if (!w || Application::sharedApplication().isIgnoringInteractionEvents()) return;
        Point p = v.convertRect_toView(v.bounds(), nullptr).center();
        w->simulateTap(w->convertPointFromRoot(p));
    }

    static void fill(TextField& field, const std::string& text) {
        tapOn(field);
        if (!field.isEditing()) field.becomeFirstResponder();
        field.setText("");
        field.simulateTyping(text);
    }

    // The form: the test account, then the submit button; the login goes out a second later.
    void logIn(SignInController& screen) {
        ++logins_;
        if (auto name = screen.userNameField()) fill(*name, kUser);
        if (auto password = screen.userPswField()) fill(*password, kPassword);
        if (auto submit = screen.submitButton()) tapOn(*submit);
        letTimePass(1.5, 0.3);
    }

    std::mt19937_64 rng_;
    bool verbose_;
    std::weak_ptr<SignInController> loginScreen_;
    long logins_ = 0;
    long blankScreens_ = 0;
    long blankSince_ = -1;
    std::set<std::string> screens_;
};

// ---- The checks at the end ----------------------------------------------------------------------------

// SQLite's own check of the store file, on a connection of its own.
bool storeIsSound(const std::string& path) {
    if (!files::exists(path)) {
        std::fprintf(stderr, "soak: FAIL: no store at %s\n", path.c_str());
        return false;
    }
    sqlite3* db = nullptr;
    if (sqlite3_open_v2(path.c_str(), &db, SQLITE_OPEN_READONLY, nullptr) != SQLITE_OK) {
        std::fprintf(stderr, "soak: FAIL: the store does not open: %s\n", db ? sqlite3_errmsg(db) : "?");
        sqlite3_close(db);
        return false;
    }
    sqlite3_busy_timeout(db, 10000);
    sqlite3_stmt* statement = nullptr;
    std::vector<std::string> rows;
    if (sqlite3_prepare_v2(db, "PRAGMA integrity_check", -1, &statement, nullptr) == SQLITE_OK) {
        while (sqlite3_step(statement) == SQLITE_ROW)
            rows.push_back(reinterpret_cast<const char*>(sqlite3_column_text(statement, 0)));
    } else {
        rows.push_back(sqlite3_errmsg(db));
    }
    sqlite3_finalize(statement);
    sqlite3_close(db);
    if (rows.size() == 1 && rows[0] == "ok") return true;
    std::fprintf(stderr, "soak: FAIL: the store's integrity check says:\n");
    for (auto& r : rows) std::fprintf(stderr, "  %s\n", r.c_str());
    return false;
}

bool looksLikeArchive(const std::string& path) {
    static const std::string head = "{\"$archiver\"";
    std::ifstream in(path, std::ios::binary);
    std::string start(head.size(), '\0');
    in.read(start.data(), std::streamsize(start.size()));
    return in.gcount() == std::streamsize(head.size()) && start == head;
}

// Every archive under the sandbox opens, each of its roots reads as something, and the ones the client
// reads as records give their records.
bool archivesReadBack(const std::string& dir, int& count) {
    bool ok = true;
    for (const FileInfo& f : files::list(dir)) {
        if (f.isDirectory) {
            ok = archivesReadBack(f.path, count) && ok;
            continue;
        }
        // The client's archives end in ".txt"; any other file that says it is one counts too.
        if (files::pathExtension(f.name) != "txt" && !looksLikeArchive(f.path)) continue;
        ++count;
        auto data = files::read(f.path);
        auto top = data ? KeyedArchive::open(*data) : std::nullopt;
        bool read = top.has_value() && !top->node().entries().empty();
        if (read)
            for (const auto& [key, node] : top->node().entries()) read = read && !top->decodeValue(key).isMissing();
        if (read && f.name == "User.txt")
            read = PersistenceManager::loadObjectWithKey_fromFile<User>("User", f.path) != nullptr;
        if (read && f.name == "AppStatus.txt")
            read = PersistenceManager::loadObjectWithKey_fromFile<AppStatus>("AppStatus", f.path) != nullptr;
        if (read && f.name == "comicInfo.txt")
            read = PersistenceManager::sharePersistenceManagerObj()->loadComicInfoWithFile(f.path) != nullptr;
        if (!read) {
            std::fprintf(stderr, "soak: FAIL: the archive %s does not read back\n", f.path.c_str());
            ok = false;
        }
    }
    return ok;
}

// The user defaults: each file a JSON map.
bool settingsReadBack(const std::string& dir) {
    bool ok = true;
    for (const FileInfo& f : files::list(dir)) {
        if (f.isDirectory || files::pathExtension(f.name) != "json") continue;
        auto data = files::read(f.path);
        if (data && Value::parseJSON(*data).isMap()) continue;
        std::fprintf(stderr, "soak: FAIL: the settings %s do not read back\n", f.path.c_str());
        ok = false;
    }
    return ok;
}

}  // namespace

int main(int argc, char** argv) {
    Options options;
    if (auto error = parse(argc, argv, options)) {
        std::fprintf(stderr, "test_soak: %s\n%s", error->c_str(), kUsage);
        return 2;
    }
    g_seed = options.seed;
    installCrashReports();

    char tmpl[] = "/tmp/kuv-soak-XXXXXX";
    if (!mkdtemp(tmpl)) {
        std::perror("test_soak: mkdtemp");
        return 2;
    }
    const std::string home = tmpl;
    Sandbox::setRoot(home);
    auto& loop = RunLoop::main();
    loop.bindToCurrentThread();

    const std::string seedText = std::to_string(options.seed);
    char rate[32];
    std::snprintf(rate, sizeof rate, "%g", options.faults);
    auto service = std::make_unique<kuvtest::ServiceProcess>(std::vector<std::string>{"--faults", rate, "--seed", seedText});
    if (!service->started()) {
        std::fprintf(stderr, "test_soak: the sample service did not start\n");
        return 2;
    }
    // Every address of the client at the service, as scripts/run.sh sets them.
    std::string base = service->baseUrl();
    std::string web = base.substr(0, base.size() - 1);
    std::string hostPort = web.substr(std::strlen("http://"));
    setenv("KUV_API_BASE", base.c_str(), 1);
    setenv("KUV_PAY_BASE", base.c_str(), 1);
    setenv("KUV_WEB_BASE", web.c_str(), 1);
    setenv("KUV_PAY_PROCESSOR", base.c_str(), 1);
    setenv("KUV_RECOMMEND_SERVICE", base.c_str(), 1);
    setenv("KUV_IMAGE_HOST", hostPort.c_str(), 1);
    setenv("KUV_TRACKING_HOST", hostPort.c_str(), 1);
    setenv("KUV_REACHABILITY_HOST", "127.0.0.1", 1);

    std::fprintf(stderr, "soak: seed %llu, %s%s, faults %g, service at %s, sandbox %s\n",
                 static_cast<unsigned long long>(options.seed),
                 options.events ? (std::to_string(*options.events) + " events").c_str() : "",
                 options.duration ? (" for " + std::to_string(int(*options.duration)) + " s").c_str() : "",
                 options.faults, base.c_str(), home.c_str());

    // The launch as the program makes it.
    loop.useManualClock();
    auto delegate = AppDelegate::init();
    Application::sharedApplication().launch(delegate, Value::map());
    KuvInAppPurchaseManager::recoverUnfinishedPurchases();

    auto watchdog = std::make_unique<Watchdog>(options.heartbeat, pthread_self());
    Monkey monkey(options.seed, options.verbose);
    const auto start = std::chrono::steady_clock::now();
    auto elapsed = [&] { return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count(); };
    long done = 0;
    letTimePass(0.5, 0.5);
    while ((!options.events || done < *options.events) && (!options.duration || elapsed() < *options.duration)) {
        monkey.step(done);
        ++done;
        if (done % 250 == 0)
            std::fprintf(stderr, "soak: %ld events in %.0f s, on %s, %ld logins, longest heartbeat %.2f s\n", done,
                         elapsed(), screenName().c_str(), monkey.logins(), watchdog->longestWait());
    }
    std::snprintf(g_lastEvent, sizeof g_lastEvent, "the checks after %ld events", done);
    if (!options.snapshot.empty() && Snapshot::writeScreenPNG(options.snapshot))
        std::fprintf(stderr, "soak: the last screen is in %s\n", options.snapshot.c_str());
    reportOverlays();

    // The client goes to the background (where it saves), then everything it has under way ends.
    Application::sharedApplication().simulateEnterBackground();
    letTimePass(1.0, 1.0);
    watchdog->stop();
    std::fprintf(stderr, "soak: %ld events in %.0f s, %ld logins, %llu heartbeats, longest %.2f s\n", done, elapsed(),
                 monkey.logins(), static_cast<unsigned long long>(watchdog->pings()), watchdog->longestWait());
    std::string seen;
    for (auto& name : monkey.screens()) seen += " " + name;
    std::fprintf(stderr, "soak: %zu screens seen:%s\n", monkey.screens().size(), seen.c_str());
    if (auto monitor = delegate->reachability()) monitor->stopNotifier();
    if (auto db = PersistenceManager::sharePersistenceManagerObj()->databaseManager2()) {
        auto finished = std::make_shared<std::atomic<bool>>(false);
        db->backgroundTaskQueue()->addOperationWithBlock([finished] { *finished = true; });
        loop.runUntil([&] { return finished->load(); }, 60);
    }
    waitForPoolIdle(10);
    HttpClient::waitUntilIdle(10);

    bool ok = storeIsSound(PersistenceManager::dbFile());
    ok = monkey.blankScreens() == 0 && ok;
    int archives = 0;
    ok = archivesReadBack(home, archives) && ok;
    ok = settingsReadBack(Sandbox::preferences()) && ok;
    std::fprintf(stderr, "soak: the store %s, %d archives checked\n", ok ? "is sound" : "or an archive failed", archives);

    if (service->stopWith(SIGTERM, 3000) == -1) service->stopWith(SIGKILL);
    service.reset();
    if (options.keep)
        std::fprintf(stderr, "soak: the sandbox is kept at %s\n", home.c_str());
    else
        files::removeAll(home);
    std::fprintf(stderr, "soak: %s (seed %llu)\n", ok ? "passed" : "FAILED", static_cast<unsigned long long>(options.seed));
    std::fflush(stdout);
    std::fflush(stderr);
    // As the program leaves: without tearing down the objects worker threads may still use.
    std::_Exit(ok ? 0 : 1);
}
