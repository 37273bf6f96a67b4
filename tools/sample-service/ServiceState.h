#pragma once
// What every area of the sample service's routes shares: the state one running service holds (options,
// catalogue, accounts, pictures, on-page comments and comment threads, its base address), the readers of
// request parameters, the reply envelopes and the records more than one area sends. A helper only one
// area uses stays in that area's file.
#include <httplib.h>

#include <cstdint>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "Accounts.h"
#include "Catalogue.h"
#include "Comments.h"
#include "Json.h"
#include "Pictures.h"
#include "SampleService.h"

namespace sample {

inline constexpr int64_t kDay = 86400;
inline constexpr int64_t kSevenDays = 7 * kDay;  // the lock on new chapters, and how long a share reward lasts

int64_t unixNow();

struct ServiceState {
    explicit ServiceState(ServiceOptions o);

    ServiceOptions options;
    int64_t started = unixNow();
    Catalogue catalogue;
    Accounts accounts;
    Pictures pictures;
    PageComments tucao;  // on-page comments: the chapter reply counts them, the comment routes keep them
    CommentThreads comments{options.seed, started};
    std::string base;  // "http://127.0.0.1:PORT/" once bound
    // Monthly tickets cast while the service runs, by comic id, under the accounts' lock: every reply that
    // gives a comic's total counts them, so a vote shows on the detail page as in the vote's own answer.
    std::map<int64_t, int64_t> monthTickets;
    int64_t ticketTotal(const Comic& c) const {  // accounts' lock held
        auto cast = monthTickets.find(c.id);
        return c.ticketTotal + (cast == monthTickets.end() ? 0 : cast->second);
    }

    std::string url(const std::string& path) const { return base + path; }
    std::string icon(const std::string& name) const { return url("img/icon/" + name + ".jpg"); }
    std::string emblem(const std::string& name) const { return url("img/emblem/" + name + ".jpg"); }

    // The account of the request's login key (accounts' lock held by the caller); without one the
    // "not logged in" reply is sent and none is returned.
    Account* signedInOrRefuse(const httplib::Request& req, httplib::Response& res);

    // The account as the login, profile and payment replies carry it.
    Json userJson(const Account& a) const;
    // A row of the comic lists (book city lists, search results).
    Json listRow(const Comic& c, const std::string& extra) const;
};

// ---- requests ----

std::string param(const httplib::Request& req, const char* name);
int64_t intParam(const httplib::Request& req, const char* name, int64_t fallback = 0);
// Every decimal number in a text: "[123,124]", "123|124" and "123,124" all give 123 and 124.
std::vector<int64_t> numbersIn(std::string_view text);

// ---- replies ----

void sendJson(httplib::Response& res, const Json& body);
// The usual envelope: "code" 1 (handled) and "data" with "stateCode", "message" and "returnData".
Json envelope(int stateCode, std::string message, Json returnData = Json());
Json refused(const std::string& msg);
// A plain web page with a title and an HTML body, for the pages the client opens in a web view.
void webPage(httplib::Response& res, const std::string& title, const std::string& body);

// ---- chapters and accounts ----

bool shareRewardInForce(const Account& a);
// The chapter's kind now: a seven-day lock ends by itself while the service runs.
ChapterKind kindNow(const Chapter& ch);
bool chapterReadable(const Chapter& ch, const Account* a);
// The comic's comment thread; 0 for the comics that have none.
int64_t threadIdOf(const Comic& c);

}  // namespace sample
