#pragma once
// The frame both help dialogs of the catalogue share (the monthly-ticket one and the on-page comment
// one): a 290-point-wide view with the picture header, its green rule, the "蓝蛟阁百科" title and the
// close button that calls the action.
#include <functional>
#include <memory>

#include "platform/uikit/Color.h"

namespace platform {
class Control;
class View;
}  // namespace platform

std::shared_ptr<platform::View> makeWikiDialog(double height, const platform::Color& background,
                                               const std::shared_ptr<void>& target,
                                               std::function<void(platform::Control&)> action);
