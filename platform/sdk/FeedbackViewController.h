#pragma once
// The feedback SDK's own page: the conversation the SDK keeps, a field with a send button that posts
// through the SDK, and a close button. The application presents it over its screens; the page
// dismisses itself from its presenter when closed.
//
// Local behaviour: loading the page fetches the conversation; a post that succeeds (or fails) lists
// the conversation again. Blank texts are not posted.
#include <memory>
#include <string>

#include "platform/uikit/ViewController.h"

namespace platform {

class View;

class FeedbackViewController : public ViewController {
public:
    // Tags of the page's parts; entry i of the conversation is the label kFirstEntryTag + i.
    static constexpr long kCloseButtonTag = 1;
    static constexpr long kMessageFieldTag = 2;
    static constexpr long kSendButtonTag = 3;
    static constexpr long kEntriesViewTag = 4;
    static constexpr long kFirstEntryTag = 100;

    static std::shared_ptr<FeedbackViewController> create();

    void viewDidLoad() override;

    // Lists the SDK's conversation again (the user's own entries marked "我", the staff's "客服").
    void reloadEntries();
    size_t entryCount() const { return entryCount_; }
    // The send button: posts the field's text when it holds more than white space, empties the field.
    // False when nothing was posted.
    bool sendMessage();
    // The close button: dismisses the page from its presenter.
    void close();

private:
    std::weak_ptr<View> entriesView_;
    size_t entryCount_ = 0;
};

}  // namespace platform
