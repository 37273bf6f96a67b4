#pragma once
// The chapter purchase: GET "v3/app/ios/phone/buyChapter/buy". The owner reads "code" 1 with
// "data"."stateCode" and "data"."message", or "code" -1 with "msg".
#include <algorithm>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "class/service/BaseWebService.h"
#include "class/service/GetComicBasicInfoService.h"
#include "class/service/LoginGeneration.h"

class BuyChapterService : public BaseWebService {
public:
    using Text = std::optional<std::string>;

    // What a reply says of the purchase. Only "code" 1 with a positive "data"."stateCode" is a sale: the
    // service refuses with "code" 1 and a "stateCode" of 0 or below (or none, or one that is no whole
    // number), giving the reason in "data"."message"; "code" -1 is a failure with "msg". Anything else
    // says nothing. The codes count only as whole numbers (1 or "1"; never true, 1.5 or "1abc"). A sale
    // without the service's words is told as kBoughtText, never as an empty notice; a failure's message is
    // empty when the service gave no reason: the screen then says the failure in its words.
    enum class Outcome { Bought, Refused, Failed, Unknown };
    static constexpr const char* kBoughtText = "购买成功";
    // Told when the prompt's login has ended before the purchase went out: nothing was sent or charged.
    static constexpr const char* kLoginChangedText = "账号已变更，未购买";
    struct Answer {
        Outcome outcome = Outcome::Unknown;
        std::string message;  // the text to show the user; never empty for a sale
        // The balance after the sale, when the reply gives it ("data"."returnData"."coin").
        std::optional<int64_t> coins;
    };
    // The user's coins after a sale: the service's balance where its reply carried one, else the balance
    // before less what this client counted for the chapters it did not hold bought (once per sale).
    static int64_t balanceAfter(const std::optional<int64_t>& serviceCoins, int64_t before, int64_t localCost) {
        return serviceCoins ? *serviceCoins : std::max<int64_t>(0, before - localCost);
    }
    static Answer answerOf(const platform::Value& reply);
    // The older purchase's reply ("code" 1 bought, with "message"): Bought, or Refused with its message
    // (a reply that is no map, or one without a whole-number code, is Unknown).
    static Answer olderAnswerOf(const platform::Value& reply);
    Answer answer() const { return answerOf(data_); }
    // The comic's chapter states asked for after this purchase's answer was lost: the service may have
    // sold all the same. Made in the purchase's login, so it never goes out for another, and heard to
    // its end like the purchase, so a sale it finds is applied even when the screen that asked is gone.
    // It holds the purchase open in the spend ledger until its own outcome has been told.
    std::shared_ptr<GetComicBasicInfoService> statesAfterLostAnswer(const Text& comicId) const {
        return statesAfterLostAnswerOf(*this, comicId);
    }
    // The same for any chapter purchase (the older one's as well).
    static std::shared_ptr<GetComicBasicInfoService> statesAfterLostAnswerOf(const HttpBaseService& purchase,
                                                                              const Text& comicId);

    // A purchase answers a prompt a person saw in one login, so it is made with that login's stamp: once
    // another login is in use it is never sent and ends with kErrorLoginChanged, never charged to whoever
    // logged in since. A stamp of no login (LoginGeneration()) is never sent at all.
    explicit BuyChapterService(LoginGeneration promptedIn) { setMadeInLogin(promptedIn); }
    static std::shared_ptr<BuyChapterService> init(LoginGeneration promptedIn) {
        return std::make_shared<BuyChapterService>(promptedIn);
    }

    int kuvHttpMethod() override { return kHttpGet; }
    std::string path() override { return "v3/app/ios/phone/buyChapter/buy"; }
    bool spendsOnServer() override { return true; }
    // "comicId" = comic_id as a number; "chapter" = Chapter, the JSON text of a list of chapter ids
    // as numbers ("[123]" for one chapter).
    platform::Value parameter() override;
    void parseResponseString(const std::string& text) override { data_ = parseReplyMap(text); }

    int32_t comic_id() const { return comic_id_; }
    void setComic_id(int32_t v) { comic_id_ = v; }
    const Text& Chapter() const { return Chapter_; }
    void setChapter(Text v) { Chapter_ = std::move(v); }
    // The parsed reply when it is a JSON map, else Missing.
    const platform::Value& data() const { return data_; }
    void setData(platform::Value v) { data_ = std::move(v); }

private:
    int32_t comic_id_ = 0;
    Text Chapter_;
    platform::Value data_;
};
