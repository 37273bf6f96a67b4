#include "platform/sdk/RecommendSdk.h"

#include <map>
#include <mutex>

#include "platform/foundation/Files.h"
#include "platform/foundation/RunLoop.h"

namespace platform {
namespace {

struct State {
    std::mutex mutex;
    bool catalogueLoaded = false;
    Value catalogue = Value::map();
    std::optional<Value> nextAnswer;
    double delay = 0;
    CallRecord calls;
};

State& state() {
    static State* s = new State;
    return *s;
}

void loadCatalogue() {  // with mutex held
    if (state().catalogueLoaded) return;
    state().catalogueLoaded = true;
    std::string path = Bundle::pathForResource("RecommendCatalogue", "json");
    if (path.empty()) return;
    auto bytes = files::read(path);
    if (!bytes) return;
    Value v = Value::parseJSON(*bytes);
    if (v.isMap()) state().catalogue = v;
}

}  // namespace

void RecommendSdk::search(const std::string& query, const Value& options) {
    state().calls.add("search", Value::map({{"query", query}, {"options", options}}));
}

void RecommendSdk::visit(const std::string& itemId, const Value& options) {
    state().calls.add("visit", Value::map({{"itemId", itemId}, {"options", options}}));
}

void RecommendSdk::feedback(const std::string& slotId, const std::string& itemId, const Value& options) {
    state().calls.add("feedback", Value::map({{"slotId", slotId}, {"itemId", itemId}, {"options", options}}));
}

void RecommendSdk::applicationDidBecomeActive() { state().calls.add("didBecomeActive"); }
void RecommendSdk::applicationWillResignActive() { state().calls.add("willResignActive"); }

bool RecommendSdk::recommend(const std::shared_ptr<RecommendReceiver>& receiver, const std::string& slotId,
                             const Value& options) {
    state().calls.add("recommend", Value::map({{"slotId", slotId}, {"options", options}}));
    if (!receiver || slotId.empty()) return false;
    Value answer;
    double delay;
    {
        std::lock_guard<std::mutex> lock(state().mutex);
        loadCatalogue();
        if (state().nextAnswer) {
            answer = *state().nextAnswer;
            state().nextAnswer.reset();
        } else if (state().catalogue.has(slotId)) {
            answer = state().catalogue[slotId];
        } else if (state().catalogue.has("*")) {
            answer = state().catalogue["*"];
        } else {
            answer = Value::list();
        }
        delay = state().delay;
    }
    std::weak_ptr<RecommendReceiver> weak = receiver;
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
    std::lock_guard<std::mutex> lock(state().mutex);
    loadCatalogue();
    state().catalogue.set(slotId, items);
}

void RecommendSdk::setNextAnswer(const Value& answer) {
    std::lock_guard<std::mutex> lock(state().mutex);
    state().nextAnswer = answer;
}

void RecommendSdk::setAnswerDelay(double seconds) {
    std::lock_guard<std::mutex> lock(state().mutex);
    state().delay = seconds > 0 ? seconds : 0;
}

CallRecord& RecommendSdk::calls() { return state().calls; }

void RecommendSdk::reset() {
    {
        std::lock_guard<std::mutex> lock(state().mutex);
        state().catalogueLoaded = false;
        state().catalogue = Value::map();
        state().nextAnswer.reset();
        state().delay = 0;
    }
    state().calls.clear();
}

}  // namespace platform
