#pragma once
// A tap recognizer that carries an integer tag (the recognizer's own tag) and can run an action block.
// The block is held weakly: its owner keeps it alive (a block kept for the whole process, as a static).
#include <functional>
#include <memory>

#include "platform/uikit/GestureRecognizer.h"

class KuvTapGestureRecognizer : public platform::TapGestureRecognizer {
public:
    using ActionBlock = std::function<void()>;

    KuvTapGestureRecognizer() = default;
    static std::shared_ptr<KuvTapGestureRecognizer> create();

    // Stores the block weakly and adds gestureAction as the recognizer's own action (once).
    void addActionBlock(const std::shared_ptr<const ActionBlock>& block);
    // Runs the block; nothing when there is none or it has gone away.
    void gestureAction();
    std::shared_ptr<const ActionBlock> tapAction() const { return tapAction_.lock(); }

private:
    std::weak_ptr<const ActionBlock> tapAction_;
    bool targetAdded_ = false;
};
