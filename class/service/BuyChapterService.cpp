#include "class/service/BuyChapterService.h"

#include "class/model/RecordText.h"
#include "class/model/User.h"

#include <optional>
#include <string>

using platform::Value;

Value BuyChapterService::parameter() {
    return Value::map({{"comicId", comic_id_}, {"chapter", Chapter_.value_or(std::string())}});
}

BuyChapterService::Answer BuyChapterService::answerOf(const Value& reply) {
    const std::optional<int64_t> code = RecordText::wholeNumberOf(reply["code"]);
    if (code == 1) {
        const Value& data = reply["data"];
        const std::optional<int64_t> state = RecordText::wholeNumberOf(data["stateCode"]);
        const bool sold = state && *state > 0;
        Answer answer{sold ? Outcome::Bought : Outcome::Refused, data["message"].stringValue(), std::nullopt};
        // Only a count is a balance: a boolean, a fraction or "12abc" leaves the local count to stand.
        if (sold) answer.coins = User::countOf(data["returnData"]["coin"]);
        return answer;
    }
    if (code == -1) return {Outcome::Failed, reply["msg"].stringValue(), std::nullopt};
    return {};
}
