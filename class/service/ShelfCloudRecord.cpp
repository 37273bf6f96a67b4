/*
 * Writes a shelf change as record text and sends such records in a blocking call, taking the
 * verdict from the same request once it returns.
 */
#include "class/service/ShelfCloudRecord.h"

#include <cstdio>

#include "class/service/CloudService.h"
#include "platform/foundation/Value.h"

std::string shelfRecord(const std::string& comicId, bool add, double time, bool inList) {
    char when[64];
    // "%f" prints six decimals: comic "42" added at 1700000000.5 gives
    // "42|add|1700000000.500000|1".
    std::snprintf(when, sizeof when, "%f", time);
    return comicId + (add ? "|add|" : "|delete|") + when + "|1" + (inList ? "^" : "");
}

bool sendShelfRecords(const std::string& records, const Login& login, bool wantShelf) {
    auto request = CloudService::init();
    request->setDataStr(records);
    request->setLogin(login);
    request->isNotReturnBookData = !wantShelf;
    request->synchronousRequest();
    return request->recordsTaken();
}
