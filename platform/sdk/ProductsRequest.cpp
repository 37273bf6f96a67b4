#include "platform/sdk/ProductsRequest.h"

#include <mutex>
#include <optional>

#include "platform/foundation/Files.h"
#include "platform/foundation/RunLoop.h"
#include "platform/sdk/PaymentQueue.h"

namespace platform {
namespace {

struct State {
    std::mutex mutex;
    std::optional<std::vector<Product>> catalogue;  // loaded on first use
    bool answers = true;
    double delay = 0;
    std::optional<PaymentError> nextError;
    CallRecord calls;
};

State& state() {
    static State* s = new State;
    return *s;
}

std::vector<Product> builtInCatalogue() {
    struct Item {
        const char* suffix;
        const char* title;
        double price;
    };
    static const Item items[] = {
        {".productIdVIP1", "1个月VIP", 18},         {".productIdVIP3", "3个月VIP", 40},
        {".productIdVIP6", "6个月VIP", 73},         {".productIdVIP12", "12个月VIP", 128},
        {".productIdTopup12", "840个蓝蛟币", 12},   {".productIdTopup50", "3500个蓝蛟币", 50},
        {".productIdTopup98", "6860个蓝蛟币", 98},  {".productIdTopup518", "36260个蓝蛟币", 518},
    };
    std::vector<Product> out;
    std::string prefix = Bundle::identifier();
    for (const auto& i : items) out.push_back({prefix + i.suffix, i.title, i.title, i.price, "zh_CN@currency=CNY"});
    return out;
}

const std::vector<Product>& loadedCatalogue() {  // with mutex held
    if (state().catalogue) return *state().catalogue;
    std::vector<Product> products;
    std::string path = Bundle::pathForResource("StoreCatalogue", "json");
    if (!path.empty()) {
        if (auto bytes = files::read(path)) {
            Value list = Value::parseJSON(*bytes);
            for (const auto& v : list.items()) {
                if (!v["productIdentifier"].isText() || v["productIdentifier"].text().empty()) continue;
                products.push_back({v["productIdentifier"].text(), v["localizedTitle"].stringValue(),
                                    v["localizedDescription"].stringValue(), v["price"].doubleValue(),
                                    "zh_CN@currency=CNY"});
            }
        }
    }
    state().catalogue = products.empty() ? builtInCatalogue() : products;
    return *state().catalogue;
}

}  // namespace

std::shared_ptr<ProductsRequest> ProductsRequest::initWithProductIdentifiers(const std::set<std::string>& identifiers) {
    std::shared_ptr<ProductsRequest> r(new ProductsRequest);
    r->identifiers_ = identifiers;
    return r;
}

void ProductsRequest::start() {
    Value ids = Value::list();
    for (const auto& i : identifiers_) ids.push(i);
    state().calls.add("start", Value::map({{"identifiers", ids}}));
    if (started_) return;
    started_ = true;
    bool answers;
    double delay;
    {
        std::lock_guard<std::mutex> lock(state().mutex);
        answers = state().answers;
        delay = state().delay;
    }
    if (!answers) return;  // the store stays silent; nothing keeps the request alive
    auto self = shared_from_this();
    auto task = [self] { self->answer(); };
    if (delay > 0)
        dispatchAfter(delay, task);
    else
        dispatchMain(task);
}

void ProductsRequest::cancel() {
    state().calls.add("cancel");
    cancelled_ = true;
}

void ProductsRequest::answer() {
    if (cancelled_) return;
    std::optional<PaymentError> error;
    ProductsResponse response;
    {
        std::lock_guard<std::mutex> lock(state().mutex);
        if (state().nextError) {
            error = state().nextError;
            state().nextError.reset();
        } else {
            const auto& all = loadedCatalogue();
            for (const auto& p : all)
                if (identifiers_.count(p.productIdentifier)) response.products.push_back(p);
            for (const auto& id : identifiers_) {
                bool found = false;
                for (const auto& p : all) found = found || p.productIdentifier == id;
                if (!found) response.invalidProductIdentifiers.push_back(id);
            }
        }
    }
    auto d = delegate_.lock();
    if (!d) return;
    if (error) {
        d->request_didFailWithError(*this, *error);
        return;
    }
    d->productsRequest_didReceiveResponse(*this, response);
    d->requestDidFinish(*this);
}

std::vector<Product> ProductsRequest::catalogue() {
    std::lock_guard<std::mutex> lock(state().mutex);
    return loadedCatalogue();
}

void ProductsRequest::setCatalogue(const std::vector<Product>& products) {
    std::lock_guard<std::mutex> lock(state().mutex);
    state().catalogue = products;
}

void ProductsRequest::setStoreAnswers(bool answers) {
    std::lock_guard<std::mutex> lock(state().mutex);
    state().answers = answers;
}

void ProductsRequest::setAnswerDelay(double seconds) {
    std::lock_guard<std::mutex> lock(state().mutex);
    state().delay = seconds > 0 ? seconds : 0;
}

void ProductsRequest::setNextError(int code, const std::string& description) {
    std::lock_guard<std::mutex> lock(state().mutex);
    state().nextError = PaymentError{code, description};
}

CallRecord& ProductsRequest::calls() { return state().calls; }

void ProductsRequest::reset() {
    {
        std::lock_guard<std::mutex> lock(state().mutex);
        state().catalogue.reset();
        state().answers = true;
        state().delay = 0;
        state().nextError.reset();
    }
    state().calls.clear();
}

}  // namespace platform
