/*
 * Runs an activity sheet from creation to its completion. The factory keeps the items and
 * activities, and an accepted choice or a cancel ends in finish, which closes the sheet and queues
 * the completion. Once the sheet is done, further choices and cancels are recorded but change
 * nothing. The call record and the newest sheet are shared by the whole process.
 */
#include "platform/sdk/ActivityViewController.h"

#include <algorithm>
#include <mutex>

#include "platform/foundation/RunLoop.h"

namespace platform {
namespace {

struct State {
    std::mutex mutex;
    // Weak, so remembering a sheet doesn't keep it alive; guarded by the mutex.
    std::weak_ptr<ActivityViewController> last;
    CallRecord calls;
};

State& state() {
    // Never deleted, so it can still be used while static objects are destroyed at exit.
    static State* s = new State;
    return *s;
}

}  // namespace

std::shared_ptr<ActivityViewController> ActivityViewController::initWithActivityItems_applicationActivities(
    const Value& items, const std::vector<std::shared_ptr<Activity>>& applicationActivities) {
    auto c = std::make_shared<ActivityViewController>();
    c->items_ = items.isList() ? items : Value::list();
    // Nulls are dropped here because later loops call each activity unchecked.
    for (const auto& a : applicationActivities)
        if (a) c->activities_.push_back(a);
    Value types = Value::list();
    for (const auto& a : c->activities_) types.push(a->activityType());
    state().calls.add("create", Value::map({{"items", c->items_}, {"applicationActivities", types}}));
    std::lock_guard<std::mutex> lock(state().mutex);
    state().last = c;
    return c;
}

std::vector<std::string> ActivityViewController::activityTypes() const {
    std::vector<std::string> out = {kActivityTypeCopy, kActivityTypeMail, kActivityTypeMessage};
    for (const auto& a : activities_)
        if (a->canPerformWithActivityItems(items_)) out.push_back(a->activityType());
    return out;
}

bool ActivityViewController::chooseActivity(const std::string& type) {
    // Recorded before the checks, so refused choices appear too.
    state().calls.add("chooseActivity", Value::map({{"activityType", type}}));
    if (done_) return false;
    auto offered = activityTypes();
    if (std::find(offered.begin(), offered.end(), type) == offered.end()) return false;
    chosen_ = type;
    // A type that no application activity has, such as "mail" usually, runs nothing and goes
    // straight to finish.
    for (const auto& a : activities_) {
        if (a->activityType() != type) continue;
        a->prepareWithActivityItems(items_);
        a->performActivity();
        break;
    }
    finish(type, true);
    return true;
}

void ActivityViewController::cancel() {
    state().calls.add("cancel");
    if (done_) return;
    finish("", false);
}

void ActivityViewController::finish(const std::string& type, bool completed) {
    // Set before the dismissal, so a choice or cancel made during it is refused.
    done_ = true;
    if (presentingViewController()) dismissViewControllerAnimated(true);
    if (!completion_) return;
    // The queued block holds its own copy of the handler and doesn't need the sheet to live until
    // it runs.
    auto completion = completion_;
    dispatchMain([completion, type, completed] { completion(type, completed); });
}

std::shared_ptr<ActivityViewController> ActivityViewController::lastCreated() {
    std::lock_guard<std::mutex> lock(state().mutex);
    return state().last.lock();
}

CallRecord& ActivityViewController::calls() { return state().calls; }

void ActivityViewController::reset() {
    {
        std::lock_guard<std::mutex> lock(state().mutex);
        state().last.reset();
    }
    state().calls.clear();
}

}  // namespace platform
