/*
 * Answers product lookups from one catalogue shared by the whole process. A request passes from
 * start(), which posts a task to the main run loop, to answer(), which sorts its identifiers into
 * known and unknown ones and calls the delegate. The scripted settings sit in one mutex-guarded
 * state and are read at two moments: silence and delay when the request starts, the error and the
 * catalogue when it answers. Changing the catalogue between the two therefore still affects a
 * request under way.
 */
#include "platform/sdk/ProductsRequest.h"

#include <mutex>
#include <optional>

#include "platform/foundation/Files.h"
#include "platform/foundation/RunLoop.h"
#include "platform/sdk/PaymentQueue.h"

namespace platform {
namespace {

struct ProductsState {
    std::mutex mutex;
    // An unset optional means "not loaded yet"; an empty vector counts as loaded, so a catalogue
    // set to nothing stays empty and the built-in products don't return.
    std::optional<std::vector<Product>> catalogue;  // loaded on first use
    bool answers = true;
    double delay = 0;
    std::optional<PaymentError> nextError;
    CallRecord calls;
};

// Allocated once and not deleted, so tasks that run late in process exit still find a live mutex.
ProductsState& productsState() {
    static ProductsState* s = new ProductsState;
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
    // Each identifier is the bundle identifier plus the suffix: "app.demo" gives
    // "app.demo.productIdVIP1". The title also serves as the description.
    std::vector<Product> out;
    std::string prefix = Bundle::identifier();
    for (const auto& i : items) out.push_back({prefix + i.suffix, i.title, i.title, i.price, "zh_CN@currency=CNY"});
    return out;
}

// The mutex is not recursive, so this must not lock it again. The reference points into the shared
// state and holds only while the caller keeps the lock.
const std::vector<Product>& loadedCatalogue() {  // with mutex held
    if (productsState().catalogue) return *productsState().catalogue;
    std::vector<Product> products;
    std::string path = Bundle::pathForResource("StoreCatalogue", "json");
    if (!path.empty()) {
        if (auto bytes = files::read(path)) {
            Value list = Value::parseJSON(*bytes);
            for (const auto& v : list.items()) {
                // An entry without a non-empty text identifier is skipped, and the rest of the
                // list still loads.
                if (!v["productIdentifier"].isText() || v["productIdentifier"].text().empty()) continue;
                products.push_back({v["productIdentifier"].text(), v["localizedTitle"].stringValue(),
                                    v["localizedDescription"].stringValue(), v["price"].doubleValue(),
                                    "zh_CN@currency=CNY"});
            }
        }
    }
    // An absent or unreadable file, or one with no usable entry, falls back to the built-in
    // products. The result is kept, so the file isn't read again until reset().
    productsState().catalogue = products.empty() ? builtInCatalogue() : products;
    return *productsState().catalogue;
}

}  // namespace

// The constructor is private, which rules out make_shared; the object must be owned by a
// shared_ptr because start() calls shared_from_this().
std::shared_ptr<ProductsRequest> ProductsRequest::initWithProductIdentifiers(const std::set<std::string>& identifiers) {
    std::shared_ptr<ProductsRequest> r(new ProductsRequest);
    r->identifiers_ = identifiers;
    return r;
}

void ProductsRequest::start() {
    Value ids = Value::list();
    for (const auto& i : identifiers_) ids.push(i);
    productsState().calls.add("start", Value::map({{"identifiers", ids}}));
    // A request runs once: a second start is recorded but posts nothing, even after the answer.
    if (started_) return;
    started_ = true;
    bool answers;
    double delay;
    {
        std::lock_guard<std::mutex> lock(productsState().mutex);
        answers = productsState().answers;
        delay = productsState().delay;
    }
    if (!answers) return;  // the store stays silent; nothing keeps the request alive
    // The task owns the request, so the caller may drop its own pointer before the answer.
    auto self = shared_from_this();
    auto task = [self] { self->answer(); };
    if (delay > 0)
        dispatchAfter(delay, task);
    else
        dispatchMain(task);
}

// Only sets a flag. The posted task still runs, but answer() returns before it takes the scripted
// error, which is left for the next request.
void ProductsRequest::cancel() {
    productsState().calls.add("cancel");
    cancelled_ = true;
}

void ProductsRequest::answer() {
    if (cancelled_) return;
    std::optional<PaymentError> error;
    ProductsResponse response;
    {
        std::lock_guard<std::mutex> lock(productsState().mutex);
        if (productsState().nextError) {
            error = productsState().nextError;
            // Used up here, so the request after this one gets a normal answer.
            productsState().nextError.reset();
        } else {
            const auto& all = loadedCatalogue();
            // Walking the catalogue gives its order to the products. With a catalogue of B, A and
            // the identifiers {A, B, X}, the products are B, A and the invalid list is X.
            for (const auto& p : all)
                if (identifiers_.count(p.productIdentifier)) response.products.push_back(p);
            for (const auto& id : identifiers_) {
                bool found = false;
                for (const auto& p : all) found = found || p.productIdentifier == id;
                if (!found) response.invalidProductIdentifiers.push_back(id);
            }
        }
    }
    // The delegate is looked up and called after the mutex is released, so it may start another
    // request or change the settings without deadlock.
    auto d = delegate_.lock();
    if (!d) return;
    if (error) {
        // A failure ends here: requestDidFinish follows only a response.
        d->request_didFailWithError(*this, *error);
        return;
    }
    d->productsRequest_didReceiveResponse(*this, response);
    d->requestDidFinish(*this);
}

std::vector<Product> ProductsRequest::catalogue() {
    std::lock_guard<std::mutex> lock(productsState().mutex);
    return loadedCatalogue();
}

void ProductsRequest::setCatalogue(const std::vector<Product>& products) {
    std::lock_guard<std::mutex> lock(productsState().mutex);
    productsState().catalogue = products;
}

void ProductsRequest::setStoreAnswers(bool answers) {
    std::lock_guard<std::mutex> lock(productsState().mutex);
    productsState().answers = answers;
}

void ProductsRequest::setAnswerDelay(double seconds) {
    std::lock_guard<std::mutex> lock(productsState().mutex);
    // A negative delay becomes 0, which start() treats as "post at once".
    productsState().delay = seconds > 0 ? seconds : 0;
}

void ProductsRequest::setNextError(int code, const std::string& description) {
    std::lock_guard<std::mutex> lock(productsState().mutex);
    productsState().nextError = PaymentError{code, description};
}

CallRecord& ProductsRequest::calls() {
    return productsState().calls;
}

// Requests already posted are not withdrawn; they answer from the catalogue as loaded afresh.
void ProductsRequest::reset() {
    {
        std::lock_guard<std::mutex> lock(productsState().mutex);
        productsState().catalogue.reset();
        productsState().answers = true;
        productsState().delay = 0;
        productsState().nextError.reset();
    }
    productsState().calls.clear();
}

}  // namespace platform
