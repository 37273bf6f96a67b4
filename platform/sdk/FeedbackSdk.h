#pragma once
// Stand-in of the feedback SDK: the stored user information (contact), posting a message with a
// completion, fetching the conversation with a completion, and the conversation's entries
// ({"created_at": milliseconds since 1970, "content": text, "type": "user_reply" or "dev_reply"}).
//
// Local behaviour: the user information and the conversation are kept in the sandbox
// (Library/FeedbackConversation.json), so they last across launches. The service's staff are played
// by tests (addStaffReply): a reply appears in the conversation at the next fetch. Completions run on
// the main run loop. The SDK's own page (FeedbackViewController) shows the conversation and posts.
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "platform/sdk/SdkSupport.h"

namespace platform {

class FeedbackViewController;

class FeedbackSdk {
public:
    // An error text, or none on success.
    using Completion = std::function<void(const std::optional<std::string>& error)>;

    static FeedbackSdk& sharedInstance();

    void setAppKey(const std::string& appKey);
    std::string appKey() const;
    void setLogEnabled(bool enabled);

    // The stored user information: a map, or Missing when nothing was stored.
    Value getUserInfo() const;
    // Replaces it (a map; anything else clears it).
    void updateUserInfo(const Value& info);

    // Posts {"content": text}. An empty content fails with an error.
    void post(const Value& message, Completion completion);
    // Fetches the conversation (staff replies arrive here).
    void get(Completion completion);
    // The conversation as last fetched or posted: a list of entries, oldest first.
    Value topicAndReplies() const;

    // The SDK's own feedback page, for the application to present.
    std::shared_ptr<FeedbackViewController> feedbackViewController();

    // ---- tests ----
    void addStaffReply(const std::string& content);  // shows at the next fetch
    void setNextPostError(const std::string& error);
    void setNextFetchError(const std::string& error);
    CallRecord& calls();  // "setAppKey", "updateUserInfo", "post", "get", "feedbackViewController", ...
    void reset();  // forgets the scripted answers and the record; reloads the sandbox's file

    struct Impl;

private:
    FeedbackSdk();
    Impl* impl_;
};

}  // namespace platform
