#pragma once
// The monthly-ticket request: GET "v3/app/ios/phone/ticket/<act>", act "get" (the comic's ticket
// figures and the reader's tickets) or "cast" (vote ticket_num tickets with an optional comment).
#include <memory>
#include <string>

#include "class/service/BaseWebService.h"

class ComicYuePiaoService : public BaseWebService {
public:
    static std::shared_ptr<ComicYuePiaoService> init() { return std::make_shared<ComicYuePiaoService>(); }

    int kuvHttpMethod() override { return kHttpGet; }
    std::string path() override;
    // Casting spends the reader's tickets.
    bool spendsOnServer() override { return act_ == "cast"; }
    // "comicid"; for "cast" also "pTicketNum" and "comment" (as typed; the base escapes it).
    platform::Value parameter() override;
    void parseResponseString(const std::string& text) override { data_ = parseReplyMap(text); }

    const std::string& act() const { return act_; }
    void setAct(std::string v) { act_ = std::move(v); }
    const std::string& comic_id() const { return comic_id_; }
    void setComic_id(std::string v) { comic_id_ = std::move(v); }
    const std::string& ticket_num() const { return ticket_num_; }
    void setTicket_num(std::string v) { ticket_num_ = std::move(v); }
    const std::string& ticket_content() const { return ticket_content_; }
    void setTicket_content(std::string v) { ticket_content_ = std::move(v); }
    // The parsed reply when it is a JSON map, else Missing.
    const platform::Value& data() const { return data_; }
    void setData(platform::Value v) { data_ = std::move(v); }

private:
    std::string act_;
    std::string comic_id_;
    std::string ticket_num_;
    std::string ticket_content_;
    platform::Value data_;
};
