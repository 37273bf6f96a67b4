#pragma once
// Stand-in of the platform store's product request: asks the store for the products of a set of
// identifiers and answers its delegate on the main run loop.
//
// Local behaviour: the store's catalogue is configuration: the resource "StoreCatalogue.json" of the
// package when present ([{"productIdentifier", "localizedTitle", "localizedDescription", "price"}]),
// else the application's eight products (bundle identifier + ".productIdVIP1" ... ".productIdTopup518").
// Identifiers that are not in the catalogue come back as invalid. Tests can keep the store silent
// (time-outs), delay it, or make the next request fail.
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "platform/sdk/SdkSupport.h"

namespace platform {

struct PaymentError;

struct Product {
    std::string productIdentifier;
    std::string localizedTitle;
    std::string localizedDescription;
    double price = 0;  // in yuan
    std::string priceLocale = "zh_CN@currency=CNY";
};

struct ProductsResponse {
    std::vector<Product> products;  // in the order of the catalogue
    std::vector<std::string> invalidProductIdentifiers;
};

class ProductsRequest;

class ProductsRequestDelegate {
public:
    virtual ~ProductsRequestDelegate() = default;
    virtual void productsRequest_didReceiveResponse(ProductsRequest& request, const ProductsResponse& response) = 0;
    virtual void request_didFailWithError(ProductsRequest& /*request*/, const PaymentError& /*error*/) {}
    virtual void requestDidFinish(ProductsRequest& /*request*/) {}
};

class ProductsRequest : public std::enable_shared_from_this<ProductsRequest> {
public:
    static std::shared_ptr<ProductsRequest> initWithProductIdentifiers(const std::set<std::string>& identifiers);
    // Held weakly.
    void setDelegate(const std::shared_ptr<ProductsRequestDelegate>& delegate) { delegate_ = delegate; }
    // The request keeps itself alive until it has answered or is cancelled.
    void start();
    void cancel();
    const std::set<std::string>& productIdentifiers() const { return identifiers_; }

    // ---- the store's catalogue (configuration and tests) ----
    static std::vector<Product> catalogue();
    static void setCatalogue(const std::vector<Product>& products);
    static void setStoreAnswers(bool answers);  // false: requests never answer
    static void setAnswerDelay(double seconds);
    static void setNextError(int code, const std::string& description);  // once
    static CallRecord& calls();  // "start", "cancel"
    static void reset();

private:
    ProductsRequest() = default;
    void answer();
    std::set<std::string> identifiers_;
    std::weak_ptr<ProductsRequestDelegate> delegate_;
    bool started_ = false, cancelled_ = false;
};

}  // namespace platform
