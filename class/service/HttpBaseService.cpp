#include "class/service/HttpBaseService.h"

#include <algorithm>

#include "class/service/SpendLedger.h"
#include "platform/foundation/Log.h"
#include "platform/foundation/RunLoop.h"
#include "platform/foundation/Text.h"
#include "platform/net/HttpClient.h"

using platform::HttpError;
using platform::HttpRequest;

namespace {

bool isAlnum(unsigned char c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9');
}

// Percent-escapes every byte for which keep() is false; "" when the text is not UTF-8.
template <class Keep>
std::string escapeUTF8(std::string_view text, Keep keep) {
    if (!platform::text::isValidUtf8(text)) return {};
    static const char* hex = "0123456789ABCDEF";
    std::string out;
    out.reserve(text.size() + text.size() / 2);
    for (unsigned char c : text) {
        if (keep(c)) {
            out += char(c);
        } else {
            out += '%';
            out += hex[c >> 4];
            out += hex[c & 15];
        }
    }
    return out;
}

// What a URL can hold as it is: unreserved, reserved and nothing else (no space, quote, "<>\^`{|}",
// "%", control or non-ASCII byte).
bool urlLegal(unsigned char c) {
    if (isAlnum(c)) return true;
    return std::string_view("-._~:/?#[]@!$&'()*+,;=").find(char(c)) != std::string_view::npos;
}

}  // namespace

HttpBaseService::HttpBaseService() = default;

HttpBaseService::~HttpBaseService() {
    // Dropping the handles detaches every transfer still running: each completes unseen.
    transfers_.clear();
}

std::shared_ptr<HttpBaseService> HttpBaseService::init() { return std::make_shared<HttpBaseService>(); }

std::shared_ptr<const HttpRequest> HttpBaseService::request() const {
    std::lock_guard lock(requestMutex_);
    return request_;
}

void HttpBaseService::setRequest(std::shared_ptr<const HttpRequest> request) {
    std::lock_guard lock(requestMutex_);
    request_ = std::move(request);
}

void HttpBaseService::reset() {
    responseData_.clear();
    statusCode_ = 0;
    error_.reset();
    setRequest(nullptr);
}

int HttpBaseService::getRequestMethod() { return 1; }

std::string HttpBaseService::getRequestUrl() { return {}; }

platform::Value HttpBaseService::getPostData() { return platform::Value::map({{"post_data", ""}}); }

bool HttpBaseService::handleResponseData(const std::string& bytes) {
    (void)bytes;
    return true;
}

void HttpBaseService::setLogin(Login login) {
    std::lock_guard<std::mutex> lock(requestMutex_);
    login_ = std::move(login);
    if (!anySend_) replied_ = login_;
}

Login HttpBaseService::login() const {
    std::lock_guard<std::mutex> lock(requestMutex_);
    return login_;
}

Login HttpBaseService::repliedLogin() const {
    std::lock_guard<std::mutex> lock(requestMutex_);
    return replied_;
}

uint64_t HttpBaseService::spendClockNow() { return SpendLedger::now(); }

void HttpBaseService::setReplied(const Login& sent, uint64_t askedAt) {
    std::lock_guard<std::mutex> lock(requestMutex_);
    replied_ = sent;
    repliedAskedAt_ = askedAt;
}

std::optional<HttpRequest> HttpBaseService::buildRequest(Login& sent, uint64_t& askedAt) {
    {
        std::lock_guard<std::mutex> lock(requestMutex_);
        sent = login_;
        askedAt = SpendLedger::now();
        replied_ = sent;
        repliedAskedAt_ = askedAt;
        anySend_ = true;
    }
    return getRequest();
}

std::optional<HttpRequest> HttpBaseService::getRequest() {
    // The address and form read login(): the key in them is the login this send carries.
    const int method = getRequestMethod();
    if (method == 1) {
        platform::HttpFields fields;
        const platform::Value post = getPostData();
        for (const auto& [name, value] : post.entries()) fields.emplace_back(name, value.stringValue());
        return HttpRequest::formPost(getRequestUrl(), fields);
    }
    if (method == 0) {
        HttpRequest get = HttpRequest::get(getRequestUrl());
        get.sentAtMostOnce = spendsOnServer();
        return get;
    }
    return std::nullopt;
}

void HttpBaseService::synchronousRequest() { synchronousRequest(nullptr); }

void HttpBaseService::synchronousRequest(const std::shared_ptr<platform::HttpTask>& stopper) {
    reset();
    if (madeIn_ && !madeIn_->isCurrent()) {
        error_ = HttpError::make(kErrorLoginChanged, "made in a login that is no longer in use");
        return;
    }
    if (spendsOnServer() && SpendLedger::spendOpen()) {
        error_ = HttpError::make(kErrorSpendOpen, "another spend is not settled yet");
        return;
    }
    Login sent;
    uint64_t askedAt = 0;
    auto built = buildRequest(sent, askedAt);
    if (!built) {
        error_ = HttpError::make(platform::kHttpErrorBadURL, "no request for this method");
        return;
    }
    auto request = std::make_shared<const HttpRequest>(std::move(*built));
    setRequest(request);
    // A blocking spend is settled when it returns: its caller reads the answer at once.
    const SpendLedger::Hold hold = spendsOnServer() ? SpendLedger::open(sent.generation()) : nullptr;
    platform::HttpResult result = platform::HttpClient::sendSync(*request, stopper);
    if (result.error) {
        error_ = std::move(result.error);
    } else {
        statusCode_ = result.response.status;
        responseData_ = std::move(result.response.body);
        handleResponseData(responseData_);
    }
    setRequest(nullptr);
}

void HttpBaseService::asynchronousRequestWithDelegate(std::weak_ptr<HttpBaseServiceDelegate> delegate) {
    reset();
    delegate_ = std::move(delegate);
    std::weak_ptr<HttpBaseService> weakSelf = weak_from_this();
    if (weakSelf.expired()) {
        platform::log(platform::LogLevel::Error,
                      "HttpBaseService: a background send needs a request object held by a shared_ptr (made by init)");
        return;
    }
    if (madeIn_ && !madeIn_->isCurrent()) {
        // Another login's doing: told like any outcome, on the main thread, and never sent.
        platform::dispatchMain([weakSelf, generation = cancelGeneration_] {
            auto self = weakSelf.lock();
            if (!self || self->cancelGeneration_ != generation) return;
            self->requestFailed(HttpError::make(kErrorLoginChanged, "made in a login that is no longer in use"));
        });
        return;
    }
    if (spendsOnServer() && SpendLedger::spendOpen()) {
        // One spend at a time: the one open may have been taken by the service, and until its outcome
        // is known a second could be charged as well. Told like any outcome, never sent.
        platform::dispatchMain([weakSelf, generation = cancelGeneration_] {
            auto self = weakSelf.lock();
            if (!self || self->cancelGeneration_ != generation) return;
            self->requestFailed(HttpError::make(kErrorSpendOpen, "another spend is not settled yet"));
        });
        return;
    }
    Login sent;
    uint64_t askedAt = 0;
    auto built = buildRequest(sent, askedAt);
    if (!built) {
        // Nothing to send: the owner still hears of it, on the main thread like any outcome.
        // A cancel before then silences it, as it would a transfer.
        platform::dispatchMain([weakSelf, generation = cancelGeneration_, sent, askedAt] {
            auto self = weakSelf.lock();
            if (!self || self->cancelGeneration_ != generation) return;
            self->requestFailed(HttpError::make(platform::kHttpErrorBadURL, "no request for this method"), sent,
                                askedAt);
        });
        return;
    }
    auto request = std::make_shared<const HttpRequest>(std::move(*built));
    setRequest(request);

    if (spendsOnServer()) spendHold_ = SpendLedger::open(sent.generation());

    // Transfers that finished are gone from the list already; it holds only running ones.
    const uint64_t id = nextTransferId_++;
    // A send that spends is heard to its end: this object and its delegate (the screen that applies
    // what the service took) are held until the outcome is told, whatever screen is on top by then.
    // Only an explicit cancelRequest lets it go unheard.
    std::shared_ptr<void> heard;
    if (heardToItsEnd())
        heard = std::make_shared<std::pair<std::shared_ptr<HttpBaseService>, std::shared_ptr<HttpBaseServiceDelegate>>>(
            shared_from_this(), delegate_.lock());
    // The reply comes back with the login this send carried, whatever the object was given since.
    auto task = platform::HttpClient::send(*request, [weakSelf, id, heard, sent, askedAt](const platform::HttpResult& result) {
        auto self = weakSelf.lock();
        if (!self) return;
        self->dropTransfer(id);
        if (result.error)
            self->requestFailed(*result.error, sent, askedAt);
        else
            self->requestFinished(result.response, sent, askedAt);
    });
    // A send that failed before starting has already queued its report; the handle must stay until then.
    transfers_.push_back({id, std::move(task)});
}

void HttpBaseService::dropTransfer(uint64_t id) {
    auto it = std::find_if(transfers_.begin(), transfers_.end(), [id](const Transfer& t) { return t.id == id; });
    if (it != transfers_.end()) transfers_.erase(it);
}

void HttpBaseService::requestFinished(const platform::HttpResponse& response, const std::optional<Login>& sent,
                                      uint64_t askedAt) {
    if (sent) setReplied(*sent, askedAt);
    // Any status: a 500 page is a reply like another.
    responseData_ = response.body;
    statusCode_ = response.status;
    error_.reset();
    handleResponseData(responseData_);
    report(std::nullopt);
}

bool HttpBaseService::isIntegerOne(const platform::Value& v) { return v.isInt() && v.longLongValue() == 1; }

bool HttpBaseService::acknowledged(const platform::Value& reply) const {
    return !error_ && statusCode_ >= 200 && statusCode_ < 300 && isIntegerOne(reply["code"]);
}

void HttpBaseService::requestFailed(const HttpError& error, const std::optional<Login>& sent, uint64_t askedAt) {
    if (sent) setReplied(*sent, askedAt);
    error_ = error;
    report(error_);
}

void HttpBaseService::report(const std::optional<HttpError>& error) {
    // The spend this send held is settled once its outcome has been told, unless the delegate handed it
    // on to an ask about a lost answer (settlesSpendOf).
    struct Release {
        HttpBaseService& s;
        ~Release() { s.spendHold_.reset(); }
    } release{*this};
    auto delegate = delegate_.lock();
    if (!delegate) return;
    // Held for the call: the delegate may drop its last reference to this object while it is told.
    auto self = shared_from_this();
    delegate->requestDidFinishWithService_andError(self, error);
}

bool HttpBaseService::balanceIsNewest() const {
    if (spendHold_) return true;
    std::lock_guard<std::mutex> lock(requestMutex_);
    // Judged by the send whose reply is told: a reused object's earlier send keeps its own clock.
    return SpendLedger::balanceIsNewest(repliedAskedAt_);
}

void HttpBaseService::cancelRequest() {
    ++cancelGeneration_;
    // Let go unheard by the owner's choice: what it spent is no longer waited for here.
    spendHold_.reset();
    auto running = std::move(transfers_);
    transfers_.clear();
    for (auto& t : running) t.task->cancel();
}

size_t HttpBaseService::runningTransferCount() const { return transfers_.size(); }

std::string HttpBaseService::encodeURL(std::string_view text) {
    return escapeUTF8(text, [](unsigned char c) { return isAlnum(c) || c == '-' || c == '.' || c == '_'; });
}

std::string HttpBaseService::urlParameterEscape(std::string_view text) {
    return escapeUTF8(text, [](unsigned char c) {
        return urlLegal(c) && std::string_view("!*'();:@&=+$,/?%#[]").find(char(c)) == std::string_view::npos;
    });
}
