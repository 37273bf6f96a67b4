#pragma once
// Text measuring with Pango. Font names of the system ("Helvetica", "Helvetica-Bold", the system fonts)
// map to installed faces, with a CJK-capable face as fallback, so Chinese text measures and draws.
// Thread-safe: measuring may run on any thread (one lock around the shared font map; results cached).
#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "platform/uikit/AttributedString.h"
#include "platform/uikit/Font.h"
#include "platform/uikit/Geometry.h"
#include "platform/uikit/Label.h"

// Pango's own types, declared as Pango declares them, so no Pango header spreads through the build.
typedef struct _PangoLayout PangoLayout;
typedef struct _PangoContext PangoContext;
typedef struct _PangoFontDescription PangoFontDescription;
typedef struct _PangoAttrList PangoAttrList;

namespace platform {

// What to lay out: plain text (with one font and colour) or attributed text over a base font.
struct TextLayoutParams {
    std::string text;                       // UTF-8; ignored when attributed is set
    const AttributedString* attributed = nullptr;
    Font font = Font::systemFont(17);       // base font
    double maxWidth = 0;                    // 0 or less: unlimited (one line per paragraph)
    int numberOfLines = 0;                  // 0: unlimited
    LineBreakMode lineBreakMode = LineBreakMode::WordWrapping;
    TextAlignment alignment = TextAlignment::Left;
};

// What Pango is given for a text. Pango's line breaking shapes the rest of a word again for every line it
// wraps, so a long run without a break point costs the square of its length, and a text of many lines
// (or one long line) runs past the layout's int units: every text is bounded before it is measured or
// drawn. It is cut (with an ellipsis) after kMaxShownBytes (fewer for large faces: maxBytesFor) or
// before line kMaxShownLines + 1 or picture character kMaxPictographs + 1, a character keeps at most
// kMaxMarksPerBase combining marks, a run of blanks at most kMaxBlankRun of them, a line at most
// kMaxTabsPerLine tabs, and a zero-width space opens a break point after every kMaxUnbrokenClusters
// characters (grapheme clusters) that hold none. Even an ordinary text costs Pango about a tenth of a
// millisecond a line to wrap, hence a few kilobytes; picture characters (emoji) come from a colour font
// at up to a millisecond each (more at small faces); and Pango finds a tab's stop by counting the stops
// from the line's start, so a line of many tabs costs the square of them.
struct BoundedText {
    static constexpr size_t kMaxShownBytes = 4 * 1024;
    // Points a layout may extend along either axis, well inside Pango's int units (2^31 / 1024).
    static constexpr double kMaxLayoutPoints = 1e6;
    static constexpr int kMaxShownLines = 500;
    static constexpr int kMaxMarksPerBase = 16;
    static constexpr int kMaxUnbrokenClusters = 32;
    static constexpr int kMaxBlankRun = 32;
    static constexpr int kMaxPictographs = 128;
    static constexpr int kMaxTabsPerLine = 32;
    // Below a legible face a glyph costs Pango as much as a readable one while a line holds many more of
    // them (a few thousand at one point took seconds to wrap): such a text shows only its start.
    static constexpr double kMinLegiblePoints = 4;
    static constexpr size_t kMaxIllegibleBytes = 512;
    static constexpr std::string_view kEllipsis = "\u2026";
    static constexpr std::string_view kBreak = "\u200B";  // zero-width space

    // Source bytes looked at for one shown text: every shape of text (blanks, marks and tabs that are
    // dropped, broken UTF-8) reaches its shown bound within them, so no measure or draw pays for the
    // rest of a huge source.
    static constexpr size_t kMaxSourceBytes = 64 * 1024;
    // The start of a text that is all any bounded text shows of it: at most kMaxSourceBytes, cut between
    // characters. Texts from a reply are cut to it once, when they arrive.
    static std::string_view sourcePrefix(std::string_view text);
    static std::string shownSource(std::string_view text) { return std::string(sourcePrefix(text)); }

    // Bounds valid UTF-8, cut after maxBytes.
    static BoundedText of(std::string_view text, size_t maxBytes = kMaxShownBytes);
    // The byte limit for text whose largest face is pointSize: every byte takes at most one line or
    // one glyph of about an em and a half, so the layout stays within kMaxLayoutPoints. Within a width
    // (0: none), also no more than kMaxShownLines lines of the widest glyphs: Pango's cost of wrapping a
    // word across lines grows with the lines times the text.
    static size_t maxBytesFor(double pointSize, double width = 0);

    std::string text;        // what is laid out
    bool truncated = false;  // cut, with kEllipsis at the end
    // Where a byte offset of the source text lands in `text` (an offset inside a dropped part lands
    // where the text goes on; one past the cut lands at the cut).
    size_t shownOffset(size_t sourceOffset) const;

    // The runs of the source kept in `text`, in order.
    struct Piece {
        size_t source = 0, shown = 0, length = 0;
    };
    std::vector<Piece> pieces;
};

class TextMeasure {
public:
    // The size the text takes, in points, rounded up to whole points as the platform does. Empty text: zero.
    static Size sizeOfText(const std::string& text, const Font& font, double maxWidth = 0, int numberOfLines = 0,
                           LineBreakMode mode = LineBreakMode::WordWrapping);
    static Size sizeOfAttributedText(const AttributedString& text, const Font& baseFont, double maxWidth = 0,
                                     int numberOfLines = 0, LineBreakMode mode = LineBreakMode::WordWrapping);
    static Size sizeOf(const TextLayoutParams& layoutParams);
    // Lines the text takes (before the line limit is applied).
    static int lineCount(const TextLayoutParams& layoutParams);

    // Font metrics in points.
    static double lineHeight(const Font& font);
    static double ascender(const Font& font);
    static double descender(const Font& font);  // negative, as the platform reports it

    // The Pango family list and weight a font name maps to ("DejaVu Sans,Noto Sans CJK SC" bold 15).
    static std::string familiesFor(const Font& font);
    // A new Pango description for the font (caller frees with pango_font_description_free).
    static PangoFontDescription* createFontDescription(const Font& font);
    // A new attribute list for attributed text (caller unrefs); colours of the runs are included, the
    // base colour is the caller's (drawn with the source colour). With `shown`, the ranges are moved onto
    // the bounded text laid out in place of the source.
    static PangoAttrList* createAttributes(const AttributedString& text, const BoundedText* shown = nullptr);
    // Configures a layout for the description (text, font, width, wrap, ellipsis, alignment); the text is
    // bounded first (BoundedText). The layout's line limit is applied with ellipsizing modes only; callers
    // that clip count lines themselves.
    static void configureLayout(PangoLayout* layout, const TextLayoutParams& layoutParams);
    // Height in points of the first `lines` lines of a configured layout (all lines when 0), and the width
    // of the widest of them.
    static Size layoutSize(PangoLayout* layout, int lines);

    // Drops cached measurements (tests; the cache is bounded anyway).
    static void clearCache();
    // The bytes the cached measurements take (their keys and the map's share), at most kMeasureCacheBytes.
    static constexpr size_t kMeasureCacheBytes = 512 * 1024;
    static size_t cacheBytes();
    // Lets go of the measuring fonts and the glyph metrics Cairo keeps with them; the next measure opens
    // them anew (the text drawing does, with its own, when it has drawn many glyphs).
    static void renewFonts();

private:
    // configureLayout with the text already bounded; `valid`: the source needed no repair.
    static void configureShown(PangoLayout* layout, const TextLayoutParams& layoutParams, const BoundedText& shown,
                               bool valid);
};

}  // namespace platform
