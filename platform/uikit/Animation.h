#pragma once
// Layer animations: basic (from/to/by a value of a key path), keyframe (values or a position path),
// groups and named transitions. In this layer an animation shows no frames: its end state applies at
// once when it keeps it, and its delegate and completion are told on the run loop after its duration.
#include <functional>
#include <limits>
#include <map>
#include <memory>
#include <string>
#include <variant>
#include <vector>

#include "platform/uikit/Color.h"
#include "platform/uikit/Geometry.h"
#include "platform/uikit/View.h"

namespace platform {

class LayerAnimation;

class LayerAnimationDelegate {
public:
    virtual ~LayerAnimationDelegate() = default;
    virtual void animationDidStart(LayerAnimation& /*animation*/) {}
    virtual void animationDidStop_finished(LayerAnimation& /*animation*/, bool /*finished*/) {}
};

enum class FillMode { Removed, Forwards, Backwards, Both };

// A value a key path can take.
using AnimationValue = std::variant<std::monostate, double, Point, Size, Rect, AffineTransform, Color>;

inline constexpr double kAnimationRepeatForever = std::numeric_limits<double>::infinity();

class LayerAnimation : public std::enable_shared_from_this<LayerAnimation> {
public:
    virtual ~LayerAnimation() = default;

    std::string keyPath;
    double duration = 0.25;
    double beginTime = 0;     // delay before it starts
    double repeatCount = 0;   // 0 and 1: once; kAnimationRepeatForever: until removed
    bool autoreverses = false;
    bool removedOnCompletion = true;
    FillMode fillMode = FillMode::Removed;
    AnimationCurve timingFunction = AnimationCurve::Linear;
    // The platform's animation keeps its delegate alive until it stops.
    std::shared_ptr<LayerAnimationDelegate> delegate;
    std::function<void(bool finished)> completion;
    // Named values carried by the animation (the platform's key-value use of animations).
    std::map<std::string, std::string> values;

    // beginTime + duration × repeats × (2 when autoreversing); infinite when repeating for ever.
    virtual double totalDuration() const;
    // Whether the layer keeps the animation's last value after it ends.
    bool keepsEndState() const {
        return !removedOnCompletion && (fillMode == FillMode::Forwards || fillMode == FillMode::Both);
    }
    // Sets the animation's last value on the layer.
    virtual void applyEndState(Layer& /*layer*/) const {}

    // Sets a key-path value on a layer: opacity, position(.x/.y), bounds(.size), transform,
    // transform.rotation(.z), transform.scale(.x/.y), backgroundColor, cornerRadius, borderWidth.
    // Answers false for unknown key paths or values of the wrong kind.
    static bool applyValue(Layer& layer, const std::string& keyPath, const AnimationValue& value);
};

class BasicAnimation : public LayerAnimation {
public:
    static std::shared_ptr<BasicAnimation> create(const std::string& keyPath);
    AnimationValue fromValue, toValue, byValue;
    void applyEndState(Layer& layer) const override;
};

class KeyframeAnimation : public LayerAnimation {
public:
    static std::shared_ptr<KeyframeAnimation> create(const std::string& keyPath);
    std::vector<AnimationValue> keyValues;
    std::vector<double> keyTimes;
    std::vector<Point> path;  // a position path, followed point to point (wins over keyValues)
    void applyEndState(Layer& layer) const override;
};

class AnimationGroup : public LayerAnimation {
public:
    static std::shared_ptr<AnimationGroup> create();
    std::vector<std::shared_ptr<LayerAnimation>> animations;
    void applyEndState(Layer& layer) const override;
};

// A named transition of the layer's contents ("fade", "push", "moveIn", "reveal", and the named effects
// such as "cube", "pageCurl", "pageUnCurl", "rippleEffect", "suckEffect", "oglFlip").
class Transition : public LayerAnimation {
public:
    static std::shared_ptr<Transition> create(const std::string& type, const std::string& subtype = "");
    std::string type = "fade";
    std::string subtype;  // "fromLeft", "fromRight", "fromTop", "fromBottom"
};

}  // namespace platform
