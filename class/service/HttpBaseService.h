#pragma once
// Base of every request object: one object per conversation with a server, reusable for many sends.
//
// Ownership: request objects are made by their class's init() and held by std::shared_ptr (a
// background send reports back through a weak reference to the object, so an object not held by a
// shared_ptr can only be sent blocking). The owner holds its request objects; the delegate is held
// weakly. Every background transfer the object started is detached when the object goes away, so a
// destroyed request object is never reported to.
//
// Threads: a request object is used by one thread at a time. Background sends are started and
// reported on the main thread; blocking sends run wholly on the caller's thread.
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "class/service/HttpBaseServiceDelegate.h"
#include "class/service/Login.h"
#include "class/service/LoginGeneration.h"
#include "platform/foundation/Value.h"
#include "platform/net/HttpRequest.h"
#include "platform/net/HttpResponse.h"

namespace platform {
class HttpTask;
}

class HttpBaseService : public std::enable_shared_from_this<HttpBaseService> {
public:
    HttpBaseService();
    virtual ~HttpBaseService();
    HttpBaseService(const HttpBaseService&) = delete;
    HttpBaseService& operator=(const HttpBaseService&) = delete;

    static std::shared_ptr<HttpBaseService> init();

    // Starts a background send and returns at once; the delegate hears the outcome on the main thread.
    // A second send while the first still runs does not cancel it: both outcomes are reported.
    void asynchronousRequestWithDelegate(std::weak_ptr<HttpBaseServiceDelegate> delegate);
    // Sends and waits on the calling thread; tells no delegate. Afterwards read error() and, when it
    // is none, the request class's parsed fields.
    void synchronousRequest();
    // The same, ended at once by stopper->cancel() from another thread (error() is then the
    // cancellation).
    void synchronousRequest(const std::shared_ptr<platform::HttpTask>& stopper);
    // Stops every background transfer this object has running; no outcome is reported afterwards.
    // Does nothing when nothing runs.
    void cancelRequest();

    // The transport error of the latest send, or none.
    const std::optional<platform::HttpError>& error() const { return error_; }
    std::shared_ptr<HttpBaseServiceDelegate> delegate() const { return delegate_.lock(); }
    void setDelegate(std::weak_ptr<HttpBaseServiceDelegate> delegate) { delegate_ = std::move(delegate); }
    // The transport request of the send in progress or last finished (none after a blocking send).
    std::shared_ptr<const platform::HttpRequest> request() const;
    // The reply body of the latest send.
    const std::string& responseData() const { return responseData_; }
    // The HTTP status of the latest reply; 0 when there was none.
    int statusCode() const { return statusCode_; }
    // Whether the latest send was answered by the service taking what it carried: a 2xx reply whose
    // `reply`."code" is the integer 1. Only such an answer lets the client forget what it sent; an error
    // page, or a code of true, "1abc" or 1.0, is no acknowledgement.
    bool acknowledged(const platform::Value& reply) const;
    // A value that is the integer 1 (no boolean, text or real).
    static bool isIntegerOne(const platform::Value& v);

    // The login this object speaks for: its address and form take the key (and any user id) from it
    // alone. Given by the owner when the object is made, and given again when the owner reuses the object
    // for a later login; none (the default) sends no key. Each send carries the login it was given then.
    void setLogin(Login login);
    Login login() const;
    // The login of the send whose outcome is being told (or was told last); before any outcome, the latest
    // send's; before any send, the object's own. A reply is judged by it: a reused object's late reply
    // to an earlier send is judged by that send's login, never by the latest one's.
    Login repliedLogin() const;
    LoginGeneration sentInLogin() const { return repliedLogin().generation(); }
    // Whether the login in use now is the one this reply's send went out in. A reply that writes into the
    // account (coins, purchases, membership) asks this first: after a logout, a login of another account,
    // or a logout and a login of the same account meanwhile, the answer belongs to a login that is over.
    bool sentForAccountInUse() const { return sentInLogin().isCurrent(); }
    // A send carrying what a person did in one login (a comment written, a change of their own): once
    // another login is in use it is never sent, and ends at once with kErrorLoginChanged, so it cannot
    // go out under the key of whoever logged in since.
    void setMadeInLogin(LoginGeneration login) { madeIn_ = login; }
    static constexpr int kErrorLoginChanged = -2001;
    static bool isLoginChanged(const std::optional<platform::HttpError>& error) {
        return error && error->code == kErrorLoginChanged;
    }

    // Empties the reply buffer and clears the error and the transport request.
    void reset();
    // The transport request made of getRequestMethod, getRequestUrl and getPostData: 1 a URL-encoded
    // form POST of the post data's entries, 0 a GET; any other method gives none.
    std::optional<platform::HttpRequest> getRequest();

    virtual int getRequestMethod();
    virtual std::string getRequestUrl();
    // A map of form field name to value (texts or numbers), or Missing for no body.
    virtual platform::Value getPostData();
    // Whether the send spends something of the user's on the server (coins, tickets): the transport
    // then never repeats it, so a lost answer cannot cost twice.
    virtual bool spendsOnServer() { return false; }
    // A send that settles what a spending send did (the states asked for after a purchase whose answer
    // was lost) is heard to its end as the spending send is: this object and its delegate are held until
    // the outcome is told, whatever screen is on top by then. Unlike a spending send it may be repeated.
    void setHeardToItsEnd() { heardToItsEnd_ = true; }
    bool heardToItsEnd() { return heardToItsEnd_ || spendsOnServer() || spendHold_ != nullptr; }

    // The ledger of spends (SpendLedger). A spending send opens a spend and holds it until its outcome
    // has been told; a second spending send of the same login while one is open is never sent and ends
    // at once with kErrorSpendOpen.
    static constexpr int kErrorSpendOpen = -2002;
    static bool isSpendOpen(const std::optional<platform::HttpError>& error) {
        return error && error->code == kErrorSpendOpen;
    }
    // Called while `spend`'s lost answer is told: this send asks the service about it, and the spend
    // stays open until this one's outcome has been told as well (and heard to its end like the spend).
    void settlesSpendOf(const HttpBaseService& spend) { holdSpend(spend.spendHold()); }
    // The same with the spend's hold itself (an ask made again about a spend kept unsettled).
    void holdSpend(std::shared_ptr<void> hold) {
        if (hold) spendHold_ = std::move(hold);
    }
    // The open spend this object holds while its outcome is told (a spend's or its settling ask's).
    const std::shared_ptr<void>& spendHold() const { return spendHold_; }
    // Whether a balance (coins, tickets, VIP state) in this send's reply may replace the one shown: it is
    // a spend's own answer or its settling ask, or it was asked after the last spend was settled with
    // none open since. Asked by everything that copies a balance out of a reply.
    bool balanceIsNewest() const;
    // Runs with the reply body before the delegate is told.
    virtual bool handleResponseData(const std::string& bytes);

    // Percent-escapes UTF-8 text so that it can stand as a query value: every byte but letters,
    // digits, "-", "." and "_" is escaped. Answers "" for text that is not UTF-8.
    static std::string encodeURL(std::string_view text);
    // Percent-escapes what a URL cannot hold plus "!*'();:@&=+$,/?%#[]"; "" for text that is not UTF-8.
    static std::string urlParameterEscape(std::string_view text);

    // Background transfers of this object still running (tests, diagnostics).
    size_t runningTransferCount() const;

protected:
    // Completion of a background send, on the main thread.
    // `sent`: the login the send carried (the object's own when none is given).
    // `askedAt`: the spend ledger's clock when that send was built (balanceIsNewest judges by it).
    void requestFinished(const platform::HttpResponse& response, const std::optional<Login>& sent = std::nullopt,
                         uint64_t askedAt = 0);
    void requestFailed(const platform::HttpError& error, const std::optional<Login>& sent = std::nullopt,
                       uint64_t askedAt = 0);

private:
    void report(const std::optional<platform::HttpError>& error);
    void setReplied(const Login& sent, uint64_t askedAt);
    static uint64_t spendClockNow();
    // Builds a send from login_ and answers the login it carries and the spend ledger's clock then.
    std::optional<platform::HttpRequest> buildRequest(Login& sent, uint64_t& askedAt);
    void setRequest(std::shared_ptr<const platform::HttpRequest> request);
    void dropTransfer(uint64_t id);

    std::optional<platform::HttpError> error_;
    std::string responseData_;
    int statusCode_ = 0;
    std::weak_ptr<HttpBaseServiceDelegate> delegate_;

    mutable std::mutex requestMutex_;  // request_ is read and written from any thread
    std::shared_ptr<const platform::HttpRequest> request_;
    Login login_;    // guarded by requestMutex_, as the two below
    Login replied_;  // see repliedLogin()
    bool anySend_ = false;
    std::optional<LoginGeneration> madeIn_;  // set by setMadeInLogin
    bool heardToItsEnd_ = false;
    std::shared_ptr<void> spendHold_;  // the open spend, from the send until its outcome has been told
    // The spend ledger's clock when repliedLogin()'s send was built; before any send, when the object was made.
    uint64_t repliedAskedAt_ = spendClockNow();

    struct Transfer {
        uint64_t id;
        std::shared_ptr<platform::HttpTask> task;  // dropping the handle detaches the transfer
    };
    std::vector<Transfer> transfers_;  // background transfers still running, in start order
    uint64_t nextTransferId_ = 1;
    uint64_t cancelGeneration_ = 0;  // bumped by cancelRequest; silences reports queued before it
};
