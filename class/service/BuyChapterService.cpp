#include "class/service/BuyChapterService.h"

#include "class/model/User.h"

#include <cstdlib>
#include <optional>
#include <string>

using platform::Value;

Value BuyChapterService::parameter() {
    return Value::map({{"comicId", comic_id_}, {"chapter", Chapter_.value_or(std::string())}});
}

namespace {

// A whole number as the service writes one: an integer, or the decimal text of one ("-1" too).
// Anything else (a boolean, a fraction, "1abc") is none: it says nothing of a sale.
std::optional<int64_t> wholeNumber(const Value& v) {
    if (v.isInt()) return v.longLongValue();
    if (!v.isText()) return std::nullopt;
    const std::string& t = v.text();
    const size_t digits = t.size() - (t.starts_with('-') ? 1 : 0);
    if (digits == 0 || digits > 15) return std::nullopt;
    for (size_t i = t.size() - digits; i < t.size(); ++i)
        if (t[i] < '0' || t[i] > '9') return std::nullopt;
    return std::strtoll(t.c_str(), nullptr, 10);
}

}  // namespace

BuyChapterService::Answer BuyChapterService::answerOf(const Value& reply) {
    const std::optional<int64_t> code = wholeNumber(reply["code"]);
    if (code == 1) {
        const Value& data = reply["data"];
        const std::optional<int64_t> state = wholeNumber(data["stateCode"]);
        const bool sold = state && *state > 0;
        Answer answer{sold ? Outcome::Bought : Outcome::Refused, data["message"].stringValue(), std::nullopt};
        // Only a count is a balance: a boolean, a fraction or "12abc" leaves the local count to stand.
        if (sold) answer.coins = User::countOf(data["returnData"]["coin"]);
        return answer;
    }
    if (code == -1) return {Outcome::Failed, reply["msg"].stringValue(), std::nullopt};
    return {};
}
