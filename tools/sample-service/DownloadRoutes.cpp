// What the download pages ask before a download: the size of the chosen chapters. The chapters'
// pictures themselves come from the picture path (ChapterRoutes.cpp).
#include "Routes.h"

#include <string>

#include "ServiceState.h"

namespace sample {

namespace {

class DownloadArea {
public:
    explicit DownloadArea(ServiceState& state) : s(state) {}

    void routes(Router& router) {
        const std::string v3 = Router::kApi;
        router.api(v3 + "comic/size", [this](const auto& req, auto& res) { size(req, res); });
    }

private:
    ServiceState& s;

    void size(const httplib::Request& req, httplib::Response& res) {
        int64_t total = 0;
        for (int64_t id : numbersIn(param(req, "chapterIds")))
            if (const Chapter* ch = s.catalogue.chapter(id)) total += ch->sizeBytes;
        // The total comes as numeric text, as the real service sends it.
        sendJson(res, envelope(1, "成功", Json::map({{"webp_50", std::to_string(total)}})));
    }
};

}  // namespace

void registerDownloadRoutes(Router& router, ServiceState& state) {
    router.keep<DownloadArea>(state).routes(router);
}

}  // namespace sample
