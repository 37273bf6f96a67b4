#pragma once
// The main screen: bounds in points that follow the interface orientation, scale, brightness.
// Tests may set the size, scale and orientation.
#include "platform/uikit/Geometry.h"

namespace platform {

enum class InterfaceOrientation;

class Screen {
public:
    static Screen& mainScreen();

    // Bounds in points: the portrait size, swapped while the orientation is landscape.
    Rect bounds() const;
    // Bounds less the status bar when it shows.
    Rect applicationFrame() const;
    Size portraitSize() const { return portraitSize_; }
    void setPortraitSize(Size s) { portraitSize_ = s; }
    double scale() const { return scale_; }
    void setScale(double s) { scale_ = s; }
    // The current mode's size in pixels (the portrait size at the scale, whatever the orientation).
    Size currentModeSize() const;
    double brightness() const { return brightness_; }
    void setBrightness(double b);
    bool landscape() const { return landscape_; }
    void setLandscape(bool l) { landscape_ = l; }

    // Back to 320 x 568 points, scale 2, portrait, brightness 0.5 (tests).
    void reset();

private:
    Screen() = default;
    Size portraitSize_{320, 568};
    double scale_ = 2;
    double brightness_ = 0.5;
    bool landscape_ = false;
};

}  // namespace platform
