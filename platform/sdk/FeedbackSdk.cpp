/*
 * Keeps a feedback conversation and user details in a JSON file in the sandbox's library folder.
 * Public methods lock the mutex and call ensureLoaded before touching the stored data; changes go
 * through append or updateUserInfo and are then saved whole. post adds the user's message, and get
 * moves queued staff replies into the conversation. Both report an optional error through a
 * completion on the main run loop, after the lock is released.
 */
#include "platform/sdk/FeedbackSdk.h"

#include <cmath>
#include <mutex>
#include <vector>

#include "platform/foundation/DamagedFiles.h"
#include "platform/foundation/Files.h"
#include "platform/foundation/Log.h"
#include "platform/foundation/RunLoop.h"
#include "platform/sdk/FeedbackViewController.h"

namespace platform {

namespace {
constexpr size_t kMaxEntries = 500;  // the conversation keeps its latest entries
const char* kFileName = "FeedbackConversation.json";

// Rounds to the nearest millisecond instead of cutting off: a now() of 1.2346 gives 1235.
int64_t nowMillis() { return static_cast<int64_t>(std::llround(now() * 1000.0)); }
}  // namespace

struct FeedbackSdk::Impl {
    mutable std::mutex mutex;
    std::string appKey;
    bool log = false;
    // Loaded from the sandbox on first use and again after the sandbox root changes.
    mutable uint64_t loadedGeneration = 0;
    // Mutable, like the data below, because const readers such as getUserInfo may be the first to
    // trigger loading.
    mutable bool loaded = false;
    mutable Value userInfo;
    mutable Value entries = Value::list();
    std::vector<std::string> staffReplies;
    std::optional<std::string> nextPostError, nextFetchError;
    CallRecord calls;

    std::string path() const { return files::join(Sandbox::library(), kFileName); }

    // Reads the file once per sandbox generation. Memory is emptied first, so a missing or
    // malformed file gives an empty conversation and nothing from the former sandbox carries over.
    void ensureLoaded() const {  // with mutex held
        if (loaded && loadedGeneration == Sandbox::generation()) return;
        // Set before reading, so a missing or damaged file is not tried again on every call.
        loaded = true;
        loadedGeneration = Sandbox::generation();
        userInfo = Value();
        entries = Value::list();
        auto bytes = files::read(path());
        if (!bytes) return;
        Value stored = Value::parseJSON(*bytes);
        if (!stored.isMap() || !stored["entries"].isList()) {
            // The person's conversation: kept beside, never written over by the next message.
            damagedfiles::keepBeside(path());
            return;
        }
        if (stored["userInfo"].isMap()) userInfo = stored["userInfo"];
        entries = stored["entries"];
    }

    // Writes details and entries together, so ensureLoaded must have run first; otherwise empty
    // entries could replace the stored ones. A failed write is logged and the change stays in
    // memory.
    void save() const {  // with mutex held
        Value stored = Value::map({{"userInfo", userInfo.isMap() ? userInfo : Value::null()}, {"entries", entries}});
        if (!files::writeAtomic(path(), stored.toJSON()))
            platform::log(LogLevel::Warning, "feedback: cannot write " + path());
    }

    // Changes memory only; the caller saves afterwards, which lets get add several replies with
    // one write.
    void append(const std::string& content, const char* type) {  // with mutex held
        entries.push(Value::map({{"created_at", static_cast<long long>(nowMillis())},
                                 {"content", content},
                                 {"type", type}}));
        auto& items = entries.mutableItems();
        // Removes the surplus from the front: with 503 entries the oldest 3 go. This also trims a
        // longer list that came from the file.
        if (items.size() > kMaxEntries) items.erase(items.begin(), items.begin() + (items.size() - kMaxEntries));
    }
};

FeedbackSdk::FeedbackSdk() : impl_(new Impl) {}

FeedbackSdk& FeedbackSdk::sharedInstance() {
    static FeedbackSdk* sdk = new FeedbackSdk;
    return *sdk;
}

void FeedbackSdk::setAppKey(const std::string& appKey) {
    impl_->calls.add("setAppKey", Value::map({{"appKey", appKey}}));
    std::lock_guard<std::mutex> lock(impl_->mutex);
    impl_->appKey = appKey;
}

std::string FeedbackSdk::appKey() const {
    std::lock_guard<std::mutex> lock(impl_->mutex);
    return impl_->appKey;
}

void FeedbackSdk::setLogEnabled(bool enabled) {
    impl_->calls.add("setLogEnabled", Value::map({{"enabled", enabled}}));
    std::lock_guard<std::mutex> lock(impl_->mutex);
    impl_->log = enabled;
}

Value FeedbackSdk::getUserInfo() const {
    std::lock_guard<std::mutex> lock(impl_->mutex);
    impl_->ensureLoaded();
    return impl_->userInfo;
}

void FeedbackSdk::updateUserInfo(const Value& info) {
    impl_->calls.add("updateUserInfo", Value::map({{"info", info}}));
    std::lock_guard<std::mutex> lock(impl_->mutex);
    impl_->ensureLoaded();
    // A value that is not a map clears the details, and save then writes null for them.
    impl_->userInfo = info.isMap() ? info : Value();
    impl_->save();
}

void FeedbackSdk::post(const Value& message, Completion completion) {
    impl_->calls.add("post", Value::map({{"message", message}}));
    std::optional<std::string> error;
    {
        std::lock_guard<std::mutex> lock(impl_->mutex);
        impl_->ensureLoaded();
        const Value& content = message["content"];
        // Checked before the preset error, so an empty message does not use that error up.
        if (!content.isText() || content.text().empty()) {
            error = "content is empty";
        } else if (impl_->nextPostError) {
            error = impl_->nextPostError;
            // Fails one post; the rejected message is not added to the conversation.
            impl_->nextPostError.reset();
        } else {
            impl_->append(content.text(), "user_reply");
            impl_->save();
        }
    }
    dispatchMain([completion, error] {
        if (completion) completion(error);
    });
}

void FeedbackSdk::get(Completion completion) {
    impl_->calls.add("get");
    std::optional<std::string> error;
    {
        std::lock_guard<std::mutex> lock(impl_->mutex);
        impl_->ensureLoaded();
        // On a preset failure the staff replies stay queued, and the next get delivers them.
        if (impl_->nextFetchError) {
            error = impl_->nextFetchError;
            impl_->nextFetchError.reset();
        } else if (!impl_->staffReplies.empty()) {
            for (const auto& r : impl_->staffReplies) impl_->append(r, "dev_reply");
            impl_->staffReplies.clear();
            impl_->save();
        }
    }
    dispatchMain([completion, error] {
        if (completion) completion(error);
    });
}

Value FeedbackSdk::topicAndReplies() const {
    std::lock_guard<std::mutex> lock(impl_->mutex);
    impl_->ensureLoaded();
    // Holds user messages and fetched replies in the order they were added; replies still queued
    // are absent until get runs.
    return impl_->entries;
}

std::shared_ptr<FeedbackViewController> FeedbackSdk::feedbackViewController() {
    impl_->calls.add("feedbackViewController");
    return FeedbackViewController::create();
}

void FeedbackSdk::addStaffReply(const std::string& content) {
    std::lock_guard<std::mutex> lock(impl_->mutex);
    // Held in memory until get succeeds, so a queued reply is not yet in the file.
    impl_->staffReplies.push_back(content);
}

void FeedbackSdk::setNextPostError(const std::string& error) {
    std::lock_guard<std::mutex> lock(impl_->mutex);
    impl_->nextPostError = error;
}

void FeedbackSdk::setNextFetchError(const std::string& error) {
    std::lock_guard<std::mutex> lock(impl_->mutex);
    impl_->nextFetchError = error;
}

CallRecord& FeedbackSdk::calls() { return impl_->calls; }

void FeedbackSdk::reset() {
    {
        std::lock_guard<std::mutex> lock(impl_->mutex);
        impl_->appKey.clear();
        impl_->log = false;
        // Forces a fresh load at the next access. The file itself is left alone, so a saved
        // conversation comes back unless the file or the sandbox changes.
        impl_->loaded = false;
        impl_->staffReplies.clear();
        impl_->nextPostError.reset();
        impl_->nextFetchError.reset();
    }
    impl_->calls.clear();
}

}  // namespace platform
