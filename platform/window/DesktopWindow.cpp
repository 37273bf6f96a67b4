#include "platform/window/DesktopWindow.h"
#include "platform/window/DesktopNotifications.h"

#include <cairo.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstring>
#include <cstdlib>
#include <functional>
#include <ctime>
#include <memory>
#include <vector>

#include "platform/foundation/Files.h"
#include "platform/foundation/Log.h"
#include "platform/foundation/ProgramExit.h"
#include "platform/foundation/RunLoop.h"
#include "platform/render/Renderer.h"
#include "platform/render/ScreenCanvas.h"
#include "platform/uikit/AlertView.h"
#include "platform/uikit/Application.h"
#include "platform/uikit/GraphicsContext.h"
#include "platform/uikit/ImagePicker.h"
#include "platform/uikit/PhotoLibrary.h"
#include "platform/uikit/Presentation.h"
#include "platform/uikit/Screen.h"
#include "platform/uikit/TextField.h"
#include "platform/uikit/View.h"
#include "platform/uikit/Window.h"
#include "platform/window/ScreenInput.h"
#include "platform/window/ScreenTiles.h"
#include "platform/window/TilePictures.h"
#include "platform/window/WebPageView.h"

// GTK last: the X11 headers it brings define macros (Bool, None, Status) that clash with our names.
#include <gtk/gtk.h>
#ifdef GDK_WINDOWING_X11
#include <gdk/x11/gdkx.h>
#include <cairo-xlib.h>
#include <X11/extensions/XInput2.h>
#endif

namespace platform {

namespace {

// Room kept for the window's title bar when the display cannot tell its work area.
constexpr int kTitleBarAllowance = 48;

struct State {
    GtkWidget* window = nullptr;
    GtkWidget* area = nullptr;
    GtkWidget* overlay = nullptr;  // the screen, with the web pages laid over it
    GtkIMContext* im = nullptr;
    double scale = 1;  // window pixels per point, fixed when the window opens
    bool quit = false;
    uint64_t drawnGeneration = ~uint64_t(0);
    // The screen as last drawn, in window pixels: a frame draws only the area that changed into it
    // (moving scrolled content by copying it), then makes anew the pictures of the tiles that area
    // reaches (ScreenTiles.h).
    ScreenCanvas canvas;
    ScreenTiles tiles;
    ScreenTiles reach;  // the tiles a frame may change, marked before it draws
    uint64_t framesDrawn = 0, tilesRenewed = 0;
    double paintingSeconds = 0, drawingSeconds = 0, paintBegan = -1;  // the main thread's CPU (frameCounts)
    bool firstFrameTold = false;  // the end of the launch's first frame, logged once (benchmarks/exit_window.sh)
    int givenUpInARow = 0;        // frames given up for input since the last one drawn (see snapshotScreen)
    TilePictures pictures;  // one per tile, or one of the whole screen, handed to GTK
    // A surface of the X display, whose similar images are shared memory with the display server, and a
    // small image held in the pool of shared memory a whole frame fits in. Each frame GTK copies what it
    // painted into shared memory for the server; a pool left empty is given back at once, so without
    // the hold every frame mapped fresh shared memory and faulted each of its pages in, which cost more
    // than all the drawing. Tiles are made there too (no zeroing, no fresh pages).
    cairo_surface_t* sharedMemory = nullptr;
    cairo_surface_t* sharedMemoryHold = nullptr;
    // Frames put straight on the window (putOnWindow): the window's X surface, and the one node GTK is
    // handed meanwhile, which stays the same (GTK then paints nothing of its own but what the display
    // asks again, from the screen's picture as it is).
    cairo_surface_t* windowSurface = nullptr;
    unsigned long windowId = 0;
    GskRenderNode* standing = nullptr;
    bool picturesStale = false;  // the tiles' pictures were left while frames went straight to the window
    bool redrawAll = true;  // the next frame draws everything (after input, a new size)
    std::vector<Rect> animatedArea;  // what the running animations swept at the last tick
    guint tick = 0;
    Point pointer{-1, -1};  // last pointer position in points
    Point dragStart;
    bool imFocused = false;
    bool imSettling = false;  // the input method is being told the editing ends: no focus changes meanwhile
    GtkEventController* keys = nullptr;  // the window's key controller
    ScreenInput input;
};

State& state() {
    static auto* s = new State();
    return *s;
}

// ---- One loop ------------------------------------------------------------------------------------------
//
// GTK's events and our run loop share the main thread through a GLib source: GLib's poll sleeps until
// a GTK event arrives, the next delayed task of the run loop falls due (the source's time-out), or
// another thread posts (RunLoop's wake handler wakes the GLib context). Making the run loop the outer
// loop would need it to wait on GLib's file descriptors; the source keeps RunLoop's own wait untouched,
// so headless runs and tests go on without GLib at all.
struct RunLoopSource {
    GSource base;
};

gboolean sourcePrepare(GSource*, gint* timeout) {
    double seconds = RunLoop::main().secondsUntilNextWork();
    if (seconds == 0) {
        *timeout = 0;
        return TRUE;
    }
    *timeout = seconds < 0 ? -1 : int(std::min(std::ceil(seconds * 1000), 3600.0 * 1000));
    return FALSE;
}

gboolean sourceCheck(GSource*) { return RunLoop::main().secondsUntilNextWork() == 0; }

void refresh();
void placeWebPages();
void settleInputMethod();

// The longest the run loop's tasks hold GTK's loop in one go: the launch queues some 30-60 ms of the
// main thread's work at once (several times that in wall time on a busy machine), and a key, a close or a
// stop is heard between two tasks once this is used, the rest running on the next turn. GTK's frame waits
// for the queue either way (it is drawn at a lower priority than this source's).
constexpr double kTurnSeconds = 0.008;

gboolean sourceDispatch(GSource*, GSourceFunc, gpointer) {
    RunLoop& loop = RunLoop::main();
    if (loop.takeStopRequest()) {
        state().quit = true;
        return G_SOURCE_CONTINUE;
    }
    loop.runTurn(kTurnSeconds);
    // A stop heard during the turn ends the loop on the next one, with no frame drawn for a window that
    // is about to go.
    if (!loop.stopPending()) refresh();
    return G_SOURCE_CONTINUE;
}

GSourceFuncs g_sourceFuncs = {sourcePrepare, sourceCheck, sourceDispatch, nullptr, nullptr, nullptr};

// ---- Drawing -------------------------------------------------------------------------------------------

gboolean onTick(GtkWidget*, GdkFrameClock*, gpointer) {
    State& s = state();
    // Animated values change without marking the screen: the area the animations sweep is drawn again,
    // and once more where one just ended (its last values).
    // Animations nobody sees (in a hidden screen, off the screen) ask for no frame.
    std::vector<Rect> area = Presentation::animatedScreenArea();
    for (const Rect& r : area) Presentation::markScreenArea(r);
    for (const Rect& r : s.animatedArea) Presentation::markScreenArea(r);
    s.animatedArea = std::move(area);
    if (View::displayGeneration() != s.drawnGeneration || s.redrawAll) gtk_widget_queue_draw(s.area);
    placeWebPages();
    if (Presentation::isAnimating()) return G_SOURCE_CONTINUE;
    s.tick = 0;
    return G_SOURCE_REMOVE;
}

// After the run loop or an input event did something: redraw when a view changed; keep the input
// method's focus with the text field being edited.
void refresh() {
    State& s = state();
    if (!s.area) return;
    // A screen turned by the system (a reader set landscape): the window turns with it.
    if (auto turned = s.input.followScreen())
        gtk_window_set_default_size(GTK_WINDOW(s.window), int(std::lround(turned->width * s.scale)),
                                    int(std::lround(turned->height * s.scale)));
    placeWebPages();
    if (View::displayGeneration() != s.drawnGeneration || s.redrawAll) gtk_widget_queue_draw(s.area);
    // Running animations draw a frame per tick of GTK's frame clock, and stop asking once they end.
    if (Presentation::isAnimating() && !s.tick) s.tick = gtk_widget_add_tick_callback(s.area, onTick, nullptr, nullptr);
    bool text = ScreenInput::textInputActive();
    if (text != s.imFocused && !s.imSettling) {
        if (text) {
            s.imFocused = true;
            // Keys go through the input method only while a field edits (see settleInputMethod).
            gtk_event_controller_key_set_im_context(GTK_EVENT_CONTROLLER_KEY(s.keys), s.im);
            gtk_im_context_focus_in(s.im);
        } else {
            settleInputMethod();
        }
    }
}

// The editing ends or a tap comes while it goes on: the input method ends its composition now, so what it
// commits lands in the field before the tap is handled (a button reading the field sees it, as a phone's
// tap sees the marked text), and what it drops does not linger to swallow later keys (Escape, Return).
// A field still editing after the tap has the input method again at the next refresh.
// With no field editing, keys reach the screens without passing the input method: one it kept would
// take keys meant for the screens (a compose or code-point entry begun where nothing is typed takes the
// next Escape to end itself, and the Escape never reaches the screen on top).
void settleInputMethod() {
    State& s = state();
    if (!s.imFocused || s.imSettling) return;
    s.imSettling = true;
    gtk_im_context_focus_out(s.im);
    gtk_im_context_reset(s.im);
    gtk_event_controller_key_set_im_context(GTK_EVENT_CONTROLLER_KEY(s.keys), nullptr);
    s.imSettling = false;
    s.imFocused = false;
}

// Where the screen sits in the drawing area: a scale and an offset that centres it.
void placement(int width, int height, double& scale, double& dx, double& dy) {
    Rect b = Screen::mainScreen().bounds();
    scale = std::min(width / b.width(), height / b.height());
    if (!(scale > 0) || !std::isfinite(scale)) scale = state().scale;
    dx = (width - b.width() * scale) / 2;
    dy = (height - b.height() * scale) / 2;
}

// Web pages follow their views: the run loop's work and input are what move or hide views.
void placeWebPages() {
    State& s = state();
    double scale, dx, dy;
    placement(gtk_widget_get_width(s.area), gtk_widget_get_height(s.area), scale, dx, dy);
    webpage::place(scale, dx, dy);
}

Point toScreen(double x, double y) {
    State& s = state();
    double scale, dx, dy;
    placement(gtk_widget_get_width(s.area), gtk_widget_get_height(s.area), scale, dx, dy);
    return {(x - dx) / scale, (y - dy) / scale};
}

// Where a frame can go straight to the window, the window's X surface (device scale the density) and the
// screen widget's place in it in points; else null. GTK's Cairo renderer makes a fresh cleared picture of
// the frame's changed box at every frame, paints the screen's picture into it and copies that into shared
// memory for the display server: three passes over every changed pixel (a scroll changes them all). The
// screen's picture lies in the display's shared memory, so the server can take the changed area from it
// itself. Only on X with GTK's Cairo renderer (whose frames keep no picture of their own that would go
// stale) and while no web page lies over the screen (GTK draws those over it).
cairo_surface_t* directTarget(GtkWidget* widget, int density, double& x, double& y) {
#ifdef GDK_WINDOWING_X11
    State& s = state();
    if (!s.sharedMemory) return nullptr;
    GtkNative* native = gtk_widget_get_native(widget);
    if (!native) return nullptr;
    GskRenderer* renderer = gtk_native_get_renderer(native);
    if (!renderer || !GSK_IS_CAIRO_RENDERER(renderer)) return nullptr;
    for (GtkWidget* c = gtk_widget_get_first_child(s.overlay); c; c = gtk_widget_get_next_sibling(c))
        if (c != s.area && gtk_widget_get_visible(c)) return nullptr;
    GdkSurface* surface = gtk_native_get_surface(native);
    if (!surface || !GDK_IS_X11_SURFACE(surface) || !gdk_surface_get_mapped(surface)) return nullptr;
    const ::Window id = gdk_x11_surface_get_xid(surface);
    const int width = std::max(1, gdk_surface_get_width(surface) * density);
    const int height = std::max(1, gdk_surface_get_height(surface) * density);
    if (s.windowSurface && s.windowId != id) {
        cairo_surface_destroy(s.windowSurface);
        s.windowSurface = nullptr;
    }
    if (!s.windowSurface) {
        Display* display = gdk_x11_display_get_xdisplay(gdk_surface_get_display(surface));
        XWindowAttributes a;
        if (!XGetWindowAttributes(display, id, &a)) return nullptr;
        cairo_surface_t* made = cairo_xlib_surface_create(display, id, a.visual, width, height);
        if (cairo_surface_status(made) != CAIRO_STATUS_SUCCESS) {
            cairo_surface_destroy(made);
            return nullptr;
        }
        s.windowSurface = made;
        s.windowId = id;
    } else if (cairo_xlib_surface_get_width(s.windowSurface) != width || cairo_xlib_surface_get_height(s.windowSurface) != height) {
        cairo_xlib_surface_set_size(s.windowSurface, width, height);
    }
    cairo_surface_set_device_scale(s.windowSurface, density, density);
    graphene_point_t at;
    const graphene_point_t origin = GRAPHENE_POINT_INIT(0, 0);
    if (!gtk_widget_compute_point(widget, GTK_WIDGET(native), &origin, &at)) return nullptr;
    double sx = 0, sy = 0;
    gtk_native_get_surface_transform(native, &sx, &sy);
    x = at.x + sx;
    y = at.y + sy;
    return s.windowSurface;
#else
    (void)widget, (void)density, (void)x, (void)y;
    return nullptr;
#endif
}

// The frame's changed pixels put on the window from the screen's picture, at the widget's place.
void putOnWindow(cairo_surface_t* target, double x, double y, const std::vector<PixelRect>& changed, int density) {
    State& s = state();
    cairo_t* cr = cairo_create(target);
    const double d = density;
    for (const PixelRect& p : changed) cairo_rectangle(cr, x + p.x0 / d, y + p.y0 / d, p.width() / d, p.height() / d);
    cairo_clip(cr);
    cairo_set_operator(cr, CAIRO_OPERATOR_SOURCE);
    cairo_set_source_surface(cr, s.canvas.surface(), x, y);
    cairo_paint(cr);
    cairo_destroy(cr);
    cairo_surface_flush(target);
}

double threadSeconds() {
    timespec t{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return double(t.tv_sec) + double(t.tv_nsec) * 1e-9;
}

// The most frames of a picture nothing shows yet given up in a row for input (snapshotScreen).
constexpr int kMostFramesGivenUpInARow = 4;

// Whether a key or a button press made on this display waits to be handled: read from the display's
// connection into its queue without taking anything from it (GTK handles it, in order, once the frame
// ends). X only; elsewhere nothing is seen to wait.
bool inputWaiting() {
#ifdef GDK_WINDOWING_X11
    GdkDisplay* display = gdk_display_get_default();
    if (!display || !GDK_IS_X11_DISPLAY(display)) return false;
    Display* x = gdk_x11_display_get_xdisplay(display);
    static int inputExtension = [x] {
        int opcode = -1, event = 0, error = 0;
        return XQueryExtension(x, "XInputExtension", &opcode, &event, &error) ? opcode : -1;
    }();
    struct Seen {
        int inputExtension;
        bool press;
    } seen{inputExtension, false};
    XEvent none;
    // The predicate takes nothing (it answers False for every event): it only looks.
    XCheckIfEvent(
        x, &none,
        [](Display*, XEvent* e, XPointer arg) -> Bool {
            auto* seen = reinterpret_cast<Seen*>(arg);
            if (e->type == KeyPress || e->type == ButtonPress) seen->press = true;
            if (e->type == GenericEvent && e->xcookie.extension == seen->inputExtension &&
                (e->xcookie.evtype == XI_KeyPress || e->xcookie.evtype == XI_ButtonPress))
                seen->press = true;
            return False;
        },
        reinterpret_cast<XPointer>(&seen));
    return seen.press;
#else
    return false;
#endif
}

void snapshotScreen(GtkWidget* widget, GtkSnapshot* snapshot) {
    State& s = state();
    const int width = gtk_widget_get_width(widget), height = gtk_widget_get_height(widget);
    if (width <= 0 || height <= 0) return;
    if (RunLoop::main().stopPending()) {
        // The window is about to go (a close or a stop came since the frame was asked for): GTK gets the
        // pictures it has, and the end begins without waiting for a frame nobody would see (the first
        // ones take 50-150 ms of the main thread).
        if (s.standing) gtk_snapshot_append_node(snapshot, s.standing);
        else
            for (GskRenderNode* n : s.pictures.nodes())
                if (n) gtk_snapshot_append_node(snapshot, n);
        return;
    }
    // In the display's own pixels (a high-density display has several a point of the window).
    const int density = std::max(1, gtk_widget_get_scale_factor(widget));
    if (s.canvas.resize(width * density, height * density, density, s.sharedMemory)) {
        s.tiles.resize(width * density, height * density);
        s.reach.resize(width * density, height * density);
        s.pictures.reset(s.tiles.count());
        if (s.standing) gsk_render_node_unref(s.standing);
        s.standing = nullptr;
        s.redrawAll = true;
    }
    // A picture nothing shows yet (the launch's first frame, a new size) is drawn whole, which takes
    // 100-300 ms of a busy machine: such a frame is given up for a key or a click made meanwhile, which
    // GTK then hands on at once, in order, to the screen it was made on; the frame after it draws the
    // screen again. GTK is handed nothing of it, so no half screen shows (the window shows what it showed
    // before: nothing at the launch). A few frames in a row at most (Ctrl and Q come as two presses), so
    // that a key held down, which repeats, cannot keep the screen from showing.
    const bool mayGiveUp = !s.canvas.complete() && s.givenUpInARow < kMostFramesGivenUpInARow;
    const std::function<bool()> giveUp = mayGiveUp ? std::function<bool()>(inputWaiting) : std::function<bool()>();
    auto givenUp = [&s] {
        ++s.givenUpInARow;
        logf(LogLevel::Debug, "kuv: window: a frame given up for input (%.3f ms since 1970)",
             std::chrono::duration<double, std::milli>(std::chrono::system_clock::now().time_since_epoch()).count());
        // Drawn again once the input is handled, whether or not a handler of ours hears it.
        RunLoop::main().post([] {
            if (RunLoop::main().stopPending()) return;
            state().redrawAll = true;
            refresh();
        });
    };
    if (mayGiveUp && inputWaiting()) return givenUp();
    double x = 0, y = 0;
    cairo_surface_t* direct = directTarget(widget, density, x, y);
    ScreenPlacement placed;
    placed.density = density;
    placement(width, height, placed.scale, placed.dx, placed.dy);
    // The screen's scale is the display's pixels a point as this window shows it: pictures made for the
    // screen (the reader's pages, decoded at the width they are drawn) are then drawn one to one, a copy
    // of their pixels, instead of filtered down from a phone's scale at every frame.
    if (Screen::mainScreen().scale() != placed.scale * density) Screen::mainScreen().setScale(placed.scale * density);
    {
        Presentation::Frame frame;  // animated values stand in for the model's while drawing
        // Layout moves views: what it changes is part of this frame.
        for (auto& w : Window::windows()) w->layoutIfNeeded();
        const ScreenFrameDamage damage = takeScreenFrameDamage();
        // What changes while this frame draws is drawn by the next one.
        s.drawnGeneration = View::displayGeneration();
        if (s.redrawAll) s.canvas.invalidate();
        // The tiles the frame may change: its damage and the moved areas.
        for (const Rect& r : damage.damage.rects) s.reach.mark(placed.pixelsOf(r));
        for (const ScreenMove& m : damage.moves) s.reach.mark(placed.pixelsOf(m.area));
        // The pixels shown are kept to tell what the frame changes; a picture nothing shows has none (the
        // tiles' pictures were reset with it), and its frame shows everything.
        const bool shown = s.canvas.complete();
        if (direct && shown) s.pictures.keepBeforeDrawing(s.canvas.surface(), s.reach, s.redrawAll || damage.damage.whole);
        else s.pictures.beforeDrawing(s.canvas.surface(), s.reach, s.redrawAll || damage.damage.whole);
        const double began = threadSeconds();
        const std::vector<PixelRect> changed = s.canvas.drawFrame(damage, placed, giveUp);
        s.drawingSeconds += threadSeconds() - began;
        if (!s.canvas.complete()) return givenUp();
        s.givenUpInARow = 0;
        s.redrawAll = false;
        for (const PixelRect& p : changed) s.tiles.mark(p);
        if (direct) {
            // Only the tiles whose pixels changed go (a key nothing takes, an animation's last values drawn
            // once more: no frame).
            std::vector<PixelRect> shown;
            for (int i : s.pictures.changedTiles(s.tiles, s.canvas.surface())) shown.push_back(s.tiles.tile(i));
            if (!shown.empty()) {
                putOnWindow(direct, x, y, shown, density);
                ++s.framesDrawn;
            }
            // GTK is handed the same node frame after frame: nothing of the screen to paint but what the
            // display asks for again (an uncovered window), from the picture as it is then.
            if (!s.standing) {
                s.standing = TilePictures::wholeBacking(s.canvas.surface(), density);
                ++s.tilesRenewed;
            }
            s.picturesStale = true;
            gtk_snapshot_append_node(snapshot, s.standing);
            return;
        }
    }
    if (s.standing) gsk_render_node_unref(s.standing);
    s.standing = nullptr;
    if (s.picturesStale) {
        // Back to GTK's painting: every tile's picture is made anew.
        s.pictures.reset(s.tiles.count());
        s.tiles.markAll();
        s.picturesStale = false;
    }
    // The tiles whose pixels changed get new pictures; the others keep theirs, which GTK knows unchanged
    // (or, when most changed, one picture of the whole screen). Only a frame that shows something new is
    // counted.
    if (s.pictures.update(s.tiles, s.canvas.surface(), density, s.sharedMemory)) {
        ++s.framesDrawn;
        s.tilesRenewed += uint64_t(s.pictures.renewed());
    }
    for (GskRenderNode* n : s.pictures.nodes())
        if (n) gtk_snapshot_append_node(snapshot, n);
}

// A resized window keeps the screen's size and aspect and shows it scaled, centred, with black bars
// (placement): the screens were laid out for a phone's one size, and most lay their views out once.
// Only a screen that turns itself (the reader) turns the window.
void onResize(int, int) {
    state().redrawAll = true;
    refresh();
}

// The screen's widget: GTK asks it for its pictures (its snapshot) and tells it its size.
struct KuvScreenArea {
    GtkWidget parent;
};
struct KuvScreenAreaClass {
    GtkWidgetClass parent_class;
};
G_DEFINE_TYPE(KuvScreenArea, kuv_screen_area, GTK_TYPE_WIDGET)

void kuv_screen_area_init(KuvScreenArea*) {}

void kuv_screen_area_class_init(KuvScreenAreaClass* c) {
    GtkWidgetClass* w = GTK_WIDGET_CLASS(c);
    w->snapshot = snapshotScreen;
    w->size_allocate = [](GtkWidget* widget, int width, int height, int baseline) {
        GTK_WIDGET_CLASS(kuv_screen_area_parent_class)->size_allocate(widget, width, height, baseline);
        onResize(width, height);
    };
}

// ---- Input ---------------------------------------------------------------------------------------------

bool ctrlHeld(GtkEventController* controller) {
    return (gtk_event_controller_get_current_event_state(controller) & GDK_CONTROL_MASK) != 0;
}

// A press, release or key may change looks that views do not report (a layer's border or corners set
// directly): the frame after one draws everything.
void redrawAllAfterInput() { state().redrawAll = true; }

void onDragBegin(GtkGestureDrag* gesture, double x, double y, gpointer) {
    State& s = state();
    redrawAllAfterInput();
    s.dragStart = {x, y};
    gtk_widget_grab_focus(s.area);
    settleInputMethod();
    // The press's own time: one made while a screen moved in is judged by when the person made it,
    // though the program may handle it only later.
    const guint32 made = gtk_event_controller_get_current_event_time(GTK_EVENT_CONTROLLER(gesture));
    s.input.pointerDown(toScreen(x, y), ctrlHeld(GTK_EVENT_CONTROLLER(gesture)), made ? made / 1000.0 : -1);
    refresh();
}

void onDragUpdate(GtkGestureDrag*, double ox, double oy, gpointer) {
    State& s = state();
    s.input.pointerMoved(toScreen(s.dragStart.x + ox, s.dragStart.y + oy));
    refresh();
}

void onDragEnd(GtkGestureDrag*, double ox, double oy, gpointer) {
    State& s = state();
    redrawAllAfterInput();
    s.input.pointerUp(toScreen(s.dragStart.x + ox, s.dragStart.y + oy));
    refresh();
}

void onDragCancel(GtkGesture*, GdkEventSequence*, gpointer) {
    state().input.pointerCancelled();
    refresh();
}

void onMotion(GtkEventControllerMotion*, double x, double y, gpointer) { state().pointer = toScreen(x, y); }

gboolean onScroll(GtkEventControllerScroll* controller, double dx, double dy, gpointer) {
    State& s = state();
    double perUnit = gtk_event_controller_scroll_get_unit(controller) == GDK_SCROLL_UNIT_WHEEL
                         ? DesktopWindow::kPointsPerWheelNotch
                         : 1 / s.scale;  // a touchpad reports surface pixels
    bool moved = s.input.wheel(s.pointer, {dx * perUnit, dy * perUnit});
    refresh();
    return moved;
}

bool isModifierKey(guint keyval) {
    switch (keyval) {
        case GDK_KEY_Control_L:
        case GDK_KEY_Control_R:
        case GDK_KEY_Shift_L:
        case GDK_KEY_Shift_R:
        case GDK_KEY_Alt_L:
        case GDK_KEY_Alt_R:
        case GDK_KEY_Meta_L:
        case GDK_KEY_Meta_R:
        case GDK_KEY_Super_L:
        case GDK_KEY_Super_R:
        case GDK_KEY_Hyper_L:
        case GDK_KEY_Hyper_R:
        case GDK_KEY_Caps_Lock:
        case GDK_KEY_Shift_Lock:
        case GDK_KEY_ISO_Level3_Shift:
        case GDK_KEY_ISO_Level5_Shift:
        case GDK_KEY_Num_Lock: return true;
        default: return false;
    }
}

gboolean onKeyPressed(GtkEventControllerKey*, guint keyval, guint, GdkModifierType modifiers, gpointer) {
    State& s = state();
    // Ctrl+W and Ctrl+Q close the window, as the desktop's own close does.
    if ((modifiers & GDK_CONTROL_MASK) && (keyval == GDK_KEY_w || keyval == GDK_KEY_q)) {
        gtk_window_close(GTK_WINDOW(s.window));
        return TRUE;
    }
    // A modifier pressed alone changes nothing on the screen: no frame is drawn for it, so the key that
    // follows (the Q of Ctrl+Q) is heard at once rather than after a frame of the whole screen.
    if (isModifierKey(keyval)) return FALSE;
    redrawAllAfterInput();
    bool handled = false;
    if ((modifiers & GDK_CONTROL_MASK) && (keyval == GDK_KEY_a || keyval == GDK_KEY_A)) {
        handled = s.input.key(InputKey::SelectAll);
        refresh();
        return handled;
    }
    switch (keyval) {
        case GDK_KEY_Return:
        case GDK_KEY_KP_Enter:
        case GDK_KEY_ISO_Enter: handled = s.input.key(InputKey::Return); break;
        case GDK_KEY_BackSpace: handled = s.input.key(InputKey::Backspace); break;
        case GDK_KEY_Escape: handled = s.input.key(InputKey::Escape); break;
        case GDK_KEY_Tab:
        case GDK_KEY_KP_Tab: handled = s.input.key(InputKey::Tab); break;
        case GDK_KEY_ISO_Left_Tab: handled = s.input.key(InputKey::BackTab); break;
        case GDK_KEY_Left:
        case GDK_KEY_KP_Left: handled = !ScreenInput::textInputActive() && s.input.key(InputKey::Left); break;
        case GDK_KEY_Right:
        case GDK_KEY_KP_Right: handled = !ScreenInput::textInputActive() && s.input.key(InputKey::Right); break;
        case GDK_KEY_Up:
        case GDK_KEY_KP_Up: handled = !ScreenInput::textInputActive() && s.input.key(InputKey::Up); break;
        case GDK_KEY_Down:
        case GDK_KEY_KP_Down: handled = !ScreenInput::textInputActive() && s.input.key(InputKey::Down); break;
        case GDK_KEY_Page_Up:
        case GDK_KEY_KP_Page_Up: handled = s.input.key(InputKey::PageUp); break;
        case GDK_KEY_Page_Down:
        case GDK_KEY_KP_Page_Down: handled = s.input.key(InputKey::PageDown); break;
        default: break;
    }
    refresh();
    return handled;
}

void onCommit(GtkIMContext*, const char* text, gpointer) {
    if (text) state().input.commitText(text);
    if (!state().imSettling) refresh();
}

gboolean onCloseRequest(GtkWindow*, gpointer) {
    // Closing the window ends the program as a stop does: the run loop stops, then the application
    // goes through its end (what the screens keep on leaving is saved) and the saves finish.
    noteExitStep("stop received");
    RunLoop::main().stop();
    return TRUE;
}

// The window's state is the application's: minimised or hidden is the background, shown again the
// foreground, and the keyboard's focus makes it active or not. Nothing before the launch (the
// application has no delegate yet) or after its end.
void followWindowState() {
    State& s = state();
    Application& app = Application::sharedApplication();
    GdkSurface* surface = s.window ? gtk_native_get_surface(GTK_NATIVE(s.window)) : nullptr;
    if (!surface || !app.delegate() || app.hasTerminated()) return;
    const GdkToplevelState flags = gdk_toplevel_get_state(GDK_TOPLEVEL(surface));
    const bool shown = gdk_surface_get_mapped(surface) && !(flags & GDK_TOPLEVEL_STATE_MINIMIZED);
    const bool focused = flags & GDK_TOPLEVEL_STATE_FOCUSED;
    if (!shown)
        app.enterBackground();
    else if (app.applicationState() == ApplicationState::Background)
        app.enterForeground();
    else if (focused)
        app.becomeActive();
    else
        app.resignActive();
    refresh();
}

void onWindowStateChanged(GObject*, GParamSpec*, gpointer) { followWindowState(); }

// ---- What the phone hands to the system ----------------------------------------------------------------

void openOnDesktop(const std::string& url) {
    std::string lower = url;
    std::transform(lower.begin(), lower.end(), lower.begin(), [](unsigned char c) { return char(std::tolower(c)); });
    if (lower.rfind("tel:", 0) == 0) {
        std::string number = url.substr(4);
        while (!number.empty() && number.front() == '/') number.erase(0, 1);
        AlertView::initWithTitle_message_delegate_cancelButtonTitle_otherButtonTitles(number, "", {}, "好")->show();
        return;
    }
    // An address no program of this desktop opens (a phone store's page, or no browser at all) says
    // so, with the address: a tap that leads nowhere must not look like nothing happened.
    auto cannotOpen = [&url] {
        AlertView::initWithTitle_message_delegate_cancelButtonTitle_otherButtonTitles("无法在电脑上打开", url, {}, "好")
            ->show();
    };
    if (lower.rfind("http://", 0) != 0 && lower.rfind("https://", 0) != 0 && lower.rfind("mailto:", 0) != 0) {
        cannotOpen();
        return;
    }
    GError* error = nullptr;
    if (!g_app_info_launch_default_for_uri(url.c_str(), nullptr, &error)) {
        logf(LogLevel::Warning, "window: could not open %s: %s", url.c_str(), error ? error->message : "no handler");
        if (error) g_error_free(error);
        cannotOpen();
    }
}

void choosePicture(const std::shared_ptr<ImagePicker>& picker) {
    // The file chooser of GTK 4.8 (the file dialog that replaces it came in 4.10).
    G_GNUC_BEGIN_IGNORE_DEPRECATIONS
    GtkFileChooserNative* chooser = gtk_file_chooser_native_new("选择图片", GTK_WINDOW(state().window),
                                                                GTK_FILE_CHOOSER_ACTION_OPEN, "打开", "取消");
    GtkFileFilter* filter = gtk_file_filter_new();
    gtk_file_filter_set_name(filter, "图片 (PNG, JPEG, WebP)");
    for (const char* type : {"image/png", "image/jpeg", "image/webp"}) gtk_file_filter_add_mime_type(filter, type);
    for (const char* suffix : {"png", "jpg", "jpeg", "webp"}) gtk_file_filter_add_suffix(filter, suffix);
    gtk_file_chooser_add_filter(GTK_FILE_CHOOSER(chooser), filter);
    g_object_unref(filter);
    auto* held = new std::weak_ptr<ImagePicker>(picker);
    g_signal_connect(chooser, "response", G_CALLBACK(+[](GtkNativeDialog* dialog, int response, gpointer data) {
                         std::unique_ptr<std::weak_ptr<ImagePicker>> weak(static_cast<std::weak_ptr<ImagePicker>*>(data));
                         GFile* file = response == GTK_RESPONSE_ACCEPT
                                           ? gtk_file_chooser_get_file(GTK_FILE_CHOOSER(dialog))
                                           : nullptr;
                         if (auto picker = weak->lock()) {
                             char* path = file ? g_file_get_path(file) : nullptr;
                             if (!path || !picker->pickImageAtPath(path)) {
                                 if (path) log(LogLevel::Warning, "window: the chosen file is not a picture that can be read");
                                 picker->cancel();
                             }
                             g_free(path);
                         }
                         if (file) g_object_unref(file);
                         g_object_unref(dialog);
                         refresh();
                     }),
                     held);
    gtk_native_dialog_show(GTK_NATIVE_DIALOG(chooser));
    G_GNUC_END_IGNORE_DEPRECATIONS
}

// The largest scale at which the screen fits the display's work area (fractional allowed).
double fittedScale(GdkDisplay* display) {
    GListModel* monitors = gdk_display_get_monitors(display);
    if (!monitors || g_list_model_get_n_items(monitors) == 0) return 1;
    GdkMonitor* monitor = GDK_MONITOR(g_list_model_get_item(monitors, 0));
    GdkRectangle area;
    gdk_monitor_get_geometry(monitor, &area);
    bool workArea = false;
#ifdef GDK_WINDOWING_X11
    if (GDK_IS_X11_MONITOR(monitor)) {
        gdk_x11_monitor_get_workarea(monitor, &area);
        workArea = true;
    }
#endif
    g_object_unref(monitor);
    Size portrait = Screen::mainScreen().portraitSize();
    double height = area.height - kTitleBarAllowance - (workArea ? 0 : kTitleBarAllowance);
    double scale = std::min(area.width / portrait.width, height / portrait.height);
    if (!(scale > 0.25) || !std::isfinite(scale)) scale = 1;
    return std::floor(scale * 100) / 100;
}

// The folder the desktop's libraries keep their caches in: always one of the sandbox's. They follow
// links, so a folder a link stands for is not handed to them: the caches' own folder first, else the
// sandbox's temporary one, else a folder of the client's own name in the sandbox's root, where a link or
// file planted at that name is replaced (the link itself removed). Should none be had, a path that can
// never be made: the libraries then keep no cache rather than one outside the sandbox.
std::string desktopCacheFolder() {
    if (auto own = files::folderForLibrary(Sandbox::caches() + "/Desktop")) return *own;
    for (const std::string& folder : {Sandbox::temporary() + "/Desktop", Sandbox::root() + "/.kuv-desktop-cache"}) {
        if (auto own = files::folderForLibrary(folder)) return *own;
        if (files::removeFile(folder))
            if (auto own = files::folderForLibrary(folder)) return *own;
    }
    log(LogLevel::Warning, "window: no folder of the sandbox could take the desktop's caches; they keep none");
    return "/dev/null/kuv-desktop-cache";
}

// The end of the launch's first frame, with the time of day (benchmarks/exit_window.sh sets a key beside it).
void tellFirstFrame() {
    State& s = state();
    s.firstFrameTold = true;
    const double wall =
        std::chrono::duration<double, std::milli>(std::chrono::system_clock::now().time_since_epoch()).count();
    logf(LogLevel::Debug, "kuv: window: first frame drawn (%.3f ms since 1970), %.1f ms of drawing", wall,
         s.drawingSeconds * 1000);
}

// The window shows once the launch has run, as its loop starts: it then draws and hears keys at once,
// where one shown before the launch would sit blank and deaf for as long as the launch takes (a Ctrl+Q
// pressed then would wait for all of it).
void showWindow() {
    State& s = state();
    gtk_window_present(GTK_WINDOW(s.window));
    gtk_widget_grab_focus(s.area);
    // The window's requests (its map, the keyboard's focus) go to the display together, now: a key pressed
    // as soon as the window shows (Ctrl+Q) then reaches it, where a display without a window manager to
    // give the focus would hand it to what had the keyboard until the focus was asked for.
    gdk_display_flush(gtk_widget_get_display(s.window));
    if (GdkSurface* surface = gtk_native_get_surface(GTK_NATIVE(s.window))) {
        g_signal_connect(surface, "notify::state", G_CALLBACK(onWindowStateChanged), nullptr);
        g_signal_connect(surface, "notify::mapped", G_CALLBACK(onWindowStateChanged), nullptr);
        // The CPU a frame's paint takes, told with the frames drawn (frameCounts): GDK's own handlers of
        // these phases were connected first, so the span takes in its paint and what it does after it.
        GdkFrameClock* clock = gdk_surface_get_frame_clock(surface);
        g_signal_connect(clock, "before-paint",
                         G_CALLBACK(+[](GdkFrameClock*, gpointer) { state().paintBegan = threadSeconds(); }),
                         nullptr);
        g_signal_connect(clock, "after-paint", G_CALLBACK(+[](GdkFrameClock*, gpointer) {
                             State& st = state();
                             if (st.paintBegan >= 0) st.paintingSeconds += threadSeconds() - st.paintBegan;
                             st.paintBegan = -1;
                             if (!st.firstFrameTold && st.framesDrawn > 0) tellFirstFrame();
                         }),
                         nullptr);
    }
}

}  // namespace

bool DesktopWindow::displayNamed() {
    for (const char* name : {"WAYLAND_DISPLAY", "DISPLAY"})
        if (const char* v = std::getenv(name); v && *v) return true;
    return false;
}

bool DesktopWindow::open(const DesktopWindowOptions& options) {
    // The screen reaches GTK as Cairo pictures already drawn, and a frame renews only the tiles a change
    // reaches: Cairo paints just those, where a GL renderer without the display's help (a software one,
    // as on a virtual display) clears and fills its whole frame buffer at every frame. A renderer the
    // user names is kept.
    g_setenv("GSK_RENDERER", "cairo", FALSE);
    // The desktop's libraries keep caches under the user's cache folder (the settings store, the graphics
    // driver's shader cache, fonts), in this process and in the web engine's: here the sandbox's, set
    // before any of them starts, so that the window writes nothing outside the sandbox.
    const std::string caches = desktopCacheFolder();
    g_setenv("XDG_CACHE_HOME", caches.c_str(), TRUE);
    g_setenv("MESA_SHADER_CACHE_DIR", (caches + "/mesa_shader_cache").c_str(), TRUE);
    // The graphics driver's shader cache runs a thread of the least priority, which a busy machine
    // leaves unscheduled for seconds; when it is the process's last thread to end, the process's end
    // (its memory given back) runs on it and waits that long. This process draws with Cairo and compiles
    // no shader: the cache is off while GTK opens the display, and on again for the web engine's
    // processes started later. A choice the user made is kept.
    const bool shaderCacheChosen = g_getenv("MESA_SHADER_CACHE_DISABLE") != nullptr;
    if (!shaderCacheChosen) g_setenv("MESA_SHADER_CACHE_DISABLE", "true", TRUE);
    // Nor does GTK need the graphics driver to open the display for Cairo: without GL it chooses the
    // window's visual from the X server alone, and the driver (its threads and some 60 MB) does not
    // load, so the process's end has that much less to take down. The web engine then draws its pages
    // without GL too (saying so once), which these plain pages do not need. A renderer or GDK debugging
    // the user named is kept.
    const char* renderer = g_getenv("GSK_RENDERER");
    const bool glKept = g_getenv("GDK_DEBUG") != nullptr || (renderer && std::strcmp(renderer, "cairo") != 0);
    if (!glKept) g_setenv("GDK_DEBUG", "gl-disable", TRUE);
    const bool opened = gtk_init_check();
    if (!glKept) g_unsetenv("GDK_DEBUG");
    if (!shaderCacheChosen) g_unsetenv("MESA_SHADER_CACHE_DISABLE");
    if (!opened) return false;
    GdkDisplay* display = gdk_display_get_default();
    if (!display) return false;
    State& s = state();
    s.scale = fittedScale(display);
#ifdef GDK_WINDOWING_X11
    if (GDK_IS_X11_DISPLAY(display)) {
        Display* x = gdk_x11_display_get_xdisplay(display);
        const int screen = DefaultScreen(x);
        s.sharedMemory = cairo_xlib_surface_create(x, RootWindow(x, screen), DefaultVisual(x, screen), 1, 1);
        if (cairo_surface_status(s.sharedMemory) != CAIRO_STATUS_SUCCESS) {
            cairo_surface_destroy(s.sharedMemory);
            s.sharedMemory = nullptr;
        }
        // The pool is made for a frame of the whole display (the largest the window can draw); the held
        // image lies in it and keeps it.
        GListModel* monitors = gdk_display_get_monitors(display);
        if (s.sharedMemory && monitors && g_list_model_get_n_items(monitors) > 0) {
            GdkMonitor* monitor = GDK_MONITOR(g_list_model_get_item(monitors, 0));
            GdkRectangle area;
            gdk_monitor_get_geometry(monitor, &area);
            const int density = std::max(1, gdk_monitor_get_scale_factor(monitor));
            g_object_unref(monitor);
            cairo_surface_t* frame = cairo_surface_create_similar_image(s.sharedMemory, CAIRO_FORMAT_ARGB32,
                                                                        std::max(1, area.width * density),
                                                                        std::max(1, area.height * density));
            s.sharedMemoryHold = cairo_surface_create_similar_image(s.sharedMemory, CAIRO_FORMAT_ARGB32, 64, 64);
            cairo_surface_destroy(frame);
        }
    }
#endif
    // Typing comes from the computer's keyboard: no keyboard is drawn over the screen's bottom.
    setOnScreenKeyboardHeight(0);

    s.window = gtk_window_new();
    gtk_window_set_title(GTK_WINDOW(s.window), options.title.c_str());
    // The screen's pictures cover the whole window (the bars beside a scaled screen too): the theme's
    // background under them would be filled at every frame only to be painted over.
    {
        GtkCssProvider* css = gtk_css_provider_new();
        gtk_css_provider_load_from_data(css, "window.kuv-screen { background: none; }", -1);
        gtk_style_context_add_provider_for_display(display, GTK_STYLE_PROVIDER(css), GTK_STYLE_PROVIDER_PRIORITY_APPLICATION);
        g_object_unref(css);
        gtk_widget_add_css_class(s.window, "kuv-screen");
    }
    if (!options.iconPath.empty() && files::exists(options.iconPath)) {
        // GTK takes window icons from the icon theme: the icon's folder joins its search path.
        std::string dir = files::deletingLastPathComponent(options.iconPath);
        std::string name = files::lastPathComponent(options.iconPath);
        if (auto dot = name.rfind('.'); dot != std::string::npos) name.erase(dot);
        gtk_icon_theme_add_search_path(gtk_icon_theme_get_for_display(display), dir.c_str());
        gtk_window_set_icon_name(GTK_WINDOW(s.window), name.c_str());
    }
    Size portrait = Screen::mainScreen().portraitSize();
    gtk_window_set_default_size(GTK_WINDOW(s.window), int(std::lround(portrait.width * s.scale)),
                                int(std::lround(portrait.height * s.scale)));
    g_signal_connect(s.window, "close-request", G_CALLBACK(onCloseRequest), nullptr);

    s.area = GTK_WIDGET(g_object_new(kuv_screen_area_get_type(), nullptr));
    gtk_widget_set_hexpand(s.area, TRUE);
    gtk_widget_set_vexpand(s.area, TRUE);
    gtk_widget_set_focusable(s.area, TRUE);
    gtk_widget_set_can_focus(s.area, TRUE);
    s.overlay = gtk_overlay_new();
    gtk_overlay_set_child(GTK_OVERLAY(s.overlay), s.area);
    gtk_window_set_child(GTK_WINDOW(s.window), s.overlay);
    webpage::install(s.overlay);

    GtkGesture* drag = gtk_gesture_drag_new();
    gtk_gesture_single_set_button(GTK_GESTURE_SINGLE(drag), GDK_BUTTON_PRIMARY);
    g_signal_connect(drag, "drag-begin", G_CALLBACK(onDragBegin), nullptr);
    g_signal_connect(drag, "drag-update", G_CALLBACK(onDragUpdate), nullptr);
    g_signal_connect(drag, "drag-end", G_CALLBACK(onDragEnd), nullptr);
    g_signal_connect(drag, "cancel", G_CALLBACK(onDragCancel), nullptr);
    gtk_widget_add_controller(s.area, GTK_EVENT_CONTROLLER(drag));

    GtkEventController* motion = gtk_event_controller_motion_new();
    g_signal_connect(motion, "motion", G_CALLBACK(onMotion), nullptr);
    g_signal_connect(motion, "enter", G_CALLBACK(onMotion), nullptr);
    gtk_widget_add_controller(s.area, motion);

    GtkEventController* scroll = gtk_event_controller_scroll_new(GTK_EVENT_CONTROLLER_SCROLL_BOTH_AXES);
    g_signal_connect(scroll, "scroll", G_CALLBACK(onScroll), nullptr);
    gtk_widget_add_controller(s.area, scroll);

    // While a field edits, keys go to the input method first (typed and composed text arrives as its
    // commit), then to us; otherwise straight to us (refresh and settleInputMethod hand it over).
    s.im = gtk_im_multicontext_new();
    gtk_im_context_set_client_widget(s.im, s.area);
    g_signal_connect(s.im, "commit", G_CALLBACK(onCommit), nullptr);
    s.keys = gtk_event_controller_key_new();
    g_signal_connect(s.keys, "key-pressed", G_CALLBACK(onKeyPressed), nullptr);
    gtk_widget_add_controller(s.window, s.keys);

    Application::setSystemURLHandler(openOnDesktop);
    // A later start on the sandbox, or a click on a shown reminder, brings the window back (unminimised).
    setBringToFrontHandler([] {
        GtkWidget* window = state().window;
        if (!window) return;
        // A minimised window, or one taken off the screen behind GTK's back (unmapped by another program,
        // which GTK takes for minimised), is still shown to GTK, whose present would then change nothing
        // without a window manager: it is hidden first, so that it maps anew.
        GdkSurface* surface = gtk_native_get_surface(GTK_NATIVE(window));
        if (surface && (!gdk_surface_get_mapped(surface) ||
                        (gdk_toplevel_get_state(GDK_TOPLEVEL(surface)) & GDK_TOPLEVEL_STATE_MINIMIZED)))
            gtk_widget_set_visible(window, FALSE);
        gtk_window_present(GTK_WINDOW(window));
        // GTK tells no change of state for a window it had taken for minimised and maps again: the
        // application follows the window once the display has it.
        RunLoop::main().postAfter(0.5, [] { followWindowState(); });
    });
    desktopnotifications::install(options.title, options.iconPath);
    ImagePicker::setSystemChooser(choosePicture);
    // Saved pictures go where the desktop keeps pictures.
    const char* pictures = g_get_user_special_dir(G_USER_DIRECTORY_PICTURES);
    PhotoLibrary::setAlbumDirectory(pictures ? std::string(pictures)
                                             : std::string(g_get_home_dir()) + "/Pictures");
    Presentation::setEnabled(true);

    GSource* source = g_source_new(&g_sourceFuncs, sizeof(RunLoopSource));
    g_source_set_priority(source, G_PRIORITY_DEFAULT);
    g_source_attach(source, nullptr);
    g_source_unref(source);
    RunLoop::main().setWakeHandler([] { g_main_context_wakeup(nullptr); });

    return true;
}

void DesktopWindow::run() {
    State& s = state();
    s.quit = false;
    if (!gtk_widget_get_visible(s.window)) showWindow();
    refresh();
    while (!s.quit) g_main_context_iteration(nullptr, TRUE);
    // The window stays as it is: the application's end follows at once and the process's end takes the
    // window off the display. Hiding it first would cost a turn of GTK's loop and the display's answer
    // before the end begins, and would run the background's step from the window's unmapping.
}

double DesktopWindow::scale() { return state().scale; }

DesktopWindow::FrameCounts DesktopWindow::frameCounts() {
    const State& s = state();
    return {s.framesDrawn, s.tilesRenewed, s.canvas.pixelsDrawn(), s.canvas.pixelsCopied(), s.paintingSeconds, s.drawingSeconds};
}

}  // namespace platform
