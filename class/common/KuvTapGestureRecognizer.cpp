#include "class/common/KuvTapGestureRecognizer.h"

std::shared_ptr<KuvTapGestureRecognizer> KuvTapGestureRecognizer::create() {
    return std::make_shared<KuvTapGestureRecognizer>();
}

void KuvTapGestureRecognizer::addActionBlock(const std::shared_ptr<const ActionBlock>& block) {
    tapAction_ = block;
    if (targetAdded_) return;
    targetAdded_ = true;
    // The recognizer is its own target; a raw capture is safe because the action lives in the recognizer.
    addAction([this](platform::GestureRecognizer&) { gestureAction(); });
}

void KuvTapGestureRecognizer::gestureAction() {
    if (auto block = tapAction_.lock())
        if (*block) (*block)();
}
