/*
 * Builds the chapter purchase's query and reads replies into an Answer, for this endpoint and the
 * older one. Both readers first need a whole-number "code", and both report a sale through one
 * helper, which supplies the default notice. For a purchase whose answer was lost, it also
 * prepares a chapter-states request tied to that purchase's logins.
 */
#include "class/service/BuyChapterService.h"

#include "class/model/RecordText.h"
#include "class/model/User.h"
#include "class/service/ServiceWords.h"

#include <optional>
#include <string>

using platform::Value;

std::shared_ptr<GetComicBasicInfoService> BuyChapterService::statesAfterLostAnswerOf(const HttpBaseService& purchase,
                                                                                      const Text& comicId) {
    auto states = GetComicBasicInfoService::init();
    states->setComicId(comicId);
    // Asked for the purchase's own login, and only while it is in use.
    states->setLogin(purchase.repliedLogin());
    states->setMadeInLogin(purchase.sentInLogin());
    states->setHeardToItsEnd();
    states->settlesSpendOf(purchase);
    return states;
}

Value BuyChapterService::parameter() {
    return Value::map({{"comicId", comic_id_}, {"chapter", Chapter_.value_or(std::string())}});
}

namespace {

// A sale is never told with an empty notice.
BuyChapterService::Answer sale(std::string message, std::optional<int64_t> coins) {
    return {BuyChapterService::Outcome::Bought, serviceWords::orElse(message, BuyChapterService::kBoughtText),
            coins};
}

}  // namespace

BuyChapterService::Answer BuyChapterService::olderAnswerOf(const Value& reply) {
    const std::optional<int64_t> code = RecordText::wholeNumberOf(reply["code"]);
    const Value& message = reply["message"];
    std::string text = message.isText() ? message.text() : std::string();
    // This test must come before the code is dereferenced below; the reply's message is still
    // passed on.
    if (!code) return {Outcome::Unknown, std::move(text), std::nullopt};
    // The older reply gives no balance, so balanceAfter falls back to the local count: 100 coins
    // before less a cost of 30 gives 70.
    if (*code == 1) return sale(std::move(text), std::nullopt);
    return {Outcome::Refused, std::move(text), std::nullopt};
}

BuyChapterService::Answer BuyChapterService::answerOf(const Value& reply) {
    const std::optional<int64_t> code = RecordText::wholeNumberOf(reply["code"]);
    // An empty optional never equals 1 or -1, so a missing or malformed code falls through both
    // tests to the default Answer, which is Unknown.
    if (code == 1) {
        const Value& data = reply["data"];
        const std::optional<int64_t> state = RecordText::wholeNumberOf(data["stateCode"]);
        // Only a count is a balance: a boolean, a fraction or "12abc" leaves the local count to stand.
        if (state && *state > 0) return sale(data["message"].stringValue(), User::countOf(data["returnData"]["coin"]));
        return {Outcome::Refused, data["message"].stringValue(), std::nullopt};
    }
    if (code == -1) return {Outcome::Failed, reply["msg"].stringValue(), std::nullopt};
    return {};
}
