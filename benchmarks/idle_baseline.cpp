// The least GTK work a sliding banner needs, as a baseline for the idle book city (idle_window.sh):
// a window of the client's size and scale, drawn by GTK's Cairo renderer as the client's is, whose only
// change is a banner of the client's size sliding to its next picture every few seconds. Each frame of a
// slide hands GTK one new picture of the banner's area (two pictures made once at their drawn size,
// each painted moved by the slide's offset); the rest of the window is one picture made once and handed
// over unchanged, so GTK repaints only the banner. The slides go at the carousel's interval, length and
// easing. SIGUSR1 prints the frames drawn so far as the client does ("kuv: frames N drawn", then
// "kuv: texts end"), so the same script counts them. Ctrl+Q closes it as it closes the client's window
// (exit_window.sh's floor).
//
//   kuv-idle-baseline [banner's top in points (64)] [banner's height in points (160)] [seconds between slides (5)]
#include <glib-unix.h>
#include <gtk/gtk.h>
#ifdef GDK_WINDOWING_X11
#include <cairo-xlib.h>
#include <gdk/x11/gdkx.h>
#endif

#include <algorithm>
#include <cmath>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

namespace {

// The client's screen, in points, and its carousel's slide.
constexpr double kScreenWidth = 320, kScreenHeight = 568;
constexpr double kSlideSeconds = 0.3;
constexpr int kPictures = 3;
constexpr int kTitleBarAllowance = 48;

struct Baseline {
    GtkWidget* window = nullptr;
    GtkWidget* area = nullptr;
    double scale = 1;  // window pixels a point, as the client fits its window to the display
    double bannerTop = 64, bannerHeight = 160, interval = 5;
    std::vector<cairo_surface_t*> pictures;  // at the banner's drawn size
    int current = 0;
    gint64 slideStart = -1;  // frame clock's microseconds
    int offset = 0;          // pixels the banner has slid
    guint tick = 0;
    GskRenderNode* page = nullptr;    // the window but the banner, made once
    GskRenderNode* banner = nullptr;  // the banner as last drawn
    int bannerOffset = -1;
    unsigned long long frames = 0;
};

Baseline& baseline() {
    static Baseline b;
    return b;
}

// The pool of shared memory GTK copies each frame into for the X server, held as the client's window holds
// it (a small image in a pool made for a whole frame of the display): left empty, the pool is given back
// after each frame and mapped afresh at the next, which is not GTK's least work but a cost the client
// does not pay.
void holdSharedMemory(GdkDisplay* display) {
#ifdef GDK_WINDOWING_X11
    if (!GDK_IS_X11_DISPLAY(display)) return;
    Display* x = gdk_x11_display_get_xdisplay(display);
    const int screen = DefaultScreen(x);
    cairo_surface_t* shared = cairo_xlib_surface_create(x, RootWindow(x, screen), DefaultVisual(x, screen), 1, 1);
    GListModel* monitors = gdk_display_get_monitors(display);
    if (cairo_surface_status(shared) != CAIRO_STATUS_SUCCESS || !monitors || g_list_model_get_n_items(monitors) == 0) {
        cairo_surface_destroy(shared);
        return;
    }
    GdkMonitor* monitor = GDK_MONITOR(g_list_model_get_item(monitors, 0));
    GdkRectangle area;
    gdk_monitor_get_geometry(monitor, &area);
    const int density = std::max(1, gdk_monitor_get_scale_factor(monitor));
    g_object_unref(monitor);
    cairo_surface_t* frame = cairo_surface_create_similar_image(shared, CAIRO_FORMAT_ARGB32, std::max(1, area.width * density),
                                                                std::max(1, area.height * density));
    cairo_surface_create_similar_image(shared, CAIRO_FORMAT_ARGB32, 64, 64);  // held for the process's life
    cairo_surface_destroy(frame);
#else
    (void)display;
#endif
}

// The client's fitted scale (its window's fittedScale): the largest at which the screen fits the
// display's work area, floored to hundredths.
double fittedScale(GdkDisplay* display) {
    GListModel* monitors = gdk_display_get_monitors(display);
    if (!monitors || g_list_model_get_n_items(monitors) == 0) return 1;
    GdkMonitor* monitor = GDK_MONITOR(g_list_model_get_item(monitors, 0));
    GdkRectangle area;
    gdk_monitor_get_geometry(monitor, &area);
    g_object_unref(monitor);
    const double height = area.height - kTitleBarAllowance;
    const double scale = std::min(area.width / kScreenWidth, height / kScreenHeight);
    return scale > 0.25 ? std::floor(scale * 100) / 100 : 1;
}

graphene_rect_t bannerRect(const Baseline& b) {
    return GRAPHENE_RECT_INIT(0, float(std::round(b.bannerTop * b.scale)), float(std::round(kScreenWidth * b.scale)),
                              float(std::round(b.bannerHeight * b.scale)));
}

// Pictures with detail everywhere (their content costs nothing to paint, but none is blank).
void makePictures(Baseline& b) {
    const graphene_rect_t r = bannerRect(b);
    for (int i = 0; i < kPictures; ++i) {
        cairo_surface_t* s = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, int(r.size.width), int(r.size.height));
        cairo_t* cr = cairo_create(s);
        cairo_pattern_t* g = cairo_pattern_create_linear(0, 0, r.size.width, r.size.height);
        cairo_pattern_add_color_stop_rgb(g, 0, 0.2 + 0.3 * i, 0.4, 0.8 - 0.3 * i);
        cairo_pattern_add_color_stop_rgb(g, 1, 0.9, 0.7 - 0.2 * i, 0.3);
        cairo_set_source(cr, g);
        cairo_paint(cr);
        cairo_pattern_destroy(g);
        for (int k = 0; k < 40; ++k) {
            cairo_set_source_rgba(cr, (k % 3) / 2.0, (k % 5) / 4.0, (k % 7) / 6.0, 0.6);
            cairo_arc(cr, (k * 37 % 100) / 100.0 * r.size.width, (k * 53 % 100) / 100.0 * r.size.height, 8 + k % 20, 0, 2 * G_PI);
            cairo_fill(cr);
        }
        cairo_destroy(cr);
        b.pictures.push_back(s);
    }
}

// The window but the banner: white, with grey blocks where the client shows covers and texts.
GskRenderNode* makePage(int width, int height) {
    graphene_rect_t all = GRAPHENE_RECT_INIT(0, 0, float(width), float(height));
    GskRenderNode* node = gsk_cairo_node_new(&all);
    cairo_t* cr = gsk_cairo_node_get_draw_context(node);
    cairo_set_source_rgb(cr, 1, 1, 1);
    cairo_paint(cr);
    cairo_set_source_rgb(cr, 0.85, 0.85, 0.85);
    for (int y = height / 2; y + 140 < height; y += 180)
        for (int x = 12; x + 100 < width; x += 130) cairo_rectangle(cr, x, y, 100, 140);
    cairo_fill(cr);
    cairo_destroy(cr);
    return node;
}

// The banner's area with the shown picture slid `offset` pixels left and the next one after it.
GskRenderNode* makeBanner(const Baseline& b, int offset) {
    const graphene_rect_t r = bannerRect(b);
    GskRenderNode* node = gsk_cairo_node_new(&r);
    cairo_t* cr = gsk_cairo_node_get_draw_context(node);
    cairo_rectangle(cr, r.origin.x, r.origin.y, r.size.width, r.size.height);
    cairo_clip(cr);
    cairo_set_operator(cr, CAIRO_OPERATOR_SOURCE);
    const double x = r.origin.x - offset;
    cairo_set_source_surface(cr, b.pictures[size_t(b.current)], x, r.origin.y);
    cairo_paint(cr);
    if (offset > 0) {
        cairo_set_source_surface(cr, b.pictures[size_t((b.current + 1) % kPictures)], x + r.size.width, r.origin.y);
        cairo_paint(cr);
    }
    cairo_destroy(cr);
    return node;
}

void snapshotArea(GtkWidget* widget, GtkSnapshot* snapshot) {
    Baseline& b = baseline();
    const int width = gtk_widget_get_width(widget), height = gtk_widget_get_height(widget);
    if (width <= 0 || height <= 0) return;
    if (!b.page) b.page = makePage(width, height);
    if (b.pictures.empty()) makePictures(b);
    if (!b.banner || b.bannerOffset != b.offset) {
        if (b.banner) gsk_render_node_unref(b.banner);
        b.banner = makeBanner(b, b.offset);
        b.bannerOffset = b.offset;
        ++b.frames;
    }
    gtk_snapshot_append_node(snapshot, b.page);
    gtk_snapshot_append_node(snapshot, b.banner);
}

// A frame of the slide: the carousel's ease in and out over its length, then the next picture in place.
gboolean onTick(GtkWidget* widget, GdkFrameClock* clock, gpointer) {
    Baseline& b = baseline();
    const gint64 now = gdk_frame_clock_get_frame_time(clock);
    if (b.slideStart < 0) b.slideStart = now;
    const double t = std::min(1.0, double(now - b.slideStart) / (kSlideSeconds * 1e6));
    const double eased = t * t * (3 - 2 * t);
    const int width = int(bannerRect(b).size.width);
    b.offset = int(std::lround(eased * width));
    if (t >= 1) {
        b.current = (b.current + 1) % kPictures;
        b.offset = 0;
        b.slideStart = -1;
        b.tick = 0;
        gtk_widget_queue_draw(widget);
        return G_SOURCE_REMOVE;
    }
    if (b.offset != b.bannerOffset) gtk_widget_queue_draw(widget);
    return G_SOURCE_CONTINUE;
}

gboolean onSlideDue(gpointer) {
    Baseline& b = baseline();
    if (!b.tick) b.tick = gtk_widget_add_tick_callback(b.area, onTick, nullptr, nullptr);
    return G_SOURCE_CONTINUE;
}

gboolean onCountAsked(gpointer) {
    std::fprintf(stderr, "kuv: frames %llu drawn\nkuv: texts end\n", baseline().frames);
    std::fflush(stderr);
    return G_SOURCE_CONTINUE;
}

struct BaselineArea {
    GtkWidget parent;
};
struct BaselineAreaClass {
    GtkWidgetClass parent_class;
};
G_DEFINE_TYPE(BaselineArea, baseline_area, GTK_TYPE_WIDGET)
void baseline_area_init(BaselineArea*) {}
void baseline_area_class_init(BaselineAreaClass* c) { GTK_WIDGET_CLASS(c)->snapshot = snapshotArea; }

}  // namespace

int main(int argc, char** argv) {
    Baseline& b = baseline();
    if (argc > 1) b.bannerTop = std::atof(argv[1]);
    if (argc > 2) b.bannerHeight = std::atof(argv[2]);
    if (argc > 3) b.interval = std::atof(argv[3]);
    // The client's renderer, unless one is named.
    g_setenv("GSK_RENDERER", "cairo", FALSE);
    // As the client's window: the graphics driver's shader cache, whose thread of the least priority a
    // busy machine leaves unscheduled (and the process's end with it when that thread ends last), is off
    // while the display opens.
    const bool shaderCacheChosen = g_getenv("MESA_SHADER_CACHE_DISABLE") != nullptr;
    if (!shaderCacheChosen) g_setenv("MESA_SHADER_CACHE_DISABLE", "true", TRUE);
    // And as the client's window, the display opens without GL, so the graphics driver never loads.
    const char* renderer = g_getenv("GSK_RENDERER");
    const bool glKept = g_getenv("GDK_DEBUG") != nullptr || (renderer && std::strcmp(renderer, "cairo") != 0);
    if (!glKept) g_setenv("GDK_DEBUG", "gl-disable", TRUE);
    const bool opened = gtk_init_check();
    if (!glKept) g_unsetenv("GDK_DEBUG");
    if (!shaderCacheChosen) g_unsetenv("MESA_SHADER_CACHE_DISABLE");
    if (!opened) {
        std::fprintf(stderr, "kuv-idle-baseline: no display\n");
        return 1;
    }
    b.scale = fittedScale(gdk_display_get_default());
    holdSharedMemory(gdk_display_get_default());
    b.window = gtk_window_new();
    gtk_window_set_title(GTK_WINDOW(b.window), "idle baseline");
    gtk_window_set_default_size(GTK_WINDOW(b.window), int(std::lround(kScreenWidth * b.scale)),
                                int(std::lround(kScreenHeight * b.scale)));
    b.area = GTK_WIDGET(g_object_new(baseline_area_get_type(), nullptr));
    gtk_widget_set_hexpand(b.area, TRUE);
    gtk_widget_set_vexpand(b.area, TRUE);
    gtk_window_set_child(GTK_WINDOW(b.window), b.area);
    g_signal_connect(b.window, "close-request", G_CALLBACK(+[](GtkWindow*, gpointer) -> gboolean {
                         std::_Exit(0);  // the least end a window program can have
                     }),
                     nullptr);
    // Ctrl+W and Ctrl+Q close the window as the client's do (the exit benchmark's floor).
    GtkEventController* keys = gtk_event_controller_key_new();
    g_signal_connect(keys, "key-pressed",
                     G_CALLBACK(+[](GtkEventControllerKey*, guint keyval, guint, GdkModifierType modifiers, gpointer) -> gboolean {
                         if (!(modifiers & GDK_CONTROL_MASK) || (keyval != GDK_KEY_w && keyval != GDK_KEY_q)) return FALSE;
                         gtk_window_close(GTK_WINDOW(baseline().window));
                         return TRUE;
                     }),
                     nullptr);
    gtk_widget_add_controller(b.window, keys);
    g_unix_signal_add(SIGUSR1, onCountAsked, nullptr);
    g_timeout_add(guint(b.interval * 1000), onSlideDue, nullptr);
    gtk_window_present(GTK_WINDOW(b.window));
    for (;;) g_main_context_iteration(nullptr, TRUE);
}
