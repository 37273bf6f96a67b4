/*
 * Builds the ranking query from the version held in the current session's status.
 */
#include "class/service/GetRankService.h"

#include "class/service/Session.h"
#include "class/model/AppStatus.h"

platform::Value GetRankService::parameter() {
    auto session = Session::current();
    auto status = session ? session->appStatus() : nullptr;
    // Without a session or status, "0" is sent.
    const int64_t version = status ? status->rankVersion() : 0;
    return platform::Value::map({{"rankVersion", std::to_string(version)}});
}
