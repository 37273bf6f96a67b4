#include "platform/uikit/TextMeasure.h"

#include <cairo.h>
#include <pango/pangocairo.h>
#include <unicode/uchar.h>

#include <algorithm>
#include <cctype>
#include <cmath>
#include <mutex>
#include <unordered_map>
#include <vector>

namespace platform {

namespace {

// Families for the Latin faces of the system, then the CJK face that covers Chinese.
constexpr const char* kSansFamilies = "Liberation Sans,DejaVu Sans,Noto Sans CJK SC";
constexpr const char* kSerifFamilies = "Liberation Serif,DejaVu Serif,Noto Serif CJK SC";
constexpr const char* kMonoFamilies = "Liberation Mono,DejaVu Sans Mono,Noto Sans Mono CJK SC";
constexpr const char* kCJKFamilies = "Noto Sans CJK SC,DejaVu Sans";

std::string lower(std::string s) {
    for (auto& c : s) c = char(std::tolower(static_cast<unsigned char>(c)));
    return s;
}

bool containsAny(const std::string& hay, std::initializer_list<const char*> needles) {
    for (const char* n : needles)
        if (hay.find(n) != std::string::npos) return true;
    return false;
}

// One font map and context shared by every measuring thread; Pango objects are not thread-safe, so
// every use goes through the lock.
struct Measurer {
    std::mutex mutex;
    PangoFontMap* fontMap = nullptr;
    PangoContext* context = nullptr;
    PangoLayout* layout = nullptr;
    // Sizes by their key (font, bounds, text). Bounded by the bytes the entries take, keys and the map's
    // own share of an entry: some thousands of a screen's labels (a screen measures a few hundred), or
    // several hundred long texts (introductions, comments). Full, it starts over.
    std::unordered_map<std::string, Size> cache;
    size_t cacheBytes = 0;
    static constexpr size_t kCacheBytesLimit = TextMeasure::kMeasureCacheBytes;
    static constexpr size_t kEntryOverhead = 64;  // the node, its bucket and the key's own block

    Measurer() { open(); }
    void open() {
        fontMap = pango_cairo_font_map_new();
        context = pango_font_map_create_context(fontMap);
        cairo_font_options_t* options = cairo_font_options_create();
        cairo_font_options_set_hint_metrics(options, CAIRO_HINT_METRICS_OFF);
        cairo_font_options_set_hint_style(options, CAIRO_HINT_STYLE_NONE);
        pango_cairo_context_set_font_options(context, options);
        cairo_font_options_destroy(options);
        layout = pango_layout_new(context);
    }
    void close() {
        g_object_unref(layout);
        g_object_unref(context);
        g_object_unref(fontMap);
    }
    void remember(std::string key, Size size) {
        const size_t bytes = key.size() + kEntryOverhead;
        if (cacheBytes + bytes > kCacheBytesLimit) {
            cache.clear();
            cacheBytes = 0;
        }
        if (cache.emplace(std::move(key), size).second) cacheBytes += bytes;
    }
    // Lives for the process: fonts may be measured from any thread until exit.
    static Measurer& shared() {
        static Measurer* m = new Measurer();
        return *m;
    }
};

// The measure's key: the numbers by their bytes (exact, and no formatting of a double at every label's
// draw: a label is measured again at each frame that draws it), then the text.
std::string cacheKey(const TextLayoutParams& layoutParams, const std::string& shown) {
    std::string key;
    key.reserve(shown.size() + layoutParams.font.name.size() + 48);
    key += layoutParams.font.name;
    key += '\x1f';
    auto add = [&key](const auto& value) { key.append(reinterpret_cast<const char*>(&value), sizeof value); };
    add(layoutParams.font.pointSize);
    add(layoutParams.maxWidth);
    add(layoutParams.numberOfLines);
    add(int(layoutParams.lineBreakMode));
    key += shown;
    return key;
}

double toPoints(int pangoUnits) { return double(pangoUnits) / PANGO_SCALE; }

// The size a face is laid out at: odd sizes (none, negative, not finite, huge) are kept in range.
double fontPointSize(double pointSize) {
    return std::isfinite(pointSize) && pointSize > 0 ? std::min(pointSize, 2000.0) : 1.0;
}

// Code points that belong to the character before them: combining marks, the joiner and what it joins,
// variation selectors and skin-tone modifiers.
bool extendsCluster(gunichar c, bool afterJoiner) {
    return afterJoiner || g_unichar_ismark(c) || c == 0x200D || (c >= 0xFE00 && c <= 0xFE0F) ||
           (c >= 0xE0100 && c <= 0xE01EF) || (c >= 0x1F3FB && c <= 0x1F3FF);
}

// A line break as Pango counts one (CR LF is one, counted at its CR).
bool startsLine(gunichar c, std::string_view text, size_t next) {
    if (c == '\r') return true;
    if (c == '\n') return next < 2 || text[next - 2] != '\r';
    return c == 0x2028 || c == 0x2029;
}

// The text as laid out: the source's valid UTF-8 (broken sequences shown as replacement characters),
// bounded. `valid` tells whether the source needed no repair.
BoundedText shownText(const TextLayoutParams& layoutParams, bool* valid) {
    const std::string& text = layoutParams.attributed ? layoutParams.attributed->string() : layoutParams.text;
    double largest = layoutParams.font.pointSize;
    if (layoutParams.attributed)
        for (const auto& run : layoutParams.attributed->runs())
            if (run.font && !(run.font->pointSize <= largest)) largest = run.font->pointSize;
    const size_t maxBytes = BoundedText::maxBytesFor(largest, layoutParams.maxWidth);
    const std::string_view source = BoundedText::sourcePrefix(text);
    *valid = g_utf8_validate(source.data(), gssize(source.size()), nullptr);
    BoundedText shown;
    if (*valid) {
        shown = BoundedText::of(source, maxBytes);
    } else {
        gchar* fixed = g_utf8_make_valid(source.data(), gssize(source.size()));
        shown = BoundedText::of(fixed, maxBytes);
        g_free(fixed);
    }
    // What lies past the prefix is cut as any other bound cuts: with an ellipsis.
    if (source.size() < text.size() && !shown.truncated) {
        shown.truncated = true;
        shown.text += BoundedText::kEllipsis;
    }
    return shown;
}

// Inserts a break point before every byte offset of `at` (ascending), keeping the pieces right.
void insertBreaks(BoundedText& b, const std::vector<size_t>& at) {
    if (at.empty()) return;
    const size_t width = BoundedText::kBreak.size();
    std::string text;
    text.reserve(b.text.size() + at.size() * width);
    size_t from = 0;
    for (size_t cut : at) {
        text.append(b.text, from, cut - from);
        text += BoundedText::kBreak;
        from = cut;
    }
    text.append(b.text, from, std::string::npos);
    std::vector<BoundedText::Piece> pieces;
    pieces.reserve(b.pieces.size() + at.size());
    size_t j = 0, shift = 0;
    for (const auto& p : b.pieces) {
        const size_t end = p.shown + p.length;
        for (; j < at.size() && at[j] <= p.shown; ++j) shift += width;
        size_t pos = p.shown;
        for (; j < at.size() && at[j] < end; ++j) {
            pieces.push_back({p.source + (pos - p.shown), pos + shift, at[j] - pos});
            shift += width;
            pos = at[j];
        }
        pieces.push_back({p.source + (pos - p.shown), pos + shift, end - pos});
    }
    b.text = std::move(text);
    b.pieces = std::move(pieces);
}

// Characters that may be shown as pictures (from a colour emoji font), by Unicode's own properties: the
// pictographs and emoji (watch, hourglass and the other technical symbols included), and a character
// made one by the presentation selector or the keycap after it ("1️⃣").
bool isPictograph(gunichar c, std::string_view text, size_t next) {
    const auto cp = UChar32(c);
    if (u_hasBinaryProperty(cp, UCHAR_EXTENDED_PICTOGRAPHIC) || u_hasBinaryProperty(cp, UCHAR_EMOJI_PRESENTATION) ||
        u_hasBinaryProperty(cp, UCHAR_REGIONAL_INDICATOR))
        return true;
    if (next >= text.size() || !u_hasBinaryProperty(cp, UCHAR_EMOJI)) return false;
    const gunichar after = g_utf8_get_char(text.data() + next);
    return after == 0xFE0F || after == 0x20E3;
}

}  // namespace

std::string_view BoundedText::sourcePrefix(std::string_view text) {
    if (text.size() <= kMaxSourceBytes) return text;
    size_t cut = kMaxSourceBytes;
    // Back to the first byte of a character (at most three continuation bytes before it).
    for (int i = 0; i < 3 && cut > 0 && (static_cast<unsigned char>(text[cut]) & 0xC0) == 0x80; ++i) --cut;
    return text.substr(0, cut);
}

size_t BoundedText::maxBytesFor(double pointSize, double width) {
    const double glyph = 1.5 * fontPointSize(pointSize);
    double bytes = std::min(double(kMaxShownBytes), kMaxLayoutPoints / glyph);
    if (fontPointSize(pointSize) < kMinLegiblePoints) bytes = std::min(bytes, double(kMaxIllegibleBytes));
    if (width > 0 && std::isfinite(width)) bytes = std::min(bytes, std::max(1.0, width / glyph) * kMaxShownLines);
    return size_t(bytes);
}

BoundedText BoundedText::of(std::string_view text, size_t maxBytes) {
    BoundedText b;
    b.text.reserve(std::min(text.size(), maxBytes) + 64);
    Piece piece;
    int marks = 0, breaks = 0, spaces = 0, pictographs = 0, tabs = 0;
    bool afterJoiner = false;
    // Dropped characters (blanks, marks, tabs past their limits) consume source without growing the shown
    // text: the source looked at is bounded too.
    const std::string_view whole = text;
    text = sourcePrefix(text);
    if (text.size() < whole.size()) b.truncated = true;
    for (size_t i = 0; i < text.size();) {
        const size_t len = size_t(g_utf8_skip[static_cast<unsigned char>(text[i])]);
        const size_t next = std::min(text.size(), i + len);
        const gunichar c = g_utf8_get_char(text.data() + i);
        const bool extends = extendsCluster(c, afterJoiner);
        afterJoiner = c == 0x200D;
        if (!extends) {
            marks = 0;
            // Cut only between characters, never inside one.
            const bool newLine = startsLine(c, text, next);
            const bool pictograph = isPictograph(c, text, next);
            if (b.text.size() >= maxBytes || (newLine && breaks + 1 >= kMaxShownLines) ||
                (pictograph && pictographs >= kMaxPictographs)) {
                b.truncated = true;
                break;
            }
            pictographs += pictograph;
            if (newLine) {
                ++breaks;
                tabs = 0;
            }
            if (c == '\t' && ++tabs > kMaxTabsPerLine) {
                i = next;
                continue;
            }
            // Pango wraps a long run of blanks as slowly as a long word, and shows nothing of it.
            spaces = !newLine && g_unichar_isspace(c) ? spaces + 1 : 0;
            if (spaces > kMaxBlankRun) {
                i = next;
                continue;
            }
        } else if (++marks > kMaxMarksPerBase) {
            i = next;
            continue;
        }
        if (piece.length > 0 && piece.source + piece.length != i) {
            b.pieces.push_back(piece);
            piece = {};
        }
        if (piece.length == 0) piece = {i, b.text.size(), 0};
        piece.length += next - i;
        b.text.append(text.data() + i, next - i);
        i = next;
    }
    if (piece.length > 0) b.pieces.push_back(piece);
    if (b.truncated) b.text += kEllipsis;

    // A text shorter than the limit cannot hold a longer unbroken run.
    if (b.text.size() <= size_t(kMaxUnbrokenClusters)) return b;
    const glong chars = g_utf8_strlen(b.text.data(), gssize(b.text.size()));
    std::vector<PangoLogAttr> attrs(size_t(chars) + 1);
    pango_get_log_attrs(b.text.data(), int(b.text.size()), -1, pango_language_get_default(), attrs.data(),
                        int(attrs.size()));
    std::vector<size_t> at;
    int run = 0;
    const char* p = b.text.data();
    for (glong k = 0; k < chars; ++k, p = g_utf8_next_char(p)) {
        const PangoLogAttr& a = attrs[size_t(k)];
        if (a.is_line_break || a.is_mandatory_break) run = 0;
        if (!a.is_cursor_position) continue;
        if (run >= kMaxUnbrokenClusters) {
            at.push_back(size_t(p - b.text.data()));
            run = 0;
        }
        ++run;
    }
    insertBreaks(b, at);
    return b;
}

size_t BoundedText::shownOffset(size_t sourceOffset) const {
    auto it = std::upper_bound(pieces.begin(), pieces.end(), sourceOffset,
                               [](size_t off, const Piece& p) { return off < p.source; });
    if (it == pieces.begin()) return 0;
    --it;
    if (sourceOffset < it->source + it->length) return it->shown + (sourceOffset - it->source);
    return it->shown + it->length;
}

std::string TextMeasure::familiesFor(const Font& font) {
    std::string n = lower(font.name);
    if (font.isSystem()) return kSansFamilies;
    if (containsAny(n, {"courier", "menlo", "mono"})) return kMonoFamilies;
    if (containsAny(n, {"times", "georgia", "serif", "palatino", "baskerville", "song"})) {
        if (n.find("sans") == std::string::npos) return kSerifFamilies;
    }
    if (containsAny(n, {"heiti", "pingfang", "hiragino", "stheiti", "cjk", "hei", "kai"})) return kCJKFamilies;
    return kSansFamilies;
}

PangoFontDescription* TextMeasure::createFontDescription(const Font& font) {
    PangoFontDescription* d = pango_font_description_new();
    pango_font_description_set_family(d, familiesFor(font).c_str());
    std::string n = lower(font.name);
    PangoWeight weight = PANGO_WEIGHT_NORMAL;
    if (font.isBold() || containsAny(n, {"heavy", "black"}))
        weight = PANGO_WEIGHT_BOLD;
    else if (containsAny(n, {"medium", "semibold"}))
        weight = PANGO_WEIGHT_SEMIBOLD;
    else if (containsAny(n, {"light", "thin"}))
        weight = PANGO_WEIGHT_LIGHT;
    pango_font_description_set_weight(d, weight);
    if (font.isItalic()) pango_font_description_set_style(d, PANGO_STYLE_ITALIC);
    double size = fontPointSize(font.pointSize);
    // Absolute size: one point of the system is one unit of the drawing surface.
    pango_font_description_set_absolute_size(d, size * PANGO_SCALE);
    return d;
}

PangoAttrList* TextMeasure::createAttributes(const AttributedString& text, const BoundedText* shown) {
    PangoAttrList* list = pango_attr_list_new();
    const std::string& s = text.string();
    auto u16 = [](double c) { return guint16(std::clamp(c, 0.0, 1.0) * 65535.0 + 0.5); };
    for (const auto& run : text.runs()) {
        size_t from = AttributedString::utf8OffsetOfUtf16(s, run.range.location);
        size_t to = AttributedString::utf8OffsetOfUtf16(s, run.range.end());
        if (shown) {
            from = shown->shownOffset(from);
            to = shown->shownOffset(to);
        }
        guint start = guint(from);
        guint end = guint(to);
        if (end <= start) continue;
        auto add = [&](PangoAttribute* a) {
            a->start_index = start;
            a->end_index = end;
            pango_attr_list_change(list, a);
        };
        if (run.font) {
            PangoFontDescription* d = createFontDescription(*run.font);
            add(pango_attr_font_desc_new(d));
            pango_font_description_free(d);
        }
        if (run.color) {
            add(pango_attr_foreground_new(u16(run.color->r), u16(run.color->g), u16(run.color->b)));
            if (run.color->a < 1) add(pango_attr_foreground_alpha_new(u16(run.color->a)));
        }
        if (run.backgroundColor && !run.backgroundColor->isClear())
            add(pango_attr_background_new(u16(run.backgroundColor->r), u16(run.backgroundColor->g),
                                          u16(run.backgroundColor->b)));
        if (run.underline) add(pango_attr_underline_new(PANGO_UNDERLINE_SINGLE));
        if (run.strikethrough) add(pango_attr_strikethrough_new(TRUE));
    }
    return list;
}

void TextMeasure::configureLayout(PangoLayout* layout, const TextLayoutParams& layoutParams) {
    bool valid = false;
    BoundedText shown = shownText(layoutParams, &valid);
    configureShown(layout, layoutParams, shown, valid);
}

void TextMeasure::configureShown(PangoLayout* layout, const TextLayoutParams& layoutParams, const BoundedText& shown,
                                 bool valid) {
    // Broken UTF-8 is shown with replacement characters (and without attributes, whose offsets no
    // longer fit) rather than handed to Pango, which wants valid text.
    pango_layout_set_text(layout, shown.text.data(), int(shown.text.size()));
    PangoFontDescription* d = createFontDescription(layoutParams.font);
    pango_layout_set_font_description(layout, d);
    pango_font_description_free(d);
    if (layoutParams.attributed && valid) {
        PangoAttrList* attrs = createAttributes(*layoutParams.attributed, &shown);
        pango_layout_set_attributes(layout, attrs);
        pango_attr_list_unref(attrs);
    } else {
        pango_layout_set_attributes(layout, nullptr);
    }
    bool limited = layoutParams.maxWidth > 0 && std::isfinite(layoutParams.maxWidth);
    pango_layout_set_width(layout, limited ? int(std::min(layoutParams.maxWidth, 1e6) * PANGO_SCALE) : -1);
    bool charWrap = layoutParams.lineBreakMode == LineBreakMode::CharWrapping;
    pango_layout_set_wrap(layout, charWrap ? PANGO_WRAP_CHAR : PANGO_WRAP_WORD_CHAR);
    PangoEllipsizeMode ellipsize = PANGO_ELLIPSIZE_NONE;
    if (limited && layoutParams.numberOfLines > 0) {
        switch (layoutParams.lineBreakMode) {
            case LineBreakMode::TruncatingHead: ellipsize = PANGO_ELLIPSIZE_START; break;
            case LineBreakMode::TruncatingMiddle: ellipsize = PANGO_ELLIPSIZE_MIDDLE; break;
            case LineBreakMode::TruncatingTail: ellipsize = PANGO_ELLIPSIZE_END; break;
            default: break;
        }
    }
    pango_layout_set_ellipsize(layout, ellipsize);
    pango_layout_set_height(layout, ellipsize != PANGO_ELLIPSIZE_NONE ? -layoutParams.numberOfLines : -1);
    PangoAlignment align = PANGO_ALIGN_LEFT;
    if (layoutParams.alignment == TextAlignment::Center) align = PANGO_ALIGN_CENTER;
    if (layoutParams.alignment == TextAlignment::Right) align = PANGO_ALIGN_RIGHT;
    pango_layout_set_alignment(layout, align);
    pango_layout_set_justify(layout, layoutParams.alignment == TextAlignment::Justified);
}

Size TextMeasure::layoutSize(PangoLayout* layout, int lines) {
    PangoLayoutIter* it = pango_layout_get_iter(layout);
    double width = 0, top = 0, height = 0;
    int index = 0;
    do {
        if (lines > 0 && index >= lines) break;
        PangoRectangle logical;
        pango_layout_iter_get_line_extents(it, nullptr, &logical);
        width = std::max(width, toPoints(logical.width));
        // The lines' heights are added up in points: their positions in Pango's int units run over on a
        // tall enough text.
        if (index == 0) top = toPoints(logical.y);
        height += toPoints(std::max(logical.height, 0));
        ++index;
    } while (pango_layout_iter_next_line(it));
    pango_layout_iter_free(it);
    return {width, top + height};
}

Size TextMeasure::sizeOf(const TextLayoutParams& layoutParams) {
    const std::string& text = layoutParams.attributed ? layoutParams.attributed->string() : layoutParams.text;
    if (text.empty()) return {};
    bool valid = false;
    const BoundedText shown = shownText(layoutParams, &valid);
    Measurer& m = Measurer::shared();
    std::string key;
    if (!layoutParams.attributed) key = cacheKey(layoutParams, shown.text);
    std::lock_guard<std::mutex> lock(m.mutex);
    if (!key.empty()) {
        auto it = m.cache.find(key);
        if (it != m.cache.end()) return it->second;
    }
    configureShown(m.layout, layoutParams, shown, valid);
    Size s = layoutSize(m.layout, layoutParams.numberOfLines);
    if (layoutParams.maxWidth > 0) s.width = std::min(s.width, layoutParams.maxWidth);
    s = {std::ceil(s.width - 1e-6), std::ceil(s.height - 1e-6)};
    if (!key.empty()) {
        m.remember(std::move(key), s);
    }
    return s;
}

int TextMeasure::lineCount(const TextLayoutParams& layoutParams) {
    const std::string& text = layoutParams.attributed ? layoutParams.attributed->string() : layoutParams.text;
    if (text.empty()) return 0;
    TextLayoutParams unlimited = layoutParams;
    unlimited.numberOfLines = 0;
    Measurer& m = Measurer::shared();
    std::lock_guard<std::mutex> lock(m.mutex);
    configureLayout(m.layout, unlimited);
    return pango_layout_get_line_count(m.layout);
}

Size TextMeasure::sizeOfText(const std::string& text, const Font& font, double maxWidth, int numberOfLines,
                             LineBreakMode mode) {
    TextLayoutParams layoutParams;
    layoutParams.text = BoundedText::shownSource(text);
    layoutParams.font = font;
    layoutParams.maxWidth = maxWidth;
    layoutParams.numberOfLines = numberOfLines;
    layoutParams.lineBreakMode = mode;
    return sizeOf(layoutParams);
}

Size TextMeasure::sizeOfAttributedText(const AttributedString& text, const Font& baseFont, double maxWidth,
                                       int numberOfLines, LineBreakMode mode) {
    TextLayoutParams layoutParams;
    layoutParams.attributed = &text;
    layoutParams.font = baseFont;
    layoutParams.maxWidth = maxWidth;
    layoutParams.numberOfLines = numberOfLines;
    layoutParams.lineBreakMode = mode;
    return sizeOf(layoutParams);
}

namespace {
struct Metrics {
    double ascent = 0, descent = 0, height = 0;
};
Metrics metricsFor(const Font& font) {
    Measurer& m = Measurer::shared();
    std::lock_guard<std::mutex> lock(m.mutex);
    PangoFontDescription* d = TextMeasure::createFontDescription(font);
    PangoFontMetrics* fm = pango_context_get_metrics(m.context, d, pango_language_from_string("en"));
    Metrics out;
    out.ascent = toPoints(pango_font_metrics_get_ascent(fm));
    out.descent = toPoints(pango_font_metrics_get_descent(fm));
    int h = pango_font_metrics_get_height(fm);
    out.height = h > 0 ? toPoints(h) : out.ascent + out.descent;
    pango_font_metrics_unref(fm);
    pango_font_description_free(d);
    return out;
}
}  // namespace

double TextMeasure::lineHeight(const Font& font) { return metricsFor(font).height; }
double TextMeasure::ascender(const Font& font) { return metricsFor(font).ascent; }
double TextMeasure::descender(const Font& font) { return -metricsFor(font).descent; }

void TextMeasure::clearCache() {
    Measurer& m = Measurer::shared();
    std::lock_guard<std::mutex> lock(m.mutex);
    m.cache.clear();
    m.cacheBytes = 0;
}

size_t TextMeasure::cacheBytes() {
    Measurer& m = Measurer::shared();
    std::lock_guard<std::mutex> lock(m.mutex);
    return m.cacheBytes;
}

void TextMeasure::renewFonts() {
    Measurer& m = Measurer::shared();
    std::lock_guard<std::mutex> lock(m.mutex);
    // The sizes stay: the new fonts are the same faces and measure the same.
    m.close();
    m.open();
}

}  // namespace platform

// GCC names the address sanitizer with a macro, clang (the fuzz build) with a feature test.
#if defined(__SANITIZE_ADDRESS__)
#define KUV_TEXT_ASAN 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define KUV_TEXT_ASAN 1
#endif
#endif

#if defined(KUV_TEXT_ASAN)
// Fontconfig keeps its caches as offset-encoded pointers that the leak checker cannot follow, so every
// program that lays out text would be reported; its allocations are not ours to free.
extern "C" const char* __lsan_default_suppressions() { return "leak:libfontconfig.so\n"; }
#endif

#if defined(__SANITIZE_THREAD__)
// Pango starts fontconfig on a thread of its own and hands the result over through glib's futex-based
// locks, which the race checker does not see; the races it reports there are inside those libraries.
extern "C" const char* __tsan_default_suppressions() {
    return "race:libfontconfig.so\nrace:libpangoft2-1.0.so\nrace:libpango-1.0.so\nrace:libglib-2.0.so\n";
}
#endif
