// Frames of the strip reader as the window draws them: the views' damage drawn into the screen kept as
// last drawn (ScreenCanvas: a scroll moves what was drawn, only what changed is drawn), a 640 × 1136
// ARGB32 surface at scale 2 (or at the scale KUV_BENCH_SCALE gives: the window's, for read_window.sh), over a 40- and a 400-page chapter of 1080 × 1600 WebP pages served by the fake
// service (or the pictures of the folder KUV_BENCH_PAGES names: the window's own, for read_window.sh). The readers draw the dimming the client's first launch sets (a plain black view over the
// screen at 0.2), and the floors' least frames lay it over what they paint.
//  - at pace, what a person sees: the strip read at 3, 10 and 30 pages a second on the real-time clock
//    (a frame due every 1/60 s, the wheel moved by pace × the time since the last move, no waiting for
//    pages), timing the main thread's whole interval from one frame to the next (the run loop's work, the
//    move with its layout, the draw) and the parts of the intervals that make the 99th percentile;
//    counted: the frames in which a page on screen is still a placeholder, the process's CPU, and the
//    anonymous resident memory's growth (the heap, its arenas, stacks) at its peak during the walk
//    against the most decoded page bytes alive, beside the file-backed growth (aims: p99 <= 8 ms, no
//    placeholder at 3 pages/s and <= 5 % at 10, growth <= 2x); each drawn frame is paired with the least
//    scrolled frame of the same pages (rows moved by the offset, the new band painted with SOURCE; aim: a
//    drawn frame <= 2x that), kept out of the process's CPU. The process's CPU is also set against the
//    floor measured in the same process right after each walk (so the machine's speed of the moment is in
//    both): the pages the walk showed and had to decode, decoded by libwebp alone, single-threaded, on the
//    thread's clock, at the drawn width, plus the least scrolled frames of the walk (aim <= 1.5x). The walks
//    at 40 pages are read five times in the process, each against its own floor (median and spread); the
//    first walk's memory is a fresh process's, later ones start from a heap it warmed;
//  - by notches, the window's reference (read_window.sh compares the window's walk with it): the same
//    walks with the strip moved as the window's walk moves it, by the wheel's notches of 60 points at
//    their pace, a frame drawn when the screen changed and at most one a display refresh (at 3 pages a
//    second a frame a notch, about 24 a second, where the walk above draws 60 smaller moves a second);
//  - the draw alone: the same screen drawn again and again once its pages are there, and the strip moved
//    by 50 points before each frame (the pages a frame shows are waited for, untimed), median and p99 of
//    the frame's wall and main-thread CPU time;
//  - the paged reader at 3 pages a second: its pages turned as a tap on a page's right side turns them
//    (the pager slides to the next page), frames due at 60 Hz as above; counted: the process's CPU
//    (aim: <= 10 % of a core) and per page, paired with the least a page needs (its picture decoded at the
//    drawn width and painted once one to one), the same against the floor (the pages' bare decode by
//    libwebp alone and one paint each), the frames drawn while sliding and while standing between turns
//    (aim: none standing), and the frames whose current page is still a placeholder;
//  - the bookshelf tab with 600 comics, standing still and scrolled by 50-point steps;
//  - a reader's opening: its loading frames held and the mascot overlay shown (as a reader does at its
//    opening), the main thread's CPU and wall time inside those calls (the stall), and the time until the
//    mascot plays; then the overlay and the hold let go, five times.
#include <benchmark/benchmark.h>
#include <cairo.h>
#include <dirent.h>
#include <malloc.h>
#include <time.h>
#include <webp/decode.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <map>
#include <numeric>
#include <set>
#include <string>
#include <vector>

#include "benchmarks/ClientBenchSupport.h"
#include "benchmarks/ComicPages.h"
#include "class/common/AppGlobalData.h"
#include "class/model/AppStatus.h"
#include "class/common/UserConfig.h"
#include "class/common/Utility.h"
#include "class/store/Bookshelf1.h"
#include "class/store/BookshelfManager.h"
#include "class/library/CollectionTableView.h"
#include "class/library/Kuv_Two_CollectionViewController.h"
#include "class/library/MyCollectionViewController.h"
#include "class/model/User.h"
#include "class/reader/ComicViewScrollView.h"
#include "class/reader/LoadingView.h"
#include "class/reader/ComicViewManager.h"
#include "class/reader/PageDownloadManager.h"
#include "class/reader/PictureImageView.h"
#include "class/reader/ReadComicManager.h"
#include "class/reader/ReadHomePageController2.h"
#include "class/reader/ReelReadViewController2.h"
#include "class/reader/TuCaoMenuView.h"
#include "class/reader/VerticalImageView.h"
#include "class/shell/AppDelegate.h"
#include "class/store/DatabaseManager2.h"
#include "class/store/PersistenceManager.h"
#include "platform/foundation/RunLoop.h"
#include "platform/media/Image.h"
#include "platform/media/ImageDownloader.h"
#include "platform/media/PixelBuffers.h"
#include "platform/render/Renderer.h"
#include "platform/render/ScreenCanvas.h"
#include "platform/uikit/Application.h"
#include "platform/uikit/GraphicsContext.h"
#include "platform/uikit/ImageView.h"
#include "platform/uikit/Label.h"
#include "platform/uikit/Screen.h"
#include "platform/uikit/ViewController.h"
#include "platform/uikit/Window.h"
#include "platform/window/DesktopWindow.h"
#include "tests/support/FakeService.h"
#include "tests/support/LoginKeyForTests.h"

using namespace platform;

namespace {

constexpr int kPictures = 20;  // distinct synthetic pictures; the pages of a chapter cycle through them
// The screen's scale and the surface the frames are drawn into: a phone's 2 and 640 × 1136, or the
// window's own scale when KUV_BENCH_SCALE gives it (read_window.sh passes the window's pixels a point, so
// that pages are decoded and frames drawn at the size the window decodes and draws them).
double gScale = 2;
int gSurfaceWidth = 640, gSurfaceHeight = 1136;
constexpr double kFrameBudgetMs = 1000.0 / 60;
constexpr double kStepPoints = 50;
constexpr int kStandingFrames = 300;

std::unique_ptr<kuvtest::FakeService> gService;
// The pictures served, page p of a chapter showing picture p % their count, and their sizes: the synthetic
// pages (kuvbench::makeComicPage), or the window's own pages when KUV_BENCH_PAGES names a folder of them
// (read_window.sh fetches there the pictures its walk's client asked the sample service for, named in the
// order it asked: served in that order, at their own sizes, so that the reference decodes what the window
// decodes).
std::vector<std::string> gPictures;
std::vector<std::pair<int, int>> gPictureSizes;
// Points tall a page of the strip is on average at the screen's width, as a share of that width: the
// pace's pages a second count pages of this height.
double gPageAspect = double(kuvbench::kPageHeight) / kuvbench::kPageWidth;
const std::string& pictureOfPage(int64_t p) { return gPictures[size_t(p % int64_t(gPictures.size()))]; }
int gStripsOpened = 0;  // in this process: a later one finds the heap warmed by the others

std::string comicIdFor(int pages) { return std::to_string(pages); }
std::string chapterIdFor(int pages) { return std::to_string(5000 + pages); }

void installService() {
    gService = std::make_unique<kuvtest::FakeService>();
    const std::string base = gService->baseURL();
    gService->on("GET", "/v3/app/ios/phone/comic/detail", [](const kuvtest::RecordedRequest& r) {
        const std::string pages = r.param("comicid");
        return kuvtest::Reply::json(
            R"({"code":1,"data":{"stateCode":1,"returnData":{"comic":{"name":"基准","is_vip":0,"comic_id":")" + pages +
            R"("},"chapter_list":[{"chapter_id":")" + chapterIdFor(std::atoi(pages.c_str())) + R"(","name":"第1话","image_total":)" +
            pages + R"(,"is_view":1}]}}})");
    });
    gService->on("GET", "/v3/app/ios/phone/comic/chapter", [base](const kuvtest::RecordedRequest& r) {
        const int pages = std::atoi(r.param("chapter_id").c_str()) - 5000;
        return kuvtest::Reply::json(
            kuvbench::chapterReply(
                base, pages, int64_t(pages) * 1000, [](int p) { return p % int(gPictures.size()); },
                [](int n) { return gPictureSizes[size_t(n)]; }));
    });
    kuvbench::servePagesAndComments(*gService, gPictures);
}

// The strip reader without the steps that belong to the gates, the history and the guide.
class BenchStripReader : public ReelReadViewController2 {
public:
    void checkFirstPageOrNetWork() override {}
    void updateReadHistoryWithUtility() override {}
    void showGuideView() override {}
};

double threadCpuMs() {
    timespec t{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return t.tv_sec * 1e3 + t.tv_nsec / 1e6;
}

// One frame as the window draws it: the views' damage taken and drawn into the screen kept as last drawn
// (scrolled content moved by copying it, only what changed drawn; nothing when nothing changed).
class FrameSurface {
public:
    FrameSurface() {
        canvas_.resize(gSurfaceWidth, gSurfaceHeight, 1);
        placed_.scale = gScale;
    }
    // Wall and CPU milliseconds of one frame.
    std::pair<double, double> draw() {
        const auto start = std::chrono::steady_clock::now();
        const double cpu = threadCpuMs();
        for (auto& w : Window::windows()) w->layoutIfNeeded();
        const ScreenFrameDamage damage = takeScreenFrameDamage();
        const int64_t drawnBefore = canvas_.pixelsDrawn();
        if (!canvas_.drawFrame(damage, placed_).empty()) ++framesDrawn_;
        if (2 * (canvas_.pixelsDrawn() - drawnBefore) >= int64_t(gSurfaceWidth) * gSurfaceHeight) ++framesDrawnMostly_;
        return {std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count(),
                threadCpuMs() - cpu};
    }
    const ScreenCanvas& canvas() const { return canvas_; }
    int framesDrawn() const { return framesDrawn_; }
    // Frames that drew half the screen or more (a scrolled frame draws a band).
    int framesDrawnMostly() const { return framesDrawnMostly_; }

private:
    ScreenCanvas canvas_;
    ScreenPlacement placed_;
    int framesDrawn_ = 0, framesDrawnMostly_ = 0;
};

// One paint of pictures one to one at their places into a surface of the screen's size, with the
// reader's dimming over them (a plain black at its opacity) and nothing else drawn: the least a paged
// reader's page needs to be shown once.
// The reader's dimming laid over what the clip lets through.
void dim(cairo_t* cr, double dimming) {
    if (dimming <= 0) return;
    cairo_set_operator(cr, CAIRO_OPERATOR_OVER);
    cairo_set_source_rgba(cr, 0, 0, 0, dimming);
    cairo_paint(cr);
}

class LeastDraw {
public:
    LeastDraw() : surface_(cairo_image_surface_create(CAIRO_FORMAT_ARGB32, gSurfaceWidth, gSurfaceHeight)) {}
    ~LeastDraw() { cairo_surface_destroy(surface_); }
    LeastDraw(const LeastDraw&) = delete;
    LeastDraw& operator=(const LeastDraw&) = delete;
    // CPU milliseconds.
    double draw(const std::vector<std::pair<ImagePtr, Rect>>& pages, double dimming) {
        const double cpu = threadCpuMs();
        cairo_t* cr = cairo_create(surface_);
        cairo_scale(cr, gScale, gScale);
        {
            GraphicsContext ctx(cr);
            for (const auto& [image, rect] : pages) ctx.drawImage(image, rect);
        }
        dim(cr, dimming);
        cairo_destroy(cr);
        cairo_surface_flush(surface_);
        return threadCpuMs() - cpu;
    }

private:
    cairo_surface_t* surface_;
};

// The least a scrolled frame must do for the same pages on screen, kept in a picture of its own from
// frame to frame: the rows moved by the frame's offset in one memmove (for a sideways move, as a paged
// reader's slide, each row's pixels moved along it), and the band that came into sight painted one to
// one with SOURCE (the pictures, black where no picture lies); a picture that came
// on screen in place (it arrived while its page showed a placeholder) painted where it shows. The offset
// is where a picture on screen in both frames moved (the strip re-bases its content offset as its window
// of pages slides, so the offset itself does not tell). Given an overlay (the comment bar over the strip,
// kept as a picture made once), it also does the least the bar needs: the strip under the bar and where
// the move carried the bar's pixels painted again, and the bar's picture laid over it; overlays added over
// a sideways move (the paged reader's comment toggle and status line, which stand while its page slides
// under them) are done alike, each in its own box and the box the move carried it to. The reader's
// dimming (a plain black over the screen at its opacity) is laid over what the frame painted, as the
// client draws it: the moved rows keep theirs.
class LeastScrolledFrame {
public:
    LeastScrolledFrame() : surface_(cairo_image_surface_create(CAIRO_FORMAT_ARGB32, gSurfaceWidth, gSurfaceHeight)) {}
    ~LeastScrolledFrame() { cairo_surface_destroy(surface_); }
    LeastScrolledFrame(const LeastScrolledFrame&) = delete;
    LeastScrolledFrame& operator=(const LeastScrolledFrame&) = delete;
    void setOverlay(ImagePtr picture, const Rect& at) {
        overlay_ = std::move(picture);
        overlayAt_ = at;
    }
    void addOverlay(ImagePtr picture, const Rect& at) { more_.push_back({std::move(picture), at}); }
    void setDimming(double dimming) { dimming_ = dimming; }
    // CPU milliseconds on the thread's clock; 0 when the frame needs nothing (nothing moved or came).
    double frame(const std::vector<std::pair<ImagePtr, Rect>>& pages) {
        const double cpu = threadCpuMs();
        const int width = gSurfaceWidth, height = gSurfaceHeight, stride = cairo_image_surface_get_stride(surface_);
        struct Box {
            int x0, y0, x1, y1;
        };
        std::vector<Box> paint;  // pixel boxes [x0, x1) x [y0, y1) to paint
        const auto rows = [&](int from, int to) { paint.push_back({0, from, width, to}); };
        bool moved = false;
        int dx = 0, dy = 0;
        for (const auto& [image, rect] : pages)
            for (const auto& [was, wasRect] : last_)
                if (was == image && !moved) {
                    dx = int(std::lround((rect.minX() - wasRect.minX()) * gScale));
                    dy = int(std::lround((rect.minY() - wasRect.minY()) * gScale));
                    moved = true;
                }
        if (!moved || (dx != 0 && dy != 0)) {
            rows(0, height);
        } else if (dy != 0) {
            const int n = std::abs(dy);
            if (n >= height) {
                rows(0, height);
            } else {
                cairo_surface_flush(surface_);
                unsigned char* data = cairo_image_surface_get_data(surface_);
                const size_t bytes = size_t(height - n) * size_t(stride);
                if (dy < 0)
                    std::memmove(data, data + size_t(n) * size_t(stride), bytes);
                else
                    std::memmove(data + size_t(n) * size_t(stride), data, bytes);
                cairo_surface_mark_dirty(surface_);
                rows(dy < 0 ? height - n : 0, dy < 0 ? height : n);
            }
        } else if (dx != 0) {
            const int n = std::abs(dx);
            if (n >= width) {
                rows(0, height);
            } else {
                cairo_surface_flush(surface_);
                unsigned char* data = cairo_image_surface_get_data(surface_);
                const size_t shift = size_t(n) * 4, bytes = size_t(width - n) * 4;
                for (int y = 0; y < height; ++y) {
                    unsigned char* row = data + size_t(y) * size_t(stride);
                    if (dx < 0)
                        std::memmove(row, row + shift, bytes);
                    else
                        std::memmove(row + shift, row, bytes);
                }
                cairo_surface_mark_dirty(surface_);
                paint.push_back({dx < 0 ? width - n : 0, 0, dx < 0 ? width : n, height});
            }
        }
        for (const auto& page : pages) {
            const bool seen = std::any_of(last_.begin(), last_.end(), [&](const auto& l) { return l.first == page.first; });
            if (!seen && moved)
                paint.push_back({colOf(page.second.minX()), rowOf(page.second.minY()), colOf(page.second.maxX()), rowOf(page.second.maxY())});
        }
        const bool overlay = overlay_ && !paint.empty();
        if (overlay) {
            rows(rowOf(overlayAt_.minY()), rowOf(overlayAt_.maxY()));
            if (dy != 0) rows(rowOf(overlayAt_.minY()) + dy, rowOf(overlayAt_.maxY()) + dy);
        }
        const bool more = !more_.empty() && !paint.empty();
        if (more && moved)
            for (const auto& [picture, at] : more_) {
                const Box box{int(std::floor(at.minX() * gScale)), int(std::floor(at.minY() * gScale)),
                              int(std::ceil(at.maxX() * gScale)), int(std::ceil(at.maxY() * gScale))};
                paint.push_back(box);
                paint.push_back({box.x0 + dx, box.y0 + dy, box.x1 + dx, box.y1 + dy});
            }
        last_ = pages;
        if (paint.empty()) return 0;
        cairo_t* cr = cairo_create(surface_);
        for (Box b : paint) {
            b.x0 = std::clamp(b.x0, 0, width), b.x1 = std::clamp(b.x1, 0, width);
            b.y0 = std::clamp(b.y0, 0, height), b.y1 = std::clamp(b.y1, 0, height);
            if (b.x1 > b.x0 && b.y1 > b.y0) cairo_rectangle(cr, b.x0, b.y0, b.x1 - b.x0, b.y1 - b.y0);
        }
        cairo_clip(cr);
        // Black only where no picture lies (the gaps between pages), the pictures copied over the rest.
        cairo_set_operator(cr, CAIRO_OPERATOR_SOURCE);
        cairo_set_source_rgb(cr, 0, 0, 0);
        cairo_set_fill_rule(cr, CAIRO_FILL_RULE_EVEN_ODD);
        cairo_rectangle(cr, 0, 0, gSurfaceWidth, height);
        for (const auto& [image, rect] : pages)
            cairo_rectangle(cr, rect.minX() * gScale, rect.minY() * gScale, rect.width() * gScale, rect.height() * gScale);
        cairo_fill(cr);
        cairo_set_operator(cr, CAIRO_OPERATOR_OVER);
        cairo_scale(cr, gScale, gScale);
        {
            GraphicsContext ctx(cr);
            for (const auto& [image, rect] : pages) ctx.drawImage(image, rect);
            if (overlay) ctx.drawImage(overlay_, overlayAt_);
            if (more)
                for (const auto& [picture, at] : more_) ctx.drawImage(picture, at);
        }
        dim(cr, dimming_);
        cairo_destroy(cr);
        cairo_surface_flush(surface_);
        return threadCpuMs() - cpu;
    }

private:
    static int rowOf(double y) { return int(std::lround(y * gScale)); }
    static int colOf(double x) { return int(std::lround(x * gScale)); }

    cairo_surface_t* surface_;
    std::vector<std::pair<ImagePtr, Rect>> last_;
    ImagePtr overlay_;
    Rect overlayAt_;
    std::vector<std::pair<ImagePtr, Rect>> more_;
    double dimming_ = 0;
};

double processCpuSeconds() {
    timespec t{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
    return double(t.tv_sec) + double(t.tv_nsec) / 1e9;
}

// The machine's load average over the last minute (/proc/loadavg), printed beside every figure.
double loadAverage() {
    double one = 0;
    if (FILE* f = std::fopen("/proc/loadavg", "r")) {
        if (std::fscanf(f, "%lf", &one) != 1) one = 0;
        std::fclose(f);
    }
    return one;
}

// The least a page's decoding needs, the floor's other half: libwebp alone, single-threaded, the picture
// decoded at the drawn width into premultiplied BGRA, into a buffer kept from one page to the next, timed
// on the calling thread's clock (so neither a worker's hand-offs nor the rest of the process count).
class BareDecode {
public:
    // CPU milliseconds; negative when the bytes do not decode. At the width with the picture's proportions,
    // or given a height too at exactly that size (the size the strip draws its pages at), never larger.
    double decode(const std::string& bytes, int width, int height = 0) {
        const auto* data = reinterpret_cast<const uint8_t*>(bytes.data());
        const double cpu = threadCpuMs();
        WebPDecoderConfig config;
        WebPInitDecoderConfig(&config);
        if (WebPGetFeatures(data, bytes.size(), &config.input) != VP8_STATUS_OK || config.input.width <= 0) return -1;
        const bool drawn = height > 0 && width <= config.input.width && height <= config.input.height;
        const int w = std::min(width, config.input.width);
        const int h = drawn ? height : std::max(1, int(std::lround(double(config.input.height) * w / config.input.width)));
        pixels_.resize(size_t(w) * size_t(h) * 4);
        config.output.colorspace = MODE_bgrA;
        config.output.is_external_memory = 1;
        config.output.u.RGBA.rgba = pixels_.data();
        config.output.u.RGBA.stride = w * 4;
        config.output.u.RGBA.size = pixels_.size();
        config.options.use_threads = 0;
        if (w != config.input.width || h != config.input.height) {
            config.options.use_scaling = 1;
            config.options.scaled_width = w;
            config.options.scaled_height = h;
        }
        const bool ok = WebPDecode(data, bytes.size(), &config) == VP8_STATUS_OK;
        WebPFreeDecBuffer(&config.output);
        return ok ? threadCpuMs() - cpu : -1;
    }

private:
    std::vector<uint8_t> pixels_;
};

// "process CPU X % = R x the floor (F %: decode D %, least frames L %)": the walk's CPU against the least it
// needs, both measured in this process (the machine's speed of the moment in both), with the load. Given the
// in-process service's serving, the ratio is the client's: the process's CPU less the serving (a window's
// client is served by a process of its own).
void printAgainstFloor(double processCpuSeconds, double seconds, double decodeMs, int decodedBare, int64_t decodedByReader,
                       double leastFramesMs, double loadBefore, double loadAfter, double servingSeconds = 0) {
    const double floor = (decodeMs + leastFramesMs) / 1e3, client = processCpuSeconds - servingSeconds;
    char serving[96] = "";
    if (servingSeconds > 0)
        std::snprintf(serving, sizeof serving, " (the service's serving %.2f %% left out: client %.1f %%)",
                      100.0 * servingSeconds / seconds, 100.0 * client / seconds);
    std::printf("%-34s   process CPU %.1f %%%s = %.2f x the floor (%.1f %%: decode %.1f %%, least frames %.1f %%); pages "
                "decoded for the floor %d, by the reader in the walk %lld; load average %.1f -> %.1f\n",
                "", 100.0 * processCpuSeconds / seconds, serving, floor > 0 ? client / floor : 0.0, 100.0 * floor / seconds,
                decodeMs / 10.0 / seconds, leastFramesMs / 10.0 / seconds, decodedBare, static_cast<long long>(decodedByReader),
                loadBefore, loadAfter);
}

// The CPU seconds of this process's threads of that name so far (/proc/self/task/*/schedstat, in
// nanoseconds): the page loader's threads, to set their work beside the floor's decode of the same pages.
double threadsCpuSeconds(const char* name) {
    double sum = 0;
    DIR* dir = opendir("/proc/self/task");
    if (!dir) return 0;
    while (const dirent* e = readdir(dir)) {
        if (e->d_name[0] == '.') continue;
        const std::string base = std::string("/proc/self/task/") + e->d_name;
        char comm[64] = "";
        if (FILE* f = std::fopen((base + "/comm").c_str(), "r")) {
            if (!std::fgets(comm, sizeof comm, f)) comm[0] = 0;
            std::fclose(f);
        }
        comm[std::strcspn(comm, "\n")] = 0;
        if (std::strcmp(comm, name) != 0) continue;
        unsigned long long ns = 0;
        if (FILE* f = std::fopen((base + "/schedstat").c_str(), "r")) {
            if (std::fscanf(f, "%llu", &ns) != 1) ns = 0;
            std::fclose(f);
        }
        sum += double(ns) / 1e9;
    }
    closedir(dir);
    return sum;
}

double percentile(std::vector<double> v, double q) {
    if (v.empty()) return 0;
    std::sort(v.begin(), v.end());
    return v[std::min(v.size() - 1, size_t(q * double(v.size() - 1) + 0.5))];
}

struct FrameTimes {
    std::vector<double> wall, cpu;
    void add(std::pair<double, double> t) {
        wall.push_back(t.first);
        cpu.push_back(t.second);
    }
    void report(benchmark::State& state, const char* what) const {
        const double over = double(std::count_if(wall.begin(), wall.end(), [](double t) { return t > kFrameBudgetMs; }));
        state.counters["p50_ms"] = percentile(wall, 0.5);
        state.counters["p99_ms"] = percentile(wall, 0.99);
        state.counters["cpu_p99_ms"] = percentile(cpu, 0.99);
        state.counters["frames"] = double(wall.size());
        std::printf("%-34s %5zu frames  wall median %6.2f ms  p99 %6.2f ms  cpu median %6.2f ms  p99 %6.2f ms  "
                    "over %.1f ms: %.1f %%  (aim: p99 <= 8 ms)\n",
                    what, wall.size(), percentile(wall, 0.5), percentile(wall, 0.99), percentile(cpu, 0.5),
                    percentile(cpu, 0.99), kFrameBudgetMs, wall.empty() ? 0.0 : 100.0 * over / double(wall.size()));
    }
};

// A window with a reader of kind R open on the chapter of `pages` pages, presented as the detail page
// presents it; closed, its loader threads ended, when it goes.
template <class R>
class OpenReader {
public:
    bool ok() const { return ok_; }
    // The reader's dimming over the screen (its plain black view's opacity; 0 when it shows none).
    double dimming() const {
        const auto& v = reader_->luminanceView();
        return v && v->superview() && !v->isHidden() ? v->alpha() : 0.0;
    }

protected:
    explicit OpenReader(int pages) {
        Window::resetAll();
        app_ = AppDelegate::init();
        Application::sharedApplication().setDelegate(app_);
        window_ = Window::create();
        root_ = std::make_shared<ViewController>();
        window_->setRootViewController(root_);
        window_->makeKeyAndVisible();
        reader_ = std::make_shared<R>();
        reader_->setComicId(comicIdFor(pages));
        reader_->setChapterId(chapterIdFor(pages));
        reader_->setPageId(std::string(ReadComicManager::kFirstPage));
        root_->presentViewController(reader_, false);
    }
    ~OpenReader() {
        reader_->setReadComicManager(nullptr);
        reader_.reset();
        root_.reset();
        window_.reset();
        Window::resetAll();
        RunLoop::main().runUntil([] { return PageDownloadManager::runningLoadThreads() == 0; }, 30);
        RunLoop::main().runPending();
        Application::sharedApplication().setDelegate(nullptr);
        app_.reset();
    }

    std::shared_ptr<AppDelegate> app_;
    std::shared_ptr<Window> window_;
    std::shared_ptr<ViewController> root_;
    std::shared_ptr<R> reader_;
    bool ok_ = false;
};

// The window with the strip reader open on the chapter of `pages` pages.
class OpenStrip : public OpenReader<BenchStripReader> {
public:
    explicit OpenStrip(int pages) : OpenReader(pages), pages_(pages) {
        ++gStripsOpened;
        ok_ = RunLoop::main().runUntil([&] { return !reader_->verticalImageList().empty(); }, 30);
    }
    ComicViewScrollView& scroll() { return *reader_->scrollView(); }
    // The comment bar over the strip (its strip of text, without its button) as a picture made once and
    // where it shows (screen points); none when it is not shown.
    std::pair<ImagePtr, Rect> commentBar() {
        auto menu = reader_->tucaoMenuView();
        if (!menu || menu->isHidden() || !menu->superview() || !menu->tucaoMesView()) return {};
        auto bar = menu->tucaoMesView();  // the bar itself (the menu view spans the screen)
        RenderOptions options;
        options.scale = gScale;
        options.background = Color::clear();
        return {Renderer::render(*bar, options), bar->convertRect_toView(bar->bounds(), nullptr)};
    }

    // The chapter's page numbers (from 0) of the page views on screen, or of all that show their picture.
    std::vector<int> pagesOnScreen() { return pageNumbers(true); }
    // The chapter's page numbers of the page views on screen with the pixel size their pictures are drawn at.
    std::vector<std::pair<int, std::pair<int, int>>> drawnSizesOnScreen() {
        auto& sv = scroll();
        const double top = sv.contentOffset().y, bottom = top + sv.bounds().height();
        std::vector<std::pair<int, std::pair<int, int>>> out;
        for (const auto& v : reader_->verticalImageList()) {
            const Rect f = v->frame();
            if (f.maxY() <= top || f.minY() >= bottom || !v->page() || !v->page()->pageId()) continue;
            const Rect picture = v->comicImage()->frame();
            out.push_back({int(std::atoll(v->page()->pageId()->c_str()) - int64_t(pages_) * 1000),
                           {int(std::lround(picture.width() * gScale)), int(std::lround(picture.height() * gScale))}});
        }
        return out;
    }
    std::vector<int> pagesWithPictures() { return pageNumbers(false); }

    // Page views that lie (partly) on screen, and how many of them still have no picture.
    int placeholdersOnScreen() {
        auto& sv = scroll();
        const double top = sv.contentOffset().y, bottom = top + sv.bounds().height();
        int missing = 0;
        for (const auto& v : reader_->verticalImageList()) {
            const Rect f = v->frame();
            if (f.maxY() <= top || f.minY() >= bottom) continue;
            if (!v->comicImage()->image()) ++missing;
        }
        return missing;
    }
    // Runs the loop until the pages on screen have their pictures and their drawn copies are made.
    bool settle(double seconds = 10) {
        const bool shown = RunLoop::main().runUntil([&] { return placeholdersOnScreen() == 0; }, seconds);
        if (!shown && std::getenv("KUV_BENCH_TRACE")) {
            std::fprintf(stderr, "offset %.0f current %d:", scroll().contentOffset().y, reader_->currentTotalIndex());
            for (const auto& v : reader_->verticalImageList())
                std::fprintf(stderr, " %d@%.0f+%.0f%s", v->totalIndex(), v->frame().minY(), v->frame().height(),
                             v->comicImage()->image() ? "" : "(none)");
            std::fprintf(stderr, "\n");
        }
        RunLoop::main().runPending();
        return shown;
    }
    bool atEnd() { return scroll().contentOffset().y + scroll().bounds().height() >= scroll().contentSize().height - 1; }
    // The pictures of the pages on screen and where they show (screen points).
    std::vector<std::pair<ImagePtr, Rect>> picturesOnScreen() {
        std::vector<std::pair<ImagePtr, Rect>> out;
        auto& sv = scroll();
        const double top = sv.contentOffset().y, bottom = top + sv.bounds().height();
        for (const auto& v : reader_->verticalImageList()) {
            const Rect f = v->frame();
            if (f.maxY() <= top || f.minY() >= bottom) continue;
            auto picture = v->comicImage();
            if (!picture->image()) continue;
            out.emplace_back(picture->image(), picture->convertRect_toView(picture->bounds(), nullptr));
        }
        return out;
    }

private:
    std::vector<int> pageNumbers(bool onScreenOnly) {
        auto& sv = scroll();
        const double top = sv.contentOffset().y, bottom = top + sv.bounds().height();
        std::vector<int> out;
        for (const auto& v : reader_->verticalImageList()) {
            const Rect f = v->frame();
            if (onScreenOnly ? f.maxY() <= top || f.minY() >= bottom : !v->comicImage()->image()) continue;
            // The service numbers a chapter's images from pages × 1000 on (installService).
            if (v->page() && v->page()->pageId())
                out.push_back(int(std::atoll(v->page()->pageId()->c_str()) - int64_t(pages_) * 1000));
        }
        return out;
    }

    int pages_;
};

// Why a strip did not open: the requests the service saw.
void skipNotOpened(benchmark::State& state) {
    for (const auto& r : gService->requests()) std::fprintf(stderr, "  asked: %s %s\n", r.method.c_str(), r.target.c_str());
    state.SkipWithError("the strip did not open with its pictures");
}

void BM_StripStanding(benchmark::State& state) {
    const int pages = int(state.range(0));
    OpenStrip strip(pages);
    if (!strip.ok() || !strip.settle()) return skipNotOpened(state);
    FrameSurface surface;
    surface.draw();  // the first frame asks for the drawn-size copies
    RunLoop::main().runUntil([] { return false; }, 0.3);
    RunLoop::main().runPending();
    surface.draw();  // with them
    const int drawnBefore = surface.framesDrawn();
    FrameTimes times;
    for (auto _ : state) {
        for (int i = 0; i < kStandingFrames; ++i) {
            RunLoop::main().runPending();
            times.add(surface.draw());
        }
        state.SetIterationTime(percentile(times.wall, 0.5) / 1e3);
    }
    times.report(state, ("strip " + std::to_string(pages) + " pages, standing").c_str());
    std::printf("%-34s frames that drew anything: %d of %d (aim: 0)\n", "", surface.framesDrawn() - drawnBefore,
                kStandingFrames);
    state.counters["frames_drawn"] = surface.framesDrawn() - drawnBefore;
}

void BM_StripScrolling(benchmark::State& state) {
    const int pages = int(state.range(0));
    OpenStrip strip(pages);
    if (!strip.ok() || !strip.settle()) return skipNotOpened(state);
    FrameSurface surface;
    FrameTimes times;
    const long rssBefore = kuvbench::statusKb("VmRSS:");
    PageDownloadManager::resetPeakDecodedBytes();
    int unsettled = 0;
    for (auto _ : state) {
        while (!strip.atEnd()) {
            auto& sv = strip.scroll();
            sv.scrollByWheel(Point(0, kStepPoints));  // as the window's wheel moves it
            if (!strip.settle()) ++unsettled;
            times.add(surface.draw());
        }
        state.SetIterationTime(percentile(times.wall, 0.5) / 1e3);
    }
    times.report(state, ("strip " + std::to_string(pages) + " pages, scrolling").c_str());
    const long growthKb = kuvbench::statusKb("VmRSS:") - rssBefore;
    const double windowBytes = double(std::max<int64_t>(1, PageDownloadManager::peakDecodedBytes()));
    std::printf("%-34s RSS growth %.1f MB = %.2f x the peak decoded bytes (%.1f MB; aim <= 2)%s\n", "",
                growthKb / 1024.0, growthKb * 1024.0 / windowBytes, windowBytes / 1e6,
                unsettled ? "  (some pages did not arrive in time)" : "");
    state.counters["rss_growth_x_window"] = growthKb * 1024.0 / windowBytes;
}

// Median and the 10th-90th percentile spread of per-pair ratios (interpolated).
struct Spread {
    double median = 0, p10 = 0, p90 = 0;
    size_t n = 0;
};
Spread spreadOf(std::vector<double> v) {
    Spread s;
    s.n = v.size();
    if (v.empty()) return s;
    std::sort(v.begin(), v.end());
    auto at = [&](double q) {
        const double i = q * double(v.size() - 1);
        const size_t lo = size_t(i), hi = std::min(lo + 1, v.size() - 1);
        return v[lo] + (v[hi] - v[lo]) * (i - double(lo));
    };
    s.median = at(0.5), s.p10 = at(0.1), s.p90 = at(0.9);
    return s;
}

// What one walk of the strip measured.
struct StripWalk {
    bool ok = false;
    int frames = 0, withPlaceholder = 0, threadsMade = 0, pagesDecodedBare = 0, drawnMostly = 0, framesDrawnCount = 0;
    int64_t decodedByReader = 0;
    std::vector<double> loop, move, draw, total;
    std::vector<double> arrivalDraws;  // the draws of the frames right after a page's picture came
    // Per drawn frame, paired: the client's draw and the least scrolled frame of the same pages.
    std::vector<double> drawn, least, ratios;
    // The same with the least the comment bar over the strip needs as well.
    std::vector<double> leastBar, ratiosBar;
    double processCpu = 0, seconds = 0, decodeMs = 0, leastFramesMs = 0;
    double anonGrowth = 0, growth = 0, peakDecoded = 0, drawnShare = 0, copiedShare = 0;
    double loadBefore = 0, loadAfter = 0;
    double dimming = 0;  // the reader's dimming over the screen
    double pagesPerSecond = 0;  // the pace the strip moved at
    double servingCpu = 0;  // of the process's CPU, the in-process service's serving
    // The client's CPU a page passed, in milliseconds: the process's less the in-process service's serving
    // (a window's client is served by a process of its own).
    double cpuPerPageMs() const {
        return seconds > 0 && pagesPerSecond > 0 ? 1e3 * (processCpu - servingCpu) / (seconds * pagesPerSecond) : 0.0;
    }
    // The client's CPU (the serving left out) against the floor.
    double againstFloor() const {
        return decodeMs + leastFramesMs > 0 ? 1e3 * (processCpu - servingCpu) / (decodeMs + leastFramesMs) : 0.0;
    }
    double loaderCpu = 0;  // the page loader's threads' CPU in the walk, seconds
};

// The strip opened on the chapter and read to its end at the pace, as a person reads it: a display of 60 Hz
// on the real-time clock (a frame falls due at every 1/60 s; one that comes late is drawn at once and the
// next is due at the next tick), the wheel moved at each frame by pace × the time since the last move, the
// run loop's work done as the window's loop does between frames (the thread asleep until the frame falls due
// or work comes: one wake a frame, as the display's clock wakes the window), and no waiting for pages. Timed is the
// main thread's whole interval from one frame to the next: the run loop's work (loader deliveries, copies
// coming back, timers), the move with the layout it causes, and the draw. Each frame is followed
// (untimed, out of the process's CPU) by the least scrolled frame of the same pages; after the walk the
// pages it had to decode are decoded once more by libwebp alone (the floor's decode).
StripWalk walkStrip(int pages, double pace, bool byNotches) {
    StripWalk w;
    OpenStrip strip(pages);
    if (!strip.ok() || !strip.settle()) return w;
    w.ok = true;
    FrameSurface surface;
    LeastScrolledFrame least, leastWithBar;
    if (auto [bar, at] = strip.commentBar(); bar) leastWithBar.setOverlay(bar, at);
    least.setDimming(strip.dimming());
    leastWithBar.setDimming(strip.dimming());
    w.dimming = strip.dimming();
    least.frame(strip.picturesOnScreen());  // the screen as the walk starts
    leastWithBar.frame(strip.picturesOnScreen());
    int drawnSoFar = surface.framesDrawn();
    const int framesDrawnBefore = surface.framesDrawn();
    const int drawnMostlyBefore = surface.framesDrawnMostly();
    double asideMs = 0;
    const int64_t pixelsDrawnBefore = surface.canvas().pixelsDrawn(), pixelsCopiedBefore = surface.canvas().pixelsCopied();
    // Anonymous memory is what the reader can hold: file-backed pages (fonts and libraries read for the
    // first time) are shared, clean and given back by the kernel under pressure, and are shown apart. The
    // opening's own work on the workers (its loading frames, 33 MB held while the reader is open) ends first.
    waitForPoolIdle();
    RunLoop::main().runPending();
    const long rssBefore = kuvbench::statusKb("VmRSS:"), anonBefore = kuvbench::statusKb("RssAnon:");
    long rssPeak = rssBefore, anonPeak = anonBefore;
    PageDownloadManager::resetPeakDecodedBytes();
    // The pages the walk shows that it must decode (those with no picture yet as it starts), for the floor.
    const std::vector<int> decodedBefore = strip.pagesWithPictures();
    std::map<int, std::pair<int, int>> shown;  // page: the pixel size it was drawn at
    std::vector<int> hadPictures = decodedBefore;  // the pages with pictures after the last frame, in order
    std::sort(hadPictures.begin(), hadPictures.end());
    const int64_t decodesBefore = PageDownloadManager::decodedPictures();
    w.loadBefore = loadAverage();
    const double processCpuBefore = processCpuSeconds(), servingBefore = gService->servingCpuSeconds();
    const double loaderBefore = threadsCpuSeconds("page-loader");
    const int threadsBefore = PageDownloadManager::startedLoadThreads();
    const auto start = std::chrono::steady_clock::now();
    auto& sv = strip.scroll();
    // The pace in points as read_window.sh turns it into the wheel's notches (pages of 1080 × 1600 at the
    // screen's width), whichever pages are served; the pages it passes a second are of the served pages.
    const double pageHeight = sv.bounds().width() * kuvbench::kPageHeight / kuvbench::kPageWidth;
    const double notchPoints = DesktopWindow::kPointsPerWheelNotch;
    // The wheel's notches in whole milliseconds, as the window's walk spaces them (read_window.sh).
    const double notchSeconds = byNotches ? std::max(1.0, std::round(1000 * notchPoints / (pace * pageHeight))) / 1e3 : 0;
    const double speed = byNotches ? notchPoints / notchSeconds : pace * pageHeight;  // points a second
    w.pagesPerSecond = speed / (sv.bounds().width() * gPageAspect);
    double movedAt = 0;  // seconds from the start of the last move
    auto due = start;
    const auto tick = std::chrono::duration_cast<std::chrono::steady_clock::duration>(std::chrono::duration<double>(1.0 / 60));
    const auto notch = std::chrono::duration_cast<std::chrono::steady_clock::duration>(std::chrono::duration<double>(notchSeconds));
    auto nextNotch = start + notch, lastFrame = start - tick;
    uint64_t drawnGeneration = View::displayGeneration();
    double cpu = threadCpuMs();
    // Moved by the wheel (the window's path): the strip re-bases its offset as its window of pages
    // slides, so the offset is moved, never set.
    while (!strip.atEnd()) {
        ++w.frames;
        const auto now = std::chrono::steady_clock::now();
        if (byNotches) {
            // Woken by the next notch, or by a frame owed to a change that came too soon after the last
            // frame (the display's clock draws at most one a refresh); the run loop's work done meanwhile.
            due = View::displayGeneration() != drawnGeneration ? std::min(nextNotch, std::max(lastFrame + tick, now)) : nextNotch;
        } else {
            due = std::max(due + tick, now);
        }
        const double wait = std::max(0.0, std::chrono::duration<double>(due - now).count());
        if (byNotches)
            RunLoop::main().runUntil(
                [&] {
                    const auto at = std::chrono::steady_clock::now();
                    return at >= due || (View::displayGeneration() != drawnGeneration && at >= lastFrame + tick);
                },
                wait);
        else
            RunLoop::main().runUntil(nullptr, wait);
        RunLoop::main().runPending();
        const double afterLoop = threadCpuMs();
        const auto woke = std::chrono::steady_clock::now();
        const double t = std::chrono::duration<double>(woke - start).count();
        if (!byNotches) {
            sv.scrollByWheel(Point(0, speed * (t - movedAt)));
            movedAt = t;
        } else if (woke >= nextNotch) {
            // One notch an event, as the window takes them; one missed while the thread was busy comes now.
            sv.scrollByWheel(Point(0, notchPoints));
            nextNotch += notch;
        }
        RunLoop::main().runPending();
        const double afterMove = threadCpuMs();
        if (!byNotches || (View::displayGeneration() != drawnGeneration && woke >= lastFrame + tick)) {
            surface.draw();
            lastFrame = woke;
            drawnGeneration = View::displayGeneration();
        }
        const double afterDraw = threadCpuMs();
        w.loop.push_back(afterLoop - cpu);
        w.move.push_back(afterMove - afterLoop);
        w.draw.push_back(afterDraw - afterMove);
        w.total.push_back(afterDraw - cpu);
        // Outside the timed interval and the process's CPU: what the frame showed, the resident memory, and
        // the least scrolled frame of the same pages, paired with the frame when both drew.
        const double beforeAside = threadCpuMs();
        if (strip.placeholdersOnScreen() > 0) ++w.withPlaceholder;
        if (w.frames % 6 == 0) {
            rssPeak = std::max(rssPeak, kuvbench::statusKb("VmRSS:"));
            anonPeak = std::max(anonPeak, kuvbench::statusKb("RssAnon:"));
        }
        const auto onScreen = strip.picturesOnScreen();
        const double leastMs = least.frame(onScreen), withBarMs = leastWithBar.frame(onScreen);
        w.leastFramesMs += leastMs;
        if (surface.framesDrawn() > drawnSoFar && leastMs > 0 && afterDraw - afterMove > 0) {
            w.drawn.push_back(afterDraw - afterMove);
            w.least.push_back(leastMs);
            w.ratios.push_back((afterDraw - afterMove) / leastMs);
            if (withBarMs > 0) {
                w.leastBar.push_back(withBarMs);
                w.ratiosBar.push_back((afterDraw - afterMove) / withBarMs);
            }
        }
        for (const auto& [p, size] : strip.drawnSizesOnScreen()) shown.emplace(p, size);
        // A frame drawn right after a page's picture came (handed over in its run loop, on screen or not): the
        // frame's first look at the picture.
        std::vector<int> withPictures = strip.pagesWithPictures();
        std::sort(withPictures.begin(), withPictures.end());
        const bool pictureCame = !std::includes(hadPictures.begin(), hadPictures.end(), withPictures.begin(), withPictures.end());
        hadPictures = std::move(withPictures);
        if (pictureCame && surface.framesDrawn() > drawnSoFar) w.arrivalDraws.push_back(afterDraw - afterMove);
        drawnSoFar = surface.framesDrawn();
        cpu = threadCpuMs();
        asideMs += cpu - beforeAside;
    }
    w.drawnMostly = surface.framesDrawnMostly() - drawnMostlyBefore;
    w.framesDrawnCount = surface.framesDrawn() - framesDrawnBefore;
    w.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    w.processCpu = processCpuSeconds() - processCpuBefore - asideMs / 1e3;
    w.servingCpu = gService->servingCpuSeconds() - servingBefore;
    w.loaderCpu = threadsCpuSeconds("page-loader") - loaderBefore;
    w.loadAfter = loadAverage();
    w.threadsMade = PageDownloadManager::startedLoadThreads() - threadsBefore;
    rssPeak = std::max(rssPeak, kuvbench::statusKb("VmRSS:"));
    anonPeak = std::max(anonPeak, kuvbench::statusKb("RssAnon:"));
    w.peakDecoded = double(PageDownloadManager::peakDecodedBytes());
    w.growth = double(rssPeak - rssBefore) * 1024.0;
    w.anonGrowth = double(anonPeak - anonBefore) * 1024.0;
    const double frameCanvas = double(gSurfaceWidth) * gSurfaceHeight;
    w.drawnShare = w.frames ? double(surface.canvas().pixelsDrawn() - pixelsDrawnBefore) / frameCanvas / w.frames : 0.0;
    w.copiedShare = w.frames ? double(surface.canvas().pixelsCopied() - pixelsCopiedBefore) / frameCanvas / w.frames : 0.0;
    // The floor's decode: the pages the walk showed and had to decode, at the drawn width.
    for (int p : decodedBefore) shown.erase(p);
    w.decodedByReader = PageDownloadManager::decodedPictures() - decodesBefore;
    waitForPoolIdle();
    BareDecode bare;
    for (const auto& [p, size] : shown)
        w.decodeMs += std::max(0.0, bare.decode(pictureOfPage(p), size.first, size.second));
    w.pagesDecodedBare = int(shown.size());
    return w;
}

// The strip read at a pace, `walks` times in the process (a reader opened, read to its end and closed each
// time), each walk's process CPU set against its own floor measured right after it: the median of the
// walks' ratios with their spread. The first walk's memory is a fresh process's; later walks start from a
// heap the first has warmed.
void stripWalks(benchmark::State& state, bool byNotches) {
    const int pages = int(state.range(0));
    const double pace = double(state.range(1));  // pages a second
    const int walks = int(state.range(2));
    std::vector<StripWalk> done;
    for (auto _ : state) {
        for (int i = 0; i < walks; ++i) {
            StripWalk w = walkStrip(pages, pace, byNotches);
            if (!w.ok) return skipNotOpened(state);
            done.push_back(std::move(w));
        }
        state.SetIterationTime(1);
    }
    char what[64];
    std::snprintf(what, sizeof what, "strip %d pages, %g pages/s%s", pages, pace, byNotches ? " by notches" : "");
    std::vector<double> total, loop, move, draw, walkRatios, frameRatios, drawn, leastFrames, barRatios, leastBar,
        loaderRatios;
    int frames = 0, withPlaceholder = 0;
    for (size_t i = 0; i < done.size(); ++i) {
        const StripWalk& w = done[i];
        total.insert(total.end(), w.total.begin(), w.total.end());
        loop.insert(loop.end(), w.loop.begin(), w.loop.end());
        move.insert(move.end(), w.move.begin(), w.move.end());
        draw.insert(draw.end(), w.draw.begin(), w.draw.end());
        frameRatios.insert(frameRatios.end(), w.ratios.begin(), w.ratios.end());
        drawn.insert(drawn.end(), w.drawn.begin(), w.drawn.end());
        leastFrames.insert(leastFrames.end(), w.least.begin(), w.least.end());
        barRatios.insert(barRatios.end(), w.ratiosBar.begin(), w.ratiosBar.end());
        leastBar.insert(leastBar.end(), w.leastBar.begin(), w.leastBar.end());
        frames += w.frames;
        withPlaceholder += w.withPlaceholder;
        walkRatios.push_back(w.againstFloor());
        std::printf("%-34s walk %zu: %d frames (%zu drawn, %d of them half the screen or more), p99 %.2f ms, placeholders %d, "
                    "loader threads made %d, dimming %.2f\n",
                    what, i + 1, w.frames, w.drawn.size(), w.drawnMostly, percentile(w.total, 0.99), w.withPlaceholder,
                    w.threadsMade, w.dimming);
        printAgainstFloor(w.processCpu, w.seconds, w.decodeMs, w.pagesDecodedBare, w.decodedByReader, w.leastFramesMs,
                          w.loadBefore, w.loadAfter, w.servingCpu);
        loaderRatios.push_back(w.decodeMs > 0 ? 1e3 * w.loaderCpu / w.decodeMs : 0.0);
    }
    const double p99 = percentile(total, 0.99);
    // Which frames make the tail: the parts of the intervals at or above the 99th percentile.
    double tailLoop = 0, tailMove = 0, tailDraw = 0;
    int tail = 0;
    for (size_t i = 0; i < total.size(); ++i)
        if (total[i] >= p99) {
            tailLoop += loop[i], tailMove += move[i], tailDraw += draw[i];
            ++tail;
        }
    std::printf("%-34s %5d frames in %zu walk(s)  main-thread CPU per frame interval median %5.2f ms  p99 %5.2f ms (aim <= 8)\n",
                what, frames, done.size(), percentile(total, 0.5), p99);
    std::printf("%-34s   the tail (%d intervals >= p99), mean: run loop %.2f ms, move and layout %.2f ms, draw %.2f ms; "
                "p99 of each: %.2f, %.2f, %.2f ms\n",
                "", tail, tail ? tailLoop / tail : 0, tail ? tailMove / tail : 0, tail ? tailDraw / tail : 0,
                percentile(loop, 0.99), percentile(move, 0.99), percentile(draw, 0.99));
    std::printf("%-34s   frames showing a placeholder %d of %d (%.1f %%)\n", "", withPlaceholder, frames,
                frames ? 100.0 * withPlaceholder / frames : 0.0);
    const Spread walk = spreadOf(walkRatios), loader = spreadOf(loaderRatios);
    std::printf("%-34s   the page loader's threads against the floor's decode of the same pages, median %.2f x (p10-p90 "
                "%.2f-%.2f; their fetch, hand-over and decode)\n",
                "", loader.median, loader.p10, loader.p90);
    std::vector<double> cpuShares;
    for (const auto& w : done) cpuShares.push_back(100.0 * w.processCpu / w.seconds);
    const Spread share = spreadOf(cpuShares);
    std::vector<double> perPage;
    for (const auto& w : done) perPage.push_back(w.cpuPerPageMs());
    const Spread page = spreadOf(perPage);
    std::printf("%-34s   client CPU against the floor, median of %zu walk(s) %.2f x (p10-p90 %.2f-%.2f; aim <= 1.5); "
                "process CPU median %.1f %% of a core (p10-p90 %.1f-%.1f); CPU a page median %.1f ms (p10-p90 %.1f-%.1f) "
                "at %.2f pages/s; frames drawn %.1f a second (the CPU a page leaves out the in-process service's serving)\n",
                "", walk.n, walk.median, walk.p10, walk.p90, share.median, share.p10, share.p90, page.median, page.p10,
                page.p90, done[0].pagesPerSecond, done[0].seconds > 0 ? double(done[0].framesDrawnCount) / done[0].seconds : 0.0);
    // The main thread's draw and whole interval per frame, mean of each walk: the frames drawn whole count
    // here, where the median frame above does not show them.
    std::vector<double> drawMeans, intervalMeans, loopMeans, moveMeans;
    auto mean = [](const std::vector<double>& v) { return std::accumulate(v.begin(), v.end(), 0.0) / double(v.size()); };
    for (const auto& w : done) {
        if (w.draw.empty()) continue;
        drawMeans.push_back(mean(w.draw));
        intervalMeans.push_back(mean(w.total));
        loopMeans.push_back(mean(w.loop));
        moveMeans.push_back(mean(w.move));
    }
    std::vector<double> arrivals;
    for (const auto& w : done) arrivals.insert(arrivals.end(), w.arrivalDraws.begin(), w.arrivalDraws.end());
    const Spread arrival = spreadOf(arrivals);
    std::printf("%-34s   a frame drawn right after a page's picture came: its draw median %.3f ms (p10-p90 %.3f-%.3f) over %zu\n", "",
                arrival.median, arrival.p10, arrival.p90, arrival.n);
    const Spread drawMean = spreadOf(drawMeans), intervalMean = spreadOf(intervalMeans);
    const Spread loopMean = spreadOf(loopMeans), moveMean = spreadOf(moveMeans);
    std::printf("%-34s   main-thread CPU per frame, mean of each walk: draw median %.3f ms (p10-p90 %.3f-%.3f), run loop "
                "%.3f ms (%.3f-%.3f), move %.3f ms (%.3f-%.3f), whole interval %.3f ms (%.3f-%.3f)\n",
                "", drawMean.median, drawMean.p10, drawMean.p90, loopMean.median, loopMean.p10, loopMean.p90,
                moveMean.median, moveMean.p10, moveMean.p90, intervalMean.median, intervalMean.p10, intervalMean.p90);
    const Spread frame = spreadOf(frameRatios);
    std::printf("%-34s   a drawn frame against the least scrolled frame of the same pages, median of %zu pairs %.2f x "
                "(p10-p90 %.2f-%.2f; aim <= 2): drawn %.3f ms, least %.3f ms (medians); per frame %.0f %% of the surface "
                "drawn, %.0f %% copied\n",
                "", frame.n, frame.median, frame.p10, frame.p90, percentile(drawn, 0.5), percentile(leastFrames, 0.5),
                100.0 * done[0].drawnShare, 100.0 * done[0].copiedShare);
    const Spread bar = spreadOf(barRatios);
    std::printf("%-34s   the same against the least scrolled frame with the comment bar's least (the strip under it and "
                "where the move took its pixels painted again, the bar kept as a picture laid over): median of %zu pairs "
                "%.2f x (p10-p90 %.2f-%.2f), least %.3f ms\n",
                "", bar.n, bar.median, bar.p10, bar.p90, percentile(leastBar, 0.5));
    state.counters["draw_x_least_with_bar"] = bar.median;
    const StripWalk& first = done[0];
    const double ratio = first.peakDecoded > 0 ? first.anonGrowth / first.peakDecoded : 0.0;
    std::printf("%-34s   resident growth at its peak (first walk): anonymous %.1f MB = %.2f x the peak decoded bytes (%.1f MB; "
                "aim <= 2); all resident memory, file-backed pages too, %.1f MB%s\n",
                "", first.anonGrowth / 1e6, ratio, first.peakDecoded / 1e6, first.growth / 1e6,
                gStripsOpened > int(done.size()) ? "  (after another strip in this process: the heap was warm)" : "");
    state.counters["p99_ms"] = p99;
    state.counters["placeholder_frames"] = withPlaceholder;
    state.counters["process_cpu"] = share.median / 100;
    state.counters["cpu_x_floor"] = walk.median;
    state.counters["draw_x_least"] = frame.median;
    state.counters["anon_growth_x_decoded"] = ratio;
}

void BM_StripAtPace(benchmark::State& state) { stripWalks(state, false); }

// The window's reference: the strip moved as the window's walk moves it (read_window.sh), by the wheel's
// notches of DesktopWindow::kPointsPerWheelNotch at their pace (whole milliseconds apart, as xdotool
// spaces them), each taken as an event, and a frame drawn when the screen changed, at most one a
// display refresh (as GTK's frame clock draws them): at 3 pages a second a frame a notch (about 24 a
// second), at 10 the notches outrun the display. The draw and the floor are as in StripAtPace.
void BM_StripByNotches(benchmark::State& state) { stripWalks(state, true); }

// What holds the process's memory at a moment: anonymous resident memory, the heap (glibc's own counts:
// bytes in use, free but kept, in mappings of their own), the pool's spare page buffers, the decoded
// page bytes alive and the picture cache's bytes.
struct MemoryLook {
    long anonKb = 0;
    size_t heapInUse = 0, heapFree = 0, heapMapped = 0, spares = 0, pictureCache = 0;
    int64_t decoded = 0;
    static MemoryLook now() {
        MemoryLook m;
        m.anonKb = kuvbench::statusKb("RssAnon:");
        const struct mallinfo2 mi = mallinfo2();
        m.heapInUse = mi.uordblks;
        m.heapFree = mi.fordblks;
        m.heapMapped = mi.hblkhd;
        m.spares = pixelbuffers::spareBytes();
        m.decoded = PageDownloadManager::liveDecodedBytes();
        m.pictureCache = ImageDownloader::shared()->memoryCacheBytes();
        return m;
    }
    std::string againstText(const MemoryLook& was) const {
        char text[256];
        std::snprintf(text, sizeof text,
                      "anon %+.1f MB (heap in use %+.1f, free in the heap %+.1f, own mappings %+.1f; spare page "
                      "buffers %.1f, decoded pages %.1f, picture cache %.1f MB)",
                      (anonKb - was.anonKb) / 1024.0, (double(heapInUse) - double(was.heapInUse)) / 1e6,
                      (double(heapFree) - double(was.heapFree)) / 1e6, (double(heapMapped) - double(was.heapMapped)) / 1e6,
                      double(spares) / 1e6, double(decoded) / 1e6, double(pictureCache) / 1e6);
        return text;
    }
};

// The memory a closed reader leaves behind: anonymous resident memory before the strip opens, at its
// peak while it is read at 10 pages a second to its end, just after it closes and once the moment in
// which the client gives the reader's memory back has passed (aim: within 15 MB of before). Opened and
// closed twice in the process: what the first opening makes for good (the application's objects, fonts,
// caches) shows as the first round's rest that the second does not add to.
void BM_ReaderClosed(benchmark::State& state) {
    const int pages = int(state.range(0));
    RunLoop::main().runUntil([] { return false; }, 0.5);
    // The text stack used once (the fonts found and loaded, their glyphs and shaping caches), as the client's
    // first screen uses it long before any reader opens: made for good in a fresh process, counted apart.
    const MemoryLook fresh = MemoryLook::now();
    {
        Window::resetAll();
        auto window = Window::create();
        auto label = Label::create(Rect(10, 10, 300, 40));
        label->setText("第1话 相遇 Chapter 1 · 0123456789");
        window->addSubview(label);
        window->makeKeyAndVisible();
        FrameSurface surface;
        surface.draw();
        label->removeFromSuperview();
        window.reset();
        Window::resetAll();
        RunLoop::main().runPending();
    }
    const MemoryLook first = MemoryLook::now();
    std::printf("%-34s the text stack's first use in this process: %s\n", "", first.againstText(fresh).c_str());
    double leftFirst = 0, leftSecond = 0;
    for (auto _ : state) {
        for (int round = 1; round <= 2; ++round) {
            const MemoryLook before = MemoryLook::now();
            long anonPeak = before.anonKb;
            const int64_t giveBacksBefore = PageDownloadManager::memoryGiveBacks();
            {
                OpenStrip strip(pages);
                if (!strip.ok() || !strip.settle()) return skipNotOpened(state);
                FrameSurface surface;
                auto& sv = strip.scroll();
                const double step = 10 * sv.bounds().width() * kuvbench::kPageHeight / kuvbench::kPageWidth / 60;
                while (!strip.atEnd()) {
                    RunLoop::main().runUntil([] { return false; }, 1.0 / 60);
                    sv.scrollByWheel(Point(0, step));
                    RunLoop::main().runPending();
                    surface.draw();
                    anonPeak = std::max(anonPeak, kuvbench::statusKb("RssAnon:"));
                }
            }
            RunLoop::main().runPending();
            const MemoryLook closed = MemoryLook::now();
            RunLoop::main().runUntil([] { return false; }, 2.5);
            const MemoryLook after = MemoryLook::now();
            const std::string name = "strip " + std::to_string(pages) + " pages, closed " + (round == 1 ? "(1st)" : "(2nd)");
            std::printf("%-34s anonymous resident memory before %.1f MB; peak %+.1f MB; just closed %s\n", name.c_str(),
                        before.anonKb / 1024.0, (anonPeak - before.anonKb) / 1024.0, closed.againstText(before).c_str());
            std::printf("%-34s %.1f s later %s; memory given back %lld time(s)\n", "", 2.5, after.againstText(before).c_str(),
                        static_cast<long long>(PageDownloadManager::memoryGiveBacks() - giveBacksBefore));
            (round == 1 ? leftFirst : leftSecond) = (after.anonKb - first.anonKb) / 1024.0;
        }
        state.SetIterationTime(1);
    }
    std::printf("%-34s left against before the first opening: %+.1f MB after the first close, %+.1f MB after the "
                "second (aim <= 15, the second adding nothing)\n",
                "", leftFirst, leftSecond);
    state.counters["anon_left_mb"] = leftFirst;
    state.counters["anon_left_second_mb"] = leftSecond;
}

// ---- The paged reader ----

// The paged reader without the history record, the guide and the turn to landscape.
class BenchPagedReader : public ReadHomePageController2 {
public:
    void waitRoading() override {}
    void showGuideView() override {}
    void swtichScreenToLandscape() override {}
};

// The window with the paged reader open at the first page of the chapter of `pages` pages, its tool bars
// hidden as a person reading has them.
class OpenPages : public OpenReader<BenchPagedReader> {
public:
    explicit OpenPages(int pages) : OpenReader(pages) {
        ok_ = RunLoop::main().runUntil([&] { return currentPicture() != nullptr; }, 30);
        reader_->showMenuView(true);
        RunLoop::main().runUntil([] { return false; }, 0.5);
    }
    int64_t page() const { return reader_->currentPageIndex(); }
    ImagePtr currentPicture() const {
        auto v = reader_->comicViewManager() ? reader_->comicViewManager()->pageViewAt(reader_->currentPageIndex()) : nullptr;
        return v && v->imageView() ? v->imageView()->image() : nullptr;
    }
    // A tap on the page's right side: the page view asks the pager for the next page, which slides to it.
    void turn() { reader_->comicViewManager()->turnToNextPage("right"); }
    // The pictures of the pages on screen and where they show (screen points): the page and, during a
    // slide, the one coming in beside it.
    std::vector<std::pair<ImagePtr, Rect>> picturesOnScreen() const {
        std::vector<std::pair<ImagePtr, Rect>> out;
        auto manager = reader_->comicViewManager();
        if (!manager) return out;
        const Rect screen = Screen::mainScreen().bounds();
        const int64_t at = reader_->currentPageIndex();
        for (int64_t k = std::max<int64_t>(0, at - 1); k <= at + 1; ++k) {
            auto v = manager->pageViewAt(k);
            if (!v || !v->imageView() || !v->imageView()->image()) continue;
            const Rect r = v->imageView()->convertRect_toView(v->imageView()->bounds(), nullptr);
            if (r.maxX() <= screen.minX() || r.minX() >= screen.maxX()) continue;
            out.emplace_back(v->imageView()->image(), r);
        }
        return out;
    }
    // What stands over the page as it slides, each as a picture made once and where it shows: the comment
    // toggle and the status line (the comment bar's, as the strip's walk takes it).
    std::vector<std::pair<ImagePtr, Rect>> overlays() const {
        std::vector<std::pair<ImagePtr, Rect>> out;
        auto menu = reader_->comicViewManager() ? reader_->comicViewManager()->tucaoMenuView() : nullptr;
        if (!menu || menu->isHidden() || !menu->superview()) return out;
        RenderOptions options;
        options.scale = gScale;
        options.background = Color::clear();
        for (const std::shared_ptr<View>& v : {std::shared_ptr<View>(menu->tucaoBtnView()), menu->tucaoMesView()})
            if (v && !v->isHidden() && v->alpha() > 0)
                out.emplace_back(Renderer::render(*v, options), v->convertRect_toView(v->bounds(), nullptr));
        return out;
    }
    bool sliding() const {
        auto sv = reader_->comicViewManager() ? reader_->comicViewManager()->scrollView() : nullptr;
        return sv && (sv->isDecelerating() || sv->isScrollAnimating());
    }

};

// The paged reader read at a pace: a frame due every 1/60 s on the real-time clock as in the strip's walk,
// a turn as a tap on the page's right side makes it every 1/pace s, for the chapter's pages. Counted: the process's CPU
// over the walk and per page turned, against the least a page needs: the bare decode of its picture at
// the width the screen draws it and one paint of that picture one to one (measured apart for the same
// pages, kept out of the process's CPU); the frames drawn during a turn's slide and while standing after
// it; the frames whose current page is still a placeholder.
void pagesWalk(benchmark::State& state, bool byClicks) {
    const int pages = int(state.range(0));
    const double pace = double(state.range(1));
    OpenPages reader(pages);
    if (!reader.ok()) return skipNotOpened(state);
    // The opening's own work on the workers (its loading frames, read once a reader opens) ends first, as
    // in the strip's walk: it is no page's.
    waitForPoolIdle();
    RunLoop::main().runPending();
    FrameSurface surface;
    surface.draw();
    RunLoop::main().runUntil([] { return false; }, 0.3);
    surface.draw();
    int frames = 0, drawnSliding = 0, drawnStanding = 0, withPlaceholder = 0, turns = 0;
    // The least frame of the same pictures on screen at each frame drawn, measured aside (out of the
    // process's CPU): a slide's frames move the page sideways and paint the band that came into sight.
    LeastScrolledFrame leastFrame;
    leastFrame.setDimming(reader.dimming());
    for (auto& [picture, at] : reader.overlays()) leastFrame.addOverlay(picture, at);
    leastFrame.frame(reader.picturesOnScreen());
    double leastFramesMs = 0, asideMs = 0;
    // Per frame drawn in a slide, paired: the client's draw and the least frame of the same pictures.
    std::vector<double> drawnFrames, leastFrames, frameRatios;
    const int64_t pixelsDrawnBefore = surface.canvas().pixelsDrawn(), pixelsCopiedBefore = surface.canvas().pixelsCopied();
    const int framesDrawnBefore = surface.framesDrawn();
    const int64_t firstPage = reader.page();
    const int64_t decodesBefore = PageDownloadManager::decodedPictures();
    const double loadBefore = loadAverage();
    const double processCpuBefore = processCpuSeconds(), servingBefore = gService->servingCpuSeconds();
    const auto start = std::chrono::steady_clock::now();
    const auto tick = std::chrono::duration_cast<std::chrono::steady_clock::duration>(std::chrono::duration<double>(1.0 / 60));
    auto lastFrame = start - tick;
    uint64_t drawnGeneration = View::displayGeneration();
    for (auto _ : state) {
        auto due = start;
        double nextTurn = 0;
        // Turned to the last page, then a turn's time standing on it.
        double endAt = -1;
        while (true) {
            const auto now = std::chrono::steady_clock::now();
            const double t = std::chrono::duration<double>(now - start).count();
            // Turns that no longer move the reader (a slide that never settles) end the walk all the same.
            if ((endAt >= 0 && t >= endAt) || t > double(pages) / pace + 10) break;
            ++frames;
            if (byClicks) {
                // Woken by the next click (or the walk's end), or by a frame owed to a change, at most one a
                // display refresh; the run loop's work done meanwhile.
                const auto nextAt = start + std::chrono::duration_cast<std::chrono::steady_clock::duration>(
                                                std::chrono::duration<double>(endAt >= 0 ? endAt : nextTurn));
                due = View::displayGeneration() != drawnGeneration || reader.sliding() ? std::min(nextAt, std::max(lastFrame + tick, now))
                                                                                        : nextAt;
            } else {
                due = std::max(due + tick, now);
            }
            // A slide that ends while the loop runs still owes the frame that shows where it ended.
            const bool slidingBefore = reader.sliding();
            RunLoop::main().runUntil(
                [&] {
                    const auto at = std::chrono::steady_clock::now();
                    return at >= due || (byClicks && View::displayGeneration() != drawnGeneration && at >= lastFrame + tick);
                },
                std::max(0.0, std::chrono::duration<double>(due - now).count()));
            RunLoop::main().runPending();
            const double at = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
            bool turning = false;
            if (endAt < 0 && at >= nextTurn) {
                if (reader.page() >= pages - 1) {
                    endAt = at + 1 / pace;
                } else {
                    reader.turn();
                    turning = true;
                    ++turns;
                    nextTurn += 1 / pace;
                }
            }
            RunLoop::main().runPending();
            const bool sliding = turning || slidingBefore || reader.sliding();
            const int before = surface.framesDrawn();
            const auto woke = std::chrono::steady_clock::now();
            double drawnMs = 0;
            if (!byClicks || (View::displayGeneration() != drawnGeneration && woke >= lastFrame + tick)) {
                drawnMs = surface.draw().second;
                lastFrame = woke;
                drawnGeneration = View::displayGeneration();
            }
            if (surface.framesDrawn() > before) {
                ++(sliding ? drawnSliding : drawnStanding);
                const double aside = threadCpuMs();
                const double leastMs = leastFrame.frame(reader.picturesOnScreen());
                leastFramesMs += leastMs;
                if (sliding && leastMs > 0 && drawnMs > 0) {
                    drawnFrames.push_back(drawnMs);
                    leastFrames.push_back(leastMs);
                    frameRatios.push_back(drawnMs / leastMs);
                }
                asideMs += threadCpuMs() - aside;
            }
            if (!reader.currentPicture()) ++withPlaceholder;
        }
        state.SetIterationTime(1);
    }
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    const double processCpu = processCpuSeconds() - processCpuBefore - asideMs / 1e3;
    const int64_t turned = reader.page() - firstPage;
    const double loadAfter = loadAverage();
    // The least a page needs, for the same pages (the floor): its picture decoded at the drawn width by
    // libwebp alone, single-threaded, on the thread's clock, and painted once one to one.
    const int width = PageDownloadManager::pagePixelWidth();
    LeastDraw least;
    const Rect screen = Screen::mainScreen().bounds();
    std::vector<double> decodes, paints;
    const int64_t decodedByReader = PageDownloadManager::decodedPictures() - decodesBefore;
    waitForPoolIdle();
    BareDecode bare;
    for (int64_t p = firstPage + 1; p <= reader.page(); ++p) {
        const std::string& encoded = pictureOfPage(p);
        const double ms = bare.decode(encoded, width);
        if (ms < 0) continue;
        decodes.push_back(ms);
        ImagePtr picture = Image::decodeWebPFitting(std::make_shared<const std::string>(encoded), width, [] { return false; });
        if (!picture) continue;
        const double h = screen.width() * picture->pixelHeight() / std::max(1, picture->pixelWidth());
        paints.push_back(least.draw({{picture, Rect(0, (screen.height() - h) / 2, screen.width(), h)}}, reader.dimming()));
    }
    double decodedMs = 0, paintedMs = 0;
    for (double d : decodes) decodedMs += d;
    for (double d : paints) paintedMs += d;
    // The in-process service's serving is left out of the ratios: the window's client is served by a process
    // of its own.
    const double serving = gService->servingCpuSeconds() - servingBefore;
    const double perPage = turned > 0 ? 1e3 * (processCpu - serving) / double(turned) : 0;
    // A turn that slides shows its page through the slide's frames, whose least the walk measured; one
    // paint of the page is the least only where nothing slid.
    const double framesMs = leastFramesMs > 0 ? leastFramesMs : paintedMs;
    const double leastPerPage =
        decodes.empty() ? 0 : decodedMs / double(decodes.size()) + framesMs / double(std::max<int64_t>(1, turned));
    char what[64];
    std::snprintf(what, sizeof what, "pages %d pages, %g pages/s%s", pages, pace, byClicks ? " by clicks" : "");
    std::printf("%-34s %5d frames, %d turns, %lld pages turned; process CPU %.1f %% of a core over %.1f s (aim <= 10 %%), "
                "client %.1f ms a page = %.2f x the floor a page (%.1f ms: decoded at %d pixels %.1f ms, painted once %.2f ms, "
                "the least frames of a turn's slide %.2f ms)\n",
                what, frames, turns, static_cast<long long>(turned), 100.0 * processCpu / seconds, seconds, perPage,
                leastPerPage > 0 ? perPage / leastPerPage : 0.0, leastPerPage, width, percentile(decodes, 0.5),
                percentile(paints, 0.5), turned > 0 ? leastFramesMs / double(turned) : 0.0);
    std::printf("%-34s   frames drawn at a turn or in its slide %d, while standing %d (aim: 0); frames showing a placeholder %d\n", "",
                drawnSliding, drawnStanding, withPlaceholder);
    const Spread frame = spreadOf(frameRatios);
    const double framesCounted = std::max(1, surface.framesDrawn() - framesDrawnBefore);
    const double frameCanvas = double(gSurfaceWidth) * gSurfaceHeight;
    std::printf("%-34s   a slide's drawn frame against the least frame of the same pictures, median of %zu pairs %.2f x "
                "(p10-p90 %.2f-%.2f): drawn %.3f ms, least %.3f ms (medians); per frame drawn %.0f %% of the surface "
                "drawn, %.0f %% copied\n",
                "", frame.n, frame.median, frame.p10, frame.p90, percentile(drawnFrames, 0.5), percentile(leastFrames, 0.5),
                100.0 * double(surface.canvas().pixelsDrawn() - pixelsDrawnBefore) / frameCanvas / framesCounted,
                100.0 * double(surface.canvas().pixelsCopied() - pixelsCopiedBefore) / frameCanvas / framesCounted);
    std::printf("%-34s   client CPU a page %.1f ms (the in-process service's serving, %.1f ms a page, left out)\n", "",
                turned > 0 ? 1e3 * (processCpu - serving) / double(turned) : 0.0, turned > 0 ? 1e3 * serving / double(turned) : 0.0);
    printAgainstFloor(processCpu, seconds, decodedMs, int(decodes.size()), decodedByReader, framesMs, loadBefore, loadAfter,
                      serving);
    state.counters["process_cpu"] = processCpu / seconds;
    state.counters["cpu_x_least"] = leastPerPage > 0 ? perPage / leastPerPage : 0.0;
    state.counters["frames_drawn_standing"] = drawnStanding;
}

void BM_PagesAtPace(benchmark::State& state) { pagesWalk(state, false); }

// The window's reference for the paged reader (read_window.sh): the same turns, but the thread woken as the
// window's is, by the click and by a frame owed to a change (at most one a display refresh), where the walk
// above draws at every 60th of a second.
void BM_PagesByClicks(benchmark::State& state) { pagesWalk(state, true); }

// The decode alone, for the pictures served and the synthetic ones (the same when KUV_BENCH_PAGES is not
// set): each picture decoded by libwebp alone, single-threaded, on the thread's clock, at the width the
// readers decode pages at the screen's scale (PageDownloadManager::pagePixelWidth), the two sets
// alternated in each of five rounds; the median of the rounds' mean a page with its spread, and their ratio.
// What a page costs to decode is most of a reader's CPU a page, so references reading other pictures than
// the window's are told apart by it.
void BM_DecodeAlone(benchmark::State& state) {
    static const std::vector<std::string> synthetic = [] {
        std::vector<std::string> out;
        for (int p = 0; p < kPictures; ++p) out.push_back(kuvbench::makeComicPage(p));
        return out;
    }();
    const int width = PageDownloadManager::pagePixelWidth();
    BareDecode bare;
    auto meanMs = [&](const std::vector<std::string>& set) {
        double ms = 0;
        for (const auto& bytes : set) ms += std::max(0.0, bare.decode(bytes, width));
        return ms / double(set.size());
    };
    std::vector<double> served, made, ratios;
    for (auto _ : state) {
        for (int round = 0; round < 5; ++round) {
            served.push_back(meanMs(gPictures));
            made.push_back(meanMs(synthetic));
            ratios.push_back(made.back() / std::max(1e-9, served.back()));
        }
        state.SetIterationTime(1);
    }
    auto kbOf = [](const std::vector<std::string>& set) {
        double bytes = 0;
        for (const auto& b : set) bytes += double(b.size());
        return bytes / 1024.0 / double(set.size());
    };
    const Spread a = spreadOf(served), b = spreadOf(made), r = spreadOf(ratios);
    std::printf("%-34s decoded at %d pixels wide, single-threaded, a page: the pages served (%zu, %.0f KB each, %d x %d first) "
                "%.2f ms (p10-p90 %.2f-%.2f); the synthetic pages (%d, %.0f KB each, %d x %d) %.2f ms (%.2f-%.2f); synthetic "
                "against served %.2f x (%.2f-%.2f); load average %.1f\n",
                "decode alone", width, gPictures.size(), kbOf(gPictures), gPictureSizes[0].first, gPictureSizes[0].second,
                a.median, a.p10, a.p90, kPictures, kbOf(synthetic), kuvbench::kPageWidth, kuvbench::kPageHeight, b.median,
                b.p10, b.p90, r.median, r.p10, r.p90, loadAverage());
    state.counters["served_ms"] = a.median;
    state.counters["synthetic_ms"] = b.median;
}

// ---- The bookshelf tab ----

constexpr int kShelfComics = 600;

void fillShelf() {
    auto user = AppGlobalData::shareAppGlobalData()->user();
    user->setKey(kuvtest::loginKey("bench-key"));
    user->setUserId(std::string("1001"));
    AppGlobalData::shareAppGlobalData()->saveUser();
    DatabaseManager2::Bookshelf1List list;
    for (int i = 0; i < kShelfComics; ++i) {
        auto e = std::make_shared<Bookshelf1>();
        e->comicId = std::to_string(100000 + i);
        e->comicName = "漫画 " + e->comicId;
        e->authorName = "作者 " + std::to_string(i % 37);
        e->isCloud = "1";
        e->isHasUpdate = i % 3 == 0;
        e->latestReadChapterName = "第" + std::to_string(i % 90) + "话";
        e->latestUpdateChapterName = "第" + std::to_string(i % 90 + 1) + "话";
        e->userId = "1001";
        e->adddateTime = 1.6e9 + i;
        e->lastReadTime = 1.65e9 + i;
        e->updateTime = 1.7e9 + i;
        list.push_back(e);
    }
    PersistenceManager::sharePersistenceManagerObj()->databaseManager2()->inMainAddBookshelfWithBookshelfList(list);
    waitForPoolIdle();
    RunLoop::main().runPending();
    AppGlobalData::shareAppGlobalData()->bookshelfManager()->getAllBookshelfFromDB();
}

void BM_Bookshelf(benchmark::State& state) {
    const bool scrolling = state.range(0) != 0;
    Window::resetAll();
    auto app = AppDelegate::init();
    Application::sharedApplication().setDelegate(app);
    auto window = Window::create();
    auto tab = MyCollectionViewController::initWithTabIndex(0);
    window->setRootViewController(tab);
    window->makeKeyAndVisible();
    RunLoop::main().runUntil([] { return false; }, 0.5);
    auto table = tab->contentView->cvc->collectionTabelView;
    table->layoutIfNeeded();
    if (table->count() != kShelfComics) return state.SkipWithError("the shelf's rows are not there");
    FrameSurface surface;
    FrameTimes times;
    surface.draw();
    for (auto _ : state) {
        for (int i = 0; i < kStandingFrames; ++i) {
            if (scrolling) {
                const double y = table->contentOffset().y + kStepPoints;
                if (y + table->bounds().height() > table->contentSize().height) break;
                table->setContentOffset(Point(0, y));
            }
            RunLoop::main().runPending();
            times.add(surface.draw());
        }
        state.SetIterationTime(percentile(times.wall, 0.5) / 1e3);
    }
    times.report(state, scrolling ? "bookshelf 600 comics, scrolling" : "bookshelf 600 comics, standing");
    tab.reset();
    window.reset();
    Window::resetAll();
    Application::sharedApplication().setDelegate(nullptr);
    RunLoop::main().runPending();
}

// ---- A reader's opening: the mascot overlay ----

void BM_MascotOverlayShown(benchmark::State& state) {
    RunLoop::main().runUntil([] { return false; }, 0.2);
    std::vector<double> stallCpu, stallWall, playing;
    for (auto _ : state) {
        for (int round = 0; round < 5; ++round) {
            auto parent = View::create(Rect(0, 0, 320, 568));
            const auto wall0 = std::chrono::steady_clock::now();
            const double cpu0 = threadCpuMs();
            std::shared_ptr<const void> hold = holdMascotLoadingFrames();
            Utility::editLirraNiangLoadingViewInParent_andIsAdd(parent, true);
            stallCpu.push_back(threadCpuMs() - cpu0);
            stallWall.push_back(std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - wall0).count());
            std::shared_ptr<ImageView> mascot;
            if (auto overlay = parent->viewWithTag(Utility::kMascotLoadingViewTag))
                for (auto& v : overlay->subviews())
                    if (auto iv = std::dynamic_pointer_cast<ImageView>(v)) mascot = iv;
            if (!mascot || !RunLoop::main().runUntil([&] { return mascot->isAnimating(); }, 10)) {
                state.SkipWithError("the mascot did not play");
                return;
            }
            playing.push_back(std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - wall0).count());
            Utility::editLirraNiangLoadingViewInParent_andIsAdd(parent, false);
            mascot.reset();
            hold.reset();
            RunLoop::main().runUntil([] { return false; }, 0.2);
        }
        state.SetIterationTime(1);
    }
    auto median = [](std::vector<double> v) {
        std::sort(v.begin(), v.end());
        return v[v.size() / 2];
    };
    std::printf("%-34s main thread stalled at the opening (median of %zu): %.1f ms of CPU, %.1f ms of wall time "
                "(range %.1f-%.1f); the mascot playing %.1f ms after\n",
                "mascot overlay shown", stallCpu.size(), median(stallCpu), median(stallWall),
                *std::min_element(stallWall.begin(), stallWall.end()), *std::max_element(stallWall.begin(), stallWall.end()),
                median(playing));
    state.counters["stall_cpu_ms"] = median(stallCpu);
    state.counters["stall_wall_ms"] = median(stallWall);
    state.counters["playing_ms"] = median(playing);
}

BENCHMARK(BM_StripStanding)->Arg(40)->Arg(400)->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_StripScrolling)->Arg(40)->Arg(400)->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_StripAtPace)
    ->Args({40, 3, 5})
    ->Args({400, 3, 1})
    ->Args({40, 10, 5})
    ->Args({400, 10, 1})
    ->Args({400, 30, 1})
    ->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_StripByNotches)
    ->Args({40, 3, 5})
    ->Args({40, 10, 5})
    ->Iterations(1)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PagesAtPace)->Args({40, 3})->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PagesByClicks)->Args({40, 3})->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_DecodeAlone)->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ReaderClosed)->Arg(40)->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Bookshelf)->Arg(0)->Arg(1)->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_MascotOverlayShown)->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);

// The pictures of KUV_BENCH_PAGES (its *.webp files in the order of their names), their sizes read from
// their own headers, and the strip's average page aspect from them. False when none is there.
bool loadServedPages(const std::string& folder) {
    std::vector<std::filesystem::path> files;
    std::error_code error;
    for (const auto& entry : std::filesystem::directory_iterator(folder, error))
        if (entry.is_regular_file() && entry.path().extension() == ".webp") files.push_back(entry.path());
    std::sort(files.begin(), files.end());
    double aspects = 0;
    for (const auto& file : files) {
        std::ifstream in(file, std::ios::binary);
        std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        int width = 0, height = 0;
        if (!WebPGetInfo(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size(), &width, &height) || width <= 0) continue;
        gPictures.push_back(std::move(bytes));
        gPictureSizes.push_back({width, height});
        aspects += double(height) / width;
    }
    if (gPictures.empty()) return false;
    gPageAspect = aspects / double(gPictures.size());
    std::printf("the pages served: the %zu pictures of %s, in the order of their names (the first %d x %d; a page %.3f of "
                "its width tall on average)\n",
                gPictures.size(), folder.c_str(), gPictureSizes[0].first, gPictureSizes[0].second, gPageAspect);
    return true;
}

}  // namespace

int main(int argc, char** argv) {
    std::setvbuf(stdout, nullptr, _IOLBF, 0);  // each figure as soon as it is known (the walks are long)
    if (const char* scale = std::getenv("KUV_BENCH_SCALE"); scale && std::atof(scale) > 0) {
        gScale = std::atof(scale);
        const Rect screen = Screen::mainScreen().bounds();
        gSurfaceWidth = int(std::lround(screen.width() * gScale));
        gSurfaceHeight = int(std::lround(screen.height() * gScale));
        Screen::mainScreen().setScale(gScale);
        std::printf("the screen's scale %.3f: frames of %d x %d pixels\n", gScale, gSurfaceWidth, gSurfaceHeight);
    }
    kuvbench::ClientSandbox sandbox("frame-bench");
    if (!sandbox.ok()) return 1;
    if (const char* folder = std::getenv("KUV_BENCH_PAGES"); folder && *folder) {
        if (!loadServedPages(folder)) {
            std::fprintf(stderr, "bench_frame: no WebP page pictures in %s\n", folder);
            return 1;
        }
    } else {
        for (int p = 0; p < kPictures; ++p) gPictures.push_back(kuvbench::makeComicPage(p));
        gPictureSizes.assign(gPictures.size(), {kuvbench::kPageWidth, kuvbench::kPageHeight});
    }
    installService();
    kuvbench::connectClient(gService->baseURL());
    auto config = UserConfig::shareUserConfigInstance();
    config->setIsJuanZhiModel(true);
    config->setIsVerticalScreen(true);
    // The reader's dimming as the client's first launch sets it: the readers draw it over their pages.
    config->setLuminanceValue(0.2);
    AppGlobalData::shareAppGlobalData()->appStatus()->setShowComicGuideCount(3);
    fillShelf();
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    gService.reset();
    return 0;
}
