#pragma once
// One change of the account's cloud shelf sent by the shelf's screens: the record text and the check of
// the reply. The screens send it blocking from a worker queue.
#include <string>

#include "class/service/Login.h"

namespace platform {
class Value;
}

// "<comicId>|add|<time %f>|1" or with "delete"; a list record gets a "^" after it.
std::string shelfRecord(const std::string& comicId, bool add, double time, bool inList = false);

// Sends one change (or a list) for that login (its key), blocking, asking for no shelf back unless
// wantShelf. Answers whether the server took it (CloudService::recordsTaken).
bool sendShelfRecords(const std::string& records, const Login& login, bool wantShelf = false);
