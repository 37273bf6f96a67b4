#pragma once
// The sample service's routes, one file per area of the client. SampleService.cpp sets the server up
// and calls each area's register function once; a new path goes into its area's file.
#include <httplib.h>

#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace sample {

class LenientServer;
struct ServiceState;

// Registers the routes' handlers with the server, and keeps each area's own state as long as the server
// lasts (its handlers hold on to it).
class Router {
public:
    using Handler = std::function<void(const httplib::Request&, httplib::Response&)>;

    static constexpr const char* kApi = "/v3/app/ios/phone/";  // the current API
    static constexpr const char* kOldApi = "/ios/phone/";      // the older ".php" endpoints

    Router(LenientServer& server, std::vector<std::shared_ptr<void>>& areas) : server_(server), areas_(areas) {}

    // API paths answer GET and POST alike, as the real service does, a POST's form read here.
    void api(const std::string& path, Handler h);
    // Pages, pictures and the payment channels' paths: GET only.
    void get(const std::string& path, Handler h);

    // A new area object, kept until the service goes.
    template <typename Area>
    Area& keep(ServiceState& state) {
        auto area = std::make_shared<Area>(state);
        areas_.push_back(area);
        return *area;
    }

private:
    LenientServer& server_;
    std::vector<std::shared_ptr<void>>& areas_;
};

// Book city: recommendations, the comic lists, ranks, categories, special topics and their web pages.
void registerCatalogueRoutes(Router& router, ServiceState& state);
// A comic's detail page and grade, its chapters' page lists and every picture.
void registerChapterRoutes(Router& router, ServiceState& state);
// Logins, registration, SMS codes, captcha, profile and avatar, password recovery, daily sign-in.
void registerAccountRoutes(Router& router, ServiceState& state);
// The cloud bookshelf, the shelf update records, the reading history and the page-read log.
void registerShelfRoutes(Router& router, ServiceState& state);
// The size of the chapters a reader chose to download.
void registerDownloadRoutes(Router& router, ServiceState& state);
// Chapter purchases, coin and VIP orders and their settlement, monthly tickets, the share reward,
// phone monthly billing, the record lists and the pay server's in-app purchase paths.
void registerPaymentRoutes(Router& router, ServiceState& state);
// A comic's comment thread with its replies, and the on-page comments.
void registerCommentRoutes(Router& router, ServiceState& state);
// Hot keywords, type-ahead, results and the editor's push list, on the current and the older paths;
// and the recommendation SDK's server.
void registerSearchRoutes(Router& router, ServiceState& state);
// The version check, the launch advertisement, the push token, public variables, the user agreement.
void registerMoreRoutes(Router& router, ServiceState& state);

}  // namespace sample
