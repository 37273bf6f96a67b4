// The "more" side of the client and the launch: the version check, the launch advertisement, the push
// token, the server's public variables and the user agreement page.
#include "Routes.h"

#include <ctime>
#include <string>

#include "ServiceState.h"

namespace sample {

namespace {

class MoreArea {
public:
    explicit MoreArea(ServiceState& state) : s(state) {}

    void routes(Router& router) {
        const std::string v3 = Router::kApi;
        const std::string old = Router::kOldApi;
        router.api(v3 + "version/newVersion", [this](const httplib::Request&, httplib::Response& res) {
            const bool update = !s.options.offerUpdate.empty();
            sendJson(res, envelope(1, "成功",
                                   Json::map({{"from", s.options.review ? 1 : 0},
                                              {"auto_update", update ? 1 : 0},
                                              {"is_month", 1},
                                              {"sign", "1"},
                                              {"name", update ? s.options.offerUpdate : std::string("1.0.0")},
                                              {"update_content", "修复了一些问题，阅读更流畅。"}})));
        });
        router.api(v3 + "ad/launcher", [this](const httplib::Request&, httplib::Response& res) {
            if (!s.options.launchAd) {
                sendJson(res, envelope(-1, "暂无广告"));
                return;
            }
            sendJson(res, envelope(1, "成功",
                                   Json::map({{"receive_time", localStamp(unixNow())},
                                              {"show_time", 3000},
                                              {"image_url", s.url("img/ad/launcher.jpg")}})));
        });
        router.api(old + "token.php", [](const httplib::Request&, httplib::Response& res) {
            sendJson(res, Json::map({{"code", 1}, {"message", "成功"}}));
        });
        router.api(old + "public_var.php", [](const httplib::Request&, httplib::Response& res) {
            sendJson(res, Json::map({{"code", 1}, {"data", Json::map({{"qq_app_id", 100000001}})}}));
        });
        // The user agreement in the window, so that every page the client opens shows something.
        router.get("/z/help/license.html", [](const auto&, auto& res) {
            webPage(res, "用户协议",
                    "<p>本协议是读者与本应用之间关于使用本应用服务的约定。</p><p>示例服务中的漫画、账号与支付均为测试数据。</p>");
        });
    }

private:
    ServiceState& s;

    // Local time as "YYYYMMDDhhmm", as the advertisement's "receive_time" carries it.
    static std::string localStamp(int64_t t) {
        std::time_t tt = std::time_t(t);
        std::tm tm{};
        localtime_r(&tt, &tm);
        char buf[32];
        std::strftime(buf, sizeof buf, "%Y%m%d%H%M", &tm);
        return buf;
    }
};

}  // namespace

void registerMoreRoutes(Router& router, ServiceState& state) {
    router.keep<MoreArea>(state).routes(router);
}

}  // namespace sample
