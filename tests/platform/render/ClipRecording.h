#pragma once
// A view that counts its drawings and keeps the width of the clip each was drawn in: of the last one in
// user space with no transform, and of the widest in the surface's own pixels.
#include <cairo.h>

#include <algorithm>

#include "platform/uikit/GraphicsContext.h"
#include "platform/uikit/View.h"

class ClipRecording : public platform::View {
public:
    using platform::View::View;
    int calls = 0;
    double clipWidth = 0;
    double widest = 0;
    void drawRect(platform::GraphicsContext& ctx, const platform::Rect&) override {
        ++calls;
        cairo_t* cr = ctx.cairo();
        double densityX = 1, densityY = 1;
        cairo_surface_get_device_scale(cairo_get_target(cr), &densityX, &densityY);
        cairo_save(cr);
        cairo_identity_matrix(cr);
        double x0, y0, x1, y1;
        cairo_clip_extents(cr, &x0, &y0, &x1, &y1);
        cairo_restore(cr);
        clipWidth = x1 - x0;
        widest = std::max(widest, clipWidth * densityX);
    }
};
