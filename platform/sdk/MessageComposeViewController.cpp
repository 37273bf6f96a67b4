/*
 * Shows a message's recipients and body and turns the first choice made into one delegate call. A
 * button tap, a scripted answer or a direct call all end in finishWithResult, which fixes the
 * result, records a sent message and passes the result on through the main run loop. The can-send
 * answer, the scripted answer, the sent messages and the call record are shared by all composers
 * in the process; body, recipients, delegate and result belong to one composer.
 */
#include "platform/sdk/MessageComposeViewController.h"

#include <deque>
#include <mutex>

#include "platform/foundation/RunLoop.h"
#include "platform/uikit/Button.h"
#include "platform/uikit/Label.h"

namespace platform {
namespace {

struct ComposeState {
    std::mutex mutex;
    bool canSend = true;
    // While this is set, each composer that appears finishes with it; reading it does not use it
    // up.
    std::optional<MessageComposeResult> automatic;
    std::deque<MessageComposeViewController::SentMessage> sent;
    CallRecord calls;
};

ComposeState& composeState() {
    // Allocated once and never deleted, so the state outlives static destruction at exit.
    static ComposeState* s = new ComposeState;
    return *s;
}

std::string composeJoined(const std::vector<std::string>& items) {
    std::string out;
    // The separator goes in once there is text before it: "a" and "b" give "a, b", while an empty
    // first item adds no leading comma.
    for (const auto& i : items) out += (out.empty() ? "" : ", ") + i;
    return out;
}

}  // namespace

bool MessageComposeViewController::canSendText() {
    std::lock_guard<std::mutex> lock(composeState().mutex);
    composeState().calls.add("canSendText", Value::map({{"answer", composeState().canSend}}));
    return composeState().canSend;
}

std::shared_ptr<MessageComposeViewController> MessageComposeViewController::create() {
    auto c = std::make_shared<MessageComposeViewController>();
    c->setTitle("新信息");
    return c;
}

// Recipients and body are copied into the labels here, so they must be set before the view loads
// to be seen on the screen.
void MessageComposeViewController::viewDidLoad() {
    auto v = view();
    double w = v->bounds().width();
    auto to = Label::create(Rect(10, 70, w - 20, 30));
    to->setTag(kRecipientsLabelTag);
    to->setText("收件人: " + composeJoined(recipients_));
    v->addSubview(to);
    auto body = Label::create(Rect(10, 110, w - 20, 120));
    body->setTag(kBodyLabelTag);
    body->setNumberOfLines(0);
    body->setText(body_);
    v->addSubview(body);
    std::weak_ptr<MessageComposeViewController> weak =
        std::static_pointer_cast<MessageComposeViewController>(shared_from_this());
    auto button = [&](long tag, const char* title, double x, MessageComposeResult result) {
        auto b = Button::create(Rect(x, 20, 60, 40));
        b->setTag(tag);
        b->setTitle(title);
        // The action is owned by a button inside this composer's view, so a strong pointer here
        // would make the composer keep itself alive.
        b->addAction(
            [weak, result](Control&) {
                if (auto self = weak.lock()) self->finishWithResult(result);
            },
            kControlEventTouchUpInside);
        v->addSubview(b);
    };
    button(kCancelButtonTag, "取消", 10, MessageComposeResult::Cancelled);
    button(kSendButtonTag, "发送", w - 70, MessageComposeResult::Sent);
}

void MessageComposeViewController::viewDidAppear(bool) {
    std::optional<MessageComposeResult> automatic;
    {
        std::lock_guard<std::mutex> lock(composeState().mutex);
        automatic = composeState().automatic;
    }
    if (!automatic) return;
    std::weak_ptr<MessageComposeViewController> weak =
        std::static_pointer_cast<MessageComposeViewController>(shared_from_this());
    MessageComposeResult r = *automatic;
    // Finishing goes through the run loop instead of happening inside the appearance call. If a
    // tap finishes the composer first, this later attempt is refused by finishWithResult.
    dispatchMain([weak, r] {
        if (auto self = weak.lock()) self->finishWithResult(r);
    });
}

bool MessageComposeViewController::finishWithResult(MessageComposeResult result) {
    // Recorded before the check below, so refused repeat attempts show up in the record too.
    composeState().calls.add("finish", Value::map({{"result", static_cast<int>(result)}, {"body", body_}}));
    if (result_) return false;
    result_ = result;
    if (result == MessageComposeResult::Sent) {
        std::lock_guard<std::mutex> lock(composeState().mutex);
        // Keeps the latest 100 messages: adding the 101st drops the oldest.
        composeState().sent.push_back({body_, recipients_});
        while (composeState().sent.size() > 100) composeState().sent.pop_front();
    }
    std::weak_ptr<MessageComposeViewController> weak =
        std::static_pointer_cast<MessageComposeViewController>(shared_from_this());
    // The delegate is taken as it is now, still weakly; one set after this point does not hear
    // this result. The call is skipped if either the composer or the delegate is gone by then.
    auto delegate = delegate_;
    dispatchMain([weak, delegate, result] {
        auto self = weak.lock();
        auto d = delegate.lock();
        if (self && d) d->messageComposeViewController_didFinishWithResult(*self, result);
    });
    return true;
}

void MessageComposeViewController::setCanSendText(bool can) {
    std::lock_guard<std::mutex> lock(composeState().mutex);
    composeState().canSend = can;
}

void MessageComposeViewController::setAutomaticResult(std::optional<MessageComposeResult> result) {
    std::lock_guard<std::mutex> lock(composeState().mutex);
    composeState().automatic = result;
}

std::vector<MessageComposeViewController::SentMessage> MessageComposeViewController::sentMessages() {
    std::lock_guard<std::mutex> lock(composeState().mutex);
    return {composeState().sent.begin(), composeState().sent.end()};
}

CallRecord& MessageComposeViewController::calls() {
    return composeState().calls;
}

void MessageComposeViewController::reset() {
    {
        std::lock_guard<std::mutex> lock(composeState().mutex);
        composeState().canSend = true;
        composeState().automatic.reset();
        composeState().sent.clear();
    }
    composeState().calls.clear();
}

}  // namespace platform
