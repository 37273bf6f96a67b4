#pragma once
// Text measuring with Pango. Font names of the system ("Helvetica", "Helvetica-Bold", the system fonts)
// map to installed faces, with a CJK-capable face as fallback, so Chinese text measures and draws.
// Thread-safe: measuring may run on any thread (one lock around the shared font map; results cached).
#include <string>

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
struct TextLayoutSpec {
    std::string text;                       // UTF-8; ignored when attributed is set
    const AttributedString* attributed = nullptr;
    Font font = Font::systemFont(17);       // base font
    double maxWidth = 0;                    // 0 or less: unlimited (one line per paragraph)
    int numberOfLines = 0;                  // 0: unlimited
    LineBreakMode lineBreakMode = LineBreakMode::WordWrapping;
    TextAlignment alignment = TextAlignment::Left;
};

class TextMeasure {
public:
    // The size the text takes, in points, rounded up to whole points as the platform does. Empty text: zero.
    static Size sizeOfText(const std::string& text, const Font& font, double maxWidth = 0, int numberOfLines = 0,
                           LineBreakMode mode = LineBreakMode::WordWrapping);
    static Size sizeOfAttributedText(const AttributedString& text, const Font& baseFont, double maxWidth = 0,
                                     int numberOfLines = 0, LineBreakMode mode = LineBreakMode::WordWrapping);
    static Size sizeOf(const TextLayoutSpec& layoutSpec);
    // Lines the text takes (before the line limit is applied).
    static int lineCount(const TextLayoutSpec& layoutSpec);

    // Font metrics in points.
    static double lineHeight(const Font& font);
    static double ascender(const Font& font);
    static double descender(const Font& font);  // negative, as the platform reports it

    // The Pango family list and weight a font name maps to ("DejaVu Sans,Noto Sans CJK SC" bold 15).
    static std::string familiesFor(const Font& font);
    // A new Pango description for the font (caller frees with pango_font_description_free).
    static PangoFontDescription* createFontDescription(const Font& font);
    // A new attribute list for attributed text (caller unrefs); colours of the runs are included, the
    // base colour is the caller's (drawn with the source colour).
    static PangoAttrList* createAttributes(const AttributedString& text);
    // Configures a layout for the description (text, font, width, wrap, ellipsis, alignment). The layout's
    // line limit is applied with ellipsizing modes only; callers that clip count lines themselves.
    static void configureLayout(PangoLayout* layout, const TextLayoutSpec& layoutSpec);
    // Height in points of the first `lines` lines of a configured layout (all lines when 0), and the width
    // of the widest of them.
    static Size layoutSize(PangoLayout* layout, int lines);

    // Drops cached measurements (tests; the cache is bounded anyway).
    static void clearCache();
};

}  // namespace platform
