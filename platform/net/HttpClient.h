#pragma once
// The HTTP client. Background sends run on one transfer thread, which keeps connections alive between
// requests; a blocking send runs on the calling thread, on a pooled handle whose connection stays
// alive for the next blocking send to that host. At most kMaxConnectionsPerHost transfers to one host
// run at once, counted across both (blocking sends wait in the order sent, as do background ones); a
// background send reports on the main run loop. While Reachability is forced offline, every send fails at
// once with kHttpErrorNotConnectedToInternet.
#include <functional>
#include <memory>

#include "platform/net/HttpRequest.h"
#include "platform/net/HttpResponse.h"

namespace platform {

using HttpCompletion = std::function<void(const HttpResult&)>;

// The owner's handle on a background send.
// - cancel() (any thread) stops the transfer; the completion is never called afterwards: the report
//   checks for cancellation on the main thread right before calling.
// - Dropping the last reference to the handle detaches it: the transfer completes unseen and the
//   completion is dropped without being called (so a completion capturing its owner raw cannot be
//   called after the owner, holding the handle, went away).
class HttpTask {
public:
    struct State;
    explicit HttpTask(std::shared_ptr<State> state);
    // A handle for a blocking send (HttpClient::sendSync with a stopper): cancel() from any thread ends
    // that send at once, before or during its transfer.
    static std::shared_ptr<HttpTask> makeStopper();
    ~HttpTask();
    HttpTask(const HttpTask&) = delete;
    HttpTask& operator=(const HttpTask&) = delete;

    void cancel();
    bool isCancelled() const;
    bool isFinished() const;  // the completion ran (or the send failed before starting)

private:
    friend class HttpClient;
    std::shared_ptr<State> state_;
};

// Connections open to one host (scheme, name and port) at once.
inline constexpr int kMaxConnectionsPerHost = 6;

class HttpClient {
public:
    // Sends and waits on the calling thread.
    static HttpResult sendSync(const HttpRequest& request);
    // Sends and waits on the calling thread until the reply, a failure, or stopper->cancel() from
    // another thread, which ends the transfer at once (the result is kHttpErrorCancelled).
    static HttpResult sendSync(const HttpRequest& request, const std::shared_ptr<HttpTask>& stopper);

    // Starts a background send; completion runs on the main run loop with the reply or the error.
    // Keep the handle as long as the reply is wanted.
    [[nodiscard]] static std::shared_ptr<HttpTask> send(const HttpRequest& request, HttpCompletion completion);

    // A background GET whose outcome nobody hears.
    static void fireAndForget(const std::string& url);

    // Background transfers running now (tests, diagnostics).
    static int activeTransferCount();
    // Blocks the calling thread until no background transfer runs (their reports may still be queued
    // for the main loop). Answers false on time-out.
    static bool waitUntilIdle(double timeoutSeconds);

    // At exit: every transfer stops at once and no completion is called any more; a blocking send, now
    // or later, returns kHttpErrorCancelled at once.
    static void shutDown();
    static bool isShutDown();
    // Tests: sends work again after shutDown().
    static void reopenForTests();
};

}  // namespace platform
