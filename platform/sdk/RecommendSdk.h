#pragma once
// Stand-in of the recommendation SDK: search and visit reports, recommendations for a slot id answered
// later through the receiver's result callback, click feedback, and the application's activity.
//
// Local behaviour: recommendations come from a catalogue per slot id (set by tests or the program's
// configuration; the resource "RecommendCatalogue.json" of the package, {"<slot id>" or "*": [...]},
// when present); for a slot without one, from the recommendation server at the configured address
// ($KUV_RECOMMEND_SERVICE, else setAddress; the sample service plays it): GET <address>sdk/recommend
// with "slot" and the options' "uid", answered by a JSON list. Each entry is a map with "comicId",
// "cover" and "name". The answer arrives on the main run loop, never inside the call, and only while
// the receiver lives; a server that fails or answers something other than a list gives no answer at
// all. Without a catalogue or an address the answer is the empty list.
#include <memory>
#include <optional>
#include <string>

#include "platform/sdk/SdkSupport.h"

namespace platform {

class RecommendReceiver {
public:
    virtual ~RecommendReceiver() = default;
    // The result for a slot: a list of entries (a test may script something else; receivers check).
    virtual void recommendResult(const std::string& slotId, const Value& items) = 0;
};

class RecommendSdk {
public:
    // The SDK's four-character prefix of slot ids; slotId(suffix) = prefix + suffix.
    static constexpr const char* kSlotPrefix = "RCM_";
    static constexpr const char* kAddressEnv = "KUV_RECOMMEND_SERVICE";
    static constexpr const char* kServerPath = "sdk/recommend";
    // A server's answer keeps at most this many entries, their texts cut to what any label shows of one.
    static constexpr size_t kMaxServedEntries = 30;
    static std::string slotId(const std::string& suffix) { return kSlotPrefix + suffix; }

    // Reports (no result). Options: a map such as {"uid": user id}, or Missing.
    static void search(const std::string& query, const Value& options);
    static void visit(const std::string& itemId, const Value& options);
    static void feedback(const std::string& slotId, const std::string& itemId, const Value& options);
    static void applicationDidBecomeActive();
    static void applicationWillResignActive();

    // Asks for the slot's recommendations; false (and no answer) for an empty slot id or no receiver.
    // The receiver is held weakly.
    static bool recommend(const std::shared_ptr<RecommendReceiver>& receiver, const std::string& slotId,
                          const Value& options);

    static std::string address();                // the server's, with a trailing slash, or empty
    static void setAddress(const std::string& a);  // overrides the environment (tests); empty: back to it

    // ---- tests and configuration ----
    // The catalogue of a slot ("*": every slot without its own).
    static void setRecommendations(const std::string& slotId, const Value& items);
    static void setNextAnswer(const Value& answer);  // once, for the next request of any slot
    static void setAnswerDelay(double seconds);      // 0 (the next turn of the run loop) by default
    static CallRecord& calls();  // "search", "visit", "feedback", "recommend", "didBecomeActive", ...
    static void reset();
};

}  // namespace platform
