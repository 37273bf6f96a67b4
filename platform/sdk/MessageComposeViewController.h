#pragma once
// Stand-in of the platform's text-message composer: the can-send test, body and recipients, shown as a
// screen, finishing as sent, cancelled or failed.
//
// Local behaviour: no message leaves the device. The screen shows the recipients and the body with a
// cancel ("取消") and a send ("发送") button; a tap, a test (finishWithResult) or a scripted automatic
// answer finishes it, and the delegate hears the result on the main run loop. The composer does not
// dismiss itself: that is the delegate's job, as on the phone.
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/sdk/SdkSupport.h"
#include "platform/uikit/ViewController.h"

namespace platform {

enum class MessageComposeResult { Cancelled = 0, Sent = 1, Failed = 2 };

class MessageComposeViewController;

class MessageComposeViewControllerDelegate {
public:
    virtual ~MessageComposeViewControllerDelegate() = default;
    virtual void messageComposeViewController_didFinishWithResult(MessageComposeViewController& controller,
                                                                  MessageComposeResult result) = 0;
};

class MessageComposeViewController : public ViewController {
public:
    // Tags of the screen's parts.
    static constexpr long kRecipientsLabelTag = 1;
    static constexpr long kBodyLabelTag = 2;
    static constexpr long kCancelButtonTag = 3;
    static constexpr long kSendButtonTag = 4;

    static bool canSendText();  // yes unless set otherwise
    static std::shared_ptr<MessageComposeViewController> create();

    void setBody(const std::string& body) { body_ = body; }
    const std::string& body() const { return body_; }
    void setRecipients(const std::vector<std::string>& recipients) { recipients_ = recipients; }
    const std::vector<std::string>& recipients() const { return recipients_; }
    // Held weakly.
    void setMessageComposeDelegate(const std::shared_ptr<MessageComposeViewControllerDelegate>& d) { delegate_ = d; }

    // The user's (or a test's) choice; the first one counts. False once finished.
    bool finishWithResult(MessageComposeResult result);
    std::optional<MessageComposeResult> result() const { return result_; }

    void viewDidLoad() override;
    void viewDidAppear(bool animated) override;

    // ---- tests and configuration ----
    static void setCanSendText(bool can);
    // A result every composer gives by itself once on screen (none: it waits for a tap).
    static void setAutomaticResult(std::optional<MessageComposeResult> result);
    struct SentMessage {
        std::string body;
        std::vector<std::string> recipients;
    };
    static std::vector<SentMessage> sentMessages();  // latest ones, oldest first
    static CallRecord& calls();  // "canSendText", "finish"
    static void reset();

private:
    std::string body_;
    std::vector<std::string> recipients_;
    std::weak_ptr<MessageComposeViewControllerDelegate> delegate_;
    std::optional<MessageComposeResult> result_;
};

}  // namespace platform
