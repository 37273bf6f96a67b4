#pragma once
// A sync of the account's data with the service, queued as an operation of the store's queue that does
// not hold the queue while the service answers: it reads what it sends on the queue, asks the service on
// a pool thread, and applies the reply as a later operation of the same queue, so a save queued
// meanwhile (a reader's place) is written at once. Syncs queued on one queue still go one after the
// other: each starts once the one before has applied its reply, so the replies are applied in the order
// the syncs were queued. The completion block runs after the last step, on the queue's thread.
//
// A sync belongs to the login it was read in (its login generation, taken before the read step): its
// reply is applied only with the proof that this login is still the one in use, so a logout and a
// login meanwhile, even of the same account, leave the reply unapplied.
#include <cstddef>
#include <memory>
#include <optional>
#include <string>

#include "class/service/Login.h"
#include "class/service/LoginGeneration.h"
#include "platform/foundation/Dispatch.h"

class AccountSyncTask : public platform::Operation {
public:
    void main() final;
    // Syncs queued or under way, on every queue.
    static size_t inFlight();

protected:
    // The store's queue: what the request needs from the store.
    virtual void prepare() {}
    // A pool thread: the request, waiting for the service.
    virtual void request() = 0;
    // The store's queue: the reply applied, or the failure told, in the login that asked.
    virtual void merge(const SameLogin& login) = 0;
    // The store's queue, instead of merge(), when the login of prepare() is no longer the one in use:
    // its reply must not fill the lists of whoever is logged in now, even the same account again.
    virtual void abandon() {}
    // The login this run was read in: its requests are given it, and its reply is judged by it.
    const Login& login() const { return login_; }
    LoginGeneration askedIn() const { return login_.generation(); }

private:
    void begin();
    void finish();
    std::shared_ptr<AccountSyncTask> self();

    std::shared_ptr<platform::OperationQueue> queue_;
    platform::Block completion_;
    Login login_;
};
