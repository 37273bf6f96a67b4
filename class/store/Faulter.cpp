#include "class/store/Faulter.h"

#include <atomic>
#include <mutex>

#include "class/store/DatabaseManager2.h"
#include "class/store/UserNotice.h"
#include "platform/coredata/ManagedObjectContext.h"
#include "platform/foundation/Log.h"
#include "platform/foundation/RunLoop.h"

using platform::ConcurrencyType;
using platform::LogLevel;
using platform::ManagedObjectContext;
using platform::ManagedObjectID;

namespace {

std::mutex gSaveMutex;
std::shared_ptr<const Faulter::SaveFunction> gSaveFunction;

bool onMainThread() { return platform::RunLoop::main().isMainThread(); }

// Whether the person has been told that saves are failing since the store last wrote its file.
std::atomic<bool> gSaveFailureTold{false};

}  // namespace

platform::StoreError Faulter::save(ManagedObjectContext& context) {
    std::shared_ptr<const SaveFunction> f;
    {
        std::lock_guard<std::mutex> lock(gSaveMutex);
        f = gSaveFunction;
    }
    const bool writesFile = !context.parentContext();
    const bool hadChanges = writesFile && context.hasChanges();
    auto err = f ? (*f)(context) : context.save();
    if (err.failed()) {
        // What the person did stays in the context and goes with its next save; meanwhile they are told
        // once that it has not been kept, instead of seeing it look done.
        if (!gSaveFailureTold.exchange(true))
            platform::dispatchMain([] { UserNotice::show(Faulter::kSaveFailedNotice, std::string("提示")); });
    } else if (hadChanges) {
        gSaveFailureTold.store(false);  // the file holds it all again: a later failure is told anew
    }
    return err;
}

void Faulter::setSaveFunctionForTests(SaveFunction function) {
    std::lock_guard<std::mutex> lock(gSaveMutex);
    gSaveFunction = function ? std::make_shared<const SaveFunction>(std::move(function)) : nullptr;
}

void Faulter::faultObjectWithID_inContext(const ManagedObjectID& objectID,
                                          const std::shared_ptr<ManagedObjectContext>& context) {
    if (!objectID || !context) return;
    if (context->concurrencyType() == ConcurrencyType::MainQueue) {
        context->performAndWait([&] { refreshObjectWithID_inContext(objectID, context); });
    } else if (onMainThread()) {
        // The main thread never waits for a private queue (the root may be writing the file).
        context->perform([objectID, context] { refreshObjectWithID_inContext(objectID, context); });
    } else {
        // Waits for the context's queue, so no other worker is inside the context meanwhile.
        context->performAndWait([&] { refreshObjectWithID_inContext(objectID, context); });
    }
}

void Faulter::refreshObjectWithID_inContext(const ManagedObjectID& objectID,
                                            const std::shared_ptr<ManagedObjectContext>& context) {
    if (!objectID || !context) return;
    // A deleted object stays registered (and changed) until the save; one not registered here has no
    // changes at this level, but an earlier child save may have left it changed above.
    auto object = context->objectRegisteredForID(objectID);
    if (object && object->hasChanges()) {
        auto err = save(*context);
        if (err.failed()) platform::logf(LogLevel::Error, "error saving : %s", err.description().c_str());
    }
    if (auto parent = context->parentContext()) faultObjectWithID_inContext(objectID, parent);
}

void Faulter::saveContext(const std::shared_ptr<ManagedObjectContext>& context) {
    for (auto ctx = context; ctx; ctx = ctx->parentContext()) {
        if (!ctx->hasChanges()) {
            platform::log(LogLevel::Info, "没有改变");
            continue;
        }
        auto saveHere = [ctx] {
            auto err = save(*ctx);
            if (err.failed())
                platform::logf(LogLevel::Error, "error.description===%s", err.description().c_str());
        };
        if (ctx->concurrencyType() == ConcurrencyType::PrivateQueue && onMainThread())
            ctx->perform(saveHere);
        else
            ctx->performAndWait(saveHere);
    }
}

void Faulter::resetContext(const std::shared_ptr<ManagedObjectContext>& context) {
    for (auto ctx = context; ctx; ctx = ctx->parentContext()) {
        DatabaseManager2::performAndWait(ctx, [ctx] {
            if (ctx->hasChanges()) (void)save(*ctx);
            ctx->reset();
        });
    }
}
