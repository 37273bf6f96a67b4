#pragma once
// The service's HTTP server. It also answers a request whose address holds a second "?" in its query,
// as the client's type-ahead address does ("…/search/relative?inputText=1?type=0&inputText=…"): the
// HTTP library refuses such a request line with a 400 before any handler sees it, so each request line
// is read here first and every "?" after the first one in its target becomes "&". The handlers then see
// all of the address's items as query parameters, in the order they were sent.
#include <httplib.h>

#include <string>

namespace sample {

class LenientServer : public httplib::Server {
public:
    // The request line with every "?" of its target after the first one made "&"; other lines as given.
    static std::string mendRequestLine(const std::string& line);

private:
    // Serves one connection: its kept-alive requests one after another, each request line mended.
    bool process_and_close_socket(socket_t sock) override;
};

}  // namespace sample
