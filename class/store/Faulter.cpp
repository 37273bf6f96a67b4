#include "class/store/Faulter.h"

#include <mutex>

#include "class/store/DatabaseManager2.h"
#include "class/store/PersistenceManager.h"
#include "platform/coredata/ManagedObjectContext.h"
#include "platform/foundation/Files.h"
#include "platform/foundation/KeptWrites.h"
#include "platform/foundation/ProgramExit.h"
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

}  // namespace

platform::StoreError Faulter::save(ManagedObjectContext& context) {
    std::shared_ptr<const SaveFunction> f;
    {
        std::lock_guard<std::mutex> lock(gSaveMutex);
        f = gSaveFunction;
    }
    const bool writesFile = !context.parentContext();
    auto err = f ? (*f)(context) : context.save();
    if (!writesFile) return err;
    // The file's writes report with the client's other records: the person is told once that what they
    // did has not been kept (it stays in the context and goes with its next save), and a change still
    // unwritten at the end is told at the next start.
    PersistenceManager::installWriteFailureNotice();
    const std::string source = context.name().empty() ? std::string("store") : context.name();
    if (err.failed()) {
        // A full disk: the kept writes give up their reserve, whose room the journal's growth needs,
        // and this save is tried again at once, and again whenever the disk has room.
        const bool full = err.message.find("full") != std::string::npos ||
                          platform::files::freeSpace(platform::Sandbox::root()) < platform::KeptWrites::kReserveBytes;
        platform::KeptWrites::failed(source, full, [weak = context.weak_from_this()] {
            auto root = weak.lock();
            if (!root) return;
            root->perform([root, writing = platform::queuedSaveUnlessSealed()] {
                if (!root->hasChanges()) return;
                auto again = save(*root);
                if (again.failed()) platform::logf(LogLevel::Warning, "store: a kept save failed again: %s", again.description().c_str());
            });
        });
    } else if (!context.hasChanges()) {
        platform::KeptWrites::written(source);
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
