// The server's set-up: its options, the fault injection before every route and the hostile replies
// after, the accounts kept in the data folder, and the calls that register each area's routes (in the
// *Routes.cpp files beside this one; what they share is in ServiceState.h).
#include "SampleService.h"

#include <httplib.h>
#include <sys/socket.h>

#include <atomic>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <memory>
#include <mutex>
#include <vector>

#include "Faults.h"
#include "LenientServer.h"
#include "Routes.h"
#include "ServiceState.h"

namespace sample {

namespace {

constexpr size_t kMaxFormBytes = 4 << 20;  // a request body; beyond it the reply is 413
constexpr int kListenBacklog = 128;

}  // namespace

// API paths answer GET and POST alike, as the real service does. A POST's body is read here rather
// than by the server library, whose own form reader refuses bodies over 8 KB: a whole shelf of
// 600 comics, or an avatar, is one form field well beyond that.
void Router::api(const std::string& path, Handler h) {
    server_.Get(path, h);
    server_.Post(path, [h](const httplib::Request& req, httplib::Response& res, const httplib::ContentReader& reader) {
        httplib::Request form = req;
        bool tooLarge = false;
        const bool read = reader([&](const char* data, size_t n) {
            if (form.body.size() + n > kMaxFormBytes) {
                tooLarge = true;
                return false;
            }
            form.body.append(data, n);
            return true;
        });
        if (!read) {
            // The server library has set 413 itself for a body announced beyond its limit.
            if (tooLarge) res.status = 413;
            else if (res.status < 400) res.status = 400;
            return;
        }
        if (form.get_header_value("Content-Type").rfind("application/x-www-form-urlencoded", 0) == 0)
            httplib::detail::parse_query_text(form.body, form.params);
        h(form, res);
    });
}

void Router::get(const std::string& path, Handler h) {
    server_.Get(path, std::move(h));
}

struct SampleService::Impl {
    ServiceState state;
    Faults faults;
    std::vector<std::shared_ptr<void>> areas;  // each area's own state, outliving the server's handlers
    LenientServer server;  // also takes the type-ahead address with its second "?"
    int listenSocket = -1;
    int port = -1;
    std::atomic<uint64_t> served{0};

    explicit Impl(ServiceOptions o)
        : state(std::move(o)), faults(state.options.seed, state.options.faultRate, state.options.slowMs) {
        seedAccounts();
        loadAccounts();
        routes();
    }

    // The accounts live in the data folder across restarts: read at start, written after any request
    // that changed them (a whole new file, then renamed over the old one).
    std::string accountsFile() const { return state.options.dataDir + "/accounts.txt"; }
    std::string savedAccounts;
    void loadAccounts() {
        std::ifstream in(accountsFile(), std::ios::binary);
        if (!in) return;
        std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        std::lock_guard<std::mutex> lock(state.accounts.mutex());
        if (state.accounts.restore(text))
            savedAccounts = std::move(text);
        else
            std::fprintf(stderr, "kuv-sample-service: %s does not read; the accounts start afresh\n", accountsFile().c_str());
    }
    void saveAccountsIfChanged() {
        std::lock_guard<std::mutex> lock(state.accounts.mutex());
        std::string text = state.accounts.save();
        if (text == savedAccounts) return;
        const std::string tmp = accountsFile() + ".tmp";
        {
            std::ofstream out(tmp, std::ios::binary | std::ios::trunc);
            out << text;
            if (!out.flush()) return;
        }
        if (std::rename(tmp.c_str(), accountsFile().c_str()) == 0) savedAccounts = std::move(text);
    }

    void seedAccounts() {
        // The test reader starts with a shelf and some history, so that the first sync has work to do.
        const Catalogue& catalogue = state.catalogue;
        const int64_t started = state.started;
        std::lock_guard<std::mutex> lock(state.accounts.mutex());
        if (Account* a = state.accounts.login("test", "test123")) {
            for (int n : {0, 2, 4}) {
                const Comic& c = catalogue.comics()[size_t(n)];
                a->shelf[c.id] = {c.id, double(started - (n + 1) * kDay), started - 30 * kDay};
            }
            const Comic& c = catalogue.comics()[0];
            a->history[c.id] = {c.id, c.chapters[0].id, c.chapters[0].pages[2].id, started - 2 * kDay};
        }
        if (Account* a = state.accounts.login("vip", "vip123")) {
            for (int n : {1, 2}) {
                const Comic& c = catalogue.comics()[size_t(n)];
                a->shelf[c.id] = {c.id, double(started - kDay), started - 10 * kDay};
            }
        }
    }

    void routes() {
        server.set_pre_routing_handler([this](const httplib::Request& req, httplib::Response& res) {
            return preRoute(req, res);
        });
        server.set_post_routing_handler([this](const httplib::Request&, httplib::Response& res) {
            saveAccountsIfChanged();
            if (res.get_header_value("X-Sample-Fault") != "hostile") return;
            res.body = hostileBody(res.body, res.get_header_value("Content-Type"), faults.count(FaultKind::Hostile));
            if (res.has_header("Content-Length")) {
                res.headers.erase("Content-Length");
                res.set_header("Content-Length", std::to_string(res.body.size()));
            }
        });
        if (state.options.verbose) {
            server.set_logger([](const httplib::Request& req, const httplib::Response& res) {
                std::fprintf(stderr, "%s %s -> %d (%zu bytes)\n", req.method.c_str(), req.target.c_str(), res.status,
                             res.body.size());
            });
        }
        server.set_error_handler([](const httplib::Request&, httplib::Response& res) {
            if (!res.body.empty()) return;
            char body[256];
            std::snprintf(body, sizeof body,
                          "<html><head><title>%d</title></head><body><center><h1>%d</h1></center><hr>"
                          "<center>nginx</center></body></html>\n",
                          res.status, res.status);
            res.set_content(body, "text/html");
        });

        // The service's own page, which the bank page leads back to; never given a fault.
        server.Get("/", [this](const httplib::Request&, httplib::Response& res) {
            res.set_content("kuv sample service, seed " + std::to_string(state.options.seed) + "\n", "text/plain; charset=utf-8");
        });
        Router router(server, areas);
        registerCatalogueRoutes(router, state);
        registerChapterRoutes(router, state);
        registerDownloadRoutes(router, state);
        registerAccountRoutes(router, state);
        registerShelfRoutes(router, state);
        registerPaymentRoutes(router, state);
        registerCommentRoutes(router, state);
        registerSearchRoutes(router, state);
        registerMoreRoutes(router, state);
    }

    httplib::Server::HandlerResponse preRoute(const httplib::Request& req, httplib::Response& res) {
        served.fetch_add(1);
        // The avatar upload ends its lines with a bare line feed and carries the device id after the
        // closing boundary, which the server library's multipart parser refuses: its body is handed to
        // the profile handler raw. The body has not been read yet at this point.
        if (req.method == "POST" && req.path.find("member/modify") != std::string::npos &&
            req.get_header_value("Content-Type").rfind("multipart/form-data", 0) == 0) {
            auto& writable = const_cast<httplib::Request&>(req);
            writable.headers.erase("Content-Type");
            writable.headers.emplace("Content-Type", "application/octet-stream");
            writable.headers.emplace("X-Sample-Upload", "1");
        }
        if (!faults.enabled() || req.path == "/") return httplib::Server::HandlerResponse::Unhandled;
        FaultKind kind = faults.next();
        switch (kind) {
        case FaultKind::None: return httplib::Server::HandlerResponse::Unhandled;
        case FaultKind::Slow:
            res.set_header("X-Sample-Fault", "slow");
            faults.waitSlow();
            return httplib::Server::HandlerResponse::Unhandled;
        case FaultKind::Drop: {
            // Headers and the start of a body, then the connection goes away.
            res.set_header("X-Sample-Fault", "drop");
            res.set_content_provider(
                4096, "application/json; charset=utf-8",
                [](size_t offset, size_t, httplib::DataSink& sink) {
                    if (offset == 0) {
                        static const char head[] = "{\"code\":1,\"data\":{\"stateCode\":1,\"message\":\"";
                        sink.write(head, sizeof head - 1);
                    }
                    return false;
                });
            return httplib::Server::HandlerResponse::Handled;
        }
        case FaultKind::HtmlError:
            res.status = 502;
            res.set_header("X-Sample-Fault", "html");
            res.set_content("<html>\r\n<head><title>502 Bad Gateway</title></head>\r\n<body>\r\n"
                            "<center><h1>502 Bad Gateway</h1></center>\r\n<hr><center>nginx</center>\r\n"
                            "</body>\r\n</html>\r\n",
                            "text/html");
            return httplib::Server::HandlerResponse::Handled;
        case FaultKind::Hostile:
            // The route answers as usual, uncompressed; the answer is made hostile after it.
            const_cast<httplib::Request&>(req).headers.erase("Accept-Encoding");
            res.set_header("X-Sample-Fault", "hostile");
            return httplib::Server::HandlerResponse::Unhandled;
        case FaultKind::BadJson: {
            static const char* const bodies[] = {
                "{\"code\":1,\"data\":{\"stateCode\":1,\"message\":\"成功\",\"returnData\":[{\"comic_id\":10001,",
                ("<br />\n<b>Warning</b>:  mysql_connect(): Too many connections in <b>/www/api/db.php</b> on line "
                 "<b>12</b><br />\n{\"code\":1,\"data\":{\"stateCode\":1}}"),
                "{\"code\":1,\"data\":{\"stateCode\":1,\"message\":\"成功\",\"returnData\":{}}}}garbage",
            };
            res.set_header("X-Sample-Fault", "json");
            res.set_content(bodies[faults.count(FaultKind::BadJson) % 3], "application/json; charset=utf-8");
            return httplib::Server::HandlerResponse::Handled;
        }
        }
        return httplib::Server::HandlerResponse::Unhandled;
    }
};

SampleService::SampleService(ServiceOptions options) : impl_(std::make_unique<Impl>(std::move(options))) {
    impl_->server.new_task_queue = [] { return new httplib::ThreadPool(32); };
    impl_->server.set_payload_max_length(kMaxFormBytes);
    // The library's own options, plus a note of the socket, whose listen queue bind() lengthens.
    impl_->server.set_socket_options([impl = impl_.get()](int sock) {
        httplib::default_socket_options(sock);
        impl->listenSocket = sock;
    });
    impl_->server.set_keep_alive_max_count(100);
    // A stop waits for idle kept-alive connections; keep that wait short.
    impl_->server.set_keep_alive_timeout(1);
}

SampleService::~SampleService() {
    stop();
}

int SampleService::bind(int port) {
    if (port == 0) impl_->port = impl_->server.bind_to_any_port("127.0.0.1");
    else impl_->port = impl_->server.bind_to_port("127.0.0.1", port) ? port : -1;
    if (impl_->port > 0) impl_->state.base = "http://127.0.0.1:" + std::to_string(impl_->port) + "/";
    // The library listens with a queue of 5: a client opening many connections at once (a launch, a
    // robustness run) would see some refused. Listening again on the bound socket lengthens the queue.
    if (impl_->port > 0 && impl_->listenSocket >= 0) ::listen(impl_->listenSocket, kListenBacklog);
    return impl_->port;
}

std::string SampleService::baseUrl() const {
    return impl_->state.base;
}

bool SampleService::listen() {
    if (impl_->port <= 0) return false;
    return impl_->server.listen_after_bind();
}

void SampleService::stop() {
    impl_->faults.stop();
    impl_->server.stop();
}

std::string SampleService::summary() const {
    const Faults& f = impl_->faults;
    std::string s = std::to_string(impl_->served.load()) + " requests";
    if (f.enabled()) {
        s += "; faults:";
        for (FaultKind k : {FaultKind::Slow, FaultKind::Drop, FaultKind::HtmlError, FaultKind::BadJson, FaultKind::Hostile})
            s += std::string(" ") + faultName(k) + " " + std::to_string(f.count(k));
    }
    return s;
}

}  // namespace sample

