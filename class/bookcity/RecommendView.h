#pragma once
// One recommendation block of the boutique page: a title row (icon, title, "全部") over six comic
// covers in two rows of three with their names. Made empty with default covers; filled from a block
// record with at least six comics. "全部" opens the block's comic list, a cover the comic's detail page,
// both pushed on the book city's navigation controller. Main thread only.
#include <memory>
#include <string>
#include <vector>

#include "platform/uikit/View.h"

namespace platform {
class Button;
class ImageView;
class Label;
}  // namespace platform

class RecommendInfo;

class RecommendView : public platform::View {
public:
    static constexpr double kHeight = 330;
    static constexpr int kCoverCount = 6;
    static constexpr const char* kDefaultTitle = "级作品推荐";
    static constexpr const char* kDefaultName = "抽筋神探";
    static constexpr const char* kTotalTitle = "全部";

    explicit RecommendView(const platform::Rect& frame = {}) : View(frame) {}
    // An empty block; the frame's height is always 330.
    static std::shared_ptr<RecommendView> initWithFrame(const platform::Rect& frame);
    void cellView();
    // Fills the block when the record holds at least six comics; otherwise the block stays as made.
    void loadRecommendItems(const std::shared_ptr<RecommendInfo>& info);
    void totalButtonPressed();
    void pushComicHomePageController(platform::Button& cover);

    // The name shown under a cover: whole below 8 characters, else its first 6 and "..".
    static std::string shortName(const std::string& name);

    std::shared_ptr<platform::ImageView> iconImage;
    std::shared_ptr<platform::Label> titleLabel;
    std::shared_ptr<platform::Button> totalButton;
    std::vector<std::shared_ptr<platform::Button>> images;
    std::vector<std::shared_ptr<platform::Label>> labels;
    std::shared_ptr<RecommendInfo> recommendInfo;
};
