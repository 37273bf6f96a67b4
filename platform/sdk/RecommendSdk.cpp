/*
 * Records what the app reports and answers requests for recommendations from one process-wide
 * state guarded by a mutex. A request picks its source in a fixed order: a scripted answer, the
 * slot's own catalogue entry, the "*" entry, then the server, with an empty list when there is no
 * address. Local answers are posted to the main run loop at once or after the set delay. Server
 * answers are fetched on a detached thread, trimmed, then posted the same way. The call record and
 * the server address have locks of their own, so they are used without the state's mutex.
 */
#include "platform/sdk/RecommendSdk.h"

#include <map>
#include <mutex>

#include "platform/foundation/Dispatch.h"
#include "platform/foundation/Files.h"
#include "platform/foundation/RunLoop.h"
#include "platform/net/HttpClient.h"
#include "platform/net/HttpRequest.h"
#include "platform/uikit/TextMeasure.h"

namespace platform {
namespace {

struct RecommendState {
    std::mutex mutex;
    bool catalogueLoaded = false;
    Value catalogue = Value::map();
    std::optional<Value> nextAnswer;
    double delay = 0;
    ServerAddress server{RecommendSdk::kAddressEnv};
    CallRecord calls;
};

// Allocated once and never deleted, so a detached server thread or a late callback can't meet a
// destroyed state while the process exits.
RecommendState& recommendState() {
    static RecommendState* s = new RecommendState;
    return *s;
}

void loadCatalogue() {  // with mutex held
    if (recommendState().catalogueLoaded) return;
    // Set before the file is tried, so a missing or unreadable resource is not looked for again
    // until reset() clears the flag.
    recommendState().catalogueLoaded = true;
    std::string path = Bundle::pathForResource("RecommendCatalogue", "json");
    if (path.empty()) return;
    auto bytes = files::read(path);
    if (!bytes) return;
    Value v = Value::parseJSON(*bytes);
    if (v.isMap()) recommendState().catalogue = v;
}

// A server's list as the receivers read it: entries that are maps, at most kMaxServedEntries of them,
// with their texts cut once, here, to what any label can show of them.
Value servedEntries(const Value& reply) {
    Value out = Value::list();
    for (const auto& entry : reply.items()) {
        // The limit counts kept entries: of 40 maps the first 30 stay, and an entry that is not a
        // map uses up no place.
        if (out.size() >= RecommendSdk::kMaxServedEntries) break;
        if (!entry.isMap()) continue;
        Value kept = Value::map();
        for (const char* key : {"comicId", "cover", "name"}) {
            const Value& v = entry[key];
            // Texts are shortened, while other non-null values, such as a numeric id, pass through
            // unchanged. A missing key is left out of the kept map.
            if (v.isText()) kept.set(key, BoundedText::shownSource(v.text()));
            else if (!v.isNull()) kept.set(key, v);
        }
        out.push(std::move(kept));
    }
    return out;
}

// Asks the server on a thread of its own; the list reaches the receiver on the main run loop.
void askServer(const std::string& base, const std::weak_ptr<RecommendReceiver>& receiver, const std::string& slotId,
               const Value& options) {
    HttpFields query{{"slot", slotId}};
    if (options.isMap() && options["uid"].isText()) query.push_back({"uid", options["uid"].text()});
    // The base already ends in a slash, because ServerAddress::get() adds one, so the path is
    // joined without another.
    const std::string url = base + RecommendSdk::kServerPath + "?" + httpFormURLEncode(query);
    // The thread works on its own copies of the texts and a weak receiver, because it can outlive
    // both the caller and the receiver.
    detachThread(
        [url, receiver, slotId] {
            HttpResult r = HttpClient::sendSync(HttpRequest::get(url));
            if (!r.ok() || r.response.status != 200) return;
            Value reply = Value::parseJSON(r.response.body);
            if (!reply.isList()) return;
            Value items = servedEntries(reply);
            dispatchMain([receiver, slotId, items] {
                if (auto rcv = receiver.lock()) rcv->recommendResult(slotId, items);
            });
        },
        "recommend-sdk");
}

}  // namespace

std::string RecommendSdk::address() {
    return recommendState().server.get();
}

void RecommendSdk::setAddress(const std::string& a) {
    recommendState().server.set(a);
}

void RecommendSdk::search(const std::string& query, const Value& options) {
    recommendState().calls.add("search", Value::map({{"query", query}, {"options", options}}));
}

void RecommendSdk::visit(const std::string& itemId, const Value& options) {
    recommendState().calls.add("visit", Value::map({{"itemId", itemId}, {"options", options}}));
}

void RecommendSdk::feedback(const std::string& slotId, const std::string& itemId, const Value& options) {
    recommendState().calls.add("feedback",
                               Value::map({{"slotId", slotId}, {"itemId", itemId}, {"options", options}}));
}

void RecommendSdk::applicationDidBecomeActive() {
    recommendState().calls.add("didBecomeActive");
}
void RecommendSdk::applicationWillResignActive() {
    recommendState().calls.add("willResignActive");
}

bool RecommendSdk::recommend(const std::shared_ptr<RecommendReceiver>& receiver, const std::string& slotId,
                             const Value& options) {
    // Recorded before the arguments are checked, so a refused request still shows up in calls().
    recommendState().calls.add("recommend", Value::map({{"slotId", slotId}, {"options", options}}));
    if (!receiver || slotId.empty()) return false;
    Value answer;
    double delay;
    bool fromServer = false;
    {
        std::lock_guard<std::mutex> lock(recommendState().mutex);
        loadCatalogue();
        if (recommendState().nextAnswer) {
            // A scripted answer is used up here, whichever slot asks, and it wins over the
            // catalogue.
            answer = *recommendState().nextAnswer;
            recommendState().nextAnswer.reset();
        } else if (recommendState().catalogue.has(slotId)) {
            answer = recommendState().catalogue[slotId];
        } else if (recommendState().catalogue.has("*")) {
            answer = recommendState().catalogue["*"];
        } else {
            answer = Value::list();
            fromServer = true;
        }
        delay = recommendState().delay;
    }
    // From here on only a weak reference is kept, so a pending answer doesn't prolong the
    // receiver's life.
    std::weak_ptr<RecommendReceiver> weak = receiver;
    if (fromServer) {
        if (const std::string base = address(); !base.empty()) {
            // The answer delay doesn't apply on this path; true means only that the request was
            // started.
            askServer(base, weak, slotId, options);
            return true;
        }
    }
    auto deliver = [weak, slotId, answer] {
        if (auto r = weak.lock()) r->recommendResult(slotId, answer);
    };
    if (delay > 0)
        dispatchAfter(delay, deliver);
    else
        dispatchMain(deliver);
    return true;
}

void RecommendSdk::setRecommendations(const std::string& slotId, const Value& items) {
    std::lock_guard<std::mutex> lock(recommendState().mutex);
    // Loads first, because a later load would replace the whole catalogue and lose the slot set
    // here.
    loadCatalogue();
    recommendState().catalogue.set(slotId, items);
}

void RecommendSdk::setNextAnswer(const Value& answer) {
    std::lock_guard<std::mutex> lock(recommendState().mutex);
    recommendState().nextAnswer = answer;
}

void RecommendSdk::setAnswerDelay(double seconds) {
    std::lock_guard<std::mutex> lock(recommendState().mutex);
    // Zero, negative and NaN values all end up as 0, since none of them compares greater than 0.
    recommendState().delay = seconds > 0 ? seconds : 0;
}

CallRecord& RecommendSdk::calls() {
    return recommendState().calls;
}

// Clearing the loaded flag makes the next request read the resource again. Answers already posted
// to the run loop are not withdrawn.
void RecommendSdk::reset() {
    {
        std::lock_guard<std::mutex> lock(recommendState().mutex);
        recommendState().catalogueLoaded = false;
        recommendState().catalogue = Value::map();
        recommendState().nextAnswer.reset();
        recommendState().delay = 0;
    }
    recommendState().server.set("");
    recommendState().calls.clear();
}

}  // namespace platform
