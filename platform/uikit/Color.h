/*
 * A plain value type for colours, with factories that bring bytes, packed hex numbers and grey
 * levels to the same 0..1 components. The factories do not clamp what they are given.
 */
#pragma once
// An RGBA colour (components 0..1), optionally a pattern of a picture.
#include <cstdint>
#include <memory>

namespace platform {

class Image;
using ImagePtr = std::shared_ptr<const Image>;

struct Color {
    double r = 0, g = 0, b = 0, a = 0;  // default: clear
    ImagePtr patternImage;             // set for pattern colours

    constexpr Color() = default;
    Color(double r_, double g_, double b_, double a_ = 1.0) : r(r_), g(g_), b(b_), a(a_) {}

    static Color rgba(double r, double g, double b, double a = 1.0) { return {r, g, b, a}; }
    // Components 0..255, alpha 0..1.
    static Color rgb255(int r, int g, int b, double a = 1.0) { return {r / 255.0, g / 255.0, b / 255.0, a}; }
    // 0xRRGGBB.
    static Color hex(uint32_t rgb, double a = 1.0) {
        // Splits the number into bytes: 0xFF8000 gives 255, 128, 0, stored as 1, about 0.502 and
        // 0. Bits above the lowest 24 are ignored.
        return rgb255((rgb >> 16) & 0xff, (rgb >> 8) & 0xff, rgb & 0xff, a);
    }
    static Color white(double w, double a = 1.0) { return {w, w, w, a}; }
    static Color pattern(ImagePtr image) {
        // Alpha is 1, so code that looks at the components alone sees opaque black and not clear.
        Color c{0, 0, 0, 1};
        c.patternImage = std::move(image);
        return c;
    }

    static Color clear() { return {}; }
    static Color black() { return {0, 0, 0, 1}; }
    static Color white() { return {1, 1, 1, 1}; }
    static Color darkGray() { return white(1.0 / 3); }
    static Color lightGray() { return white(2.0 / 3); }
    static Color gray() { return white(0.5); }
    static Color red() { return {1, 0, 0, 1}; }
    static Color green() { return {0, 1, 0, 1}; }
    static Color blue() { return {0, 0, 1, 1}; }
    static Color yellow() { return {1, 1, 0, 1}; }
    static Color orange() { return {1, 0.5, 0, 1}; }
    static Color cyan() { return {0, 1, 1, 1}; }
    static Color magenta() { return {1, 0, 1, 1}; }
    static Color purple() { return {0.5, 0, 0.5, 1}; }
    static Color brown() { return {0.6, 0.4, 0.2, 1}; }

    // Works on a copy, so a pattern picture is carried over.
    Color withAlpha(double alpha) const {
        Color c = *this;
        c.a = alpha;
        return c;
    }
    // A pattern counts as visible even with alpha 0.
    bool isClear() const { return a <= 0 && !patternImage; }
    // Components compare exactly and pictures by pointer: two separately loaded copies of one
    // picture make unequal colours.
    bool operator==(const Color& o) const {
        return r == o.r && g == o.g && b == o.b && a == o.a && patternImage == o.patternImage;
    }
    bool operator!=(const Color& o) const { return !(*this == o); }
};

}  // namespace platform
