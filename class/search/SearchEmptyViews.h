#pragma once
// The two views the result list shows beside its rows: the no-result view (tag 10000), which names the
// searched text in green, and the hint under a list that came to its end (tag 20000).
#include <memory>
#include <string>

#include "platform/uikit/View.h"

namespace platform {
class ImageView;
class Label;
}  // namespace platform

class NoComicView : public platform::View {
public:
    static constexpr long kTag = 10000;
    static constexpr double kHeight = 170;
    using View::View;
    static std::shared_ptr<NoComicView> initWithFrame_withStr(const platform::Rect& frame, const std::string& text);
    static std::string message(const std::string& text) { return "未找到与\"" + text + "\"相关的漫画"; }

    std::shared_ptr<platform::ImageView> chinaView;
    std::shared_ptr<platform::Label> chinaLabel;
};

class ChinaComicView : public platform::View {
public:
    static constexpr long kTag = 20000;
    static constexpr double kHeight = 150;
    static constexpr const char* kText = "国漫的精彩,可有一尝!";
    using View::View;
    static std::shared_ptr<ChinaComicView> initWithFrame(const platform::Rect& frame);

    std::shared_ptr<platform::ImageView> chinaView;
    std::shared_ptr<platform::Label> chinaLabel;
};
