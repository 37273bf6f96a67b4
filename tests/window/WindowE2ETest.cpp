// The client in a real window: Xvfb, the sample service and kuv run as processes; xdotool clicks,
// scrolls and types; the program's log ("kuv: screen <Class>", and the texts on screen it writes on
// SIGUSR1) says where it is; screenshots taken with ImageMagick show that it draws. Every wait has a
// time-out and every process is stopped by its id.
#include <algorithm>
#include <array>
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iostream>
#include <optional>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "platform/foundation/RunLoop.h"
#include "platform/foundation/Value.h"
#include "tests/support/Ports.h"
#include "tests/support/XvfbDisplay.h"
#include "tests/tools/sample-service/ServiceProcess.h"

namespace fs = std::filesystem;

namespace {

using Env = std::vector<std::pair<std::string, std::string>>;

// A child process with its output going to a file (or nowhere).
pid_t spawn(const std::vector<std::string>& args, const Env& env, const std::string& outFile, int keepFd = -1) {
    const pid_t parent = getpid();
    pid_t pid = fork();
    if (pid != 0) return pid;
    prctl(PR_SET_PDEATHSIG, SIGTERM);  // a test that dies takes its children with it
    if (getppid() != parent) _exit(127);
    for (auto& [k, v] : env) setenv(k.c_str(), v.c_str(), 1);
    int out = open(outFile.empty() ? "/dev/null" : outFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    if (out >= 0) {
        dup2(out, STDOUT_FILENO);
        dup2(out, STDERR_FILENO);
    }
    if (keepFd >= 0) fcntl(keepFd, F_SETFD, 0);
    std::vector<char*> argv;
    for (auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    execvp(argv[0], argv.data());
    _exit(127);
}

// Stops a child by its id: a polite signal, then a kill when it does not end within the time-out.
int stop(pid_t& pid, double timeout = 5) {
    if (pid <= 0) return -1;
    kill(pid, SIGTERM);
    int status = -1;
    bool ended = platform::RunLoop::main().runUntil([&] { return waitpid(pid, &status, WNOHANG) == pid; }, timeout);
    if (!ended) {
        kill(pid, SIGKILL);
        waitpid(pid, &status, 0);
    }
    pid = -1;
    return ended ? status : -1;
}

struct Result {
    int status = -1;
    std::string output;
};

// Runs a command to its end (killed after the time-out) and answers its exit status and output.
// The time-outs of this file are for a machine that is busy with other work (the whole suite runs in
// parallel): they bound a wait, they do not measure anything.
Result run(const std::vector<std::string>& args, const Env& env = {}, double timeout = 60) {
    static int serial = 0;
    std::string file = (fs::temp_directory_path() / ("kuv-window-cmd-" + std::to_string(getpid()) + "-" +
                                                     std::to_string(++serial)))
                           .string();
    pid_t pid = spawn(args, env, file);
    Result r;
    int status = 0;
    bool ended = platform::RunLoop::main().runUntil([&] { return waitpid(pid, &status, WNOHANG) == pid; }, timeout);
    if (!ended) {
        kill(pid, SIGKILL);
        waitpid(pid, &status, 0);
    } else {
        r.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    }
    std::ifstream in(file);
    std::stringstream ss;
    ss << in.rdbuf();
    r.output = ss.str();
    fs::remove(file);
    return r;
}

bool onPath(const std::string& program) { return run({"sh", "-c", "command -v " + program}, {}, 10).status == 0; }

std::string readFile(const std::string& path) {
    std::ifstream in(path);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

// One text the program showed: a label or a text field, its place in screen points.
struct Shown {
    std::string kind, text;
    double x = 0, y = 0, w = 0, h = 0;
    double midX() const { return x + w / 2; }
    double midY() const { return y + h / 2; }
};

class WindowE2E : public ::testing::Test {
protected:
    // The reader's loading overlay, over its pages (and its guide) until the page on screen is in.
    static constexpr const char* kReaderLoading = "玩命加载中.....";

    static void SetUpTestSuite() {
        platform::RunLoop::main().bindToCurrentThread();
        missing_.clear();
        for (const char* tool : {"Xvfb", "xdotool", "import", "compare", "convert"})
            if (!onPath(tool)) missing_ += std::string(missing_.empty() ? "" : ", ") + tool;
        if (!missing_.empty()) return;
        // Our own X server on a free display: the test never touches a developer's screen.
        int fds[2];
        if (pipe(fds) != 0) return;
        xvfb_ = spawn({"Xvfb", "-displayfd", std::to_string(fds[1]), "-screen", "0", "1280x1024x24", "-nolisten",
                       "tcp"},
                      {}, "", fds[1]);
        close(fds[1]);
        if (const std::string number = kuvtest::xvfbDisplayNumber(fds[0], 60); !number.empty()) display_ = ":" + number;
        service_ = new kuvtest::ServiceProcess();
    }
    static void TearDownTestSuite() {
        delete service_;
        service_ = nullptr;
        stop(xvfb_);
    }

    void SetUp() override {
        if (!missing_.empty()) GTEST_SKIP() << "not installed: " << missing_;
        ASSERT_FALSE(display_.empty()) << "Xvfb did not start";
        ASSERT_TRUE(service_ && service_->started());
        dir_ = fs::temp_directory_path() / ("kuv-window-e2e-" + std::to_string(getpid()));
        fs::remove_all(dir_);
        fs::create_directories(dir_);
        std::string base = service_->baseUrl();  // ends with '/'
        std::string hostPort = base.substr(std::string("http://").size());
        hostPort.pop_back();
        env_ = {{"DISPLAY", display_}, {"WAYLAND_DISPLAY", ""}, {"GTK_A11Y", "none"}, {"NO_AT_BRIDGE", "1"},
                {"KUV_API_BASE", base}, {"KUV_PAY_BASE", base}, {"KUV_WEB_BASE", base.substr(0, base.size() - 1)},
                {"KUV_IMAGE_HOST", hostPort}, {"KUV_TRACKING_HOST", hostPort}, {"KUV_REACHABILITY_HOST", "127.0.0.1"},
                {"KUV_RECOMMEND_SERVICE", base}};
    }
    void TearDown() override {
        stop(kuv_);
        std::error_code ec;
        if (!dir_.empty()) fs::remove_all(dir_, ec);
    }

    std::string home() const { return (dir_ / homeName_).string(); }
    // The program's log. It only grows while the program runs (every look at the screen's texts adds a
    // few kilobytes), and the waits look at it every few milliseconds: each look reads only what was
    // added since the last one. A launch starts it afresh (forgetLog()).
    const std::string& log() const {
        std::ifstream in(dir_ / "kuv.log", std::ios::binary);
        in.seekg(0, std::ios::end);
        const std::streamoff size = in.tellg();
        if (size < std::streamoff(log_.size())) log_.clear();  // written afresh
        if (in && size > std::streamoff(log_.size())) {
            std::string more(size_t(size) - log_.size(), '\0');
            in.seekg(std::streamoff(log_.size()));
            in.read(more.data(), std::streamsize(more.size()));
            more.resize(size_t(in.gcount()));
            log_ += more;
        }
        return log_;
    }
    void forgetLog() {
        std::ofstream(dir_ / "kuv.log", std::ios::trunc);  // before the launch: no look reads the last one's
        log_.clear();
    }

    // The last "kuv: screen" line of the log.
    std::string screen() const {
        const std::string& text = log();
        static const std::string mark = "kuv: screen ";
        for (size_t at = text.rfind(mark); at != std::string::npos; at = at == 0 ? std::string::npos : text.rfind(mark, at - 1)) {
            if (at != 0 && text[at - 1] != '\n') continue;
            size_t end = text.find('\n', at);
            return text.substr(at + mark.size(), end == std::string::npos ? std::string::npos : end - at - mark.size());
        }
        return {};
    }
    bool waitForScreen(const std::string& name, double timeout = 30) {
        return platform::RunLoop::main().runUntil([&] { return screen() == name; }, timeout);
    }

    // Escape from a reader back to the screen under it. The first-time guide, when it came late over the
    // pages, takes the first Escape as a tap would: while the reader stays, Escape again.
    bool escapeReaderTo(const std::string& name) {
        const std::string reader = screen();
        for (int i = 0; i < 3; ++i) {
            key("Escape");
            if (platform::RunLoop::main().runUntil([&] { return screen() != reader; }, 5)) return waitForScreen(name);
        }
        return false;
    }

    // Asks the program for the texts on screen (SIGUSR1) and reads its answer.
    std::vector<Shown> texts() {
        // One look at a time, and not more often than a person's eye: each look has the program walk its
        // views and write them out, and the waits ask again as soon as they are answered.
        using clock = std::chrono::steady_clock;
        platform::RunLoop::main().runUntil([&] { return clock::now() >= lastLook_ + std::chrono::milliseconds(50); }, 1);
        const size_t before = log().size();
        kill(kuv_, SIGUSR1);
        std::vector<Shown> out;
        bool answered = platform::RunLoop::main().runUntil(
            [&] { return log().find("kuv: texts end", before) != std::string::npos; }, 20);
        lastLook_ = clock::now();
        if (!answered) return out;
        const std::string& text = log();
        size_t end = text.rfind("kuv: texts end");
        size_t start = text.rfind("kuv: texts end", end == 0 ? 0 : end - 1);
        start = start == std::string::npos || start == end ? 0 : start;
        std::istringstream in(text.substr(start, end - start));
        static const std::regex line(R"(^kuv: (label|field|box|web) (-?\d+),(-?\d+),(\d+),(\d+) ?(.*)$)");
        for (std::string l; std::getline(in, l);) {
            std::smatch m;
            if (!std::regex_match(l, m, line)) continue;
            out.push_back({m[1], m[6], std::stod(m[2]), std::stod(m[3]), std::stod(m[4]), std::stod(m[5])});
        }
        return out;
    }
    static std::optional<Shown> find(const std::vector<Shown>& shown, const std::string& text) {
        for (auto& s : shown)
            if (s.text == text) return s;
        return std::nullopt;
    }

    // Mouse and keys, in screen points (the window's pixels are points times its scale).
    void click(double x, double y) {
        run({"xdotool", "mousemove", "--window", window_, std::to_string(int(x * scale_)), std::to_string(int(y * scale_)),
             "click", "1"},
            env_);
    }
    void click(const Shown& s) { click(s.midX(), s.midY()); }
    // Six clicks 60 ms apart, as a quick hand makes them.
    void quickClicks(double x, double y) {
        run({"xdotool", "mousemove", "--window", window_, std::to_string(int(x * scale_)), std::to_string(int(y * scale_)),
             "click", "--repeat", "6", "--delay", "60", "1"},
            env_);
    }
    void key(const std::string& name) { run({"xdotool", "key", "--window", window_, name}, env_); }
    // Characters typed as a person's input method would, each by its code point in hexadecimal and ended
    // with a space; `unfinished`, one more left in composition.
    void typeCodePoints(std::initializer_list<const char*> codePoints, const char* unfinished = nullptr) {
        std::vector<std::string> args{"xdotool", "key", "--window", window_, "--delay", "60"};
        const auto compose = [&](const char* hex) {
            args.push_back("ctrl+shift+u");
            for (const char* c = hex; *c; ++c) args.push_back(std::string(1, *c));
        };
        for (const char* hex : codePoints) {
            compose(hex);
            args.push_back("space");
        }
        if (unfinished) compose(unfinished);
        run(args, env_, 60);
    }
    // Whether the field in front holds exactly `text` within `seconds`.
    bool waitForFieldText(const std::string& text, double seconds) {
        return platform::RunLoop::main().runUntil(
            [&] {
                auto f = topField();
                return f && f->text == text;
            },
            seconds);
    }
    // The search button in the top bar, if one shows.
    std::optional<Shown> topSearchButton() {
        for (auto& s : texts())
            if (s.text == "搜索" && s.y < 64) return s;
        return std::nullopt;
    }
    // Whether some text on screen holds `part` within `seconds`.
    bool waitForTextHolding(const std::string& part, double seconds) {
        return platform::RunLoop::main().runUntil(
            [&] {
                for (auto& s : texts())
                    if (s.text.find(part) != std::string::npos) return true;
                return false;
            },
            seconds);
    }
    std::string screenshot(const std::string& name) {
        std::string path = (dir_ / (name + ".png")).string();
        run({"import", "-window", window_, path}, env_);
        if (const char* keep = std::getenv("KUV_SNAPSHOT_DIR"); keep && *keep)
            fs::copy_file(path, fs::path(keep) / ("window-" + name + ".png"), fs::copy_options::overwrite_existing);
        return path;
    }
    // Answers the standard deviation of the picture's pixels (0: one flat colour).
    double spread(const std::string& png) {
        return std::atof(run({"convert", png, "-format", "%[fx:standard_deviation]", "info:"}).output.c_str());
    }
    // Answers how many pixels differ between two pictures.
    long differingPixels(const std::string& a, const std::string& b) {
        return std::atol(run({"compare", "-metric", "AE", a, b, "null:"}).output.c_str());
    }

    // The special-topic tab, then its first topic: the topic's web page.
    void openFirstTopic() {
        click(200, screenHeight_ - 25);
        ASSERT_TRUE(waitForScreen("SpecialComicViewController")) << log();
        // The topics arrive from the service; a tap on the first row's place until it opens.
        bool opened = false;
        for (int i = 0; i < 6 && !opened; ++i) {
            click(160, 130);
            opened = waitForScreen("WebViewViewController", 8);
        }
        ASSERT_TRUE(opened) << log();
    }

    // The search tab, then a click on its field: the search entry page.
    // Clicks a text once it shows and waits for the screen it opens.
    void clickTextOpening(const std::string& text, const std::string& screenName) {
        auto shown = waitForText(text);
        ASSERT_TRUE(shown) << log();
        click(*shown);
        ASSERT_TRUE(waitForScreen(screenName)) << log();
    }
    // The more tab's page, through its tab at the window's foot.
    void openMorePage() {
        click(280, screenHeight_ - 25);
        ASSERT_TRUE(waitForScreen("MoreViewController")) << log();
    }
    // The More page's 清空缓存, and 确定 on its confirmation.
    void clearTheCache() {
        openMorePage();
        if (HasFatalFailure()) return;
        auto row = waitForText("清空缓存");
        ASSERT_TRUE(row) << log();
        click(*row);
        auto sure = waitForText("确定");
        ASSERT_TRUE(sure) << describe(texts());
        click(*sure);
    }
    void openSearchEntryPage() {
        std::optional<Shown> tab;
        ASSERT_TRUE(platform::RunLoop::main().runUntil(
            [&] {
                for (auto& s : texts())
                    if (s.text == "搜索" && s.y < 60) tab = s;
                return tab.has_value();
            },
            30))
            << log();
        click(*tab);
        std::optional<Shown> field;
        ASSERT_TRUE(platform::RunLoop::main().runUntil(
            [&] {
                for (auto& s : texts())
                    if (s.kind == "field" && s.w > 0) field = s;
                return field.has_value();
            },
            30))
            << log();
        click(*field);
        ASSERT_TRUE(waitForScreen("Kuv_Two_DetailSearchViewController")) << log();
    }
    // The field in the top bar of the screen shown (the search pages').
    std::optional<Shown> topField() {
        for (auto& s : texts())
            if (s.kind == "field" && s.y < 64) return s;
        return std::nullopt;
    }

    fs::path storedSettings() const { return fs::path(home()) / "Library" / "Preferences" / "com.kuv.comic.json"; }
    // The page's comments switched off, as a person switches them off, in the sandbox's stored settings
    // (made by a first headless run when there are none yet).
    void switchCommentsOffInStoredSettings() {
        if (!fs::exists(home()))
            ASSERT_EQ(run({KUV_PROGRAM, "--headless", "--home", home(), "--exit-after", "1"}, env_, 60).status, 0);
        const std::string text = readFile(storedSettings().string());
        ASSERT_EQ(text.find("KIsDisplayTuCao"), std::string::npos) << text;
        ASSERT_EQ(text.find('{'), 0u) << text;
        std::ofstream(storedSettings()) << "{\"KIsDisplayTuCao\": false," << text.substr(1);
    }

    // Starts the program in a window and waits for the book city with its covers.
    void startInWindow() {
        // A first launch shows the welcome pages; the window test starts from a later launch. A sandbox
        // launched before (a restart) starts in the window at once, as a person starts it again.
        if (!fs::exists(home()))
            ASSERT_EQ(run({KUV_PROGRAM, "--headless", "--home", home(), "--exit-after", "1"}, env_, 60).status, 0);
        if (pagedReading_) readInPages();
        forgetLog();
        kuv_ = spawn({KUV_PROGRAM, "--home", home()}, env_, (dir_ / "kuv.log").string());
        ASSERT_TRUE(platform::RunLoop::main().runUntil([&] { return log().find("in a window") != std::string::npos; }, 60))
            << log();
        ASSERT_TRUE(waitForScreen("BookCityViewController", 60)) << log();
        // The first list's covers: the tests open comics from them.
        ASSERT_TRUE(platform::RunLoop::main().runUntil([&] { return covers().size() >= 3; }, 40)) << log();
        Result search = run({"xdotool", "search", "--sync", "--onlyvisible", "--pid", std::to_string(kuv_)}, env_);
        std::istringstream ids(search.output);
        ids >> window_;
        ASSERT_FALSE(window_.empty()) << search.output;
        Result geometry = run({"xdotool", "getwindowgeometry", "--shell", window_}, env_);
        std::smatch m;
        ASSERT_TRUE(std::regex_search(geometry.output, m, std::regex(R"(WIDTH=(\d+))"))) << geometry.output;
        scale_ = std::stod(m[1]) / 320;
        ASSERT_GT(scale_, 0.5);
        ASSERT_TRUE(std::regex_search(geometry.output, m, std::regex(R"(HEIGHT=(\d+))"))) << geometry.output;
        screenHeight_ = std::round(std::stod(m[1]) / scale_);
    }

    // The covers of the book city's first list: the title labels under its heading.
    std::vector<Shown> covers() {
        auto shown = texts();
        std::vector<Shown> out;
        auto heading = find(shown, "热门推荐");
        if (!heading) return out;
        for (auto& s : shown)
            if (s.kind == "label" && s.y > heading->y + 60 && s.y < heading->y + 360 && s.w > 60 && s.w < 120)
                out.push_back(s);
        return out;
    }

    // The client's addresses point at this service (the fixture's own one by default).
    void pointAt(const kuvtest::ServiceProcess& service) {
        std::string base = service.baseUrl();
        std::string hostPort = base.substr(std::string("http://").size());
        hostPort.pop_back();
        for (auto& [name, value] : env_) {
            if (name == "KUV_API_BASE" || name == "KUV_PAY_BASE" || name == "KUV_RECOMMEND_SERVICE") value = base;
            if (name == "KUV_WEB_BASE") value = base.substr(0, base.size() - 1);
            if (name == "KUV_IMAGE_HOST" || name == "KUV_TRACKING_HOST") value = hostPort;
        }
    }

    // On the more page: "点此登录", clicked again while a notice fading out meets the click.
    void openLogInForm() {
        auto login = waitForText("点此登录");
        ASSERT_TRUE(login) << log();
        bool opened = false;
        for (int i = 0; i < 3 && !opened; ++i) {
            click(*login);
            opened = waitForScreen("SignInController", 10);
        }
        ASSERT_TRUE(opened) << log();
    }

    // The login form opened from the more page, filled with a name and password and sent.
    void sendLogInForm(const std::string& name, const std::string& password) {
        ASSERT_NO_FATAL_FAILURE(openLogInForm());
        std::vector<Shown> fields;
        ASSERT_TRUE(platform::RunLoop::main().runUntil(
            [&] {
                fields.clear();
                for (auto& s : texts())
                    if (s.kind == "field" && s.w > 100) fields.push_back(s);
                return fields.size() >= 2;
            },
            30))
            << log();
        click(fields[0]);
        run({"xdotool", "type", "--window", window_, "--delay", "40", name}, env_);
        click(fields[1]);
        run({"xdotool", "type", "--window", window_, "--delay", "40", password}, env_);
        auto submit = waitForText("登 录");
        ASSERT_TRUE(submit) << log();
        click(*submit);
    }

    // Logs in from the more page's "点此登录" with a name and password, and comes back to the book city.
    void logIn(const std::string& name, const std::string& password) {
        openMorePage();
        if (HasFatalFailure()) return;
        sendLogInForm(name, password);
        if (HasFatalFailure()) return;
        ASSERT_TRUE(waitForScreen("MoreViewController", 40)) << log();
        click(40, screenHeight_ - 25);
        ASSERT_TRUE(waitForScreen("BookCityViewController")) << log();
    }

    // A press held in place for a while (a long press), in screen points.
    void hold(double x, double y, double seconds = 0.8) {
        run({"xdotool", "mousemove", "--window", window_, std::to_string(int(x * scale_)), std::to_string(int(y * scale_)),
             "mousedown", "1", "sleep", std::to_string(seconds), "mouseup", "1"},
            env_);
    }

    // The window's size in screen points (width, height).
    std::pair<double, double> windowPoints() {
        Result geometry = run({"xdotool", "getwindowgeometry", "--shell", window_}, env_);
        std::smatch w, h;
        if (!std::regex_search(geometry.output, w, std::regex(R"(WIDTH=(\d+))")) ||
            !std::regex_search(geometry.output, h, std::regex(R"(HEIGHT=(\d+))")))
            return {};
        return {std::stod(w[1]) / scale_, std::stod(h[1]) / scale_};
    }

    // A press, a drag in steps and a release, in screen points.
    void drag(double x0, double y0, double x1, double y1) {
        auto at = [&](double x, double y) {
            return std::vector<std::string>{"mousemove", "--window", window_, std::to_string(int(x * scale_)),
                                            std::to_string(int(y * scale_))};
        };
        std::vector<std::string> args{"xdotool"};
        auto add = [&](std::vector<std::string> more) { args.insert(args.end(), more.begin(), more.end()); };
        add(at(x0, y0));
        add({"mousedown", "1", "sleep", "0.1"});
        for (int i = 1; i <= 8; ++i) {
            add(at(x0 + (x1 - x0) * i / 8, y0 + (y1 - y0) * i / 8));
            add({"sleep", "0.03"});
        }
        add({"mouseup", "1"});
        run(args, env_);
    }

    // Waits for a text on screen and answers it.
    std::optional<Shown> waitForText(const std::string& text, double timeout = 30) {
        std::optional<Shown> found;
        platform::RunLoop::main().runUntil([&] { return (found = find(texts(), text)).has_value(); }, timeout);
        return found;
    }

    // From the book city: a cover of its first list opens the comic's detail page; answers its start
    // ("开始阅读") or continue ("继续阅读") button.
    std::optional<Shown> openDetailFromCover(size_t cover) {
        auto list = covers();
        EXPECT_GT(list.size(), cover) << log();
        if (list.size() <= cover) return std::nullopt;
        click(list[cover].midX(), list[cover].y - 60);
        EXPECT_TRUE(waitForScreen("ComicHomePageController2")) << log();
        std::optional<Shown> start;
        EXPECT_TRUE(platform::RunLoop::main().runUntil(
            [&] {
                auto shown = texts();
                start = find(shown, "开始阅读");
                if (!start) start = find(shown, "继续阅读");
                return start.has_value();
            },
            30))
            << log();
        return start;
    }

    // The detail page's start or continue button opens the reader; answers once the reader shows its
    // page labels (the first-time guide dismissed).
    void readFrom(const Shown& start) {
        guideGone_ = false;
        click(start);
        ASSERT_TRUE(platform::RunLoop::main().runUntil([&] { return screen().find("Read") != std::string::npos; }, 30))
            << log();
        ASSERT_TRUE(platform::RunLoop::main().runUntil(
            [&] {
                auto shown = texts();
                if (auto guide = find(shown, "显示菜单")) {
                    // Under the reader's loading overlay the guide takes no tap: it is tapped once that goes.
                    if (find(shown, kReaderLoading)) return false;
                    click(*guide);  // once, then its fading out
                    platform::RunLoop::main().runUntil([&] { return !find(texts(), "显示菜单"); }, 10);
                    guideGone_ = true;
                    return false;
                }
                // The strip shows each page's number over it; the paged reader its status line.
                return !pageLabels(shown).empty() || (pagedReading_ && !readerPage(shown).empty());
            },
            40))
            << log();
        dismissGuide();
    }

    // The page the reader says it is at: its status line ("3/18  第1话 序章"), or empty.
    static std::string readerPage(const std::vector<Shown>& shown) {
        static const std::regex status(R"((\d+)/\d+  第.*)");
        std::smatch m;
        for (auto& s : shown)
            if (std::regex_match(s.text, m, status)) return m[1];
        return {};
    }

    // The paged reader showing its first page, loaded.
    void waitForThePagedReadersFirstPage() {
        ASSERT_TRUE(platform::RunLoop::main().runUntil(
            [&] {
                auto shown = texts();
                return readerPage(shown) == "1" && !find(shown, kReaderLoading);
            },
            30))
            << "the reader did not open at its first page: " << describe(texts()) << "\n" << log();
    }
    // Both of the above: the comic of a cover, from its first or its continued page.
    void openReaderFromCover(size_t cover) {
        auto start = openDetailFromCover(cover);
        ASSERT_TRUE(start) << log();
        readFrom(*start);
    }

    // The reader's guide comes a little after the pages are laid out (on the first openings, and on the
    // first turn of the window): a tap anywhere removes it, so the test's next tap or drag must not meet
    // it on its way in. Waits a few seconds for one to come; none may. An opening offers the guide once:
    // after that one is gone, none comes until the next opening.
    void dismissGuide() {
        if (guideGone_) return;
        std::optional<Shown> guide;
        platform::RunLoop::main().runUntil([&] { return (guide = find(texts(), "显示菜单")).has_value(); }, 3);
        if (!guide) return;
        platform::RunLoop::main().runUntil(
            [&] {
                auto shown = texts();
                guide = find(shown, "显示菜单");
                return !guide || !find(shown, kReaderLoading);
            },
            30);
        if (!guide) return;
        click(*guide);
        platform::RunLoop::main().runUntil([&] { return !find(texts(), "显示菜单"); }, 10);
        guideGone_ = true;
    }

    // The store's journal in the sandbox: its size, or -1 when there is none (a journal folded back
    // is empty or gone).
    long journalSize() const {
        std::error_code ec;
        for (auto it = fs::recursive_directory_iterator(home(), ec); !ec && it != fs::recursive_directory_iterator();
             it.increment(ec))
            if (it->path().filename() == "kuv.sqlite-wal") return long(fs::file_size(it->path(), ec));
        return -1;
    }

    // Closes the window from the keyboard and waits for the program to end.
    void closeWindow(const char* keys = "ctrl+w") {
        key(keys);
        int status = -1;
        EXPECT_TRUE(platform::RunLoop::main().runUntil([&] { return waitpid(kuv_, &status, WNOHANG) == kuv_; }, 30));
        if (status != -1) kuv_ = -1;
    }

    static std::string describe(const std::vector<Shown>& shown) {
        std::string out;
        for (auto& s : shown) out += "[" + s.text + " at " + std::to_string(int(s.y)) + "]";
        return out;
    }

    // The strip's page labels: each page's number over the page's whole frame ("1", "2", ...).
    static std::vector<Shown> pageLabels(const std::vector<Shown>& shown) {
        std::vector<Shown> out;
        static const std::regex number(R"(\d+)");
        for (auto& s : shown)
            if (std::regex_match(s.text, number) && s.h > 100) out.push_back(s);
        return out;
    }

    // The reading mode a person picks in the settings, set in the sandbox's stored settings before the
    // window opens: pages turned one at a time instead of the strip.
    void readInPages() {
        bool found = false;
        for (auto& entry : fs::recursive_directory_iterator(home())) {
            if (!entry.is_regular_file() || entry.path().extension() != ".json") continue;
            std::string text = readFile(entry.path().string());
            static const std::regex mode(R"re("KIsJuanZhiModel"\s*:\s*(true|false))re");
            if (!std::regex_search(text, mode)) continue;
            std::ofstream(entry.path()) << std::regex_replace(text, mode, "\"KIsJuanZhiModel\": false");
            found = true;
        }
        ASSERT_TRUE(found) << "no stored reading mode in " << home();
    }

    // How often a line of the program's log holds the text.
    size_t logCount(const std::string& text) const {
        const std::string& all = log();
        size_t n = 0;
        for (size_t at = all.find(text); at != std::string::npos; at = all.find(text, at + 1)) ++n;
        return n;
    }
    bool waitForLog(const std::string& text, size_t count, double timeout = 30) {
        return platform::RunLoop::main().runUntil([&] { return logCount(text) >= count; }, timeout);
    }

    // Reads on from the first page (the strip scrolled with the wheel, the pages turned with a click on
    // their right side) until the reader is at a later page. Answers its number.
    // Starts the client in its window, opens the first cover's comic in the reader and reads on past
    // its first page; `page` is the page read to.
    void startReadingOnToALaterPage(std::string& page) {
        startInWindow();
        if (HasFatalFailure()) return;
        openReaderFromCover(0);
        if (HasFatalFailure()) return;
        page = readOnToALaterPage();
        ASSERT_FALSE(page.empty() || page == "1") << log();
    }
    std::string readOnToALaterPage() {
        std::string at;
        dismissGuide();
        platform::RunLoop::main().runUntil(
            [&] {
                auto shown = texts();
                at = readerPage(shown);
                if (!at.empty() && at != "1" && at != "2") return true;
                // A tap on the paged reader's middle would open its menu instead.
                if (auto guide = find(shown, "显示菜单"); guide && !pagedReading_) click(*guide);
                if (pagedReading_) {
                    // The page's right side turns to the next one; one turn at a time, so none is
                    // still on its way when the page is read.
                    click(290, screenHeight_ / 2);
                    platform::RunLoop::main().runUntil([&] { return readerPage(texts()) != at; }, 5);
                } else {
                    run({"xdotool", "mousemove", "--window", window_, std::to_string(int(160 * scale_)),
                         std::to_string(int(300 * scale_))},
                        env_);
                    run({"xdotool", "click", "--repeat", "8", "--delay", "40", "5"}, env_);  // about a page
                    // The strip says its page once it rests, as a person's wheel does between moves: a
                    // wheel kept going without a pause would leave the line at the page it started from.
                    platform::RunLoop::main().runUntil([&] { return readerPage(texts()) != at; }, 5);
                }
                return false;
            },
            60);
        // The strip may still glide: the page once the reader stays at it.
        std::string before;
        platform::RunLoop::main().runUntil([&] { return (before = at) == (at = readerPage(texts())); }, 20);
        return at;
    }

    // The next launch from the same sandbox: the comic's detail page offers to continue, and the
    // reader opens at the page left.
    void expectToContinueAt(const std::string& page) {
        startInWindow();
        if (HasFatalFailure()) return;
        auto start = openDetailFromCover(0);
        ASSERT_TRUE(start) << log();
        EXPECT_EQ(start->text, "继续阅读") << "the place was lost";
        readFrom(*start);
        if (HasFatalFailure()) return;
        std::string shown;
        EXPECT_TRUE(platform::RunLoop::main().runUntil([&] { return (shown = readerPage(texts())) == page; }, 20))
            << "the reader opened at page " << shown << ", not at " << page << "\n" << log();
    }

    // A reader (paged or strip, as set) opened with 继续阅读 while the service is stopped, retried while it
    // is still stopped and again once it is back on its port.
    void retryOpeningWithTheServiceStopped() {
        auto own = std::make_unique<kuvtest::ServiceProcess>();
        ASSERT_TRUE(own->started());
        pointAt(*own);
        startInWindow();
        if (HasFatalFailure()) return;
        // Read a little first, so that 继续阅读 opens it with the comic and the chapter known from before.
        openReaderFromCover(1);
        if (HasFatalFailure()) return;
        // A page is recorded once it was rested on for a second: rest longer before leaving.
        platform::RunLoop::main().runUntil([] { return false; }, 1.5);
        ASSERT_TRUE(escapeReaderTo("ComicHomePageController2")) << log();
        auto start = waitForText("继续阅读");
        ASSERT_TRUE(start) << describe(texts());
        const int port = own->port();
        own.reset();

        // A new opening offers its own guide; it may come over the failure box and take the first tap.
        guideGone_ = false;
        click(*start);
        ASSERT_TRUE(platform::RunLoop::main().runUntil([&] { return screen().find("Read") != std::string::npos; }, 30))
            << log();
        std::optional<Shown> reload;
        platform::RunLoop::main().runUntil(
            [&] {
                auto shown = texts();
                if (auto guide = find(shown, "显示菜单")) click(*guide);
                return (reload = find(shown, "重新加载")).has_value();
            },
            40);
        ASSERT_TRUE(reload) << "the opening did not fail: " << describe(texts()) << "\n" << log();
        screenshot(pagedReading_ ? "paged-opened-service-down" : "strip-opened-service-down");
        // A retry while the service is still stopped fails again and says so again.
        dismissGuide();
        reload = waitForText("重新加载", 5);
        ASSERT_TRUE(reload);
        click(*reload);
        // The retry runs out (the strip keeps its box, with a spinner, for the second before it asks again; the
        // paged reader takes its box away) and the failure is said again.
        auto failureSaid = [&] {
            auto shown = texts();
            return find(shown, "加载失败，请重新加载") || find(shown, "网络不可用，请检查网络设置");
        };
        platform::RunLoop::main().runUntil([] { return false; }, 3);
        EXPECT_TRUE(platform::RunLoop::main().runUntil(failureSaid, 30))
            << "a retry with the service stopped did not say it failed: " << describe(texts()) << "\n" << log();
        reload = waitForText("重新加载", 5);
        ASSERT_TRUE(reload) << "a retry with the service stopped left no retry: " << describe(texts()) << "\n" << log();

        own = std::make_unique<kuvtest::ServiceProcess>(std::vector<std::string>{"--port", std::to_string(port)});
        ASSERT_TRUE(own->started());
        click(*reload);
        std::string page;
        EXPECT_TRUE(platform::RunLoop::main().runUntil(
            [&] {
                auto shown = texts();
                page = readerPage(shown);
                return !page.empty() && !find(shown, "重新加载") && !find(shown, "玩命加载中.....");
            },
            40))
            << describe(texts()) << "\n" << log();
        EXPECT_EQ(page, "1");
        screenshot(pagedReading_ ? "paged-opened-service-back" : "strip-opened-service-back");
        // The pages come and no failure is said again.
        EXPECT_FALSE(platform::RunLoop::main().runUntil([&] { return find(texts(), "重新加载").has_value(); }, 5))
            << "the retry failed again with the service back\n" << log();
        screenshot(pagedReading_ ? "paged-opened-service-back-later" : "strip-opened-service-back-later");
    }

    bool pagedReading_ = false;
    bool guideGone_ = false;  // the reader opened last showed its guide, and it went
    std::string homeName_ = "home";  // the sandbox, in the test's folder
    static inline std::string missing_;
    static inline std::string display_;
    static inline pid_t xvfb_ = -1;
    static inline kuvtest::ServiceProcess* service_ = nullptr;
    fs::path dir_;
    Env env_;
    pid_t kuv_ = -1;
    mutable std::string log_;  // the program's log as read so far
    std::chrono::steady_clock::time_point lastLook_{};
    std::string window_;
    double scale_ = 1;
    double screenHeight_ = 480;
};

TEST_F(WindowE2E, APersonBrowsesOpensAComicReadsWithTheWheelGoesBackAndTypes) {
    startInWindow();
    if (HasFatalFailure()) return;
    std::string first = screenshot("bookcity");
    EXPECT_GT(spread(first), 0.05) << "the window shows a picture, not one flat colour";

    // A cover opens its detail page.
    auto list = covers();
    ASSERT_FALSE(list.empty()) << log();
    click(list[0].midX(), list[0].y - 60);
    ASSERT_TRUE(waitForScreen("ComicHomePageController2")) << log();
    ASSERT_TRUE(platform::RunLoop::main().runUntil([&] { return find(texts(), "开始阅读").has_value(); }, 30));
    // The frame that shows it may come a while after the page is there on a busy machine.
    long differing = 0;
    platform::RunLoop::main().runUntil([&] { return (differing = differingPixels(first, screenshot("detail"))) > 10000; }, 30);
    EXPECT_GT(differing, 10000) << "the click changed what the window shows";

    // Its first chapter opens in the strip reader; the wheel scrolls the strip.
    click(*find(texts(), "开始阅读"));
    ASSERT_TRUE(waitForScreen("ReelReadViewController2")) << log();
    std::vector<Shown> pages;
    ASSERT_TRUE(platform::RunLoop::main().runUntil(
        [&] {
            auto shown = texts();
            if (auto guide = find(shown, "显示菜单")) {  // the first-time guide goes with a tap
                // One tap, then its fading out: a second one would land on the page and open the menu.
                click(*guide);
                platform::RunLoop::main().runUntil([&] { return !find(texts(), "显示菜单"); }, 10);
                return false;
            }
            pages = pageLabels(shown);
            return !pages.empty();
        },
        40))
        << log();
    auto wheelDown = [&] {
        run({"xdotool", "mousemove", "--window", window_, std::to_string(int(160 * scale_)),
             std::to_string(int(300 * scale_))},
            env_);
        run({"xdotool", "click", "--repeat", "4", "--delay", "40", "5"}, env_);
    };
    wheelDown();
    std::vector<Shown> moved;
    EXPECT_TRUE(platform::RunLoop::main().runUntil(
        [&] {
            auto shown = texts();
            moved = pageLabels(shown);
            for (auto& after : moved)
                for (auto& before : pages)
                    if (after.text == before.text && after.y < before.y - 100) return true;
            // On a busy machine the first-time guide may come after the pages, over them, and takes the
            // wheel: it goes with a tap. The pages may also come after the wheel and lay the strip out
            // again at its start. Then the wheel again.
            if (auto guide = find(shown, "显示菜单")) {
                click(*guide);
                platform::RunLoop::main().runUntil([&] { return !find(texts(), "显示菜单"); }, 10);
            }
            wheelDown();
            return false;
        },
        30))
        << "the page labels did not move up with the wheel: " << describe(pages) << " then " << describe(moved) << "\n"
        << log();
    screenshot("strip");

    // Escape is the way back: to the detail page.
    ASSERT_TRUE(escapeReaderTo("ComicHomePageController2")) << log();

    // The login form, reached as a reader does: a chapter that needs an account asks to log in.
    bool signIn = false;
    for (size_t i = 0; i < list.size() && !signIn; ++i) {
        if (i > 0) {
            key("Escape");  // back to the book city
            ASSERT_TRUE(waitForScreen("BookCityViewController")) << log();
            click(list[i].midX(), list[i].y - 60);
            ASSERT_TRUE(waitForScreen("ComicHomePageController2")) << log();
        }
        // The newest chapter: the top row of the list.
        std::optional<Shown> newest;
        platform::RunLoop::main().runUntil(
            [&] {
                for (auto& s : texts())
                    if (s.text.rfind("第", 0) == 0 && s.text.find("话 (") != std::string::npos && (!newest || s.y < newest->y))
                        newest = s;
                return newest.has_value();
            },
            30);
        if (!newest) continue;
        click(*newest);
        std::optional<Shown> loginButton;
        bool reader = false;
        platform::RunLoop::main().runUntil(
            [&] {
                reader = screen().find("Read") != std::string::npos;
                loginButton = find(texts(), "登录");
                return reader || loginButton.has_value();
            },
            30);
        if (reader) {
            key("Escape");
            ASSERT_TRUE(waitForScreen("ComicHomePageController2")) << log();
            continue;
        }
        if (!loginButton) continue;
        click(*loginButton);
        signIn = waitForScreen("SignInController");
    }
    ASSERT_TRUE(signIn) << "no comic of the book city's first list asked to log in\n" << log();
    // The name field: the top text field showing.
    std::optional<Shown> name;
    platform::RunLoop::main().runUntil(
        [&] {
            for (auto& s : texts())
                if (s.kind == "field" && s.w > 0 && s.h > 0 && (!name || s.y < name->y)) name = s;
            return name.has_value();
        },
        20);
    ASSERT_TRUE(name.has_value()) << "the login form shows no name field\n" << log();
    {
        click(*name);
        run({"xdotool", "type", "--window", window_, "--delay", "30", "reader42"}, env_);
        EXPECT_TRUE(platform::RunLoop::main().runUntil(
            [&] {
                for (auto& s : texts())
                    if (s.kind == "field" && s.y == name->y && s.text == "reader42") return true;
                return false;
            },
            30))
            << log();
        key("BackSpace");
        EXPECT_TRUE(platform::RunLoop::main().runUntil(
            [&] {
                for (auto& s : texts())
                    if (s.kind == "field" && s.y == name->y && s.text == "reader4") return true;
                return false;
            },
            30))
            << log();
        screenshot("login");
    }

    // Closing the window ends the program as Ctrl-C does (with no window manager on the test's X
    // server the close comes from the keyboard).
    key("ctrl+w");
    int status = -1;
    EXPECT_TRUE(platform::RunLoop::main().runUntil([&] { return waitpid(kuv_, &status, WNOHANG) == kuv_; }, 30));
    if (status != -1) {
        kuv_ = -1;
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << log();
    }
}

// A person chooses paid chapters to download, logs in from the chooser's prompt, buys them and presses
// Escape while the purchase's answer is out: the chooser stays under the busy HUD, the sale is told, and
// the chosen chapters are offered for download.
TEST_F(WindowE2E, EscapeWhileAChooserPurchaseIsOutKeepsTheChooserAndTheSale) {
    startInWindow();
    auto list = covers();
    bool offered = false;
    for (size_t i = 0; i < list.size() && !offered; ++i) {
        if (i > 0) {
            key("Escape");
            waitForScreen("ComicHomePageController2", 5);
            key("Escape");
            ASSERT_TRUE(waitForScreen("BookCityViewController")) << log();
            list = covers();
        }
        click(list[i].midX(), list[i].y - 60);
        ASSERT_TRUE(waitForScreen("ComicHomePageController2")) << log();
        auto option = waitForText("选择下载");
        if (!option) continue;
        click(*option);
        if (!waitForScreen("DownloadComicViewController")) continue;
        // Every chapter row chosen, then "确认下载".
        std::vector<Shown> rows;
        platform::RunLoop::main().runUntil(
            [&] {
                rows.clear();
                for (auto& s : texts())
                    if (s.text.rfind("第", 0) == 0 && s.text.find("话 (") != std::string::npos && s.y > 90) rows.push_back(s);
                return !rows.empty();
            },
            20);
        for (size_t r = 0; r < rows.size() && r < 3; ++r) click(rows[r]);
        auto confirm = waitForText("确认下载");
        ASSERT_TRUE(confirm) << log();
        click(*confirm);
        auto login = waitForText("登录", 8);
        if (!login) {
            key("Escape");  // a free comic's size prompt
            continue;
        }
        screenshot("chooser-asks-login");
        click(*login);
        ASSERT_TRUE(waitForScreen("SignInController")) << log();
        std::vector<Shown> fields;
        platform::RunLoop::main().runUntil(
            [&] {
                fields.clear();
                for (auto& s : texts())
                    if (s.kind == "field" && s.w > 0 && s.h > 0) fields.push_back(s);
                return fields.size() >= 2;
            },
            20);
        ASSERT_GE(fields.size(), 2u) << log();
        std::sort(fields.begin(), fields.end(), [](const Shown& a, const Shown& b) { return a.y < b.y; });
        click(fields[0]);
        run({"xdotool", "type", "--window", window_, "--delay", "30", "test"}, env_);
        click(fields[1]);
        run({"xdotool", "type", "--window", window_, "--delay", "30", "test123"}, env_);
        std::optional<Shown> submit;
        for (auto& s : texts())
            if (s.text == "登 录" && s.y > fields[1].y) submit = s;
        ASSERT_TRUE(submit) << log();
        click(*submit);
        ASSERT_TRUE(waitForScreen("DownloadComicViewController", 30)) << log();
        platform::RunLoop::main().runUntil([] { return false; }, 2);  // the chapters' states come in
        screenshot("chooser-after-login");
        click(*confirm);
        auto buy = waitForText("购买", 10);
        ASSERT_TRUE(buy) << log();
        screenshot("chooser-offer");
        click(*buy);
        key("Escape");
        screenshot("chooser-escape-while-out");
        offered = true;
        // A quick answer can come before the Escape is handled: the Escape then meets the success notice
        // and answers it as its one button does, and the size prompt follows as after a click on it.
        bool bought = false, past = false;
        ASSERT_TRUE(platform::RunLoop::main().runUntil(
            [&] {
                auto shown = texts();
                bought = find(shown, "购买成功").has_value();
                past = find(shown, "友情提示").has_value();
                return bought || past;
            },
            20))
            << log();
        EXPECT_EQ(screen(), "DownloadComicViewController");
        screenshot("chooser-bought");
        if (bought) click(*waitForText("确定"));
        ASSERT_TRUE(waitForText("取消", 20)) << log();
        screenshot("chooser-size-confirm");
    }
    EXPECT_TRUE(offered) << "no comic of the first list asked to log in from the chooser\n" << log();
}

// A chapter read in one run is read again in the next with the same sandbox, while the service came
// back on another port: the chapter's cached reply names its pictures on the old port, so the reader
// fetches the chapter again and its pictures show.
TEST_F(WindowE2E, AChapterCachedByAnEarlierRunIsReadAgainWithTheServiceOnAnotherPort) {
    auto earlier = std::make_unique<kuvtest::ServiceProcess>();
    ASSERT_TRUE(earlier->started());
    pointAt(*earlier);
    startInWindow();
    if (HasFatalFailure()) return;
    openReaderFromCover(0);
    if (HasFatalFailure()) return;
    closeWindow();
    const int oldPort = earlier->port();
    earlier.reset();

    auto later = std::make_unique<kuvtest::ServiceProcess>();
    ASSERT_TRUE(later->started());
    ASSERT_NE(later->port(), oldPort);
    pointAt(*later);
    startInWindow();
    if (HasFatalFailure()) return;
    // "继续阅读": the chapter of the first run, from its cached reply.
    auto start = openDetailFromCover(0);
    ASSERT_TRUE(start) << log();
    EXPECT_EQ(start->text, "继续阅读") << "the first run's place was not kept";
    readFrom(*start);
    if (HasFatalFailure()) return;
    EXPECT_TRUE(platform::RunLoop::main().runUntil(
        [&] { return log().find("fetching the chapter again") != std::string::npos; }, 40))
        << log();
    // The page on screen shows its picture: many colours, not the grey box with its number.
    std::string area = (dir_ / "page.png").string();
    EXPECT_TRUE(platform::RunLoop::main().runUntil(
        [&] {
            auto pages = pageLabels(texts());
            if (pages.empty()) return false;
            const Shown& p = pages.front();
            double top = std::max(0.0, p.y), bottom = std::min(screenHeight_, p.y + p.h);
            if (bottom - top < 40) return false;
            run({"convert", screenshot("later-run"), "-crop",
                 std::to_string(int(p.w * scale_)) + "x" + std::to_string(int((bottom - top) * scale_)) + "+" +
                     std::to_string(int(p.x * scale_)) + "+" + std::to_string(int(top * scale_)),
                 "+repage", area});
            return std::atol(run({"convert", area, "-format", "%k", "info:"}).output.c_str()) > 500;
        },
        60))
        << log();
    auto shown = texts();
    EXPECT_FALSE(find(shown, "网络不可用，请检查网络设置") || find(shown, "加载失败，请重新加载"));
}

// The threads of a process that run at a lower priority than its main thread (a higher nice value, or
// the idle policy), by name. Its end waits for its last thread, and a busy machine leaves such a thread
// unscheduled for seconds.
std::vector<std::string> threadsBelowTheMainThread(pid_t pid) {
    struct Thread {
        std::string name;
        long nice = 0;
        long policy = 0;
    };
    auto read = [](const fs::path& stat) -> std::optional<Thread> {
        std::ifstream in(stat);
        std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        const auto open = text.find('('), close = text.rfind(')');
        if (open == std::string::npos || close == std::string::npos || close < open) return std::nullopt;
        std::istringstream fields(text.substr(close + 1));
        std::vector<std::string> f;  // f[0] is the state, the stat's third field
        for (std::string x; fields >> x;) f.push_back(x);
        if (f.size() < 39) return std::nullopt;
        return Thread{text.substr(open + 1, close - open - 1), std::stol(f[19 - 3]), std::stol(f[41 - 3])};
    };
    const fs::path tasks = "/proc/" + std::to_string(pid) + "/task";
    const auto main = read(tasks / std::to_string(pid) / "stat");
    std::vector<std::string> below;
    if (!main) return {"(the main thread's state cannot be read)"};
    std::error_code error;
    for (const auto& task : fs::directory_iterator(tasks, error)) {
        const auto t = read(task.path() / "stat");
        constexpr long kIdlePolicy = 5;
        if (t && (t->nice > main->nice || t->policy == kIdlePolicy))
            below.push_back(t->name + " (nice " + std::to_string(t->nice) + ")");
    }
    return below;
}

// The files a process maps that `chosen` picks (given a path and its file name), by path.
std::vector<std::string> mappedFiles(pid_t pid, const std::function<bool(const std::string&, const std::string&)>& chosen) {
    std::ifstream maps("/proc/" + std::to_string(pid) + "/maps");
    std::vector<std::string> found;
    for (std::string line; std::getline(maps, line);) {
        const auto slash = line.find('/');
        if (slash == std::string::npos) continue;
        const std::string path = line.substr(slash);
        if (chosen(path, fs::path(path).filename().string()) && std::find(found.begin(), found.end(), path) == found.end())
            found.push_back(path);
    }
    return found;
}

// The graphics driver's files a process maps (its GL and EGL vendor libraries, its DRI drivers), by path.
// Loaded, the driver brings its threads and some 60 MB that the process's end must take down too.
std::vector<std::string> graphicsDriverMapped(pid_t pid) {
    return mappedFiles(pid, [](const std::string& path, const std::string& file) {
        return path.find("/dri/") != std::string::npos || file.rfind("libGLX_", 0) == 0 || file.rfind("libEGL_", 0) == 0 ||
               file.rfind("libgallium", 0) == 0;
    });
}

// The web engine's own libraries a process maps. They come with the first web page: a window that has
// shown none does without them (some 90 libraries with theirs, which its launch would load and its
// end take down).
std::vector<std::string> webEngineMapped(pid_t pid) {
    return mappedFiles(pid, [](const std::string&, const std::string& file) {
        return file.rfind("libwebkitgtk", 0) == 0 || file.rfind("libjavascriptcoregtk", 0) == 0;
    });
}

// Closing the window mid-chapter (Ctrl+W, Ctrl+Q), or stopping the program by any of the signals a
// desktop sends (a polite kill, a closing terminal or a logout: SIGTERM and at once SIGHUP, Ctrl-\\),
// keeps the place read: the save queued on the way out is on disk once the process has ended, and the
// next launch continues at that page. A second signal during the end cuts no save short. Each way of
// ending is a case of its own (a sandbox and a client each), so they run side by side.
struct StopCase {
    const char* name;
    bool paged;
    std::vector<int> signals;        // none: the window's close
    const char* keys = "ctrl+w";     // the close, when no signal
};
void PrintTo(const StopCase& c, std::ostream* os) { *os << c.name; }
class WindowE2EStop : public WindowE2E, public ::testing::WithParamInterface<StopCase> {};

TEST_P(WindowE2EStop, MidChapterContinuesThereNextTime) {
    const StopCase& c = GetParam();
    pagedReading_ = c.paged;
    homeName_ = "home-stopped";
    std::string page;
    startReadingOnToALaterPage(page);
    if (HasFatalFailure()) return;
    ASSERT_EQ(screen(), c.paged ? "ReadHomePageController2" : "ReelReadViewController2");
    // No thread the end could wait on for long: none runs below the main thread's priority.
    const auto below = threadsBelowTheMainThread(kuv_);
    EXPECT_TRUE(below.empty()) << ::testing::PrintToString(below);
    // Nor the graphics driver's, which a window drawn with Cairo and showing no web page does without.
    const auto driver = graphicsDriverMapped(kuv_);
    EXPECT_TRUE(driver.empty()) << ::testing::PrintToString(driver);
    // Nor the web engine, which no screen of the way here needed.
    const auto engine = webEngineMapped(kuv_);
    EXPECT_TRUE(engine.empty()) << ::testing::PrintToString(engine);
    if (!c.signals.empty()) {
        for (int signal : c.signals) kill(kuv_, signal);
        int status = -1;
        const bool ended =
            platform::RunLoop::main().runUntil([&] { return waitpid(kuv_, &status, WNOHANG) == kuv_; }, 10);
        if (!ended) {
            kill(kuv_, SIGKILL);
            waitpid(kuv_, &status, 0);
        }
        kuv_ = -1;
        EXPECT_TRUE(ended);
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status << "\n" << log();
    } else {
        closeWindow(c.keys);
    }
    EXPECT_EQ(logCount("kuv: application enters the background"), 1u) << log();
    EXPECT_EQ(logCount("kuv: application terminates"), 1u) << log();
    // A clean end folds the store's journal back into its file.
    EXPECT_LE(journalSize(), 0) << "the journal was left behind";
    expectToContinueAt(page);
    if (HasFatalFailure()) return;
    closeWindow();
    EXPECT_LE(journalSize(), 0) << "the journal was left behind";
}

INSTANTIATE_TEST_SUITE_P(ClosingOrStopping, WindowE2EStop,
                         ::testing::Values(StopCase{"strip_closed", false, {}}, StopCase{"pages_closed", true, {}},
                                           StopCase{"strip_ctrl_q", false, {}, "ctrl+q"},
                                           StopCase{"strip_SIGTERM", false, {SIGTERM}},
                                           StopCase{"pages_SIGHUP", true, {SIGHUP}},
                                           StopCase{"strip_SIGTERM_then_SIGHUP", false, {SIGTERM, SIGHUP}},
                                           StopCase{"pages_SIGTERM_then_SIGHUP", true, {SIGTERM, SIGHUP}},
                                           StopCase{"strip_SIGQUIT", false, {SIGQUIT}}),
                         [](const ::testing::TestParamInfo<StopCase>& info) { return std::string(info.param.name); });

// Ctrl+Q or Ctrl+W pressed as soon as the window shows closes it: the window has the keyboard from the
// moment it shows, so the key reaches it rather than what had the keyboard before (on this display no
// window manager hands it over). The key goes as a person's keyboard sends it, to whatever has the focus,
// with the pointer away from the window so that it cannot pick the window.
class WindowE2EEarlyClose : public WindowE2E, public ::testing::WithParamInterface<const char*> {};

TEST_P(WindowE2EEarlyClose, AKeyPressedAsTheWindowShowsIsHeard) {
    ASSERT_EQ(run({KUV_PROGRAM, "--headless", "--home", home(), "--exit-after", "1"}, env_, 60).status, 0);
    ASSERT_EQ(run({"xdotool", "mousemove", "1279", "1023"}, env_).status, 0);
    forgetLog();
    kuv_ = spawn({KUV_PROGRAM, "--home", home()}, env_, (dir_ / "kuv.log").string());
    const std::string pid = std::to_string(kuv_);
    ASSERT_TRUE(platform::RunLoop::main().runUntil(
        [&] {
            return run({"xdotool", "search", "--onlyvisible", "--pid", pid}, env_, 10).status == 0;
        },
        60))
        << log();
    // The window shows once the launch has run, when it can draw and hear a key at once.
    EXPECT_NE(log().find("kuv: launch "), std::string::npos) << log();
    run({"xdotool", "key", GetParam()}, env_);
    int status = -1;
    const bool ended =
        platform::RunLoop::main().runUntil([&] { return waitpid(kuv_, &status, WNOHANG) == kuv_; }, 20);
    if (ended) kuv_ = -1;
    ASSERT_TRUE(ended) << "the key was not heard\n" << log();
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status << "\n" << log();
    // The close went through the application's end, as a later one does.
    EXPECT_EQ(logCount("kuv: application terminates"), 1u) << log();
}

INSTANTIATE_TEST_SUITE_P(Keys, WindowE2EEarlyClose, ::testing::Values("ctrl+q", "ctrl+w"),
                         [](const ::testing::TestParamInfo<const char*>& info) {
                             return std::string(info.param) == "ctrl+q" ? "ctrl_q" : "ctrl_w";
                         });

// A renderer or GDK debugging the person named keeps GTK's GL (and so the graphics driver), where the
// window otherwise opens its display without it.
TEST_F(WindowE2E, ARendererOrGdkDebuggingNamedKeepsTheGraphicsDriver) {
    for (auto [name, value] : {std::pair{"GSK_RENDERER", "gl"}, std::pair{"GDK_DEBUG", "gl-glx"}}) {
        SCOPED_TRACE(name);
        env_.push_back({name, value});
        startInWindow();
        if (HasFatalFailure()) return;
        EXPECT_FALSE(graphicsDriverMapped(kuv_).empty()) << log();
        stop(kuv_);
        env_.pop_back();
    }
}

// The strip reader and the paged one, a case each (a sandbox and a client each).
class WindowE2EReaders : public WindowE2E, public ::testing::WithParamInterface<bool> {
protected:
    void SetUp() override {
        WindowE2E::SetUp();
        pagedReading_ = GetParam();
    }
};
INSTANTIATE_TEST_SUITE_P(Readers, WindowE2EReaders, ::testing::Bool(),
                         [](const ::testing::TestParamInfo<bool>& info) { return info.param ? "pages" : "strip"; });

// A kill mid-chapter, with the reader open and in front, loses at most the last few seconds read: the
// place is saved as the person reads, not only when the reader closes or the program ends.
TEST_P(WindowE2EReaders, AKillMidChapterContinuesWhereThePersonWasReading) {
    homeName_ = "home-killed";
    std::string page;
    startReadingOnToALaterPage(page);
    if (HasFatalFailure()) return;
    // A few seconds of reading on this page: the place's save comes at most that long after it settled.
    platform::RunLoop::main().runUntil([] { return false; }, 6);
    kill(kuv_, SIGKILL);
    waitpid(kuv_, nullptr, 0);
    kuv_ = -1;
    EXPECT_EQ(logCount("kuv: application enters the background"), 0u) << "the kill came after an end";
    expectToContinueAt(page);
    if (HasFatalFailure()) return;
    closeWindow();
}

// One client per sandbox: a second start on it, as a person starts the program again, brings the
// running client's hidden window back and ends without a window of its own.
TEST_F(WindowE2E, ASecondStartOnTheSandboxBringsTheRunningWindowToTheFront) {
    startInWindow();
    if (HasFatalFailure()) return;
    run({"xdotool", "windowunmap", "--sync", window_}, env_);
    ASSERT_TRUE(waitForLog("kuv: application enters the background", 1)) << log();

    Result second = run({KUV_PROGRAM, "--home", home()}, env_, 60);
    EXPECT_EQ(second.status, 0) << second.output;
    EXPECT_NE(second.output.find("kuv: the client already runs on the sandbox " + home() + "; its window comes to the front"),
              std::string::npos)
        << second.output;
    EXPECT_EQ(second.output.find("in a window"), std::string::npos) << second.output;
    EXPECT_TRUE(waitForLog("kuv: a later start brought the window to the front", 1)) << log();
    EXPECT_TRUE(waitForLog("kuv: application enters the foreground", 1)) << log();
    Result shown = run({"xdotool", "search", "--sync", "--onlyvisible", "--pid", std::to_string(kuv_)}, env_, 20);
    EXPECT_NE(shown.output.find(window_), std::string::npos) << shown.output;
    EXPECT_EQ(logCount("kuv: launch"), 1u) << log();
    closeWindow();
}

// A long use with restarts keeps the recent list's read times and order: a comic read, then the program
// killed mid-chapter (its page-read log not yet sent), another comic read a while later and closed (the
// log goes up with both), the program ended and started again (the service's history is merged): the
// first comic still shows the time it was read, not the time its log reached the service.
TEST_F(WindowE2E, TheRecentListKeepsItsReadTimesAndOrderAcrossAKillAndRestarts) {
    homeName_ = "home-recent";
    startInWindow();
    if (HasFatalFailure()) return;
    // Logged in, so the page-read log goes up and the service's history comes back.
    logIn("test", "test123");
    if (HasFatalFailure()) return;
    ASSERT_TRUE(platform::RunLoop::main().runUntil([&] { return covers().size() >= 3; }, 40)) << log();

    // The first comic, read and then killed.
    openReaderFromCover(0);
    if (HasFatalFailure()) return;
    ASSERT_FALSE(readOnToALaterPage().empty()) << log();
    platform::RunLoop::main().runUntil([] { return false; }, 6);  // the place's save
    kill(kuv_, SIGKILL);
    waitpid(kuv_, nullptr, 0);
    kuv_ = -1;

    // A while later, the second comic is read and closed: the log goes up, the first comic with it.
    startInWindow();
    if (HasFatalFailure()) return;
    constexpr double kApart = 20;
    const double killedAt = platform::now();
    platform::RunLoop::main().runUntil([&] { return platform::now() > killedAt + kApart; }, kApart + 1);
    openReaderFromCover(1);
    if (HasFatalFailure()) return;
    ASSERT_FALSE(readOnToALaterPage().empty()) << log();
    ASSERT_TRUE(escapeReaderTo("ComicHomePageController2")) << log();
    platform::RunLoop::main().runUntil([] { return false; }, 3);  // the log's upload
    key("ctrl+q");
    int status = -1;
    ASSERT_TRUE(platform::RunLoop::main().runUntil([&] { return waitpid(kuv_, &status, WNOHANG) == kuv_; }, 30));
    kuv_ = -1;
    EXPECT_LE(journalSize(), 0) << "the journal was left behind";

    // Started again: the recent list, once the service's history is merged, keeps the first comic
    // its time, behind the second.
    startInWindow();
    if (HasFatalFailure()) return;
    click(120, screenHeight_ - 25);
    ASSERT_TRUE(waitForScreen("MyCollectionViewController")) << log();
    auto recentTab = waitForText("最近");
    ASSERT_TRUE(recentTab) << log();
    click(*recentTab);
    static const std::regex ago(R"(^(\d+)(秒钟|分钟)前$)");
    std::vector<long> seconds;  // each row's age, top first
    platform::RunLoop::main().runUntil(
        [&] {
            seconds.clear();
            auto shown = texts();
            std::sort(shown.begin(), shown.end(), [](const Shown& a, const Shown& b) { return a.y < b.y; });
            for (auto& t : shown) {
                std::smatch m;
                if (std::regex_match(t.text, m, ago)) seconds.push_back(std::stol(m[1]) * (m[2] == "分钟" ? 60 : 1));
            }
            return seconds.size() == 2 && seconds[1] >= seconds[0] + long(kApart) - 5;
        },
        30);
    screenshot("recent-after-restarts");
    ASSERT_EQ(seconds.size(), 2u) << log();
    EXPECT_GE(seconds[1], seconds[0] + long(kApart) - 5)
        << "the first comic shows " << seconds[1] << " s, the second " << seconds[0] << " s";
    closeWindow();
}

// Hiding the window sends the client to the background and showing it brings it back; the place
// read is kept in the background, so a process ended there (as a phone ends one) continues next time.
TEST_P(WindowE2EReaders, AHiddenWindowIsTheBackgroundAndKeepsThePlaceRead) {
    homeName_ = "home-hidden";
    std::string page;
    startReadingOnToALaterPage(page);
    if (HasFatalFailure()) return;

    run({"xdotool", "windowunmap", "--sync", window_}, env_);
    EXPECT_TRUE(waitForLog("kuv: application enters the background", 1)) << log();
    // What a phone grants a process gone to the background: the time to write what it keeps, told by
    // the end of its background task. Only after that may it be ended unseen.
    ASSERT_TRUE(waitForLog("kuv: application has what was done on disk", 1)) << log();
    run({"xdotool", "windowmap", "--sync", window_}, env_);
    EXPECT_TRUE(waitForLog("kuv: application enters the foreground", 1)) << log();
    EXPECT_TRUE(waitForLog("kuv: application becomes active", 2)) << log();  // the launch's, then this one

    // The process ends without a word, as a phone ends one left in the background.
    kill(kuv_, SIGKILL);
    waitpid(kuv_, nullptr, 0);
    kuv_ = -1;
    EXPECT_EQ(logCount("kuv: application terminates"), 0u);
    expectToContinueAt(page);
    if (HasFatalFailure()) return;
    closeWindow();
}

// The reader's rotate button turns the window itself to landscape and back; the page slider follows a
// drag of its thumb and turns to the page it was left at.
TEST_F(WindowE2E, TheReaderTurnsTheWindowToLandscapeAndBackAndItsSliderFollowsADrag) {
    startInWindow();
    if (HasFatalFailure()) return;
    openReaderFromCover(0);
    if (HasFatalFailure()) return;
    auto [width, height] = windowPoints();
    ASSERT_LT(width, height);
    // The menu comes with a tap in the middle of the page; its page counter ("1/12") tells it shows.
    static const std::regex counter(R"((\d+)/(\d+))");
    auto pageCounter = [&]() -> std::optional<Shown> {
        for (auto& s : texts())
            if (std::regex_match(s.text, counter)) return s;
        return std::nullopt;
    };
    // Answers the counter once the menu has come to rest (two readings in the same place), so that a tap
    // meant for one of its buttons does not land while it still slides in.
    auto menu = [&]() {
        std::optional<Shown> found = pageCounter();
        for (int i = 0; i < 3 && !found; ++i) {
            auto [w, h] = windowPoints();
            click(w / 2, h / 2);
            platform::RunLoop::main().runUntil([&] { return (found = pageCounter()).has_value(); }, 15);
        }
        std::optional<Shown> before;
        platform::RunLoop::main().runUntil(
            [&] {
                before = found;
                found = pageCounter();
                return found && before && found->x == before->x && found->y == before->y;
            },
            15);
        return found;
    };
    auto position = menu();
    ASSERT_TRUE(position) << log();

    // The slider: its thumb starts at the first page; dragged to the end it turns to the last page.
    std::smatch m;
    ASSERT_TRUE(std::regex_match(position->text, m, counter));
    const std::string last = std::string(m[2]) + "/" + std::string(m[2]);
    ASSERT_EQ(std::string(m[1]), "1");
    // The slider lies right of the counter, on its line; its thumb (28 points) starts at its left end.
    // A drag that meets the menu as it hides (a busy machine) is tried again from where the counter
    // says the thumb now is.
    const double sliderX = position->x + position->w + 2, sliderY = position->midY();
    const double trackStart = sliderX + 14, trackEnd = width - 10;
    const int pageCount = std::stoi(std::string(m[2]));
    bool reachedLast = false;
    for (int attempt = 0; attempt < 3 && !reachedLast; ++attempt) {
        auto now = menu();
        if (!now || !std::regex_match(now->text, m, counter)) continue;
        const int at = std::stoi(std::string(m[1]));
        const double thumb =
            trackStart + (pageCount > 1 ? (trackEnd - trackStart) * (at - 1) / (pageCount - 1) : 0.0);
        drag(thumb, sliderY, trackEnd, sliderY);
        reachedLast = platform::RunLoop::main().runUntil(
            [&] {
                auto shown = menu();
                return shown && shown->text == last;
            },
            10);
    }
    EXPECT_TRUE(reachedLast) << "the slider's drag did not reach the last page\n" << log();
    screenshot("reader-slider");

    // The rotate button: the first of the bottom bar's buttons (no text; a picture of a turned screen).
    // A tap that meets the menu as it hides is tried again with the menu shown.
    auto turnWith = [&](double x, double y, bool toLandscape) {
        for (int i = 0; i < 3; ++i) {
            if (!menu()) continue;
            click(x, y);
            if (platform::RunLoop::main().runUntil(
                    [&] {
                        auto [w, h] = windowPoints();
                        return toLandscape ? w > h : w < h;
                    },
                    30)) {  // a resize goes through the display server, slow beside a busy build
                guideGone_ = false;  // the turn may bring one of its own
                dismissGuide();
                return true;
            }
        }
        return false;
    };
    EXPECT_TRUE(turnWith(21 + width / 10, height - 75, true)) << "the window stayed upright";
    auto [landscapeWidth, landscapeHeight] = windowPoints();
    EXPECT_NEAR(landscapeWidth, height, 2);
    EXPECT_NEAR(landscapeHeight, width, 2);
    // The landscape menu spans the turned window: its counter shows, and the same button turns back.
    position = menu();
    screenshot("reader-landscape");
    ASSERT_TRUE(position) << log();
    EXPECT_TRUE(turnWith(landscapeWidth / 12, landscapeHeight - 25, false)) << "the window did not turn back";
    screenshot("reader-portrait");

    // Back on the comic's page, which lay under the turned reader: its controls take clicks as before.
    ASSERT_TRUE(escapeReaderTo("ComicHomePageController2")) << log();
    auto comments = waitForText("评论", 20);
    ASSERT_TRUE(comments) << log();
    EXPECT_GT(comments->y, height / 2) << "the page is laid out upright again";
    click(*comments);
    EXPECT_TRUE(platform::RunLoop::main().runUntil([&] { return screen() != "ComicHomePageController2"; }, 20))
        << "评论 took no click after the turn\n" << log();
    screenshot("detail-after-turn");
}

// The service stops while the client runs: a page whose load fails says so and offers to load again;
// once the service is back, the retry loads the page.
TEST_F(WindowE2E, WithTheServiceStoppedAFailedPageSaysSoAndARetryWorksOnceItIsBack) {
    auto own = std::make_unique<kuvtest::ServiceProcess>();
    ASSERT_TRUE(own->started());
    pointAt(*own);
    startInWindow();
    if (HasFatalFailure()) return;
    auto list = covers();
    ASSERT_GT(list.size(), 1u) << log();
    const int port = own->port();
    own.reset();

    click(list[1].midX(), list[1].y - 60);
    ASSERT_TRUE(waitForScreen("ComicHomePageController2")) << log();
    // A service that refuses connections is no network to the client.
    auto reload = waitForText("网络断开，检查网络", 40);
    ASSERT_TRUE(reload) << log();
    screenshot("detail-service-down");

    own = std::make_unique<kuvtest::ServiceProcess>(std::vector<std::string>{"--port", std::to_string(port)});
    ASSERT_TRUE(own->started());
    // The client finds the service back within seconds of being asked: a person taps again meanwhile.
    EXPECT_TRUE(platform::RunLoop::main().runUntil(
        [&] {
            auto shown = texts();
            if (auto again = find(shown, "网络断开，检查网络")) {
                click(*again);
                platform::RunLoop::main().runUntil([] { return false; }, 1);
                return false;
            }
            for (auto& s : shown)
                if (s.text.rfind("第", 0) == 0 && s.text.find("话") != std::string::npos) return true;
            return false;
        },
        40))
        << log();
    screenshot("detail-service-back");
}

// One's own on-page comment in the strip reader: written through the comment bar (the field takes the
// keys as soon as it shows), then held to open the editor, whose buttons, clicked, act on it: return puts
// it back, Escape closes the editor and not the reader, delete removes it and its count.
TEST_F(WindowE2E, OnesOwnOnPageCommentIsWrittenReturnedAndDeletedWithClicks) {
    startInWindow();
    if (HasFatalFailure()) return;
    logIn("test", "test123");
    if (HasFatalFailure()) return;
    openReaderFromCover(0);
    if (HasFatalFailure()) return;
    const std::string reader = screen();

    // The bar's toggle (bottom right) folds out its column; its lowest button writes.
    click(320 - 22, screenHeight_ - 22);
    platform::RunLoop::main().runUntil([] { return false; }, 1);
    click(300, screenHeight_ - 85);
    auto ok = waitForText("确定", 20);
    ASSERT_TRUE(ok) << "the entry did not open\n" << log();
    const std::string words = "mine42";
    run({"xdotool", "type", "--window", window_, "--delay", "40", words}, env_);
    EXPECT_TRUE(platform::RunLoop::main().runUntil(
        [&] {
            for (auto& s : texts())
                if (s.kind == "field" && s.text == words) return true;
            return false;
        },
        10))
        << "the words typed at once did not reach the field: " << describe(texts());
    ok = waitForText("确定", 5);
    ASSERT_TRUE(ok);
    click(*ok);
    // The spot, upper left: the fan opens to the lower right of the comment's corner.
    const double spotX = 40, spotY = 120;
    platform::RunLoop::main().runUntil([] { return false; }, 0.5);
    click(spotX, spotY);
    // Button i of the fan, for a comment whose top left corner is at (x, y) in the upper left quarter.
    auto fan = [](double x, double y, int i) {
        const double a = i * M_PI * 3 / 5 / 5;
        return std::pair<double, double>{x + 7 + 120 * std::cos(a), y + 12 + 120 * std::sin(a)};
    };
    platform::RunLoop::main().runUntil([] { return false; }, 1);
    auto [cx, cy] = fan(spotX, spotY, 0);
    // A slow click, held past the menu's long press: still the button's.
    hold(cx, cy, 0.6);
    ASSERT_TRUE(waitForText("吐槽发布成功!", 20)) << "a held click on 发 did nothing\n" << log();
    auto mine = waitForText(words, 20);
    ASSERT_TRUE(mine) << log();
    ASSERT_TRUE(platform::RunLoop::main().runUntil([&] { return !find(texts(), "吐槽发布成功!"); }, 10));
    mine = waitForText(words, 5);
    ASSERT_TRUE(mine);
    screenshot("own-comment");

    // Held: the editor; its return button puts the comment back, and a second hold opens it again.
    auto openEditor = [&] {
        auto at = waitForText(words, 10);
        if (!at) return std::optional<Shown>();
        hold(at->midX(), at->midY());
        platform::RunLoop::main().runUntil([] { return false; }, 1);
        return waitForText(words, 5);
    };
    auto inEditor = openEditor();
    ASSERT_TRUE(inEditor) << log();
    screenshot("own-comment-editor");
    auto [rx, ry] = fan(inEditor->x, inEditor->y, 2);
    click(rx, ry);
    platform::RunLoop::main().runUntil([] { return false; }, 1);
    // Escape: the editor goes, the reader stays.
    inEditor = openEditor();
    ASSERT_TRUE(inEditor) << log();
    key("Escape");
    EXPECT_FALSE(platform::RunLoop::main().runUntil([&] { return screen() != reader; }, 3))
        << "Escape closed the reader under the editor\n" << log();
    ASSERT_EQ(screen(), reader);
    // Delete: told, and the comment is gone.
    inEditor = openEditor();
    ASSERT_TRUE(inEditor) << log();
    auto [dx, dy] = fan(inEditor->x, inEditor->y, 1);
    hold(dx, dy, 0.6);
    EXPECT_TRUE(waitForText("吐槽删除成功!", 20)) << "a held click on 删 did nothing\n" << log();
    EXPECT_TRUE(platform::RunLoop::main().runUntil([&] { return !find(texts(), words); }, 10)) << describe(texts());
    screenshot("own-comment-deleted");
}

// The paged reader with the service stopped: a page turned to that was not loaded yet fails and offers
// to load again; with the service back on the same port, its "重新加载" shows the page.
TEST_F(WindowE2E, ThePagedReadersRetryShowsAPageThatFailedOnceTheServiceIsBack) {
    auto own = std::make_unique<kuvtest::ServiceProcess>();
    ASSERT_TRUE(own->started());
    pointAt(*own);
    pagedReading_ = true;
    startInWindow();
    if (HasFatalFailure()) return;
    openReaderFromCover(0);
    if (HasFatalFailure()) return;
    const int port = own->port();
    own.reset();

    // On through the pages loaded while the service ran, to one that was not.
    std::optional<Shown> reload;
    std::string at = readerPage(texts());
    platform::RunLoop::main().runUntil(
        [&] {
            auto shown = texts();
            if ((reload = find(shown, "重新加载"))) return true;
            at = readerPage(shown);
            click(290, screenHeight_ / 2);
            platform::RunLoop::main().runUntil([&] { return readerPage(texts()) != at || find(texts(), "重新加载"); }, 5);
            return false;
        },
        90);
    ASSERT_TRUE(reload) << "no page failed with the service stopped\n" << log();
    // A service that refuses connections is no network to the client.
    EXPECT_TRUE(find(texts(), "网络不可用，请检查网络设置")) << describe(texts());
    screenshot("paged-service-down");

    own = std::make_unique<kuvtest::ServiceProcess>(std::vector<std::string>{"--port", std::to_string(port)});
    ASSERT_TRUE(own->started());
    click(*reload);
    // The failure view goes and stays gone: the page came.
    EXPECT_TRUE(platform::RunLoop::main().runUntil([&] { return !find(texts(), "重新加载"); }, 20)) << log();
    EXPECT_FALSE(platform::RunLoop::main().runUntil([&] { return find(texts(), "重新加载").has_value(); }, 8))
        << "the retry failed again with the service back\n" << log();
    screenshot("paged-service-back");
}

// The reader's status line tells the network as the service is: loopback is always reachable, so while
// the service on it is stopped the line says "无网" (found by the pages that fail), and once it listens
// again on its port "WIFI" (found by the client by itself, with no page asked for).
TEST_F(WindowE2E, TheReadersStatusLineSaysNoNetworkWhileTheServiceIsStoppedAndWiFiOnceItIsBack) {
    auto own = std::make_unique<kuvtest::ServiceProcess>();
    ASSERT_TRUE(own->started());
    pointAt(*own);
    startInWindow();
    if (HasFatalFailure()) return;
    openReaderFromCover(0);
    if (HasFatalFailure()) return;
    auto network = [&] {
        static const std::regex status(R"(.*\d\d:\d\d (WIFI|3G|无网)$)");
        std::smatch m;
        for (auto& s : texts())
            if (std::regex_match(s.text, m, status)) return std::string(m[1]);
        return std::string();
    };
    ASSERT_TRUE(platform::RunLoop::main().runUntil([&] { return network() == "WIFI"; }, 20))
        << "no status line: " << describe(texts());
    const int port = own->port();
    own.reset();

    // Read on: the pages not loaded yet fail, and the line says so.
    EXPECT_TRUE(platform::RunLoop::main().runUntil(
        [&] {
            if (network() == "无网") return true;
            run({"xdotool", "mousemove", "--window", window_, std::to_string(int(160 * scale_)),
                 std::to_string(int(300 * scale_))},
                env_);
            run({"xdotool", "click", "--repeat", "8", "--delay", "40", "5"}, env_);
            platform::RunLoop::main().runUntil([] { return false; }, 1);
            return false;
        },
        60))
        << "the status line did not tell the service stopped: " << network();
    screenshot("status-service-down");

    own = std::make_unique<kuvtest::ServiceProcess>(std::vector<std::string>{"--port", std::to_string(port)});
    ASSERT_TRUE(own->started());
    EXPECT_TRUE(platform::RunLoop::main().runUntil([&] { return network() == "WIFI"; }, 30))
        << "the status line did not tell the service back: " << network();
    screenshot("status-service-back");
}

// The paged reader's status line as page, pages and chapter ("18/18", "第1话 ..."), or empty.
static std::optional<std::array<std::string, 3>> pagedStatus(const std::vector<Shown>& shown) {
    static const std::regex status(R"((\d+)/(\d+)  (第.*))");
    std::smatch m;
    for (auto& s : shown)
        if (std::regex_match(s.text, m, status)) return std::array<std::string, 3>{m[1], m[2], m[3]};
    return std::nullopt;
}

// → at a chapter's last page while the service hangs (held still, its connections open and unanswered):
// the key is taken. The reader shows its loading overlay at once and, once the chapter does not come, its
// failure view with "重新加载"; with the service going on again the retry opens the next chapter.
TEST_F(WindowE2E, ThePagedReadersTurnPastAChaptersEndWithTheServiceHangingLoadsThenFailsAndItsRetryOpensIt) {
    auto own = std::make_unique<kuvtest::ServiceProcess>();
    ASSERT_TRUE(own->started());
    pointAt(*own);
    pagedReading_ = true;
    startInWindow();
    if (HasFatalFailure()) return;
    openReaderFromCover(0);
    if (HasFatalFailure()) return;
    waitForThePagedReadersFirstPage();
    if (HasFatalFailure()) return;
    // Three quick → turn three pages.
    run({"xdotool", "key", "--window", window_, "--delay", "80", "Right", "Right", "Right"}, env_);
    std::string page, before;
    platform::RunLoop::main().runUntil(
        [&] {
            before = page;
            page = readerPage(texts());
            return page == "4" && page == before;
        },
        10);
    EXPECT_EQ(page, "4") << "three quick → did not turn three pages";
    // On with → to the chapter's last page, each turn awaited.
    std::optional<std::array<std::string, 3>> at;
    ASSERT_TRUE(platform::RunLoop::main().runUntil(
        [&] {
            at = pagedStatus(texts());
            if (!at) return false;
            if ((*at)[0] == (*at)[1]) return true;
            const std::string before = (*at)[0];
            key("Right");
            platform::RunLoop::main().runUntil(
                [&] {
                    auto now = pagedStatus(texts());
                    return now && (*now)[0] != before;
                },
                5);
            return false;
        },
        120))
        << describe(texts()) << "\n" << log();
    const std::string chapter = (*at)[2];
    // The last page shows, loaded.
    ASSERT_TRUE(platform::RunLoop::main().runUntil([&] { return !find(texts(), kReaderLoading); }, 30));
    screenshot("paged-chapter-end");

    ASSERT_EQ(kill(own->pid(), SIGSTOP), 0);
    key("Right");
    EXPECT_TRUE(platform::RunLoop::main().runUntil([&] { return find(texts(), kReaderLoading).has_value(); }, 5))
        << "the turn past the chapter's end showed nothing: " << describe(texts()) << "\n" << log();
    screenshot("paged-next-chapter-loading");
    std::optional<Shown> reload;
    EXPECT_TRUE(platform::RunLoop::main().runUntil([&] { return (reload = find(texts(), "重新加载")).has_value(); }, 60))
        << "the chapter that did not come was not told: " << describe(texts()) << "\n" << log();
    screenshot("paged-next-chapter-failed");
    EXPECT_FALSE(find(texts(), kReaderLoading)) << describe(texts());

    ASSERT_EQ(kill(own->pid(), SIGCONT), 0);
    if (!reload) return;
    click(*reload);
    std::optional<std::array<std::string, 3>> opened;
    EXPECT_TRUE(platform::RunLoop::main().runUntil(
        [&] {
            auto shown = texts();
            opened = pagedStatus(shown);
            return opened && (*opened)[2] != chapter && !find(shown, "重新加载") && !find(shown, kReaderLoading);
        },
        60))
        << "the retry did not open the next chapter: " << describe(texts()) << "\n" << log();
    if (opened) EXPECT_EQ((*opened)[0], "1") << describe(texts());
    screenshot("paged-next-chapter-opened");
}

// The book city's tab on screen: its button's title, drawn larger than the others'.
static std::string selectedBookCityTab(const std::vector<Shown>& shown) {
    for (const char* title : {"精品", "搜索", "更新", "分类", "排行"})
        for (auto& s : shown)
            if (s.text == title && s.y < 64 && s.h > 28) return title;
    return {};
}

// Quick arrow keys on the book city's tabs each move a tab, however quickly they follow one another: four
// → from the first tab reach the last, four ← bring it back, also just after a ranking list was left.
TEST_F(WindowE2E, QuickArrowKeysOnTheBookCitysTabsEachMoveATab) {
    startInWindow();
    if (HasFatalFailure()) return;
    auto settlesOn = [&](const std::string& tab) {
        std::string now, before;
        platform::RunLoop::main().runUntil(
            [&] {
                before = now;
                now = selectedBookCityTab(texts());
                return now == tab && now == before;
            },
            10);
        return now;
    };
    ASSERT_EQ(settlesOn("精品"), "精品");
    auto keys = [&](const char* name, const char* delayMs) {
        run({"xdotool", "key", "--window", window_, "--delay", delayMs, name, name, name, name}, env_);
    };
    for (const char* delay : {"80", "80", "30", "30"}) {
        SCOPED_TRACE(std::string(delay) + " ms apart");
        keys("Right", delay);
        EXPECT_EQ(settlesOn("排行"), "排行");
        screenshot(std::string("tabs-right-") + delay);
        keys("Left", delay);
        EXPECT_EQ(settlesOn("精品"), "精品");
    }

    // A ranking list opened and left; 1.2 s later, four ← at a person's pace.
    keys("Right", "80");
    ASSERT_EQ(settlesOn("排行"), "排行");
    bool opened = false;
    for (int i = 0; i < 5 && !opened; ++i) {
        click(160, 200);
        opened = platform::RunLoop::main().runUntil([&] { return screen() != "BookCityViewController"; }, 8);
    }
    ASSERT_TRUE(opened) << describe(texts()) << "\n" << log();
    ASSERT_TRUE(escapeReaderTo("BookCityViewController")) << log();
    platform::RunLoop::main().runUntil([] { return false; }, 1.2);
    keys("Left", "80");
    EXPECT_EQ(settlesOn("精品"), "精品");
    screenshot("tabs-back-after-ranking-list");
}

// The strip reader's status line names the page a person sees: the page whose number label lies across
// the screen's middle, wherever the wheel leaves the strip.
TEST_F(WindowE2E, TheStripsStatusLineNamesThePageAcrossTheMiddleOfTheScreen) {
    startInWindow();
    if (HasFatalFailure()) return;
    openReaderFromCover(0);
    if (HasFatalFailure()) return;
    int compared = 0;
    for (int round = 0; round < 14; ++round) {
        run({"xdotool", "mousemove", "--window", window_, std::to_string(int(160 * scale_)),
             std::to_string(int(300 * scale_))},
            env_);
        run({"xdotool", "click", "--repeat", "3", "--delay", "40", "5"}, env_);
        // The line is said once the strip rests: the two agree within seconds, or never.
        std::string status, seen;
        platform::RunLoop::main().runUntil(
            [&] {
                auto shown = texts();
                status = readerPage(shown);
                seen.clear();
                for (auto& label : pageLabels(shown))
                    if (label.y <= screenHeight_ / 2 && label.y + label.h > screenHeight_ / 2) seen = label.text;
                return !status.empty() && status == seen;
            },
            4);
        if (status.empty() || seen.empty()) continue;
        ++compared;
        EXPECT_EQ(status, seen) << "round " << round << ": " << describe(texts());
        if (status != seen) screenshot("strip-status-" + std::to_string(round));
    }
    EXPECT_GT(compared, 8);
    screenshot("strip-status-agrees");
}

// The reader's guide comes over the first comic opened and not over the next one.
TEST_F(WindowE2E, ThePagedReadersGuideShowsAtTheFirstOpeningOnly) {
    pagedReading_ = true;
    startInWindow();
    if (HasFatalFailure()) return;
    openReaderFromCover(0);
    if (HasFatalFailure()) return;
    EXPECT_TRUE(guideGone_) << "no guide at the first opening";
    ASSERT_TRUE(escapeReaderTo("ComicHomePageController2")) << log();
    ASSERT_TRUE(escapeReaderTo("BookCityViewController")) << log();
    ASSERT_TRUE(platform::RunLoop::main().runUntil([&] { return covers().size() >= 3; }, 30)) << log();
    auto start = openDetailFromCover(1);
    ASSERT_TRUE(start) << log();
    click(*start);
    ASSERT_TRUE(platform::RunLoop::main().runUntil([&] { return screen().find("Read") != std::string::npos; }, 30))
        << log();
    waitForThePagedReadersFirstPage();
    // The guide came 0.6 s after the pages were laid out: several seconds pass without it.
    EXPECT_FALSE(platform::RunLoop::main().runUntil([&] { return find(texts(), "显示菜单").has_value(); }, 4))
        << "the guide came back for the second comic";
    screenshot("paged-second-comic-no-guide");
}

// Either reader opened with 继续阅读 while the service is stopped: the opening fails and says so with
// "重新加载" instead of loading for ever, a retry while it is still stopped says so again, and once the
// service listens again on its port the retry opens the chapter.
TEST_F(WindowE2E, ThePagedReaderOpenedWithTheServiceStoppedFailsAndItsRetryOpensItOnceTheServiceIsBack) {
    pagedReading_ = true;
    retryOpeningWithTheServiceStopped();
}

TEST_F(WindowE2E, TheStripReaderOpenedWithTheServiceStoppedFailsAndItsRetryOpensItOnceTheServiceIsBack) {
    retryOpeningWithTheServiceStopped();
}


// The shelf row names the place last read, the one 继续阅读 opens: a later chapter read first, then an
// earlier one to its seventh page, and the row says the earlier one, where 继续阅读 opens.
TEST_F(WindowE2E, TheShelfRowNamesTheChapterReadLastWhichContinueOpens) {
    pagedReading_ = true;
    startInWindow();
    if (HasFatalFailure()) return;
    auto start = openDetailFromCover(0);
    ASSERT_TRUE(start) << log();
    auto add = waitForText("加入收藏");
    ASSERT_TRUE(add) << log();
    click(*add);
    ASSERT_TRUE(platform::RunLoop::main().runUntil(
        [&] {
            auto shown = texts();
            if (auto ok = find(shown, "确定")) click(*ok);
            return find(shown, "取消收藏").has_value();
        },
        20))
        << describe(texts());
    platform::RunLoop::main().runUntil([&] { return !find(texts(), "确定"); }, 5);

    // A chapter row of the detail page ("第14话 (24P)"), clicked until the reader opens it.
    auto readChapter = [&](const std::string& name) {
        std::optional<Shown> row;
        platform::RunLoop::main().runUntil(
            [&] {
                for (auto& s : texts())
                    if (s.text.rfind(name + " (", 0) == 0) row = s;
                return row.has_value();
            },
            20);
        if (!row) return false;
        for (int i = 0; i < 3; ++i) {
            click(*row);
            if (platform::RunLoop::main().runUntil([&] { return screen().find("Read") != std::string::npos; }, 10))
                break;
        }
        return platform::RunLoop::main().runUntil(
            [&] {
                auto shown = texts();
                if (auto guide = find(shown, "显示菜单")) click(*guide);
                for (auto& s : shown)
                    if (s.text.find("  " + name) != std::string::npos && !readerPage(shown).empty()) return true;
                return false;
            },
            40);
    };
    ASSERT_TRUE(readChapter("第14话")) << describe(texts()) << "\n" << log();
    dismissGuide();
    ASSERT_TRUE(escapeReaderTo("ComicHomePageController2")) << log();
    // The list's order turned, so the early chapters come first.
    auto order = waitForText("排序");
    ASSERT_TRUE(order) << log();
    click(*order);
    ASSERT_TRUE(readChapter("第2话")) << describe(texts()) << "\n" << log();
    dismissGuide();
    std::string at;
    platform::RunLoop::main().runUntil(
        [&] {
            at = readerPage(texts());
            if (at == "7") return true;
            click(290, screenHeight_ / 2);
            platform::RunLoop::main().runUntil([&] { return readerPage(texts()) != at; }, 5);
            return false;
        },
        60);
    ASSERT_EQ(at, "7") << describe(texts());
    // Rested on long enough to be recorded.
    platform::RunLoop::main().runUntil([] { return false; }, 2);
    ASSERT_TRUE(escapeReaderTo("ComicHomePageController2")) << log();
    key("Escape");
    ASSERT_TRUE(waitForScreen("BookCityViewController")) << log();

    click(120, screenHeight_ - 25);
    ASSERT_TRUE(waitForScreen("MyCollectionViewController")) << log();
    std::optional<Shown> row;
    EXPECT_TRUE(platform::RunLoop::main().runUntil(
        [&] {
            for (auto& s : texts())
                if (s.text.rfind("看到 ", 0) == 0) row = s;
            return row && row->text.rfind("看到 第2话", 0) == 0;
        },
        20))
        << "the shelf row says " << (row ? row->text : std::string("nothing")) << ": " << describe(texts());
    screenshot("shelf-row-last-read");
    ASSERT_TRUE(row);
    click(*row);
    ASSERT_TRUE(waitForScreen("ComicHomePageController2")) << log();
    auto go = waitForText("继续阅读");
    ASSERT_TRUE(go) << describe(texts());
    click(*go);
    std::string shown;
    EXPECT_TRUE(platform::RunLoop::main().runUntil(
        [&] {
            auto all = texts();
            if (auto guide = find(all, "显示菜单")) click(*guide);
            for (auto& s : all)
                if (s.text.find("  第2话") != std::string::npos) shown = s.text;
            return readerPage(all) == "7" && !shown.empty();
        },
        40))
        << "继续阅读 opened " << shown << "\n" << describe(texts());
}

// Quick clicks are read as the person meant them: six on a cover open its detail page, and the ones that
// land while it comes in are not taps on the chapter row that came up under the pointer. An Escape
// right after the one that leaves the reader goes back from the page beneath.
TEST_F(WindowE2E, QuickClicksOpenOnlyTheScreenClickedAndAQuickSecondEscapeGoesOnBack) {
    startInWindow();
    if (HasFatalFailure()) return;
    auto list = covers();
    ASSERT_GT(list.size(), 0u) << log();
    quickClicks(list[0].midX(), list[0].y - 60);
    ASSERT_TRUE(waitForScreen("ComicHomePageController2")) << log();
    EXPECT_FALSE(platform::RunLoop::main().runUntil([&] { return screen() != "ComicHomePageController2"; }, 4))
        << "a quick click went through to " << screen() << "\n" << log();
    screenshot("quick-clicks");
    if (screen() != "ComicHomePageController2") return;

    std::optional<Shown> start;
    ASSERT_TRUE(platform::RunLoop::main().runUntil(
        [&] {
            auto shown = texts();
            start = find(shown, "开始阅读");
            if (!start) start = find(shown, "继续阅读");
            return start.has_value();
        },
        30))
        << log();
    readFrom(*start);
    if (HasFatalFailure()) return;
    run({"xdotool", "key", "--window", window_, "--delay", "120", "Escape", "Escape"}, env_);
    EXPECT_TRUE(waitForScreen("BookCityViewController", 20)) << "the second Escape was lost: " << screen() << "\n" << log();
}

// Six quick clicks on 继续阅读 open the reader on a comic whose kept copy 清空缓存 took (the place read is
// still known): the page loads the comic once as it comes in, so once its reply has filled it no busy
// notice of a second load stays over it to take the clicks. The word that the cache is cleared shows, and
// the window takes clicks meanwhile.
TEST_F(WindowE2E, SixQuickClicksOnContinueOpenTheReaderOfAComicWhoseKeptCopyWasCleared) {
    startInWindow();
    if (HasFatalFailure()) return;
    openReaderFromCover(0);
    if (HasFatalFailure()) return;
    ASSERT_TRUE(escapeReaderTo("ComicHomePageController2")) << log();
    key("Escape");
    ASSERT_TRUE(waitForScreen("BookCityViewController")) << log();

    clearTheCache();
    if (HasFatalFailure()) return;
    ASSERT_TRUE(waitForText("清除缓存成功", 20)) << describe(texts()) << "\n" << log();
    screenshot("cache-cleared");
    click(40, screenHeight_ - 25);
    ASSERT_TRUE(waitForScreen("BookCityViewController")) << log();

    auto list = covers();
    ASSERT_GT(list.size(), 0u) << log();
    click(list[0].midX(), list[0].y - 60);
    ASSERT_TRUE(waitForScreen("ComicHomePageController2")) << log();
    // The header names the author once the reply has filled the page (nothing of the comic is kept).
    std::optional<Shown> go;
    ASSERT_TRUE(platform::RunLoop::main().runUntil(
        [&] {
            auto shown = texts();
            go = find(shown, "继续阅读");
            bool filled = false;
            for (auto& t : shown) filled = filled || t.text.rfind("作者 ", 0) == 0;
            return go && filled;
        },
        30))
        << describe(texts());
    quickClicks(go->midX(), go->midY());
    EXPECT_TRUE(platform::RunLoop::main().runUntil([&] { return screen().find("Read") != std::string::npos; }, 10))
        << "six clicks on 继续阅读 opened nothing: " << describe(texts()) << "\n" << log();
    screenshot("continue-after-cache-cleared");
}

// 清空缓存 of a large cache in the window: the window answers while the files go (a look at the screen is
// answered while the cache still holds some), the word shows once they are gone, and a link planted in
// the cache goes as the link, the person's folder it points at staying whole.
TEST_F(WindowE2E, ClearingALargeCacheKeepsTheWindowAnsweringAndFollowsNoLink) {
    startInWindow();
    if (HasFatalFailure()) return;
    const fs::path page = fs::path(home()) / "Library/Caches/appCache/page";
    const fs::path mine = dir_ / "mine";
    fs::create_directories(mine);
    std::ofstream(mine / "keep.txt") << "mine";
    constexpr int kFolders = 200, kFiles = 400;  // enough that the deletion takes a while
    for (int d = 0; d < kFolders; ++d) {
        const fs::path folder = page / ("c" + std::to_string(d));
        fs::create_directories(folder);
        for (int f = 0; f < kFiles; ++f) std::ofstream(folder / std::to_string(f)) << 'p';
    }
    fs::create_directory_symlink(mine, page / "link");
    clearTheCache();
    if (HasFatalFailure()) return;
    // Looks at the screen while the files go, each answered by the window's main loop: counted when the
    // folders found after the answer are some but not all of them (the deletion under way).
    auto foldersLeft = [&] {
        std::error_code ec;
        int n = 0;
        for (auto it = fs::directory_iterator(page, ec); !ec && it != fs::directory_iterator(); it.increment(ec))
            n += it->path().filename().string()[0] == 'c';
        return n;
    };
    int answeredWhileDeleting = 0;
    bool sawWorking = false;
    ASSERT_TRUE(platform::RunLoop::main().runUntil(
        [&] {
            auto shown = texts();
            const int left = foldersLeft();
            const bool working = find(shown, "正在清除中...").has_value();
            sawWorking = sawWorking || working;
            if (!shown.empty() && left > 0 && left < kFolders && ++answeredWhileDeleting == 1)
                screenshot("cache-clearing");
            return find(shown, "清除缓存成功").has_value();
        },
        120))
        << describe(texts()) << "\n" << log();
    screenshot("large-cache-cleared");
    EXPECT_TRUE(sawWorking);
    EXPECT_GT(answeredWhileDeleting, 0) << "the window did not answer while the cache was deleted";
    EXPECT_FALSE(fs::exists(fs::symlink_status(page)));
    EXPECT_EQ(readFile((mine / "keep.txt").string()), "mine") << "the link was followed";
}

// Six quick clicks on 继续阅读 3 s after the page came in, its detail reply landing among them (the service
// held until then): the reader opens, as it does for clicks made once the page is at rest.
TEST_F(WindowE2E, SixQuickClicksOnContinueWithTheReplyLandingAmongThemOpenTheReader) {
    startInWindow();
    if (HasFatalFailure()) return;
    openReaderFromCover(0);
    if (HasFatalFailure()) return;
    ASSERT_TRUE(escapeReaderTo("ComicHomePageController2")) << log();
    auto go = waitForText("继续阅读");
    ASSERT_TRUE(go) << describe(texts());
    key("Escape");
    ASSERT_TRUE(waitForScreen("BookCityViewController")) << log();
    auto list = covers();
    ASSERT_GT(list.size(), 0u) << log();
    kill(service_->pid(), SIGSTOP);
    click(list[0].midX(), list[0].y - 60);
    const bool shown = waitForScreen("ComicHomePageController2");
    platform::RunLoop::main().runUntil([] { return false; }, 2.9);
    kill(service_->pid(), SIGCONT);
    ASSERT_TRUE(shown) << log();
    quickClicks(go->midX(), go->midY());
    EXPECT_TRUE(platform::RunLoop::main().runUntil([&] { return screen().find("Read") != std::string::npos; }, 10))
        << "six clicks on 继续阅读 opened nothing: " << describe(texts()) << "\n" << log();
    screenshot("continue-with-the-reply-among-the-clicks");
}

// A special topic's page is drawn by WebKit: its title comes from the page's own script, and a tap on a
// comic link in it is the system's to handle (the comic's detail page opens).
TEST_F(WindowE2E, ATopicPageShowsAndItsComicLinkOpensTheComic) {
    // The user's own folders, to see that the page engine writes nothing there.
    const fs::path user = dir_ / "user";
    for (auto [name, sub] : {std::pair{"HOME", ""}, std::pair{"XDG_CACHE_HOME", ".cache"}, std::pair{"XDG_DATA_HOME", ".local/share"}}) {
        fs::create_directories(user / sub);
        env_.push_back({name, (user / sub).string()});
    }
    startInWindow();
    if (HasFatalFailure()) return;
    // The web engine loads with the first web page, not with the window.
    EXPECT_TRUE(webEngineMapped(kuv_).empty()) << ::testing::PrintToString(webEngineMapped(kuv_));
    openFirstTopic();
    if (HasFatalFailure()) return;
    std::optional<Shown> page;
    ASSERT_TRUE(platform::RunLoop::main().runUntil(
        [&] {
            for (auto& s : texts())
                if (s.kind == "web" && s.text == "专题") page = s;
            return page.has_value();
        },
        60))  // WebKit's first page is slow beside a busy build
        << log();
    // The page's own area is drawn (a web view that draws nothing there is plain white); WebKit paints
    // a moment after the page has loaded.
    std::string area = (dir_ / "topic-page.png").string();
    EXPECT_TRUE(platform::RunLoop::main().runUntil(
        [&] {
            std::string shot = screenshot("topic");
            run({"convert", shot, "-crop",
                 std::to_string(int(page->w * scale_)) + "x" + std::to_string(int(page->h * scale_)) + "+" +
                     std::to_string(int(page->x * scale_)) + "+" + std::to_string(int(page->y * scale_)),
                 "+repage", area});
            return spread(area) > 0.01;
        },
        60))
        << "the topic page's area shows nothing";
    EXPECT_FALSE(webEngineMapped(kuv_).empty()) << "the topic page was not drawn by the web engine";
    // The first link: the page's first line, a few CSS pixels (window pixels) into the page.
    run({"xdotool", "mousemove", "--window", window_, std::to_string(int(page->x * scale_ + 20)),
         std::to_string(int(page->y * scale_ + 30)), "click", "1"},
        env_);
    EXPECT_TRUE(waitForScreen("ComicHomePageController2", 60)) << log();
    // The engine was told its signal without complaint, and keeps its data and caches in the sandbox.
    EXPECT_EQ(log().find("invalid option"), std::string::npos) << log();
    EXPECT_FALSE(fs::exists(user / ".local" / "share" / "webkitgtk"));
    // Nor does anything else of the page's (settings, shader or font caches): the user's cache folder
    // stays empty.
    std::string written;
    for (auto& entry : fs::recursive_directory_iterator(user / ".cache")) written += entry.path().string() + " ";
    EXPECT_EQ(written, "");
}

// The search tab's entry page: words from the input method, then one click on "搜索" shows their results.
// The words come as a desktop composes them (the input method's code-point entry, each ended with a space),
// and one more left unfinished at the click: the click ends that composition, so it neither reaches the
// search nor lingers to take the next key (Escape goes back).
TEST_F(WindowE2E, OneClickOnTheEntryPagesSearchButtonShowsTheTypedWordsResults) {
    startInWindow();
    if (HasFatalFailure()) return;
    openSearchEntryPage();
    if (HasFatalFailure()) return;
    typeCodePoints({"6708", "5149"}, "5951");
    ASSERT_TRUE(waitForFieldText("月光", 30)) << log();
    std::optional<Shown> search = topSearchButton();
    ASSERT_TRUE(search) << log();
    click(*search);
    ASSERT_TRUE(waitForScreen("Kuv_Two_SearchInfoViewController")) << log();
    static const std::regex found(R"(\s*找到与"月光"有关系的(\d+)部漫画)");
    std::smatch m;
    std::string header;
    EXPECT_TRUE(platform::RunLoop::main().runUntil(
        [&] {
            for (auto& s : texts())
                if (s.text.find("找到与") != std::string::npos) header = s.text;
            return !header.empty();
        },
        40))
        << log();
    EXPECT_TRUE(std::regex_match(header, m, found) && std::stoi(m[1]) > 0) << header;
    screenshot("search-results");
    key("Escape");
    EXPECT_TRUE(waitForScreen("Kuv_Two_DetailSearchViewController")) << "the Escape went to a composition left over\n"
                                                                      << log();
}

// The more page: a row that opens an address no program of the desktop opens says so, and a login the
// service refuses (a wrong password) shows the service's own message.
TEST_F(WindowE2E, OnTheMorePageAnOutsideAddressAndARefusedLoginSaySo) {
    startInWindow();
    if (HasFatalFailure()) return;
    openMorePage();
    if (HasFatalFailure()) return;
    auto maker = waitForText("蓝蛟阁出品");
    ASSERT_TRUE(maker) << log();
    click(*maker);
    auto notice = waitForText("无法在电脑上打开", 20);
    ASSERT_TRUE(notice) << "the row did nothing visible\n" << log();
    auto ok = waitForText("好");
    ASSERT_TRUE(ok) << log();
    click(*ok);
    ASSERT_TRUE(platform::RunLoop::main().runUntil([&] { return !find(texts(), "无法在电脑上打开"); }, 20)) << log();

    sendLogInForm("test", "wrong");
    if (HasFatalFailure()) return;
    EXPECT_TRUE(waitForText("用户名或密码错误", 40)) << "the refused login said nothing\n" << log();
    screenshot("login-refused");
    EXPECT_EQ(screen(), "SignInController");
    // The notice's one button is its cancel: Escape closes the notice, and only the notice.
    key("Escape");
    EXPECT_TRUE(platform::RunLoop::main().runUntil([&] { return !find(texts(), "用户名或密码错误"); }, 10))
        << "Escape left the one-button notice up\n" << log();
    screenshot("login-refused-escaped");
    EXPECT_EQ(screen(), "SignInController");
}

// A window resized to another shape shows the screen at its own size, scaled to fit and centred: the
// screen's views keep their places, and a click lands on the control drawn under the pointer.
TEST_F(WindowE2E, AResizedWindowShowsTheScreenScaledAndAClickStillLandsOnItsControl) {
    startInWindow();
    if (HasFatalFailure()) return;
    const auto first = covers();
    ASSERT_FALSE(first.empty()) << log();
    const Shown before = first[0];
    const double pointsWide = 320, pointsHigh = screenHeight_;
    for (auto size : {std::pair{1200, 1000}, std::pair{300, 500}}) {
        const int w = size.first, h = size.second;
        SCOPED_TRACE(std::to_string(w) + "x" + std::to_string(h));
        run({"xdotool", "windowsize", window_, std::to_string(w), std::to_string(h)}, env_);
        ASSERT_TRUE(platform::RunLoop::main().runUntil(
            [&] {
                Result g = run({"xdotool", "getwindowgeometry", "--shell", window_}, env_);
                return g.output.find("WIDTH=" + std::to_string(w)) != std::string::npos &&
                       g.output.find("HEIGHT=" + std::to_string(h)) != std::string::npos;
            },
            30));
        // The screen keeps its size: its views report the same places.
        std::optional<Shown> cover;
        platform::RunLoop::main().runUntil([&] { return (cover = find(texts(), before.text)).has_value(); }, 10);
        ASSERT_TRUE(cover) << log();
        EXPECT_NEAR(cover->x, before.x, 1);
        EXPECT_NEAR(cover->y, before.y, 1);
        screenshot("resized-" + std::to_string(w));
    }
    // At 300 × 500 pixels the screen is drawn smaller and centred: a click on the cover's drawn place
    // (its picture, above its title) opens the comic.
    const double scale = std::min(300 / pointsWide, 500 / pointsHigh);
    const double dx = (300 - pointsWide * scale) / 2, dy = (500 - pointsHigh * scale) / 2;
    run({"xdotool", "mousemove", "--window", window_, std::to_string(int(dx + before.midX() * scale)),
         std::to_string(int(dy + (before.y - 60) * scale)), "click", "1"},
        env_);
    EXPECT_TRUE(waitForScreen("ComicHomePageController2")) << log();
}

// The search pages: a hot word of the entry page opens its results, whose field keeps the searched words
// after a found comic was opened and left; Ctrl+A selects the field's words so that the next ones typed
// replace them; Escape leaves each page the way its back button does.
TEST_F(WindowE2E, TheSearchPagesTakeCtrlAKeepTheSearchedWordsAndLeaveOnEscape) {
    startInWindow();
    if (HasFatalFailure()) return;
    openSearchEntryPage();
    if (HasFatalFailure()) return;
    // A hot word searches it.
    clickTextOpening("奇幻", "Kuv_Two_SearchInfoViewController");
    if (HasFatalFailure()) return;
    std::optional<Shown> row;
    ASSERT_TRUE(platform::RunLoop::main().runUntil(
        [&] {
            for (auto& s : texts())
                if (s.kind == "label" && s.y > 110 && s.x > 60 && !s.text.empty() && s.text != "奇幻" &&
                    s.text.find("找到") == std::string::npos)
                    return (row = s).has_value();
            return false;
        },
        40))
        << log();
    click(*row);
    ASSERT_TRUE(waitForScreen("ComicHomePageController2")) << log();
    key("Escape");
    ASSERT_TRUE(waitForScreen("Kuv_Two_SearchInfoViewController")) << log();
    auto fieldHolds = [&](const std::string& text) {
        return platform::RunLoop::main().runUntil(
            [&] {
                auto f = topField();
                return f && f->text == text;
            },
            20);
    };
    EXPECT_TRUE(fieldHolds("奇幻")) << "the results' field holds " << (topField() ? topField()->text : "nothing");
    // Ctrl+A selects the field's words: the next ones typed replace them.
    auto field = topField();
    ASSERT_TRUE(field) << log();
    click(*field);
    key("ctrl+a");
    run({"xdotool", "type", "--window", window_, "--delay", "40", "new"}, env_);
    EXPECT_TRUE(fieldHolds("new")) << "the field holds " << (topField() ? topField()->text : "nothing");
    key("Escape");  // ends the typing: the words stay
    EXPECT_TRUE(fieldHolds("new")) << "the field holds " << (topField() ? topField()->text : "nothing");
    EXPECT_EQ(screen(), "Kuv_Two_SearchInfoViewController");
    key("Escape");
    ASSERT_TRUE(waitForScreen("Kuv_Two_DetailSearchViewController")) << log();
    key("Escape");
    EXPECT_TRUE(waitForScreen("BookCityViewController")) << "Escape did not leave the entry page\n" << log();
}

// A topic page whose server refuses the connection runs the failure path with the refused code.
TEST_F(WindowE2E, ARefusedTopicPageFails) {
    const int port = kuvtest::unusedLoopbackPort();
    ASSERT_GT(port, 0);
    for (auto& [name, value] : env_)
        if (name == "KUV_WEB_BASE") value = "http://127.0.0.1:" + std::to_string(port);
    startInWindow();
    if (HasFatalFailure()) return;
    openFirstTopic();
    if (HasFatalFailure()) return;
    EXPECT_TRUE(platform::RunLoop::main().runUntil(
        [&] { return log().find("failed (" + std::to_string(-1004) + ")") != std::string::npos; }, 60))
        << log();
}


// ---- Taps as a person makes them: while the program is busy, in quick series, around a prompt ----

// Clicks made while the comic's page slides in reach neither it nor the book city, even when the
// program, busy building the page, handles them only after the slide: a person clicking on a cover
// quickly opens that comic's page and nothing of it. The program is stopped for the moment the person
// clicks on (as a busy machine holds it), then goes on.
TEST_F(WindowE2E, ClicksMadeWhileTheComicsPageSlidesInAreNotTakenThoughTheBusyProgramHandlesThemLater) {
    startInWindow();
    if (HasFatalFailure()) return;
    auto list = covers();
    ASSERT_GT(list.size(), 0u) << log();
    run({"xdotool", "mousemove", "--window", window_, std::to_string(int(list[0].midX() * scale_)),
         std::to_string(int((list[0].y - 60) * scale_)), "click", "1"},
        env_);
    // The page begins to slide in; the program is held before the slide is over.
    platform::RunLoop::main().runUntil([] { return false; }, 0.15);
    kill(kuv_, SIGSTOP);
    run({"xdotool", "click", "--repeat", "5", "--delay", "60", "1"}, env_);
    platform::RunLoop::main().runUntil([] { return false; }, 0.8);
    kill(kuv_, SIGCONT);
    ASSERT_TRUE(waitForScreen("ComicHomePageController2")) << log();
    EXPECT_FALSE(platform::RunLoop::main().runUntil([&] { return screen() != "ComicHomePageController2"; }, 4))
        << "a click made while the page slid in went through to " << screen() << "\n" << log();
    screenshot("busy-quick-clicks");
}

// Ten quick clicks on the paged reader's next-page side turn ten pages; → and ← turn one forward and
// one back.
TEST_F(WindowE2E, TenQuickClicksOnThePagedReadersNextPageSideTurnTenPagesAndTheArrowKeysTurnToo) {
    pagedReading_ = true;
    startInWindow();
    if (HasFatalFailure()) return;
    openReaderFromCover(0);
    if (HasFatalFailure()) return;
    waitForThePagedReadersFirstPage();
    if (HasFatalFailure()) return;
    std::string page;
    run({"xdotool", "mousemove", "--window", window_, std::to_string(int(300 * scale_)),
         std::to_string(int(screenHeight_ / 2 * scale_)), "click", "--repeat", "10", "--delay", "60", "1"},
        env_);
    EXPECT_TRUE(platform::RunLoop::main().runUntil([&] { return (page = readerPage(texts())) == "11"; }, 10))
        << "ten quick clicks turned to page " << page << "\n" << describe(texts());
    platform::RunLoop::main().runUntil([] { return false; }, 1);
    EXPECT_EQ(readerPage(texts()), "11") << "the page moved on after the clicks";
    screenshot("paged-ten-quick-clicks");

    key("Right");
    EXPECT_TRUE(platform::RunLoop::main().runUntil([&] { return (page = readerPage(texts())) == "12"; }, 10))
        << "→ turned to page " << page;
    key("Left");
    EXPECT_TRUE(platform::RunLoop::main().runUntil([&] { return (page = readerPage(texts())) == "11"; }, 10))
        << "← turned to page " << page;
}

// One turn of the paged reader draws the frames that show it and no more: a click on the page's next side
// moves the page at once, one frame, however long the button is held; an arrow key slides it over half a
// second, at most a frame for each of the display's (60 a second) and one more for where the slide falls
// across the display's beat. A press, or a key, that changes nothing on screen draws nothing.
TEST_F(WindowE2E, OneTurnOfThePagedReaderDrawsOnlyTheFramesThatShowIt) {
    pagedReading_ = true;
    // The page's comments are a timed display of their own (they fade in one after another once the page
    // rests): switched off.
    switchCommentsOffInStoredSettings();
    if (HasFatalFailure()) return;
    startInWindow();
    if (HasFatalFailure()) return;
    openReaderFromCover(0);
    if (HasFatalFailure()) return;
    waitForThePagedReadersFirstPage();
    if (HasFatalFailure()) return;
    std::string page;
    // The frames drawn so far, as the program counts them.
    auto framesDrawn = [&]() -> long {
        const size_t from = log().size();
        kill(kuv_, SIGUSR1);
        EXPECT_TRUE(platform::RunLoop::main().runUntil(
            [&] { return log().find("kuv: texts end", from) != std::string::npos; }, 20));
        const size_t at = log().rfind("kuv: frames ");
        return at == std::string::npos || at < from ? -1 : std::atol(log().c_str() + at + 12);
    };
    // Once nothing moves: the count unchanged over a second.
    auto atRest = [&]() -> long {
        long frames = framesDrawn();
        for (int again = 0; again < 20; ++again) {
            platform::RunLoop::main().runUntil([] { return false; }, 1);
            const long now = framesDrawn();
            if (now == frames) return now;
            frames = now;
        }
        ADD_FAILURE() << "the window kept drawing: " << frames << " frames";
        return frames;
    };
    struct Turn {
        const char* how;
        std::function<void()> make;
        const char* to;
        long mostFrames;
    };
    // A click slides the page over 0.3 s, a key's swipe settles over 0.5 s: drawn, at the display's
    // 60 frames a second at most.
    const long clickFrames = long(0.3 * 60) + 1, keyFrames = long(0.5 * 60) + 1;
    const Turn turns[] = {
        {"a click on the next side", [&] { click(300, screenHeight_ / 2); }, "2", clickFrames},
        // A person's click: the button held a moment before it is let go.
        {"a slow click on the next side",
         [&] {
             run({"xdotool", "mousemove", "--window", window_, std::to_string(int(300 * scale_)),
                  std::to_string(int(screenHeight_ / 2 * scale_)), "mousedown", "1", "sleep", "0.3", "mouseup", "1"},
                 env_);
         },
         "3", clickFrames},
        {"the right arrow key", [&] { key("Right"); }, "4", keyFrames},
        {"the left arrow key", [&] { key("Left"); }, "3", keyFrames},
    };
    for (const Turn& turn : turns) {
        SCOPED_TRACE(turn.how);
        const long before = atRest();
        turn.make();
        ASSERT_TRUE(platform::RunLoop::main().runUntil([&] { return (page = readerPage(texts())) == turn.to; }, 10))
            << "turned to page " << page;
        const long after = atRest();
        EXPECT_GE(after - before, 3) << "the page jumped: its slide was not drawn";
        EXPECT_LE(after - before, turn.mostFrames) << "one turn drew " << after - before << " frames";
    }
    // A key nothing takes (typed letters go to the input method instead) changes nothing and draws nothing.
    const long before = atRest();
    key("Home");
    EXPECT_EQ(atRest(), before) << "a key that changed nothing drew frames";
}

// The rating prompt comes once the client has run five minutes, as a reader closes. The client's clock
// is put forward meanwhile (the wall clock it reads, through the system's time-faking library), so the
// moment comes at once. A person who leaves the reader and at once clicks 继续阅读 reads on: the prompt
// does not come up under that click, and shows once the person rests on the comic's page.
TEST_F(WindowE2E, TheRatingPromptTakesNoClickMeantForTheComicsPageAndComesOnceThePersonRests) {
    std::string faker;  // the library of the Debian package libfaketime, in the machine's library folder
    std::error_code ec;
    for (auto& lib : fs::directory_iterator("/usr/lib", ec))
        if (fs::exists(lib.path() / "faketime" / "libfaketime.so.1")) faker = (lib.path() / "faketime" / "libfaketime.so.1").string();
    if (faker.empty()) GTEST_SKIP() << "not installed: libfaketime";
    const fs::path offset = dir_ / "clock-offset";
    std::ofstream(offset) << "+0\n";
    env_.insert(env_.end(), {{"LD_PRELOAD", faker},
                             {"FAKETIME_TIMESTAMP_FILE", offset.string()},
                             {"FAKETIME_CACHE_DURATION", "1"},
                             {"FAKETIME_DONT_FAKE_MONOTONIC", "1"},
                             {"FAKETIME_DISABLE_SHM", "1"},
                             {"NO_FAKE_STAT", "1"}});
    startInWindow();
    if (HasFatalFailure()) return;
    openReaderFromCover(0);
    if (HasFatalFailure()) return;
    platform::RunLoop::main().runUntil([] { return false; }, 1.5);  // the page read is recorded
    ASSERT_TRUE(escapeReaderTo("ComicHomePageController2")) << log();
    auto again = waitForText("继续阅读");
    ASSERT_TRUE(again) << describe(texts());
    readFrom(*again);
    if (HasFatalFailure()) return;
    // Six minutes later, as the client sees it.
    std::ofstream(offset) << "+360\n";
    platform::RunLoop::main().runUntil([] { return false; }, 2);

    // A click on the page, Escape, and at once 继续阅读 on the comic's page.
    click(160, screenHeight_ - 60);
    key("Escape");
    ASSERT_TRUE(waitForScreen("ComicHomePageController2", 10)) << log();
    click(*again);
    EXPECT_TRUE(platform::RunLoop::main().runUntil([&] { return screen().find("Read") != std::string::npos; }, 10))
        << "the click on 继续阅读 did not open the reader: " << describe(texts()) << "\n" << log();
    screenshot("rating-prompt-after-quick-click");
    if (screen().find("Read") == std::string::npos) return;
    dismissGuide();
    ASSERT_TRUE(escapeReaderTo("ComicHomePageController2")) << log();
    auto later = waitForText("下次再评", 15);
    ASSERT_TRUE(later) << "the prompt did not come once the person rested: " << describe(texts()) << "\n" << log();
    EXPECT_TRUE(find(texts(), "亲,蹂躏伦家那么久了,留个五星好评吧"));
    screenshot("rating-prompt");
    click(*later);
    EXPECT_TRUE(platform::RunLoop::main().runUntil([&] { return !find(texts(), "下次再评"); }, 10));
}

// ---- Small mends, each seen in the window ----------------------------------------------------------

// A piece of a screenshot, in pixels.
static std::string cropOf(const std::string& png, int x, int y, int w, int h, const std::string& out) {
    run({"convert", png, "-crop", std::to_string(w) + "x" + std::to_string(h) + "+" + std::to_string(x) + "+" +
                                      std::to_string(y),
         "+repage", out});
    return out;
}

// A pixel of a picture as red, green and blue (0-255 each); -1s when it cannot be read.
static std::array<int, 3> pixelOf(const std::string& png, int x, int y) {
    const std::string out = run({"convert", png, "-crop", "1x1+" + std::to_string(x) + "+" + std::to_string(y),
                                 "-depth", "8", "txt:-"})
                                .output;
    std::smatch m;
    static const std::regex hex("#([0-9A-Fa-f]{2})([0-9A-Fa-f]{2})([0-9A-Fa-f]{2})");
    if (!std::regex_search(out, m, hex)) return {-1, -1, -1};
    return {int(std::stoul(m[1], nullptr, 16)), int(std::stoul(m[2], nullptr, 16)), int(std::stoul(m[3], nullptr, 16))};
}

// The feedback box, filled past its height by typing, shows the line being typed on: what is typed last
// appears in the box (it scrolls with the caret) instead of below its edge, out of sight.
TEST_F(WindowE2E, TheFeedbackBoxShowsTheLineTypedOnAfterALongText) {
    startInWindow();
    if (HasFatalFailure()) return;
    openMorePage();
    if (HasFatalFailure()) return;
    clickTextOpening("用户反馈", "PostQuestionViewController");
    if (HasFatalFailure()) return;
    // The box: 11.333 points from the left, 74 from the top, as wide as the screen less its margins.
    const double boxHeight = screenHeight_ == 480 ? 180 : 100;
    click(160, 74 + boxHeight / 2);
    std::string longText;
    for (int i = 0; i < 16; ++i) longText += "line " + std::to_string(i) + " of a long report about the app ";
    run({"xdotool", "type", "--window", window_, "--delay", "8", longText}, env_, 120);
    platform::RunLoop::main().runUntil([] { return false; }, 1);
    const int x = int(12 * scale_), y = int(75 * scale_), w = int(296 * scale_), h = int((boxHeight - 2) * scale_);
    const std::string filled = cropOf(screenshot("feedback-long"), x, y, w, h, (dir_ / "feedback-long-box.png").string());
    run({"xdotool", "type", "--window", window_, "--delay", "30", " WWWW MMMM WWWW"}, env_, 60);
    platform::RunLoop::main().runUntil([] { return false; }, 1);
    const std::string more = cropOf(screenshot("feedback-more"), x, y, w, h, (dir_ / "feedback-more-box.png").string());
    // Fifteen more characters at the box's foot, in view: hundreds of pixels change.
    EXPECT_GT(differingPixels(filled, more), 200) << "the text typed last is not in the box";
    EXPECT_EQ(screen(), "PostQuestionViewController");
}

// Escape acts on what is in front: while a field or a text box is being typed in, it ends the typing and
// keeps every word on the page; only the next Escape leaves, as the page's back button would. The
// feedback form (its box and its contact field) and the login form, typed and pressed as a person does.
TEST_F(WindowE2E, EscapeWhileTypingEndsTheTypingAndKeepsTheWordsTheNextOneLeaves) {
    startInWindow();
    if (HasFatalFailure()) return;
    openMorePage();
    if (HasFatalFailure()) return;
    clickTextOpening("用户反馈", "PostQuestionViewController");
    if (HasFatalFailure()) return;
    const auto shownOfKind = [&](const std::string& kind) {
        std::optional<Shown> found;
        platform::RunLoop::main().runUntil(
            [&] {
                for (auto& s : texts())
                    if (s.kind == kind && s.w > 100) return (found = s).has_value();
                return false;
            },
            20);
        return found;
    };
    const auto holds = [&](const std::string& kind, const std::string& text) {
        return platform::RunLoop::main().runUntil(
            [&] {
                for (auto& s : texts())
                    if (s.kind == kind && s.text == text) return true;
                return false;
            },
            20);
    };
    // A moment for an Escape to have acted: the page is still there afterwards.
    const auto settle = [] { platform::RunLoop::main().runUntil([] { return false; }, 1.5); };
    auto contact = shownOfKind("field");
    ASSERT_TRUE(contact) << log();
    click(*contact);
    run({"xdotool", "type", "--window", window_, "--delay", "40", "12345"}, env_);
    ASSERT_TRUE(holds("field", "12345")) << log();
    const double boxHeight = screenHeight_ == 480 ? 180 : 100;
    click(160, 74 + boxHeight / 2);
    run({"xdotool", "type", "--window", window_, "--delay", "40", "it stops & <b>"}, env_);
    ASSERT_TRUE(holds("box", "it stops & <b>")) << log();

    key("Escape");  // the box was being typed in
    settle();
    EXPECT_EQ(screen(), "PostQuestionViewController") << "Escape left the form with what was typed";
    EXPECT_TRUE(holds("box", "it stops & <b>"));
    EXPECT_TRUE(holds("field", "12345"));
    // Typing has ended: a key typed now goes nowhere.
    run({"xdotool", "type", "--window", window_, "--delay", "40", "z"}, env_);
    settle();
    EXPECT_TRUE(holds("box", "it stops & <b>"));
    EXPECT_TRUE(holds("field", "12345"));

    click(*contact);
    run({"xdotool", "type", "--window", window_, "--delay", "40", "6"}, env_);
    ASSERT_TRUE(holds("field", "123456")) << log();
    key("Escape");  // the contact field was being typed in
    settle();
    EXPECT_EQ(screen(), "PostQuestionViewController") << "Escape left the form with what was typed";
    EXPECT_TRUE(holds("field", "123456"));
    key("Escape");  // nothing is typed in: the way back
    ASSERT_TRUE(waitForScreen("MoreViewController")) << log();

    // The login form: its name typed, Escape keeps it; the next Escape leaves.
    ASSERT_NO_FATAL_FAILURE(openLogInForm());
    auto name = shownOfKind("field");
    ASSERT_TRUE(name) << log();
    click(*name);
    key("ctrl+a");
    run({"xdotool", "type", "--window", window_, "--delay", "40", "a&b<c>"}, env_);
    ASSERT_TRUE(holds("field", "a&b<c>")) << log();
    key("Escape");
    settle();
    EXPECT_EQ(screen(), "SignInController") << "Escape left the login form with the name typed";
    EXPECT_TRUE(holds("field", "a&b<c>"));
    key("Escape");
    EXPECT_TRUE(platform::RunLoop::main().runUntil([&] { return screen() != "SignInController"; }, 20)) << log();
}

// Back from the results of a word searched again on the result page, the entry page shows that word with
// its own suggestions, not the panel of the word typed before (nor an empty one).
TEST_F(WindowE2E, BackFromAWordSearchedOnTheResultPageTheEntryPageSuggestsForThatWord) {
    startInWindow();
    if (HasFatalFailure()) return;
    openSearchEntryPage();
    if (HasFatalFailure()) return;
    // 月光, typed as a person's input method would.
    typeCodePoints({"6708", "5149"});
    auto suggestionsBeginWith = [&](const std::string& word) {
        for (auto& s : texts())
            if (s.kind == "label" && s.y > 64 && s.text.rfind(word, 0) == 0 && s.text != word) return true;
        return false;
    };
    ASSERT_TRUE(platform::RunLoop::main().runUntil([&] { return suggestionsBeginWith("月光"); }, 30)) << log();
    std::optional<Shown> search = topSearchButton();
    ASSERT_TRUE(search) << log();
    click(*search);
    ASSERT_TRUE(waitForScreen("Kuv_Two_SearchInfoViewController")) << log();
    ASSERT_TRUE(waitForTextHolding("找到与\"月光\"", 40)) << log();
    // On the result page: the field's word replaced by 龙骨 and searched again.
    auto field = topField();
    ASSERT_TRUE(field) << log();
    click(*field);
    key("ctrl+a");
    typeCodePoints({"9f99", "9aa8"});
    ASSERT_TRUE(waitForFieldText("龙骨", 20)) << log();
    std::optional<Shown> again = topSearchButton();
    if (again) click(*again);
    else key("Return");
    ASSERT_TRUE(waitForTextHolding("找到与\"龙骨\"", 40)) << "the result page did not search 龙骨\n" << log();
    key("Escape");
    ASSERT_TRUE(waitForScreen("Kuv_Two_DetailSearchViewController")) << log();
    auto f = topField();
    EXPECT_TRUE(f && f->text == "龙骨") << (f ? f->text : "no field");
    EXPECT_TRUE(platform::RunLoop::main().runUntil([&] { return suggestionsBeginWith("龙骨"); }, 30))
        << "no suggestions for the word in the field: " << describe(texts());
    EXPECT_FALSE(suggestionsBeginWith("月光")) << "the panel still shows the word typed before";
    screenshot("search-entry-back");
}

// The section icon beside 热门推荐 is the section's own picture, drawn at its small size: a round badge on
// the title row's grey, pixel for pixel the picture the service gives for it, not a banner shrunk there.
TEST_F(WindowE2E, TheSectionIconBesideItsTitleIsItsOwnBadge) {
    startInWindow();
    if (HasFatalFailure()) return;
    const Result list = run({"curl", "-s", "--max-time", "10", service_->baseUrl() + "v3/app/ios/phone/recommend/itemlist"});
    const platform::Value doc = platform::Value::parseJSON(list.output);
    std::string address;
    const platform::Value& blocks = doc["data"]["returnData"]["dataList"];
    for (size_t i = 0; i < blocks.size(); ++i)
        if (blocks[i]["title"].stringValue() == "热门推荐") address = blocks[i]["titleIconUrl"].stringValue();
    ASSERT_FALSE(address.empty()) << list.output.substr(0, 400);
    const std::string picture = (dir_ / "section-icon.jpg").string();
    ASSERT_EQ(run({"curl", "-s", "--max-time", "10", "-o", picture, address}).status, 0);

    auto heading = waitForText("热门推荐");
    ASSERT_TRUE(heading) << log();
    // The picture comes after the list; a moment for it to be drawn.
    platform::RunLoop::main().runUntil([] { return false; }, 3);
    // The icon: 24 points square, 29 points left of the title's label, on its row.
    const int side = int(std::lround(24 * scale_));
    const int x = int(std::lround((heading->x - 29) * scale_)), y = int(std::lround(heading->y * scale_));
    const std::string shot = screenshot("section-icon");
    const std::string drawn = cropOf(shot, x, y, side, side, (dir_ / "section-icon-drawn.png").string());
    const std::string expected = (dir_ / "section-icon-expected.png").string();
    run({"convert", picture, "-resize", std::to_string(side) + "x" + std::to_string(side) + "!", expected});
    // The drawn icon is the picture at that size (smoothing and a part of a pixel's shift apart).
    const std::string rmse = run({"compare", "-metric", "RMSE", drawn, expected, "null:"}).output;
    const auto open = rmse.find('(');
    const double off = open == std::string::npos ? 1 : std::atof(rmse.c_str() + open + 1);
    EXPECT_LT(off, 0.12) << "the icon drawn is not the section's picture: " << rmse;
    // A badge: the corners are the row's grey, the disc across its middle one colour that is not.
    const int edge = std::max(1, side / 12);
    auto grey = [](std::array<int, 3> p) { return std::abs(p[0] - 242) < 14 && std::abs(p[1] - 242) < 14 && std::abs(p[2] - 242) < 14; };
    for (auto [cx, cy] : {std::pair{edge, edge}, std::pair{side - 1 - edge, edge}, std::pair{edge, side - 1 - edge},
                          std::pair{side - 1 - edge, side - 1 - edge}})
        EXPECT_TRUE(grey(pixelOf(drawn, cx, cy))) << "corner " << cx << "," << cy;
    const auto left = pixelOf(drawn, side / 4, side / 2), right = pixelOf(drawn, 3 * side / 4, side / 2);
    EXPECT_FALSE(grey(left));
    for (int c = 0; c < 3; ++c) EXPECT_NEAR(left[c], right[c], 16) << c;
}

// The very first launch, in the window, stores the device's identifier in the sandbox and says nothing
// of failing to.
TEST_F(WindowE2E, TheFirstLaunchStoresTheDeviceIdentifier) {
    ASSERT_FALSE(fs::exists(home()));
    forgetLog();
    kuv_ = spawn({KUV_PROGRAM, "--home", home()}, env_, (dir_ / "kuv.log").string());
    ASSERT_TRUE(platform::RunLoop::main().runUntil([&] { return log().find("in a window") != std::string::npos; }, 60))
        << log();
    const fs::path identifier = fs::path(home()) / "Library" / ".device-identifier";
    EXPECT_TRUE(platform::RunLoop::main().runUntil([&] { return fs::exists(identifier); }, 20))
        << "no identifier stored\n" << log();
    // The launch settles (its first screen, its first saves) before the log is read for the warning.
    platform::RunLoop::main().runUntil([] { return false; }, 3);
    EXPECT_EQ(log().find("cannot store the identifier"), std::string::npos) << log();
    const std::string id = readFile(identifier.string());
    EXPECT_FALSE(id.empty());
    Result search = run({"xdotool", "search", "--sync", "--onlyvisible", "--pid", std::to_string(kuv_)}, env_);
    std::istringstream ids(search.output);
    ids >> window_;
    if (!window_.empty()) screenshot("first-launch");
    // The next launch finds the same one.
    stop(kuv_);
    forgetLog();
    kuv_ = spawn({KUV_PROGRAM, "--home", home()}, env_, (dir_ / "kuv.log").string());
    ASSERT_TRUE(platform::RunLoop::main().runUntil([&] { return log().find("in a window") != std::string::npos; }, 60))
        << log();
    platform::RunLoop::main().runUntil([] { return false; }, 2);
    EXPECT_EQ(readFile(identifier.string()), id);
}

}  // namespace

// The strip reader left with Escape right after reading on (before the page read was recorded while
// reading): the detail page offers 继续阅读 at once, and it opens the reader at the page left.
TEST_F(WindowE2E, TheStripReaderLeftWithEscapeRightAfterReadingOffersToContinueThere) {
    startInWindow();
    if (HasFatalFailure()) return;
    openReaderFromCover(0);
    if (HasFatalFailure()) return;
    const std::string page = readOnToALaterPage();
    ASSERT_FALSE(page.empty()) << describe(texts());
    ASSERT_TRUE(escapeReaderTo("ComicHomePageController2")) << log();
    auto go = waitForText("继续阅读", 10);
    ASSERT_TRUE(go) << "继续阅读 not offered: " << describe(texts());
    screenshot("strip-escape-continue");
    guideGone_ = false;
    readFrom(*go);
    if (HasFatalFailure()) return;
    std::string shown;
    EXPECT_TRUE(platform::RunLoop::main().runUntil([&] { return (shown = readerPage(texts())) == page; }, 20))
        << "继续阅读 opened page " << shown << ", not " << page << "\n" << log();
}

// A key combination that begins a typed entry (the input method's code-point entry, Ctrl+Shift+U) pressed
// where nothing is being typed, in the strip reader: the next Escape still leaves the reader, at once.
TEST_F(WindowE2E, AnEntryBegunWhereNothingIsTypedTakesNoEscapeFromTheStripReader) {
    startInWindow();
    if (HasFatalFailure()) return;
    openReaderFromCover(0);
    if (HasFatalFailure()) return;
    const std::string reader = screen();
    key("ctrl+shift+u");
    key("Escape");
    EXPECT_TRUE(waitForScreen("ComicHomePageController2", 10))
        << "the first Escape was lost: still " << screen() << "\n" << log();
    EXPECT_NE(screen(), reader);
}

// A wheel turned quickly: notches that come within one of the display's frames move the strip as they
// come, and the window draws once a display frame, not once a notch; the last frame shows the strip where
// all the notches left it.
TEST_F(WindowE2E, QuickWheelNotchesAreDrawnAtTheDisplaysRateAndTheLastFrameShowsWhereAllOfThemLeftTheStrip) {
    // The page's comments are a timed display of their own: the first fades in a second after the strip
    // comes to rest, later ones every two seconds. A look that falls before one and a look after it differ
    // for no fault of the drawing, so they are switched off here, as a person switches them off, in the
    // sandbox's stored settings before the window opens.
    switchCommentsOffInStoredSettings();
    if (HasFatalFailure()) return;
    // The object held a setting already (the reading mode), so the one put first is followed by a comma.
    ASSERT_NE(readFile(storedSettings().string()).find("KIsJuanZhiModel"), std::string::npos);
    startInWindow();
    if (HasFatalFailure()) return;
    openReaderFromCover(0);
    if (HasFatalFailure()) return;
    run({"xdotool", "mousemove", "--window", window_, std::to_string(int(160 * scale_)), std::to_string(int(300 * scale_))},
        env_);
    // The strip at rest, its loading gone: the page labels stay put across two looks.
    std::vector<Shown> before;
    ASSERT_TRUE(platform::RunLoop::main().runUntil(
        [&] {
            auto shown = texts();
            auto labels = pageLabels(shown);
            if (labels.empty() || find(shown, kReaderLoading)) return false;
            platform::RunLoop::main().runUntil([] { return false; }, 0.5);
            auto again = pageLabels(texts());
            if (again.size() != labels.size() || again[0].text != labels[0].text || again[0].y != labels[0].y) return false;
            before = again;
            return true;
        },
        40))
        << log();

    // The frames drawn so far, read between asking and the answer.
    using clock = std::chrono::steady_clock;
    auto framesDrawn = [&](clock::time_point& asked, clock::time_point& answered) -> long {
        const size_t from = log().size();
        asked = clock::now();
        kill(kuv_, SIGUSR1);
        EXPECT_TRUE(platform::RunLoop::main().runUntil(
            [&] { return log().find("kuv: texts end", from) != std::string::npos; }, 20));
        answered = clock::now();
        const size_t at = log().rfind("kuv: frames ");
        return at == std::string::npos || at < from ? -1 : std::atol(log().c_str() + at + 12);
    };
    // The pictures handed to GTK so far, from the same line ("N drawn, M tiles handed over").
    auto handedOver = [&] {
        const size_t at = log().rfind("kuv: frames ");
        const size_t drawn = at == std::string::npos ? at : log().find(" drawn, ", at);
        return drawn == std::string::npos ? -1L : std::atol(log().c_str() + drawn + 8);
    };
    clock::time_point asked0, answered0, asked1, answered1;
    const long frames0 = framesDrawn(asked0, answered0);
    const long handed0 = handedOver();
    // 12 notches a few milliseconds apart: several within each of the display's frames (and less than a
    // page, so that the last page in sight before stays in sight).
    constexpr int kNotches = 12;
    run({"xdotool", "click", "--repeat", std::to_string(kNotches), "--delay", "3", "5"}, env_);
    long frames1 = framesDrawn(asked1, answered1);
    // xdotool is done once the server has the clicks; on a busy machine the program may answer the count
    // before it has read them. Asked again until a frame drawn after them is counted: the span then ends
    // at an answer that covers them.
    for (int again = 0; frames1 >= 0 && frames1 <= frames0 && again < 100; ++again) {
        platform::RunLoop::main().runUntil([] { return false; }, 0.05);
        frames1 = framesDrawn(asked1, answered1);
    }
    ASSERT_GE(frames0, 0) << log();
    ASSERT_GE(frames1, 0) << log();
    // Counted between the first count's asking and the second's answer: at most a frame a 60th of a
    // second, and one more for where the span falls across the display's beat.
    const double span = std::chrono::duration<double>(answered1 - asked0).count();
    EXPECT_GT(frames1, frames0) << "the wheel drew nothing";
    EXPECT_LE(frames1 - frames0, long(span * 60) + 1)
        << kNotches << " notches drew " << frames1 - frames0 << " frames in " << span << " s";
    // The scrolled frames went to the window straight from the screen's picture: GTK was handed no new
    // picture to paint (its own painting makes a cleared frame picture and copies every pixel twice).
    EXPECT_EQ(handedOver(), handed0) << "the scroll handed GTK " << handedOver() - handed0 << " pictures";

    // Every notch moved the strip by all of its 60 points, those that took it past a page's edge too: the
    // last page in sight before is their sum higher once it rests (up to the whole points the texts are
    // told in).
    std::vector<Shown> after;
    const double sum = kNotches * 60.0;
    EXPECT_TRUE(platform::RunLoop::main().runUntil(
        [&] {
            after = pageLabels(texts());
            for (auto& a : after)
                if (a.text == before.back().text) return std::abs(before.back().y - a.y - sum) <= 2;
            return false;
        },
        10))
        << "the strip moved from " << describe(before) << " to " << describe(after);
    // The frame the window shows is the strip as it is: the same picture as the whole screen drawn anew
    // (a key that nothing takes has the next frame draw everything).
    auto same = [&](const std::string& a, const std::string& b) {
        return std::atol(run({"compare", "-metric", "AE", "-fuzz", "2%", a, b, "null:"}).output.c_str()) == 0;
    };
    // Once the strip rests: no page decoded and the picture unchanged between two looks (a page coming in
    // after the look would change the picture for a reason of its own).
    auto decoded = [&] {
        texts();
        const size_t at = log().rfind(" pages decoded");
        const size_t from = at == std::string::npos ? at : log().rfind(' ', at - 1);
        return from == std::string::npos ? -1L : std::atol(log().c_str() + from + 1);
    };
    // The reader's info line shows the time of day (HH:mm), renewed every half minute: a minute that turns
    // between the two looks changes it, and the looks are taken again.
    auto timeOfDay = [&] {
        static const std::regex hhmm(R"((^|\D)\d\d:\d\d(\D|$))");
        for (auto& s : texts())
            if (std::regex_search(s.text, hhmm)) return s.text;
        return std::string();
    };
    std::string shown, redrawn;
    for (int look = 0; look < 3; ++look) {
        const std::string time = timeOfDay();
        shown = screenshot("wheel-burst-a");
        long pages = decoded();
        platform::RunLoop::main().runUntil(
            [&] {
                platform::RunLoop::main().runUntil([] { return false; }, 0.5);
                const std::string again = screenshot("wheel-burst-b");
                const long now = decoded();
                const bool rests = now == pages && same(shown, again);
                shown = again;
                pages = now;
                return rests;
            },
            20);
        key("shift");
        platform::RunLoop::main().runUntil([] { return false; }, 0.5);
        redrawn = screenshot("wheel-burst-redrawn");
        if (timeOfDay() == time) break;
    }
    EXPECT_TRUE(same(shown, redrawn)) << "the last frame drawn is not the strip as it is: "
                                      << differingPixels(shown, redrawn) << " pixels differ";
}

// The strip dragged with the mouse, a screen's height at a time, past several pages' edges (the strip
// drops the pages far behind as it goes): after each drag a page that stays in sight has moved by the
// drag's length, no more, so the pointer keeps hold of the page it took.
TEST_F(WindowE2E, TheStripDraggedWithTheMousePastPageEdgesMovesWithThePointer) {
    startInWindow();
    if (HasFatalFailure()) return;
    openReaderFromCover(0);
    if (HasFatalFailure()) return;
    // The labels, once two looks agree on them.
    auto restingLabels = [&] {
        std::vector<Shown> labels;
        platform::RunLoop::main().runUntil(
            [&] {
                auto shown = texts();
                auto now = pageLabels(shown);
                if (now.empty() || find(shown, kReaderLoading)) return false;
                platform::RunLoop::main().runUntil([] { return false; }, 0.5);
                auto again = pageLabels(texts());
                if (again.size() != now.size() || again[0].text != now[0].text || again[0].y != now[0].y) return false;
                labels = again;
                return true;
            },
            20);
        return labels;
    };
    const double from = screenHeight_ - 80, to = 80, length = from - to;
    for (int round = 0; round < 5; ++round) {
        const std::vector<Shown> before = restingLabels();
        ASSERT_FALSE(before.empty()) << log();
        // Pressed, moved in steps, held still before the release: no flick carries the strip on.
        std::vector<std::string> args{"xdotool", "mousemove", "--window", window_, std::to_string(int(160 * scale_)),
                                      std::to_string(int(from * scale_)), "mousedown", "1", "sleep", "0.1"};
        for (int i = 1; i <= 12; ++i) {
            const double y = from - length * i / 12;
            for (std::string a : {std::string("mousemove"), std::string("--window"), window_, std::to_string(int(160 * scale_)),
                                  std::to_string(int(y * scale_)), std::string("sleep"), std::string("0.03")})
                args.push_back(a);
        }
        for (const char* a : {"sleep", "0.4", "mouseup", "1"}) args.push_back(a);
        run(args, env_);
        const std::vector<Shown> after = restingLabels();
        bool compared = false;
        for (const Shown& b : before)
            for (const Shown& a : after)
                if (a.text == b.text && !compared) {
                    compared = true;
                    // Whole pixels of the pointer, told in whole points.
                    EXPECT_NEAR(b.y - a.y, int(from * scale_) / scale_ - int(to * scale_) / scale_, 3)
                        << "drag " << round << ": page " << a.text << " from " << b.y << " to " << a.y;
                }
        EXPECT_TRUE(compared) << "no page in sight before and after drag " << round << ": " << describe(before)
                              << " then " << describe(after);
    }
    screenshot("strip-dragged");
}

// A VIP reader opens the monthly-ticket page from a comic's detail page: the page shows the tickets of the
// account logged in, a vote of one ticket is answered, and the page opened again counts one ticket less.
TEST_F(WindowE2E, TheMonthlyTicketPageShowsTheReadersTicketsAndTakesAVote) {
    startInWindow();
    if (HasFatalFailure()) return;
    logIn("vip", "vip123");
    if (HasFatalFailure()) return;
    ASSERT_TRUE(openDetailFromCover(0));
    clickTextOpening("月票", "ComicYuePiaoViewController");
    if (HasFatalFailure()) return;
    ASSERT_TRUE(waitForTextHolding("剩余 2 张月票", 30)) << log();
    screenshot("ticket-page");
    auto one = waitForText("1张");
    ASSERT_TRUE(one) << log();
    click(*one);
    auto vote = waitForText("投票");
    ASSERT_TRUE(vote) << log();
    click(*vote);
    ASSERT_TRUE(waitForTextHolding("投票成功", 30)) << log();
    screenshot("ticket-voted");
    clickTextOpening("确定", "ComicHomePageController2");
    if (HasFatalFailure()) return;
    clickTextOpening("月票", "ComicYuePiaoViewController");
    if (HasFatalFailure()) return;
    EXPECT_TRUE(waitForTextHolding("剩余 1 张月票", 30)) << log();
    screenshot("ticket-page-again");
}

// The test reader's shelf of several comics, cleared in the window: the bar's "清空书架", then "确定" in
// the confirmation; the rows go and the header counts none.
TEST_F(WindowE2E, ClearingTheShelfInTheWindowLeavesItEmpty) {
    startInWindow();
    if (HasFatalFailure()) return;
    logIn("test", "test123");
    if (HasFatalFailure()) return;
    click(120, screenHeight_ - 25);
    ASSERT_TRUE(waitForScreen("MyCollectionViewController")) << log();
    auto header = [&](const char* counts) {
        return platform::RunLoop::main().runUntil(
            [&] {
                for (auto& s : texts())
                    if (s.text.find(counts) != std::string::npos) return true;
                return false;
            },
            30);
    };
    ASSERT_TRUE(header("已同步3部漫画,仍可收藏597部")) << describe(texts());
    screenshot("shelf-before-clearing");
    click(320 - 28, 42);  // the tab's delete button
    auto all = waitForText("清空书架", 20);
    ASSERT_TRUE(all) << describe(texts());
    click(*all);
    auto sure = waitForText("确定", 20);
    ASSERT_TRUE(sure) << describe(texts());
    click(*sure);
    EXPECT_TRUE(header("已同步0部漫画,仍可收藏600部")) << describe(texts());
    screenshot("shelf-cleared");
}

namespace {

// The desktop's libraries (the graphics driver's shader cache, fonts) and the web engine keep their caches
// in the sandbox and follow links: a link planted for their folder leads them to write nothing where it
// points, and the sandbox's temporary folder takes their caches instead; with a link planted there too,
// that link is replaced by a folder of the sandbox's. Nothing reaches the user's own cache folder.
TEST_F(WindowE2E, TheDesktopsCachesAreWrittenThroughNoLinkPlantedForThem) {
    const fs::path user = dir_ / "user";
    for (auto [name, sub] : {std::pair{"HOME", ""}, std::pair{"XDG_CACHE_HOME", ".cache"}}) {
        fs::create_directories(user / sub);
        env_.push_back({name, (user / sub).string()});
    }
    ASSERT_EQ(run({KUV_PROGRAM, "--headless", "--home", home(), "--exit-after", "1"}, env_, 60).status, 0);
    const fs::path desktop = fs::path(home()) / "Library" / "Caches" / "Desktop";
    const fs::path scratch = fs::path(home()) / "tmp" / "Desktop";
    struct Case {
        const char* what;
        bool scratchLinked;
    };
    int serial = 0;
    for (const Case& c : {Case{"the caches' folder linked", false}, Case{"both folders linked", true}}) {
        SCOPED_TRACE(c.what);
        const fs::path outside = dir_ / ("caches-elsewhere" + std::to_string(++serial));
        const fs::path outsideScratch = dir_ / ("scratch-elsewhere" + std::to_string(serial));
        fs::create_directories(outside);
        fs::create_directories(outsideScratch);
        fs::remove_all(desktop);
        fs::create_symlink(outside, desktop);
        if (c.scratchLinked) {
            fs::remove_all(scratch);
            fs::create_symlink(outsideScratch, scratch);
        }
        startInWindow();
        if (HasFatalFailure()) return;
        stop(kuv_);
        EXPECT_TRUE(fs::is_empty(outside));
        EXPECT_TRUE(fs::is_empty(outsideScratch));
        EXPECT_TRUE(fs::is_symlink(desktop));
        EXPECT_TRUE(fs::is_directory(fs::symlink_status(scratch)));
        EXPECT_TRUE(fs::is_empty(user / ".cache")) << fs::begin(fs::recursive_directory_iterator(user / ".cache"))->path();
    }
}

}  // namespace

// One account buys a coin chapter of a comic and reads it in the strip, logs out, and another account
// logs in, reads the chapter before it in the strip and reads on: the strip stops at the bought chapter
// and offers it, instead of showing the other account the pages the last one bought.
class WindowE2EAccounts : public WindowE2E {
protected:
    // The sample service's own detail reply of the comic.
    std::string detailReply(const std::string& comicId) {
        return run({"curl", "-s", "--max-time", "10", service_->baseUrl() + "v3/app/ios/phone/comic/detail?comicid=" + comicId})
            .output;
    }
    // The comic's name in a detail reply (empty when none is found).
    static std::string comicNameIn(const std::string& reply) {
        std::smatch m;
        if (!std::regex_search(reply, m, std::regex(R"re("comic":\{[^}]*?"name":"([^"]+)")re"))) return {};
        return m[1];
    }
    // The sample service's second comic, whose fourth chapter on are sold for coins: its name.
    std::string coinComicName() { return comicNameIn(detailReply("10002")); }
    // Back from the detail page opened by a search to the book city.
    void backFromTheSearchedComicToTheBookCity() {
        key("Escape");
        ASSERT_TRUE(waitForScreen("Kuv_Two_SearchInfoViewController")) << log();
        key("Escape");
        ASSERT_TRUE(waitForScreen("Kuv_Two_DetailSearchViewController")) << log();
        key("Escape");
        ASSERT_TRUE(waitForScreen("BookCityViewController")) << log();
    }
    // Searches the comic by its name and opens its detail page from the result.
    void openComicBySearch(const std::string& name) {
        openSearchEntryPage();
        if (HasFatalFailure()) return;
        std::vector<std::string> args{"xdotool", "key", "--window", window_, "--delay", "60"};
        for (size_t at = 0; at < name.size();) {
            const unsigned char lead = static_cast<unsigned char>(name[at]);
            const int length = lead < 0x80 ? 1 : lead < 0xE0 ? 2 : lead < 0xF0 ? 3 : 4;
            uint32_t code = length == 1 ? lead : lead & (0xFF >> (length + 1));
            for (int k = 1; k < length; ++k) code = (code << 6) | (static_cast<unsigned char>(name[at + k]) & 0x3F);
            at += size_t(length);
            char hex[16];
            std::snprintf(hex, sizeof hex, "%x", code);
            args.push_back("ctrl+shift+u");
            for (const char* c = hex; *c; ++c) args.push_back(std::string(1, *c));
            args.push_back("space");
        }
        run(args, env_, 60);
        ASSERT_TRUE(waitForFieldText(name, 30)) << log();
        auto search = topSearchButton();
        ASSERT_TRUE(search) << log();
        click(*search);
        ASSERT_TRUE(waitForScreen("Kuv_Two_SearchInfoViewController")) << log();
        std::optional<Shown> result;
        ASSERT_TRUE(platform::RunLoop::main().runUntil(
            [&] {
                // The first: the result list; the name may also be among the suggested words below it.
                for (auto& s : texts())
                    if (s.text == name && s.y > 60 && !result) result = s;
                return result.has_value();
            },
            30))
            << log();
        click(*result);
        ASSERT_TRUE(waitForScreen("ComicHomePageController2")) << log();
    }
    // On the detail page, the rows in the order of the chapters, then the row of the chapter.
    std::optional<Shown> chapterRow(int number) {
        const std::string prefix = "第" + std::to_string(number) + "话 (";
        std::optional<Shown> row;
        auto findRow = [&] {
            for (auto& s : texts())
                if (s.text.rfind(prefix, 0) == 0) row = s;
            return row.has_value();
        };
        if (!platform::RunLoop::main().runUntil(findRow, 5)) {
            if (auto order = waitForText("排序", 10)) click(*order);
            platform::RunLoop::main().runUntil(findRow, 20);
        }
        return row;
    }
    // From the book city: logs the account out on the more page, logs the other in, back to the book city.
    void logOutAndLogInAs(const std::string& user, const std::string& password) {
        openMorePage();
        if (HasFatalFailure()) return;
        auto out = waitForText("退出当前账号");
        ASSERT_TRUE(out) << log();
        click(*out);
        auto confirm = waitForText("注销");
        ASSERT_TRUE(confirm) << log();
        click(*confirm);
        sendLogInForm(user, password);
        if (HasFatalFailure()) return;
        ASSERT_TRUE(waitForScreen("MoreViewController", 40)) << log();
        click(40, screenHeight_ - 25);
        ASSERT_TRUE(waitForScreen("BookCityViewController")) << log();
    }
    void dumpTexts(const std::string& name) {
        std::string all;
        for (auto& s : texts()) all += s.kind + "|" + s.text + "|" + std::to_string(int(s.x)) + "," + std::to_string(int(s.y)) + "\n";
        std::ofstream((dir_ / (name + ".txt")).string()) << all;
        if (const char* keep = std::getenv("KUV_SNAPSHOT_DIR"); keep && *keep)
            std::ofstream(std::string(keep) + "/window-" + name + ".txt") << all;
    }
};

TEST_F(WindowE2EAccounts, AnotherAccountReadingOnInTheStripIsOfferedTheChapterTheLastAccountBought) {
    const std::string name = coinComicName();
    ASSERT_FALSE(name.empty());
    startInWindow();
    if (HasFatalFailure()) return;
    logIn("test", "test123");
    if (HasFatalFailure()) return;
    openComicBySearch(name);
    if (HasFatalFailure()) return;
    auto fourth = chapterRow(4);
    ASSERT_TRUE(fourth) << log();
    click(*fourth);
    // Offered for coins and bought (the sale is said), the chapter opens in the reader; bought by an
    // earlier case against the same service, it opens at once.
    const bool reading = platform::RunLoop::main().runUntil(
        [&] {
            if (screen().find("Read") != std::string::npos) return true;
            auto shown = texts();
            if (auto buy = find(shown, "购买此章节")) {
                screenshot("accounts-offer");
                click(*buy);
            } else if (auto in = find(shown, "进去阅读")) {
                click(*in);
            }
            return false;
        },
        40);
    screenshot("accounts-after-buy");
    dumpTexts("accounts-after-buy");
    ASSERT_TRUE(reading) << log();
    dismissGuide();
    ASSERT_TRUE(waitForTextHolding("第4话", 30)) << log();
    platform::RunLoop::main().runUntil([] { return false; }, 3);  // its pages come in
    screenshot("accounts-buyer-reads");
    ASSERT_TRUE(escapeReaderTo("ComicHomePageController2")) << log();
    backFromTheSearchedComicToTheBookCity();
    if (HasFatalFailure()) return;

    logOutAndLogInAs("poor", "poor123");
    if (HasFatalFailure()) return;

    openComicBySearch(name);
    if (HasFatalFailure()) return;
    auto third = chapterRow(3);
    ASSERT_TRUE(third) << log();
    click(*third);
    ASSERT_TRUE(platform::RunLoop::main().runUntil([&] { return screen().find("Read") != std::string::npos; }, 30))
        << log();
    dismissGuide();
    // Reads on with the wheel until the strip names the fourth chapter or offers it.
    bool offered = false, shown = false;
    platform::RunLoop::main().runUntil(
        [&] {
            auto texts_ = texts();
            for (auto& s : texts_) {
                if (s.text.find("余额不足") != std::string::npos || s.text.find("购买此章节") != std::string::npos) offered = true;
                if (std::regex_match(s.text, std::regex(R"(\d+/\d+  第4话.*)"))) shown = true;
            }
            if (offered || shown) return true;
            if (auto guide = find(texts_, "显示菜单")) click(*guide);
            run({"xdotool", "mousemove", "--window", window_, std::to_string(int(160 * scale_)), std::to_string(int(300 * scale_))},
                env_);
            run({"xdotool", "click", "--repeat", "20", "--delay", "30", "5"}, env_);
            platform::RunLoop::main().runUntil([] { return false; }, 0.5);
            return false;
        },
        120);
    dumpTexts("accounts-other-reads-on");
    screenshot("accounts-other-reads-on");
    EXPECT_TRUE(offered) << log();
    EXPECT_FALSE(shown) << "the strip showed the other account the chapter the last one bought";
}

// Two people on one client and a comic whose newest chapters are sealed for a week: the first shares
// the comic from the offer to read on and is rewarded; the next account that logs in is still offered
// the share at the sealed chapter, not told to wait.
TEST_F(WindowE2EAccounts, AShareOfOneAccountKeepsTheShareOfferFromNoOtherAccount) {
    const std::string reply = detailReply("10003");
    const std::string name = comicNameIn(reply);
    ASSERT_FALSE(name.empty());
    // The newest chapter is the sealed one.
    int newest = 0;
    const std::regex chapterName(R"(第(\d+)话)");
    for (auto it = std::sregex_iterator(reply.begin(), reply.end(), chapterName);
         it != std::sregex_iterator(); ++it)
        newest = std::max(newest, std::atoi((*it)[1].str().c_str()));
    ASSERT_GT(newest, 0);

    // At the sealed chapter of the detail page: the share offer, or the prompt to wait.
    auto atTheSeal = [&](const std::string& shot) {
        openComicBySearch(name);
        if (HasFatalFailure()) return std::string();
        auto row = chapterRow(newest);
        EXPECT_TRUE(row) << log();
        if (!row) return std::string();
        click(*row);
        std::string seen;
        platform::RunLoop::main().runUntil(
            [&] {
                auto shown = texts();
                if (find(shown, "分享抢先看")) seen = "share";
                else if (find(shown, "即将阅读的VIP章节暂时被封印啦,7天后解封,成为蓝蛟VIP会员立即解封哦~")) seen = "wait";
                return !seen.empty();
            },
            30);
        screenshot(shot);
        return seen;
    };

    startInWindow();
    if (HasFatalFailure()) return;
    logIn("test", "test123");
    if (HasFatalFailure()) return;
    ASSERT_EQ(atTheSeal("share-first-account"), "share") << log();
    auto share = find(texts(), "分享抢先看");
    ASSERT_TRUE(share);
    click(*share);
    // The share sheet waits for the person's pick; the reward is said as the comic is asked for again.
    ASSERT_TRUE(waitForScreen("ShareSheetController", 15)) << log();
    // Clicks made while it slides in are not taken: once it is in place.
    platform::RunLoop::main().runUntil([] { return false; }, 1.2);
    std::optional<Shown> wechat = find(texts(), "微信好友");
    const std::string sheet = screenshot("share-sheet");
    ASSERT_TRUE(wechat) << log();
    // Above its panel (from under the top bar to well above the platforms' first row) the sheet dims the
    // comic's page rather than hiding it under one flat colour: the page's rows and texts show through.
    const std::string above = cropOf(sheet, 0, int(80 * scale_), int(320 * scale_), int((wechat->y - 220) * scale_),
                                     (dir_ / "share-sheet-above.png").string());
    EXPECT_GT(spread(above), 0.01) << "the page behind the share sheet does not show through";
    click(*wechat);
    ASSERT_TRUE(waitForLog("分享成功", 1)) << log();
    platform::RunLoop::main().runUntil([] { return false; }, 2);
    screenshot("share-first-account-rewarded");
    backFromTheSearchedComicToTheBookCity();
    if (HasFatalFailure()) return;

    logOutAndLogInAs("poor", "poor123");
    if (HasFatalFailure()) return;

    EXPECT_EQ(atTheSeal("share-next-account"), "share") << "the first account's share kept the offer from the next";
}
