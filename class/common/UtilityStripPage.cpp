// Utility: the strip reader's test of a page view's rectangle.
#include <cmath>

#include "class/common/Utility.h"
#include "platform/uikit/Geometry.h"

bool Utility::checkRect(const platform::Rect& rect) {
    const double parts[] = {rect.x(), rect.y(), rect.width(), rect.height()};
    for (double v : parts)
        if (!std::isfinite(v)) return false;  // not a number, null (infinite origin) or infinite
    return !rect.isEmpty();
}
