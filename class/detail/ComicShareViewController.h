#pragma once
// A page for sharing one comic with a text of one's own: the text (at most 130 characters, with a
// counter), the cover, five platforms of which the last tapped is the one shared to, and the top bar's
// share button. Main thread only.
#include <cstdint>
#include <memory>
#include <string>

#include "class/common/TopBarView.h"
#include "class/common/TqAlertView.h"
#include "platform/uikit/TextView.h"
#include "platform/uikit/ViewController.h"

namespace platform {
class Button;
class ImageView;
class Label;
}  // namespace platform
class ComicInfoDTO;

class ComicShareViewController : public platform::ViewController,
                                 public TopBarViewDelegate,
                                 public TqAlertViewDelegate,
                                 public platform::TextViewDelegate {
public:
    static constexpr const char* kNibName = "ComicShareViewController";
    static constexpr long kSinaTag = 789000;
    static constexpr int kPlatformCount = 5;
    static constexpr int64_t kMaxWords = 130;

    ComicShareViewController();
    void viewDidLoad() override;
    void viewWillAppear(bool animated) override;
    void viewDidAppear(bool animated) override;

    bool textView_shouldChangeTextInRange_replacementText(platform::TextView& tv, platform::TextRange range,
                                                          const std::string& text) override;
    void shareBtnClick(platform::Button& button);
    void optionExecute() override;
    void shareAdjustType();
    void backLastPage() override;
    void alertView_clickedButtonAtIndex(TqAlertView& alert, long buttonIndex) override;
    // The comic's page on the mobile site.
    std::string comicAddress() const;

    std::shared_ptr<ComicInfoDTO> comicInfoDTO;
    int32_t comicShareType = 0;
    int64_t residual_WordCount = 0;
    uint64_t btnTag = 0;

    std::shared_ptr<TopBarView> topView;
    std::shared_ptr<platform::TextView> shareContentField;
    std::shared_ptr<platform::Label> ContentNum;
    std::shared_ptr<platform::ImageView> coverImageView;
    std::shared_ptr<platform::Button> platformButtons[kPlatformCount];
    std::shared_ptr<platform::ImageView> checkMarks[kPlatformCount];

private:
    void showCount();
};
