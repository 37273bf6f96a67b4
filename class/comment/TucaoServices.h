#pragma once
// The requests that add, move or resize, and delete an on-page comment. A parameter never set is left
// out; numbers go as decimal integers.
//
// - AddTucaoService: form POST "tucao/add" with the page, text, comic, colours "0", creation time in
//   whole seconds and the box in picture pixels ("x", "y", "w", "h").
// - UpdateTucaoService: GET "tucao/edit" with the comment id and its new box.
// - DeleteTucaoService: GET "tucao/delete" with the comment id and the comic id.
//
// The three edit replies are read at the top level: `code` (1 = done), `message` (the server's text
// when not done) and, for an add, `tucaoId` (the new comment's id).
#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "class/service/BaseWebService.h"

// What the three edit requests share: the reply's code and message.
class TucaoEditRequest : public BaseWebService {
public:
    void parseResponseString(const std::string& text) override;
    int64_t code() const { return code_; }
    const std::string& message() const { return message_; }

protected:
    // The reply's top-level text under `key`; "" when missing, null or a number.
    static std::string replyText(const platform::Value& reply, const char* key);
    virtual void parseMore(const platform::Value&) {}

private:
    int64_t code_ = 0;
    std::string message_;
};

class AddTucaoService : public TucaoEditRequest {
public:
    using Text = std::optional<std::string>;
    static std::shared_ptr<AddTucaoService> init() { return std::make_shared<AddTucaoService>(); }

    int kuvHttpMethod() override { return kHttpPost; }
    std::string path() override { return "v3/app/ios/phone/tucao/add"; }
    platform::Value parameter() override;

    Text objectId;  // the page
    Text content;
    std::optional<double> createTime;  // seconds since 1970
    int64_t x = 0, y = 0, width = 0, height = 0;  // picture pixels
    Text comicId;
    const std::string& tucaoId() const { return tucaoId_; }

protected:
    void parseMore(const platform::Value& reply) override { tucaoId_ = replyText(reply, "tucao_id"); }

private:
    std::string tucaoId_;
};

class UpdateTucaoService : public TucaoEditRequest {
public:
    using Text = std::optional<std::string>;
    static std::shared_ptr<UpdateTucaoService> init() { return std::make_shared<UpdateTucaoService>(); }

    int kuvHttpMethod() override { return kHttpGet; }
    std::string path() override { return "v3/app/ios/phone/tucao/edit"; }
    platform::Value parameter() override;

    Text tucaoId;
    int64_t x = 0, y = 0, width = 0, height = 0;
};

class DeleteTucaoService : public TucaoEditRequest {
public:
    using Text = std::optional<std::string>;
    static std::shared_ptr<DeleteTucaoService> init() { return std::make_shared<DeleteTucaoService>(); }

    int kuvHttpMethod() override { return kHttpGet; }
    std::string path() override { return "v3/app/ios/phone/tucao/delete"; }
    platform::Value parameter() override;

    Text tucaoId;
    Text comicId;
};
