/*
 * Checks rectangle arithmetic, affine transforms and the ranges of attributed strings with small
 * values that can be worked out by hand. No fixture is needed, since these tests use neither views
 * nor the clock.
 */
#include <gtest/gtest.h>

#include "platform/uikit/AttributedString.h"
#include "platform/uikit/Geometry.h"

using namespace platform;

TEST(CoreGeometry, RectHelpers) {
    Rect r(10, 20, 100, 50);
    EXPECT_EQ(r.maxX(), 110);
    EXPECT_EQ(r.midY(), 45);
    EXPECT_TRUE(r.contains(Point{10, 20}));
    EXPECT_FALSE(r.contains(Point{110, 20}));  // right edge is outside
    EXPECT_EQ(r.intersection(Rect(100, 60, 50, 50)), Rect(100, 60, 10, 10));
    EXPECT_TRUE(r.intersection(Rect(200, 0, 5, 5)).isEmpty());
    // The union spans x from 0 to 110 and y from 0 to 70.
    EXPECT_EQ(r.unionWith(Rect(0, 0, 1, 1)), Rect(0, 0, 110, 70));
    // The order is top, left, bottom, right: x = 10 + 2, y = 20 + 1, width = 100 - 2 - 4, height =
    // 50 - 1 - 3.
    EXPECT_EQ(r.inset(EdgeInsets(1, 2, 3, 4)), Rect(12, 21, 94, 46));
}

TEST(CoreGeometry, TransformsComposeAndInvert) {
    auto t = AffineTransform::makeScale(2, 3).translated(5, 7);
    Point p = t.apply(Point{1, 1});
    // The translation acts before the scale: (1 + 5) * 2 = 12 and (1 + 7) * 3 = 24.
    EXPECT_DOUBLE_EQ(p.x, 2 * 6);
    EXPECT_DOUBLE_EQ(p.y, 3 * 8);
    Point back = t.inverted().apply(p);
    EXPECT_NEAR(back.x, 1, 1e-9);
    EXPECT_NEAR(back.y, 1, 1e-9);
    auto r = AffineTransform::makeRotation(M_PI / 2);
    Point q = r.apply(Point{1, 0});
    EXPECT_NEAR(q.x, 0, 1e-9);
    EXPECT_NEAR(q.y, 1, 1e-9);
    EXPECT_NEAR(r.rotationAngle(), M_PI / 2, 1e-9);
    EXPECT_TRUE(AffineTransform::identity().isIdentity());
}

TEST(CoreGeometry, AttributedRangesCountUtf16Units) {
    // "漫画" is 2 units, the emoji 2 units (surrogate pair), "ab" 2 units.
    AttributedString s("漫画\xF0\x9F\x98\x80" "ab");
    EXPECT_EQ(s.length(), 6u);
    EXPECT_TRUE(s.addColor(Color::red(), {4, 2}));
    EXPECT_TRUE(s.addFont(Font::boldSystemFont(12), {0, 100}));  // clipped
    EXPECT_FALSE(s.addColor(Color::blue(), {6, 1}));             // beyond the end
    EXPECT_EQ(*s.colorAt(5), Color::red());
    EXPECT_FALSE(s.colorAt(0).has_value());
    EXPECT_EQ(s.runs()[1].range.length, 6u);
    // Two characters of 3 bytes and an emoji of 4 make 10.
    EXPECT_EQ(AttributedString::utf8OffsetOfUtf16(s.string(), 4), 10u);
}
