#pragma once
// The share reward: GET "v3/app/ios/phone/share/call", sent after a finished share. Each send carries a
// fresh key: sharekey = MD5 of "k4Tz7m" + snum + stime + the user's id, with snum a random 0..99 and
// stime the Unix time in whole seconds (sent beside the key). The owner reads "code" above 0.
#include <cstdint>
#include <memory>
#include <string>

#include "class/service/BaseWebService.h"

class ShareCallService : public BaseWebService {
public:
    static std::shared_ptr<ShareCallService> init() { return std::make_shared<ShareCallService>(); }

    int kuvHttpMethod() override { return kHttpGet; }
    std::string path() override { return "v3/app/ios/phone/share/call"; }
    // "sharekey", "stime", "snum", computed anew for every call.
    platform::Value parameter() override;
    void parseResponseString(const std::string& text) override { data_ = parseReplyMap(text); }

    // 32 lower-case hexadecimal digits of the MD5 of the text's UTF-8 bytes.
    static std::string md5StringWithString(const std::string& text);
    // The key for these pieces (the current user's id, "" when there is none).
    static std::string shareKeyWithSnum_stime_userId(const std::string& snum, const std::string& stime,
                                                     const std::string& userId);

    // The id of the account the last send was signed for ("" when nobody was logged in): the reward
    // of the reply is that account's, whoever is logged in when it arrives.
    const std::string& userId() const { return userId_; }

    // Whether the service rewarded the share: a 2xx answer whose "code" is a whole number above 0. A
    // code of true, 1.5 or "1abc", or an error page, rewards nothing.
    bool rewarded() const;

    // The parsed reply when it is a JSON map, else Missing.
    const platform::Value& data() const { return data_; }
    void setData(platform::Value v) { data_ = std::move(v); }

private:
    platform::Value data_;
    std::string userId_;
};
