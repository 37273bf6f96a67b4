#pragma once
// The share-to-read panel over both readers and the detail page: a locked VIP chapter can be opened by
// becoming VIP or by sharing the comic; the third button closes the panel. Last object of the nib
// "ShareView"; its host tags it 555 and keeps at most one. Main thread only.
#include <memory>

#include "platform/uikit/View.h"

namespace platform {
class Button;
class Label;
}  // namespace platform

class ShareView;

class ShareViewDelegate {
public:
    virtual ~ShareViewDelegate() = default;
    // index 0 become VIP, 1 share to read, 2 close.
    virtual void shareViewButtonClick_clickAtIndex(const std::shared_ptr<ShareView>& view, int index) = 0;
};

class ShareView : public platform::View {
public:
    static constexpr const char* kNibName = "ShareView";
    static constexpr long kViewTag = 555;
    // The buttons' tags; a button's index is its tag less kBecomeVipTag.
    static constexpr long kBecomeVipTag = 333, kShareTag = 334, kCloseTag = 335;
    static constexpr const char* kTitleText = "VIP抢先看";
    static constexpr const char* kNoticeText = "本章节为VIP抢先看章节，成为VIP或分享本漫画即可阅读";
    static constexpr const char* kBecomeVipTitle = "成为VIP";
    static constexpr const char* kShareTitle = "分享抢先看";
    static constexpr const char* kCloseTitle = "关闭";

    // The panel as the nib makes it for the owner (its last object).
    static std::shared_ptr<ShareView> loadFromNib(const std::shared_ptr<void>& owner);
    explicit ShareView(const platform::Rect& frame = {});

    // A button of the panel: the delegate hears its index and the panel goes away; without a delegate
    // nothing happens and the panel stays.
    void buttonClick(const std::shared_ptr<platform::Button>& sender);

    std::shared_ptr<ShareViewDelegate> delegate() const { return delegate_.lock(); }
    void setDelegate(std::weak_ptr<ShareViewDelegate> d) { delegate_ = std::move(d); }
    // The button with tag 333, 334 or 335.
    std::shared_ptr<platform::Button> buttonWithTag(long tag) const;
    const std::shared_ptr<platform::View>& box() const { return box_; }

    void layoutSubviews() override;

private:
    void build();

    std::weak_ptr<ShareViewDelegate> delegate_;
    std::shared_ptr<platform::View> box_;
    std::shared_ptr<platform::Label> titleLabel_;
    std::shared_ptr<platform::Label> noticeLabel_;
    std::shared_ptr<platform::Button> buttons_[3];
};
