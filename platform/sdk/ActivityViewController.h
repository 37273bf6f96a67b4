#pragma once
// Stand-in of the platform's activity sheet: items to act on, the system's activities plus the
// application's own, shown as a screen; the chosen activity is recorded and the completion told.
//
// Local behaviour: the system's activities (copy, mail, message) do nothing here but are recorded; an
// application activity is prepared with the items and performed. Choosing or cancelling dismisses the
// sheet from its presenter and runs the completion on the main run loop.
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/sdk/SdkSupport.h"
#include "platform/uikit/ViewController.h"

namespace platform {

// An application's own activity on the sheet.
class Activity {
public:
    virtual ~Activity() = default;
    virtual std::string activityType() const = 0;
    virtual std::string activityTitle() const = 0;
    virtual bool canPerformWithActivityItems(const Value& /*items*/) const { return true; }
    virtual void prepareWithActivityItems(const Value& /*items*/) {}
    virtual void performActivity() {}
};

class ActivityViewController : public ViewController {
public:
    static constexpr const char* kActivityTypeCopy = "copyToPasteboard";
    static constexpr const char* kActivityTypeMail = "mail";
    static constexpr const char* kActivityTypeMessage = "message";

    using CompletionHandler = std::function<void(const std::string& activityType, bool completed)>;

    // Items: a list of values (addresses and texts).
    static std::shared_ptr<ActivityViewController> initWithActivityItems_applicationActivities(
        const Value& items, const std::vector<std::shared_ptr<Activity>>& applicationActivities);

    const Value& activityItems() const { return items_; }
    const std::vector<std::shared_ptr<Activity>>& applicationActivities() const { return activities_; }
    // What the sheet offers: the system's activities, then the application's that can act on the items.
    std::vector<std::string> activityTypes() const;
    void setCompletionHandler(CompletionHandler handler) { completion_ = std::move(handler); }
    // Where a tablet anchors the sheet as a popover.
    void setPopoverSource(const std::shared_ptr<View>& view, const Rect& rect) {
        sourceView_ = view;
        sourceRect_ = rect;
    }
    std::shared_ptr<View> popoverSourceView() const { return sourceView_.lock(); }

    // The user's pick: false when it is not offered or the sheet is done.
    bool chooseActivity(const std::string& activityType);
    void cancel();
    const std::string& chosenActivity() const { return chosen_; }
    bool isDone() const { return done_; }

    // ---- tests ----
    static std::shared_ptr<ActivityViewController> lastCreated();
    static CallRecord& calls();  // "create", "chooseActivity", "cancel"
    static void reset();

private:
    void finish(const std::string& type, bool completed);
    Value items_;
    std::vector<std::shared_ptr<Activity>> activities_;
    CompletionHandler completion_;
    std::weak_ptr<View> sourceView_;
    Rect sourceRect_;
    std::string chosen_;
    bool done_ = false;
};

}  // namespace platform
