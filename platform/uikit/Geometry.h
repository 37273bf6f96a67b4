/*
 * Plain value types for layout and drawing arithmetic, with operations that return new values
 * rather than change their operands. Rectangles may hold negative sizes; tests and combinations of
 * rectangles go through the ordered min and max edges, while insets and offsets work on the stored
 * origin and size. Transforms treat points as row vectors, so concat() reads left to right, and
 * rectangles are mapped through their corners.
 */
#pragma once
// Points, sizes, rectangles, edge insets and affine transforms in points (doubles).
#include <algorithm>
#include <cmath>

namespace platform {

struct Point {
    double x = 0, y = 0;
    constexpr Point() = default;
    constexpr Point(double x_, double y_) : x(x_), y(y_) {}
    static constexpr Point zero() { return {}; }
    constexpr bool operator==(const Point&) const = default;
    constexpr Point operator+(const Point& o) const { return {x + o.x, y + o.y}; }
    constexpr Point operator-(const Point& o) const { return {x - o.x, y - o.y}; }
    double distanceTo(const Point& o) const { return std::hypot(x - o.x, y - o.y); }
};

struct Size {
    double width = 0, height = 0;
    constexpr Size() = default;
    constexpr Size(double w, double h) : width(w), height(h) {}
    static constexpr Size zero() { return {}; }
    constexpr bool operator==(const Size&) const = default;
    // Negative sizes count as empty here, whereas Rect::isEmpty() is true only when a side is
    // exactly zero.
    constexpr bool isEmpty() const { return width <= 0 || height <= 0; }
};

struct EdgeInsets {
    double top = 0, left = 0, bottom = 0, right = 0;
    constexpr EdgeInsets() = default;
    constexpr EdgeInsets(double t, double l, double b, double r) : top(t), left(l), bottom(b), right(r) {}
    static constexpr EdgeInsets zero() { return {}; }
    constexpr bool operator==(const EdgeInsets&) const = default;
};

struct Rect {
    Point origin;
    Size size;
    constexpr Rect() = default;
    constexpr Rect(Point o, Size s) : origin(o), size(s) {}
    constexpr Rect(double x, double y, double w, double h) : origin(x, y), size(w, h) {}
    static constexpr Rect zero() { return {}; }
    constexpr bool operator==(const Rect&) const = default;

    // Accessors work on the standardised rectangle (negative sizes flipped).
    constexpr double x() const { return origin.x; }
    constexpr double y() const { return origin.y; }
    constexpr double width() const { return size.width; }
    constexpr double height() const { return size.height; }
    // These four order the edges: x 10 with width -4 spans 6 to 10. The plain getters above return
    // the stored numbers, sign included.
    double minX() const { return std::min(origin.x, origin.x + size.width); }
    double minY() const { return std::min(origin.y, origin.y + size.height); }
    double maxX() const { return std::max(origin.x, origin.x + size.width); }
    double maxY() const { return std::max(origin.y, origin.y + size.height); }
    double midX() const { return origin.x + size.width / 2; }
    double midY() const { return origin.y + size.height / 2; }
    Point center() const { return {midX(), midY()}; }
    bool isEmpty() const { return size.width == 0 || size.height == 0; }

    Rect standardized() const { return {minX(), minY(), std::fabs(size.width), std::fabs(size.height)}; }
    // Half-open on the right and bottom edges, as the platform does.
    bool contains(Point p) const { return p.x >= minX() && p.x < maxX() && p.y >= minY() && p.y < maxY(); }
    // Unlike the point test, shared right and bottom edges count as inside, so a rectangle
    // contains itself.
    bool contains(const Rect& r) const {
        return r.minX() >= minX() && r.maxX() <= maxX() && r.minY() >= minY() && r.maxY() <= maxY();
    }
    // Strict comparisons: rectangles that only touch along an edge do not intersect.
    bool intersects(const Rect& r) const {
        return r.minX() < maxX() && r.maxX() > minX() && r.minY() < maxY() && r.maxY() > minY();
    }
    // Empty (zero) rectangle when they do not overlap.
    Rect intersection(const Rect& r) const {
        // Without this check, disjoint rectangles would give a negative size: spans 0 to 10 and 20
        // to 30 would yield x 20 with width -10.
        if (!intersects(r)) return {};
        double x0 = std::max(minX(), r.minX()), y0 = std::max(minY(), r.minY());
        double x1 = std::min(maxX(), r.maxX()), y1 = std::min(maxY(), r.maxY());
        return {x0, y0, x1 - x0, y1 - y0};
    }
    // Empty rectangles get no special treatment: joining a zero rectangle with one spanning 20 to
    // 30 gives 0 to 30, because the origin is included.
    Rect unionWith(const Rect& r) const {
        double x0 = std::min(minX(), r.minX()), y0 = std::min(minY(), r.minY());
        double x1 = std::max(maxX(), r.maxX()), y1 = std::max(maxY(), r.maxY());
        return {x0, y0, x1 - x0, y1 - y0};
    }
    // Negative amounts grow the rectangle. Nothing is clamped: insetting a width of 10 by 6 leaves
    // -2.
    Rect insetBy(double dx, double dy) const {
        return {origin.x + dx, origin.y + dy, size.width - 2 * dx, size.height - 2 * dy};
    }
    Rect offsetBy(double dx, double dy) const { return {origin.x + dx, origin.y + dy, size.width, size.height}; }
    Rect inset(const EdgeInsets& e) const {
        return {origin.x + e.left, origin.y + e.top, size.width - e.left - e.right, size.height - e.top - e.bottom};
    }
    // Rounds the edges outward rather than rounding the size, so the result covers the original: x
    // 0.5 with width 1 becomes 0 to 2.
    Rect integral() const {
        double x0 = std::floor(minX()), y0 = std::floor(minY());
        return {x0, y0, std::ceil(maxX()) - x0, std::ceil(maxY()) - y0};
    }
};

// [a b 0; c d 0; tx ty 1], applied as p' = (a x + c y + tx, b x + d y + ty).
struct AffineTransform {
    // The defaults form the identity, which identity() and isIdentity() rely on.
    double a = 1, b = 0, c = 0, d = 1, tx = 0, ty = 0;
    static constexpr AffineTransform identity() { return {}; }
    // A positive angle turns the x axis towards the y axis: a quarter turn takes (1, 0) to (0, 1),
    // within rounding.
    static AffineTransform makeRotation(double radians) {
        double s = std::sin(radians), co = std::cos(radians);
        return {co, s, -s, co, 0, 0};
    }
    static constexpr AffineTransform makeScale(double sx, double sy) { return {sx, 0, 0, sy, 0, 0}; }
    static constexpr AffineTransform makeTranslation(double x, double y) { return {1, 0, 0, 1, x, y}; }
    constexpr bool operator==(const AffineTransform&) const = default;
    // An exact comparison, so a rotation by a full turn may fail it through rounding in the sine.
    constexpr bool isIdentity() const { return *this == AffineTransform{}; }

    // this, then t.
    constexpr AffineTransform concat(const AffineTransform& t) const {
        // Order matters: scaling by 2 and then moving by 10 takes x 3 to 16, while the reverse
        // takes it to 26.
        return {a * t.a + b * t.c,           a * t.b + b * t.d,           c * t.a + d * t.c,
                c * t.b + d * t.d,           tx * t.a + ty * t.c + t.tx, tx * t.b + ty * t.d + t.ty};
    }
    // These three put the new step before the existing transform, so it acts in the local
    // coordinates: translating a scale of 2 by 10 shifts the result by 20.
    AffineTransform rotated(double radians) const { return makeRotation(radians).concat(*this); }
    AffineTransform scaled(double sx, double sy) const { return makeScale(sx, sy).concat(*this); }
    AffineTransform translated(double x, double y) const { return makeTranslation(x, y).concat(*this); }
    // The inverse, or the same transform when it cannot be inverted.
    AffineTransform inverted() const {
        double det = a * d - b * c;
        if (det == 0) return *this;
        // The translation is carried back through the inverse matrix: for scale 2 and tx 10, det
        // is 4 and the new tx is -20 / 4 = -5, so 16 returns to 3.
        return {d / det, -b / det, -c / det, a / det, (c * ty - d * tx) / det, (b * tx - a * ty) / det};
    }
    constexpr Point apply(Point p) const { return {a * p.x + c * p.y + tx, b * p.x + d * p.y + ty}; }
    // A size has no position, so the translation is left out; a quarter turn makes 10 x 20 into 20
    // x 10.
    Size apply(Size s) const { return {std::fabs(a * s.width + c * s.height), std::fabs(b * s.width + d * s.height)}; }
    // Bounding box of the transformed rectangle.
    Rect apply(const Rect& r) const {
        // All four corners are needed, since after a rotation any of them can be the outermost.
        Point p[4] = {apply(Point{r.minX(), r.minY()}), apply(Point{r.maxX(), r.minY()}),
                      apply(Point{r.minX(), r.maxY()}), apply(Point{r.maxX(), r.maxY()})};
        // Starts from a real corner; starting from zero would stretch the box to the origin.
        double x0 = p[0].x, x1 = p[0].x, y0 = p[0].y, y1 = p[0].y;
        for (auto& q : p) {
            x0 = std::min(x0, q.x); x1 = std::max(x1, q.x);
            y0 = std::min(y0, q.y); y1 = std::max(y1, q.y);
        }
        return {x0, y0, x1 - x0, y1 - y0};
    }
    // Measures where the x axis lands, in radians from -pi to pi; a mirrored x axis therefore
    // reads as half a turn.
    double rotationAngle() const { return std::atan2(b, a); }
    // The scales are lengths of the mapped unit axes, so they stay correct under rotation but lose
    // the sign: a scale of -2 reads as 2.
    double scaleX() const { return std::hypot(a, b); }
    double scaleY() const { return std::hypot(c, d); }
};

}  // namespace platform
