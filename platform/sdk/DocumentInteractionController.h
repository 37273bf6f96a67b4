#pragma once
// Stand-in of the platform's document-interaction options menu for a local file (the in-app web page
// offers it for "file:///" addresses).
//
// Local behaviour: the menu offers copying, printing and opening in another application; nothing of
// that happens here. The chosen action is recorded and reported to the delegate on the main run loop,
// followed by the menu's dismissal. While its menu is up, the controller is kept alive by the platform.
#include <memory>
#include <string>
#include <vector>

#include "platform/sdk/SdkSupport.h"
#include "platform/uikit/Geometry.h"

namespace platform {

class View;
class DocumentInteractionController;

class DocumentInteractionControllerDelegate {
public:
    virtual ~DocumentInteractionControllerDelegate() = default;
    virtual void documentInteractionController_didChooseAction(DocumentInteractionController& /*c*/,
                                                               const std::string& /*action*/) {}
    virtual void documentInteractionControllerDidDismissOptionsMenu(DocumentInteractionController& /*c*/) {}
};

class DocumentInteractionController : public std::enable_shared_from_this<DocumentInteractionController> {
public:
    static constexpr const char* kActionCopy = "copy";
    static constexpr const char* kActionPrint = "print";
    static constexpr const char* kActionOpenIn = "openIn";

    static std::shared_ptr<DocumentInteractionController> interactionControllerWithURL(const std::string& url);
    const std::string& url() const { return url_; }
    std::string name() const;  // the file's name
    void setDelegate(const std::shared_ptr<DocumentInteractionControllerDelegate>& d) { delegate_ = d; }

    // Shows the menu; false (nothing shown) unless the address is a "file://" address of an existing file.
    bool presentOptionsMenuFromRect_inView_animated(const Rect& rect, const std::shared_ptr<View>& view, bool animated);
    void dismissMenuAnimated(bool animated);
    bool isMenuVisible() const { return visible_; }
    std::vector<std::string> actions() const;
    // The user's pick: false when the menu is not up or the action is not offered.
    bool chooseAction(const std::string& action);
    const std::string& chosenAction() const { return chosen_; }
    const Rect& presentedFromRect() const { return fromRect_; }

    // ---- tests ----
    static std::shared_ptr<DocumentInteractionController> visibleController();  // the menu that is up
    static CallRecord& calls();  // "presentOptionsMenu", "chooseAction", "dismissMenu"
    static void reset();

private:
    DocumentInteractionController() = default;
    void hide(bool tellDelegate);
    std::string url_;
    std::weak_ptr<DocumentInteractionControllerDelegate> delegate_;
    bool visible_ = false;
    std::string chosen_;
    Rect fromRect_;
};

}  // namespace platform
