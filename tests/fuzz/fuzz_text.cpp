// A text as a reply may carry it (a comment, a name, a description), measured and drawn. The first four
// bytes shape the run: how often the rest is repeated (so that a short input becomes a long word, a text
// of many lines or a pile of combining marks), the width, the font size, the line limit and the break
// mode; the rest is the text itself, valid UTF-8 or not. Run with a per-input -timeout: a layout that
// grows with the square of the text shows as a time-out rather than a crash.
#include <cairo.h>
#include <glib.h>

#include <cstddef>
#include <cstdint>
#include <string>

#include "platform/uikit/AttributedString.h"
#include "platform/uikit/GraphicsContext.h"
#include "platform/uikit/TextMeasure.h"

using namespace platform;

namespace {

// Far past the bound of what is laid out, which is what counts; more only slows the run.
constexpr size_t kMaxExpanded = size_t(20) << 10;

void check(bool ok) {
    if (!ok) __builtin_trap();
}

// What the layout is given stays within its bounds, whatever the source.
void checkBounded(const std::string& text) {
    std::string valid = text;
    if (!g_utf8_validate(text.data(), gssize(text.size()), nullptr)) {
        gchar* fixed = g_utf8_make_valid(text.data(), gssize(text.size()));
        valid = fixed;
        g_free(fixed);
    }
    BoundedText b = BoundedText::of(valid);
    check(g_utf8_validate(b.text.data(), gssize(b.text.size()), nullptr));
    // The cut falls at the byte limit, after at most one character with its kept marks, plus the break
    // points (one per kMaxUnbrokenClusters characters) and the ellipsis.
    check(b.text.size() <= BoundedText::kMaxShownBytes * 2 + 256);
    size_t shown = 0;
    for (const auto& piece : b.pieces) {
        check(piece.source + piece.length <= valid.size());
        check(piece.shown >= shown && piece.shown + piece.length <= b.text.size());
        check(valid.compare(piece.source, piece.length, b.text, piece.shown, piece.length) == 0);
        shown = piece.shown + piece.length;
    }
    check(b.shownOffset(valid.size()) <= b.text.size());
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 4) return 0;
    // One input in eight repeated, up to 16 000 times; the rest as they are.
    const size_t times = data[0] < 224 ? 1 : size_t(data[0] - 223) * size_t(data[0] - 223) * 16;
    const double width = data[1] < 16 ? 0 : double(data[1]);
    // A few sizes, the odd ones included: each new size loads its faces again, which only slows the run.
    static constexpr double kSizes[] = {13, 17, 1, 2000, 0, -5, 40, 1e300};
    const double pointSize = kSizes[data[2] % 8];
    const int lines = data[3] & 0x0f;
    const auto mode = static_cast<LineBreakMode>((data[3] >> 4) % 6);
    const std::string unit(reinterpret_cast<const char*>(data + 4), size - 4);
    if (unit.empty()) return 0;
    std::string text;
    text.reserve(std::min(kMaxExpanded, unit.size() * times));
    for (size_t i = 0; i < times && text.size() + unit.size() <= kMaxExpanded; ++i) text += unit;

    checkBounded(text);
    const Font font = Font::systemFont(pointSize);
    Size s = TextMeasure::sizeOfText(text, font, width, lines, mode);
    check(s.width >= 0 && s.height >= 0);

    AttributedString attributed(text);
    attributed.addColor(Color::red(), {0, attributed.length() / 2});
    attributed.addFont(Font::boldSystemFont(pointSize * 1.5), {attributed.length() / 3, attributed.length()});
    s = TextMeasure::sizeOfAttributedText(attributed, font, width, lines, mode);
    check(s.width >= 0 && s.height >= 0);

    // Drawing lays out as measuring does; huge faces only add the rasterising of huge glyphs.
    if (!(pointSize <= 128)) return 0;
    cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, 64, 64);
    cairo_t* cr = cairo_create(surface);
    {
        GraphicsContext gc(cr);
        gc.drawText(text, Rect{0, 0, width, 64}, font, TextAlignment::Left, lines, mode);
    }
    cairo_destroy(cr);
    cairo_surface_destroy(surface);
    return 0;
}
