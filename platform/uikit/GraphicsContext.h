#pragma once
// The drawing context handed to View::drawRect: paths, fills, strokes, pictures and text in points.
// Backed by a Cairo context that the renderer owns; no Cairo header spreads through the build.
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "platform/uikit/AttributedString.h"
#include "platform/uikit/Color.h"
#include "platform/uikit/Font.h"
#include "platform/uikit/Geometry.h"
#include "platform/uikit/Label.h"
#include "platform/uikit/View.h"

typedef struct _cairo cairo_t;
typedef struct _cairo_matrix cairo_matrix_t;

namespace platform {

enum class LineCap { Butt, Round, Square };

class GraphicsContext {
public:
    // Draws on cr (not owned; the caller keeps it alive while this context is used).
    explicit GraphicsContext(cairo_t* cr);
    GraphicsContext(const GraphicsContext&) = delete;
    GraphicsContext& operator=(const GraphicsContext&) = delete;
    cairo_t* cairo() const { return cr_; }

    // State: colours, line settings, alpha, transform and clip are saved and restored together.
    void saveGState();
    void restoreGState();
    void translate(double x, double y);
    void scale(double sx, double sy);
    void rotate(double radians);
    void concat(const AffineTransform& t);
    void setFillColor(const Color& c);
    void setStrokeColor(const Color& c);
    Color fillColor() const { return state_.back().fill; }
    Color strokeColor() const { return state_.back().stroke; }
    void setLineWidth(double w);
    void setLineCap(LineCap cap);
    void setLineDash(const std::vector<double>& lengths, double phase = 0);
    // Multiplies every later colour's alpha (the context's global alpha).
    void setAlpha(double a);
    double alpha() const { return state_.back().alpha; }

    // Paths.
    void beginPath();
    void moveTo(Point p);
    void lineTo(Point p);
    // Arc around center from start to end angle (radians, 0 along +x, growing clockwise on screen).
    void addArc(Point center, double radius, double startAngle, double endAngle, bool clockwise = true);
    void addRect(const Rect& r);
    void addRoundedRect(const Rect& r, double radius);
    void addEllipseInRect(const Rect& r);
    void closePath();
    void fillPath();
    void strokePath();
    void clip();  // intersects the clip with the current path

    // Shapes.
    void fillRect(const Rect& r);
    void strokeRect(const Rect& r);
    void fillRoundedRect(const Rect& r, double radius);
    void strokeRoundedRect(const Rect& r, double radius);
    void fillEllipseInRect(const Rect& r);
    void strokeEllipseInRect(const Rect& r);
    void clipToRect(const Rect& r);
    void clipToRoundedRect(const Rect& r, double radius);
    // Fills r with a colour, tiling its pattern picture when it has one.
    void fillRectWithColor(const Rect& r, const Color& c);

    // Pictures: the whole picture scaled into rect; with a content mode, placed in bounds as a view does.
    void drawImage(const ImagePtr& image, const Rect& rect);
    void drawImage(const ImagePtr& image, const Rect& bounds, ContentMode mode);
    // Where a picture of the size lands in bounds for a content mode.
    static Rect rectForContentMode(Size imageSize, const Rect& bounds, ContentMode mode);
    // Whether drawImage paints every pixel of the picture's rectangle opaque (no pixel of the picture
    // has alpha), reckoned once a picture.
    static bool paintsOpaque(const ImagePtr& image);
    // The device pixels of the target, [x0, x1) × [y0, y1), a picture drawn into rect fills when drawImage
    // copies it one to one (its pixels match the drawn size, the matrix `m` neither turns nor flips it):
    // whole pixels, none in part. False when it would be scaled or filtered instead.
    struct DevicePixels {
        int x0 = 0, y0 = 0, x1 = 0, y1 = 0;
    };
    static bool drawnOneToOne(const ImagePtr& image, const Rect& rect, const cairo_matrix_t& m, double densityX,
                              double densityY, DevicePixels& out);
    // A picture's drawable forms (its surface and a copy at a smaller size drawn) are made once and kept
    // with the picture: how many were made so far, and how many are alive (any thread).
    static int64_t drawableFormsMade();
    static int64_t drawableFormsAlive();

    // Text in the fill colour. Answers the size used.
    Size drawText(const std::string& text, const Rect& rect, const Font& font,
                  TextAlignment alignment = TextAlignment::Left, int numberOfLines = 0,
                  LineBreakMode mode = LineBreakMode::WordWrapping);
    Size drawAttributedText(const AttributedString& text, const Rect& rect, const Font& baseFont,
                            TextAlignment alignment = TextAlignment::Left, int numberOfLines = 0,
                            LineBreakMode mode = LineBreakMode::WordWrapping);
    Size drawTextAtPoint(const std::string& text, Point p, const Font& font);
    // Short plain texts keep their layout from one drawing to the next (per thread): the ones this thread
    // keeps dropped, so the next drawing lays every text out anew (tests compare the two).
    static void dropKeptTextLayouts();
    // Distinct glyphs this thread has drawn with its fonts since they were last let go (see
    // GraphicsContext.cpp: Cairo keeps each one rasterised while its font lives), how many more than the
    // screen showed after the last release make the main thread's drawing let them go, after how long
    // without a new glyph, and how many times they went.
    static constexpr size_t kMaxDrawnGlyphs = 256;
    static constexpr double kQuietSeconds = 1.0;
    static size_t drawnGlyphs();
    static int fontReleases();
    // The release itself, at once (benchmarks price the frame after it).
    static void letFontsGo();

private:
    struct State {
        Color fill = Color::black();
        Color stroke = Color::black();
        double alpha = 1;
    };
    void setSource(const Color& c);
    Size drawLayoutText(const std::string* plain, const AttributedString* attributed, const Rect& rect,
                        const Font& font, TextAlignment alignment, int lines, LineBreakMode mode);
    cairo_t* cr_;
    std::vector<State> state_{State{}};
};

}  // namespace platform
