/*
 * Simulates a file's options menu, with at most one controller registered as visible in the
 * process. Presenting checks the file, hides the previous controller's menu and stores a shared
 * reference to the new one; choosing or dismissing goes through hide, which gives that reference
 * up. Delegate calls are posted to the main run loop with weak references, so they are skipped if
 * the controller or the delegate is gone by then.
 */
#include "platform/sdk/DocumentInteractionController.h"

#include <algorithm>
#include <mutex>

#include "platform/foundation/Files.h"
#include "platform/foundation/RunLoop.h"

namespace platform {
namespace {

struct DocumentState {
    std::mutex mutex;
    std::shared_ptr<DocumentInteractionController> visible;  // kept alive while its menu is up
    CallRecord calls;
};

DocumentState& documentState() {
    static DocumentState* s = new DocumentState;
    return *s;
}

std::string documentFilePath(const std::string& url) {
    const std::string prefix = "file://";
    // Searching backwards from position 0 can match at the very start and nowhere else.
    if (url.rfind(prefix, 0) != 0) return {};
    return sdkurl::unescape(url.substr(prefix.size()));
}

}  // namespace

std::shared_ptr<DocumentInteractionController> DocumentInteractionController::interactionControllerWithURL(
    const std::string& url) {
    // The constructor is private, so std::make_shared could not reach it. Shared ownership from
    // the start is what lets shared_from_this work when presenting.
    std::shared_ptr<DocumentInteractionController> c(new DocumentInteractionController);
    c->url_ = url;
    return c;
}

std::string DocumentInteractionController::name() const {
    return files::lastPathComponent(documentFilePath(url_));
}

std::vector<std::string> DocumentInteractionController::actions() const {
    return {kActionCopy, kActionPrint, kActionOpenIn};
}

bool DocumentInteractionController::presentOptionsMenuFromRect_inView_animated(const Rect& rect,
                                                                               const std::shared_ptr<View>& view,
                                                                               bool animated) {
    documentState().calls.add(
        "presentOptionsMenu",
        Value::map({{"url", url_}, {"hasView", view != nullptr}, {"animated", animated}}));
    std::string path = documentFilePath(url_);
    // Refused before any state changes, so a menu already up stays up.
    if (path.empty() || !files::exists(path) || files::isDirectory(path)) return false;
    std::shared_ptr<DocumentInteractionController> previous;
    {
        std::lock_guard<std::mutex> lock(documentState().mutex);
        // Copied out so that hide, which locks the same mutex, runs with it free; the copy also
        // keeps the old controller alive meanwhile.
        previous = documentState().visible;
    }
    // Presenting the same controller again skips this: its delegate gets no dismissal, while the
    // rectangle is updated and the earlier choice cleared.
    if (previous && previous.get() != this) previous->hide(true);
    visible_ = true;
    fromRect_ = rect;
    chosen_.clear();
    std::lock_guard<std::mutex> lock(documentState().mutex);
    documentState().visible = shared_from_this();
    return true;
}

void DocumentInteractionController::dismissMenuAnimated(bool animated) {
    documentState().calls.add("dismissMenu", Value::map({{"animated", animated}}));
    hide(true);
}

bool DocumentInteractionController::chooseAction(const std::string& action) {
    documentState().calls.add("chooseAction", Value::map({{"url", url_}, {"action", action}}));
    auto offered = actions();
    if (!visible_ || std::find(offered.begin(), offered.end(), action) == offered.end()) return false;
    chosen_ = action;
    auto weakSelf = weak_from_this();
    auto delegate = delegate_;
    // Posted before hide posts the dismissal, so the choice is queued first.
    dispatchMain([weakSelf, delegate, action] {
        auto self = weakSelf.lock();
        auto d = delegate.lock();
        if (self && d) d->documentInteractionController_didChooseAction(*self, action);
    });
    // Kept last because hide may release the final reference to this controller; no member is
    // touched afterwards.
    hide(true);
    return true;
}

void DocumentInteractionController::hide(bool tellDelegate) {
    // Makes repeated calls harmless: a menu that is already down produces no second dismissal.
    if (!visible_) return;
    visible_ = false;
    std::shared_ptr<DocumentInteractionController> keep;  // released outside the lock
    {
        std::lock_guard<std::mutex> lock(documentState().mutex);
        // Gives up the registration only if it is still this controller's; another one's stays in
        // place.
        if (documentState().visible.get() == this) keep = std::move(documentState().visible);
    }
    if (!tellDelegate) return;
    auto weakSelf = weak_from_this();
    auto delegate = delegate_;
    dispatchMain([weakSelf, delegate] {
        auto self = weakSelf.lock();
        auto d = delegate.lock();
        if (self && d) d->documentInteractionControllerDidDismissOptionsMenu(*self);
    });
}

std::shared_ptr<DocumentInteractionController> DocumentInteractionController::visibleController() {
    std::lock_guard<std::mutex> lock(documentState().mutex);
    return documentState().visible;
}

CallRecord& DocumentInteractionController::calls() {
    return documentState().calls;
}

void DocumentInteractionController::reset() {
    std::shared_ptr<DocumentInteractionController> keep;
    {
        std::lock_guard<std::mutex> lock(documentState().mutex);
        keep = std::move(documentState().visible);
    }
    // The flag is cleared directly instead of through hide, so the delegate hears nothing.
    if (keep) keep->visible_ = false;
    documentState().calls.clear();
}

}  // namespace platform
