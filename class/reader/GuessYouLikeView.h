#pragma once
// The end-of-comic panel: the author, comics the reader may like (from the recommendation service),
// and two actions, monthly tickets for the comic just read and sharing it. Shown by either reader at
// the end of a comic's last chapter; the host gives it the tag kTag. Main thread only.
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "class/model/PushBottomInfo.h"
#include "platform/sdk/RecommendSdk.h"
#include "platform/uikit/View.h"

namespace platform {
class Button;
class ImageView;
class Label;
}  // namespace platform

struct GuessYouLikeViewInfo {
    std::optional<std::string> authorName;
    std::optional<std::string> authorPhotoUrl;
};

class GuessYouLikeViewDelegate {
public:
    virtual ~GuessYouLikeViewDelegate() = default;
    // 0 the monthly-ticket button, 1 the share button.
    virtual void button_buttonClickAtIndex(const std::shared_ptr<platform::Button>& button, long index) = 0;
    virtual void comicButton_comicIfo(const std::shared_ptr<platform::Button>& button, const PushBottomInfo& info) = 0;
};

class GuessYouLikeView : public platform::View, public platform::RecommendReceiver {
public:
    static constexpr const char* kNibName = "GuessYouLikeView";
    static constexpr long kTag = 666;
    static constexpr long kTicketButtonTag = 222, kShareButtonTag = 223;
    static constexpr long kFirstCoverTag = 224, kFirstNameTag = 444;
    static constexpr int kSlots = 3;
    static constexpr long kCloseButtonTag = 221;
    static constexpr const char* kSlotSuffix = "4C71A9E3_B20F_6D5A_93C1_E8F47A0D26B5";
    static constexpr const char* kClickEvent = "comic_read_end_recommend_click";
    static constexpr double kFadeSeconds = 1.0;

    explicit GuessYouLikeView(const platform::Rect& frame);
    // The panel of the application package's interface file (its last object).
    static std::shared_ptr<GuessYouLikeView> loadFromNib(const std::shared_ptr<void>& owner);
    static std::string slotId();

    void setInfo(const GuessYouLikeViewInfo& info);
    const GuessYouLikeViewInfo& info() const { return info_; }
    // {"uid": user id} for a logged-in user with an id, else Missing.
    static platform::Value recommendOptions();
    void recommendResult(const std::string& slotId, const platform::Value& items) override;
    void updateRecommendArrayWithArray(const platform::Value& items);
    void changeRecommendInfo();
    void normalButtonClick(const std::shared_ptr<platform::Button>& button);
    void closeButtonClick();
    // Fades out over a second, then leaves its superview.
    void removeRecommendView();

    void setDelegate(std::weak_ptr<GuessYouLikeViewDelegate> d) { delegate_ = std::move(d); }
    const std::vector<PushBottomInfo>& recommendInfoArray() const { return recommendInfoArray_; }
    const std::shared_ptr<platform::ImageView>& authorPhotoImageView() const { return authorPhotoImageView_; }
    const std::shared_ptr<platform::Label>& authorNameLabel() const { return authorNameLabel_; }

    void layoutSubviews() override;

private:
    void build();
    std::shared_ptr<platform::Button> addButton(long tag, const std::string& title);

    GuessYouLikeViewInfo info_;
    std::weak_ptr<GuessYouLikeViewDelegate> delegate_;
    std::vector<PushBottomInfo> recommendInfoArray_;
    std::shared_ptr<platform::View> box_;
    std::shared_ptr<platform::ImageView> authorPhotoImageView_;
    std::shared_ptr<platform::Label> authorNameLabel_, titleLabel_;
    std::vector<std::shared_ptr<platform::Button>> covers_;
    std::vector<std::shared_ptr<platform::Label>> names_;
    std::shared_ptr<platform::Button> ticketButton_, shareButton_, closeButton_;
};
